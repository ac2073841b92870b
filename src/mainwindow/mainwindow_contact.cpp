// The title area's contact labels and the tutor's card, the account texts of the title bar, the cover picture
// for the empty wall and the announcement, shown once the window is visible.
#include "mainwindow.h"

#include "appoptions.h"
#include "contactwx.h"
#include "coverwidget2.h"
#include "globals.h"
#include "login.h"
#include "mymessagebox.h"
#include "pictextlabel.h"
#include "ui_mainwindow.h"

#include <QEvent>
#include <QMouseEvent>
#include <QTimer>

namespace {

constexpr int labelHeight = 36;
constexpr int tutorLabelWidth = 80;
constexpr int serviceLabelWidth = 215;
constexpr int speakerLabelWidth = 100;
constexpr int qqGroupLabelWidth = 160;
// The title bar's buttons keep the right end.
constexpr int titleButtonsWidth = 138;
// Between the account's texts and the first label right of them.
constexpr int accountGap = 10;
constexpr int noticeRetryMs = 1000;

// Named as the window's fields. Sizes are the least: a longer text widens its label.
void styleContactLabel(QLabel* label, const char* name, int width)
{
    label->setObjectName(QLatin1String(name));
    label->setStyleSheet(QStringLiteral("color: #f6f6f6; background-color: transparent; font-size: 12pt;"));
    label->ensurePolished();
    label->resize(width, labelHeight); // a picture label's room for its text depends on its height
    label->resize(qMax(width, label->sizeHint().width()), labelHeight);
}

} // namespace

void MainWindow::refreshContact()
{
    createContactLabels();
    applyAccountContact();
    // The account's data arrives after the sign-in has returned; its part follows each arrival.
    connect(&login->account(), &AccountSync::userInfoRefreshed, this, [this](bool ok) {
        if (ok)
            applyAccountContact();
    });
}

void MainWindow::createContactLabels()
{
    serviceLabel = new PicTextLabel(QStringLiteral(":/resource/black/customer_service.png"),
                                    QStringLiteral("点我联系24小时在线客服"), this);
    styleContactLabel(serviceLabel, "serviceLabel", serviceLabelWidth);

    speakerLabel = new PicTextLabel(QStringLiteral(":/resource/black/speaker.png"), QStringLiteral("系统公告"), this);
    styleContactLabel(speakerLabel, "speakerLabel", speakerLabelWidth);
    speakerLabel->setTextFormat(Qt::RichText);
    speakerLabel->setTextInteractionFlags(Qt::TextBrowserInteraction);
    speakerLabel->setOpenExternalLinks(true);

    qqGroupLabel = new QLabel(this);
    qqGroupLabel->setTextFormat(Qt::PlainText);
    qqGroupLabel->setText(QStringLiteral("QQ交流群:%1").arg(AppOptions::instance().qqGroup.get()));
    styleContactLabel(qqGroupLabel, "qqGroupLabel", qqGroupLabelWidth);

    serviceLabel->installEventFilter(this);
    speakerLabel->installEventFilter(this);
    // Shown now (where they fit), so that they also appear on a window that was shown before.
    placeContactLabels();
}

void MainWindow::applyAccountContact()
{
    const UserInfo account = login->getUserInfo();
    wallCover->setClaimFreeProduct(account.ClaimFreeProduct);
    TitleBar* title = form->CTitleBar;
    title->accountText = account.Name;
    title->idText = QString::number(account.UID);
    title->websiteText = productSiteDomain();
    title->update();
    placeContactLabels();

    const UserInfo shared = userInfo();
    if (!tutorLabel && !shared.DAVadodVX.isEmpty())
        createTutorCard(shared.DAVadodVX);
    if (announcementDue && !shared.AnnouncementTitle.isEmpty() && !shared.AnnouncementContent.isEmpty()) {
        announcementDue = false; // once per run, however often the account's data comes
        notice();
    }
}

void MainWindow::createTutorCard(const QString& imageUrl)
{
    tutorLabel = new QLabel(QStringLiteral("专属导师"), this);
    tutorLabel->setAlignment(Qt::AlignCenter);
    styleContactLabel(tutorLabel, "tutorLabel", tutorLabelWidth);
    tutorLabel->installEventFilter(this);
    placeContactLabels();

    contactCard = new ContactWX(this);
    contactCard->setObjectName(QStringLiteral("contactCard"));
    contactCard->hide();
    contactCard->setWx({imageUrl}, {QStringLiteral("微信扫码添加专属导师")});
    contactCard->move(tutorLabel->geometry().bottomLeft() + QPoint(0, 1));
}

QList<QLabel*> MainWindow::contactLabels() const
{
    QList<QLabel*> labels;
    for (QLabel* label : {tutorLabel, static_cast<QLabel*>(serviceLabel), static_cast<QLabel*>(speakerLabel), qqGroupLabel}) {
        if (label)
            labels << label;
    }
    return labels;
}

// Right to left from the title bar's buttons, which keep its right end. In a window narrower than its minimum (a tiling window manager
// gives what its tile has), the labels that would reach the account's texts give way to them.
void MainWindow::placeContactLabels()
{
    const TitleBar* title = form->CTitleBar;
    int accountEnd = 0;
    for (const PaintedText& text : title->accountTexts())
        accountEnd = qMax(accountEnd, title->mapTo(this, text.rect.toAlignedRect().topRight()).x() + 1);
    int x = width() - titleButtonsWidth;
    for (QLabel* label : contactLabels()) {
        x -= label->width();
        label->move(x, 0);
        label->setVisible(x >= accountEnd + accountGap);
    }
}

void MainWindow::notice()
{
    if (!noticeTimer) {
        noticeTimer = new QTimer(this);
        noticeTimer->setObjectName(QStringLiteral("noticeTimer"));
        noticeTimer->setSingleShot(true);
        noticeTimer->setInterval(noticeRetryMs);
        connect(noticeTimer, &QTimer::timeout, this, &MainWindow::showNoticeWhenVisible);
    }
    noticeTimer->start();
}

void MainWindow::showNoticeWhenVisible()
{
    if (!isVisible()) {
        noticeTimer->start(); // again each second until the window is shown
        return;
    }
    // In its turn (BoxQueue): after a box the window opened meanwhile (the expiry reminder), which the modal
    // announcement would block. Nobody reads its answer: no loop waits for it.
    const UserInfo shared = userInfo();
    MyMessageBox::openCentered(this, shared.AnnouncementTitle, shared.AnnouncementContent, 0);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::Move || type == QEvent::Resize) && watched == form->checkBox_all)
        placeTypeMenuButton();
    if (type == QEvent::Resize && watched == form->frame_tool)
        fitToolRow();
    if (watched == tutorLabel && (type == QEvent::Enter || type == QEvent::Leave)) {
        if (type == QEvent::Enter) {
            contactCard->move(tutorLabel->geometry().bottomLeft() + QPoint(0, 1));
            contactCard->raise();
        }
        contactCard->setVisible(type == QEvent::Enter);
        return true;
    }
    if (watched != serviceLabel && watched != speakerLabel)
        return QMainWindow::eventFilter(watched, event);
    if (type == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == serviceLabel)
            showContact();
        else
            showAnnouncement();
        return true;
    }
    if (type == QEvent::Enter || type == QEvent::Leave) {
        setCursor(type == QEvent::Enter ? Qt::PointingHandCursor : Qt::ArrowCursor);
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}
