#pragma once
// The lines of a settings file as QSettings' INI reader takes them: which line sets which key, which starts a
// group, and which the reader joins with the lines after it. A change is made in place: a changed key's value
// is put into its own line, a new key goes into its group (the group is added at the end when the file has
// none), a removed key's line goes, and every other byte (comments of any kind, blank lines, the order of the
// keys, a byte-order mark, the line ends, lines the reader takes otherwise than they look) stays as written.
// No file access; any thread.

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QVector>

#include <optional>

class IniLines {
public:
    explicit IniLines(QByteArray bytes);

    // A line the reader takes together with the lines after it, by its number from 1 and its text.
    struct JoinedLine {
        int number;
        QByteArray text;
        bool backslash; // ended by a "\" (else by a quote it leaves open)
    };
    // The first such line; none when every line is read as the line it is.
    std::optional<JoinedLine> firstJoined() const;

    // No key and no group, but bytes that are no text (NUL bytes, as a crash leaves a file).
    bool damaged() const;
    // The reader then takes raw bytes of values as UTF-8, where it takes them as Latin-1 otherwise.
    bool hasByteOrderMark() const;

    // These lines with the keys of `written` (a file QSettings wrote, holding the keys to set and nothing else)
    // set to its values, and the keys of `removed` taken out. Keys are full paths ("group/key").
    QByteArray changed(const IniLines& written, const QSet<QString>& removed) const;

private:
    struct Line { // a line of the file, its line end left out
        int start;
        int end;
        QByteArray lineEnd;
    };
    struct Entry { // a key or a group, as the reader takes it
        QString group; // "" for the top level, else "name/"
        QString key;   // full path; empty for a group
        int line;      // index in lines
        int valueStart = -1;
        int valueEnd = -1;
    };

    void read();
    void noteJoined(int start, int length);
    void readEntries(int from, int to, const QString& group);
    int lineAt(int offset) const;
    QByteArray lineText(int line) const;
    QByteArray valueOf(const Entry& entry) const;
    const Entry* lastEntry(const QString& key) const;
    int lastLineOfGroup(const QString& group) const;
    QByteArray headerOf(const QString& group) const;
    QByteArray preferredLineEnd() const;

    QByteArray bytes;
    QVector<Line> lines;
    QVector<Entry> entries; // in file order
    std::optional<JoinedLine> joined;
};
