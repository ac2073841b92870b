// What the client saves once more as it ends: every settings file whose changes wait (their saves failed) and
// what each registered holder keeps, while it is registered; the failures and the saves with a notice by file, and
// the text that tells them.

#include "filetree.h"
#include "settingsfile.h"
#include "unsavedchanges.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

class TestUnsavedChanges : public QObject {
    Q_OBJECT

private slots:
    void everyFileIsSavedOnceMore()
    {
        QTemporaryDir folder;
        const QString settings = folder.filePath(QStringLiteral("set.ini"));
        const QString held = folder.filePath(QStringLiteral("held.dat"));
        QVERIFY(QDir().mkdir(settings + QStringLiteral(".lock")));
        QVERIFY(!changeSettings(settings, [](QSettings& s) { s.setValue(QStringLiteral("kept"), 1); }));
        int runs = 0;
        std::optional<UnsavedChanges> holder;
        holder.emplace([&runs, &held](int) {
            ++runs;
            return QList<SaveResult>{SaveResult{false, held, QStringLiteral("磁盘空间不足")}, SaveResult{}};
        });

        const QList<SaveResult> failures = UnsavedChanges::saveAll(0);
        QCOMPARE(failures.size(), 2);
        QCOMPARE(failures.at(0).path, held); // by file
        QCOMPARE(failures.at(1).path, settings);
        QCOMPARE(failures.at(1).cause, QStringLiteral("无法使用锁文件“set.ini.lock”（同名的是一个文件夹）"));

        QVERIFY(QDir().rmdir(settings + QStringLiteral(".lock")));
        QCOMPARE(UnsavedChanges::saveAll(0).size(), 1);
        QCOMPARE(QSettings(settings, QSettings::IniFormat).value(QStringLiteral("kept")).toInt(), 1);
        QVERIFY(!hasPendingSettingsChanges(settings));
        holder.reset();
        QCOMPARE(UnsavedChanges::saveAll(0).size(), 0);
        QCOMPARE(runs, 2);
    }

    // A settings file of nothing readable is kept aside by the save: told with the failures.
    void aSaveWithANoticeIsTold()
    {
        QTemporaryDir folder;
        const QString settings = folder.filePath(QStringLiteral("set.ini"));
        QVERIFY(QDir().mkdir(settings + QStringLiteral(".lock")));
        QVERIFY(!changeSettings(settings, [](QSettings& s) { s.setValue(QStringLiteral("kept"), 1); }));
        QVERIFY(QDir().rmdir(settings + QStringLiteral(".lock")));
        QVERIFY(filetree::writeFile(settings, QByteArray(64, '\0')));

        const QList<SaveResult> told = UnsavedChanges::saveAll(0);
        QCOMPARE(told.size(), 1);
        QVERIFY(told.at(0));
        QCOMPARE(told.at(0).path, settings);
        QVERIFY(!told.at(0).notice.isEmpty());
        QCOMPARE(QSettings(settings, QSettings::IniFormat).value(QStringLiteral("kept")).toInt(), 1);
        QCOMPARE(UnsavedChanges::notice(told), told.at(0).notice);
    }

    void noticeTellsFailuresThenNotices()
    {
        const QList<SaveResult> told{{false, QStringLiteral("/a/clipdata.dat"), QStringLiteral("磁盘空间不足")},
                                     {true, QStringLiteral("/a/set.ini"), QString(), 0, QStringLiteral("原文件已另存。")}};
        QCOMPARE(UnsavedChanges::notice(told),
                 QStringLiteral("以下文件中的更改未能保存，退出后将会丢失：\n无法保存“/a/clipdata.dat”：磁盘空间不足。\n"
                                "原文件已另存。"));
    }

    void noticeNamesEachFileWithItsCause()
    {
        const QList<SaveResult> failures{{false, QStringLiteral("/a/clipdata.dat"), QStringLiteral("磁盘空间不足")},
                                         {false, QStringLiteral("/a/set.ini"), QStringLiteral("文件被设为只读")}};
        QCOMPARE(UnsavedChanges::notice(failures),
                 QStringLiteral("以下文件中的更改未能保存，退出后将会丢失：\n无法保存“/a/clipdata.dat”：磁盘空间不足。\n"
                                "无法保存“/a/set.ini”：文件被设为只读。"));
    }
};

QTEST_GUILESS_MAIN(TestUnsavedChanges)
#include "tst_unsavedchanges.moc"
