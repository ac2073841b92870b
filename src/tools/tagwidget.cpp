/*
 * Lays out a chip as a row of optional icon, plain-text name and close button, all styled by one
 * sheet. The package string takes no part in the display: a press of the button emits closeClicked
 * with it, and the chip itself stays until whoever listens removes it.
 */
#include "tagwidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace {

constexpr int iconSide = 16;

// The chip's own sheet wins over the window's for its children too.
const char* const chipStyle =
    "TagWidget{background-color:#f0f0f0;border:1px solid #dddddd;border-radius:4px;}"
    "QLabel{background-color:transparent;}"
    "QPushButton{background-color:#cccccc;color:white;font:bold 9px;border-radius:8px;border:none;"
    "padding:0px;margin:0px;}"
    "QPushButton:hover{background-color:#ff6666;}";

} // namespace

TagWidget::TagWidget(QString text, QString pkg, QPixmap icon, QWidget* parent)
    : QWidget(parent)
    , pkg(pkg)
{
    // A QWidget subclass does not paint a style sheet's background by itself; without this the
    // grey box and its border would be missing.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QString::fromLatin1(chipStyle));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(5, 2, 5, 2);
    layout->setSpacing(2);
    if (!icon.isNull()) {
        auto* picture = new QLabel(this);
        picture->setObjectName(QStringLiteral("tagIcon"));
        picture->setFixedSize(iconSide, iconSide);
        picture->setPixmap(icon.scaled(iconSide, iconSide, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        layout->addWidget(picture);
    }
    auto* name = new QLabel(this);
    name->setObjectName(QStringLiteral("tagText"));
    name->setTextFormat(Qt::PlainText); // an app name is the phone's data, never markup
    name->setText(text);
    layout->addWidget(name);
    auto* close = new QPushButton(QStringLiteral("×"), this);
    close->setObjectName(QStringLiteral("tagClose"));
    close->setFixedSize(iconSide, iconSide);
    layout->addWidget(close);
    // this->pkg is the member; the bare name would mean the constructor's parameter, which the
    // lambda does not capture.
    connect(close, &QPushButton::clicked, this, [this] { emit closeClicked(this->pkg); });
}
