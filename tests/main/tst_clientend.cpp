// The client's end by each route a user takes, while a fault keeps its files from being saved: the changes made
// meanwhile in every file it keeps ("set.ini", the groups and their hot keys in "set_cloud.ini", the clipboard
// history "clipdata.dat", the location history "gpsPosition.txt") are saved once more as it ends. What the files
// hold at the next start is read in this process once the client's has ended; the boxes it showed are those the
// client printed (tests/main/clientuser.cpp), and where no display remained, what it logged. And two clients on
// one folder adding groups in turn.

#include "clientdriver.h"
#include "faultlog.h"
#include "filetree.h"
#include "heldlock.h"
#include "sanitizerwaits.h"
#include "serviceaccount.h"
#include "testservice.h"
#include "windowmanagerclose.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <iostream>
#include <memory>
#include <tuple>
#include <vector>

#include <csignal>

namespace {

// As long as a busy machine takes, the sanitizers' slowdown included.
constexpr int startWaitMs = 120000 * sanitizerSlowdown;
constexpr int commandWaitMs = 60000 * sanitizerSlowdown;
// A save waits for another program's lock 5 s: the client's end, with a few of them, well within this.
constexpr int endWaitMs = 90000 * sanitizerSlowdown;

const QStringList changedFiles{QStringLiteral("clipdata.dat"), QStringLiteral("gpsPosition.txt"),
                               QStringLiteral("set.ini"), QStringLiteral("set_cloud.ini")};
const QString keptText = QStringLiteral("先前复制的文字");
const QString copiedText = QStringLiteral("新复制的文字");
const QString place = QStringLiteral("上海");
const QString groupName = QStringLiteral("新分组");
const QString groupKey = QStringLiteral("Ctrl+Alt+1");

// Runs the event loop until `done`, looking every 20 ms; false when `ms` passed first.
bool waitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QEventLoop pause;
        QTimer::singleShot(20, &pause, &QEventLoop::quit);
        pause.exec();
    }
    return true;
}

// The client run by tests/main/clientuser.cpp, its output read as it comes.
class Client {
public:
    Client(const TestService& service, const QString& folder, const QString& home, const QMap<QString, QString>& extra)
    {
        process.setProcessEnvironment(clientdriver::clientEnvironment(service, home, faultlog::withThis(extra)));
        process.setWorkingDirectory(folder);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.setReadChannel(QProcess::StandardOutput);
        QObject::connect(&process, &QProcess::readyReadStandardOutput, &process, [this] { readLines(); });
        QObject::connect(&process, &QProcess::readyReadStandardError, &process,
                         [this] { log += process.readAllStandardError(); });
        process.start(QStringLiteral(CLIENTUSER_PATH), {service.validToken()});
    }
    ~Client()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }

    // The X window of the main window, once it is up; empty when the client did not come up.
    QString waitForWindow()
    {
        waitFor([this] { return !window.isEmpty() || process.state() == QProcess::NotRunning; }, startWaitMs);
        return window;
    }

    // False when the sign-in's groups and keys were not in the file within startWaitMs.
    bool waitForSync()
    {
        waitFor([this] { return synced || process.state() == QProcess::NotRunning; }, startWaitMs);
        return synced;
    }

    // False when the command did not show within commandWaitMs.
    bool send(const QString& command)
    {
        const int before = dones;
        process.write(command.toUtf8() + '\n');
        return waitFor([&] { return dones > before; }, commandWaitMs);
    }

    // Every box shown so far, each "title: text" ("\n" in the text as it is printed).
    QStringList boxes;

    bool waitForBoxes(const std::function<bool(const QStringList&)>& enough, int ms)
    {
        return waitFor([&] { return enough(boxes); }, ms);
    }

    bool waitForEnd(int ms)
    {
        return waitFor([this] { return process.state() == QProcess::NotRunning; }, ms);
    }

    void kill()
    {
        process.kill();
        process.waitForFinished();
    }

    void signal(int number) { ::kill(pid_t(process.processId()), number); }

    // What the client logged so far.
    QString logged() const { return QString::fromUtf8(log); }

    int exitCode() const { return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1; }
    // Whole, to standard error: a failure's message is cut short.
    void printLog() const { std::cerr << "The client's log:\n" << log.constData() << std::endl; }

