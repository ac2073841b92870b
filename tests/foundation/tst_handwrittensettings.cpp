// "set.ini" as people write it by hand, changed by a client process as the settings dialog changes it: the file
// afterwards is the one the user wrote, byte for byte, but for the changed key's line (or the new key's), and a
// new process reads it as the client reads it at its next start. A line the reader joins with the lines after
// it is named in the box and the file is left as written; a file of nothing readable is kept aside under a name
// of its own and the settings saved afresh.

#include "commandprocess.h"
#include "filetree.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QByteArray byteOrderMark("\xEF\xBB\xBF");

// A client process setting options (tests/foundation/pendingsaver.cpp).
QStringList clientCommand(const QString& folder)
{
    return {QStringLiteral(PENDINGSAVER_PATH), folder};
}

QStringList sorted(QStringList lines)
{
    lines.sort();
    return lines;
}

// text in UTF-16 (width 2) or UTF-32 (width 4) after its byte-order mark, as a Windows editor saves "Unicode".
QByteArray wide(const QString& text, int width, bool bigEndian)
{
    QByteArray bytes;
    for (const uint c : QString(QChar(QChar::ByteOrderMark) + text).toUcs4()) {
        for (int i = 0; i < width; ++i)
            bytes += char((c >> (8 * (bigEndian ? width - 1 - i : i))) & 0xFF);
    }
    return bytes;
}

// What QSettings makes of raw bytes in a file without a byte-order mark: a Latin-1 character for each.
QString latin1Of(const char* utf8)
{
    return QString::fromLatin1(QByteArray(utf8));
}

} // namespace

