#pragma once
// Preferences of "set.ini": one object per key, read once at construction, written only on change.
// Values are set on the GUI thread and may be read from any thread. A set value holds in this run even when
// "set.ini" could not be saved; set returns whether it was, for the window where it was set to tell.

#include "wholefile.h"

#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>

class BoolOption : public QObject {
    Q_OBJECT
public:
    BoolOption(const QString& key, bool defaultValue);
    void load();
    const QString& key() const { return key_; }

public slots:
    bool get() const { return value_; }
    SaveResult set(bool newValue);

signals:
    void valueChanged(bool value);

private:
    QString key_;
    std::atomic<bool> value_;
};

class IntOption : public QObject {
    Q_OBJECT
public:
    IntOption(const QString& key, int defaultValue);
    void load();
    const QString& key() const { return key_; }
    int get() const { return value_; }
    SaveResult set(int newValue);

signals:
    void valueChanged(int value);

private:
    QString key_;
    std::atomic<int> value_;
};

class StringOption : public QObject {
    Q_OBJECT
public:
    StringOption(const QString& key, const QString& defaultValue);
    void load();
    const QString& key() const { return key_; }
    QString get() const;
    SaveResult set(const QString& newValue);

signals:
    void valueChanged(QString value);

private:
    QString key_;
    mutable QMutex valueMutex;
    QString value_;
};

// Reads one bool key of "set.ini" afresh (default false).
bool readBoolSetting(const QString& key);
