#pragma once
// The quick phrases of the process: loaded once from "./set_cloud.ini" (group "ShortMsg": "count" and the
// keys "0" .. "count - 1"), saved after every change and announced to every open panel, so two control
// windows never erase each other's phrases. A change holds in this run even when it could not be saved; each
// returns whether it was, for the window where it was made to tell. GUI thread only.

#include "wholefile.h"

#include <QObject>
#include <QStringList>

class PhraseStore : public QObject {
    Q_OBJECT
public:
    static PhraseStore& instance();

    QStringList phrases() const { return list; }
    SaveResult append(const QString& phrase);
    // Out-of-range rows are ignored.
    SaveResult replace(int row, const QString& phrase);
    SaveResult removeAt(int row);
    SaveResult clear();
    // Writes the list as it is (keys beyond it stay in the file, unread).
    SaveResult save();

signals:
    void changed();

private:
    PhraseStore();
    SaveResult commit();

    QStringList list;
};