private:
    void readLines()
    {
        while (process.canReadLine()) {
            const QString line = QString::fromUtf8(process.readLine()).chopped(1);
            if (line == QLatin1String("done"))
                ++dones;
            else if (line.startsWith(QLatin1String("box: ")))
                boxes << line.mid(5);
            else if (line.startsWith(QLatin1String("ready ")))
                window = line.mid(6);
            else if (line == QLatin1String("synced"))
                synced = true;
        }
    }

    QProcess process;
    QString window;
    bool synced = false;
    int dones = 0;
    QByteArray log;
};

// An X server of the test's own, for a client whose display goes away while the test's stays.
class OwnXServer {
public:
    OwnXServer()
    {
        server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                              QStringLiteral("0"), QStringLiteral("1366x768x24"), QStringLiteral("-dpi"),
                                              QStringLiteral("96"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                              QStringLiteral("-noreset")});
    }
    ~OwnXServer() { end(); }

    // ":<number>" once it serves; empty when it did not start.
    QString display()
    {
        waitFor([this] { return server.canReadLine() || server.state() == QProcess::NotRunning; }, startWaitMs);
        if (name.isEmpty() && server.canReadLine())
            name = QLatin1Char(':') + QString::fromLatin1(server.readLine()).trimmed();
        return name;
    }

    // As when it crashed or its session ended: every connection to it breaks.
    void end()
    {
        if (server.state() == QProcess::NotRunning)
            return;
        server.kill();
        server.waitForFinished();
    }

private:
    QProcess server;
    QString name;
};

// The lines of the end's notice in `log`, as the client logs it where no display remains; empty when it logged none.
QString loggedAtEnd(const QString& log)
{
    const QString mark = QStringLiteral("Not told, no display remains, as the client ends: ");
    const int start = log.indexOf(mark);
    if (start < 0)
        return {};
    QStringList lines = log.mid(start + mark.size()).split(QLatin1Char('\n'));
    const auto otherLine = [](const QString& line) { return !line.startsWith(QStringLiteral("无法保存“")); };
    lines.erase(std::find_if(lines.begin() + 1, lines.end(), otherLine), lines.end());
    return lines.join(QStringLiteral("\\n"));
}

// Unless `condition` holds, fails naming `what` and the boxes `client` showed, its whole log printed before.
#define VERIFY_CLIENT(client, condition, what)                                                                     \
    do {                                                                                                           \
        if (!(condition)) {                                                                                        \
            (client)->printLog();                                                                                  \
            QFAIL(qPrintable(QString(what) + QStringLiteral("\nboxes: ") + (client)->boxes.join(QLatin1Char('\n')))); \
        }                                                                                                          \
    } while (false)

// "保存失败: 无法保存“<path>”：<cause>。", as the client tells a failed save.
QString failedSave(const QString& path, const QString& cause)
{
    return QStringLiteral("保存失败: 无法保存“%1”：%2。").arg(path, cause);
}

// The cause told for `file`: some name the file's lock ("%1"), a full disk does not.
QString causeOf(const QString& cause, const QString& file)
{
    return cause.contains(QLatin1String("%1")) ? cause.arg(file) : cause;
}

// Each line of the boxes as "<title>: <line>": failures told close together are lines of one box.
QStringList linesOf(const QStringList& boxes)
{
    QStringList lines;
    for (const QString& box : boxes) {
        const int titleEnd = box.indexOf(QStringLiteral(": "));
        for (const QString& line : box.mid(titleEnd + 2).split(QStringLiteral("\\n")))
            lines << box.left(titleEnd + 2) + line;
    }
    return lines;
}

// Whether the boxes name each of `paths`.
bool toldOfEach(const QStringList& boxes, const QStringList& paths)
{
    for (const QString& path : paths) {
        if (boxes.filter(QStringLiteral("“%1”").arg(path)).isEmpty())
            return false;
    }
    return true;
}

} // namespace

class TestClientEnd : public QObject {
    Q_OBJECT
    TestService service;
    std::unique_ptr<QTemporaryDir> folder; // the client's working folder
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<QTemporaryDir> outside;
    std::vector<std::unique_ptr<HeldLock>> heldLocks;
    ServiceAccount::Groups accountGroups;

    QString path(const QString& name) const { return folder->filePath(name); }
    QString faultSwitch() const { return outside->filePath(QStringLiteral("fault")); }

