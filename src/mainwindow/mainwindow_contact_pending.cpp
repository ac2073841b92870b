// Stand-ins for the customer-service page and the announcement page until they are wired to the web popups.
#include "mainwindow.h"

#include <QDebug>

void MainWindow::showContact()
{
    qInfo().noquote() << "showContact";
}

void MainWindow::showAnnouncement()
{
    qInfo().noquote() << "showAnnouncement";
}
