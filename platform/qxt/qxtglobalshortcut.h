#pragma once
// A system-wide hot key. On X11 the key is grabbed on the root window, so it fires whichever window has
// the focus; another client that already holds the key makes the grab fail.

#include <QKeySequence>
#include <QList>
#include <QObject>

class QxtGlobalShortcut : public QObject {
    Q_OBJECT
public:
    explicit QxtGlobalShortcut(QObject* parent = nullptr);
    // Registers the key at once; use setShortcut to learn whether the key was had.
    explicit QxtGlobalShortcut(const QKeySequence& shortcut, QObject* parent = nullptr);
    ~QxtGlobalShortcut() override;

    QKeySequence shortcut() const;
    // Releases the previous key and grabs the first combination of `shortcut`; false when the system (or
    // another shortcut of this process) holds it or the key has no X equivalent. The key is kept either way.
    bool setShortcut(const QKeySequence& shortcut);
    bool isEnabled() const;

    // Test back end for machines or tests without a display: grabs are only recorded, `refusedKeys` are
    // refused as if another client held them, and simulateActivation presses a key. Switch it before
    // creating shortcuts.
    static void setTestBackend(bool enabled, const QList<QKeySequence>& refusedKeys = {});
    // Fires the enabled shortcut that holds `key` in the test back end; false when none does.
    static bool simulateActivation(const QKeySequence& key);

public slots:
    void setEnabled(bool enabled = true);
    void setDisabled(bool disabled = true);

signals:
    // Emitted on the GUI thread each time the key is pressed while the shortcut is enabled.
    void activated();

private:
    void release();

    enum class Grab { Nothing, X11, Test };

    QKeySequence key;
    quint64 grabId = 0;
    Grab grab = Grab::Nothing;
    bool enabled = true;
};
