#include "settingssaver.h"

#include "savenotices.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <QWidget>

#include <cerrno>

SettingsSaver::SettingsSaver(QWidget* window)
    : QObject(window)
    , window(window)
{
}

void SettingsSaver::save(const QString& path, const SettingsChange& change)
{
    if (waiting(path)) {
        keepSettingsChange(path, change);
        return;
    }
    const SaveResult saved = changeSettings(path, change, 0);
    if (!saved && saved.error == EWOULDBLOCK)
        saveInBackground(path);
    else
        SaveNotices::tell(window, saved);
}

void SettingsSaver::saveInBackground(const QString& path)
{
    inBackground.insert(path);
    const QPointer<SettingsSaver> self(this);
    QThreadPool::globalInstance()->start([self, path] {
        const SaveResult saved = changeSettings(path, nullptr);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [self, path, saved] {
                if (self)
                    self->backgroundSaved(path, saved);
            },
            Qt::QueuedConnection);
    });
}

void SettingsSaver::backgroundSaved(const QString& path, const SaveResult& result)
{
    inBackground.remove(path);
    SaveNotices::tell(window, result);
    // What the window changed while the worker wrote: saved now, as it would have been had it waited.
    if (result && hasPendingSettingsChanges(path))
        save(path, nullptr);
    emit backgroundSaveEnded();
}
