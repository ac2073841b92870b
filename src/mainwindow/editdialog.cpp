/*
 * Gives an edit dialog its shared look and title bar. prepareEditDialog does the set-up and takes
 * the title through setEditDialogTitle, which callers can use again later; moveToPointer only
 * places the dialog.
 */
#include "editdialog.h"

#include "globals.h"
#include "ownedwindows.h"
#include "screenplacement.h"
#include "titlebar.h"

#include <QDialog>

namespace {

const char* const editDialogSheet = R"(QWidget#%1 {
    border: 1px solid #808080;
}
QWidget {
    font-family: "微软雅黑";
    background-color: #F6FAFF;
}
QPushButton {
    background-color: #808080;
    font: bold 12px;
    color: #FFFFFF;
    border-style: outset;
}
QPushButton:hover {
    background-color: #999999;
}
QPushButton:pressed {
    background-color: #666666;
}
QComboBox {
    border: 1px solid #808080;
    background-color: #FFFFFF;
}
QMenu {
    background-color: #F6FAFF;
    border: 1px solid #808080;
}
QMenu::item:selected {
    background-color: #808080;
    color: #FFFFFF;
}
QCheckBox:checked {
    color: #808080;
})";

} // namespace

void prepareEditDialog(QDialog* dialog, TitleBar* bar, const QString& title)
{
    // The object name fills %1, so it must be set before this call, or the border rule matches
    // nothing.
    dialog->setStyleSheet(QString::fromUtf8(editDialogSheet).arg(dialog->objectName()));
    bar->parentWindow = dialog;
    bar->initControlBtn(ICON_MIN, ICON_MAX, ICON_MAX_TO_MIN, ICON_CLOSE, {});
    bar->titleCentered = false;
    // Two pixels narrower than the dialog, for its 1-pixel border left and right: 300 gives 298.
    // The width is taken once, so size the dialog first.
    bar->resize(dialog->width() - 2, 39);
    setEditDialogTitle(dialog, bar, title);
    dialog->setWindowFlag(Qt::FramelessWindowHint);
    belongTo(dialog, dialog->parentWidget());
}

void setEditDialogTitle(QDialog* dialog, TitleBar* bar, const QString& title)
{
    dialog->setWindowTitle(title);
    bar->titleText = title;
    bar->update();
}

void moveToPointer(QWidget* dialog)
{
    dialog->move(placeAtPointer(dialog->size()));
}
