/*
 * Hands out the clipboard's recordable text: the change signal only sets a flag, and the next
 * currentText() fetches, filters and keeps the text.
 */
#include "clipboardreader.h"

#include "cliphistory.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace {

const QString passwordHint = QStringLiteral("x-kde-passwordManagerHint");

} // namespace

ClipboardReader::ClipboardReader(QObject* parent) : QObject(parent)
{
    // Under X11 a new owner of the selection is reported through XFixes, so another program's copy counts.
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] { changed = true; });
}

QString ClipboardReader::currentText()
{
    if (changed) {
        // Cleared before the fetch, so a change reported during it is picked up by the next call.
        changed = false;
        // A refused copy leaves an empty text here, not the one before it.
        lastText = recordableText(QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard));
    }
    return lastText;
}

QString ClipboardReader::recordableText(const QMimeData* data)
{
    if (!data || !data->hasText())
        return {};
    if (data->hasFormat(passwordHint) && data->data(passwordHint).trimmed() == "secret")
        return {};
    const QString text = data->text();
    return ClipHistory::acceptable(text) ? text : QString();
}
