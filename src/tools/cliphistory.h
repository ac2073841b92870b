#pragma once
// The rules of the clipboard history, without threads or files: one entry, adding a copied text, and the
// bytes of "clipdata.dat" (QDataStream version 19, big-endian: a 32-bit count, then per entry the text as
// QDataStream writes a QString and the locked flag as one byte; no header).

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QSet>
#include <QString>

class QIODevice;

struct ClipData {
    QString text; // never empty
    bool locked = false;

    bool operator==(const ClipData& other) const { return text == other.text && locked == other.locked; }
};
Q_DECLARE_METATYPE(ClipData)

namespace ClipHistory {

constexpr int maxEntries = 16;
// Characters. No paste into a phone needs more, and the file carries every entry on each change.
constexpr int maxTextLength = 1 << 20;

// Whether a copied text may enter the history at all.
bool acceptable(const QString& text);
// Whether an entry has the text.
bool contains(const QList<ClipData>& history, const QString& text);

// Stores `text` as the newest entry, making room by removing the oldest unlocked entries; a text already
// present, an unacceptable one, or one that finds every entry locked is not stored. True when the history
// changed (room made or text stored).
bool add(QList<ClipData>& history, const QString& text);
// Removes every entry with the text; true when one went.
bool remove(QList<ClipData>& history, const QString& text);
// Sets the flag of the first entry with the text; true when there is one.
bool setLocked(QList<ClipData>& history, const QString& text, bool locked);

// The history `ours` became from `base` (what the file held when it was read or written last), made again on
// `theirs` (what the file holds now, with another process's saves): the entries of base that ours lost go, the
// locks ours changed are set, and the texts of `fresh` (copied since base, all at the front of ours) go in
// front, newest first, making room as add does; the rest of theirs stays as it is. With theirs equal to base
// it gives ours.
QList<ClipData> rebase(const QList<ClipData>& base, const QList<ClipData>& ours, const QSet<QString>& fresh,
                       const QList<ClipData>& theirs);

// What a file gave: the entries kept, and where the file stopped making sense.
struct Loaded {
    QList<ClipData> entries;
    qint64 damagedAt = -1; // offset of the first byte that is not an intact entry; -1 for a sound file
};

QByteArray serialize(const QList<ClipData>& history);
// Reads entries one at a time, in one pass, until the history is full (maxEntries kept) or the file is damaged;
// what is past either is never read. Entries before the damage are kept. Counts and lengths are checked
// against the bytes left before anything is read into memory. Empty, repeated and over-long texts are left out.
// Bytes after the last counted entry are damage too: the count is wrong. An empty file is an empty history.
Loaded parse(QIODevice& device);

} // namespace ClipHistory
