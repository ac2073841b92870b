#pragma once
// The clipboard as the history sees it, on the GUI thread (the only thread that may touch QClipboard). The
// text is fetched only after the clipboard reported a change, so an unchanged clipboard costs a poll
// nothing however large its text is.

#include <QObject>
#include <QString>

class QMimeData;

class ClipboardReader : public QObject {
    Q_OBJECT
public:
    // GUI thread.
    explicit ClipboardReader(QObject* parent = nullptr);

    // The text a history may record from the clipboard; empty for no text, a password or a text over the cap.
    QString currentText();

    // Empty for data without text, data its owner marks as a password ("x-kde-passwordManagerHint" =
    // "secret") and texts the history does not take.
    static QString recordableText(const QMimeData* data);

private:
    bool changed = true;
    QString lastText;
};
