/*
 * Ties menu entries to commands through a hash keyed by the action, so that carrying out a choice
 * is one look-up.
 */
#include "menuchoices.h"

QAction* MenuChoices::add(QMenu* where, const QString& text, std::function<void()> command)
{
    QAction* action = where->addAction(text);
    commands.insert(action, std::move(command));
    return action;
}

QAction* MenuChoices::addCheckable(QMenu* where, const QString& text, bool checked, std::function<void(bool)> command)
{
    QAction* action = where->addAction(text);
    action->setCheckable(true);
    action->setChecked(checked);
    // The state is read when the command runs, not when the entry is built.
    commands.insert(action, [action, command = std::move(command)] { command(action->isChecked()); });
    return action;
}

void MenuChoices::choose(QAction* chosen)
{
    const auto command = commands.constFind(chosen);
    if (command != commands.constEnd())
        (*command)();
}

QAction* MenuChoices::find(const QString& text) const
{
    // The search is recursive, which is how it reaches entries of submenus.
    for (QAction* action : top.findChildren<QAction*>()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}
