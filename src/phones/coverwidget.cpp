/*
 * Shows a picture with a shadow and starts a separate program at a click. The constructor does the
 * whole setup; after that only startTutorial() runs, and it reports failures through tellUser().
 */
#include "coverwidget.h"

#include "detachedprocess.h"
#include "globals.h"
#include "mymessagebox.h"
#include "ui_coverwidget.h"
#include "resources.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QGraphicsDropShadowEffect>

CoverWidget::CoverWidget(QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::CoverWidget>())
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    // The background comes from the form's style sheet, which a QWidget subclass draws only when asked.
    setAttribute(Qt::WA_StyledBackground);

    const QPixmap picture = loadPicture(QStringLiteral(":/resource/corver.png"));
    // Scaled once, to the size the label has now; a later resize does not scale it again.
    if (!picture.isNull())
        ui->label->setPixmap(picture.scaled(ui->label->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    auto* shadow = new QGraphicsDropShadowEffect(ui->label);
    shadow->setOffset(5, 5);
    shadow->setBlurRadius(20);
    // The label takes ownership of the effect and deletes it.
    ui->label->setGraphicsEffect(shadow);

    connect(ui->pushButton, &QPushButton::clicked, this, &CoverWidget::startTutorial);
}

// Defined here because the unique_ptr needs the complete form class to delete it.
CoverWidget::~CoverWidget() = default;

void CoverWidget::startTutorial()
{
    qDebug().noquote() << QStringLiteral("开始更新");
    const QString path = QCoreApplication::applicationDirPath() + QLatin1Char('/') + programFileName(QStringLiteral("usb"));
    // Tested apart from the start, so that the user learns whether the program is missing or would
    // not run.
    if (!QFile::exists(path))
        tellUser(QStringLiteral("USB教程丢失！"));
    else if (!startDetachedProcess(path, {}))
        tellUser(QStringLiteral("USB教程启动失败！"));
}

void CoverWidget::tellUser(const QString& text)
{
    MyMessageBox::showMyMessageBox(this, QStringLiteral("提示"), text, 0, 0, true, -1);
}
