#include "inilines.h"

#include <algorithm>
#include <utility>

namespace {

const QByteArray byteOrderMark("\xEF\xBB\xBF");

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isBreak(char c)
{
    return c == '\n' || c == '\r';
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// A line as the reader takes it: from its first character that is no space, to its end, where a "\" joins the
// next line to it, a quote holds it open over line ends until it is closed, and a ";" outside quotes ends it
// (the rest is a comment). A line that starts with ";" is a comment, skipped whole.
struct Logical {
    int start = 0;
    int length = 0;
    int equals = -1; // the first "=" outside quotes
};

// The next line from pos, which it moves past it; false at the end of [pos, end).
bool readLogical(const QByteArray& bytes, int& pos, int end, Logical& line)
{
    bool inQuotes = false;
    line.equals = -1;
    int start = pos;
    while (start < end && isSpace(bytes[start]))
        ++start;
    int i = start;
    while (i < end) {
        const char c = bytes[i++];
        if (c == '=') {
            if (!inQuotes && line.equals < 0)
                line.equals = i - 1;
        } else if (isBreak(c)) {
            if (!inQuotes) {
                --i;
                break;
            }
        } else if (c == '\\') {
            // Whatever follows is taken with it; a line end of two characters whole.
            if (i < end) {
                const char next = bytes[i++];
                if (i < end && isBreak(next) && isBreak(bytes[i]) && bytes[i] != next)
                    ++i;
            }
        } else if (c == '"') {
            inQuotes = !inQuotes;
        } else if (c == ';') {
            if (i == start + 1) {
                while (i < end && !isBreak(bytes[i]))
                    ++i;
                while (i < end && isSpace(bytes[i]))
                    ++i;
                start = i;
            } else if (!inQuotes) {
                --i;
                break;
            }
        }
    }
    pos = i;
    line.start = start;
    line.length = i - start;
    return line.length > 0;
}

// A key as the reader takes its bytes: each as a Latin-1 character, "\" as "/", "%XX" and "%UXXXX" as the
// character of that code.
QString unescapedKey(const QByteArray& raw)
{
    QString key;
    for (int i = 0; i < raw.size();) {
        const char c = raw[i];
        if (c == '\\') {
            key += QLatin1Char('/');
            ++i;
            continue;
        }
        if (c != '%' || i == raw.size() - 1) {
            key += QLatin1Char(c);
            ++i;
            continue;
        }
        const bool wide = raw[i + 1] == 'U';
        const int first = i + (wide ? 2 : 1);
        const int digits = wide ? 4 : 2;
        bool ok = false;
        const ushort code = first + digits <= raw.size() ? raw.mid(first, digits).toUShort(&ok, 16) : 0;
        if (!ok) {
            key += QLatin1Char('%');
            ++i;
            continue;
        }
        key += QChar(code);
        i = first + digits;
    }
    return key;
}

// The group a "[...]" line starts: its text to the "]" (or to its end without one), "General" in any case
// being the top level and "%General" the group of that name.
QString groupOf(const QByteArray& bytes, const Logical& line)
{
    const int close = bytes.indexOf(']', line.start);
    const int end = close < 0 || close >= line.start + line.length ? line.start + line.length : close;
    const QByteArray name = bytes.mid(line.start + 1, end - line.start - 1).trimmed();
    if (qstricmp(name.constData(), "general") == 0)
        return QString();
    if (qstricmp(name.constData(), "%general") == 0)
        return QString::fromLatin1(name.mid(1)) + QLatin1Char('/');
    return unescapedKey(name) + QLatin1Char('/');
}

// Whether text ends with a blank line, or holds nothing.
bool endsBlank(const QByteArray& text)
{
    if (text.isEmpty())
        return true;
    const int end = text.size() - (text.endsWith("\r\n") ? 2 : 1);
    return end == 0 || isBreak(text[end - 1]);
}

} // namespace

IniLines::IniLines(QByteArray bytes) : bytes(std::move(bytes))
{
    read();
}

bool IniLines::hasByteOrderMark() const
{
    return bytes.startsWith(byteOrderMark);
}

std::optional<IniLines::JoinedLine> IniLines::firstJoined() const
{
    return joined;
}

bool IniLines::damaged() const
{
    return entries.isEmpty() && bytes.contains('\0');
}

void IniLines::read()
{
    const int first = hasByteOrderMark() ? byteOrderMark.size() : 0;
    for (int start = first; start < bytes.size();) {
        int end = start;
        while (end < bytes.size() && !isBreak(bytes[end]))
            ++end;
        const int breakLength = end < bytes.size() ? (bytes.mid(end, 2) == "\r\n" ? 2 : 1) : 0;
        lines.append(Line{start, end, bytes.mid(end, breakLength)});
        start = end + breakLength;
    }
    // Groups are found from after the mark; the keys before the first group from the file's first byte, where
    // the reader takes the mark as part of the first line.
    QString group;
    int partStart = 0;
    int pos = first;
    Logical line;
    while (readLogical(bytes, pos, bytes.size(), line)) {
        if (!joined)
            noteJoined(line.start, line.length);
        if (bytes[line.start] != '[')
            continue;
        readEntries(partStart, line.start, group);
        group = groupOf(bytes, line);
        entries.append(Entry{group, QString(), lineAt(line.start)});
        partStart = pos;
    }
    readEntries(partStart, bytes.size(), group);
}

// A line end inside the line the reader took: a "\" before it (one of an odd run: two stand for one "\"),
// else a quote left open.
void IniLines::noteJoined(int start, int length)
{
    int breakAt = start;
    while (breakAt < start + length && !isBreak(bytes[breakAt]))
        ++breakAt;
    if (breakAt == start + length)
        return;
    int backslashes = 0;
    while (breakAt - backslashes > start && bytes[breakAt - 1 - backslashes] == '\\')
        ++backslashes;
    const int number = lineAt(start);
    joined = JoinedLine{number + 1, lineText(number), backslashes % 2 == 1};
}

void IniLines::readEntries(int from, int to, const QString& group)
{
    int pos = from;
    Logical line;
    while (readLogical(bytes, pos, to, line)) {
        if (line.equals < 0)
            continue; // no key: the reader skips it, and it stays as written
        int keyEnd = line.equals;
        while (keyEnd > line.start && isBlank(bytes[keyEnd - 1]))
            --keyEnd;
        const QString key = group + unescapedKey(bytes.mid(line.start, keyEnd - line.start));
        entries.append(Entry{group, key, lineAt(line.start), line.equals + 1, line.start + line.length});
    }
}

int IniLines::lineAt(int offset) const
{
    const auto after = std::upper_bound(lines.cbegin(), lines.cend(), offset,
                                        [](int at, const Line& line) { return at < line.start; });
    return after == lines.cbegin() ? 0 : int(after - lines.cbegin()) - 1;
}

QByteArray IniLines::lineText(int line) const
{
    return bytes.mid(lines[line].start, lines[line].end - lines[line].start);
}

QByteArray IniLines::valueOf(const Entry& entry) const
{
    return bytes.mid(entry.valueStart, entry.valueEnd - entry.valueStart).trimmed();
}

// The reader takes the last of several lines of a key.
const IniLines::Entry* IniLines::lastEntry(const QString& key) const
{
    for (auto entry = entries.crbegin(); entry != entries.crend(); ++entry) {
        if (entry->key == key)
            return &*entry;
    }
    return nullptr;
}

// Where a key of the group goes: after its last key, else after its header; -1 when the file has neither.
int IniLines::lastLineOfGroup(const QString& group) const
{
    int header = -1;
    for (auto entry = entries.crbegin(); entry != entries.crend(); ++entry) {
        if (entry->group != group)
            continue;
        if (!entry->key.isEmpty())
            return entry->line;
        if (header < 0)
            header = entry->line;
    }
    return header;
}

QByteArray IniLines::headerOf(const QString& group) const
{
    for (const Entry& entry : entries) {
        if (entry.key.isEmpty() && entry.group == group)
            return lineText(entry.line);
    }
    return QByteArray();
}

QByteArray IniLines::preferredLineEnd() const
{
    for (const Line& line : lines) {
        if (!line.lineEnd.isEmpty())
            return line.lineEnd;
    }
    return QByteArrayLiteral("\n");
}

QByteArray IniLines::changed(const IniLines& written, const QSet<QString>& removed) const
{
    QVector<QByteArray> replaced(lines.size());
    QVector<bool> dropped(lines.size(), false);
    QVector<QByteArrayList> inserted(lines.size());
    QList<QPair<QByteArray, QByteArrayList>> newGroups; // header, key lines
    for (const Entry& wanted : written.entries) {
        if (wanted.key.isEmpty())
            continue;
        if (const Entry* own = lastEntry(wanted.key)) {
            // The value in place of the old one, the spaces and a comment around it kept.
            int left = own->valueStart;
            int right = own->valueEnd;
            while (left < right && isBlank(bytes[left]))
                ++left;
            while (right > left && isBlank(bytes[right - 1]))
                --right;
            const int start = lines[own->line].start;
            const QByteArray text = lineText(own->line);
            replaced[own->line] = text.left(left - start) + written.valueOf(wanted) + text.mid(right - start);
            continue;
        }
        const QByteArray keyLine = written.lineText(wanted.line);
        const int after = lastLineOfGroup(wanted.group);
        if (after >= 0) {
            inserted[after].append(keyLine);
            continue;
        }
        const QByteArray header = written.headerOf(wanted.group);
        auto group = std::find_if(newGroups.begin(), newGroups.end(), [&](const auto& added) { return added.first == header; });
        if (group == newGroups.end())
            group = newGroups.insert(newGroups.end(), {header, {}});
        group->second.append(keyLine);
    }
    for (const Entry& entry : entries) {
        if (!entry.key.isEmpty() && removed.contains(entry.key))
            dropped[entry.line] = true;
    }

    const QByteArray lineEnd = preferredLineEnd();
    QByteArray out = hasByteOrderMark() ? byteOrderMark : QByteArray();
    for (int i = 0; i < lines.size(); ++i) {
        QByteArrayList parts;
        if (!dropped[i])
            parts << (replaced[i].isNull() ? lineText(i) : replaced[i]);
        parts += inserted[i];
        if (!parts.isEmpty())
            out += parts.join(lineEnd) + lines[i].lineEnd;
    }
    for (const auto& [header, keyLines] : std::as_const(newGroups)) {
        if (!out.isEmpty() && !isBreak(out.back()) && out != byteOrderMark)
            out += lineEnd;
        if (!endsBlank(out.mid(hasByteOrderMark() ? byteOrderMark.size() : 0)))
            out += lineEnd; // a blank line before each group, as QSettings writes them
        out += header + lineEnd + keyLines.join(lineEnd) + lineEnd;
    }
    return out;
}
