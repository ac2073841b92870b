#pragma once
// The quick phrases of the process: loaded once from "./set_cloud.ini" (group "ShortMsg": "count" and the
// keys "0" .. "count - 1"), saved after every change and announced to every open panel, so two control
// windows never erase each other's phrases. GUI thread only.

#include <QObject>
#include <QStringList>

class PhraseStore : public QObject {
    Q_OBJECT
public:
    static PhraseStore& instance();

    QStringList phrases() const { return list; }
    void append(const QString& phrase);
    // Out-of-range rows are ignored.
    void replace(int row, const QString& phrase);
    void removeAt(int row);
    void clear();
    // Writes the list as it is (keys beyond it stay in the file, unread).
    void save();

signals:
    void changed();

private:
    PhraseStore();
    void commit();

    QStringList list;
};
