/*
 * Sets up a fixed-size navigation button and switches its look. setSelected keeps three things in
 * step: the flag that isSelected returns, the property the style sheet matches, and the checked
 * state.
 */
#include "navbutton.h"

#include <QStyle>
#include <QVariant>

namespace {

const char* navButtonStyle = R"(
NavButton {
    border: none;
    padding: 8px 0px;
    color: #BBBBBB;
    background-color: transparent;
    text-align: center;
    font-size: 11px;
}
NavButton:hover {
    background-color: #2A2A2A;
    color: #FFFFFF;
}
NavButton[selected="true"] {
    background-color: #1F1F1F;
    color: #FFFFFF;
    border-left: 3px solid #808080;
}
)";

} // namespace

NavButton::NavButton(const QIcon& icon, const QString& text, QWidget* parent)
    : QToolButton(parent)
{
    setIcon(icon);
    setText(text);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(70, 85);
    setIconSize(QSize(32, 32));
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setStyleSheet(QLatin1String(navButtonStyle));
}

void NavButton::setSelected(bool value)
{
    selected = value;
    setProperty("selected", value);
    // The style sheet reads the property only when the button is polished again.
    style()->unpolish(this);
    style()->polish(this);
    // A click toggles a checkable button by itself, so the checked state is set here to match the
    // flag.
    setChecked(value);
}

bool NavButton::isSelected() const
{
    return selected;
}
