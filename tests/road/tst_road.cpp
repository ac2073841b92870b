// The client along a new user's road, built as main() builds it: the real main window signed in by the token of
// its command line against the local test service with four streaming phones, with the registry, the workers
// and the wiring it makes itself. Each step acts as the user does (clicks, keys, menu entries, dialogs) and
// checks what reaches the phones and the service, and what the screen shows. The steps run in order.

#include "appoptions.h"
#include "clientstart.h"
#include "cloudphonebase.h"
#include "clips.h"
#include "controlwindowdialog.h"
#include "controlwindowqopengl.h"
#include "devicemanager.h"
#include "gltestmain.h"
#include "httpapiclient.h"
#include "mainwindowfixture.h"
#include "modaldriver.h"
#include "mouse.h"
#include "mybutton.h"
#include "mycheckbox.h"
#include "menuchoices.h"
#include "phonepanel.h"
#include "plistview.h"
#include "serviceaccount.h"
#include "serviceapps.h"
#include "setting.h"
#include "simphonepicture.h"
#include "uploaddevs.h"
#include "visualcheck.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCursor>
#include <QFileDialog>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWheelEvent>

using namespace mainwindowfixture;

namespace {

constexpr int phoneCount = 4;
const QString apkName = QStringLiteral("Game Box.apk");
const QString groupName = QStringLiteral("游戏组");

// What the X server shows of `area` (in `widget`'s coordinates): the screen as the user sees it, not a fresh
// paint of the widget.
QImage onScreen(QWidget* widget, const QRect& area)
{
    QWidget* window = widget->window();
    const QPoint at = widget->mapTo(window, area.topLeft());
    return QGuiApplication::primaryScreen()
        ->grabWindow(window->winId(), at.x(), at.y(), area.width(), area.height())
        .toImage();
}

// The share of `shot` in the phone's own background colour.
double phoneShare(const QImage& shot, const QString& phone)
{
    const QColor background = SimPhonePicture::background(phone);
    int matching = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            matching += qAbs(c.red() - background.red()) + qAbs(c.green() - background.green())
                                + qAbs(c.blue() - background.blue())
                            < 30
                        ? 1
                        : 0;
        }
    }
    return shot.isNull() ? 0 : double(matching) / (shot.width() * shot.height());
}

// Touch actions (0 down, 1 up, 2 move) a phone received.
QList<int> touches(const PhoneFarm& farm, const QString& phone)
{
    QList<int> actions;
    for (const PhoneInput& input : farm.journal(phone, QStringLiteral("touch")))
        actions << input.values.value(0).toInt();
    return actions;
}

// Key events (action, key code) a phone received, without the wall's keep-alive key (code 0).
QList<QPair<int, int>> keys(const PhoneFarm& farm, const QString& phone)
{
    QList<QPair<int, int>> events;
    for (const PhoneInput& input : farm.journal(phone, QStringLiteral("key"))) {
        if (input.values.value(1).toInt() != 0)
            events << qMakePair(input.values.value(0).toInt(), input.values.value(1).toInt());
    }
    return events;
}

// Texts a phone received; the Control key of Ctrl+V goes out as an empty text and is left out.
QStringList texts(const PhoneFarm& farm, const QString& phone)
{
    QStringList found;
    for (const PhoneInput& input : farm.journal(phone, QStringLiteral("text"))) {
        if (!input.values.value(0).toString().isEmpty())
            found << input.values.value(0).toString();
    }
    return found;
}

// The shown top-level window of class T; null when there is none.
template <typename T>
T* shown()
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<T*>(top); found && found->isVisible())
            return found;
    }
    return nullptr;
}

// The close button at the right end of a title bar.
QPoint closeButton(const QWidget* bar)
{
    return QPoint(bar->width() - 12, 12);
}

// With ORV_SHOT_DIR set, the screen as the user sees it once every shown window has painted: a window just
// mapped, or uncovered, may not have been painted yet when its test goes on.
void keepScreen(const QString& name)
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && QTest::qWaitForWindowExposed(top))
            top->repaint();
    }
    visualcheck::keepScreen(name);
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

class TestRoad : public QObject {
    Q_OBJECT
    Fixture f;
    QTemporaryDir folder; // the application folder, the working directory as with run.sh
    QTemporaryDir files;  // the user's files
    QStringList ids;      // devices "云手机1".., in the service's order
    QStringList phones;   // their phones
    QPointer<MainWindow> window;

