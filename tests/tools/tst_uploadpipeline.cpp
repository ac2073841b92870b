// The transfer dialog's job against the test service: uploads, pushes in batches, polling, the states of a run
// and of each phone, interrupts and continues, upload only, and the dialog going while its tasks still wait.
#include "boxanswerer.h"
#include "devnum.h"
#include "globals.h"
#include "logcapture.h"
#include "mymessagebox.h"
#include "pminiitem.h"
#include "servicedevices.h"
#include "serviceuploads.h"
#include "testservice.h"
#include "uploadhost.h"
#include "theme.h"
#include "uploaddevs.h"
#include "uploadphones.h"
#include "visualcheck.h"

#include <QCryptographicHash>
#include <QGraphicsView>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Paths as the test service records them. The tests use them to count requests and to replace,
// delay, fail or hold the replies of one step.
const QString tokenPath = QStringLiteral("/api/upload/v2/GetUploadToken");
const QString pushPath = QStringLiteral("/api/upload/v2/UploadToMobile");
const QString pollPath = QStringLiteral("/api/upload/GetTaskInfo");
// The text the dialog puts in place of a phone's raw install error.
const QString installText = QStringLiteral("文件上传成功，但安装失败，可尝试在云手机Download目录手动安装");
// An upper limit, not a pause: the waiting macros return as soon as their condition holds.
constexpr int runWaitMs = 30000;

} // namespace

using Setup = std::function<void(TestService&, const QStringList& ids)>;
// Lets a data table carry a function. A row has to wrap its lambda in Setup, because the column
// accepts only the exact type it was declared with.
Q_DECLARE_METATYPE(Setup)

class TestUploadPipeline : public QObject {
    Q_OBJECT
    QTemporaryDir folder;
    std::unique_ptr<TestService> service;
    std::unique_ptr<UploadPhones> phones;
    std::unique_ptr<BoxAnswerer> boxes;
    // A QPointer, since the dialog deletes itself on closing. It turns null then, and deleting it
    // in cleanup stays harmless.
    QPointer<UploadDevs> dialog;
    QStringList ids;

    // Files with a text of their own; `held` ones the service already holds, so they go up at once.
    QStringList makeFiles(const QStringList& names, bool held = true)
    {
        // An empty list reports a file that could not be written; QVERIFY cannot be used in a
        // function that returns a value. Each file is closed at the end of its loop pass, so its
        // content is on disk before a path is handed out.
        QStringList paths;
        for (const QString& name : names) {
            const QString path = folder.filePath(name);
            QFile file(path);
            const QByteArray text = "content of " + name.toUtf8();
            if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
                return {};
            // The service knows a held file by its upload name and the MD5 of its content. A test
            // that changes the file afterwards therefore makes it one the service does not hold.
            if (held)
                service->uploads().markStored(uploadName(path),
                                              QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex());
            paths << path;
        }
        return paths;
    }

