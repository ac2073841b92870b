// The location dialog's rules without a page: which messages carry a location, what the map page is given (the
// map library's settings, the server's port and key), and the history file (its lines, the 100-record limit, a
// save that fails).

#include "fileoverride.h"
#include "heldlock.h"
#include "gpshistory.h"
#include "gpslocation.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>


namespace {

// A file that cannot be opened reads as empty bytes, so a missing file shows up as a failed
// comparison in the calling test.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opened without the Text flag, so "\r\n" in a test row reaches the disk unchanged on any
// platform. The bytes are flushed when the file object goes out of scope.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // On failure this returns from the helper alone; the test is marked as failed, but its
    // remaining lines still run unless it checks for that.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QStringList fieldsOf(const GpsRecord& record)
{
    return {record.time, record.phone, record.address, record.status};
}

// The fields stand in the order of a line in the file. The number is not padded, so 100 gives
// "00:00:100": a distinct text rather than a real time.
GpsRecord numbered(int n)
{
    return {QStringLiteral("2026-01-01 00:00:%1").arg(n), QStringLiteral("dev%1").arg(n), QStringLiteral("地址%1").arg(n),
            QStringLiteral("定位成功")};
}

// The same record as numbered(n), spelled out as the file should hold it; the two must change
// together. No line end is included, so callers append "\n" or "\r\n".
QByteArray line(int n)
{
    return QStringLiteral("2026-01-01 00:00:%1,dev%1,地址%1,定位成功").arg(n).toUtf8();
}

} // namespace

// Test slots run in the order declared, and each one with a matching _data slot runs once per row.
// The folder and the path are all they share, and init() renews both.
class TestGpsHistory : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir;
    QString path;