class TestHandWrittenSettings : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> folder; // the client's working folder

    QString settingsPath() const { return folder->filePath(QStringLiteral("set.ini")); }

    QStringList entries() const
    {
        return QDir(folder->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    }

    // Sets the file, runs the command in a client process, and compares what the user is told, the file, and what
    // a new process reads of it.
    void change(const QByteArray& before, const QString& command, const QByteArray& after, const QString& told,
                const QStringList& values)
    {
        QVERIFY(filetree::writeFile(settingsPath(), before));
        QStringList toldLines;
        for (const QString& line : CommandProcess(clientCommand(folder->path())).send(command)) {
            if (line.startsWith(QLatin1String("told: ")))
                toldLines << line.mid(6);
        }
        const QStringList aside = QDir(folder->path()).entryList({QStringLiteral("set.ini.damaged-*")}, QDir::Files);
        QCOMPARE(toldLines, told.isEmpty() ? QStringList() : QStringList{told.arg(settingsPath(), aside.value(0))});
        QCOMPARE(filetree::readFile(settingsPath()), after);
        QCOMPARE(sorted(CommandProcess(clientCommand(folder->path())).send(QStringLiteral("values"))), sorted(values));
    }

private slots:
    void init()
    {
        folder = std::make_unique<QTemporaryDir>();
        QVERIFY(folder->isValid());
    }

    // Another key than the ones the user wrote is changed (or added): every line of theirs stays as it is.
    void anotherKeyChanges_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<QString>("told"); // %1: the file's path
        QTest::addColumn<QStringList>("values");

        QTest::newRow("a byte-order mark")
            << byteOrderMark + "[General]\nhs_main_cloud=50\nqqGroup=12345\n" << "int hs_main_cloud 31"
            << byteOrderMark + "[General]\nhs_main_cloud=31\nqqGroup=12345\n" << QString()
            << QStringList{"value: hs_main_cloud=31", "value: qqGroup=12345"};
        QTest::newRow("CRLF line ends")
            << QByteArray("[General]\r\nqqGroup=12345\r\nhs_main_cloud=50\r\n") << "int hs_main_cloud 31"
            << QByteArray("[General]\r\nqqGroup=12345\r\nhs_main_cloud=31\r\n") << QString()
            << QStringList{"value: hs_main_cloud=31", "value: qqGroup=12345"};
        QTest::newRow("CRLF line ends, a new key")
            << QByteArray("[General]\r\nqqGroup=12345\r\n\r\n[ExitOptions]\r\nNoPrompt=true\r\n") << "int hs_main_cloud 31"
            << QByteArray("[General]\r\nqqGroup=12345\r\nhs_main_cloud=31\r\n\r\n[ExitOptions]\r\nNoPrompt=true\r\n")
            << QString() << QStringList{"value: ExitOptions/NoPrompt=true", "value: hs_main_cloud=31", "value: qqGroup=12345"};
        QTest::newRow("; and # comments")
            << QStringLiteral("; 我的设置\n# 别改这里\n[General]\n; 画面大小\nhs_main_cloud=50\n# 群号\nqqGroup=12345\n").toUtf8()
            << "int hs_main_cloud 31"
            << QStringLiteral("; 我的设置\n# 别改这里\n[General]\n; 画面大小\nhs_main_cloud=31\n# 群号\nqqGroup=12345\n").toUtf8()
            << QString() << QStringList{"value: hs_main_cloud=31", "value: qqGroup=12345"};
        QTest::newRow("\\ at the end of a line")
            << QByteArray("[General]\npath=C:\\\nqqGroup=12345\nhs_main_cloud=50\n") << "int hs_main_cloud 31"
            << QByteArray("[General]\npath=C:\\\nqqGroup=12345\nhs_main_cloud=50\n")
            << QStringLiteral("无法保存“%1”：第 2 行“path=C:\\”以“\\”结尾，读取时会把下一行并入它，文件保持原样（行尾的“\\”应写成“\\\\”）。")
            << QStringList{"value: hs_main_cloud=50", "value: path=C:qqGroup=12345"};
        QTest::newRow("an unmatched \"")
            << QByteArray("[General]\ntitle=\"my phones\nqqGroup=12345\nhs_main_cloud=50\n") << "int hs_main_cloud 31"
            << QByteArray("[General]\ntitle=\"my phones\nqqGroup=12345\nhs_main_cloud=50\n")
            << QStringLiteral("无法保存“%1”：第 2 行“title=\"my phones”中的引号没有配对，读取时会把其后各行并入它，文件保持原样。")
            << QStringList{"value: title=my phones", "qqGroup=12345", "hs_main_cloud=50"}; // one value over three lines
        QTest::newRow("; in a value")
            << QByteArray("[General]\nmapKey=abc;def\nhs_main_cloud=50\n") << "int hs_main_cloud 31"
            << QByteArray("[General]\nmapKey=abc;def\nhs_main_cloud=31\n") << QString()
            << QStringList{"value: hs_main_cloud=31", "value: mapKey=abc"};
        QTest::newRow("Chinese values")
            << QStringLiteral("[General]\nname=云手机\nhs_main_cloud=50\n").toUtf8() << "int hs_main_cloud 31"
            << QStringLiteral("[General]\nname=云手机\nhs_main_cloud=31\n").toUtf8() << QString()
            << QStringList{"value: hs_main_cloud=31", QStringLiteral("value: name=") + latin1Of("云手机")};
        QTest::newRow("Chinese values after a byte-order mark")
            << byteOrderMark + QStringLiteral("[General]\nname=云手机\nhs_main_cloud=50\n").toUtf8() << "int hs_main_cloud 31"
            << byteOrderMark + QStringLiteral("[General]\nname=云手机\nhs_main_cloud=31\n").toUtf8() << QString()
            << QStringList{"value: hs_main_cloud=31", QStringLiteral("value: name=云手机")};
        QTest::newRow("Latin-1 values")
            << QByteArray("[General]\ncity=M\xfcnchen\nhs_main_cloud=50\n") << "int hs_main_cloud 31"
            << QByteArray("[General]\ncity=M\xfcnchen\nhs_main_cloud=31\n") << QString()
            << QStringList{"value: hs_main_cloud=31", QStringLiteral("value: city=München")};
        QTest::newRow("a file of NUL bytes")
            << QByteArray(4096, '\0') << "int hs_main_cloud 31" << QByteArray("[General]\nhs_main_cloud=31\n")
            << QStringLiteral("“%1”已损坏，没有一行可读的设置，已改名为“%2”保留，设置已重新保存。")
            << QStringList{"value: hs_main_cloud=31"};
        // The client's own limit, 17 MiB in all: a comment the user pasted in.
        const QByteArray head("[General]\nhs_main_cloud=50\n; ");
        const QByteArray large = head + QByteArray((17 << 20) - head.size() - 1, 'x') + '\n';
        QTest::newRow("over the client's size limit")
            << large << "int hs_main_cloud 31" << large
            << QStringLiteral("无法保存“%1”：文件有 17 MB，超过了本客户端读取设置文件的上限 16 MB，文件保持原样"
                              "（请删去其中不需要的内容，或把它移到别处，客户端会重新建立它）。")
            << QStringList{"value: hs_main_cloud=50"};
        QTest::newRow("blank lines")
            << QByteArray("\n\n[General]\n\nhs_main_cloud=50\n\n\nqqGroup=12345\n\n") << "int hs_main_cloud 31"
            << QByteArray("\n\n[General]\n\nhs_main_cloud=31\n\n\nqqGroup=12345\n\n") << QString()
            << QStringList{"value: hs_main_cloud=31", "value: qqGroup=12345"};
        QTest::newRow("keys in a hand order, a new key")
            << QByteArray("[General]\nzeta=1\nhs_main_cloud=50\nalpha=2\n[ExitOptions]\nNoPrompt=true\n") << "int hs_min_cloud 9"
            << QByteArray("[General]\nzeta=1\nhs_main_cloud=50\nalpha=2\nhs_min_cloud=9\n[ExitOptions]\nNoPrompt=true\n")
            << QString()
            << QStringList{"value: ExitOptions/NoPrompt=true", "value: alpha=2", "value: hs_main_cloud=50",
                           "value: hs_min_cloud=9", "value: zeta=1"};
        QTest::newRow("a key the client does not know")
            << QByteArray("[General]\nmyOwnKey=hello\nhs_main_cloud=50\n") << "int hs_main_cloud 31"
            << QByteArray("[General]\nmyOwnKey=hello\nhs_main_cloud=31\n") << QString()
            << QStringList{"value: hs_main_cloud=31", "value: myOwnKey=hello"};
        QTest::newRow("keys without a [General] line")
            << QByteArray("hs_main_cloud=50\nqqGroup=12345\n") << "int hs_main_cloud 31"
            << QByteArray("hs_main_cloud=31\nqqGroup=12345\n") << QString()
            << QStringList{"value: hs_main_cloud=31", "value: qqGroup=12345"};
        QTest::newRow("spaces and a comment around a value")
            << QStringLiteral("[General]\n  hs_main_cloud = 50   ; 大小\n").toUtf8() << "int hs_main_cloud 31"
            << QStringLiteral("[General]\n  hs_main_cloud = 31   ; 大小\n").toUtf8() << QString()
            << QStringList{"value: hs_main_cloud=31"};
        QTest::newRow("a key written twice: the reader's, the last")
            << QByteArray("[General]\nhs_main_cloud=10\nhs_main_cloud=50\n") << "int hs_main_cloud 31"
            << QByteArray("[General]\nhs_main_cloud=10\nhs_main_cloud=31\n") << QString()
            << QStringList{"value: hs_main_cloud=31"};
        QTest::newRow("no line end at the end, a new group")
            << QByteArray("[ExitOptions]\nNoPrompt=true") << "int hs_main_cloud 31"
            << QByteArray("[ExitOptions]\nNoPrompt=true\n\n[General]\nhs_main_cloud=31\n") << QString()
            << QStringList{"value: ExitOptions/NoPrompt=true", "value: hs_main_cloud=31"};
        QTest::newRow("no line end at the end, a new key there")
            << QByteArray("[General]\nqqGroup=12345") << "int hs_main_cloud 31"
            << QByteArray("[General]\nqqGroup=12345\nhs_main_cloud=31") << QString()
            << QStringList{"value: hs_main_cloud=31", "value: qqGroup=12345"};
        // A hot key cleared in the settings dialog: its line goes, the comment above it stays.
        QTest::newRow("a key taken out")
            << QStringLiteral("[General]\n; 快捷键\nhotkeyPaste=Ctrl+E\nhs_main_cloud=50\n").toUtf8() << "remove hotkeyPaste"
            << QStringLiteral("[General]\n; 快捷键\nhs_main_cloud=50\n").toUtf8() << QString()
            << QStringList{"value: hs_main_cloud=50"};
        // The reader takes the mark as part of a key on the first line: that key is not the client's, and the
        // client's own goes in beside it.
        QTest::newRow("a byte-order mark before a key")
            << byteOrderMark + "hs_main_cloud=50\n" << "int hs_main_cloud 31" << byteOrderMark + "hs_main_cloud=50\nhs_main_cloud=31\n"
            << QString() << QStringList{QStringLiteral("value: ") + QString::fromLatin1(byteOrderMark) + QStringLiteral("hs_main_cloud=50"), "value: hs_main_cloud=31"};
    }

    void anotherKeyChanges()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, command);
        QFETCH(QByteArray, after);
        QFETCH(QString, told);
        QFETCH(QStringList, values);
        change(before, command, after, told, values);
        const QStringList aside = QDir(folder->path()).entryList({QStringLiteral("set.ini.damaged-*")}, QDir::Files);
        if (before.count('\0') == before.size()) { // kept whole under a name of its own, beside the new file
            QCOMPARE(aside.size(), 1);
            QVERIFY2(QRegularExpression(QStringLiteral("^set\\.ini\\.damaged-\\d{8}-\\d{6}$")).match(aside.first()).hasMatch(),
                     qPrintable(aside.first()));
            QCOMPARE(filetree::readFile(folder->filePath(aside.first())), before);
        }
        QCOMPARE(entries(), QStringList{QStringLiteral("set.ini")} + aside);
    }

    // Text in an encoding QSettings takes no key from (its keys come out with NUL bytes in them): named by the
    // byte-order mark, and the file stays as written, where the change used to go in as single bytes.
    void wideTextIsNamed_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("bigEndian");
        QTest::newRow("UTF-16 LE") << 2 << false;
        QTest::newRow("UTF-16 BE") << 2 << true;
        QTest::newRow("UTF-32 LE") << 4 << false;
        QTest::newRow("UTF-32 BE") << 4 << true;
    }

    void wideTextIsNamed()
    {
        QFETCH(int, width);
        QFETCH(bool, bigEndian);
        const QByteArray text = wide(QStringLiteral("[General]\r\nname=云手机\r\nhs_main_cloud=50\r\n"), width, bigEndian);
        QVERIFY(filetree::writeFile(settingsPath(), text));
        const QStringList lines = CommandProcess(clientCommand(folder->path())).send(QStringLiteral("int hs_main_cloud 31"));
        QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^told: "))),
                 QStringList{QStringLiteral("told: 无法保存“%1”：文件是 %2 编码的文本，客户端读不出其中的设置，文件保持原样"
                                            "（请用文本编辑器把它另存为 UTF-8 编码）。")
                                 .arg(settingsPath(), QString::fromLatin1(QTest::currentDataTag()))});
        QCOMPARE(filetree::readFile(settingsPath()), text);
        QCOMPARE(entries(), QStringList{QStringLiteral("set.ini")});
    }

    // "set.ini" a link that leads to no file a save could write: the box names the link and what is wrong with
    // it, in words the user can mend it by, and every link and file stays as it was.
    void brokenLinkIsNamed_data()
    {
        QTest::addColumn<QStringList>("links"); // name, target, name, target...
        QTest::addColumn<QString>("told");      // %1: the file's path, %2: the folder's
        QTest::newRow("into a missing folder")
            << QStringList{"set.ini", "gone/set.ini"}
            << QStringLiteral("无法保存“%1”：它是指向“%2/gone/set.ini”的符号链接，而文件夹“%2/gone”不存在（请建立这个文件夹，或删除这个链接）。");
        QTest::newRow("into a file that is no folder")
            << QStringList{"set.ini", "plain/set.ini"}
            << QStringLiteral("无法保存“%1”：它是指向“%2/plain/set.ini”的符号链接，而“%2/plain”不是文件夹（请改正这个链接）。");
        const QString loop = QStringLiteral("无法保存“%1”：它是一个符号链接，链接又指回了自己（循环链接），找不到要写入的文件"
                                            "（请删除这个链接，或让它指向一个文件）。");
        QTest::newRow("a loop of two links") << QStringList{"set.ini", "other.ini", "other.ini", "set.ini"} << loop;
        QTest::newRow("a link to itself") << QStringList{"set.ini", "set.ini"} << loop;
    }

    void brokenLinkIsNamed()
    {
        QFETCH(QStringList, links);
        QFETCH(QString, told);
        QVERIFY(filetree::writeFile(folder->filePath(QStringLiteral("plain")), "a file of the user's"));
        for (int i = 0; i + 1 < links.size(); i += 2)
            QVERIFY(QFile::link(links[i + 1], folder->filePath(links[i])));
        const QStringList before = entries();
        const QStringList lines = CommandProcess(clientCommand(folder->path())).send(QStringLiteral("int hs_main_cloud 31"));
        QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^told: "))),
                 QStringList{QStringLiteral("told: ") + told.arg(settingsPath(), folder->path())});
        QCOMPARE(entries(), before);
        for (int i = 0; i + 1 < links.size(); i += 2)
            QCOMPARE(QFile(folder->filePath(links[i])).symLinkTarget(), QDir(folder->path()).absoluteFilePath(links[i + 1]));
        QCOMPARE(filetree::readFile(folder->filePath(QStringLiteral("plain"))), QByteArray("a file of the user's"));
    }

    // The changed key's own line: its value written as QSettings reads it back, the rest of the line and every
    // other line as they were.
    void changedLineReadsBackAsSet_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<QStringList>("values");
        const QByteArray head = "; 地图\n[General]\n";
        const auto row = [&](const char* name, const QString& value, const QByteArray& line, const QString& read,
                             const QByteArray& mark = QByteArray()) {
            QTest::newRow(name) << mark + head + "mapKey=old ; 钥匙\nqqGroup=1\n"
                                << QStringLiteral("string mapKey ") + value
                                << mark + head + "mapKey=" + line + " ; 钥匙\nqqGroup=1\n"
                                << QStringList{QStringLiteral("value: mapKey=") + read, "value: qqGroup=1"};
        };
        row("a ;", QStringLiteral("abc;def"), "\"abc;def\"", QStringLiteral("abc;def"));
        row("quotes", QStringLiteral("say \"hi\""), "say \\\"hi\\\"", QStringLiteral("say \"hi\""));
        row("a \\ at the end", QStringLiteral("C:\\"), "C:\\\\", QStringLiteral("C:\\"));
        row("an = and a ,", QStringLiteral("a=b,c"), "\"a=b,c\"", QStringLiteral("a=b,c"));
        row("an @ first", QStringLiteral("@home"), "@@home", QStringLiteral("@home"));
        row("Chinese", QStringLiteral("中文"), "\\x4e2d\\x6587", QStringLiteral("中文"));
        row("Latin-1", QStringLiteral("café"), "caf\\xe9", QStringLiteral("café"));
        row("Chinese after a byte-order mark", QStringLiteral("中文"), QStringLiteral("中文").toUtf8(), QStringLiteral("中文"), byteOrderMark);
    }

    void changedLineReadsBackAsSet()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, command);
        QFETCH(QByteArray, after);
        QFETCH(QStringList, values);
        change(before, command, after, QString(), values);
    }
};

QTEST_GUILESS_MAIN(TestHandWrittenSettings)
#include "tst_handwrittensettings.moc"
