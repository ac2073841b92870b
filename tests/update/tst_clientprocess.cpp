// Which process the updater ends: only the client's program in the application folder, never anything
// else it is handed.

#include "clientprocess.h"
#include "processcontrol.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString clientName = QStringLiteral("Orvanta云手机");

// Resolves links, since sleep may itself be one, to the path of the real file. If sleep is not
// found the path is empty, and the copy made from it fails.
QString sleepProgram()
{
    return QFileInfo(QStandardPaths::findExecutable(QStringLiteral("sleep"))).canonicalFilePath();
}

// A copy rather than a link, because a process started through a link still has its executable at
// the link's target, outside the test's folder. QFile::copy does not overwrite, so an existing
// target gives false.
bool copyProgram(const QString& from, const QString& to)
{
    return QFile::copy(from, to) && QFile::setPermissions(to, QFile::permissions(from));
}

} // namespace

class TestClientProcess : public QObject {
    Q_OBJECT

private slots:
    void endsOnlyTheClient_data()
    {
        QTest::addColumn<QString>("who");      // "program": a running program; otherwise the id handed over
        QTest::addColumn<QString>("location"); // where that program lies: "app" or "elsewhere"
        QTest::addColumn<QString>("programName");
        QTest::addColumn<QString>("mainName"); // the main program name the updater was given
        QTest::addColumn<bool>("ended");
        QTest::newRow("the client in the application folder") << "program" << "app" << clientName << clientName << true;
        // Together with the helper row below, this pins down the empty name: the client is still
        // ended, but another program in the same folder is not.
        QTest::newRow("a main program there, no name given") << "program" << "app" << clientName << "" << true;
        QTest::newRow("the client's program elsewhere") << "program" << "elsewhere" << clientName << clientName << false;
        QTest::newRow("another program of the installation") << "program" << "app" << "helper" << clientName << false;
        QTest::newRow("another program there, no name given") << "program" << "app" << "helper" << "" << false;
        QTest::newRow("a process that is gone") << "gone" << "" << "" << clientName << false;
        // For POSIX kill(), 0 means the caller's whole process group and -1 every process it may
        // signal, so these ids must be refused before any signal is sent.
        QTest::newRow("the first process") << "1" << "" << "" << clientName << false;
        QTest::newRow("no process") << "0" << "" << "" << clientName << false;
        QTest::newRow("every process") << "-1" << "" << "" << clientName << false;
        QTest::newRow("the updater itself") << "self" << "" << "" << clientName << false;
    }

    void endsOnlyTheClient()
    {
        QFETCH(QString, who);
        QFETCH(QString, location);
        QFETCH(QString, programName);
        QFETCH(QString, mainName);
        QFETCH(bool, ended);
        QTemporaryDir appDir;
        QTemporaryDir elsewhere;
        // Declared after the folders and so destroyed before them: when a check returns early, the
        // program is killed before its folder is removed.
        QProcess program;
        // Only the numeric rows keep this value; words such as "self" convert to 0 and are
        // replaced below.
        qint64 pid = who.toLongLong();
        if (who == QLatin1String("program")) {
            const QString folder = location == QLatin1String("app") ? appDir.path() : elsewhere.path();
            const QString path = folder + QLatin1Char('/') + programName;
            QVERIFY(copyProgram(sleepProgram(), path));
            // 600 seconds outlasts the 240 second wait below, so a program that finishes in time
            // was ended and did not just run out.
            program.start(path, {QStringLiteral("600")});
            QVERIFY(program.waitForStarted());
            pid = program.processId();
        } else if (who == QLatin1String("gone")) {
            program.start(sleepProgram(), {QStringLiteral("0")});
            QVERIFY(program.waitForFinished());
            pid = program.processId();
        } else if (who == QLatin1String("self")) {
            pid = QCoreApplication::applicationPid();
        }

        const std::shared_ptr<ProcessHandle> handle = ClientProcess::end(pid, appDir.path(), mainName);
        QCOMPARE(handle != nullptr, ended);
        if (who != QLatin1String("program"))
            return;
        // The program itself, not QProcess's cached state: it is gone exactly when it was to be ended.
        QCOMPARE(program.waitForFinished(ended ? 240000 : 300), ended);
        // Where the program was to be left alone, it is still sleeping here.
        program.kill();
        program.waitForFinished();
    }
};

QTEST_GUILESS_MAIN(TestClientProcess)
#include "tst_clientprocess.moc"
