// The paste tool window over the main window's start-up wiring and streaming simulated phones: its targets,
// the three pastes and their outcome, docking beside a control window, its remembered width, the debounced
// target rebuild, the history rows and the text box's gutter.

#include "boxanswerer.h"
#include "clientstart.h"
#include "clipmonitor.h"
#include "clips.h"
#include "codeeditor.h"
#include "controlwindowdialog.h"
#include "gltestmain.h"
#include "phonefarm.h"
#include "scanfixture.h"
#include "servicedevices.h"
#include "titlebar.h"
#include "visualcheck.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>

namespace {

constexpr int phoneCount = 4;

void setSameKey(bool on)
{
    QSettings(QStringLiteral("set.ini"), QSettings::IniFormat).setValue(QStringLiteral("same_key"), on);
}

QStringList column(QWidget* window, int col)
{
    auto* table = window->findChild<QTableWidget*>(QStringLiteral("tableWidget"));
    QStringList texts;
    for (int row = 0; row < table->rowCount(); ++row)
        texts << table->item(row, col)->text();
    return texts;
}

} // namespace

class TestClips : public QObject {
    Q_OBJECT
    QTemporaryDir folder;
    std::unique_ptr<ScanFixture> f;
    std::unique_ptr<Clips> tool;
    QStringList phoneIds;
    QStringList deviceIds; // streaming, orders 1 to 4
    QString streamlessId;  // ticked, without a phone: never online
    QString untickedId;

    template <typename T>
    T* part(const char* name) { return tool->findChild<T*>(QLatin1String(name)); }
    QWidget* resultWindow() { return tool->findChild<QWidget*>(QStringLiteral("ClipStaClass")); }
    QWidget* deviceListWindow() { return tool->findChild<QWidget*>(QStringLiteral("ClipDevsClass")); }
    CodeEditor* editor() { return part<CodeEditor>("plainTextEdit"); }

    void setRow(const QString& id, const char* slot, bool on)
    {
        QSharedPointer<Device::DevicePhone> dev = f->views.device(id);
        QMetaObject::invokeMethod(dev->getListItem().data(), slot, Qt::QueuedConnection, Q_ARG(bool, on));
    }

    void selectOnly(const QStringList& ids)
    {
        for (const QString& id : f->service.devices().ids())
            setRow(id, "pSetSelected", ids.contains(id));
        for (const QString& id : f->service.devices().ids())
            QTRY_COMPARE(f->views.device(id)->isSelected(), ids.contains(id));
    }

    void rebuildTargets() { QVERIFY(QMetaObject::invokeMethod(tool.get(), "UpdateSelectPhoneListSlot")); }

    QString pasted(const QString& phone)
    {
        const QList<PhoneInput> texts = f->service.phones().journal(phone, QStringLiteral("text"));
        return texts.isEmpty() ? QString() : texts.constLast().values.value(0).toString();
    }

    void clearJournals()
    {
        for (const QString& phone : qAsConst(phoneIds))
            f->service.phones().clearJournal(phone);
    }

