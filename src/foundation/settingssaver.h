#pragma once
// The saves of one settings file that a window makes: at once when the file's lock is free; when another
// program holds it (a client stopped while it saved), a worker thread waits for it instead of the window, and
// writes what the window changes meanwhile with it, in one save. Failures are told over the window
// (SaveNotices), the wait's once it ended. GUI thread.

#include "settingsfile.h"

#include <QObject>
#include <QString>

class QWidget;

class SettingsSaver : public QObject {
    Q_OBJECT
public:
    // window: where failures are told, and the owner.
    SettingsSaver(const QString& path, QWidget* window);

    // Saves change with the file's pending changes; only keeps it while a worker waits to save them.
    void save(const SettingsChange& change);
    // Whether a worker waits for the lock, or saves.
    bool waiting() const { return inBackground; }

signals:
    // The worker's save ended, told.
    void backgroundSaveEnded();

private:
    void saveInBackground();
    void backgroundSaved(const SaveResult& result);

    QString path;
    QWidget* window;
    bool inBackground = false;
};