    // Selects the phones, makes them known to the service and opens the dialog, but does not start
    // a run. Tests set up faults and held replies after this call and then click the main button.
    void openJob(int phoneCount, const QStringList& files)
    {
        ids = phones->addSelected(phoneCount);
        // The service needs a row for each phone before the run pushes to it. The ordinal numbers
        // start at 1.
        for (const QString& id : qAsConst(ids))
            service->devices().addRow(QJsonObject{{"DevicesID", id}, {"OrdinalNumber", ids.indexOf(id) + 1}});
        dialog = new UploadDevs;
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // Set before a run can start. The tests rely on many rounds, such as 15 polls or 60 MD5
        // tries, fitting into runWaitMs.
        dialog->setWaitMs(20);
        dialog->setType(UpType(0), files);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.data()));
    }

    QPushButton* button(const char* name) { return dialog->findChild<QPushButton*>(QLatin1String(name)); }
    int counter(const char* name) { return dialog->findChild<DevNum*>(QLatin1String(name))->num(); }

    // Null when no tile has the id. tileStates and the tests use the result unchecked, so they may
    // ask only for ids that openJob selected.
    PMiniItem* tile(const QString& id)
    {
        for (QGraphicsItem* item : dialog->findChild<QGraphicsView*>()->scene()->items()) {
            if (auto* mini = dynamic_cast<PMiniItem*>(item); mini && mini->id() == id)
                return mini;
        }
        return nullptr;
    }

    // One digit per phone in the order of ids, such as "2 3 2" when the second of three phones
    // failed. Without phones the text is empty.
    QString tileStates()
    {
        QStringList states;
        for (const QString& id : qAsConst(ids))
            states << QString::number(tile(id)->state());
        return states.join(QLatin1Char(' '));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(folder.isValid());
        QVERIFY(QDir::setCurrent(folder.path())); // "set_cloud.ini" and the theme are read where the client runs
        // Must follow setCurrent, because the theme is looked up relative to the current folder.
        loadThemeColors();
        // Stays installed for all tests, so the log of a whole run can be searched for tokens.
        qInstallMessageHandler(logcapture::handler);
    }

    // Points the client at a new service before a dialog exists: first the origin and login, then
    // the certificate file and the storage address through the environment, then the links between
    // the service's two upload parts.
    void init()
    {
        service = std::make_unique<TestService>();
        QVERIFY(service->start());
        setServiceOrigin(service->baseUrl());
        setLoginToken(service->validToken());
        qputenv("ORVANTA_CA_FILE", service->caFile().toUtf8());
        qputenv("ORVANTA_STORAGE_REGION_URL", service->tlsBaseUrl().toUtf8());
        ServiceUploads& uploads = service->uploads();
        // The upload host accepts just the tokens that the service's upload part has issued. The
        // captured reference belongs to the service, which also owns the host, so cleanup ends
        // both together.
        service->uploadHost().setTokenCheck([&uploads](const QString& token) { return uploads.isUploadToken(token); });
        // Tells the service that an object has arrived, so that a later push of this file finds it
        // stored.
        service->uploadHost().setStoredHook(
            [&uploads](const QString& token, const QString& key, const QString& hash, qint64 size) {
                uploads.objectStored(token, key, hash, size);
            });
        phones = std::make_unique<UploadPhones>();
        boxes = std::make_unique<BoxAnswerer>();
        logcapture::clear();
    }

    // The order matters. The dialog goes first, then its remaining jobs get time to end, then the
    // events they posted are delivered. The service goes last because a job that is still waiting
    // may need its reply to finish.
    void cleanup()
    {
        delete dialog.data();
        QVERIFY(UploadDevs::stopAllJobs(runWaitMs));
        QCoreApplication::sendPostedEvents(); // the jobs' last releases
        boxes.reset();
        phones.reset();
        service.reset();
    }

    // The expected pushes are files times batches times tries. Three phones with two files make 2,
    // and 51 phones with one file also make 2. A refused push is tried three times. With six
    // pending answers two rounds of three are used up and the seventh push succeeds; sixty rounds
    // of three make 180. A reply without task ids counts as an answer and is not tried again.
    void runs_data()
    {
        QTest::addColumn<int>("phoneCount");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<int>("endState");
        QTest::addColumn<QString>("states"); // "2" for every phone, or one per phone
        QTest::addColumn<QString>("errorText");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("pushes");
        const Setup nothing = [](TestService&, const QStringList&) {};
        const QStringList one{QStringLiteral("app.apk")};
        QTest::newRow("every phone receives every file, a name without dot gets one")
            << 3 << QStringList{"app.apk", "README"} << nothing << int(Done) << "2" << "" << "" << 2;
        QTest::newRow("51 phones make two pushes") << 51 << one << nothing << int(Done) << "2" << "" << "" << 2;
        QTest::newRow("an install failure shows the install text")
            << 3 << one << Setup([](TestService& s, const QStringList& ids) {
                   s.uploads().setDeviceFailure(ids[1], QStringLiteral("INSTALL_FAILED_INSUFFICIENT_STORAGE"));
               })
            << int(Failed) << "2 3 2" << installText << "" << 1;
        // All four files are still pushed although the first phone fails, because the push goes to
        // the batch and the other phone must receive every file.
        QTest::newRow("a failing phone fails every file, the others receive theirs")
            << 2 << QStringList{"a.apk", "b.apk", "c.apk", "d.apk"} << Setup([](TestService& s, const QStringList& ids) {
                   s.uploads().setDeviceFailure(ids[0], QStringLiteral("存储空间不足"));
               })
            << int(Failed) << "3 2" << "存储空间不足" << "" << 4;
        QTest::newRow("the batch's push refused")
            << 2 << one << Setup([](TestService& s, const QStringList&) {
                   s.setRoute("POST", pushPath, [](const ServiceRequest&) {
                       return ServiceReply::json(QStringLiteral("推送失败"), QJsonArray());
                   });
               })
            << int(Failed) << "3" << "推送失败" << "" << 3;
        QTest::newRow("MD5 pending twice, then pushed")
            << 2 << one << Setup([](TestService& s, const QStringList&) { s.uploads().setMd5Pending(6); })
            << int(Done) << "2" << "" << "" << 7;
        QTest::newRow("MD5 pending sixty times fails the file")
            << 2 << one << Setup([](TestService& s, const QStringList&) { s.uploads().setMd5Pending(100000); })
            << int(Failed) << "3" << "文件MD5还在获取中" << "" << 180;
        QTest::newRow("a push without task ids fails its phones")
            << 2 << one << Setup([](TestService& s, const QStringList&) {
                   s.setRoute("POST", pushPath, [](const ServiceRequest&) {
                       return ServiceReply::json(QStringLiteral("成功"), QJsonArray());
                   });
               })
            << int(Failed) << "3" << "未能创建传输任务" << "" << 1;
        // A limit of 0 means that nothing may go up, not that there is no limit. The run ends
        // before a push, so the tiles keep state 0 and the reason appears in a message box
        // instead.
        QTest::newRow("a size limit of 0 refuses the file")
            << 2 << one << Setup([](TestService& s, const QStringList&) { s.uploads().setSizeLimit(0); })
            << int(Failed) << "0" << ""
            << QStringLiteral("云盘流量额度不足，请选择0M内的文件上传，\r\n大文件在云手机浏览器下载") << 0;
        QTest::newRow("no upload token")
            << 2 << one << Setup([](TestService& s, const QStringList&) {
                   s.setRoute("POST", tokenPath, [](const ServiceRequest&) {
                       return ServiceReply::json(QStringLiteral("额度已用完"), QString());
                   });
               })
            << int(Failed) << "0" << "" << "请求上传失败：额度已用完" << 0;
        QTest::newRow("no phones: done at once, nothing uploaded")
            << 0 << one << nothing << int(Done) << "" << "" << "" << 0;
    }

    // Runs one job from the click to its end, then compares the message boxes, the tiles, the
    // counters and the requests the service received with the row.
    void runs()
    {
        QFETCH(int, phoneCount);
        QFETCH(QStringList, names);
        QFETCH(Setup, setup);
        QFETCH(int, endState);
        QFETCH(QString, states);
        QFETCH(QString, errorText);
        QFETCH(QString, message);
        QFETCH(int, pushes);
        const QStringList files = makeFiles(names);
        openJob(phoneCount, files);
        // Runs after openJob, because some setups need the phones' ids, and before the click, so
        // the run meets the changed service from its first request.
        setup(*service, ids);
        QTest::mouseClick(button("pushButton"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(int(dialog->workState()), endState, runWaitMs);
        QCOMPARE(boxes->texts, message.isEmpty() ? QStringList() : QStringList{message});
        QString expected = states;
        // A single digit stands for every phone: "2" with three phones becomes "2 2 2". An empty
        // text stays empty, which is right for the row without phones.
        if (states.size() == 1)
            expected = QVector<QString>(ids.size(), states).toList().join(QLatin1Char(' '));
        // The end is decided on the phones' records; the last tiles' own reports may still be queued.
        QTRY_COMPARE(tileStates(), expected);
        // An error text may appear only on failed tiles; on the others it must be empty.
        for (const QString& id : qAsConst(ids))
            QCOMPARE(tile(id)->errorText(), tile(id)->state() == 3 ? errorText : QString());
        // Each state is one digit, so counting a digit in the text counts the phones in that
        // state.
        QCOMPARE(counter("label_success"), expected.count(QLatin1Char('2')));
        QCOMPARE(counter("label_failed"), expected.count(QLatin1Char('3')));
        // A run that ended before its push phase leaves the counters as its start set them.
        QCOMPARE(counter("label_transfering"), pushes == 0 ? int(ids.size()) : 0);
        // Every phone was asked for, in batches of at most 50, under the names the files were uploaded as.
        const QList<ServiceRequest> pushed = service->requests(pushPath);
        // Counts repeated tries too, so a missing or an extra retry shows up here.
        QCOMPARE(pushed.size(), pushes);
        QSet<QString> devices;
        QSet<QString> pushedNames;
        for (const ServiceRequest& push : pushed) {
            QVERIFY(push.fields(QStringLiteral("devicesID[]")).size() <= 50);
            for (const QString& id : push.fields(QStringLiteral("devicesID[]")))
                devices << id;
            pushedNames << push.field(QStringLiteral("fileName"));
        }
        // The sets ignore repeated tries. Equal sizes together with the check of each file's name
        // prove that no other name was pushed.
        if (pushes > 0) {
            QCOMPARE(devices, QSet<QString>(ids.cbegin(), ids.cend()));
            QCOMPARE(pushedNames.size(), names.size());
            for (const QString& file : files)
                QVERIFY2(pushedNames.contains(uploadName(file)), qPrintable(uploadName(file)));
        }
        // Without phones the run must end before it asks for an upload token, not merely before it
        // pushes.
        if (phoneCount == 0)
            QVERIFY(service->requests(tokenPath).isEmpty());
        // The login token must not appear in the captured log, whichever way the run ended.
        QCOMPARE(logcapture::count(service->validToken()), 0);
        // The failed phone's tile is clicked first, so that the saved picture shows its bubble
        // with the error.
        if (QTest::currentDataTag() == QByteArray("an install failure shows the install text")) {
            auto* view = dialog->findChild<QGraphicsView*>();
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->mapFromScene(tile(ids[1])->pos() + QPointF(15, 20)));
            visualcheck::keepPicture(dialog, QStringLiteral("upload-failed-with-bubble"));
        }
        if (QTest::currentDataTag() == QByteArray("51 phones make two pushes"))
            visualcheck::keepPicture(dialog, QStringLiteral("upload-done"));
        VERIFY_LOOKS_RIGHT(dialog.data());
    }

    void continueAfterAFailedUploadPushesToEveryPhone()
    {
        openJob(3, makeFiles({QStringLiteral("app.apk"), QStringLiteral("b.txt")}));
        // The fault covers exactly three requests, so it is used up when the first run gives up
        // and the continued run gets its tokens normally.
        service->setFault(tokenPath, TestService::Fault::Fail500, 3); // the first file's three attempts
        QTest::mouseClick(button("pushButton"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(dialog->workState(), Failed, runWaitMs);
        QCOMPARE(boxes->texts.size(), 1);
        // Only the beginning is compared, because the rest depends on how the client words the
        // server error.
        QVERIFY(boxes->texts.first().startsWith(QStringLiteral("请求上传失败：")));
        QVERIFY(button("btn_continue")->isVisible());
        QTest::mouseClick(button("btn_continue"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(dialog->workState(), Done, runWaitMs);
        QTRY_COMPARE(tileStates(), QStringLiteral("2 2 2"));
        // Two files to one batch make two pushes in total, so the failed run pushed nothing and
        // the continued one sent both files.
        QCOMPARE(service->requests(pushPath).size(), 2);
    }

    void interruptWhilePollingThenRestart()
    {
        openJob(2, makeFiles({QStringLiteral("app.apk")}));
        // Keeps the tasks unfinished, so the run stays in its polling phase until the test
        // interrupts it.
        service->uploads().setHoldNewTasks(true);
        QTest::mouseClick(button("pushButton"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(service->requests(pollPath).size() >= 15, runWaitMs); // progress drawn meanwhile
        QTRY_COMPARE(tileStates(), QStringLiteral("1 1"));
        QCOMPARE(counter("label_transfering"), 2);
        QTRY_COMPARE(tile(ids[0])->progress(), 50);
        visualcheck::keepPicture(dialog, QStringLiteral("upload-working"));
        VERIFY_LOOKS_RIGHT(dialog.data());
        // During a run the same button interrupts it. The next check does not wait: the button
        // must be disabled as soon as the click returns, so that a second click cannot reach it.
        QTest::mouseClick(button("pushButton"), Qt::LeftButton);
        QVERIFY(!button("pushButton")->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(dialog->workState(), Interrupted, runWaitMs);
        QCOMPARE(button("pushButton")->text(), QStringLiteral("全部重传"));
        // The hold is lifted before the restart, because the new run's tasks have to finish for it
        // to reach Done.
        service->uploads().setHoldNewTasks(false);
        QTest::mouseClick(button("pushButton"), Qt::LeftButton); // restarts; the counters keep their values
        QCOMPARE(dialog->workState(), Working);
        QCOMPARE(counter("label_transfering"), 2);
        QTRY_COMPARE_WITH_TIMEOUT(dialog->workState(), Done, runWaitMs);
        QTRY_COMPARE(tileStates(), QStringLiteral("2 2"));
        QCOMPARE(counter("label_success"), 2);
    }

    // Two batches: the process's one service connection makes the second batch's poll wait behind the first,
    // which the service holds; the first ends the interrupt while the second is still held.
    void oldRunTaskHeldWhileANewRunStarts()
    {
        openJob(51, makeFiles({QStringLiteral("app.apk")}));
        service->uploads().setHoldNewTasks(true);
        service->holdReplies(pollPath);
        QTest::mouseClick(button("pushButton"), Qt::LeftButton);
        // Both batches have been pushed and at least one poll is held, so the interrupt meets a
        // run with tasks on both batches.
        QTRY_VERIFY_WITH_TIMEOUT(service->requests(pushPath).size() == 2 && !service->requests(pollPath).isEmpty(),
                                 runWaitMs);
        QTest::mouseClick(button("pushButton"), Qt::LeftButton);
        // Nothing is released yet. If the other batch waits behind the held poll, the client gives that poll up at
        // its own limit, its batch ends the interrupt and the waiting poll goes out, to be held in turn; if the
        // other batch has not reached the wait, it ends the interrupt itself. Either way an old poll stays held.
        QTRY_COMPARE_WITH_TIMEOUT(dialog->workState(), Interrupted, runWaitMs);
        const int firstRunPushes = service->requests(pushPath).size();
        QCOMPARE(firstRunPushes, 2);
        service->uploads().setHoldNewTasks(false);
        // The restart comes before the release, so the old poll's answer arrives when a new run is
        // already the current one. The old task has to notice this and stop.
        QTest::mouseClick(button("pushButton"), Qt::LeftButton);
        service->releaseReplies(pollPath);
        QTRY_COMPARE_WITH_TIMEOUT(dialog->workState(), Done, runWaitMs);
        // The last tiles' own reports may still be queued when the run ends.
        QTRY_COMPARE(counter("label_success"), 51);
        // The new run's pushes went out after the held poll was answered; from then on no poll asked for a task
        // of the old run.
        const qint64 newRunStart = service->requests(pushPath).at(firstRunPushes).timeUs;
        // Collects the task ids of all polls sent before the new run's first push. That push has
        // index 2 in the list, as the first run made two.
        QSet<QString> oldTasks;
        for (const ServiceRequest& poll : service->requests(pollPath)) {
            const QStringList tasks = poll.fields(QStringLiteral("taskID[]"));
            if (poll.timeUs < newRunStart)
                oldTasks.unite(QSet<QString>(tasks.cbegin(), tasks.cend()));
        }
        // Without an old task the loop below would pass without comparing anything.
        QVERIFY(!oldTasks.isEmpty());
        for (const ServiceRequest& poll : service->requests(pollPath)) {
            if (poll.timeUs < newRunStart)
                continue;
            for (const QString& task : poll.fields(QStringLiteral("taskID[]")))
                QVERIFY2(!oldTasks.contains(task), qPrintable(task));
        }
    }

    // The interrupt stops an object-storage upload: Failed without a message. The next run clears that request
    // and uploads the file, sending only the parts the host lacks.
    void interruptDuringAnUploadThenUploadAgain()
    {
        // The file is not marked as stored, so its bytes really go to the upload host.
        const QString path = folder.filePath(QStringLiteral("big.apk"));
        QFile big(path);
        QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(5 * 1024 * 1024)); // 2 MiB parts: 2, 2, 1
        big.close();
        openJob(2, {path});
        // Part 2 stalls once. That gives the interrupt an upload that is surely under way, and
        // lets the same part through in the second run.
        service->uploadHost().setPartFault(2, UploadHost::PartFault::Stall, 1);
        QTest::mouseClick(button("pushButton"), Qt::LeftButton);
        // The click has to wait until part 2 was requested; an earlier one could interrupt the run
        // before the stall.
        QTRY_VERIFY_WITH_TIMEOUT(UploadHost::partNumbers(service->requests()).contains(2), runWaitMs);
        QTest::mouseClick(button("pushButton"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(dialog->workState(), Failed, runWaitMs);
        QVERIFY(boxes->texts.isEmpty());
        QTest::mouseClick(button("pushButton"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(dialog->workState(), Done, runWaitMs);
        QTRY_COMPARE(tileStates(), QStringLiteral("2 2"));
        QVERIFY(boxes->texts.isEmpty());
        QSet<QByteArray> tokens;
        // The first eight characters of the header are cut off and the rest is kept as the token.
        // The check after the loop makes sure that there was a token to search the log for.
        for (const ServiceRequest& part : service->requests(UploadHost::partPath))
            tokens << part.header("Authorization").mid(8);
        QVERIFY(!tokens.isEmpty());
        for (const QByteArray& token : qAsConst(tokens))
            QCOMPARE(logcapture::count(QString::fromUtf8(token)), 0);
    }

    // Both files would be uploaded as "app.apk", although their folders and contents differ. The
    // dialog names both full paths in one message and does not start: it stays Idle and asks for
    // no token.
    void refusesFilesSharingOneName()
    {
        // makeFiles does not create folders, so this one has to exist before the second file is
        // written.
        QDir().mkpath(folder.filePath(QStringLiteral("other")));
        const QStringList files = makeFiles({QStringLiteral("app.apk"), QStringLiteral("other/app.apk")});
        openJob(1, files);
        QTest::mouseClick(button("pushButton"), Qt::LeftButton);
        QTRY_COMPARE(boxes->texts.size(), 1);
        for (const QString& file : files)
            QVERIFY(boxes->texts.first().contains(file));
        QCOMPARE(dialog->workState(), Idle);
        QVERIFY(service->requests(tokenPath).isEmpty());
    }

    // The success message comes only when all files went up. Otherwise each refused file's reason
    // is followed by a list of the files left out. The limit of 100 bytes is 100 / 1048576 MiB,
    // which the message prints with six significant digits as 9.53674e-05.
    void uploadOnly_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<double>("limitMiB");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("all go up") << QStringList{"a.apk", "b.apk"} << 2048.0 << QStringList{"上传成功"};
        // 100 bytes: "content of a.apk" fits, the padded file does not.
        QTest::newRow("one over the limit")
            << QStringList{"a.apk", "big.bin"} << 100.0 / 1048576
            << QStringList{"云盘流量额度不足，请选择9.53674e-05M内的文件上传，\r\n大文件在云手机浏览器下载",
                           "以下文件未能上传：big.bin"};
    }

    // Uses a dialog that is neither given phones nor shown, and checks at the end that it stayed
    // hidden.
    void uploadOnly()
    {
        QFETCH(QStringList, names);
        QFETCH(double, limitMiB);
        QFETCH(QStringList, messages);
        const QStringList files = makeFiles(names);
        // The padding makes the file 18 + 200 = 218 bytes long, well over the limit of 100.
        if (names.last() == QLatin1String("big.bin")) {
            QFile big(files.last());
            QVERIFY(big.open(QIODevice::Append));
            big.write(QByteArray(200, 'x'));
        }
        service->uploads().setSizeLimit(limitMiB);
        dialog = new UploadDevs;
        dialog->onlyUpload(files);
        // Waits for the number of messages first and compares their texts afterwards, so a wrong
        // text is reported at once and not after the full wait.
        QTRY_COMPARE_WITH_TIMEOUT(boxes->texts.size(), messages.size(), runWaitMs);
        QCOMPARE(boxes->texts, messages);
        // The refused file asked for a token as well, so there is one request per file in both
        // rows.
        QCOMPARE(service->requests(tokenPath).size(), files.size());
        QVERIFY(!dialog->isVisible());
    }

    // The file whose token is on its way still goes up (the service holds it already); the others are
    // reported as interrupted in a box of the job's own. At the process end nothing is reported.
    void uploadOnlyStopsBetweenFilesWhenTheDialogGoes_data()
    {
        QTest::addColumn<bool>("processEnds");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("dialog replaced") << false << QStringList{QStringLiteral("以下文件的上传已中断：b.apk、c.apk")};
        QTest::newRow("process ends") << true << QStringList{};
    }

    void uploadOnlyStopsBetweenFilesWhenTheDialogGoes()
    {
        QFETCH(bool, processEnds);
        QFETCH(QStringList, messages);
        const QStringList files = makeFiles({QStringLiteral("a.apk"), QStringLiteral("b.apk"), QStringLiteral("c.apk")});
        // The delay keeps the first token request unanswered for a second, time enough to remove
        // the dialog while it is under way.
        service->setDelay(tokenPath, 1000);
        dialog = new UploadDevs;
        dialog->onlyUpload(files);
        QTRY_COMPARE_WITH_TIMEOUT(service->requests(tokenPath).size(), 1, runWaitMs);
        // Stopping the jobs before the deletion is what separates the two rows: a job stopped this
        // way ends silently, while one that only loses its dialog reports its remaining files.
        if (processEnds)
            QVERIFY(UploadDevs::stopAllJobs(runWaitMs));
        delete dialog.data();
        // For the row without messages this holds at once. The comparison after the job has ended
        // is the one that proves that no late box appeared.
        QTRY_COMPARE_WITH_TIMEOUT(boxes->texts, messages, runWaitMs);
        QVERIFY(UploadDevs::stopAllJobs(runWaitMs));
        QCoreApplication::sendPostedEvents();
        QCOMPARE(boxes->texts, messages);
        // Still one request: b.apk and c.apk were given up before their tokens were asked for.
        QCOMPARE(service->requests(tokenPath).size(), 1);
    }

    // The service holds the polls: closing must not wait for them, and nothing of the dialog runs afterwards.
    void closingMidRunDoesNotWaitForTheService()
    {
        openJob(3, makeFiles({QStringLiteral("app.apk")}));
        service->uploads().setHoldNewTasks(true);
        service->holdReplies(pollPath);
        QTest::mouseClick(button("pushButton"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!service->requests(pollPath).isEmpty(), runWaitMs);
        QVERIFY(dialog->close());
        // Closing only schedules the deletion. Deferred deletes have to be asked for by type here,
        // as no event loop runs between the two lines.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(dialog.isNull());
        // A wait of 0 returns false while a job is left, which shows that closing did not wait for
        // the held poll.
        QVERIFY(!UploadDevs::stopAllJobs(0)); // gone while its task still waits for the poll
        // The poll is answered; its task finds the dialog gone and ends without another request.
        service->releaseReplies(pollPath);
        QVERIFY(UploadDevs::stopAllJobs(runWaitMs));
        QCoreApplication::sendPostedEvents();
        // Three phones make one batch and so one poll; a second request would mean that the task
        // went on after its dialog was gone.
        QCOMPARE(service->requests(pollPath).size(), 1);
    }

    // The service's limit counts MiB of 1,048,576 bytes: with 1, a file of exactly that size goes to the
    // phones and one byte more is refused.
    void sizeLimitAtItsEdge_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("refused");
        QTest::newRow("1,048,576 bytes pass") << 1048576 << false;
        QTest::newRow("1,048,577 bytes are refused") << 1048577 << true;
    }

    // The file is marked as stored, so apart from the one byte of size nothing separates the two
    // rows.
    void sizeLimitAtItsEdge()
    {
        QFETCH(int, size);
        QFETCH(bool, refused);
        const QString path = folder.filePath(QStringLiteral("edge.apk"));
        const QByteArray bytes(size, 'e');
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == size);
        // Closing writes out what is still buffered, so the dialog reads the full size.
        file.close();
        service->uploads().markStored(uploadName(path), QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
        service->uploads().setSizeLimit(1);
        openJob(2, {path});
        QTest::mouseClick(button("pushButton"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(int(dialog->workState()), int(refused ? Failed : Done), runWaitMs);
        const QString limitText = QStringLiteral("云盘流量额度不足，请选择1M内的文件上传，\r\n大文件在云手机浏览器下载");
        QCOMPARE(boxes->texts, refused ? QStringList{limitText} : QStringList());
        // A refused file must not reach a push, and the accepted one needs a single push for its
        // two phones.
        QCOMPARE(service->requests(pushPath).size(), refused ? 0 : 1);
    }
};

QTEST_MAIN(TestUploadPipeline)
#include "tst_uploadpipeline.moc"