    void showTool()
    {
        tool->show();
        QVERIFY(QTest::qWaitForWindowExposed(tool.get()));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(QDir::setCurrent(folder.path()));
        f = std::make_unique<ScanFixture>(60000);
        for (int i = 1; i <= phoneCount; ++i) {
            const QString phone = QStringLiteral("VM%1").arg(i, 6, 10, QLatin1Char('0'));
            phoneIds << f->service.phones().addPhone(phone, QSize(360, 640), 30);
            deviceIds << f->service.devices().addPhoneDevice(phone, QStringLiteral("云手机%1").arg(i), i);
        }
        f->service.devices().addRows(2);
        streamlessId = f->service.devices().ids().at(phoneCount);
        untickedId = f->service.devices().ids().at(phoneCount + 1);
        f->views.panel.resize(800, 600);
        f->views.panel.show();
        f->scanner.startScan();
        for (const QString& id : f->service.devices().ids())
            QTRY_VERIFY_WITH_TIMEOUT(f->views.registry->isDeviceExist(id), 15000);
        for (const QString& id : deviceIds + QStringList{streamlessId})
            setRow(id, "pSetChecked", true);
        for (const QString& id : qAsConst(deviceIds))
            QTRY_VERIFY_WITH_TIMEOUT(!f->views.device(id)->isOffline(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(f->views.registry->getPhone(streamlessId), 10000);
    }

    void init()
    {
        QFile::remove(QStringLiteral("set_cloud.ini"));
        ClipMonitor::instance()->clear();
        tool = std::make_unique<Clips>();
        tool->setDeviceRegistry(f->views.registry.get());
        clearJournals();
    }

    void cleanup() { tool.reset(); }

    void cleanupTestCase()
    {
        tool.reset();
        f.reset();
    }

    void targets_data()
    {
        QTest::addColumn<bool>("sameKey");
        QTest::addColumn<QString>("docked");
        QTest::addColumn<QList<int>>("selected"); // indexes into all device ids
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("docked phone alone") << false << QStringLiteral("0") << QList<int>{0, 1, 2} << QStringList{"云手机1"};
        QTest::newRow("docked id the registry does not know") << false << QStringLiteral("gone") << QList<int>{0, 1} << QStringList();
        QTest::newRow("selected, ticked and online; in list order")
            << true << QStringLiteral("0") << QList<int>{2, 0, 4, 5} << QStringList{"云手机1", "云手机3"};
        QTest::newRow("nothing selected") << true << QStringLiteral("0") << QList<int>() << QStringList();
    }

    void targets()
    {
        QFETCH(bool, sameKey);
        QFETCH(QString, docked);
        QFETCH(QList<int>, selected);
        QFETCH(QStringList, expected);
        const QStringList all = f->service.devices().ids();
        QStringList selectedIds;
        for (const int i : selected)
            selectedIds << all.at(i);
        selectOnly(selectedIds);
        setSameKey(sameKey);
        tool->setCOntrolID(docked == QLatin1String("0") ? deviceIds.first() : docked);
        showTool();
        QMetaObject::invokeMethod(tool.get(), "showDeviceList");
        QVERIFY(deviceListWindow()->isVisible());
        // The open list follows the rebuild 100 ms later.
        QTRY_COMPARE(column(deviceListWindow(), 1), expected);
        QCOMPARE(part<QPushButton>("pushButton_num")->text(), QStringLiteral("设备数量：%1").arg(expected.size()));
        visualcheck::keepPicture(deviceListWindow(), QStringLiteral("clips_devices_") + QTest::currentDataTag());
        VERIFY_LOOKS_RIGHT(deviceListWindow());
        // Nothing to paste into: no outcome.
        editor()->setPlainText(QStringLiteral("text"));
        part<QPushButton>("pushButton_direct")->click();
        QCOMPARE(resultWindow()->isVisible(), !expected.isEmpty());
    }

    void orderedPasteHandsOneLinePerPhone()
    {
        selectOnly(deviceIds);
        setSameKey(true);
        showTool();
        editor()->setPlainText(QStringLiteral("x\n\ny"));
        part<QPushButton>("pushButton_indirect")->click();
        QVERIFY(resultWindow()->isVisible());
        QCOMPARE(column(resultWindow(), 0), (QStringList{"云手机1", "云手机2", "云手机3", "云手机4"}));
        QCOMPARE(column(resultWindow(), 1), (QStringList{"成功", "无内容", "成功", "无内容"}));
        QCOMPARE(resultWindow()->findChild<QLabel*>(QStringLiteral("label"))->text(),
                 QStringLiteral("复制结果   成功：2台   失败：0台   无内容：2台"));
        QTRY_COMPARE_WITH_TIMEOUT(pasted(phoneIds[0]), QStringLiteral("x"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(pasted(phoneIds[2]), QStringLiteral("y"), 10000);
        QCOMPARE(pasted(phoneIds[1]), QString());
        QCOMPARE(pasted(phoneIds[3]), QString());
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("x"));
        QCOMPARE(editor()->toPlainText(), QString());
        visualcheck::keepPicture(resultWindow(), QStringLiteral("clips_result"));
        VERIFY_LOOKS_RIGHT(resultWindow());
    }

    void orderedPasteWithAnEmptyFirstLineSendsNothing()
    {
        setSameKey(false);
        tool->setCOntrolID(deviceIds.first());
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        showTool();
        editor()->setPlainText(QStringLiteral("\ny"));
        part<QPushButton>("pushButton_indirect")->click();
        QCOMPARE(column(resultWindow(), 1), QStringList{"无内容"});
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        QCOMPARE(editor()->toPlainText(), QString());
    }

    void directPasteOfAnEmptyBoxDoesNothing()
    {
        setSameKey(false);
        tool->setCOntrolID(deviceIds.first());
        showTool();
        part<QPushButton>("pushButton_direct")->click();
        QVERIFY(!resultWindow()->isVisible());
        QCOMPARE(editor()->toPlainText(), QString());
    }

    void phoneWithoutTileFails()
    {
        setSameKey(false);
        tool->setCOntrolID(untickedId);
        showTool();
        editor()->setPlainText(QStringLiteral("hello"));
        part<QPushButton>("pushButton_direct")->click();
        QCOMPARE(column(resultWindow(), 1), QStringList{"失败"});
        QCOMPARE(editor()->toPlainText(), QString());
    }

    void historyRowPastesAndActsOnTheHistory()
    {
        setSameKey(false);
        tool->setCOntrolID(deviceIds.first());
        ClipMonitor* monitor = ClipMonitor::instance();
        // Until the monitor's first list the window knows neither count.
        QCOMPARE(tool->findChild<TitleBar*>(QStringLiteral("titleM"))->titleText, QStringLiteral("最近复制/剪切的内容(0/0)"));
        const QString html = QStringLiteral("<b>bold</b><img src=\"file:///etc/x.png\">");
        monitor->addText(QStringLiteral("line one\nline two"));
        monitor->addText(html);
        QListWidget* list = part<QListWidget>("listWidget");
        QTRY_COMPARE(list->count(), 2);
        QCOMPARE(tool->findChild<TitleBar*>(QStringLiteral("titleM"))->titleText, QStringLiteral("最近复制/剪切的内容(2/16)"));
        auto* htmlLabel = list->itemWidget(list->item(0))->findChild<QLabel*>(QStringLiteral("label"));
        QCOMPARE(htmlLabel->textFormat(), Qt::PlainText);
        QVERIFY(htmlLabel->text().startsWith(QStringLiteral("<b>bold")));

        showTool();
        list->setCurrentRow(1);
        part<QPushButton>("pushButton_paste")->click();
        QTRY_COMPARE_WITH_TIMEOUT(pasted(phoneIds[0]), QStringLiteral("line one\nline two"), 10000);

        list->itemWidget(list->item(1))->findChild<QCheckBox*>()->click();
        QTRY_VERIFY(list->item(1)->data(Qt::UserRole + 1).toBool());
        QCOMPARE(monitor->history().at(1).locked, true);
        list->itemWidget(list->item(0))->findChild<QPushButton*>()->click();
        QTRY_COMPARE(list->count(), 1);
        part<QPushButton>("m_pButton_clear")->click();
        QTRY_COMPARE(list->count(), 0);
    }

    void docksBesideAMovingControlWindow()
    {
        ControlWindowDialog control(nullptr, false);
        control.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        control.resize(352, 698);
        control.move(100, 120);
        control.show();
        QVERIFY(QTest::qWaitForWindowExposed(&control));
        connect(&control, &ControlWindowDialog::PosMove, tool.get(), &Clips::PosMove);
        const auto beside = [this, &control] {
            return QPoint(control.x() + control.width(), control.y() + control.height() / 2 - tool->height() / 2);
        };
        tool->PosMoveC(&control);
        showTool();
        QCOMPARE(tool->pos(), beside());
        const QPoint before = control.pos();
        control.move(before + QPoint(90, 40));
        QTRY_COMPARE(control.pos(), before + QPoint(90, 40));
        QTRY_COMPARE(tool->pos(), beside());
        // Not from a control window: ignored.
        QMetaObject::invokeMethod(tool.get(), "PosMove");
        QCOMPARE(tool->pos(), beside());
        // Without room on the right of the window the tool docks on its left, wholly on the screen.
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        control.move(available.right() + 1 - control.width() - 10, available.bottom() + 1 - control.height());
        QTRY_COMPARE(tool->x(), control.x() - tool->width());
        QVERIFY(available.contains(tool->geometry()));
        control.move(before);
        QTRY_COMPARE(tool->pos(), beside());

        ClipMonitor::instance()->addText(QStringLiteral("账号 test-user"));
        ClipMonitor::instance()->addText(QStringLiteral("一段较长的复制内容，用来看一行放不下时的样子"));
        ClipMonitor::instance()->setLockState(QStringLiteral("账号 test-user"), true);
        QListWidget* list = part<QListWidget>("listWidget");
        QTRY_COMPARE(list->count(), 2);
        QTRY_VERIFY(list->item(1)->data(Qt::UserRole + 1).toBool());
        editor()->setPlainText(QStringLiteral("第一行\n第二行\n第三行"));
        QCoreApplication::processEvents();
        visualcheck::keepScreen(QStringLiteral("clips_docked"));
        // The toggle's one glyph fits its fixed 16 px strip; it only lacks the side padding the check asks of
        // buttons with words.
        QStringList faults = visualcheck::faults(tool.get());
        faults.erase(std::remove_if(faults.begin(), faults.end(),
                                    [](const QString& fault) { return fault.startsWith(QStringLiteral("btnContract ")); }),
                     faults.end());
        QCOMPARE(faults, QStringList());
    }

    void collapsedWidthSurvivesARestart()
    {
        QCOMPARE(tool->width(), Clips::expandedWidth);
        part<QPushButton>("btnContract")->click();
        QCOMPARE(tool->width(), Clips::collapsedWidth);
        tool = std::make_unique<Clips>();
        QCOMPARE(tool->width(), Clips::collapsedWidth);
        QCOMPARE(part<QPushButton>("btnContract")->text(), QStringLiteral(">"));
        QCOMPARE(part<TitleBar>("titleM")->width(), Clips::collapsedWidth - 2);
        part<QPushButton>("btnContract")->click();
        QCOMPARE(tool->width(), Clips::expandedWidth);
        QCOMPARE(part<QPushButton>("btnContract")->text(), QStringLiteral("<"));
    }

    // Saves of the paste tool that fail are each told once, in a box naming the file and the cause: its width,
    // toggled twice over a settings file made read-only, and the history, which texts copied one after another
    // cannot be written to; they stay in the list for this run.
    void failedSavesAreToldOnce()
    {
        prepareClientApplication(); // as main prepares it: failed saves are told in boxes
        BoxAnswerer boxes;
        showTool();
        part<QPushButton>("btnContract")->click(); // saved: the settings file is there
        const QStringList files{QStringLiteral("set_cloud.ini"), QStringLiteral("clipdata.dat")};
        for (const QString& file : files)
            QVERIFY(QFile::setPermissions(file, QFile::ReadOwner));
        part<QPushButton>("btnContract")->click();
        part<QPushButton>("btnContract")->click();
        ClipMonitor::instance()->addText(QStringLiteral("copied once"));
        ClipMonitor::instance()->addText(QStringLiteral("copied twice"));
        QStringList told;
        for (const QString& file : files)
            told << QStringLiteral("无法保存“%1”：文件被设为只读。").arg(QDir(folder.path()).filePath(file));
        QTRY_COMPARE(boxes.lines(), told);
        QCOMPARE(ClipMonitor::instance()->history().first().text, QStringLiteral("copied twice"));
        for (const QString& file : files)
            QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
        ClipMonitor::instance()->deleteItem(QStringLiteral("copied once"));
        ClipMonitor::instance()->deleteItem(QStringLiteral("copied twice"));
        QCoreApplication::processEvents();
        QCOMPARE(boxes.lines(), told); // saved again: nothing more to tell
    }

    void burstOfRequestsRebuildsOnce()
    {
        auto* timer = tool->findChild<QTimer*>(QStringLiteral("targetTimer"));
        QSignalSpy rebuilds(timer, &QTimer::timeout);
        for (int i = 0; i < 10; ++i)
            QMetaObject::invokeMethod(tool.get(), "UpdateSelectPhoneList", Qt::QueuedConnection);
        QCoreApplication::processEvents();
        QVERIFY(!timer->isActive()); // hidden: nothing
        showTool();
        for (int i = 0; i < 10; ++i)
            QMetaObject::invokeMethod(tool.get(), "UpdateSelectPhoneList", Qt::QueuedConnection);
        QVERIFY(rebuilds.wait(5000));
        QCOMPARE(rebuilds.size(), 1);
        QVERIFY(!timer->isActive());
    }

    void gutterFitsTheLineCount_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("digits");
        QTest::newRow("9") << 9 << 1;
        QTest::newRow("10") << 10 << 2;
        QTest::newRow("100") << 100 << 3;
    }

    void gutterFitsTheLineCount()
    {
        QFETCH(int, lines);
        QFETCH(int, digits);
        QStringList text;
        for (int i = 0; i < lines; ++i)
            text << QString::number(i);
        editor()->setPlainText(text.join(QLatin1Char('\n')));
        const int width = 3 + digits * editor()->fontMetrics().horizontalAdvance(QLatin1Char('9'));
        QCOMPARE(editor()->gutterWidth(), width);
        QCOMPARE(editor()->gutter()->width(), width);
        QCOMPARE(editor()->viewport()->x() - editor()->contentsRect().x(), width);
        QCOMPARE(part<QLabel>("label_6")->text(), QStringLiteral("当前行数：%1").arg(lines));
    }
};

ORV_GL_TEST_MAIN(TestClips)
#include "tst_clips.moc"