private slots:
    // Runs before every test and every data row. The assignment creates the new folder first, then
    // deletes the previous one with its contents. The variables are cleared because mapPage()
    // leaves them set, and mapSettingsFromTheFile() needs them absent.
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        // This only builds the name; no file exists until a test writes one or a record is saved.
        path = dir->filePath(QStringLiteral("gpsPosition.txt"));
        qunsetenv("ORVANTA_MAP_URL");
        qunsetenv("ORVANTA_MAP_KEY");
    }

    // In refused rows the numbers and the address are fillers: messages() returns before comparing
    // them.
    void messages_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<double>("lng");
        QTest::addColumn<double>("lat");
        QTest::addColumn<QString>("address");
        QTest::newRow("full") << R"({"type":"1","lng":116.5,"lat":39.25,"province":"北京市","city":"北京市",)"
                                 R"("district":"东城区","street":"长安街","streetNumber":"1号"})"
                              << true << 116.5 << 39.25 << "北京市北京市东城区长安街1号";
        QTest::newRow("no address parts") << R"({"lng":-0.5,"lat":51.5})" << true << -0.5 << 51.5 << "";
        // Both limits are inclusive: -180 and 90 pass here, while 180.5 and -90.01 are refused
        // below.
        QTest::newRow("the corners") << R"({"lng":-180,"lat":90})" << true << -180.0 << 90.0 << "";
        QTest::newRow("markup stays text") << R"({"lng":1,"lat":2,"street":"<b>x</b>"})" << true << 1.0 << 2.0
                                           << "<b>x</b>";
        // A number sent as text is refused rather than converted, even though "116.5" would parse.
        QTest::newRow("lng a text") << R"({"lng":"116.5","lat":39.25})" << false << 0.0 << 0.0 << "";
        QTest::newRow("lat missing") << R"({"lng":116.5})" << false << 0.0 << 0.0 << "";
        QTest::newRow("lng past 180") << R"({"lng":180.5,"lat":0})" << false << 0.0 << 0.0 << "";
        QTest::newRow("lat past -90") << R"({"lng":0,"lat":-90.01})" << false << 0.0 << 0.0 << "";
        QTest::newRow("not JSON") << "lng lat update" << false << 0.0 << 0.0 << "";
        QTest::newRow("an array") << "[1,2]" << false << 0.0 << 0.0 << "";
    }

    void messages()
    {
        QFETCH(QString, message);
        QFETCH(bool, valid);
        const std::optional<GpsLocation> location = parseGpsLocation(message);
        // Checked before any use of the value: a mismatch returns here, so the dereferences below
        // never meet an empty optional.
        QCOMPARE(location.has_value(), valid);
        if (!valid)
            return;
        QTEST(location->lng, "lng");
        QTEST(location->lat, "lat");
        QTEST(location->address(), "address");
    }

    void mapPage_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("source"); // the one outside source of the page's policy; empty: none
        // Holds each character that HTML escaping must handle, plus a placeholder: if filled text
        // were scanned again, the {{MAP}} inside the key would be replaced too.
        const QString markupKey = QStringLiteral("a\"<b>&'c {{MAP}}");
        // An https address alone is not enough: with an empty key the library counts as unusable,
        // so no source is expected.
        QTest::newRow("no key") << "https://maps.example/api?v=2.0" << "" << 9876 << "";
        QTest::newRow("plain http") << "http://maps.example/api?v=2.0" << "k" << 9876 << "";
        QTest::newRow("a file") << "file:///tmp/api.js" << "k" << 9876 << "";
        QTest::newRow("a host that is no plain name") << "https://maps.example%20x/api" << "k" << 9876 << "";
        // The policy gets scheme and host only; the path and the query are dropped. A port given
        // in the address stays, as the next row shows.
        QTest::newRow("https, a key with markup, quotes and a placeholder")
            << "https://maps.example/api?v=2.0&x=1" << markupKey << 9876 << "https://maps.example";
        QTest::newRow("https on a port of its own") << "https://maps.example:8443/api" << "k" << 9876
                                                    << "https://maps.example:8443";
        // Port 0 stands for no server: its place in the policy stays empty, while the map library
        // is still allowed.
        QTest::newRow("no server") << "https://maps.example/api" << "k" << 0 << "https://maps.example";
    }

    // The page takes everything from the client: the policy names the library's origin and the server's exact
    // address or nothing, the settings arrive intact, each placeholder filled once.
    void mapPage()
    {
        QFETCH(QString, script);
        QFETCH(QString, key);
        QFETCH(int, port);
        QFETCH(QString, source);
        // The settings file is looked up in the current folder, so the test moves to the fresh
        // one, where no set.ini exists.
        QVERIFY(QDir::setCurrent(dir->path()));
        qputenv("ORVANTA_MAP_URL", script.toUtf8());
        qputenv("ORVANTA_MAP_KEY", key.toUtf8());
        const MapLibrary library = mapLibrarySetting();
        QCOMPARE(library.usable(), !source.isEmpty());
        // A small page with {{MAP}} twice, to show that each occurrence is filled. The "|" lets
        // the test split the policy from the settings tag.
        const QString page = QStringLiteral("script-src 'self' {{MAP}}; connect-src {{SERVER}} {{MAP}}|"
                                            "<meta name=\"orvanta-map\" content=\"{{SETTINGS}}\">");
        const QString html = mapPageHtml(page, {quint16(port), QStringLiteral("k3y"), library});
        const QString server = port ? QStringLiteral("ws://127.0.0.1:%1").arg(port) : QString();
        const QString policy = html.section(QLatin1Char('|'), 0, 0);
        // Both values go in with one arg() call, so text from the first is not searched for
        // markers of the second. With port 0 the expected policy keeps two spaces after
        // connect-src.
        QCOMPARE(policy, QStringLiteral("script-src 'self' %1; connect-src %2 %1").arg(source, server));

        // Takes everything after the opening quote and cuts the two characters that close the
        // attribute and the tag.
        const QString content = html.section(QStringLiteral("content=\""), 1).chopped(2);
        // A raw quote would end the attribute early and cut the JSON short, so it has to arrive
        // escaped.
        QVERIFY(!content.contains(QLatin1Char('"')) && !content.contains(QLatin1Char('<')));
        // The ampersand is decoded last. Decoded first, an escaped "&amp;quot;" would become
        // "&quot;" and then a bare quote, losing the original text.
        const QString json = QString(content)
                                 .replace(QLatin1String("&quot;"), QLatin1String("\""))
                                 .replace(QLatin1String("&lt;"), QLatin1String("<"))
                                 .replace(QLatin1String("&gt;"), QLatin1String(">"))
                                 .replace(QLatin1String("&amp;"), QLatin1String("&"));
        const QJsonObject settings = QJsonDocument::fromJson(json.toUtf8()).object();
        QCOMPARE(settings.value("port").toInt(), port);
        QCOMPARE(settings.value("pageKey").toString(), QStringLiteral("k3y"));
        // An unusable library's key is withheld: the plain http row sets "k", yet the page
        // receives an empty key.
        QCOMPARE(settings.value("key").toString(), source.isEmpty() ? QString() : key);
        QCOMPARE(QUrl(settings.value("map").toString()), source.isEmpty() ? QUrl() : QUrl(script));
        QCOMPARE(mapPageAddress(), QUrl(QStringLiteral("qrc:/resource/gpsweb/gpsindex.html")));
    }

    void mapSettingsFromTheFile()
    {
        QVERIFY(QDir::setCurrent(dir->path()));
        QCOMPARE(mapLibrarySetting().key, QString());
        QVERIFY(!mapLibrarySetting().usable());
        // The relative name lands in the temporary folder because of setCurrent() above. It is
        // written after the first two checks, which need the file to be absent; the next call sees
        // the new values, so nothing is kept from the earlier calls.
        writeAll(QStringLiteral("set.ini"), "[General]\nmapScriptUrl=https://maps.example/api\nmapKey=abc\n");
        const MapLibrary library = mapLibrarySetting();
        QCOMPARE(library.script, QUrl(QStringLiteral("https://maps.example/api")));
        QCOMPARE(library.key, QStringLiteral("abc"));
        QVERIFY(library.usable());
    }

    void lines_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QList<QStringList>>("rows");
        const QString ok = QStringLiteral("定位成功");
        // Empty bytes make lines() skip the write, so the history reads a path that does not exist
        // and yields no records.
        QTest::newRow("missing file") << QByteArray() << QList<QStringList>();
        QTest::newRow("four fields, empty phone and address")
            << QByteArray("2026-01-02 03:04:05,,,定位成功\n") << QList<QStringList>{{"2026-01-02 03:04:05", "", "", ok}};
        // A line with too few fields is passed over without ending the read: the record after it
        // still arrives.
        QTest::newRow("three fields skipped")
            << QByteArray("a,b,c\nt,p,addr,定位成功\n") << QList<QStringList>{{"t", "p", "addr", ok}};
        // Time and phone are taken from the left and the status from the right; whatever lies
        // between, commas included, is the address.
        QTest::newRow("five fields: the address whole")
            << QByteArray("t,p,北京市,东城区,定位成功\n") << QList<QStringList>{{"t", "p", "北京市,东城区", ok}};
        QTest::newRow("six fields") << QByteArray("t,p,a,b,c,定位成功\n") << QList<QStringList>{{"t", "p", "a,b,c", ok}};
    }

    void lines()
    {
        QFETCH(QByteArray, file);
        QFETCH(QList<QStringList>, rows);
        if (!file.isEmpty())
            writeAll(path, file);
        GpsHistory history(path);
        history.read();
        QList<QStringList> got;
        for (const GpsRecord& record : history.records())
            got << fieldsOf(record);
        QCOMPARE(got, rows);
    }

    // An address holding "," is written as it is and reads back whole.
    void roundTrip()
    {
        GpsHistory history(path);
        QVERIFY(history.add({QStringLiteral("t"), QStringLiteral("d1"), QStringLiteral("a,b"), QStringLiteral("定位成功")}));
        QCOMPARE(readAll(path), QStringLiteral("t,d1,a,b,定位成功\n").toUtf8());
        GpsHistory again(path);
        again.read();
        // value(0) yields an empty record if nothing was read, so the comparison fails instead of
        // the list access asserting.
        QCOMPARE(fieldsOf(again.records().value(0)), (QStringList{"t", "d1", "a,b", "定位成功"}));
    }

    void the101stDropsTheOldest()
    {
        GpsHistory history(path);
        // Fills the file with records 0 to 99. The later use of numbered(100) and at(99) relies on
        // maxRecords being 100.
        for (int n = 0; n < GpsHistory::maxRecords; ++n)
            QVERIFY(history.add(numbered(n)));
        GpsHistory again(path);
        again.read();
        QVERIFY(again.add(numbered(100)));
        const QList<QByteArray> lines = readAll(path).split('\n');
        QCOMPARE(lines.size(), GpsHistory::maxRecords + 1); // the last line end leaves an empty part
        // Record 0 is gone and record 1 leads, so the new one sits at index 99.
        QCOMPARE(lines.first(), QStringLiteral("2026-01-01 00:00:1,dev1,地址1,定位成功").toUtf8());
        QCOMPARE(lines.at(99), QStringLiteral("2026-01-01 00:00:100,dev100,地址100,定位成功").toUtf8());
        QCOMPARE(again.records().size(), GpsHistory::maxRecords);
    }

    // Lines of a person's in the file (notes, a record cut short by hand) stay where they are as records are added,
    // whether the dialog saves at once or a worker saves once another process let the lock go; only the oldest
    // records past 100 go.
    void handWrittenLinesStay_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after"); // before the record added
        QTest::addColumn<int>("records");
        const QByteArray added = line(1) + "\n";
        const QByteArray notes = QStringLiteral("# 我的位置\n2026-01-01 00:00:0,dev0,上海,定位成功\n上海,浦东\n\n").toUtf8();
        QTest::newRow("a note and a line of fewer fields") << notes << notes + added << 2;
        // The added line takes the line end already used in the file.
        const QByteArray crlf = QStringLiteral("2026-01-01 00:00:0,dev0,上海,定位成功\r\n手写的备注\r\n").toUtf8();
        QTest::newRow("CRLF line ends") << crlf << crlf + line(1) + "\r\n" << 2;
        // The unfinished last line is closed first; otherwise the note and the new record would
        // run together. The note is no record, hence a count of 1.
        QTest::newRow("no line end at the end") << QStringLiteral("手写的备注").toUtf8()
                                                << QStringLiteral("手写的备注\n").toUtf8() + added << 1;
        QByteArray full = QStringLiteral("我的记录：\n").toUtf8();
        // Records 2 to 101 make exactly 100, with a note after the first of them. Age goes by
        // place in the file, not by time: record 1, added last, has the lowest number, yet record
        // 2 is dropped.
        for (int n = 2; n < 2 + GpsHistory::maxRecords; ++n)
            full += line(n) + (n == 2 ? QStringLiteral("\n（上面这条是测试）\n").toUtf8() : QByteArray("\n"));
        QByteArray trimmed = full;
        // The extra 1 removes the record's line end as well, so no blank line is expected in its
        // place.
        trimmed.remove(trimmed.indexOf(line(2)), line(2).size() + 1);
        QTest::newRow("the oldest record past 100 goes, the notes stay") << full << trimmed + added << GpsHistory::maxRecords;
    }

    void handWrittenLinesStay()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFETCH(int, records);
        // Both rounds must end with the same bytes, so each starts by writing the file anew.
        for (const bool lockHeld : {false, true}) {
            writeAll(path, before);
            GpsHistory history(path);
            history.read();
            auto held = std::make_unique<HeldLock>(path + QStringLiteral(".lock"));
            if (!lockHeld)
                held.reset();
            QVERIFY(history.add(numbered(1)));
            held.reset();
            // Retries while events are processed, since in the second round a worker writes only
            // after the lock is released. A plain comparison could read the file too early.
            QTRY_COMPARE(readAll(path), after);
            // A new object reads from the disk, so the count does not rest on what the first one
            // holds in memory.
            GpsHistory next(path);
            next.read();
            QCOMPARE(next.records().size(), records);
            QCOMPARE(fieldsOf(next.records().last()), fieldsOf(numbered(1)));
        }
    }

    // The folder read-only: the save fails and says why, the file stays as it was and no temporary file is left;
    // the record holds, and the next record added once the folder may be written is saved with it, also by
    // another dialog.
    void unwritableKeepsTheOldFileAndTheRecord()
    {
        const QByteArray before("t,p,old,定位成功\n");
        writeAll(path, before);
        GpsHistory history(path);
        history.read();
        // Without write permission on the folder no new entry can be created in it, the lock file
        // included, though the data file stays readable.
        QVERIFY(QFile::setPermissions(dir->path(), QFile::ReadOwner | QFile::ExeOwner));
        SaveResult saved;
        {
            const WithoutFileOverride asUser;
            saved = history.add(numbered(1));
        }
        // Restored before any check, because a failing check returns at once and would leave a
        // folder that cannot be emptied on cleanup.
        QVERIFY(QFile::setPermissions(dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(!saved);
        // The cause names the lock file: the save stops there, before the data file is touched.
        QCOMPARE(saved.cause, QStringLiteral("无法使用锁文件“gpsPosition.txt.lock”（权限不足）"));
        QCOMPARE(readAll(path), before);
        QCOMPARE(history.records().size(), 2);
        // Hidden files are listed too, so a leftover with a leading dot would also be noticed.
        QCOMPARE(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"gpsPosition.txt"});

        GpsHistory another(path);
        another.read();
        // The file holds one record, yet a second object sees two: the unsaved record is shared
        // between objects on the same path, not kept by the first alone.
        QCOMPARE(another.records().size(), 2);
        QVERIFY(another.add(numbered(2)));
        QCOMPARE(readAll(path), before + QStringLiteral("2026-01-01 00:00:1,dev1,地址1,定位成功\n"
                                                        "2026-01-01 00:00:2,dev2,地址2,定位成功\n").toUtf8());
        QCOMPARE(another.records().size(), 3);
    }

    // Another process holds the file's lock (a client stopped while it saved): adding a record in the dialog never
    // waits for it (the call returns well within the lock's wait, with nothing to tell yet), the record holds;
    // a worker waits for the lock, and once it is let go within that wait, the file holds the record.
    void heldLockIsWaitedForAwayFromTheWindow()
    {
        const QByteArray before("t,p,old,定位成功\n");
        writeAll(path, before);
        GpsHistory history(path);
        history.read();
        HeldLock held(path + QStringLiteral(".lock"));
        QVERIFY(held.isHeld());
        QElapsedTimer clock;
        clock.start();
        // Success here means only that nothing has failed so far; the file is still unchanged, as
        // the bytes read next show.
        const SaveResult saved = history.add(numbered(1));
        const qint64 tookMs = clock.elapsed();
        // Read before the release, since afterwards the worker may write at any moment.
        const QByteArray meanwhile = readAll(path);
        // Released ahead of the checks, so the worker gets the lock within its wait however they
        // turn out.
        held.release();
        QVERIFY2(tookMs < saveLockWaitMs, qPrintable(QString::number(tookMs)));
        QVERIFY(saved);
        QCOMPARE(meanwhile, before);
        QCOMPARE(history.records().size(), 2);
        QTRY_COMPARE(readAll(path), before + QStringLiteral("2026-01-01 00:00:1,dev1,地址1,定位成功\n").toUtf8());
        GpsHistory next(path);
        next.read();
        QCOMPARE(next.records().size(), 2);
    }
};

// Runs with a core application and no display; its event loop is what the retrying comparisons
// use.
QTEST_GUILESS_MAIN(TestGpsHistory)
#include "tst_gpshistory.moc"
