// Two clients on one folder add, rename and delete their device groups at the same moment, their saves of
// "set_cloud.ini" overlapping: each waiting for the other's lock (another program held it while both changed
// their groups), or simply at once. The file ends with every group of both, by id, name and hot key, and
// nothing is told; a change whose save failed is merged into the file as it is when it is saved at last.

#include "commandprocess.h"
#include "groupconfig.h"
#include "heldlock.h"

#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <map>
#include <memory>

namespace {

constexpr int rounds = 20;

// What the user is told, by the lines a command printed.
QStringList toldIn(const QStringList& lines)
{
    return lines.filter(QRegularExpression(QStringLiteral("^told: ")));
}

QString textOf(int id, const QString& name, const QString& key)
{
    return QStringLiteral("%1 %2 %3").arg(QString::number(id), name, key);
}

} // namespace

class TestGroupSaves : public QObject {
    Q_OBJECT

    QTemporaryDir folder; // the clients' working folder
    std::map<int, std::pair<QString, QString>> model; // by id: the name and key both clients together gave

    // Each client's command, given at once, with the file's lock held by another program until both answered
    // when `held`; then both settle, as the end of each would.
    void together(CommandProcess& first, const QString& firstCommand, CommandProcess& second, const QString& secondCommand,
                  bool held)
    {
        auto lock = held ? std::make_unique<HeldLock>(folder.filePath(QStringLiteral("set_cloud.ini.lock"))) : nullptr;
        QVERIFY(!lock || lock->isHeld());
        first.post(firstCommand);
        second.post(secondCommand);
        QCOMPARE(toldIn(first.answer(firstCommand)), QStringList());
        QCOMPARE(toldIn(second.answer(secondCommand)), QStringList());
        lock.reset();
        first.post(QStringLiteral("settle"));
        second.post(QStringLiteral("settle"));
        QCOMPARE(toldIn(first.answer(QStringLiteral("settle"))), QStringList());
        QCOMPARE(toldIn(second.answer(QStringLiteral("settle"))), QStringList());
    }

    QString add(int id, const QString& name, const QString& key)
    {
        model[id] = {name, key};
        return QStringLiteral("add %1 %2 %3").arg(QString::number(id), name, key);
    }

    QString rename(int id, const QString& name)
    {
        model[id].first = name;
        return QStringLiteral("rename %1 %2").arg(QString::number(id), name);
    }

    QString remove(int id)
    {
        model.erase(id);
        return QStringLiteral("delete %1").arg(id);
    }

    QStringList expected() const
    {
        QStringList texts;
        for (const auto& [id, group] : model)
            texts << textOf(id, group.first, group.second);
        texts.sort();
        return texts;
    }

    QStringList inFile() const
    {
        QSettings settings(folder.filePath(QStringLiteral("set_cloud.ini")), QSettings::IniFormat);
        QStringList texts;
        for (const StoredGroup& group : readStoredGroups(settings).groups)
            texts << textOf(group.id, group.name, group.key);
        texts.sort();
        return texts;
    }

    QStringList command() const { return {QStringLiteral(GROUPSAVER_PATH), folder.path()}; }

private slots:
    void init()
    {
        QVERIFY(folder.isValid());
        QFile::remove(folder.filePath(QStringLiteral("set_cloud.ini")));
        model.clear();
    }

    void everyGroupOfBothStays_data()
    {
        QTest::addColumn<bool>("held");
        QTest::newRow("each waiting for the other's lock") << true;
        QTest::newRow("at the same moment") << false;
    }

    void everyGroupOfBothStays()
    {
        QFETCH(bool, held);
        // The account's groups, as the sign-in's sync left them; both clients read them at their start.
        {
            QSettings settings(folder.filePath(QStringLiteral("set_cloud.ini")), QSettings::IniFormat);
            writeStoredGroups(settings, StoredGroups{12, QStringLiteral("F12"),
                                                     {{11, QStringLiteral("老组"), QStringLiteral("F11")},
                                                      {12, QStringLiteral("旧组"), QString()}}});
        }
        model[11] = {QStringLiteral("老组"), QStringLiteral("F11")};
        model[12] = {QStringLiteral("旧组"), QString()};
        CommandProcess first(command());
        CommandProcess second(command());
        for (int round = 0; round < rounds; ++round) {
            const int ours = 100 + round;
            const int theirs = 200 + round;
            together(first, add(ours, QStringLiteral("甲组%1").arg(round), QStringLiteral("Ctrl+Alt+%1").arg(round)), second,
                     add(theirs, QStringLiteral("乙组%1").arg(round), QStringLiteral("Ctrl+Shift+%1").arg(round)), held);
            if (round == 0) {
                // Each changes a group of the account, the one the other does not.
                together(first, rename(11, QStringLiteral("老组改")), second, remove(12), held);
            } else {
                const QString secondChange = round % 2 ? rename(theirs - 1, QStringLiteral("乙组%1改").arg(round - 1))
                                                       : remove(theirs - 1);
                together(first, rename(ours - 1, QStringLiteral("甲组%1改").arg(round - 1)), second, secondChange, held);
            }
            if (QTest::currentTestFailed())
                return;
            QCOMPARE(inFile(), expected());
        }
    }

    // A group change whose save failed (another program held the lock past the wait) stays pending, and the save
    // that writes it at last merges it into the file as it is by then, with the other client's group saved
    // meanwhile.
    void failedSaveMergesLater()
    {
        CommandProcess first(command());
        CommandProcess second(command());
        {
            const HeldLock lock(folder.filePath(QStringLiteral("set_cloud.ini.lock")));
            QVERIFY(lock.isHeld());
            QCOMPARE(toldIn(first.send(add(100, QStringLiteral("甲组"), QStringLiteral("Ctrl+Alt+1")))), QStringList());
            const QStringList told = toldIn(first.send(QStringLiteral("settle")));
            QCOMPARE(told.size(), 1);
            QVERIFY2(told.first().contains(QStringLiteral("set_cloud.ini.lock")), qPrintable(told.first()));
        }
        QCOMPARE(inFile(), QStringList());
        QCOMPARE(toldIn(second.send(add(200, QStringLiteral("乙组"), QStringLiteral("Ctrl+Shift+1")))), QStringList());
        QCOMPARE(toldIn(first.send(QStringLiteral("settle"))), QStringList());
        QCOMPARE(inFile(), expected());
    }
};

QTEST_GUILESS_MAIN(TestGroupSaves)
#include "tst_groupsaves.moc"
