#pragma once
// The floating tool strip beside the selected tile of the wall while direct operation is on: a row of icon
// buttons that act on the wall's phones, dragged only by its handle.

#include <QList>
#include <QPoint>
#include <QWheelEvent>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;

class FloatingWindow : public QWidget {
    Q_OBJECT
public:
    explicit FloatingWindow(QWidget* parent);

signals:
    // The button's name ("Task", "Home", "Return", "Control", "Paste", "Install"); "Close" sends closeSig.
    void buttonClicked(QString name);
    // Handled by the wall as if the wheel had turned over it; valid only during the emission.
    void wheelEventSig(QWheelEvent* event);
    void closeSig();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void addButton(const QString& name, const QString& toolTip, const QString& icon);

    QLabel* dragHandle;
    // Pointer minus the window's top-left at the press on the handle; (0, 0): no drag.
    QPoint dragOffset;
    QList<QPushButton*> buttons;
    QHBoxLayout* buttonRow;
    QWidget* frame;
};