    // The preloaded library of the tests plays a disk fault for the client while faultSwitch() exists.
    QMap<QString, QString> environmentFor(const QString& fault) const
    {
        if (fault != QLatin1String("read-only disk") && fault != QLatin1String("full disk"))
            return {};
        QMap<QString, QString> environment = faultlog::preloaded(
            QStringLiteral(FAULT_LIBRARY), folder->path(), QFileInfo(QStringLiteral(CLIENTUSER_PATH)).fileName());
        environment.insert(QStringLiteral("ORVANTA_FAULT_WHILE"), faultSwitch());
        if (fault == QLatin1String("read-only disk"))
            environment.insert(QStringLiteral("ORVANTA_FAULT_READ_ONLY"), QStringLiteral("1"));
        else
            environment.insert(QStringLiteral("ORVANTA_FAULT_FULL"), changedFiles.join(QLatin1Char(',')));
        return environment;
    }

    void putInTheWay(const QString& fault)
    {
        for (const QString& file : changedFiles) {
            const QString lock = path(file + QStringLiteral(".lock"));
            if (fault == QLatin1String("folder at the lock")) {
                // A save of the client's may hold a lock file there a moment.
                QTRY_VERIFY(QDir().mkdir(lock) || QFileInfo(lock).isDir());
            } else if (fault == QLatin1String("lock held by another program")) {
                heldLocks.push_back(std::make_unique<HeldLock>(lock));
                QVERIFY(heldLocks.back()->isHeld());
            }
        }
        if (fault == QLatin1String("read-only disk") || fault == QLatin1String("full disk"))
            QVERIFY(filetree::writeFile(faultSwitch(), QByteArray()));
    }

    void takeAway()
    {
        heldLocks.clear();
        QFile::remove(faultSwitch());
        for (const QString& file : changedFiles)
            QDir().rmdir(path(file + QStringLiteral(".lock")));
    }

    // What the next start reads of the changes.
    QString groupsSelect() const
    {
        return QSettings(path(QStringLiteral("set.ini")), QSettings::IniFormat).value(QStringLiteral("groupsSelect")).toString();
    }

    QStringList groups() const
    {
        QSettings settings(path(QStringLiteral("set_cloud.ini")), QSettings::IniFormat);
        QStringList found;
        const int count = settings.beginReadArray(QStringLiteral("groups"));
        for (int i = 0; i < count; ++i) {
            settings.setArrayIndex(i);
            found << settings.value(QStringLiteral("name")).toString() + QLatin1Char(' ')
                         + settings.value(QStringLiteral("key")).toString();
        }
        settings.endArray();
        return found;
    }

