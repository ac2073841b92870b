/*
 * Tests the client's upload calls against a TestService: asking for an upload token, pushing a
 * stored file to devices, and polling the tasks that a push creates. The helpers wrap these calls
 * and return plain values; the cases set up the service directly, then compare what the client got
 * with what the service holds. The cases share one service and one list of device ids, filled by
 * initTestCase(), and init() resets only part of that state. Qt Test runs cases in the order they
 * are declared, so whatever one stores or installs is still there for the next.
 */
#include "globals.h"
#include "httpapiclient.h"
#include "serviceapps.h"
#include "servicedevices.h"
#include "serviceuploads.h"
#include "testservice.h"
#include "uploadcalls.h"

#include <QtTest>

namespace {

const QString pushPath = QStringLiteral("/api/upload/v2/UploadToMobile");
// Not digests of real content: the cases only need two well-formed values that differ.
const QString md5A = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString md5B = QStringLiteral("fedcba9876543210fedcba9876543210");

struct TokenReply {
    bool ok = false;
    bool instant = false;
    QString token;
    double limit = 0;
    QString message;
};

// The hex text is turned into raw bytes for the call, 32 digits into 16 bytes.
TokenReply askToken(const QString& name, const QString& md5)
{
    TokenReply reply;
    reply.ok = requestUploadToken(HttpApiClient::instance(), name, QByteArray::fromHex(md5.toLatin1()), reply.instant,
                                  reply.token, reply.limit, reply.message);
    return reply;
}

// "<status> <status> ..." of the tasks, in the order given.
QString statuses(const QList<UploadTaskInfo>& tasks)
{
    QStringList items;
    for (const UploadTaskInfo& task : tasks)
        items.append(QString::number(task.taskStatus));
    return items.join(QLatin1Char(' '));
}

} // namespace

class TestUploadRoutes : public QObject {
    Q_OBJECT
    TestService service;
    QStringList devices;
    int files = 0;

    // A held file of its own for each case, so earlier cases leave nothing behind.
    QString heldFile(const QString& suffix)
    {
        // The counter is raised before use, so the first name is file1 and no two calls share one.
        const QString name = QStringLiteral("file%1.%2").arg(++files).arg(suffix);
        service.uploads().markStored(name, QString());
        return name;
    }

    // Gives one task id per device taken, or an empty list when the push is refused, with the
    // reason in message. It asserts nothing itself, because QVERIFY returns from the function it
    // stands in and cannot be used where a value must be returned.
    QStringList push(const QString& name, const QStringList& ids, bool autoInstall, QString& message)
    {
        QStringList taskIds;
        if (!requestUploadToMobile(HttpApiClient::instance(), name, ids, autoInstall, taskIds, message))
            taskIds.clear();
        return taskIds;
    }

    // Returns the statuses, or the error message if the query fails, so a failed comparison shows
    // the reason in place of the statuses. After a failure *tasks keeps its earlier content.
    QString poll(const QStringList& taskIds, QList<UploadTaskInfo>* tasks = nullptr)
    {
        QList<UploadTaskInfo> results;
        QString message;
        if (!queryUploadTasks(HttpApiClient::instance(), taskIds, results, message))
            return message;
        if (tasks)
            *tasks = results;
        return statuses(results);
    }

    // Polls until every task has ended (the service ends them after its set number of polls).
    QList<UploadTaskInfo> pollToEnd(const QStringList& taskIds)
    {
        QList<UploadTaskInfo> tasks;
        // Ten rounds are the upper limit, so a task stuck at 6 makes the caller's comparison fail
        // instead of hanging the run. With one poll until done, round 0 sees 6 and round 1 sees
        // the end.
        for (int round = 0; round < 10; ++round) {
            poll(taskIds, &tasks);
            // This also holds for an empty list, so a refused push or a failed first poll ends the
            // loop at once and returns no tasks.
            if (std::all_of(tasks.cbegin(), tasks.cend(), [](const UploadTaskInfo& task) { return task.taskStatus != 6; }))
                break;
        }
        return tasks;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(service.start());
        setServiceOrigin(service.baseUrl());
        setLoginToken(service.validToken());
        // Four rows are the least the cases can do with, as they index up to devices[3]. The ids
        // are read only after the rows exist.
        service.devices().addRows(4);
        devices = service.devices().ids();
    }

