#pragma once
// The dark bar at the main window's left edge: the logo, a column of page buttons, free space and a
// bottom column of buttons and labels. Button ids run 0, 1, 2, ... over both columns in the order added.

#include <QMap>
#include <QWidget>

class NavButton;
class QIcon;
class QLabel;
class QVBoxLayout;

class SideNavigation : public QWidget {
    Q_OBJECT

public:
    explicit SideNavigation(QWidget* parent = nullptr);

    int addItem(const QIcon& icon, const QString& text);
    int addBottomItem(const QIcon& icon, const QString& text);
    void addBottomLabel(const QString& text);
    void setCurrentItem(int id);

signals:
    // After every click on a button, also when the button does not become current.
    void itemClicked(int id);

private:
    int addButton(QVBoxLayout* column, const QIcon& icon, const QString& text);

    QVBoxLayout* mainLayout;
    QVBoxLayout* topLayout;
    QVBoxLayout* bottomLayout;
    QLabel* logoLabel;
    QMap<int, NavButton*> navButtons;
    int currentId = -1;
    int nextId = 0;
};
