// The clipboard poll under X with another process owning the clipboard: new texts are recorded, empty,
// image-only and password-marked clipboards are not, a text is never logged, and stop() returns while a
// read waits on the GUI thread.

#include "clipmonitor.h"
#include "logcapture.h"
#include "threadsignalcount.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int waitMs = 10000;

} // namespace

class TestClipPoll : public QObject {
    Q_OBJECT
    QProcess owner;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<ClipMonitor> monitor;

    QStringList texts()
    {
        QStringList found;
        for (const ClipData& entry : monitor->history())
            found << entry.text;
        return found;
    }

    // The owner process takes the clipboard; returns once this process has been told of the change.
    void own(const QByteArray& command, const QString& text = QString())
    {
        QSignalSpy changed(QGuiApplication::clipboard(), &QClipboard::dataChanged);
        owner.write(command + ' ' + text.toUtf8().toBase64() + '\n');
        QVERIFY(owner.waitForReadyRead(waitMs));
        QCOMPARE(owner.readLine().trimmed(), QByteArray("ok"));
        QVERIFY(changed.wait(waitMs));
    }

    // Two whole polls after the change this process saw: the second one's read was asked for after it.
    void letPollSeeIt()
    {
        ThreadSignalCount polls(monitor.get(), &ClipMonitor::polled);
        QTRY_VERIFY_WITH_TIMEOUT(polls.count() >= 2, waitMs);
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<QList<ClipData>>("QList<ClipData>");
        owner.setProgram(QStringLiteral(CLIPOWNER_PATH));
        owner.start();
        QVERIFY(owner.waitForStarted(waitMs));
    }

    void cleanupTestCase()
    {
        owner.write("quit\n");
        owner.closeWriteChannel();
        QVERIFY(owner.waitForFinished(waitMs));
    }

    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        monitor = std::make_unique<ClipMonitor>(dir->filePath(QStringLiteral("clipdata.dat")));
        logcapture::clear();
        qInstallMessageHandler(logcapture::handler);
    }

    void cleanup()
    {
        QVERIFY(monitor->stop(waitMs));
        monitor.reset();
        qInstallMessageHandler(nullptr);
    }

    void newTextIsRecordedAndOnlyItsLengthLogged()
    {
        own("text", QStringLiteral("已有的"));
        monitor->startPolling();
        QTRY_COMPARE_WITH_TIMEOUT(texts(), QStringList{QStringLiteral("已有的")}, waitMs);
        ThreadSignalCount updates(monitor.get(), &ClipMonitor::listUpdated);
        own("text", QStringLiteral("copied elsewhere"));
        QTRY_VERIFY_WITH_TIMEOUT(updates.count() > 0, waitMs);
        QCOMPARE(texts(), (QStringList{QStringLiteral("copied elsewhere"), QStringLiteral("已有的")}));
        QCOMPARE(logcapture::count(QStringLiteral("copied elsewhere")), 0);
        QCOMPARE(logcapture::count(QStringLiteral("textChanged: 16 characters")), 1);
    }

    void copiedAgainAfterAnEmptyClipboardCountsOnce()
    {
        monitor->startPolling();
        own("text", QStringLiteral("a"));
        QTRY_COMPARE_WITH_TIMEOUT(texts(), QStringList{QStringLiteral("a")}, waitMs);
        ThreadSignalCount updates(monitor.get(), &ClipMonitor::listUpdated);
        own("empty");
        letPollSeeIt();
        own("text", QStringLiteral("a"));
        letPollSeeIt();
        QCOMPARE(texts(), QStringList{QStringLiteral("a")});
        QCOMPARE(updates.count(), 0);
    }

    void imageEmptyAndPasswordClipboardsAddNothing()
    {
        own("empty");
        monitor->startPolling();
        letPollSeeIt();
        own("image");
        letPollSeeIt();
        own("secret", QStringLiteral("hunter2"));
        letPollSeeIt();
        QCOMPARE(texts(), QStringList());
        QCOMPARE(logcapture::count(QStringLiteral("hunter2")), 0);
    }

    void stopReturnsWhileAReadIsQueued()
    {
        monitor->startPolling();
        // The GUI thread runs no events from here: the poll's read stays queued.
        QElapsedTimer waited;
        waited.start();
        while (!monitor->readPending() && waited.elapsed() < waitMs)
            QThread::yieldCurrentThread();
        QVERIFY(monitor->readPending());
        QVERIFY(monitor->stop(ClipMonitor::readWaitMs / 2));
        QVERIFY(monitor->isFinished());
    }
};

QTEST_MAIN(TestClipPoll)
#include "tst_clippoll.moc"
