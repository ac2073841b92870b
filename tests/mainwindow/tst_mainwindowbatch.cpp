// The batch commands on the selected phones against the test service: the questions, the request bodies,
// screenshots into the "ed_jpg" folder with their messages, a second screenshot batch while one runs, and the
// app operations through the picker.

#include "gltestmain.h"
#include "apppickerdriver.h"
#include "appoptions.h"
#include "devicemanager.h"
#include "devicephone.h"
#include "devicestate.h"
#include "mainwindowfixture.h"
#include "modaldriver.h"
#include "plistitem.h"
#include "scanthread.h"
#include "menuchoices.h"
#include "serviceapps.h"
#include "servicedevices.h"
#include "servicescreenshots.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

using namespace mainwindowfixture;

namespace {

// The tests below have this number written into them: select(3), the indexes 0 to 2 and the counts
// of 3 and 2 in the expected questions. A change here has to be carried through to them.
constexpr int rowCount = 3;
const QString restartPath = QStringLiteral("/api/davezaziv/DeviceRestart");
const QString screenshotPath = QStringLiteral("/api/assets/GetScreenshotUrl");

// The box must hold a label named "MessageContent": the result of the lookup is used without a
// null check.
QString textOf(QWidget* box)
{
    return box->findChild<QLabel*>(QStringLiteral("MessageContent"))->text();
}

} // namespace

// The three phones are added once and shared by all tests, while the window is built anew for
// each. A test selects rows, registers its handler for the modal box, invokes the window's slot by
// name, then compares what the service recorded. What a test changes in the service's phone status
// or screenshot behaviour is put back by cleanup().
class TestMainWindowBatch : public QObject {
    Q_OBJECT
    Fixture f;
    std::unique_ptr<MainWindow> window;
    // Filled once in initTestCase(), in the service's order. An index in a test, in row() and in
    // select() means a position in this list.
    QStringList ids;
    QTemporaryDir shotFolder;

    QSharedPointer<PListItem> row(int index) { return listRow(ids.at(index)); }

    // Sets every row, not just the first ones, so an earlier selection never lingers: select(2)
    // marks rows 0 and 1 and unmarks row 2, and select(0) clears all.
    void select(int count)
    {
        for (int i = 0; i < rowCount; ++i)
            row(i)->pSetSelected(i < count);
    }

    // Runs `command` and answers the box it shows with `button`; the box's text.
    QString answer(const char* command, const char* button)
    {
        QString seen;
        // Registered before the command runs, because a modal box holds up the caller until it is
        // answered. The handler writes into a local variable, so it has to run before this
        // function returns.
        onModal(this, [&seen, button](QWidget* box) {
            seen = textOf(box);
            QTest::mouseClick(box->findChild<QPushButton*>(QLatin1String(button)), Qt::LeftButton);
        });
        // Called from the window's own thread, so this is a direct call and `seen` is read only
        // after the command has returned. A box shown later than that would leave the answer
        // empty.
        QMetaObject::invokeMethod(window.get(), command);
        return seen;
    }

    // Runs a screenshot batch; `seen` gets the message it ends with.
    void screenshotMessage(QString& seen)
    {
        onModal(this, [&seen](QWidget* box) {
            seen = textOf(box);
            box->close();
        });
        QMetaObject::invokeMethod(window.get(), "ScreenShot");
        // The macro expands to a plain return on failure, which is why the text goes out through a
        // reference and the function is void. After a timeout the caller carries on with an empty
        // `seen`, and its own comparison then fails too.
        QTRY_VERIFY_WITH_TIMEOUT(!seen.isEmpty(), 20000);
    }

private slots:
    void initTestCase()
    {
        f.start();
        f.service.devices().addRows(rowCount);
        ids = f.service.devices().ids();
    }

    void init()
    {
        f.prepare();
        window = signedInWindow();
        window->show();
        waitForRows(ids);
        AppOptions::instance().ed_jpg.set(shotFolder.filePath(QStringLiteral("shots")));
        // Each data row starts without the folder, so the files counted afterwards come from that
        // row alone.
        QDir(shotFolder.filePath(QStringLiteral("shots"))).removeRecursively();
        // Comes last, so that requests made while signing in and listing the phones are not
        // counted by a test.
        f.service.clearRequests();
    }

    void cleanup()
    {
        // The window goes first, so it is no longer there to react while the service is put back
        // to normal. This also runs after a failed test, which keeps one row's refusal or slow
        // host out of the next.
        window.reset();
        for (const QString& id : qAsConst(ids))
            f.service.devices().setStatus(id, 0);
        ServiceScreenshots& shots = f.service.screenshots();
        shots.setRefusal(QString());
        shots.setWithoutAddress({});
        shots.setHost(ServiceScreenshots::Host::Normal);
    }

