#pragma once
// Icon button of the side navigation. Its style sheet marks the current button through the dynamic
// property "selected" rather than the checked state, which Qt flips on every click.

#include <QToolButton>

class NavButton : public QToolButton {
    Q_OBJECT

public:
    NavButton(const QIcon& icon, const QString& text, QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const;

private:
    bool selected = false;
};
