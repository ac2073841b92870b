#pragma once
// Preferences of "set.ini": one object per key, read once at construction, written only on change.
// Values are set on the GUI thread and may be read from any thread. A set value holds in this run even when
// "set.ini" could not be saved, and is written by its next save (see changeSettings); set returns whether it
// was saved, for the window where it was set to tell. While another program holds the file's lock, set never
// waits for it: a worker does (SettingsSaver::shared), and tells its outcome itself.

#include "settingsfile.h"
#include "wholefile.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>

class BoolOption : public QObject {
    Q_OBJECT
public:
    BoolOption(const QString& key, bool defaultValue);
    void load();
    const QString& key() const { return key_; }

public slots:
    bool get() const { return value_; }
    SaveResult set(bool newValue);
    // Takes the value in this run without saving it (OptionChanges saves it); true when it changed.
    bool take(bool newValue);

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
    // Takes the value in this run without saving it (OptionChanges saves it); true when it changed.
    bool take(int newValue);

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
    // Takes the value in this run without saving it (OptionChanges saves it); true when it changed.
    bool take(const QString& newValue);

signals:
    void valueChanged(QString value);

private:
    QString key_;
    mutable QMutex valueMutex;
    QString value_;
};

// Options set together, as one save of a window sets them: one change of "set.ini" writes every value that
// changed, under one lock, with one wait for another holder, however many changed. GUI thread.
class OptionChanges {
public:
    // Takes the value in this run; saved by save() or change().
    void set(BoolOption& option, bool value);
    void set(IntOption& option, int value);
    void set(StringOption& option, const QString& value);
    bool isEmpty() const { return values.isEmpty(); }

    // The change of "set.ini" that writes them.
    SettingsChange change() const;
    // Emits each changed option's valueChanged.
    void announce() const;
    // Writes them (announced once "set.ini" was written, or a worker waits to write it), with the changes of it
    // still pending.
    SaveResult save() const;

private:
    template <class Option, class Value>
    void record(Option& option, const Value& value);

    QVariantMap values;
    QList<std::function<void()>> announcements;
};

// Reads one bool key of "set.ini" afresh (default false).
bool readBoolSetting(const QString& key);
