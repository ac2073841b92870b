#pragma once
// The boxes the user must answer (messages, the announcement, the expiry reminder) open one at a time for each
// window and the windows that belong to it (ownedwindows.h): one queue, in the order they were asked for. A box
// opens once no other box of its queue waits for an answer and the window it belongs to is on screen, so it is
// placed over that window where the window manager put it. While that window is minimised, its boxes wait, and
// the window asks for attention (the task bar marks it) until the user restores it. It waits for an answer from its opening until it is
// closed (hidden by the client or the user, or destroyed): a minimise or a change of workspace that takes it off
// the screen does not end its turn. A box that opens while another program has the keyboard shows without taking
// it and asks for attention (the task bar marks it); once the user comes back to the client, it stands above its
// owner with the focus.

#include <QObject>
#include <QPointer>

#include <vector>

class QWidget;
class QWindow;

class BoxQueue : public QObject {
    Q_OBJECT
public:
    // GUI thread. Shows top-level `box` in its turn: at once when it can, else once the boxes before it in its
    // queue were closed and its owner is on screen. A box destroyed before its turn is dropped.
    static void openInTurn(QWidget* box);
    // GUI thread: whether `box` was given to openInTurn and has not opened yet.
    static bool waitsForTurn(const QWidget* box);
    // The window whose queue the boxes of `window` join: the last of its chain of owners.
    static const QWidget* queueOf(const QWidget* window);
    // GUI thread: windows shown from now on are followed until they are on screen. Called when a window is first
    // made to belong to another, before the windows it belongs to show.
    static void watchWindowsShown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Turn {
        QPointer<QWidget> box;
        bool open = false;
    };

    BoxQueue();
    static BoxQueue& instance();

    void add(QWidget* box);
    void openDue();
    bool mayOpen(std::size_t index) const;
    void open(std::size_t index);
    void answered(const QObject* box);
    // The minimised windows that boxes wait for ask for attention, once each.
    void callMinimisedOwners();
    void exposed(const QWindow* window);
    // The open boxes of the queue of the window the user came back to from another program stand above it with
    // the focus.
    void userCameBack();

    std::vector<Turn> turns; // in the order they were asked for
    // Windows shown and not on screen yet: a box placed over one now would be placed where it is not.
    QList<QPointer<QWidget>> mapping;
    // Minimised windows asking for attention for a box that waits for them.
    QList<QPointer<QWidget>> calledBack;
    // Since the client last had the keyboard, another program had it.
    bool awayInAnotherProgram = false;
};
