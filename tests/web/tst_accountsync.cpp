// The account calls against the test service over TLS, with "set_cloud.ini" in a temporary folder.

#include "accountroutes.h"
#include "accountsync.h"
#include "groupconfig.h"
#include "globals.h"
#include "serviceaccount.h"
#include "testservice.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using Fault = TestService::Fault;

namespace {

// Runs the group file's read, write and merge functions, and AccountSync's slots over the network,
// then compares what the ini file, the global user record or the service's request journal holds
// with what is expected. The helpers write and read the raw array, or turn groups into one line of
// text and back, so a merge case fits in a table row. Before each test, init supplies a new folder
// and file path, the service's token, an empty journal and the service's two groups. The service
// itself lives for the whole run, so a fault, route or config set by one test outlasts it unless
// taken back. Results of the slots arrive through a signal, which callAndWait turns into a bool.
struct Entry {
    int id;
    QString name;
    QString key;
};

// An empty name or key is left out instead of being written as an empty value, which gives the
// tests the file's form for a group without a name. The all-groups key is treated the same way.
void writeGroups(const QString& file, const QList<Entry>& entries, const QString& allKey = QString())
{
    // The values reach the disk when this object is destroyed at the end of the function, so the
    // file is complete once the call returns.
    QSettings settings(file, QSettings::IniFormat);
    if (!allKey.isEmpty())
        settings.setValue(QStringLiteral("groupAllKey"), allKey);
    // Giving the size up front writes the count even when there are no entries.
    settings.beginWriteArray(QStringLiteral("groups"), int(entries.size()));
    for (int i = 0; i < entries.size(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("id"), entries[i].id);
        if (!entries[i].name.isEmpty())
            settings.setValue(QStringLiteral("name"), entries[i].name);
        if (!entries[i].key.isEmpty())
            settings.setValue(QStringLiteral("key"), entries[i].key);
    }
    settings.endArray();
}

// Unlike readStoredGroups, this keeps entries without a name, so tests can see what is left of
// such a group in the file. A missing name or key comes back as an empty string.
QList<Entry> readGroups(const QString& file)
{
    QSettings settings(file, QSettings::IniFormat);
    QList<Entry> entries;
    const int count = settings.beginReadArray(QStringLiteral("groups"));
    for (int i = 0; i < count; ++i) {
        settings.setArrayIndex(i);
        entries << Entry{settings.value(QStringLiteral("id")).toInt(), settings.value(QStringLiteral("name")).toString(),
                         settings.value(QStringLiteral("key")).toString()};
    }
    settings.endArray();
    return entries;
}

// "id:name:key id:name:key …" ("|all key" at the end, when set) as the groups of a window.
StoredGroups groupsOf(const QString& text)
{
    StoredGroups groups;
    // Text without a bar has no second section, so the all-groups key is then empty.
    groups.allKey = text.section(QLatin1Char('|'), 1);
    for (const QString& entry : text.section(QLatin1Char('|'), 0, 0).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList fields = entry.split(QLatin1Char(':'));
        // Empty fields are kept by the split and value() covers missing ones: "2::F2" gives id 2,
        // no name and the key F2. Names and keys in the tables must not contain a blank, colon or
        // bar.
        groups.groups << StoredGroup{fields.value(0).toInt(), fields.value(1), fields.value(2)};
    }
    return groups;
}

// The reverse of groupsOf, so two sets of groups compare as text, order included. maxGroupId is
// not part of it, so comparisons made this way say nothing about that value.
QString textOf(const StoredGroups& groups)
{
    QStringList entries;
    for (const StoredGroup& group : groups.groups)
        entries << QStringLiteral("%1:%2:%3").arg(group.id).arg(group.name, group.key);
    return entries.join(QLatin1Char(' ')) + (groups.allKey.isEmpty() ? QString() : QLatin1Char('|') + groups.allKey);
}

// A file that can't be opened reads as empty bytes, so compare contents only for a file that was
// written first.
QByteArray contents(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestAccountSync : public QObject {
    Q_OBJECT
    TestService service;
    // Replacing the pointer deletes the previous test's folder with its file.
    std::unique_ptr<QTemporaryDir> dir;
    QString file;

    // Runs `slot` and waits for `signal`; its argument.
    template <typename Slot, typename Signal>
    bool callAndWait(AccountSync& sync, Slot slot, Signal signal)
    {
        // The spy has to be connected before the slot runs. wait() counts only signals that arrive
        // once it has started, so a slot that emitted its result before returning would run into
        // the timeout.
        QSignalSpy spy(&sync, signal);
        (sync.*slot)();
        // False therefore means either a reported failure or no signal within ten seconds.
        if (!spy.wait(10000))
            return false;
        return spy.first().first().toBool();
    }

private slots:
    // The certificate file and the TLS origin are set here, before the first AccountSync is
    // created.
    void initTestCase()
    {
        QVERIFY(service.start());
        qputenv("ORVANTA_CA_FILE", service.caFile().toUtf8());
        setServiceOrigin(service.tlsBaseUrl());
    }

    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        file = dir->filePath(QStringLiteral("set_cloud.ini"));
        setLoginToken(service.validToken());
        service.clearRequests();
        // Groups 5 and 9 are what the service lists in groupsMergeWithTheService, where only 5 is
        // in the file as well.
        service.account().setGroups({{5, QStringLiteral("五组")}, {9, QStringLiteral("九组")}});
    }

    // The main window's view of the file: defaults without the keys, entries without a name skipped and
    // dropped at the next save, a shorter list written from the first entry on.
    void storedGroupsRoundTrip()
    {
        {
            // The file doesn't exist yet, so the values read here are the defaults. The inner
            // scope ends this object, which writes its values out before the file is looked at
            // again.
            QSettings settings(file, QSettings::IniFormat);
            const StoredGroups empty = readStoredGroups(settings);
            QCOMPARE(empty.maxGroupId, 2);
            QCOMPARE(empty.allKey, QString());
            QVERIFY(empty.groups.isEmpty());
            writeStoredGroups(settings, empty);
        }
        QSettings written(file, QSettings::IniFormat);
        QCOMPARE(written.value(QStringLiteral("maxGroupId")).toInt(), 2);
        // An empty all-groups key must still be written as a key; toString() alone could not tell
        // it from a missing one.
        QVERIFY(written.contains(QStringLiteral("groupAllKey")));
        QCOMPARE(written.value(QStringLiteral("groupAllKey")).toString(), QString());
        QCOMPARE(written.value(QStringLiteral("groups/size")).toInt(), 0);

        // Group 4 has a key but no name, so reading gives two groups, 3 and 6, and the next save
        // drops it.
        writeGroups(file, {{3, QStringLiteral("三(组)"), QStringLiteral("Ctrl+Alt+3")}, {4, QString(), QStringLiteral("F4")},
                           {6, QStringLiteral("六组"), QString()}},
                    QStringLiteral("Ctrl+Alt+0"));
        QSettings settings(file, QSettings::IniFormat);
        StoredGroups stored = readStoredGroups(settings);
        QCOMPARE(stored.allKey, QStringLiteral("Ctrl+Alt+0"));
        QCOMPARE(stored.groups.size(), 2);
        QCOMPARE(stored.groups[0].name, QStringLiteral("三(组)"));
        QCOMPARE(stored.groups[0].key, QStringLiteral("Ctrl+Alt+3"));
        QCOMPARE(stored.groups[1].id, 6);
        // With 3 removed, only 6 is left, and the save must put it at the first entry and set the
        // count to 1.
        stored.groups.removeFirst();
        writeStoredGroups(settings, stored);
        // readGroups opens the file through a QSettings of its own, so the pending values are
        // written first.
        settings.sync();
        const QList<Entry> entries = readGroups(file);
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries[0].id, 6);
        QCOMPARE(readStoredGroups(settings).groups.size(), 1);
        // The former third entry stays beyond the count and is never read.
        QCOMPARE(settings.value(QStringLiteral("groups/3/id")).toInt(), 6);
    }

