// The lines of settings files as QSettings' INI reader takes them, held against QSettings itself: every key it
// reads is found in its own line, so that a change of it changes that line and adds none; the lines it reads
// together with the lines after them are found, and the lines it reads as written are not.

#include "inilines.h"

#include "filetree.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QByteArray byteOrderMark("\xEF\xBB\xBF");

// What QSettings reads of the bytes: each key's value.
QVariantMap readingOf(const QByteArray& bytes)
{
    // A new folder for each reading gives a new path, and QSettings shares what it has parsed by
    // path, so an earlier test's content cannot answer for these bytes. The folder goes with the
    // variable.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("read.ini"));
    // A failed write gives an empty map, which everyKeyIsFoundInItsLine rejects with its check
    // that there is at least one key.
    if (!filetree::writeFile(path, bytes))
        return {};
    const QSettings settings(path, QSettings::IniFormat);
    QVariantMap values;
    for (const QString& key : settings.allKeys())
        values.insert(key, settings.value(key));
    return values;
}

// The lines QSettings writes for the values, and nothing else.
QByteArray writtenBy(const QVariantMap& values)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("written.ini"));
    {
        // The inner block ends the QSettings object before the file is read, because its
        // destructor writes the values that are still pending.
        QSettings settings(path, QSettings::IniFormat);
        for (auto value = values.cbegin(); value != values.cend(); ++value)
            settings.setValue(value.key(), value.value());
    }
    return filetree::readFile(path);
}

// Counts LF, CR and CRLF each as one line end. A CRLF is in both of the first two counts, so it is
// taken off once: "a\r\nb\r" gives 1 + 2 - 1 = 2.
int lineEnds(const QByteArray& bytes)
{
    return bytes.count('\n') + bytes.count('\r') - bytes.count("\r\n");
}

} // namespace

