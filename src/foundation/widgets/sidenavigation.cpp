/*
 * Builds a fixed-width vertical bar out of three stacked widgets under a logo: a top column, a
 * stretching filler and a bottom column. Both ways of adding a button end in one helper, which
 * numbers it, stores it in a map and connects its click. A click first moves the selection and
 * then reports the id, so a receiver of the signal finds the selection already updated. The
 * selection is kept only as an id, and its button is looked up in the map when needed.
 */
#include "sidenavigation.h"

#include "navbutton.h"
#include "resources.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

QVBoxLayout* tightColumn(QWidget* owner)
{
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

// Buttons that open something without becoming the current page.
bool neverCurrent(const QString& text)
{
    // Matched against the button's whole text, so a caller that rewords one of these labels must
    // change it here too.
    static const QStringList texts{QStringLiteral("设置"), QStringLiteral("邀请返利"), QStringLiteral("个人云盘")};
    return texts.contains(text);
}

} // namespace

SideNavigation::SideNavigation(QWidget* parent)
    : QWidget(parent)
    , mainLayout(tightColumn(this))
    , logoLabel(new QLabel(this))
{
    setFixedWidth(70);
    // The main window colours the bar through a style sheet, which a QWidget subclass draws only when asked.
    setAttribute(Qt::WA_StyledBackground);

    logoLabel->setAlignment(Qt::AlignCenter);
    logoLabel->setFixedHeight(60);
    logoLabel->setStyleSheet(QStringLiteral("background-color: #222222;color: #FFFFFF;"));
    logoLabel->setPixmap(loadPicture(QStringLiteral(":/resource/black/black.png")));
    mainLayout->addWidget(logoLabel);

    auto* top = new QWidget(this);
    topLayout = tightColumn(top);
    mainLayout->addWidget(top);

    auto* filler = new QWidget(this);
    // Takes the spare height, which keeps the bottom column at the lower edge.
    filler->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    mainLayout->addWidget(filler);

    auto* bottom = new QWidget(this);
    bottomLayout = tightColumn(bottom);
    mainLayout->addWidget(bottom);
}

int SideNavigation::addItem(const QIcon& icon, const QString& text)
{
    return addButton(topLayout, icon, text);
}

int SideNavigation::addBottomItem(const QIcon& icon, const QString& text)
{
    return addButton(bottomLayout, icon, text);
}

int SideNavigation::addButton(QVBoxLayout* column, const QIcon& icon, const QString& text)
{
    // The layout reparents the button to its column's widget when it is added below.
    auto* button = new NavButton(icon, text, this);
    const int id = nextId++;
    navButtons.insert(id, button);
    connect(button, &NavButton::clicked, this, [this, id] {
        setCurrentItem(id);
        emit itemClicked(id);
    }, Qt::DirectConnection);
    column->addWidget(button);
    return id;
}

void SideNavigation::addBottomLabel(const QString& text)
{
    auto* label = new QLabel(text, this);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("color: #BBBBBB; background-color: transparent; font-size: 12px;"));
    bottomLayout->addWidget(label);
}

void SideNavigation::setCurrentItem(int id)
{
    NavButton* button = navButtons.value(id);
    // An unknown id yields a null button and changes nothing. With 0 current, setCurrentItem(1)
    // deselects button 0, selects button 1 and stores 1; before the first selection currentId is
    // -1, which no button has.
    if (id == currentId || !button || neverCurrent(button->text()))
        return;
    if (NavButton* previous = navButtons.value(currentId))
        previous->setSelected(false);
    button->setSelected(true);
    currentId = id;
}
