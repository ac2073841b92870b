#pragma once
// What the small edit dialogs of the main window share: their grey and white look, the painted title bar and
// their place at the pointer.

class QDialog;
class QString;
class QWidget;
class TitleBar;

// The look (with the dialog's object name as selector), the title bar with its standard buttons and `title`,
// and a frameless window of its own.
void prepareEditDialog(QDialog* dialog, TitleBar* bar, const QString& title);
void setEditDialogTitle(QDialog* dialog, TitleBar* bar, const QString& title);
// At the pointer, moved up or left by its size where it would leave its screen, and kept on it.
void moveToPointer(QWidget* dialog);