// The tests build an IniLines from raw bytes and ask it for one of three things: the changed file,
// the first line read together with the next, or whether the file is damaged. changed() takes the
// lines to set, which writtenBy has QSettings itself produce, and the set of keys to take out.
class TestIniLines : public QObject {
    Q_OBJECT

private slots:
    void everyKeyIsFoundInItsLine_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("plain keys") << QByteArray("[General]\na=1\nb=2\n");
        // The first two keys are kB and k中. The other three hold no complete escape, and the line
        // must be found under the very name QSettings makes of them.
        QTest::newRow("escapes in keys") << QByteArray("k%42=1\nk%U4e2d=2\nk%4=3\nk%zz=4\nk%U4e2=5\n");
        // QSettings reads the backslash in a key as a slash, so this key is x/y. writtenBy puts it
        // under [x] as y, and it must still change this line and not add a group.
        QTest::newRow("a \\ in a key") << QByteArray("x\\y=2\n");
        QTest::newRow("spaces and tabs around") << QByteArray("  a \t= 1 \nb\t=2\n");
        QTest::newRow("= in a value") << QByteArray("a=b=c\nurl=https://host/?x=1&y=2\n");
        // An = within quotes does not end the key, so the key here is the whole quoted text.
        QTest::newRow("a quoted key") << QByteArray("\"a=b\"=1\nc=2\n");
        // [General] in any letter case adds no prefix, so t and v are plain keys, while [%General]
        // is a real group named General and gives General/u.
        QTest::newRow("groups, escaped, General and %General")
            << QByteArray("[g%41]\nk=1\n[General]\nt=2\n[%General]\nu=3\n[general]\nv=4\n");
        QTest::newRow("a group twice") << QByteArray("[s]\na=1\n[t]\nx=1\n[s]\nb=2\n");
        QTest::newRow("a group without ]") << QByteArray("[abc\nx=1\n");
        QTest::newRow("a group and more on its line") << QByteArray("[s] x=1\ny=2\n");
        // QSettings keeps the last value, so changing only the first of the two lines would leave
        // the old value being read.
        QTest::newRow("a key twice") << QByteArray("[s]\na=1\na=2\n");
        QTest::newRow("a byte-order mark before a group") << byteOrderMark + "[s]\na=1\n";
        QTest::newRow("a byte-order mark before a key") << byteOrderMark + "a=1\nb=2\n";
        QTest::newRow("a byte-order mark before spaces and a key") << byteOrderMark + "  a=1\n";
        QTest::newRow("a byte-order mark before a blank line") << byteOrderMark + "\na=1\n";
        // A ; begins a comment in the middle of a value too, but not within quotes: a is 1 and b
        // is x;y.
        QTest::newRow("comments") << QByteArray("; c=1\n  ;d=2\n# e\na=1 ; f=2\nb=\"x;y\"\n");
        QTest::newRow("CR line ends") << QByteArray("a=1\rb=2\r[s]\rc=3\r");
        QTest::newRow("CRLF line ends") << QByteArray("a=1\r\n[s]\r\nc=3\r\n");
        QTest::newRow("lists and an escaped value") << QByteArray("a=1, 2\nb=C:\\\\\nc=\\x4e2d\n");
    }

    // Each key QSettings reads set to a new value: the lines stay as many, and QSettings reads the new values.
    void everyKeyIsFoundInItsLine()
    {
        QFETCH(QByteArray, bytes);
        const IniLines lines(bytes);
        // A precondition of the rows: with a line read together with the next, one key would no
        // longer stand for one line and the count below would mean nothing.
        QVERIFY(!lines.firstJoined());
        QVariantMap values = readingOf(bytes);
        QVERIFY(!values.isEmpty());
        // Each key gets its own number, so a value written to another key's line shows up in the
        // comparison.
        int n = 0;
        for (auto value = values.begin(); value != values.end(); ++value)
            *value = QStringLiteral("new %1").arg(++n);
        const QByteArray changed = lines.changed(IniLines(writtenBy(values)), {});
        // A key that was not found would be added as a new line, perhaps with a new group, and
        // raise this count even where the values read back are right.
        QCOMPARE(lineEnds(changed), lineEnds(bytes));
        QCOMPARE(readingOf(changed), values);
    }

    // Each key QSettings reads taken out: its lines go, every other line stays, and QSettings reads no key.
    void everyKeyRemovedTakesItsLinesOut()
    {
        // The key a stands twice in its group, and both lines have to go: with one left, QSettings
        // would still read the key. The group headers stay although their groups end up empty.
        const QByteArray bytes = QByteArray("; mine\n[s]\na=1\nb=2\na=3\n[General]\nc=4\n# end\n");
        const QVariantMap values = readingOf(bytes);
        // Kept in a variable because the set below is built from a begin and an end iterator,
        // which must belong to the same list; two calls of keys() would give two lists.
        const QStringList keys = values.keys();
        const QByteArray changed = IniLines(bytes).changed(IniLines(QByteArray()), QSet<QString>(keys.cbegin(), keys.cend()));
        QCOMPARE(changed, QByteArray("; mine\n[s]\n[General]\n# end\n"));
        QVERIFY(readingOf(changed).isEmpty());
    }

    // New keys go into their group, after its last key (or its header), and a group the file lacks is added at its
    // end, once for all its keys, after a blank line; the file's own line ends are kept and taken.
    void newKeysGoIntoTheirGroup_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QVariantMap>("set");
        QTest::addColumn<QByteArray>("changed");
        const QVariantMap c{{QStringLiteral("s/c"), 3}};
        // Keys without a group: QSettings writes them under [General], so that is the header the
        // rows below expect.
        const QVariantMap xy{{QStringLiteral("x"), 1}, {QStringLiteral("y"), 2}};
        // The new line goes straight after a=1 and not at the end of the group, so the comment
        // keeps its place before the next header.
        QTest::newRow("after the group's last key") << QByteArray("[s]\na=1\n# end\n[t]\nb=2\n") << c
                                                    << QByteArray("[s]\na=1\nc=3\n# end\n[t]\nb=2\n");
        QTest::newRow("after the header of a group with no key") << QByteArray("[s]\n; none\n[t]\nb=2\n") << c
                                                                 << QByteArray("[s]\nc=3\n; none\n[t]\nb=2\n");
        // Of a group's two parts, the later one takes the key.
        QTest::newRow("after the last key of a group written twice") << QByteArray("[s]\na=1\n[t]\nb=2\n[s]\nd=4\n") << c
                                                                     << QByteArray("[s]\na=1\n[t]\nb=2\n[s]\nd=4\nc=3\n");
        QTest::newRow("two keys of a group the file lacks") << QByteArray("[t]\nb=2\n") << xy
                                                            << QByteArray("[t]\nb=2\n\n[General]\nx=1\ny=2\n");
        // The blank line already there serves as the separator, and no second one is added.
        QTest::newRow("after a blank last line") << QByteArray("[t]\nb=2\n\n") << xy
                                                 << QByteArray("[t]\nb=2\n\n[General]\nx=1\ny=2\n");
        // The last line is given its line end first; otherwise the text added would run on from
        // b=2.
        QTest::newRow("after a last line without its end") << QByteArray("[t]\nb=2") << xy
                                                           << QByteArray("[t]\nb=2\n\n[General]\nx=1\ny=2\n");
        QTest::newRow("CRLF line ends") << QByteArray("[t]\r\nb=2\r\n") << xy
                                        << QByteArray("[t]\r\nb=2\r\n\r\n[General]\r\nx=1\r\ny=2\r\n");
        QTest::newRow("an empty file") << QByteArray() << xy << QByteArray("[General]\nx=1\ny=2\n");
        // A byte-order mark alone counts as an empty file: no blank line comes before the header,
        // and the mark stays in front.
        QTest::newRow("a byte-order mark alone") << byteOrderMark << xy << byteOrderMark + "[General]\nx=1\ny=2\n";
        QTest::newRow("two groups the file lacks")
            << QByteArray("a=1\n") << QVariantMap{{QStringLiteral("s/c"), 3}, {QStringLiteral("t/d"), 4}}
            << QByteArray("a=1\n\n[s]\nc=3\n\n[t]\nd=4\n");
    }

    void newKeysGoIntoTheirGroup()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QVariantMap, set);
        QFETCH(QByteArray, changed);
        QCOMPARE(IniLines(bytes).changed(IniLines(writtenBy(set)), {}), changed);
    }

    void linesReadTogether_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("line"); // 0: none
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("backslash");
        const auto none = [](const char* name, const QByteArray& bytes) {
            QTest::newRow(name) << bytes << 0 << QByteArray() << false;
        };
        QTest::newRow("a \\ at the end") << QByteArray("a=1\npath=C:\\\nb=2\n") << 2 << QByteArray("path=C:\\") << true;
        QTest::newRow("a \\ at the end, CRLF") << QByteArray("a=1\r\npath=C:\\\r\nb=2\r\n") << 2 << QByteArray("path=C:\\")
                                               << true;
        // Backslashes pair off from the left: of three, two make one literal backslash and the
        // third joins the next line. An even number, as in the row after this, joins nothing.
        QTest::newRow("three \\ at the end") << QByteArray("path=C:\\\\\\\nb=2\n") << 1 << QByteArray("path=C:\\\\\\")
                                             << true;
        none("two \\ at the end: one", QByteArray("path=C:\\\\\nb=2\n"));
        none("a \\ before a space", QByteArray("path=C:\\ \nb=2\n"));
        QTest::newRow("a \\ at the end of a # comment") << QByteArray("# C:\\\nb=2\n") << 1 << QByteArray("# C:\\") << true;
        none("a \\ at the end of a ; comment", QByteArray("; C:\\\nb=2\n"));
        none("a \\ after a ; in a value", QByteArray("a=1;C:\\\nb=2\n"));
        QTest::newRow("a \\ at the end of a group") << QByteArray("[a\\\nb]\nc=1\n") << 1 << QByteArray("[a\\") << true;
        QTest::newRow("a quote left open") << QByteArray("a=1\ntitle=\"my phones\nb=2\n") << 2
                                           << QByteArray("title=\"my phones") << false;
        QTest::newRow("a quote left open on the last line") << QByteArray("title=\"my phones\n") << 1
                                                            << QByteArray("title=\"my phones") << false;
        // The two backslashes are a pair, so they do not escape the quote and it stays open up to
        // the one on the next line. The text reported is still only the first line.
        QTest::newRow("a quote left open after a \\ pair") << QByteArray("title=\"C:\\\\\nb=2\"\n") << 1
                                                             << QByteArray("title=\"C:\\\\") << false;
        none("quotes closed", QByteArray("title=\"my\" \"phones\"\nb=2\n"));
        none("an escaped quote", QByteArray("title=say \\\"hi\nb=2\n"));
        none("a quote in a ; comment", QByteArray("; say \"hi\nb=2\n"));
        QTest::newRow("a quote in a # comment") << QByteArray("# say \"hi\nb=2\n") << 1 << QByteArray("# say \"hi") << false;
        // The mark is not part of the line: the text reported begins with the quote.
        QTest::newRow("a quote after a byte-order mark") << byteOrderMark + "\"x\na=1\n" << 1 << QByteArray("\"x") << false;
    }

    void linesReadTogether()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, line);
        QFETCH(QByteArray, text);
        QFETCH(bool, backslash);
        const std::optional<IniLines::JoinedLine> joined = IniLines(bytes).firstJoined();
        // No joined line is compared as number 0, empty text and false, the values the none rows
        // carry.
        QCOMPARE(joined ? joined->number : 0, line);
        QCOMPARE(joined ? joined->text : QByteArray(), text);
        QCOMPARE(joined && joined->backslash, backslash);
    }

    // In these rows a file is damaged when it holds NUL bytes and neither a key nor a group. One
    // readable key or header before them is enough to count as not damaged, and so is having no
    // NUL bytes, as with comments only or an empty file.
    void damaged_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("damaged");
        QTest::newRow("NUL bytes") << QByteArray(64, '\0') << true;
        QTest::newRow("NUL bytes and line ends") << QByteArray(8, '\0') + "\n\n" + QByteArray(8, '\0') << true;
        QTest::newRow("a key, then NUL bytes") << QByteArray("a=1\n") + QByteArray(64, '\0') << false;
        QTest::newRow("a group, then NUL bytes") << QByteArray("[s]\n") + QByteArray(64, '\0') << false;
        QTest::newRow("comments only") << QByteArray("; mine\n# mine\n") << false;
        QTest::newRow("nothing") << QByteArray() << false;
    }

    void damaged()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, damaged);
        QCOMPARE(IniLines(bytes).damaged(), damaged);
    }
};

// No GUI application is needed: reading and writing settings files takes QtCore only, so the test
// runs without a display.
QTEST_GUILESS_MAIN(TestIniLines)
#include "tst_inilines.moc"
