// The clipboard history across a restart of the client: an entry of exactly the longest allowed length is
// written to "clipdata.dat" and read back by the next run's monitor; one character more never enters.
#include "cliphistory.h"
#include "clipmonitor.h"

#include <QTemporaryDir>
#include <QtTest>

class TestClipRestart : public QObject {
    Q_OBJECT

private slots:
    void longestEntryComesBackAfterARestart()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("clipdata.dat"));
        // Chinese text ending in a character of two UTF-16 units: the limit counts units.
        const QString longest = QString(ClipHistory::maxTextLength - 2, QChar(0x4E2D)) + QString::fromUtf8("\U0001F600");
        QCOMPARE(longest.size(), ClipHistory::maxTextLength);
        {
            ClipMonitor firstRun(path);
            firstRun.addText(longest);
            firstRun.addText(longest + QLatin1Char('x'));
            QCOMPARE(firstRun.history().size(), 1);
        }
        ClipMonitor nextRun(path);
        const QList<ClipData> restored = nextRun.history();
        QCOMPARE(restored.size(), 1);
        QVERIFY(restored.first().text == longest);
    }
};

QTEST_MAIN(TestClipRestart)
#include "tst_cliprestart.moc"
