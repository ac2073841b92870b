// The clipboard and location histories saved by processes of the client: two adding to one file in turn, and a
// read-only disk.

#include "cliphistory.h"
#include "commandprocess.h"
#include "gpshistory.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The rows of a test of both histories: "clip" or "gps", and the file's name.
void bothHistories()
{
    QTest::addColumn<QString>("history");
    QTest::addColumn<QString>("name");
    QTest::newRow("clipboard") << "clip" << "clipdata.dat";
    QTest::newRow("locations") << "gps" << "gpsPosition.txt";
}

// The environment of a history saver that meets the tests' preloaded library's fault `variable` in `folder`.
QMap<QString, QString> withFault(const QString& folder, const QString& variable)
{
    QMap<QString, QString> environment = faultlog::preloaded(QStringLiteral(FAULT_LIBRARY), folder,
                                                             QFileInfo(QStringLiteral(HISTORYSAVER_PATH)).fileName());
    environment.insert(variable, QStringLiteral("1"));
    return environment;
}

// The records of a location history file as the next start reads them, by their times (the saver names each
// record's fields alike).
QStringList recordedTimes(const QString& file)
{
    GpsHistory saved(file);
    saved.read();
    QStringList times;
    for (const GpsRecord& record : saved.records())
        times << record.time;
    return times;
}

} // namespace

class TestHistorySaves : public QObject {
    Q_OBJECT

private slots:
    // Each process holds what it read at its start: the file ends as if one client had made every edit in the
    // order they were saved, so the entries of both stay within the history's limit (past it, the newest, as
    // that history drops its oldest), read back as the next start reads the file.
    void entriesOfBothStay_data()
    {
        QTest::addColumn<QString>("history"); // "clip" or "gps"
        QTest::addColumn<int>("perProcess");
        QTest::addColumn<bool>("lockFirst"); // the first process locks its first text at once
        QTest::newRow("clipboard, 8 each: the limit") << "clip" << 8 << false;
        QTest::newRow("clipboard, 9 each: two past the limit") << "clip" << 9 << false;
        QTest::newRow("clipboard, 12 each, the first text locked") << "clip" << 12 << true;
        QTest::newRow("locations, 50 each: the limit") << "gps" << GpsHistory::maxRecords / 2 << false;
        QTest::newRow("locations, 51 each: two past the limit") << "gps" << GpsHistory::maxRecords / 2 + 1 << false;
    }

    void entriesOfBothStay()
    {
        QFETCH(QString, history);
        QFETCH(int, perProcess);
        QFETCH(bool, lockFirst);
        QTemporaryDir folder;
        const QString file = folder.filePath(history == QLatin1String("clip") ? "clipdata.dat" : "gpsPosition.txt");
        QList<ClipData> clipsExpected;
        QStringList locationsExpected;
        {
            CommandProcess first({QStringLiteral(HISTORYSAVER_PATH), history, file});
            CommandProcess second({QStringLiteral(HISTORYSAVER_PATH), history, file});
            for (int i = 1; i <= perProcess; ++i) {
                for (const QString& name : {QStringLiteral("A"), QStringLiteral("B")}) {
                    const QString text = name + QString::number(i);
                    CommandProcess& client = name == QLatin1String("A") ? first : second;
                    QCOMPARE(client.send(QStringLiteral("add ") + text), QStringList());
                    ClipHistory::add(clipsExpected, text);
                    locationsExpected << text;
                    if (lockFirst && text == QLatin1String("A1")) {
                        QCOMPARE(client.send(QStringLiteral("lock A1")), QStringList());
                        ClipHistory::setLocked(clipsExpected, text, true);
                    }
                }
            }
        }
        if (history == QLatin1String("clip")) {
            QFile saved(file);
            QVERIFY(saved.open(QIODevice::ReadOnly));
            const ClipHistory::Loaded loaded = ClipHistory::parse(saved);
            QCOMPARE(loaded.damagedAt, qint64(-1));
            QCOMPARE(loaded.entries, clipsExpected);
            QCOMPARE(loaded.entries.size(), qMin(2 * perProcess, ClipHistory::maxEntries));
            return;
        }
        QCOMPARE(recordedTimes(file), locationsExpected.mid(qMax(0, locationsExpected.size() - GpsHistory::maxRecords)));
    }

    // The new contents in their place, the flush of the folder after it fails (a failing disk, played by the
    // tests' preloaded library): the save is done, nothing is told, and the next save writes each entry once.
    void folderFlushFailureCountsAsSaved_data()
    {
        bothHistories();
    }

    void folderFlushFailureCountsAsSaved()
    {
        QFETCH(QString, history);
        QFETCH(QString, name);
        QTemporaryDir folder;
        const QString file = folder.filePath(name);
        {
            CommandProcess client({QStringLiteral(HISTORYSAVER_PATH), history, file},
                                  withFault(folder.path(), QStringLiteral("ORVANTA_FAULT_FOLDER_SYNC")));
            QCOMPARE(client.send(QStringLiteral("add 第一")), QStringList());
            QCOMPARE(client.send(QStringLiteral("add 第二")), QStringList());
        }
        if (history == QLatin1String("clip")) {
            QFile saved(file);
            QVERIFY(saved.open(QIODevice::ReadOnly));
            const QList<ClipData> expected{{QStringLiteral("第二"), false}, {QStringLiteral("第一"), false}};
            QCOMPARE(ClipHistory::parse(saved).entries, expected);
            return;
        }
        QCOMPARE(recordedTimes(file), (QStringList{QStringLiteral("第一"), QStringLiteral("第二")}));
    }

    // A disk mounted read-only (the tests' preloaded library plays it) is named as the settings' saves name it.
    void readOnlyDiskIsNamed_data()
    {
        bothHistories();
    }

    void readOnlyDiskIsNamed()
    {
        QFETCH(QString, history);
        QFETCH(QString, name);
        QTemporaryDir folder;
        const QString file = folder.filePath(name);
        CommandProcess client({QStringLiteral(HISTORYSAVER_PATH), history, file},
                              withFault(folder.path(), QStringLiteral("ORVANTA_FAULT_READ_ONLY")));
        QCOMPARE(client.send(QStringLiteral("add 一段文字")),
                 QStringList{QStringLiteral("told: 无法保存“%1”：无法使用锁文件“%2.lock”（磁盘只能读取，不能写入）。").arg(file, name)});
        QVERIFY(!QFile::exists(file));
    }
};

QTEST_GUILESS_MAIN(TestHistorySaves)
#include "tst_historysaves.moc"
