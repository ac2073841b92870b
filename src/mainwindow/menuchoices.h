#pragma once
// A menu built for one opening together with the command of each entry. Running it and carrying out the
// choice are apart, so a choice can also be made without the user (tests, keyboard paths). Submenus and
// entries belong to the menu and go with it.

#include <QHash>
#include <QMenu>

#include <functional>

class MenuChoices {
public:
    explicit MenuChoices(QWidget* parent = nullptr) : top(parent) {}

    QMenu* menu() { return &top; }
    QMenu* addMenu(QMenu* where, const QString& title) { return where->addMenu(title); }
    QAction* add(QMenu* where, const QString& text, std::function<void()> command);
    // The command gets the entry's check state after the click.
    QAction* addCheckable(QMenu* where, const QString& text, bool checked, std::function<void(bool)> command);

    // Runs the command of `chosen`; nothing for a dismissed menu (null) or an entry without one.
    void choose(QAction* chosen);
    // Runs the menu modally at `pos` (screen) and carries out the choice.
    void exec(const QPoint& pos) { choose(top.exec(pos)); }

    // The first entry of this text, in the menu or its submenus; null when there is none.
    QAction* find(const QString& text) const;

private:
    QMenu top;
    QHash<QAction*, std::function<void()>> commands;
};
