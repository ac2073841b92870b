#pragma once
// Where the floating tool strip goes when the main window moves: it keeps its offset to the window and stays
// on the primary screen.

#include <QPoint>
#include <QRect>
#include <QSize>

// `screen` is the primary screen's geometry; its right and bottom are QRect's (last pixel inside).
QPoint followWindowMove(QPoint stripPos, QSize stripSize, QPoint oldWindowPos, QPoint newWindowPos, QRect screen);