    // A window's save made on what another client saved since the window read the file: what the window
    // changed is written so, every other group, key and value as the file holds it.
    void groupsMergeWithAnotherClients_data()
    {
        QTest::addColumn<QString>("base"); // what the window read
        QTest::addColumn<QString>("ours"); // what it saves
        QTest::addColumn<QString>("theirs"); // what the file holds at the save
        QTest::addColumn<QString>("merged");
        // The file still equals the base, so the merge must give exactly the window's groups: 1
        // gone, 2 with its new key, 3 added.
        QTest::newRow("the file as read: the window's groups") << "1:a:F1 2:b:" << "2:b:F2 3:c:F3|F9" << "1:a:F1 2:b:"
                                                               << "2:b:F2 3:c:F3|F9";
        QTest::newRow("nothing changed here: the other's added group stays")
            << "1:a:" << "1:a:" << "1:a: 2:b:F2" << "1:a: 2:b:F2";
        // Groups are matched by id. 2 is known only to the file and 3 only to the window, so both
        // stay, with the file's order first.
        QTest::newRow("both added: the other's first") << "1:a:" << "1:a: 3:c:F3" << "1:a: 2:b:F2" << "1:a: 2:b:F2 3:c:F3";
        QTest::newRow("deleted here, renamed there: deleted") << "1:a: 2:b:" << "2:b:" << "1:x: 2:b:" << "2:b:";
        QTest::newRow("deleted here, another renamed there") << "1:a: 2:b:" << "2:b:" << "1:a: 2:y:" << "2:y:";
        // Name and key are merged separately: the name differs from the base only here and the key
        // only in the file, so each side's change survives.
        QTest::newRow("renamed here, re-keyed there: both") << "1:a:F1" << "1:x:F1" << "1:a:F5" << "1:x:F5";
        QTest::newRow("re-keyed here, renamed there: both") << "1:a:F1" << "1:a:F2" << "1:y:F1" << "1:y:F2";
        QTest::newRow("the key cleared here") << "1:a:F1 2:b:" << "1:a: 2:b:" << "1:a:F1 2:b:F2" << "1:a: 2:b:F2";
        // A change made here outweighs a deletion there. The group returns with its name and new
        // key, but behind the file's own groups.
        QTest::newRow("re-keyed here, deleted there: back") << "1:a:F1 2:b:" << "1:a:F3 2:b:" << "2:b:" << "2:b: 1:a:F3";
        // Without a change here, the deletion in the file stands; compare the row before.
        QTest::newRow("kept here, deleted there: gone") << "1:a:F1 2:b:" << "1:a:F1 2:b:" << "2:b:" << "2:b:";
        QTest::newRow("the all-groups key changed here") << "1:a:|F8" << "1:a:|F9" << "1:a:|F7" << "1:a:|F9";
        QTest::newRow("the all-groups key changed there") << "1:a:|F8" << "1:a:|F8" << "1:a:|F7" << "1:a:|F7";
        // Clearing counts as a change against the base, so an empty key here replaces the file's
        // F7 instead of being taken for "not set".
        QTest::newRow("the all-groups key cleared here") << "1:a:|F8" << "1:a:" << "1:a:|F7" << "1:a:";
        QTest::newRow("a group unnamed in the file (no longer listed by the service) is dropped")
            << "1:a:" << "1:a: 3:c:" << "1:a: 2::F2" << "1:a: 3:c:";
    }

