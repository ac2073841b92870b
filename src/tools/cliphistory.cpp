#include "cliphistory.h"

#include <QDataStream>
#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <optional>

namespace ClipHistory {

namespace {

constexpr quint32 nullStringLength = 0xFFFFFFFF;
// A length and a flag: the least an entry takes in the file.
constexpr qint64 smallestEntryBytes = 5;

bool contains(const QList<ClipData>& history, const QString& text)
{
    return std::any_of(history.cbegin(), history.cend(), [&text](const ClipData& d) { return d.text == text; });
}

int lastUnlocked(const QList<ClipData>& history)
{
    for (int i = history.size() - 1; i >= 0; --i) {
        if (!history.at(i).locked)
            return i;
    }
    return -1;
}

qint64 bytesLeft(const QIODevice& device)
{
    return device.size() - device.pos();
}

QString fromBigEndianUtf16(const QByteArray& bytes)
{
    QString text(bytes.size() / 2, Qt::Uninitialized);
    for (int i = 0; i < text.size(); ++i)
        text[i] = QChar(qFromBigEndian<quint16>(bytes.constData() + 2 * i));
    return text;
}

struct Entry {
    QString text;
    bool locked = false;
    bool tooLong = false;
};

// One entry, or nothing when the file is cut or damaged there.
std::optional<Entry> readEntry(QDataStream& in, QIODevice& device)
{
    quint32 length = 0;
    in >> length;
    if (in.status() != QDataStream::Ok)
        return std::nullopt;
    Entry entry;
    if (length != nullStringLength) {
        if (length % 2 != 0 || qint64(length) + 1 > bytesLeft(device))
            return std::nullopt;
        entry.tooLong = length / 2 > quint32(maxTextLength);
        if (entry.tooLong) {
            if (in.skipRawData(int(length)) != int(length))
                return std::nullopt;
        } else {
            QByteArray bytes(int(length), Qt::Uninitialized);
            if (in.readRawData(bytes.data(), int(length)) != int(length))
                return std::nullopt;
            entry.text = fromBigEndianUtf16(bytes);
        }
    }
    in >> entry.locked;
    if (in.status() != QDataStream::Ok)
        return std::nullopt;
    return entry;
}

} // namespace

bool acceptable(const QString& text)
{
    return !text.isEmpty() && text.size() <= maxTextLength;
}

bool add(QList<ClipData>& history, const QString& text)
{
    if (!acceptable(text) || contains(history, text))
        return false;
    bool changed = false;
    for (int oldest = lastUnlocked(history); history.size() >= maxEntries && oldest >= 0;
         oldest = lastUnlocked(history)) {
        history.removeAt(oldest);
        changed = true;
    }
    if (history.size() >= maxEntries)
        return changed;
    history.prepend(ClipData{text, false});
    return true;
}

bool remove(QList<ClipData>& history, const QString& text)
{
    const int before = history.size();
    history.erase(std::remove_if(history.begin(), history.end(), [&text](const ClipData& d) { return d.text == text; }),
                  history.end());
    return history.size() != before;
}

bool setLocked(QList<ClipData>& history, const QString& text, bool locked)
{
    for (ClipData& entry : history) {
        if (entry.text == text) {
            entry.locked = locked;
            return true;
        }
    }
    return false;
}

QByteArray serialize(const QList<ClipData>& history)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_15);
    out << quint32(history.size());
    for (const ClipData& entry : history)
        out << entry.text << entry.locked;
    return bytes;
}

QList<ClipData> parse(QIODevice& device)
{
    QDataStream in(&device);
    in.setVersion(QDataStream::Qt_5_15);
    quint32 count = 0;
    in >> count;
    if (in.status() != QDataStream::Ok || qint64(count) * smallestEntryBytes > bytesLeft(device))
        return {};
    QList<ClipData> history;
    for (quint32 i = 0; i < count; ++i) {
        const std::optional<Entry> entry = readEntry(in, device);
        if (!entry)
            return {};
        if (!entry->tooLong && acceptable(entry->text) && !contains(history, entry->text))
            history.append(ClipData{entry->text, entry->locked});
    }
    return history;
}

} // namespace ClipHistory