    void init()
    {
        // Runs before each data row too. Without it md5PendingCountsRequests would also count the
        // pushes of earlier cases.
        service.clearRequests();
        service.uploads().setPollsUntilDone(1);
        service.uploads().clearDeviceFailures();
    }

    void sameTokenWhileValid()
    {
        const TokenReply first = askToken(QStringLiteral("same.bin"), md5A);
        QVERIFY2(first.ok, qPrintable(first.message));
        QVERIFY(service.uploads().isUploadToken(first.token));
        QCOMPARE(askToken(QStringLiteral("same.bin"), md5A).token, first.token);
        const QString otherContent = askToken(QStringLiteral("same.bin"), md5B).token;
        const QString otherName = askToken(QStringLiteral("other.bin"), md5A).token;
        // A set drops duplicates, so a size of 3 proves that the token depends on the name as well
        // as on the content.
        QCOMPARE(QSet<QString>({first.token, otherContent, otherName}).size(), 3);
        service.uploads().expireUploadTokens();
        QVERIFY(!service.uploads().isUploadToken(first.token));
        const QString renewed = askToken(QStringLiteral("same.bin"), md5A).token;
        QVERIFY(renewed != first.token && service.uploads().isUploadToken(renewed));
    }

    void instantOnceStored()
    {
        const QString name = QStringLiteral("movie.mp4");
        const TokenReply before = askToken(name, md5B);
        // Holds only while nothing is stored under md5B: sameTokenWhileValid asks for a token with
        // it but stores nothing. From the end of this case on, md5B counts as stored.
        QVERIFY(!before.instant);
        QString message;
        QVERIFY(push(name, devices.mid(0, 1), false, message).isEmpty());
        QCOMPARE(message, QStringLiteral("文件不存在，请先上传"));
        // Only a valid token for that very name stores anything.
        service.uploads().objectStored(QStringLiteral("forged"), name, QStringLiteral("h"), 1);
        service.uploads().objectStored(before.token, QStringLiteral("elsewhere.mp4"), QStringLiteral("h"), 1);
        // A size of -1 is how the service reports a name with nothing stored.
        QCOMPARE(service.uploads().storedObject(name).size, -1);
        QCOMPARE(service.uploads().storedObject(QStringLiteral("elsewhere.mp4")).size, -1);
        // The size is above 4294967295, so it would not survive a 32-bit field on the way to the
        // checks below.
        service.uploads().objectStored(before.token, name, QStringLiteral("hash-1"), 5000000000);
        QVERIFY(askToken(name, md5B).instant);
        // The same content under a new name: nothing to upload, and the name can be pushed.
        QVERIFY(askToken(QStringLiteral("copy.mp4"), md5B).instant);
        QCOMPARE(service.uploads().storedObject(QStringLiteral("copy.mp4")).hash, QStringLiteral("hash-1"));
        QCOMPARE(service.uploads().storedObject(QStringLiteral("copy.mp4")).size, 5000000000);
        QCOMPARE(push(QStringLiteral("copy.mp4"), devices.mid(0, 1), false, message).size(), 1);
        QVERIFY(!askToken(QStringLiteral("new.mp4"), QString()).instant); // no MD5, nothing to compare
    }

    void sizeLimit()
    {
        // A fraction, which would be lost if the limit were carried as a whole number.
        service.uploads().setSizeLimit(0.5);
        QCOMPARE(askToken(QStringLiteral("small.bin"), md5A).limit, 0.5);
        // init() leaves the limit alone, so it is raised again here for the cases that follow.
        service.uploads().setSizeLimit(2048);
    }

    void refusals_data()
    {
        QTest::addColumn<bool>("held");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QString>("message");
        QTest::newRow("file never stored") << false << QStringList{devices.value(0)}
                                           << QStringLiteral("文件不存在，请先上传");
        // One unknown id refuses the whole push: the known device beside it gets no task either.
        QTest::newRow("unknown device") << true << QStringList{devices.value(0), QStringLiteral("NOPE")}
                                        << QStringLiteral("设备不存在");
        QTest::newRow("no device") << true << QStringList() << QStringLiteral("设备不存在");
    }

