// The floating tool strip beside the wall's selected tile, and the count badge beside the pointer over the
// wall. Positions come from the wall's viewport, mapped through the widget tree.
#include "mainwindow.h"

#include "floatingwindow.h"
#include "floatnumwidget.h"
#include "screenplacement.h"
#include "setting.h"
#include "stripfollow.h"
#include "ui_mainwindow.h"

namespace {

const QPoint stripStart(200, 200);

} // namespace

void MainWindow::createToolStrip()
{
    toolStrip = new FloatingWindow(this);
    toolStrip->adjustSize(); // its size is known before it is first placed
    toolStrip->move(stripStart);
    toolStrip->hide();
}

void MainWindow::connectToolStrip()
{
    PhonePanel* wall = form->graphicsView_table;
    connect(wall, &PhonePanel::MouseMoveSig, this, &MainWindow::MouseMoveSlot, Qt::QueuedConnection);
    connect(toolStrip, &FloatingWindow::buttonClicked, wall, &PhonePanel::buttonClicked);
    connect(toolStrip, &FloatingWindow::wheelEventSig, wall, &PhonePanel::wheelEventSlot);
    connect(wall, &PhonePanel::selectedChanged, this, &MainWindow::placeToolStrip);
    // The wall then reports no selected tile, which hides the strip.
    connect(toolStrip, &FloatingWindow::closeSig, this, [this] { settingDialog->setDirectOp(false); });
}

void MainWindow::placeToolStrip(QPoint tileCorner)
{
    if (tileCorner.x() == -1) {
        toolStrip->hide();
        return;
    }
    const QPoint onScreen = form->graphicsView_table->viewport()->mapToGlobal(tileCorner);
    toolStrip->move(placeStripAtTile(onScreen, toolStrip->size(), availableGeometryAt(onScreen)));
    toolStrip->show();
}

void MainWindow::MouseMoveSlot(QPoint p)
{
    if (!isVisible())
        return;
    QWidget* viewport = form->graphicsView_table->viewport();
    floatNum->move(viewport->mapTo(this, placeBadgeAtPointer(p, floatNum->size(), viewport->size())));
}
