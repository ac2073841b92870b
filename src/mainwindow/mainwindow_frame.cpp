// The frame: layout on resize, the smallest size following the content, the wall cover, docking and floating
// of the main control window, the tool strip following the window, the tiles told of minimising, single-tile
// repaints and the toast.
#include "mainwindow.h"

#include "appoptions.h"
#include "bulletinwidget.h"
#include "controlwindowdialog.h"
#include "coverwidget2.h"
#include "devicemanager.h"
#include "mymessagebox.h"
#include "screenplacement.h"
#include "stripfollow.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QMoveEvent>
#include <QScreen>
#include <QThread>
#include <QWebEngineView>

namespace {

// Process-wide: only the first main window shown in a run covers its wall.
bool firstShowDone = false;

constexpr int listColumnMinHeight = 600;
constexpr int listTopAndBottom = 80;
constexpr int marqueeSpareWidth = 370;
constexpr int marqueeRightMargin = 10;
constexpr int marqueeTop = 38;

} // namespace

void MainWindow::connectFrame()
{
    connect(&AppOptions::instance().rb_main_float, &BoolOption::valueChanged, this, &MainWindow::mainFloatChanged);
    connect(mainControl, &ControlWindowDialog::SizeChanged, this, &MainWindow::ControlWindowDialogSizeChanged);
    connect(mainControl, &ControlWindowDialog::hasControlPhoneSig, this, &MainWindow::ControlWindowDialogHasPhone);
    // A click beside the docked control window clears the wall's selection.
    connect(form->frame_Control, &ClickableFrame::clicked, form->graphicsView_table, &PhonePanel::clearSelectedSig,
            Qt::DirectConnection);
}

void MainWindow::coverWall(QWidget* cover)
{
    PhonePanel* wall = form->graphicsView_table;
    cover->setGeometry(QRect(wall->mapTo(cover->parentWidget(), QPoint(0, 0)), wall->size()));
}

void MainWindow::toggleListColumn()
{
    const bool shown = form->frame_left->isHidden();
    form->frame_left->setVisible(shown);
    form->label_sta->setVisible(shown);
    form->btnContract->setText(shown ? QStringLiteral("<") : QStringLiteral(">"));
    // The wall takes the column's room at once, so that what lies over it is placed on its new geometry.
    form->tab->layout()->activate();
    layoutFrame();
    if (wallCover->isVisible())
        coverWall(wallCover);
}

void MainWindow::layoutFrame()
{
    if (overlayView->isVisible()) {
        coverWall(overlayView);
        overlayView->show();
    }
    const int columnHeight = form->frame_left->height();
    if (columnHeight > listColumnMinHeight)
        form->graphicsView_list->setHeight(columnHeight - listTopAndBottom);
    // The notice marquee fills the title area right of the side column.
    bulletin->resize(width() - marqueeSpareWidth, bulletin->height());
    bulletin->move(width() - bulletin->width() - marqueeRightMargin, marqueeTop);
    placeContactLabels();
}

bool MainWindow::event(QEvent* event)
{
    const bool handled = QMainWindow::event(event);
    if (event->type() == QEvent::LayoutRequest)
        fitMinimumToContent();
    return handled;
}

// The form's explicit minimum keeps Qt's layout from raising it: a six-digit count or the tool row would be
// cut in the smallest window. A minimum beyond the screen would put the window's edges, and what lies there,
// off it, maximised too.
void MainWindow::fitMinimumToContent()
{
    const QSize area = screen()->availableSize();
    const QSize content = layout()->totalMinimumSize();
    setMinimumSize(minimumSize().expandedTo(content).boundedTo(area));
    // The rest of the layout keeps its width; the counter line may widen the list column into what remains.
    const int room = qMax(form->frame_left->minimumWidth(), area.width() - (content.width() - listColumnWidth()));
    if (room != counterRoom) {
        counterRoom = room;
        showCounters();
    }
}

int MainWindow::listColumnWidth() const
{
    const QLabel* counters = form->label_sta;
    if (counters->isHidden())
        return 0;
    return qMax(form->frame_left->minimumWidth(), qMax(counters->minimumWidth(), counters->minimumSizeHint().width()));
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    layoutFrame();
    QMainWindow::resizeEvent(event);
}

void MainWindow::placeWallCover(bool show)
{
    if (overlayView->isVisible())
        coverWall(overlayView);
    if (!show) {
        wallCover->hide();
        return;
    }
    coverWall(wallCover);
    wallCover->show();
}

void MainWindow::showEvent(QShowEvent* event)
{
    fitMinimumToContent();
    if (!firstShowDone) {
        firstShowDone = true;
        placeWallCover(true);
    }
    QMainWindow::showEvent(event);
}

void MainWindow::mainFloatChanged(bool visible)
{
    ClickableFrame* dock = form->frame_Control;
    TitleBar* title = form->CTitleBar;
    dock->setVisible(!visible);
    if (visible) {
        mainControl->setParent(nullptr);
        mainControl->setWindowFlags(controlWindowFlags(AppOptions::instance().cb_ControlTop.get()));
        mainControl->moveToCenter(mainControl);
        mainControl->disableMove(false);
        title->keepMaximized = false;
    } else {
        showMaximized();
        title->keepMaximized = true;
        mainControl->setParent(dock);
        mainControl->move(0, 0);
        mainControl->disableMove(true);
        dock->setFixedWidth(mainControl->width() + 5);
    }
    title->update();
    if (mainControl->hasControlPhone())
        mainControl->show();
    else
        dock->hide();
}

void MainWindow::ControlWindowDialogHasPhone(bool has)
{
    if (!AppOptions::instance().rb_main_float.get())
        form->frame_Control->setVisible(has);
}

void MainWindow::ControlWindowDialogSizeChanged(QSize)
{
    form->frame_Control->setFixedWidth(mainControl->width() + 5);
}

void MainWindow::moveEvent(QMoveEvent* event)
{
    if (!toolStrip || !isVisible() || !toolStrip->isVisible())
        return;
    const QPoint stripPos = toolStrip->pos();
    QMainWindow::moveEvent(event);
    toolStrip->move(followWindowMove(stripPos, toolStrip->size(), event->oldPos(), event->pos(),
                                     availableGeometryAt(stripPos)));
}

void MainWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::WindowStateChange) {
        const bool minimized = windowState().testFlag(Qt::WindowMinimized);
        PhonePanel* wall = form->graphicsView_table;
        if (minimized != wall->windowMinimized()) {
            wall->setWindowMinimized(minimized);
            for (const std::shared_ptr<Phone>& tile : wall->phones())
                tile->setWindowMinimized(minimized);
        }
    }
    QMainWindow::changeEvent(event);
}

void MainWindow::itemUpdateReq(QString deviceId)
{
    Device::DeviceManager* registry = Device::DeviceManager::instance();
    if (const std::shared_ptr<Phone> tile = registry ? registry->getPhone(deviceId) : nullptr)
        tile->update();
}

void MainWindow::SHowMassage(QString msg, QString title, int timeout)
{
    if (QThread::currentThread() != qApp->thread()) {
        // Widgets only on the GUI thread: the box is shown there once this call is delivered.
        QMetaObject::invokeMethod(this, "SHowMassage", Qt::QueuedConnection, Q_ARG(QString, msg),
                                  Q_ARG(QString, title), Q_ARG(int, timeout));
        return;
    }
    MyMessageBox::showMyMessageBox(this, title, msg, 0, 0, true, timeout);
}