    QStringList clips() const
    {
        QFile file(path(QStringLiteral("clipdata.dat")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QDataStream in(&file);
        quint32 count = 0;
        in >> count;
        QStringList texts;
        for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
            QString text;
            bool locked = false;
            in >> text >> locked;
            texts << text;
        }
        return texts;
    }

    QStringList locations() const
    {
        QStringList addresses;
        for (const QByteArray& line : filetree::readFile(path(QStringLiteral("gpsPosition.txt"))).split('\n')) {
            const QList<QByteArray> fields = line.split(',');
            if (fields.size() >= 4)
                addresses << QString::fromUtf8(fields.at(2));
        }
        return addresses;
    }

    std::unique_ptr<Client> startClient(const QString& homePath, const QMap<QString, QString>& environment = {})
    {
        auto client = std::make_unique<Client>(service, folder->path(), homePath, environment);
        const bool up = !client->waitForWindow().isEmpty();
        if (!up)
            client->printLog();
        return up ? std::move(client) : nullptr;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(service.start());
        accountGroups = service.account().groups();
    }

    void init()
    {
        // The account as at first: no group or hot key of an earlier test comes back with the sign-in's sync.
        service.account().setGroups(accountGroups);
        service.account().setConfig(QStringLiteral("groupKey"), QString());
        folder = std::make_unique<QTemporaryDir>();
        home = std::make_unique<QTemporaryDir>();
        outside = std::make_unique<QTemporaryDir>();
        // Shown maximised, as a client signed in by its token shows itself; every file there before the faults.
        QVERIFY(filetree::writeFile(path(QStringLiteral("set.ini")), "[General]\nshowMax=true\n"));
        QVERIFY(filetree::writeFile(path(QStringLiteral("set_cloud.ini")), "[clips]\nminWid=false\n"));
        QVERIFY(filetree::writeFile(path(QStringLiteral("gpsPosition.txt")), ""));
    }

    void cleanup()
    {
        takeAway();
        service.keepIssuedTokens(false);
    }

    // Each fault, in the way of every save from the first change on: each file's failure is told once, as it
    // happens. Then the fault goes before the end, or stays; then the route. Gone, the end saves every change
    // and tells nothing; still there, it tells of each file in one box, and the files are as before. A request
    // to end by a signal ends as the exit box does. With the X server gone no box can be shown: the client logs
    // what the box would tell. A kill tells nothing: the files hold what was saved before it.
    void changesSurviveTheEnd_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("cause"); // %1: the file's name
        QTest::addColumn<bool>("goneBeforeEnd");
        const QList<QPair<QString, QString>> faults{
            {QStringLiteral("read-only disk"), QStringLiteral("无法使用锁文件“%1.lock”（磁盘只能读取，不能写入）")},
            {QStringLiteral("full disk"), QStringLiteral("磁盘空间不足")},
            {QStringLiteral("folder at the lock"), QStringLiteral("无法使用锁文件“%1.lock”（同名的是一个文件夹）")},
            {QStringLiteral("lock held by another program"),
             QStringLiteral("另一个程序正在保存它，锁文件“%1.lock”一直未释放")},
        };
        const QStringList routes{QStringLiteral("exit box"), QStringLiteral("window manager close"),
                                 QStringLiteral("session end"), QStringLiteral("clipboard poll stop"),
                                 QStringLiteral("SIGTERM"), QStringLiteral("SIGHUP"), QStringLiteral("SIGINT"),
                                 QStringLiteral("X server gone"), QStringLiteral("kill")};
        // The routes that come from outside the client end as others do once they reached it: the fault whose
        // end waits longest, for another program's lock, stands for the others.
        const QStringList outsideRoutes = routes.mid(4, 4);
        for (const QString& route : routes) {
            for (const auto& [fault, cause] : faults) {
                if (outsideRoutes.contains(route) && fault != QLatin1String("lock held by another program"))
                    continue;
                // A kill with the fault still there: taken away before it, a save under way could end in time.
                for (const bool gone : route == QLatin1String("kill") ? QList<bool>{false} : QList<bool>{true, false}) {
                    const QString name = QStringLiteral("%1, %2, %3").arg(route, fault,
                                                                          gone ? QStringLiteral("gone before the end")
                                                                               : QStringLiteral("still there"));
                    QTest::newRow(qPrintable(name)) << route << fault << cause << gone;
                }
            }
        }
    }

