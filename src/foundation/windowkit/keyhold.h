#pragma once
// The keys that answer a window the user must answer (Enter, Esc, Space on a button) count only once the window
// has been on screen for a moment, as browsers hold a dialog's buttons: a key pressed before, or held down since
// before, was meant for what the user saw then (a field they typed in), not for a box they have not read.

#include <QObject>

#include <functional>

class QKeyEvent;
class QWidget;

class KeyHold : public QObject {
    Q_OBJECT
public:
    // Milliseconds of a monotonic clock.
    using Clock = std::function<qint64()>;
    static constexpr int holdMs = 600;

    // Follows top-level `window`, as its child, from its next showing on.
    explicit KeyHold(QWidget* window);

    // Whether keys answer the window now.
    bool answersKeys() const;
    // Whether keys answer top-level `window` now: true for a window without a hold.
    static bool answersKeys(const QWidget* window);
    // Whether the answering key `event` is held back: it came too early, or repeats a key held down. A key held
    // back, like any key the window takes no use of, rings the bell (refuse), so it is not lost unnoticed.
    bool holdsBack(const QKeyEvent* event) const;
    static void refuse(int key);

    // For every hold; empty: monotonicMs. GUI thread.
    static void setClock(Clock clock);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window;
    qint64 onScreenSince = -1; // on the clock, since it first came on screen after it was shown; -1 before
};
