// Options changed while a fault keeps "set.ini" from being saved, in a client process that goes on after the
// fault is gone: the user is told once, the file stays as it was meanwhile, and once the fault is gone the next
// save (a change, or a save with nothing new) writes every change, so the file read at the next start holds them
// all.

#include "commandprocess.h"
#include "faultlog.h"
#include "fileoverride.h"
#include "filetree.h"
#include "options.h"
#include "settingsfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

#include <sys/stat.h>

namespace {

// As the user keeps it: a comment of theirs, and the line ends of a Windows editor.
const QByteArray userSettings = QStringLiteral("; 用户的设置\r\n[General]\r\nkept=1\r\n").toUtf8();
// A Windows folder written by hand: the "\" at its end joins the next line to it, where the reader looks for "kept".
const QByteArray handWritten = "[General]\nfolder=C:\\\nkept=1\n";
const QString lockCause = QStringLiteral("无法使用锁文件“set.ini.lock”（%1）");

// A client process setting options (tests/foundation/pendingsaver.cpp).
QStringList clientCommand(const QString& folder, const QStringList& runner = {})
{
    return runner + QStringList{QStringLiteral(PENDINGSAVER_PATH), folder};
}

// What the user was told, by the lines a command printed.
QStringList toldIn(const QStringList& lines)
{
    QStringList told;
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("told: ")))
            told << line.mid(6);
    }
    return told;
}

} // namespace