    void groupsMergeWithAnotherClients()
    {
        QFETCH(QString, base);
        QFETCH(QString, ours);
        QFETCH(QString, theirs);
        QFETCH(QString, merged);
        {
            QSettings settings(file, QSettings::IniFormat);
            // The second pass below takes out the name key of groups that have no name, so the
            // file holds them as the refresh from the service leaves them, without a name, rather
            // than with an empty one.
            writeStoredGroups(settings, groupsOf(theirs));
            const StoredGroups withUnnamed = groupsOf(theirs);
            settings.beginWriteArray(QStringLiteral("groups"), int(withUnnamed.groups.size()));
            for (int i = 0; i < withUnnamed.groups.size(); ++i) {
                // Entries are addressed by index, so remove() takes the name of this entry only
                // and leaves its id and key.
                settings.setArrayIndex(i);
                if (withUnnamed.groups[i].name.isEmpty())
                    settings.remove(QStringLiteral("name"));
            }
            settings.endArray();
        }
        {
            // The merge has its own QSettings, closed before the result is read, so the check
            // below sees what was written.
            QSettings settings(file, QSettings::IniFormat);
            mergeStoredGroups(settings, groupsOf(base), groupsOf(ours));
        }
        QSettings settings(file, QSettings::IniFormat);
        QCOMPARE(textOf(readStoredGroups(settings)), merged);
    }

    // Group 3 is unknown to the service, 5 is known under another name and 9 is new. The refresh
    // must keep 3 with its key but without its name, so readStoredGroups would skip it, rename 5
    // and append 9. The largest id, 9, becomes maxGroupId.
    void groupsMergeWithTheService()
    {
        writeGroups(file, {{3, QStringLiteral("三组"), QStringLiteral("Ctrl+3")}, {5, QStringLiteral("旧名"), QString()}});
        AccountSync sync(nullptr, file);
        QVERIFY(callAndWait(sync, &AccountSync::refreshGroupList, &AccountSync::groupListRefreshed));
        const QList<Entry> entries = readGroups(file);
        QCOMPARE(entries.size(), 3);
        QCOMPARE(entries[0].id, 3);
        QCOMPARE(entries[0].name, QString());
        QCOMPARE(entries[0].key, QStringLiteral("Ctrl+3"));
        QCOMPARE(entries[1].id, 5);
        QCOMPARE(entries[1].name, QStringLiteral("五组"));
        QCOMPARE(entries[2].id, 9);
        QCOMPARE(entries[2].name, QStringLiteral("九组"));
        QCOMPARE(QSettings(file, QSettings::IniFormat).value(QStringLiteral("maxGroupId")).toInt(), 9);
    }

