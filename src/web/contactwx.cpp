#include "contactwx.h"

#include "httpapiclient.h"
#include "ui_contactwx.h"

#include <QApplication>
#include <QDebug>
#include <QPointer>
#include <QRandomGenerator>
#include <QThreadPool>

namespace {

// Only the left column shows; the right one stays outside the card.
constexpr int cardWidth = 183;

} // namespace

ContactWX::ContactWX(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::ContactWX>())
{
    ui->setupUi(this);
}

ContactWX::~ContactWX() = default;

void ContactWX::setWx(QStringList img, QStringList name)
{
    for (int i = 0; i < img.size(); ++i) {
        entryList.append({name.value(i), QPixmap()});
        fetchImage(entryList.size() - 1, img.at(i));
    }
}

void ContactWX::fetchImage(int index, const QString& url)
{
    const QSize side = ui->label_img1->size();
    // The card may be gone when the picture comes: it reaches the card only through the guard, on the GUI thread.
    QPointer<ContactWX> guard(this);
    QThreadPool::globalInstance()->start([guard, index, url, side] {
        const QImage image = HttpApiClient::downloadImage(url, side); // never whole: a picture may be 8192 a side
        if (image.isNull())
            qDebug().noquote() << "contact picture not loaded: " + url;
        QMetaObject::invokeMethod(qApp, [guard, index, image] {
            if (guard)
                guard->setImage(index, image);
        }, Qt::QueuedConnection);
    });
}

void ContactWX::setImage(int index, const QImage& image)
{
    entryList[index].image = QPixmap::fromImage(image);
    if (isVisible() && index == shownIndex)
        showEntry(index);
    emit imageArrived(index);
}

void ContactWX::showEvent(QShowEvent* event)
{
    setFixedWidth(cardWidth);
    if (!entryList.isEmpty())
        showEntry(QRandomGenerator::global()->bounded(entryList.size()));
    QWidget::showEvent(event);
}

void ContactWX::showEntry(int index)
{
    shownIndex = index;
    const Entry& entry = entryList.at(index);
    ui->label_name1->setText(entry.name);
    ui->label_img1->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    ui->label_img1->setPixmap(entry.image);
}