class TestPendingSaves : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> folder; // the client's working folder
    std::unique_ptr<QTemporaryDir> outside;
    QFile::Permissions writable;

    QString settingsPath() const { return folder->filePath(QStringLiteral("set.ini")); }
    QString lockPath() const { return folder->filePath(QStringLiteral("set.ini.lock")); }
    QString faultSwitch() const { return outside->filePath(QStringLiteral("fault")); }

    // The environment of a client the fault reaches through the tests' preloaded library, while faultSwitch()
    // exists.
    QMap<QString, QString> environmentFor(const QString& fault) const
    {
        if (fault != QLatin1String("read-only disk") && fault != QLatin1String("full disk"))
            return {};
        QMap<QString, QString> environment = faultlog::preloaded(
            QStringLiteral(FAULT_LIBRARY), folder->path(), QFileInfo(QStringLiteral(PENDINGSAVER_PATH)).fileName());
        environment.insert(QStringLiteral("ORVANTA_FAULT_WHILE"), faultSwitch());
        if (fault == QLatin1String("read-only disk"))
            environment.insert(QStringLiteral("ORVANTA_FAULT_READ_ONLY"), QStringLiteral("1"));
        else
            environment.insert(QStringLiteral("ORVANTA_FAULT_FULL"), QStringLiteral("set.ini"));
        return environment;
    }

    void putInTheWay(const QString& fault)
    {
        if (fault == QLatin1String("read-only disk") || fault == QLatin1String("full disk"))
            QVERIFY(filetree::writeFile(faultSwitch(), QByteArray()));
        else if (fault == QLatin1String("FIFO at the lock"))
            QCOMPARE(::mkfifo(QFile::encodeName(lockPath()).constData(), 0600), 0);
        else if (fault == QLatin1String("folder at the lock"))
            QVERIFY(QDir().mkdir(lockPath()));
        else if (fault == QLatin1String("folder the user may not write"))
            QVERIFY(QFile::setPermissions(folder->path(), QFile::ReadOwner | QFile::ExeOwner));
        else
            QVERIFY(filetree::writeFile(settingsPath(), handWritten));
    }

    void takeAway(const QString& fault)
    {
        QVERIFY(QFile::setPermissions(folder->path(), writable));
        if (fault == QLatin1String("folder at the lock"))
            QVERIFY(QDir().rmdir(lockPath()));
        else if (fault == QLatin1String("a line the reader joins with the next"))
            QVERIFY(filetree::writeFile(settingsPath(), userSettings)); // the user mended it
        else
            QFile::remove(fault == QLatin1String("FIFO at the lock") ? lockPath() : faultSwitch());
    }

    QStringList entries() const
    {
        return QDir(folder->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    }

private slots:
    void init()
    {
        folder = std::make_unique<QTemporaryDir>();
        outside = std::make_unique<QTemporaryDir>();
        QVERIFY(folder->isValid() && outside->isValid());
        writable = QFile::permissions(folder->path());
        QVERIFY(filetree::writeFile(settingsPath(), userSettings));
    }

    void cleanup()
    {
        QFile::setPermissions(folder->path(), writable); // also when a test failed half-way
    }

    // Each fault: change A, change B, the fault goes, then change C (or a save with nothing new). The user is
    // told of A's failure, once; the file is as it was until the fault goes; then it holds A, B (and C), read
    // by a new process as the next start reads it, and nothing else is left beside it.
    void everyChangeReachesTheFile_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("cause");
        QTest::addColumn<bool>("changeC"); // else a save with nothing new
        const QList<QPair<QString, QString>> faults{
            {QStringLiteral("read-only disk"), lockCause.arg(QStringLiteral("磁盘只能读取，不能写入"))},
            {QStringLiteral("full disk"), QStringLiteral("磁盘空间不足")},
            {QStringLiteral("FIFO at the lock"), lockCause.arg(QStringLiteral("同名的不是普通文件"))},
            {QStringLiteral("folder at the lock"), lockCause.arg(QStringLiteral("同名的是一个文件夹"))},
            {QStringLiteral("folder the user may not write"), lockCause.arg(QStringLiteral("权限不足"))},
            {QStringLiteral("a line the reader joins with the next"),
             QStringLiteral("第 2 行“folder=C:\\”以“\\”结尾，读取时会把下一行并入它，文件保持原样（行尾的“\\”应写成“\\\\”）")},
        };
        for (const auto& [fault, cause] : faults) {
            QTest::newRow(qPrintable(fault + QStringLiteral(", then change C"))) << fault << cause << true;
            QTest::newRow(qPrintable(fault + QStringLiteral(", then a save with nothing new"))) << fault << cause << false;
        }
    }

    void everyChangeReachesTheFile()
    {
        QFETCH(QString, fault);
        QFETCH(QString, cause);
        QFETCH(bool, changeC);
        QStringList told;
        {
            CommandProcess client(clientCommand(folder->path(), ownerOnlyRunner()), environmentFor(fault));
            putInTheWay(fault);
            const QByteArray before = filetree::readFile(settingsPath());
            told << toldIn(client.send(QStringLiteral("bool a 1")));
            QCOMPARE(told, QStringList{QStringLiteral("无法保存“%1”：%2。").arg(settingsPath(), cause)});
            told << toldIn(client.send(QStringLiteral("int b 7")));
            QCOMPARE(told.size(), 1); // told once
            QCOMPARE(filetree::readFile(settingsPath()), before);
            takeAway(fault);
            told << toldIn(client.send(changeC ? QStringLiteral("string c 第三") : QStringLiteral("retry")));
            QCOMPARE(told.size(), 1);
        }
        QStringList expected{QStringLiteral("value: a=true"), QStringLiteral("value: b=7"), QStringLiteral("value: kept=1")};
        if (changeC)
            expected.insert(2, QStringLiteral("value: c=第三"));
        QCOMPARE(CommandProcess(clientCommand(folder->path())).send(QStringLiteral("values")), expected);
        // The user's lines as they wrote them, the client's after them in the group.
        QCOMPARE(filetree::readFile(settingsPath()),
                 userSettings + "a=true\r\nb=7\r\n" + (changeC ? QByteArray("c=\\x7b2c\\x4e09\r\n") : QByteArray()));
        QCOMPARE(entries(), QStringList{QStringLiteral("set.ini")});
    }

    // A slider dragged over a file that cannot be saved: what stays pending is the value the file must come to
    // hold, one per key, not every step; once the file can be written, one save writes it. A slider dragged back
    // to the value the file holds leaves nothing to write for it.
    void pendingChangesKeepOneValueAKey_data()
    {
        QTest::addColumn<int>("last"); // the slider's last step
        QTest::addColumn<QByteArray>("after"); // the lines after the user's
        QTest::newRow("to 550") << 550 << QByteArray("hs_min_cloud=550\r\ncb_trans=true\r\n");
        QTest::newRow("back to the value in the file") << 50 << QByteArray("hs_min_cloud=50\r\ncb_trans=true\r\n");
    }

    void pendingChangesKeepOneValueAKey()
    {
        QFETCH(int, last);
        QFETCH(QByteArray, after);
        const QByteArray before = userSettings + "hs_min_cloud=50\r\n";
        QVERIFY(filetree::writeFile(settingsPath(), before));
        QVERIFY(QDir::setCurrent(folder->path()));
        IntOption size(QStringLiteral("hs_min_cloud"), 0);
        BoolOption flag(QStringLiteral("cb_trans"), false);
        QVERIFY(QFile::setPermissions(folder->path(), QFile::ReadOwner | QFile::ExeOwner));
        {
            const WithoutFileOverride asUser;
            for (int step = 51; step <= 550; ++step)
                QVERIFY(!size.set(step));
            QVERIFY(!flag.set(true));
            QCOMPARE(pendingSettings(QStringLiteral("set.ini")),
                     (QMap<QString, QVariant>{{QStringLiteral("cb_trans"), true}, {QStringLiteral("hs_min_cloud"), 550}}));
            size.set(last);
        }
        QCOMPARE(pendingSettings(QStringLiteral("set.ini")).value(QStringLiteral("hs_min_cloud")).toInt(), last);
        QCOMPARE(filetree::readFile(settingsPath()), before);
        QVERIFY(QFile::setPermissions(folder->path(), writable));
        QVERIFY(changeSettings(QStringLiteral("set.ini"), nullptr));
        QVERIFY(!hasPendingSettingsChanges(QStringLiteral("set.ini")));
        QCOMPARE(filetree::readFile(settingsPath()), userSettings + after);
        QVERIFY(QDir::setCurrent(QDir::tempPath()));
    }

    // The new file in its place, the flush of its folder after that fails (a failing disk): each change is
    // saved, and nothing is told.
    void folderFlushFailureCountsAsSaved()
    {
        QMap<QString, QString> environment = faultlog::preloaded(
            QStringLiteral(FAULT_LIBRARY), folder->path(), QFileInfo(QStringLiteral(PENDINGSAVER_PATH)).fileName());
        environment.insert(QStringLiteral("ORVANTA_FAULT_FOLDER_SYNC"), QStringLiteral("1"));
        {
            CommandProcess client(clientCommand(folder->path()), environment);
            QCOMPARE(toldIn(client.send(QStringLiteral("bool a 1"))), QStringList());
            QCOMPARE(toldIn(client.send(QStringLiteral("int b 7"))), QStringList());
        }
        QCOMPARE(CommandProcess(clientCommand(folder->path())).send(QStringLiteral("values")),
                 (QStringList{QStringLiteral("value: a=true"), QStringLiteral("value: b=7"), QStringLiteral("value: kept=1")}));
    }

    // Two clients whose folders hold links of "set.ini" to one file, each setting 100 options at the same time:
    // they take the lock beside that file in turn, and it holds all 200.
    void clientsThroughLinksToOneFileTakeTurns()
    {
        const QString shared = outside->filePath(QStringLiteral("shared.ini"));
        QVERIFY(filetree::writeFile(shared, userSettings));
        const QTemporaryDir second;
        QStringList expected{QStringLiteral("value: kept=1")};
        std::vector<std::unique_ptr<CommandProcess>> clients;
        for (const QString& name : {QStringLiteral("a"), QStringLiteral("b")}) {
            const QString place = name == QLatin1String("a") ? folder->path() : second.path();
            QFile::remove(place + QStringLiteral("/set.ini"));
            QVERIFY(QFile::link(shared, place + QStringLiteral("/set.ini")));
            clients.push_back(std::make_unique<CommandProcess>(clientCommand(place)));
            clients.back()->send(QStringLiteral("values")); // up and reading commands
            for (int i = 1; i <= 100; ++i)
                expected << QStringLiteral("value: %1%2=true").arg(name).arg(i);
        }
        for (const auto& client : clients)
            client->post(QStringLiteral("burst %1 100").arg(clients.front() == client ? QLatin1Char('a') : QLatin1Char('b')));
        for (const auto& client : clients)
            QCOMPARE(toldIn(client->answer(QStringLiteral("burst"))), QStringList());
        clients.clear();
        QStringList values = CommandProcess(clientCommand(folder->path())).send(QStringLiteral("values"));
        values.sort();
        expected.sort();
        QCOMPARE(values, expected);
    }
};

QTEST_GUILESS_MAIN(TestPendingSaves)
#include "tst_pendingsaves.moc"
