#pragma once
// What the paste tool's windows share: the light tool-window style sheet and the frameless setup with a
// title bar that only closes (hides) the window.

#include <QString>

#include <initializer_list>

class QTableWidget;
class QWidget;
class TitleBar;

QString clipToolStyleSheet();

// Frameless window flags, the title as window title and bar text, the bar as wide as the window less 2.
void setUpClipToolWindow(QWidget* window, TitleBar* bar, const QString& title);

// Fixed column widths, no row numbers, no editing, whole rows selected.
void setUpClipTable(QTableWidget* table, std::initializer_list<int> columnWidths);
