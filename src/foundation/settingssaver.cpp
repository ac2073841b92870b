/*
 * Saves a settings change at once when the file's lock is free, and otherwise leaves the wait to a
 * pool thread. While a file is listed in inBackground(), further changes to it are only queued,
 * whichever saver they come through. The worker's result returns as a queued call on the
 * application's thread, which unlists the file, tells the outcome and, after a success, saves what
 * is still pending.
 */
#include "settingssaver.h"

#include "savenotices.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QThreadPool>
#include <QWidget>

#include <cerrno>

namespace {

// The files a worker waits for, by absolute path: every saver keeps its changes of them pending meanwhile.
QSet<QString>& inBackground()
{
    // Has no lock of its own: the worker never touches it, and its entry is removed by the call
    // queued to the application's thread.
    static QSet<QString> files;
    return files;
}

QString fileKey(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

SettingsSaver::SettingsSaver(QWidget* window)
    : QObject(window)
    , window(window)
{
}

SettingsSaver* SettingsSaver::shared()
{
    static QPointer<SettingsSaver> saver;
    if (!saver) {
        saver = new SettingsSaver(nullptr);
        saver->setParent(QCoreApplication::instance());
    }
    return saver;
}

void SettingsSaver::save(const QString& path, const SettingsChange& change)
{
    SaveNotices::tell(window, saveUntold(path, change));
}

SaveResult SettingsSaver::saveUntold(const QString& path, const SettingsChange& change)
{
    if (waiting(path)) {
        if (change)
            keepSettingsChange(path, change);
        return SaveResult{};
    }
    const SaveResult saved = changeSettings(path, change, 0);
    if (saved || saved.error != EWOULDBLOCK)
        return saved;
    // changeSettings kept the change pending before it tried the lock, so the worker needs only
    // the path.
    saveInBackground(path);
    return SaveResult{};
}

bool SettingsSaver::waiting(const QString& path)
{
    return inBackground().contains(fileKey(path));
}

void SettingsSaver::saveInBackground(const QString& path)
{
    inBackground().insert(fileKey(path));
    // The saver may be destroyed with its window before the worker ends; this pointer is then null
    // and the outcome is told without a window.
    const QPointer<SettingsSaver> self(this);
    QThreadPool::globalInstance()->start([self, path] {
        const SaveResult saved = changeSettings(path, nullptr);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, path, saved] {
                // Unlisted first: otherwise the save made in backgroundSaved would find the file
                // still waiting and save nothing.
                inBackground().remove(fileKey(path));
                if (self)
                    self->backgroundSaved(path, saved);
                else
                    SaveNotices::tell(nullptr, saved);
            },
            Qt::QueuedConnection);
    });
}

void SettingsSaver::backgroundSaved(const QString& path, const SaveResult& result)
{
    SaveNotices::tell(window, result);
    // What was changed while the worker wrote: saved now, as it would have been had it waited.
    if (result && hasPendingSettingsChanges(path))
        save(path, nullptr);
    emit backgroundSaveEnded();
}