    void refusals()
    {
        QFETCH(bool, held);
        QFETCH(QStringList, ids);
        QFETCH(QString, message);
        const QString name = held ? heldFile(QStringLiteral("txt")) : QStringLiteral("never.txt");
        QString text;
        QVERIFY(push(name, ids, true, text).isEmpty());
        QCOMPARE(text, message);
    }

    void md5PendingCountsRequests()
    {
        const QString name = heldFile(QStringLiteral("zip"));
        // The four pending answers are used up within this case, which matters because init() does
        // not reset them.
        service.uploads().setMd5Pending(4);
        QString message;
        QVERIFY(push(name, devices, false, message).isEmpty()); // three attempts, three answers
        QCOMPARE(message, QStringLiteral("文件MD5还在获取中"));
        QCOMPARE(push(name, devices, false, message).size(), devices.size()); // one more, then taken
        // Three requests from the first push and two from the second: four pending answers and the
        // one that was accepted.
        QCOMPARE(service.requests(pushPath).size(), 5);
    }

    // Statuses of one task per poll; "release" lets held tasks go after that many polls.
    void taskStates_data()
    {
        QTest::addColumn<int>("pollsUntilDone");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("hold");
        QTest::addColumn<int>("release");
        QTest::addColumn<QStringList>("polls");
        const QString install = QStringLiteral("INSTALL_FAILED_INSUFFICIENT_STORAGE: 存储空间不足");
        // A release of -1 never equals a poll index, so nothing is let go in this row.
        QTest::newRow("ends at the first poll") << 0 << QString() << false << -1 << QStringList{"7", "7"};
        QTest::newRow("6, then 7 after two polls") << 2 << QString() << false << -1 << QStringList{"6", "6", "7", "7"};
        QTest::newRow("fails with its result") << 1 << install << false << -1 << QStringList{"6", "8", "8"};
        // The hold outlasts the single poll set here: polls 0 to 3 give 6, the release comes just
        // before poll 4, and that one gives 7.
        QTest::newRow("held at 6, then let go") << 1 << QString() << true << 4 << QStringList{"6", "6", "6", "6", "7"};
    }

    void taskStates()
    {
        QFETCH(int, pollsUntilDone);
        QFETCH(QString, failure);
        QFETCH(bool, hold);
        QFETCH(int, release);
        QFETCH(QStringList, polls);
        service.uploads().setPollsUntilDone(pollsUntilDone);
        // Only the second device fails, so the first task shows in the same answer that a failure
        // stays with its own device.
        if (!failure.isEmpty())
            service.uploads().setDeviceFailure(devices[1], failure);
        service.uploads().setHoldNewTasks(hold);
        QString message;
        const QStringList taskIds = push(heldFile(QStringLiteral("apk")), devices.mid(0, 2), true, message);
        // Tasks already made stay held until releaseHeldTasks(); only later pushes are affected.
        // init() does not reset this switch.
        service.uploads().setHoldNewTasks(false);
        QCOMPARE(taskIds.size(), 2);
        for (int i = 0; i < polls.size(); ++i) {
            if (i == release)
                service.uploads().releaseHeldTasks();
            QList<UploadTaskInfo> tasks;
            // The first device never fails, so where the row says 8 it is expected at 7, giving "7
            // 8"; a row value of 6 gives "6 6".
            const QString ok = polls[i] == QLatin1String("8") ? QStringLiteral("7") : polls[i];
            // Both lists travel last first, so the answers come in device order.
            QCOMPARE(poll(taskIds, &tasks), QStringLiteral("%1 %2").arg(ok, polls[i]));
            // The failure text comes only with status 8; while the task is still at 6 the result
            // is empty.
            QCOMPARE(tasks[1].taskResult, polls[i] == QLatin1String("8") ? failure : QString());
        }
    }

