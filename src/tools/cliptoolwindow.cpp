/*
 * Gives the paste tool's windows their common frame, title bar, style sheet and table behaviour. A
 * window calls setUpClipToolWindow once its form exists, since both the bar and the window's width
 * come from there.
 */
#include "cliptoolwindow.h"

#include "globals.h"
#include "titlebar.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QWidget>

QString clipToolStyleSheet()
{
    return QStringLiteral(
        "* { font-family: \"微软雅黑\"; background-color: #F6FAFF; }\n"
        "QPushButton { background-color: #808080; font: bold 12px; color: #FFFFFF; border-style: outset; }\n"
        "QPushButton:hover { background-color: #999999; }\n"
        "QPushButton:pressed { background-color: #666666; }\n"
        "QLineEdit, QTextEdit { border: 1px solid #707070; border-radius: 5px; padding: 5px; color: #303030; }\n"
        "QLineEdit:focus, QTextEdit:focus { border: 1px solid #808080; }\n"
        "QComboBox { border: 1px solid #808080; background-color: #FFFFFF; color: #303030; }\n"
        "QMenu { background-color: #F6FAFF; border: 1px solid #808080; }\n"
        "QMenu::item:selected { background-color: #808080; color: #FFFFFF; }\n"
        "QWidget#frame { border: 1px solid #808080; }\n");
}

void setUpClipToolWindow(QWidget* window, TitleBar* bar, const QString& title)
{
    bar->parentWindow = window;
    bar->exitPrompt = false;
    bar->locked = true;
    bar->initControlBtn(ICON_MIN, ICON_MAX, ICON_MAX_TO_MIN, ICON_CLOSE, {});
    bar->titleText = title;
    bar->titleCentered = false;
    // Uses the window's width at this moment; a window that changes its width later must resize
    // the bar itself, as Clips does.
    bar->resize(window->width() - 2, 39);
    // Qt::Window makes a widget with a parent a window of its own, still owned by that parent.
    // Changing the flags hides a visible widget, so this belongs before the first show.
    window->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    window->setStyleSheet(clipToolStyleSheet());
}

void setUpClipTable(QTableWidget* table, std::initializer_list<int> columnWidths)
{
    // Widths apply from column 0 on, and each column must already exist in the table.
    int column = 0;
    for (const int width : columnWidths) {
        table->horizontalHeader()->setSectionResizeMode(column, QHeaderView::Fixed);
        table->setColumnWidth(column++, width);
    }
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
}
