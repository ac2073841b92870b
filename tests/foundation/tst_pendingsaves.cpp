// Options changed while a fault keeps "set.ini" from being saved, in a client process that goes on after the
// fault is gone: the user is told once, the file stays as it was meanwhile, and once the fault is gone the next
// save (a change, or a save with nothing new) writes every change, so the file read at the next start holds them
// all.

#include "commandprocess.h"
#include "faultlog.h"
#include "fileoverride.h"
#include "filetree.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

#include <sys/stat.h>

namespace {

const QByteArray userSettings = "[General]\nkept=1\n";
const QByteArray handWritten = "justaword\n";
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
            QVERIFY(filetree::writeFile(settingsPath(), userSettings + handWritten));
    }

    void takeAway(const QString& fault)
    {
        QVERIFY(QFile::setPermissions(folder->path(), writable));
        if (fault == QLatin1String("folder at the lock"))
            QVERIFY(QDir().rmdir(lockPath()));
        else if (fault == QLatin1String("a line the reader cannot read"))
            QVERIFY(filetree::writeFile(settingsPath(), userSettings)); // the user removed it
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
            {QStringLiteral("a line the reader cannot read"),
             QStringLiteral("第 3 行“justaword”无法识别，文件保持原样（每行应是“名称=值”、“[分组]”或以“;”开头的注释）")},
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
        QCOMPARE(entries(), QStringList{QStringLiteral("set.ini")});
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