    void changesSurviveTheEnd()
    {
        QFETCH(QString, route);
        QFETCH(QString, fault);
        QFETCH(QString, cause);
        QFETCH(bool, goneBeforeEnd);
        const bool displayGoes = route == QLatin1String("X server gone");
        OwnXServer ownServer;
        QMap<QString, QString> environment = environmentFor(fault);
        if (displayGoes) {
            const QString display = ownServer.display();
            QVERIFY2(!display.isEmpty(), "an X server of the test's own");
            environment.insert(QStringLiteral("DISPLAY"), display);
        }
        const std::unique_ptr<Client> client = startClient(home->path(), environment);
        QVERIFY(client);
        QVERIFY(client->send(QStringLiteral("copy ") + keptText));
        QTRY_COMPARE_WITH_TIMEOUT(clips(), QStringList{keptText}, commandWaitMs);
        putInTheWay(fault);
        const QStringList changes{QStringLiteral("switch-groups"), QStringLiteral("group %1 %2").arg(groupName, groupKey),
                                  QStringLiteral("copy ") + copiedText, QStringLiteral("delete ") + keptText,
                                  QStringLiteral("location ") + place};
        for (const QString& command : changes)
            VERIFY_CLIENT(client, client->send(command), command);
        // Each file told of once, as its save failed (another program's lock: once a worker waited for it).
        QStringList paths;
        for (const QString& file : changedFiles)
            paths << path(file);
        VERIFY_CLIENT(client, client->waitForBoxes([&paths](const QStringList& boxes) { return toldOfEach(boxes, paths); }, endWaitMs),
                      QStringLiteral("a box naming each file"));
        QStringList toldBefore;
        for (const QString& file : changedFiles)
            toldBefore << failedSave(path(file), causeOf(cause, file));
        const QStringList toldLines = linesOf(client->boxes);
        QCOMPARE(QSet<QString>(toldLines.cbegin(), toldLines.cend()), QSet<QString>(toldBefore.cbegin(), toldBefore.cend()));
        QCOMPARE(toldLines.size(), changedFiles.size());
        const int toldMeanwhile = client->boxes.size();
        if (goneBeforeEnd)
            takeAway();

        if (route == QLatin1String("exit box")) {
            QVERIFY(client->send(QStringLiteral("close")));
        } else if (route == QLatin1String("window manager close")) {
            QVERIFY(closeAsWindowManager(client->waitForWindow().toULong()));
        } else if (route == QLatin1String("session end")) {
            QVERIFY(client->send(QStringLiteral("session-end")));
        } else if (route == QLatin1String("clipboard poll stop")) {
            QVERIFY(client->send(QStringLiteral("quit")));
        } else if (route == QLatin1String("SIGTERM")) {
            client->signal(SIGTERM);
        } else if (route == QLatin1String("SIGHUP")) {
            client->signal(SIGHUP);
        } else if (route == QLatin1String("SIGINT")) {
            client->signal(SIGINT);
        } else if (displayGoes) {
            ownServer.end();
        } else {
            client->kill();
        }
        VERIFY_CLIENT(client, client->waitForEnd(endWaitMs), QStringLiteral("the end"));
        const QStringList atEnd = client->boxes.mid(toldMeanwhile);
        takeAway();

        const bool saved = goneBeforeEnd && route != QLatin1String("kill");
        // Qt's X11 plugin ends the process with its own exit code once its display is gone.
        if (displayGoes)
            VERIFY_CLIENT(client, client->exitCode() >= 0, QStringLiteral("a crash at the end"));
        else if (route != QLatin1String("kill"))
            VERIFY_CLIENT(client, client->exitCode() == 0, QStringLiteral("exit code %1").arg(client->exitCode()));
        QStringList notice; // none when every change was saved, and after a kill
        if (!saved && route != QLatin1String("kill")) {
            notice << QStringLiteral("以下文件中的更改未能保存，退出后将会丢失：");
            for (const QString& file : changedFiles)
                notice << QStringLiteral("无法保存“%1”：%2。").arg(path(file), causeOf(cause, file));
        }
        const QString told = notice.join(QStringLiteral("\\n"));
        const QStringList expected{
            QStringLiteral("groupsSelect: ") + (saved ? QStringLiteral("true") : QString()),
            QStringLiteral("group: ") + (saved ? groupName + QLatin1Char(' ') + groupKey : QString()),
            QStringLiteral("clips: ") + (saved ? copiedText : keptText),
            QStringLiteral("locations: ") + (saved ? place : QString()),
            QStringLiteral("box at the end: ") + (told.isEmpty() || displayGoes ? QString() : QStringLiteral("保存失败: ") + told),
            QStringLiteral("logged with no display: ") + (displayGoes ? told : QString())};
        const QStringList found{QStringLiteral("groupsSelect: ") + groupsSelect(),
                                QStringLiteral("group: ") + groups().filter(groupName).join(QLatin1Char(',')),
                                QStringLiteral("clips: ") + clips().join(QLatin1Char(',')),
                                QStringLiteral("locations: ") + locations().join(QLatin1Char(',')),
                                QStringLiteral("box at the end: ") + atEnd.join(QStringLiteral(" / ")),
                                QStringLiteral("logged with no display: ") + loggedAtEnd(client->logged())};
        QVERIFY2(found == expected, qPrintable(QStringLiteral("at the next start:\n%1\nexpected:\n%2")
                                                   .arg(found.join(QLatin1Char('\n')), expected.join(QLatin1Char('\n')))));
    }

    // A save that waits for another program's lock as the client is asked to end is not told by itself: the end
    // tells it, in the one box naming what could not be saved.
    void aSaveWaitingAsTheClientEndsIsToldOnce()
    {
        const std::unique_ptr<Client> client = startClient(home->path());
        QVERIFY(client);
        const QString file = path(QStringLiteral("gpsPosition.txt"));
        const HeldLock held(file + QStringLiteral(".lock"));
        QVERIFY(held.isHeld());
        VERIFY_CLIENT(client, client->send(QStringLiteral("location ") + place), QStringLiteral("location"));
        client->signal(SIGTERM);
        VERIFY_CLIENT(client, client->waitForEnd(endWaitMs), QStringLiteral("the end"));
        // The case holds once the end began while the location's save still waited: on a machine too busy to
        // end the client within that wait, the save was told before the end, as it should be.
        const QString log = client->logged();
        const int waitEnded = log.indexOf(QRegularExpression(QStringLiteral("Cannot save [^\\n]*gpsPosition\\.txt")));
        const int ending = log.indexOf(QStringLiteral("Ending on SIGTERM"));
        VERIFY_CLIENT(client, ending >= 0, QStringLiteral("the end's request read"));
        if (waitEnded >= 0 && waitEnded < ending)
            QSKIP("The location's save gave up waiting before the client read the request to end");
        VERIFY_CLIENT(client, client->exitCode() == 0, QStringLiteral("exit code %1").arg(client->exitCode()));
        const QStringList told{
            QStringLiteral("保存失败: 以下文件中的更改未能保存，退出后将会丢失：\\n无法保存“%1”：另一个程序正在保存它，锁文件“%2”一直未释放。")
                .arg(file, QStringLiteral("gpsPosition.txt.lock"))};
        QCOMPARE(client->boxes, told);
        QCOMPARE(locations(), QStringList());
    }

