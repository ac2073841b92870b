// The paste command of the control windows: the paste tool docks beside the window that asked and follows it.
#include "mainwindow.h"

#include "clips.h"
#include "controlwindowdialog.h"

void MainWindow::PasteSlot(QString)
{
    auto* dialog = qobject_cast<ControlWindowDialog*>(sender());
    if (!dialog)
        return;
    pasteTool->PosMoveC(dialog);
    pasteTool->setCOntrolID(dialog->controlPhoneId());
    pasteTool->raise();
    pasteTool->show();
    pasteTool->activateWindow();
    pasteTool->UpdateSelectPhoneList();
    for (QMetaObject::Connection* old : {&pasteMoveConnection, &pasteFocusConnection, &pasteCloseConnection})
        disconnect(*old);
    Clips* tool = pasteTool;
    pasteMoveConnection = connect(dialog, &ControlWindowDialog::PosMove, tool, &Clips::PosMove);
    pasteFocusConnection = connect(dialog, &ControlWindowDialog::FocuinSig, tool, [tool] {
        if (tool->isVisible())
            tool->raise();
    });
    pasteCloseConnection = connect(dialog, &ControlWindowDialog::closeSig, tool, &QWidget::hide);
}
