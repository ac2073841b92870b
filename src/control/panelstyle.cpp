/*
 * Builds one style sheet for a whole panel and inserts the name of the frame that gets the outer
 * border.
 */
#include "panelstyle.h"

QString lightPanelStyle(const QString& frameName)
{
    // Only the last rule holds %1: "frame8" turns it into QWidget#frame8. Selecting by object name
    // keeps the border off the other widgets, which a plain QWidget rule would also match.
    return QStringLiteral(
               "*{font-family:\"微软雅黑\";background-color:#F6FAFF;}"
               "QPushButton{background-color:#808080;color:white;font-weight:bold;font-size:12px;border:none;padding:3px 6px;}"
               "QPushButton:hover{background-color:#999999;}"
               "QPushButton:pressed{background-color:#666666;}"
               "QMenu{background-color:#F6FAFF;border:1px solid #808080;border-radius:4px;}"
               "QMenu::item{padding:10px 24px;color:#808080;}"
               "QMenu::item:selected{background-color:#808080;color:#F6FAFF;}"
               "QLineEdit,QTextEdit{border:1px solid #707070;border-radius:5px;padding:5px;color:#303030;}"
               "QLineEdit:focus,QTextEdit:focus{border:1px solid #808080;}"
               "QWidget#%1{border:1px solid #808080;}")
        .arg(frameName);
}