    // A change whose save failed, and set.ini then left as nothing readable (a crash's NUL bytes): the end's save
    // keeps that file aside and saves the change afresh; the end's box tells so.
    void theEndTellsAFileItKeptAside()
    {
        const std::unique_ptr<Client> client = startClient(home->path());
        QVERIFY(client);
        const QString settings = path(QStringLiteral("set.ini"));
        putInTheWay(QStringLiteral("folder at the lock"));
        VERIFY_CLIENT(client, client->send(QStringLiteral("switch-groups")), QStringLiteral("switch-groups"));
        VERIFY_CLIENT(client, client->waitForBoxes([&settings](const QStringList& boxes) { return toldOfEach(boxes, {settings}); }, endWaitMs),
                      QStringLiteral("a box naming set.ini"));
        const int toldMeanwhile = client->boxes.size();
        takeAway();
        QVERIFY(filetree::writeFile(settings, QByteArray(256, '\0')));
        QVERIFY(client->send(QStringLiteral("close")));
        VERIFY_CLIENT(client, client->waitForEnd(endWaitMs), QStringLiteral("the end"));
        VERIFY_CLIENT(client, client->exitCode() == 0, QStringLiteral("exit code %1").arg(client->exitCode()));

        const QStringList aside = QDir(folder->path()).entryList({QStringLiteral("set.ini.damaged-*")}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(filetree::readFile(folder->filePath(aside.first())), QByteArray(256, '\0'));
        QCOMPARE(groupsSelect(), QStringLiteral("true"));
        const QString told = QStringLiteral("提示: “%1”已损坏，没有一行可读的设置，已改名为“%2”保留，设置已重新保存。")
                                 .arg(settings, aside.first());
        QCOMPARE(client->boxes.mid(toldMeanwhile), QStringList{told});
    }

    // Two clients on one folder add groups in turn, each with its hot key: the file holds every group of both
    // with its key after each save, as the next start of either reads it.
    void twoClientsAddGroupsInTurn()
    {
        service.keepIssuedTokens(true);
        const std::unique_ptr<Client> first = startClient(home->path());
        QVERIFY(first);
        const QTemporaryDir secondHome;
        const std::unique_ptr<Client> second = startClient(secondHome.path());
        QVERIFY(second);
        // The groups as both sign-ins' syncs leave them: a sync still to come would change them.
        for (Client* client : {first.get(), second.get()})
            VERIFY_CLIENT(client, client->waitForSync(), QStringLiteral("the sign-in's group sync"));
        const QStringList before = groups();
        QStringList expected = before;
        for (int i = 0; i < 10; ++i) {
            // Keys two clients on one display can both grab: no key twice.
            for (const auto& [client, name, key] :
                 {std::make_tuple(first.get(), QStringLiteral("甲组%1").arg(i), QStringLiteral("Ctrl+Alt+%1").arg(i)),
                  std::make_tuple(second.get(), QStringLiteral("乙组%1").arg(i), QStringLiteral("Ctrl+Shift+Alt+%1").arg(i))}) {
                VERIFY_CLIENT(client, client->send(QStringLiteral("group %1 %2").arg(name, key)), name);
                expected << name + QLatin1Char(' ') + key;
                QTRY_COMPARE_WITH_TIMEOUT(groups(), expected, commandWaitMs);
            }
        }
        for (Client* client : {first.get(), second.get()}) {
            QVERIFY(client->send(QStringLiteral("quit")));
            QVERIFY(client->waitForEnd(endWaitMs));
            QCOMPARE(client->boxes, QStringList());
        }
        QCOMPARE(groups(), expected);
    }
};

QTEST_MAIN(TestClientEnd)
#include "tst_clientend.moc"