    void restartAsksFirst()
    {
        select(3);
        QCOMPARE(answer("rebootPhone", "pButtonCancel"), QStringLiteral("您正在对3台手机进行重启，是否重启手机"));
        // A request that must not come cannot be polled for, so the test gives a wrongly sent one
        // 300 ms to arrive.
        QTest::qWait(300);
        QVERIFY(f.service.requests(restartPath).isEmpty());

        answer("rebootPhone", "pButtonOk");
        QTRY_COMPARE(f.service.requests(restartPath).size(), 1);
        QStringList sent = f.service.requests(restartPath).first().fields(QStringLiteral("devicesID[]"));
        // Both lists are sorted before comparing: which phones are named matters, their order does
        // not.
        sent.sort();
        QStringList expected = ids;
        expected.sort();
        QCOMPARE(sent, expected);
    }

    // A phone under maintenance or being exchanged among the selected is left out: the question counts the
    // others and the request names only them.
    void restartLeavesOutPhonesThatCannotBeOperated_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("under maintenance") << int(DeviceMaintenance);
        QTest::newRow("being exchanged") << int(DeviceExchanging);
    }

    void restartLeavesOutPhonesThatCannotBeOperated()
    {
        QFETCH(int, status);
        f.service.devices().setStatus(ids.at(1), status);
        // The status was changed only in the service. The queued call returns at once, so the next
        // line waits until the client's own copy of the phone carries the status bit; asking
        // earlier could still count three phones.
        QMetaObject::invokeMethod(ScanThread::instance(), "scanCloudDevice", Qt::QueuedConnection);
        QTRY_VERIFY_WITH_TIMEOUT(MainWindow::deviceById(ids.at(1))->getDeviceState() & status, 15000);
        select(3);
        // The row stays selected, so the phone is dropped when the command runs and not by the
        // selection: 3 selected less 1 gives the 2 in the question.
        QVERIFY(row(1)->isPSelected());
        QCOMPARE(answer("rebootPhone", "pButtonOk"), QStringLiteral("您正在对2台手机进行重启，是否重启手机"));
        QTRY_COMPARE(f.service.requests(restartPath).size(), 1);
        QStringList sent = f.service.requests(restartPath).first().fields(QStringLiteral("devicesID[]"));
        sent.sort();
        QStringList expected{ids.at(0), ids.at(2)};
        expected.sort();
        QCOMPARE(sent, expected);
    }

    void clearingMemoryNeedsNoPicker()
    {
        select(2);
        QMetaObject::invokeMethod(window.get(), "batchApp", Q_ARG(int, 4));
        const QString path = QStringLiteral("/api/assets/AppOps");
        QTRY_COMPARE(f.service.requests(path).size(), 1);
        QCOMPARE(f.service.requests(path).first().field(QStringLiteral("type")), QStringLiteral("4"));
        QVERIFY(!QApplication::activeModalWidget());
    }

    void appEntriesOfTheOperationsMenu()
    {
        const std::unique_ptr<MenuChoices> choices = window->operatesMenu();
        QStringList texts;
        for (const QAction* action : choices->menu()->actions()) {
            if (action->isSeparator())
                break;
            // Only the entries before the first separator are collected, and the list comparison
            // checks their order as well.
            texts << action->text();
        }
        QCOMPARE(texts, (QStringList{"批量启动应用", "批量停止应用", "批量清理内存", "批量卸载应用"}));
    }

    // Two phones, two apps ticked in the picker: one call per app, and both phones lose both apps.
    void uninstallingTwoApps()
    {
        using namespace apppickerdriver;
        select(2);
        const QStringList pkgs{"com.tencent.mm", "com.eg.android.AlipayGphone"};
        bool picked = false;
        onModal(this, [&picked, &pkgs](QWidget* modal) {
            auto* picker = qobject_cast<PSelectAPPDlg*>(modal);
            // A failed check in here leaves only the handler, not the test. `picked` then stays
            // false and the check after the command reports it.
            QVERIFY(picker);
            // The picker's list fills after it opens, so the clicks wait until the last package
            // has a row.
            QTRY_VERIFY_WITH_TIMEOUT(appRow(*picker, pkgs.last()) >= 0, 20000);
            for (const QString& pkg : pkgs)
                clickApp(*picker, pkg, 0);
            QTest::mouseClick(picker->findChild<QPushButton*>(QStringLiteral("btnAction")), Qt::LeftButton);
            picked = true;
        });
        QMetaObject::invokeMethod(window.get(), "batchApp", Q_ARG(int, 3));
        QVERIFY(picked);
        QVERIFY(window->findChildren<PSelectAPPDlg*>().isEmpty());

        const QString path = QStringLiteral("/api/assets/AppOps");
        // Calls are counted per app, not per phone and app: 2 apps on 2 phones make 2 requests,
        // each naming both phones.
        QTRY_COMPARE_WITH_TIMEOUT(f.service.requests(path).size(), 2, 20000);
        QStringList selected = ids.mid(0, 2);
        selected.sort();
        QStringList sentPkgs;
        for (const ServiceRequest& request : f.service.requests(path)) {
            QCOMPARE(request.field(QStringLiteral("type")), QStringLiteral("3"));
            QStringList sentIds = request.fields(QStringLiteral("device[]"));
            sentIds.sort();
            QCOMPARE(sentIds, selected);
            sentPkgs << request.field(QStringLiteral("pkg_name"));
        }
        // Not sorted, unlike the phone ids: the calls have to come in the order in which the apps
        // were ticked.
        QCOMPARE(sentPkgs, pkgs);
        for (int i = 0; i < rowCount; ++i) {
            QStringList left;
            for (const ServiceApps::App& app : f.service.apps().apps(ids.at(i)))
                left << app.package;
            // Phones 0 and 1 must have lost both packages, while phone 2, which was not selected,
            // must still have them.
            for (const QString& pkg : pkgs)
                QCOMPARE(left.contains(pkg), i >= 2);
        }
    }

    void screenshots_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("withoutAddress"); // index of the phone whose task has no address; -1 none
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("filePrefixes");
        QTest::newRow("two saved") << QStringList{"甲", "乙"} << -1 << QString() << QStringLiteral("截图成功：2")
                                   << QStringList{"甲_", "乙_"};
        QTest::newRow("one saved") << QStringList{"甲"} << -1 << QString() << QStringLiteral("截图成功")
                                   << QStringList{"甲_"};
        QTest::newRow("one without address") << QStringList{"甲", "乙"} << 1 << QString()
                                             << QStringLiteral("截图成功：1，失败：1") << QStringList{"甲_"};
        QTest::newRow("refused") << QStringList{"甲"} << -1 << QStringLiteral("截图任务过多")
                                 << QStringLiteral("截图失败：截图任务过多") << QStringList{};
        // The colon and the dot each become an underscore, so "手机.01:02" gives "手机_01_02",
        // followed by the underscore that ends the name part.
        QTest::newRow("name with colon and dots") << QStringList{"手机.01:02"} << -1 << QString()
                                                  << QStringLiteral("截图成功") << QStringList{"手机_01_02_"};
        // Separators and dots are replaced one for one, so the name cannot lead out of the folder:
        // "/etc/x" becomes "_etc_x", and the three characters before the x in "../x" become
        // "___x".
        QTest::newRow("names that are paths") << QStringList{"/etc/x", "../x"} << -1 << QString()
                                              << QStringLiteral("截图成功：2") << QStringList{"_etc_x_", "___x_"};
        // Equal names must still give two files; one of them carries the phone's id after the
        // name. The ids are already known here, since initTestCase() runs before any data
        // function.
        QTest::newRow("two equal names") << QStringList{"同名", "同名"} << -1 << QString()
                                         << QStringLiteral("截图成功：2") << QStringList{"同名_2", "同名_" + ids.value(1)};
    }

    void screenshots()
    {
        QFETCH(QStringList, names);
        QFETCH(int, withoutAddress);
        QFETCH(QString, refusal);
        QFETCH(QString, message);
        QFETCH(QStringList, filePrefixes);
        for (int i = 0; i < names.size(); ++i)
            Device::DeviceManager::instance()->modifyName(ids.at(i), names.at(i));
        select(names.size());
        f.service.screenshots().setRefusal(refusal);
        if (withoutAddress >= 0)
            f.service.screenshots().setWithoutAddress({ids.at(withoutAddress)});

        QString seen;
        screenshotMessage(seen);
        QCOMPARE(seen, message);
        const QDir folder(AppOptions::instance().ed_jpg.get());
        const QStringList files = folder.entryList(QDir::Files, QDir::Name);
        // Together with the prefix search below, this rules out extra files as well as missing
        // ones. For a refused batch the list is empty, whether or not the folder exists.
        QCOMPARE(files.size(), filePrefixes.size());
        for (const QString& prefix : filePrefixes) {
            const bool found = std::any_of(files.begin(), files.end(), [&prefix](const QString& file) {
                return file.startsWith(prefix) && file.endsWith(QLatin1String(".png"));
            });
            QVERIFY2(found, qPrintable(prefix + QStringLiteral(" in ") + files.join(QLatin1Char(' '))));
        }
    }

    void secondScreenshotBatchWhileOneRuns()
    {
        select(1);
        // The slow host keeps the first batch unfinished when the second call comes right behind
        // it.
        f.service.screenshots().setHost(ServiceScreenshots::Host::Slow);
        QString seen;
        onModal(this, [&seen](QWidget* box) {
            seen = textOf(box);
            box->close();
        });
        QMetaObject::invokeMethod(window.get(), "ScreenShot");
        QMetaObject::invokeMethod(window.get(), "ScreenShot");
        QTRY_VERIFY_WITH_TIMEOUT(!seen.isEmpty(), 30000);
        // Looked at only after the closing message, when the first batch is done: a single request
        // shows that the second call started nothing of its own.
        QCOMPARE(f.service.requests(screenshotPath).size(), 1);
        QCOMPARE(seen, QStringLiteral("截图成功"));
    }

    void screenshotsWithNothingSelected()
    {
        select(0);
        QString seen;
        screenshotMessage(seen);
        QCOMPARE(seen, QStringLiteral("请先选择要截图的设备"));
    }
};

ORV_GL_TEST_MAIN(TestMainWindowBatch)
#include "tst_mainwindowbatch.moc"
