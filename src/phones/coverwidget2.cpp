/*
 * Wraps one picture button and passes its click on as the widget's own signal.
 * setClaimFreeProduct() does nothing but swap the button's three pictures, so the click is the
 * same in both states and the receiver has to tell them apart.
 */
#include "coverwidget2.h"

#include "imagebutton.h"
#include "ui_coverwidget2.h"

namespace {

void setPictures(ImageButton* button, const QString& normal, const QString& hover, const QString& pressed)
{
    button->setNormalImage(normal);
    button->setHoverImage(hover);
    button->setPressedImage(pressed);
}

} // namespace

CoverWidget2::CoverWidget2(QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::CoverWidget2>())
{
    ui->setupUi(this);
    // The background comes from the form's style sheet, which a QWidget subclass draws only when asked.
    setAttribute(Qt::WA_StyledBackground);
    // Gives the button its first pictures, before anyone has reported the account's state.
    setClaimFreeProduct(false);
    connect(ui->widget, &ImageButton::clicked, this, &CoverWidget2::clicked, Qt::DirectConnection);
}

// Defined where the form class is complete, as the unique_ptr needs it for deletion.
CoverWidget2::~CoverWidget2() = default;

void CoverWidget2::setClaimFreeProduct(bool ClaimFreeProduct)
{
    if (ClaimFreeProduct) {
        setPictures(ui->widget, QStringLiteral(":/resource/main/NewAddCloudPhone.png"),
                    QStringLiteral(":/resource/main/NewAddCloudPhoneHover.png"),
                    QStringLiteral(":/resource/main/NewAddCloudPhoneClick.png"));
    } else {
        setPictures(ui->widget, QStringLiteral(":/resource/main/addCloudPhone.png"),
                    QStringLiteral(":/resource/main/addCloudPhoneHover.png"),
                    QStringLiteral(":/resource/main/addCloudPhoneClick.png"));
    }
}
