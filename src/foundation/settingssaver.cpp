#include "settingssaver.h"

#include "savenotices.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <QWidget>

#include <cerrno>

SettingsSaver::SettingsSaver(const QString& path, QWidget* window)
    : QObject(window)
    , path(path)
    , window(window)
{
}

void SettingsSaver::save(const SettingsChange& change)
{
    if (inBackground) {
        keepSettingsChange(path, change);
        return;
    }
    const SaveResult saved = changeSettings(path, change, 0);
    if (!saved && saved.error == EWOULDBLOCK)
        saveInBackground();
    else
        SaveNotices::tell(window, saved);
}

void SettingsSaver::saveInBackground()
{
    inBackground = true;
    const QPointer<SettingsSaver> self(this);
    QThreadPool::globalInstance()->start([self, path = path] {
        const SaveResult saved = changeSettings(path, nullptr);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [self, saved] {
                if (self)
                    self->backgroundSaved(saved);
            },
            Qt::QueuedConnection);
    });
}

void SettingsSaver::backgroundSaved(const SaveResult& result)
{
    inBackground = false;
    SaveNotices::tell(window, result);
    // What the window changed while the worker wrote: saved now, as it would have been had it waited.
    if (result && hasPendingSettingsChanges(path))
        save(nullptr);
    emit backgroundSaveEnded();
}