    template <typename T>
    T* part(const char* name) const
    {
        return window->findChild<T*>(QLatin1String(name));
    }
    PListView* list() const { return part<PListView>("graphicsView_list"); }
    PhonePanel* wall() const { return part<PhonePanel>("graphicsView_table"); }
    ControlWindowDialog* control() const { return window->mainControlWindow(); }
    ControlWindowQOpenGL* screen() const { return control()->findChild<ControlWindowQOpenGL*>(); }
    std::shared_ptr<Phone> tile(int i) const { return Device::DeviceManager::instance()->getPhone(ids.at(i)); }

    // Where row `i` of the device list is, in the list's viewport.
    QRect rowArea(int i) const
    {
        const QSharedPointer<PListItem> row = listRow(ids.at(i));
        return list()->mapFromScene(row->sceneBoundingRect()).boundingRect();
    }

    void clickRow(int i, QPoint inRow, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, modifiers, rowArea(i).topLeft() + inRow);
    }

    static QStringList selected()
    {
        QStringList found;
        for (const auto& dev : Device::DeviceManager::instance()->getDeviceList(FilterSelected))
            found << dev->getDeviceId();
        return sorted(found);
    }

    // The row of the group filter that shows the group `name`; -1 while there is none.
    int groupRow(const QString& name) const
    {
        for (int row = 0; row < part<QComboBox>("comboBox")->count(); ++row) {
            if (window->groupKeyAt(row) == name)
                return row;
        }
        return -1;
    }

    void clearJournals()
    {
        for (const QString& phone : qAsConst(phones))
            f.service.phones().clearJournal(phone);
    }

    // Chooses the entry `text` of the operations menu (the button "批量操作").
    void chooseOperation(const QString& text)
    {
        const std::unique_ptr<MenuChoices> choices = window->operatesMenu();
        QAction* entry = choices->find(text);
        QVERIFY2(entry, qPrintable(text));
        choices->choose(entry);
    }

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("xdotool is needed to press the group's hot key");
        f.start();
        qputenv("ORVANTA_STORAGE_REGION_URL", f.service.tlsBaseUrl().toUtf8());
        f.addStreamingPhones(phoneCount, ids, &phones);
        f.service.account().setGroups({{3, QStringLiteral("办公组")}}); // the account's group so far
        QFile apk(files.filePath(apkName));
        QVERIFY(apk.open(QIODevice::WriteOnly));
        apk.write(QByteArray(200 * 1024, 'a'));
        apk.close();

        // As main() starts the client from its folder with the token as its argument ("run.sh --token").
        QVERIFY(QDir::setCurrent(folder.path()));
        prepareApplicationFolder(shippedSheet());
        prepareClientApplication();
        setLoginToken(f.service.validToken());
        AppOptions::instance().showMax.set(true);
        window = new MainWindow; // deletes itself when it closes
        QVERIFY(window->signedIn());
        QVERIFY(QTest::qWaitForWindowExposed(window));
        waitForRows(ids);
        QSettings(QStringLiteral("set_cloud.ini"), QSettings::IniFormat)
            .setValue(QStringLiteral("lastPath"), files.path());
    }

    // Ticking the four rows' check boxes: each tile streams its phone's picture onto the wall.
    void tickedPhonesStreamOnTheWall()
    {
        for (int i = 0; i < phoneCount; ++i)
            clickRow(i, QPoint(15, 18)); // the check box
        for (int i = 0; i < phoneCount; ++i) {
            // Ready: online for the tile's settling time, when it takes input and hands over to control.
            QTRY_VERIFY_WITH_TIMEOUT(tile(i) && tile(i)->isSucReconnect() && tile(i)->isReady(), 30000);
            QTRY_COMPARE_WITH_TIMEOUT(f.service.phones().connectionCount(phones.at(i)), 1, 30000);
        }
        for (int i = 0; i < phoneCount; ++i) {
            const QRect area = wall()->mapFromScene(tile(i)->sceneBoundingRect()).boundingRect();
            QTRY_VERIFY_WITH_TIMEOUT(phoneShare(onScreen(wall()->viewport(), area), phones.at(i)) > 0.2, 30000);
        }
        keepScreen(QStringLiteral("road_wall_streaming"));
    }

    // A double-click on a tile: the main control window shows that phone.
    void doubleClickTakesThePhoneIntoTheControlWindow()
    {
        const QPoint at = wall()->mapFromScene(tile(0)->sceneBoundingRect().center());
        QTest::mouseDClick(wall()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTRY_COMPARE_WITH_TIMEOUT(control()->controlPhoneId(), ids.at(0), 30000);
        QTRY_VERIFY(control()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(phoneShare(onScreen(screen(), screen()->rect()), phones.at(0)) > 0.3, 30000);
    }

    // "同步" on, with every row selected: a tap, a drag, a wheel turn, a key and Ctrl+V on the control
    // window's picture each reach every checked phone once, the held one included.
    void synchronisedInputReachesEveryCheckedPhoneOnce()
    {
        QTest::mouseClick(part<QCheckBox>("checkBox_all"), Qt::LeftButton);
        QTRY_COMPARE(Device::DeviceManager::instance()->getDeviceList(FilterSelected).size(), phoneCount);
        QTest::mouseClick(control()->findChild<MyCheckBox*>(QStringLiteral("check_same")), Qt::LeftButton);
        Setting* settings = window->findChild<Setting*>();
        QTRY_VERIFY(settings->same_mouse.get() && settings->same_key.get());

        const QList<int> tap{0, 1};
        const QList<int> drag{0, 2, 1};
        clearJournals();
        QTest::mouseClick(screen(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 200));
        for (const QString& phone : qAsConst(phones))
            QTRY_COMPARE_WITH_TIMEOUT(touches(f.service.phones(), phone), tap, 10000);

        clearJournals();
        const QPoint from(120, 300);
        const QPoint to(120, 200);
        QTest::mousePress(screen(), Qt::LeftButton, Qt::NoModifier, from);
        sendMouse(screen(), QEvent::MouseMove, to, screen()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton);
        QTest::mouseRelease(screen(), Qt::LeftButton, Qt::NoModifier, to);
        for (const QString& phone : qAsConst(phones))
            QTRY_COMPARE_WITH_TIMEOUT(touches(f.service.phones(), phone), drag, 10000);

        clearJournals();
        const QPoint centre = screen()->rect().center();
        QWheelEvent wheel(centre, screen()->mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(screen(), &wheel);
        for (const QString& phone : qAsConst(phones)) {
            QTRY_VERIFY_WITH_TIMEOUT(touches(f.service.phones(), phone).value(0, -1) == 0
                                         && touches(f.service.phones(), phone).endsWith(1),
                                     10000);
            const QList<int> swipe = touches(f.service.phones(), phone);
            QCOMPARE(swipe.count(0), 1);
            QCOMPARE(swipe.count(1), 1);
            QVERIFY(swipe.count(2) >= 1);
        }
        QTRY_VERIFY(!screen()->isWheelSwiping());

        clearJournals();
        QTest::keyClick(screen(), Qt::Key_A);
        QTRY_COMPARE_WITH_TIMEOUT(keys(f.service.phones(), phones.first()).size(), 2, 10000);
        const QList<QPair<int, int>> keyA = keys(f.service.phones(), phones.first());
        QCOMPARE(keyA.first().first, 1); // down, then up, as the phone's key code
        QCOMPARE(keyA.last(), qMakePair(2, keyA.first().second));
        for (const QString& phone : qAsConst(phones))
            QTRY_COMPARE_WITH_TIMEOUT(keys(f.service.phones(), phone), keyA, 10000);

        clearJournals();
        const QString clipboard = QStringLiteral("路上 paste 123");
        QApplication::clipboard()->setText(clipboard);
        QTest::keyClick(screen(), Qt::Key_V, Qt::ControlModifier);
        // The phone's text ends where the user's does.
        for (const QString& phone : qAsConst(phones))
            QTRY_COMPARE_WITH_TIMEOUT(texts(f.service.phones(), phone), QStringList{clipboard}, 10000);
        keepScreen(QStringLiteral("road_control_sync_on"));

        // Closed from its title bar, the control window gives the phone back to the wall.
        QWidget* bar = control()->findChild<QWidget*>(QStringLiteral("CTitleBar"));
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, closeButton(bar));
        QTRY_VERIFY(!control()->isVisible());
        QTRY_VERIFY(!tile(0)->isInControl());
    }

    // Two rows chosen with the mouse, "批量重启云机" confirmed: the service restarts those two; their phones drop
    // the stream and the tiles connect again.
    void batchRebootOfTwoPhones()
    {
        // A click below the rows clears the selection; a click on a row toggles it.
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, Qt::NoModifier, rowArea(phoneCount - 1).bottomLeft() + QPoint(100, 60));
        QTRY_VERIFY(selected().isEmpty());
        clickRow(1, QPoint(100, 18));
        clickRow(2, QPoint(100, 18));
        QTRY_COMPARE(selected(), sorted({ids.at(1), ids.at(2)}));
        f.service.clearRequests();
        // The streams that lose their phone start reconnecting.
        QList<int> reconnects{0, 0, 0, 0};
        QObject counting;
        for (int i = 0; i < phoneCount; ++i) {
            connect(tile(i)->stream().get(), &CloudPhoneBaseSpace::CloudPhoneBase::reconnecting, &counting,
                    [&reconnects, i] { ++reconnects[i]; }, Qt::QueuedConnection);
        }
        QString question;
        onModal(this, [&question](QWidget* box) {
            question = box->findChild<QLabel*>(QStringLiteral("MessageContent"))->text();
            QTest::mouseClick(box->findChild<QPushButton*>(QStringLiteral("pButtonOk")), Qt::LeftButton);
        });
        chooseOperation(QStringLiteral("批量重启云机"));
        QCOMPARE(question, QStringLiteral("您正在对2台手机进行重启，是否重启手机"));
        const QString restart = QStringLiteral("/api/davezaziv/DeviceRestart");
        QTRY_COMPARE(f.service.requests(restart).size(), 1);
        QCOMPARE(sorted(f.service.requests(restart).first().fields(QStringLiteral("devicesID[]"))),
                 sorted({ids.at(1), ids.at(2)}));
        QTRY_VERIFY_WITH_TIMEOUT(reconnects[1] > 0 && reconnects[2] > 0, 30000);
        for (int i : {1, 2}) {
            QTRY_COMPARE_WITH_TIMEOUT(f.service.phones().connectionCount(phones.at(i)), 1, 30000);
            QTRY_VERIFY_WITH_TIMEOUT(tile(i)->isSucReconnect(), 30000);
        }
        QCOMPARE(reconnects[0] + reconnects[3], 0);
    }

    // A new group with a hot key, then the two chosen phones moved into it: the list shows the group in their
    // rows at once, not when the pointer next passes over them.
    void movingTwoPhonesToAGroupShowsAtOnce()
    {
        onModal(this, [](QWidget* dialog) {
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("lineEdit_name"));
            auto* key = dialog->findChild<QLineEdit*>(QStringLiteral("lineEdit_key"));
            QInputMethodEvent typed; // Chinese comes through the input method
            typed.setCommitString(groupName);
            QApplication::sendEvent(name, &typed);
            key->setFocus();
            QTRY_VERIFY(key->hasFocus());
            QTest::keyClick(key, Qt::Key_G, Qt::ControlModifier | Qt::AltModifier);
            QCOMPARE(key->text(), QStringLiteral("Ctrl+Alt+G"));
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btn_ok")), Qt::LeftButton);
        });
        QTest::mouseClick(part<QPushButton>("btn_add"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(groupRow(groupName) > 1, 10000);

        QCursor::setPos(QGuiApplication::primaryScreen()->geometry().bottomRight()); // off the rows
        const QImage row1 = onScreen(list()->viewport(), rowArea(1));
        const QImage row2 = onScreen(list()->viewport(), rowArea(2));
        f.service.clearRequests();
        chooseOperation(groupName);
        const QString move = QStringLiteral("/api/user/ChangeDevicesGroup");
        QTRY_COMPARE(f.service.requests(move).size(), 1);
        QCOMPARE(sorted(f.service.requests(move).first().fields(QStringLiteral("devicesID[]"))),
                 sorted({ids.at(1), ids.at(2)}));
        QTRY_COMPARE(listRow(ids.at(1))->itemData().group, groupName);
        QCOMPARE(listRow(ids.at(2))->itemData().group, groupName);
        QCOMPARE(listRow(ids.at(0))->itemData().group, QStringLiteral("----"));
        QTRY_VERIFY(onScreen(list()->viewport(), rowArea(1)) != row1);
        QTRY_VERIFY(onScreen(list()->viewport(), rowArea(2)) != row2);
        keepScreen(QStringLiteral("road_list_after_group_move"));
    }

    // The group's hot key, pressed from outside the client: the wall shows that group's phones only.
    void theGroupsHotKeySwitchesTheWall()
    {
        QComboBox* groups = part<QComboBox>("comboBox");
        QCOMPARE(groups->currentIndex(), 0);
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+alt+g")}), 0);
        QTRY_COMPARE(groups->currentIndex(), groupRow(groupName));
        QTRY_VERIFY(tile(1)->isVisible() && tile(2)->isVisible());
        QTRY_VERIFY(!tile(0)->isVisible() && !tile(3)->isVisible());
    }

    // "批量上传文件" with an APK for the two chosen phones: both have the app installed, the others nothing.
    void anApkUploadedToTwoPhonesIsInstalled()
    {
        QString fileTypes;
        onModal(this, [&fileTypes](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            QVERIFY(dialog);
            fileTypes = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))->currentText();
            dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QLatin1Char('"') + apkName + QLatin1Char('"'));
            QMetaObject::invokeMethod(dialog, "accept");
        });
        chooseOperation(QStringLiteral("批量上传文件"));
        QCOMPARE(fileTypes, QStringLiteral("所有文件 (*)")); // Qt's own texts speak the client's language
        UploadDevs* upload = nullptr;
        QTRY_VERIFY((upload = shown<UploadDevs>()));
        auto* start = upload->findChild<QPushButton*>(QStringLiteral("pushButton"));
        QTest::mouseClick(start, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(start->text(), QStringLiteral("完成传输"), 60000);
        const QString package = ServiceApps::appFromApk(apkName).package;
        for (int i = 0; i < phoneCount; ++i) {
            const bool chosen = i == 1 || i == 2;
            QString apps;
            QVERIFY(HttpApiClient::instance()->getAppList(ids.at(i), QStringLiteral("1"), apps));
            QCOMPARE(apps.contains(package), chosen);
            QCOMPARE(f.service.devices().receivedFiles(ids.at(i)), chosen ? QStringList{apkName} : QStringList());
        }
        upload->close();
        part<QComboBox>("comboBox")->setCurrentIndex(0);
    }

    // The control window near the screen's right edge asks for the paste tool: the tool opens on its left,
    // wholly on the screen.
    void pasteToolBesideAControlWindowAtTheRightEdge()
    {
        QTRY_VERIFY(tile(0)->isVisible());
        const QPoint at = wall()->mapFromScene(tile(0)->sceneBoundingRect().center());
        QTest::mouseDClick(wall()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTRY_VERIFY(control()->isVisible());
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        control()->move(available.right() + 1 - control()->width() - 20, 100);
        QTRY_COMPARE(control()->x(), available.right() + 1 - control()->width() - 20);
        QTest::mouseClick(control()->findChild<MyButton*>(QStringLiteral("btn_paste")), Qt::LeftButton);
        Clips* tool = nullptr;
        QTRY_VERIFY((tool = shown<Clips>()));
        QVERIFY2(available.contains(tool->frameGeometry()),
                 qPrintable(QStringLiteral("%1,%2 %3x%4").arg(tool->x()).arg(tool->y()).arg(tool->width()).arg(tool->height())));
        QCOMPARE(tool->frameGeometry().right() + 1, control()->x());
        keepScreen(QStringLiteral("road_paste_tool_right_edge"));
    }

    // The title bar's close button and "确定" in the exit dialog: the window goes and the process ends with 0.
    void exitThroughTheExitDialog()
    {
        QWidget* bar = window->findChild<QWidget*>(QStringLiteral("CTitleBar"));
        QVERIFY(bar);
        bool asked = false;
        onModal(this, [&asked](QWidget* dialog) {
            asked = dialog->inherits("ExitMsgBox");
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("confirmButton")), Qt::LeftButton);
        });
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, closeButton(bar));
        QTRY_VERIFY_WITH_TIMEOUT(!window, 30000);
        QVERIFY(asked);
        QCOMPARE(f.endCodes, QList<int>{0});
    }
};

int main(int argc, char** argv)
{
    prepareClientQt();
    QApplication app(argc, argv);
    return execTestsThenCheckLeaks<TestRoad>(argc, argv);
}

#include "tst_road.moc"
