#include "mainwindow.h"

#include "appoptions.h"
#include "theme.h"

#include <QPalette>

MainWindow::MainWindow(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Orvanta云手机"));
    setMinimumSize(1024, 640);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ColorBackground);
    setPalette(palette);
    setAutoFillBackground(true);
    if (AppOptions::instance().showMax.get())
        setWindowState(windowState() | Qt::WindowMaximized);
}
