#pragma once
// Drives modal windows from inside their own event loop: the action runs on the active modal widget as
// soon as one is shown. Polling stops when `context` is destroyed, so a test's driver never outlives it.
// onShown does the same for the first shown top-level window that a test picks, modal or not.

#include <QApplication>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <functional>

inline void onModal(QObject* context, const std::function<void(QWidget*)>& action, int attemptsLeft = 1000)
{
    QTimer::singleShot(10, context, [context, action, attemptsLeft] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            action(modal);
            return;
        }
        if (attemptsLeft > 0)
            onModal(context, action, attemptsLeft - 1);
    });
}

inline void onShown(QObject* context, const std::function<bool(QWidget*)>& pick,
                    const std::function<void(QWidget*)>& action, int attemptsLeft = 1000)
{
    QTimer::singleShot(10, context, [context, pick, action, attemptsLeft] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->isVisible() && pick(top)) {
                action(top);
                return;
            }
        }
        if (attemptsLeft > 0)
            onShown(context, pick, action, attemptsLeft - 1);
    });
}
