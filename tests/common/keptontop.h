#pragma once
// A window of the client kept on top, as the control window is with 主控窗口置顶.

#include <QWidget>

#include <memory>

// Over the middle of `area` (global coordinates), where boxes and dialogs open over the window there.
inline std::unique_ptr<QWidget> keptOnTopOver(const QRect& area)
{
    auto window = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window->setWindowTitle(QStringLiteral("control window kept on top"));
    window->setGeometry(QRect(area.center() - QPoint(180, 300), QSize(360, 600)));
    return window;
}
