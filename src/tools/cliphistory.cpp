/*
 * Edits, merges and stores a clipboard history held as a plain list with the newest entry first.
 * Entries are identified by their text, so add() refuses repeats and the other edits look entries
 * up by it. rebase() replays one process's changes on the list another has saved, and serialize()
 * and parse() turn a list into file bytes and back. Nothing here locks: the caller guards the
 * list.
 */
#include "cliphistory.h"

#include <QDataStream>
#include <QHash>
#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <optional>

namespace ClipHistory {

namespace {

// The length QDataStream writes for a null QString; no text bytes follow it.
constexpr quint32 nullStringLength = 0xFFFFFFFF;

// Searches from the back, where the oldest entries are; -1 when all are locked or the list is
// empty.
int lastUnlocked(const QList<ClipData>& history)
{
    for (int i = history.size() - 1; i >= 0; --i) {
        if (!history.at(i).locked)
            return i;
    }
    return -1;
}

QString fromBigEndianUtf16(const QByteArray& bytes)
{
    QString text(bytes.size() / 2, Qt::Uninitialized);
    for (int i = 0; i < text.size(); ++i)
        text[i] = QChar(qFromBigEndian<quint16>(bytes.constData() + 2 * i));
    return text;
}

// Lengths past what an int holds are skipped in steps.
bool skipBytes(QDataStream& in, quint32 length)
{
    // A length of 3 GiB, for example, takes three steps of 1 << 30 bytes.
    for (qint64 left = length; left > 0;) {
        const int step = int(qMin<qint64>(left, 1 << 30));
        if (in.skipRawData(step) != step)
            return false;
        left -= step;
    }
    return true;
}

struct Entry {
    QString text;
    bool locked = false;
    bool tooLong = false;
};

// One entry, or nothing when the file is cut or damaged there.
std::optional<Entry> readEntry(QDataStream& in, qint64 bytesLeft)
{
    // `bytesLeft` counts from this length field on, so 4 bytes for it and 1 for the flag are added
    // to the text: a length of 10 needs 15 bytes.
    quint32 length = 0;
    in >> length;
    if (in.status() != QDataStream::Ok)
        return std::nullopt;
    Entry entry;
    if (length != nullStringLength) {
        // The length, the text and the flag.
        if (length % 2 != 0 || 4 + qint64(length) + 1 > bytesLeft)
            return std::nullopt;
        // The length is in bytes, two per character. An over-long text is skipped, not treated as
        // damage, so the entries after it can still be read.
        entry.tooLong = length / 2 > quint32(maxTextLength);
        if (entry.tooLong) {
            if (!skipBytes(in, length))
                return std::nullopt;
        } else {
            QByteArray bytes(int(length), Qt::Uninitialized);
            if (in.readRawData(bytes.data(), int(length)) != int(length))
                return std::nullopt;
            entry.text = fromBigEndianUtf16(bytes);
        }
    }
    // The flag is written as 0 or 1; another value is taken as damage.
    quint8 flag = 0;
    in >> flag;
    if (in.status() != QDataStream::Ok || flag > 1)
        return std::nullopt;
    entry.locked = flag == 1;
    return entry;
}

} // namespace

bool contains(const QList<ClipData>& history, const QString& text)
{
    return std::any_of(history.cbegin(), history.cend(), [&text](const ClipData& d) { return d.text == text; });
}

bool acceptable(const QString& text)
{
    return !text.isEmpty() && text.size() <= maxTextLength;
}

bool add(QList<ClipData>& history, const QString& text)
{
    if (!acceptable(text) || contains(history, text))
        return false;
    bool changed = false;
    // With 16 entries and the last one locked, index 14 goes. It loops because the list handed in
    // may hold more than the limit.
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

// A three-way merge by text. With base A, B, ours C, A, fresh C and theirs D, A, B, the result is
// C, D, A: B was removed by us, D was added by them, and C goes in front.
QList<ClipData> rebase(const QList<ClipData>& base, const QList<ClipData>& ours, const QSet<QString>& fresh,
                       const QList<ClipData>& theirs)
{
    QHash<QString, bool> baseLocks;
    for (const ClipData& entry : base)
        baseLocks.insert(entry.text, entry.locked);
    QHash<QString, bool> ourLocks;
    for (const ClipData& entry : ours)
        ourLocks.insert(entry.text, entry.locked);
    QList<ClipData> merged;
    for (ClipData entry : theirs) {
        const auto was = baseLocks.constFind(entry.text);
        const auto is = ourLocks.constFind(entry.text);
        // Fresh texts are left out here even if theirs has them, as the loop below puts them in
        // front.
        if (fresh.contains(entry.text) || (was != baseLocks.cend() && is == ourLocks.cend()))
            continue;
        // `is` can be read here: an entry found in base but not in ours was skipped above.
        if (was != baseLocks.cend() && *is != *was)
            entry.locked = *is;
        merged << entry;
    }
    // From the oldest to the newest, since add() prepends; the lock is set afterwards because
    // add() stores entries unlocked.
    for (auto entry = ours.crbegin(); entry != ours.crend(); ++entry) {
        if (fresh.contains(entry->text) && add(merged, entry->text))
            setLocked(merged, entry->text, entry->locked);
    }
    return merged;
}

QByteArray serialize(const QList<ClipData>& history)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The fixed stream version keeps the layout the same whichever Qt writes it. An entry "AB"
    // takes 4 + 4 + 1 = 9 bytes.
    out.setVersion(QDataStream::Qt_5_15);
    out << quint32(history.size());
    for (const ClipData& entry : history)
        out << entry.text << entry.locked;
    return bytes;
}

Loaded parse(QIODevice& device)
{
    QDataStream in(&device);
    in.setVersion(QDataStream::Qt_5_15);
    const qint64 size = device.size();
    Loaded loaded;
    if (size == 0)
        return loaded;
    quint32 count = 0;
    in >> count;
    if (in.status() != QDataStream::Ok) {
        loaded.damagedAt = 0;
        return loaded;
    }
    quint32 read = 0;
    for (; read < count && loaded.entries.size() < maxEntries; ++read) {
        // Taken before the entry is read, so damage is reported at the entry's start.
        const qint64 at = device.pos();
        const std::optional<Entry> entry = readEntry(in, size - at);
        if (!entry) {
            loaded.damagedAt = at;
            return loaded;
        }
        if (!entry->tooLong && acceptable(entry->text) && !contains(loaded.entries, entry->text))
            loaded.entries.append(ClipData{entry->text, entry->locked});
    }
    // Checked only when all counted entries were read; a history that filled up earlier leaves the
    // rest unjudged.
    if (read == count && device.pos() < size)
        loaded.damagedAt = device.pos();
    return loaded;
}

} // namespace ClipHistory