    // Two paths with seven faults each give fourteen rows.
    void failuresLeaveTheFileAlone_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<Fault>("fault");
        const QStringList paths{QStringLiteral("/api/user/GetGroupList"), QStringLiteral("/api/user/GetConfig")};
        for (const QString& path : paths) {
            for (const Fault fault : {Fault::Fail500, Fault::BrokenJson, Fault::NotObject, Fault::NoData,
                                      Fault::EmptyBody, Fault::Drop, Fault::Stall}) {
                // The enumerator's name makes the row readable in the test's output. newRow copies
                // the tag, so the local byte array may go.
                const QByteArray name = path.toUtf8() + ' ' + QMetaEnum::fromType<Fault>().valueToKey(int(fault));
                QTest::newRow(name.constData()) << path << fault;
            }
        }
    }

    void failuresLeaveTheFileAlone()
    {
        QFETCH(QString, path);
        QFETCH(Fault, fault);
        // The service holds a different key for group 3, so a download that went through in spite
        // of the fault would change Ctrl+3 to Ctrl+9 and show in the comparison.
        service.account().setConfig(QStringLiteral("groupKey"), QStringLiteral(R"({"3":"Ctrl+9"})"));
        writeGroups(file, {{3, QStringLiteral("三组"), QStringLiteral("Ctrl+3")}}, QStringLiteral("Ctrl+A"));
        const QByteArray before = contents(file);
        service.setFault(path, fault);
        AccountSync sync(nullptr, file);
        const bool ok = path.endsWith(QLatin1String("GetGroupList"))
            ? callAndWait(sync, &AccountSync::refreshGroupList, &AccountSync::groupListRefreshed)
            : callAndWait(sync, &AccountSync::DownloadGroupKey, &AccountSync::groupKeyDownloaded);
        // Taken back before the checks, because a failing QVERIFY leaves the function at once and
        // the fault would carry over into the next row or test.
        service.setFault(path, Fault::None);
        QVERIFY(!ok);
        // The bytes are compared, not the values, so even a rewrite with the same groups in
        // another form would fail.
        QCOMPARE(contents(file), before);
    }

    // Blanks in the service's keys stand for plus signs, so "Shift Alt 7" becomes Shift+Alt+7.
    // Group 7 takes the value stored under "7", not the one under "007", and group 8, which the
    // answer doesn't mention, keeps its own key.
    void downloadedKeysTakeBlanksAsPlus()
    {
        service.account().setConfig(QStringLiteral("groupKey"),
                                    QStringLiteral(R"({"007":"Ctrl 0","7":"Shift Alt 7","groupAllKey":"Ctrl A"})"));
        writeGroups(file, {{7, QStringLiteral("七组"), QStringLiteral("Ctrl+1")}, {8, QStringLiteral("八组"), QStringLiteral("Ctrl+8")}});
        AccountSync sync(nullptr, file);
        QVERIFY(callAndWait(sync, &AccountSync::DownloadGroupKey, &AccountSync::groupKeyDownloaded));
        QCOMPARE(QSettings(file, QSettings::IniFormat).value(QStringLiteral("groupAllKey")).toString(),
                 QStringLiteral("Ctrl+A"));
        const QList<Entry> entries = readGroups(file);
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0].key, QStringLiteral("Shift+Alt+7"));
        QCOMPARE(entries[1].key, QStringLiteral("Ctrl+8"));
        QCOMPARE(service.requests(QStringLiteral("/api/user/GetConfig")).first().field(QStringLiteral("key[]")),
                 QStringLiteral("groupKey"));
    }

    // In form encoding an ampersand ends a field and a plus means a blank, so "Ctrl+&" arrives
    // whole only if the client escapes both. Group 4 has no key and is left out of the upload.
    void uploadedKeysSurviveFormDecoding()
    {
        writeGroups(file, {{3, QStringLiteral("三组"), QStringLiteral("Ctrl+&")}, {4, QStringLiteral("四组"), QString()}},
                    QStringLiteral("Ctrl+Alt+A"));
        AccountSync sync(nullptr, file);
        QVERIFY(callAndWait(sync, &AccountSync::uploadGroupKey, &AccountSync::groupKeyUploaded));
        QCOMPARE(service.account().config(QStringLiteral("groupKey")),
                 QStringLiteral(R"({"3":"Ctrl+&","groupAllKey":"Ctrl+Alt+A"})"));
    }

    // Only the exact text counts as success: a part of it, or the same text with a trailing blank,
    // must be reported as a failure.
    void onlyUpdateSuccessCounts_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("ok");
        QTest::newRow("更新成功") << QStringLiteral("更新成功") << true;
        QTest::newRow("成功") << QStringLiteral("成功") << false;
        QTest::newRow("更新成功 with a blank") << QStringLiteral("更新成功 ") << false;
        QTest::newRow("empty") << QString() << false;
    }

    void onlyUpdateSuccessCounts()
    {
        QFETCH(QString, message);
        QFETCH(bool, ok);
        const QString path = QStringLiteral("/api/user/UpdateConfig");
        // The route replaces the service's own answer for this path, and the test doesn't take it
        // back. Tests run in the order they are declared, so one that needs the real upload
        // belongs before this one.
        service.setRoute("POST", path, [message](const ServiceRequest&) { return ServiceReply::json(message, QJsonValue()); });
        AccountSync sync(nullptr, file);
        QCOMPARE(callAndWait(sync, &AccountSync::uploadGroupKey, &AccountSync::groupKeyUploaded), ok);
        // A refused update is not sent again, unlike the server error in
        // aFailedUserCallKeepsTheRecord.
        QCOMPARE(service.requests(path).size(), 1);
        // No group file was written for this test, so there are no keys to send and the value is
        // an empty object.
        QCOMPARE(service.requests(path).first().field(QStringLiteral("value")), QStringLiteral("{}"));
    }

    void userAndSoftwareInformation()
    {
        // The user record is global, so it is emptied first; the values checked below can then
        // come only from these two calls.
        setUserInfo(UserInfo());
        service.account().setAnnouncement(QStringLiteral("系统公告"), QStringLiteral("本周六凌晨 2 点维护 30 分钟。"));
        AccountSync sync(nullptr, file);
        QVERIFY(callAndWait(sync, &AccountSync::refreshUserInfo, &AccountSync::userInfoRefreshed));
        QVERIFY(callAndWait(sync, &AccountSync::refreshSoftwareInfo, &AccountSync::softwareInfoRefreshed));
        QCOMPARE(userInfo().DAVadodName, QStringLiteral("Orvanta云手机 · 演示"));
        QCOMPARE(userInfo().AnnouncementTitle, QStringLiteral("系统公告"));
        QCOMPARE(userInfo().AnnouncementContent, QStringLiteral("本周六凌晨 2 点维护 30 分钟。"));
        QCOMPARE(userInfo().DAVadodVX, AccountRoutes::tutorPictureUrl(service));
        QCOMPARE(sync.getUserInfo().UID, 1001);
        QCOMPARE(sync.getSoftwareInfo().DAVadod64Version, QStringLiteral("30254"));
        QCOMPARE(sync.getSoftwareInfo().AndroidUpdateNote, QStringLiteral("新增批量粘贴"));
        const ServiceRequest software = service.requests(QStringLiteral("/api/SoftwareInfo")).first();
        QCOMPARE(software.method, QByteArray("GET"));
        // The software information is asked for without the login token, while the user
        // information has to carry a valid one.
        QVERIFY(!software.query.hasQueryItem(QStringLiteral("token")));
        QVERIFY(service.requests(QStringLiteral("/api/user/GetInfo")).first().tokenValid);
    }

    // A failed refresh must leave the global record as it was, not empty it or fill it in part.
    void aFailedUserCallKeepsTheRecord()
    {
        UserInfo kept;
        kept.Name = QStringLiteral("保留");
        setUserInfo(kept);
        service.setFault(QStringLiteral("/api/user/GetInfo"), Fault::Fail500);
        AccountSync sync(nullptr, file);
        const bool ok = callAndWait(sync, &AccountSync::refreshUserInfo, &AccountSync::userInfoRefreshed);
        service.setFault(QStringLiteral("/api/user/GetInfo"), Fault::None);
        QVERIFY(!ok);
        QCOMPARE(userInfo().Name, QStringLiteral("保留"));
        // A server error is tried three times in all before the failure is reported.
        QCOMPARE(service.requests(QStringLiteral("/api/user/GetInfo")).size(), 3);
    }
};

// No widgets are needed; the core application supplies the event loop in which the spies wait.
QTEST_GUILESS_MAIN(TestAccountSync)
#include "tst_accountsync.moc"