    void filesAndAppsPerDevice()
    {
        const QString failing = devices[3];
        service.uploads().setDeviceFailure(failing, QStringLiteral("INSTALL_FAILED_INVALID_APK"));
        const QStringList targets{devices[2], failing};
        // The three pushes separate the conditions for an install: an APK with the flag, another
        // file type with the flag, and an APK without it. Their order is also the order expected
        // in receivedFiles().
        const struct {
            QString name;
            bool autoInstall;
        } pushes[] = {{QStringLiteral("Demo Game.apk"), true}, {QStringLiteral("notes.txt"), true},
                      {QStringLiteral("Other.APK"), false}};
        QString message;
        for (const auto& p : pushes) {
            service.uploads().markStored(p.name, QString());
            const QList<UploadTaskInfo> ended = pollToEnd(push(p.name, targets, p.autoInstall, message));
            // The failing device ends at 8 for the text file and the push without install too, so
            // the failure is not tied to installing.
            QCOMPARE(statuses(ended), QStringLiteral("7 8"));
        }
        // The whole list is compared, so a delivery to devices[2] by an earlier case would break
        // this. md5PendingCountsRequests does push to that device but never polls its tasks.
        QCOMPARE(service.devices().receivedFiles(devices[2]),
                 QStringList({"Demo Game.apk", "notes.txt", "Other.APK"}));
        QCOMPARE(service.devices().receivedFiles(failing), QStringList());
        // The app list as the client fetches it.
        QString installed;
        QString untouched;
        QVERIFY(HttpApiClient::instance()->getAppList(devices[2], QStringLiteral("1"), installed));
        QVERIFY(HttpApiClient::instance()->getAppList(failing, QStringLiteral("1"), untouched));
        QVERIFY2(installed.contains(QStringLiteral("com.upload.app_demo_game|Demo Game|")), qPrintable(installed.left(300)));
        // Both files did arrive, as checked above, so their absence here means they were delivered
        // but not installed.
        QVERIFY(!installed.contains(QStringLiteral("app_other")) && !installed.contains(QStringLiteral("app_notes")));
        // The first half keeps an empty answer from passing as a list without the app.
        QVERIFY(!untouched.isEmpty() && !untouched.contains(QStringLiteral("com.upload.")));
        QCOMPARE(service.apps().apps(devices[2]).size(), ServiceApps::defaultApps().size() + 1);
        // Delivered again: installed over itself, not twice.
        service.uploads().clearDeviceFailures();
        pollToEnd(push(QStringLiteral("Demo Game.apk"), targets, true, message));
        // Still one more than the default apps; a second entry for the same package would make it
        // two.
        QCOMPARE(service.apps().apps(devices[2]).size(), ServiceApps::defaultApps().size() + 1);
    }

    void appFromApk_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("package"); // a regular expression
        QTest::newRow("words") << "Demo Game.apk" << "Demo Game" << "^com\\.upload\\.app_demo_game$";
        // Only the last suffix is cut off, in either case, so the point in "v1.2" stays in the
        // name and becomes an underscore in the package. The "app_" in front keeps that package
        // part from starting with a digit.
        QTest::newRow("digits first, upper-case suffix") << "2048 v1.2.APK" << "2048 v1.2" << "^com\\.upload\\.app_2048_v1_2$";
        // No character of this name can stand in a package, so eight hex digits take its place.
        // The pattern fixes their form, not their value.
        QTest::newRow("Chinese") << "微信.apk" << "微信" << "^com\\.upload\\.app_[0-9a-f]{8}$";
        // The usable part is kept in lower case, and the digits are added because other characters
        // were dropped.
        QTest::newRow("mixed") << "抖音 Lite.apk" << "抖音 Lite" << "^com\\.upload\\.app_lite_[0-9a-f]{8}$";
    }

    void appFromApk()
    {
        QFETCH(QString, file);
        QFETCH(QString, name);
        QFETCH(QString, package);
        const ServiceApps::App app = ServiceApps::appFromApk(file);
        QCOMPARE(app.name, name);
        // hasMatch() accepts a match anywhere in the text; the ^ and $ in the rows make it cover
        // the whole package.
        QVERIFY2(QRegularExpression(package).match(app.package).hasMatch(), qPrintable(app.package));
        QVERIFY(!app.icon.isEmpty());
    }
};

// Runs the cases under a QCoreApplication, so there is an event loop for the network traffic but
// no display is needed.
QTEST_GUILESS_MAIN(TestUploadRoutes)
#include "tst_uploadroutes.moc"
