// The window: title, count tiles and their filter, the bubble, buttons' looks, file list, notice, the
// auto-install switch and messages.
#include "uploaddevs.h"

#include "devnum.h"
#include "globals.h"
#include "mymessagebox.h"
#include "pminiitem.h"
#include "resources.h"
#include "savenotices.h"
#include "settingssaver.h"
#include "ui_uploaddevs.h"
#include "uploadjob.h"

#include <QDebug>
#include <QFile>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsTextItem>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSettings>
#include <QTextDocument>
#include <QTimer>

namespace {

const QString settingsFile = QStringLiteral("set_cloud.ini");
const QString autoInstallKey = QStringLiteral("autoInstall");
constexpr int bubbleShowMs = 3000;

const QString blueButton = QStringLiteral(
    "QPushButton{border-radius: 4px;background-color:#409EFF;font:bold 12px;border-style:outset;color:rgba(255,255,"
    "255,255);}QPushButton:hover{background-color:#52B1FF;}QPushButton:pressed{background-color:#3889DE;}");
const QString redButton = QStringLiteral(
    "QPushButton{border-radius: 4px;background-color:#F44336;font:bold 12px;border: none;color:#FFFFFF;}"
    "QPushButton:hover{background-color:#80F44336;}QPushButton:pressed{background-color:#F44336;}");
const QString orangeButton = QStringLiteral(
    "QPushButton{border-radius: 4px;background-color:#FF9800;font:bold 12px;border: none;color:rgba(255,255,255,"
    "255);}QPushButton:hover{background-color:#80FF9800;}QPushButton:pressed{background-color:#FF9800;}");

// A picture of the resources as a data address an HTML text can show.
QString pictureData(const QString& path)
{
    initResources();
    QFile file(path);
    // A missing picture is not fatal: the empty address leaves the row without its icon, and the
    // row's text still shows.
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug().noquote() << "图标丢失 " << path;
        return QString();
    }
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(file.readAll().toBase64());
}

} // namespace

UploadDevs::UploadDevs(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::UploadDevs)
    , job(UploadJob::create(this))
{
    // Lets a WorkState travel in a queued connection; without it a workStateChanged emitted on
    // another thread would be dropped with a warning.
    qRegisterMetaType<WorkState>("WorkState");
    connect(this, &UploadDevs::workStateChanged, this, &UploadDevs::setWorkState);
    connect(this, &UploadDevs::startworksignal, this, &UploadDevs::startworkslot);
    ui->setupUi(this);
    setUpTitle();
    // The fixed rectangle keeps the scene from growing with its items; showBubble uses its right
    // and bottom edges as limits.
    scene = new QGraphicsScene(QRectF(0, 0, 940, 279), this);
    ui->graphicsView->setScene(scene);
    ui->graphicsView->setRenderHint(QPainter::Antialiasing);
    ui->graphicsView->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scene->addEllipse(0, 0, 1, 1, QPen(QColor(QStringLiteral("#F6FAFF"))), QColor(QStringLiteral("#F6FAFF")));
    ui->progressBar->hide();
    ui->progressBar->setMaximum(100);
    setInfo();
    setUpCountTiles();
    // Presses land on the view's viewport.
    ui->graphicsView->viewport()->installEventFilter(this);
    bubbleTimer = new QTimer(this);
    connect(bubbleTimer, &QTimer::timeout, this, [this] {
        if (bubble)
            bubble->hide();
    });
    setUpAutoInstall();
    // Sets the looks alone; unlike setWorkState it leaves the job's state as it is.
    setBtnText(Idle);
}

void UploadDevs::setUpTitle()
{
    TitleBar* bar = ui->title;
    bar->parentWindow = this;
    bar->exitPrompt = false;
    bar->locked = true;
    bar->titleText = QStringLiteral("文件传输");
    bar->titleCentered = true;
    bar->initControlBtn(ICON_MIN, ICON_MAX, ICON_MAX_TO_MIN, ICON_CLOSE, {});
    bar->resize(width(), 40);
    // Replaces the whole set of flags. Qt hides a visible window when its flags change, so this
    // belongs before the first show.
    setWindowFlags(Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("文件传输"));
}

void UploadDevs::setUpCountTiles()
{
    // The position in this list becomes the tile's type: 0 total, 1 success, 2 failed, 3
    // transferring. devNumClicked looks up states by the same number, so the order here and its
    // table must change together.
    const QList<DevNum*> counts{ui->label_total, ui->label_success, ui->label_failed, ui->label_transfering};
    for (int type = 0; type < counts.size(); ++type) {
        counts[type]->setType(type);
        counts[type]->setNum(0);
        connect(counts[type], &DevNum::clicked, this, &UploadDevs::devNumClicked);
    }
    ui->label_total->setChecked(true);
    currentFilter = 0;
}

void UploadDevs::setUpAutoInstall()
{
    autoInstall = QSettings(settingsFile, QSettings::IniFormat).value(autoInstallKey, true).toBool();
    // Set before the connection below, so showing the stored value cannot set off a save of it.
    ui->widget_autoInstall->setValue(autoInstall);
    showAutoInstall(autoInstall);
    connect(ui->widget_autoInstall, &SwitchButton::statusChanged, this, [this](bool checked) {
        autoInstall = checked;
        showAutoInstall(checked);
        SaveNotices::tell(this, SettingsSaver::shared()->saveUntold(settingsFile, [checked](QSettings& settings) {
                              settings.setValue(autoInstallKey, checked);
                          }));
    });
}

void UploadDevs::showAutoInstall(bool on)
{
    ui->label_autoInstall->setText(on ? QStringLiteral("已开启") : QStringLiteral("已关闭"));
}

// The job holds the state and the dialog keeps no copy, so the job is told first and the buttons
// follow. Because workStateChanged is connected here, emitting it changes the state as a direct
// call does; this slot does not emit it again.
void UploadDevs::setWorkState(WorkState state)
{
    job->setState(state);
    setBtnText(state);
}

WorkState UploadDevs::workState() const
{
    return job->state();
}

void UploadDevs::setBtnText(WorkState state)
{
    const QString what = QStringLiteral("传输");
    ui->btn_continue->setStyleSheet(orangeButton);
    ui->btn_continue->setText(QStringLiteral("继续%1").arg(what));
    ui->btn_continue->setVisible(state == Interrupted || state == Failed);
    switch (state) {
    case Idle:
        ui->pushButton->setText(QStringLiteral("开始%1").arg(what));
        ui->pushButton->setStyleSheet(blueButton);
        ui->progressBar->hide();
        break;
    case Working:
        ui->pushButton->setText(QStringLiteral("中断%1").arg(what));
        ui->pushButton->setStyleSheet(redButton);
        ui->progressBar->show();
        break;
    // Disabled so that no second press arrives while the run is being stopped. Interrupted, Failed
    // and Done enable the button again, but Idle and Working do not, so the way out of
    // Interrupting must lead through one of those three.
    case Interrupting:
        ui->pushButton->setText(QStringLiteral("正在中断%1...").arg(what));
        ui->pushButton->setEnabled(false);
        break;
    case Interrupted:
    case Failed:
        ui->pushButton->setText(QStringLiteral("全部重传"));
        ui->pushButton->setStyleSheet(blueButton);
        ui->progressBar->hide();
        ui->pushButton->setEnabled(true);
        break;
    case Done:
        ui->pushButton->setText(QStringLiteral("完成%1").arg(what));
        ui->pushButton->setStyleSheet(blueButton);
        ui->progressBar->hide();
        ui->pushButton->setEnabled(true);
        break;
    }
}

void UploadDevs::setCounters(int total, int success, int failed, int transferring)
{
    const QList<std::pair<DevNum*, int>> counts{{ui->label_total, total},
                                                {ui->label_success, success},
                                                {ui->label_failed, failed},
                                                {ui->label_transfering, transferring}};
    for (const auto& [tile, number] : counts)
        tile->setNum(number);
}

// Applies the filter of one count tile to the phone tiles and, when the tile was ticked, unticks
// the others so that one stays chosen. countTileStates also calls it, with false, to filter again
// after states changed.
void UploadDevs::devNumClicked(int type, bool checked)
{
    currentFilter = type;
    // Maps a count tile's type to the phone state it shows: 1 success to 2, 2 failed to 3, 3
    // transferring to 1. The -1 is a filler, since type 0 shows every tile before the table
    // matters.
    static const int shownState[] = {-1, 2, 3, 1};
    TileFlow flow;
    for (PMiniItem* tile : qAsConst(tiles)) {
        const bool shown = type == 0 || tile->state() == shownState[qBound(0, type, 3)];
        tile->setVisible(shown);
        // Hidden tiles take no place, so the shown ones close up. With states 2, 3, 1, 3 and the
        // failed filter, the second and fourth tiles move to the first two places.
        if (shown)
            tile->setPos(flow.place(tile->boundingRect().size()));
    }
    // Must come before sender() is used: in a plain call from countTileStates no count tile is the
    // sender.
    if (!checked)
        return;
    const QList<DevNum*> counts{ui->label_total, ui->label_success, ui->label_failed, ui->label_transfering};
    for (DevNum* count : counts) {
        if (count != sender() && count->isChecked())
            count->setChecked(false);
    }
}

void UploadDevs::clearTileErrors()
{
    for (PMiniItem* tile : qAsConst(tiles))
        tile->setErrorText(QString());
}

bool UploadDevs::eventFilter(QObject* obj, QEvent* event)
{
    if (obj == ui->graphicsView->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* press = static_cast<QMouseEvent*>(event);
        // The position is in viewport coordinates, which is what itemAt and mapToScene expect. The
        // press is not swallowed here; it goes on to the base class's filter.
        if (press->button() == Qt::LeftButton)
            showBubble(press->pos());
    }
    return QDialog::eventFilter(obj, event);
}

void UploadDevs::showBubble(const QPoint& viewPos)
{
    QGraphicsView* view = ui->graphicsView;
    QGraphicsItem* item = view->itemAt(viewPos);
    // itemAt returns the topmost item, so a press on the bubble finds the bubble itself. That
    // press, like one on an empty spot, closes it.
    if (!item || item == bubble) {
        if (bubble)
            bubble->hide();
        return;
    }
    if (!bubble) {
        bubble = new QGraphicsTextItem;
        bubble->setZValue(1);
        scene->addItem(bubble);
    }
    // Reading through the item's data roles needs no cast to the tile's class. An error text wins;
    // without one the bubble shows the id.
    const QString error = item->data(PMiniItem::errorData).toString();
    const QString text = error.isEmpty() ? item->data(PMiniItem::idData).toString() : error;
    bubble->setHtml(QStringLiteral("<div style='background-color: #ffffff; font-family:\"微软雅黑\";font:12px; color: "
                                   "#000000;'>")
                    + text.toHtmlEscaped() + QStringLiteral("</div>"));
    // One line up to a readable width; longer texts wrap there.
    bubble->setTextWidth(-1);
    // The -1 before this lifts the limit left by the previous text, so the ideal width is that of
    // the new text. A width of 250 stays 250, while 900 is cut to 400 and wraps.
    bubble->setTextWidth(qMin(bubble->document()->idealWidth(), 400.0));
    const QRectF sceneRect = scene->sceneRect();
    const QSizeF size = bubble->boundingRect().size();
    QPointF at = view->mapToScene(viewPos) + QPointF(4, 4);
    // Pulls the bubble back inside the scene: a press at x 930 asks for 934, but a bubble 200 wide
    // starts at 940 - 200 = 740.
    at.setX(qMin(at.x(), sceneRect.right() - size.width()));
    at.setY(qMin(at.y(), sceneRect.bottom() - size.height()));
    bubble->setPos(at);
    view->ensureVisible(bubble, 50, 50);
    bubble->show();
    // Starting a running timer begins the 3000 ms anew, so a bubble opened soon after another
    // still gets its full time.
    bubbleTimer->start(bubbleShowMs);
}

// Rows go in as HTML, unescaped, so a caller with outside text must escape it first, as
// setFileList does; setInfo passes markup on purpose.
QString UploadDevs::iconTable(const QString& icon, const QString& tableStyle, const QStringList& rowsHtml)
{
    QString html = QStringLiteral("<table style='%1'>").arg(tableStyle);
    for (const QString& row : rowsHtml) {
        // The parts are joined with + because a path may itself contain %1, which a later arg
        // would replace.
        html += QStringLiteral("<tr><td><img src='") + icon + QStringLiteral("' width='15' height='15'></td><td>")
                + row + QStringLiteral("</td></tr>");
    }
    return html + QStringLiteral("</table>");
}

// Fills the label only; the member fileList is not touched.
void UploadDevs::setFileList(QStringList files)
{
    QStringList rows;
    for (const QString& path : files)
        rows << path.toHtmlEscaped();
    ui->lb_path->setText(iconTable(pictureData(QStringLiteral(":/resource/folder_icon.png")),
                                   QStringLiteral("color: gray;"), rows));
    // The layout asks a rich-text label its height for the given width, which leaves a table's last row out.
    ui->lb_path->ensurePolished();
    // The height is capped at the label's maximum: a hint of 300 with a maximum of 120 asks for
    // 120.
    ui->lb_path->setMinimumHeight(qMin(ui->lb_path->sizeHint().height(), ui->lb_path->maximumHeight()));
}

void UploadDevs::setInfo()
{
    // HTML folds line breaks and runs of spaces into one space, so this padding does not indent
    // the notice; the visible break and indent come from the br tag and the 14 non-breaking
    // spaces.
    const QString line = QStringLiteral("\n") + QString(24, QLatin1Char(' '));
    const QString text =
        QStringLiteral("上传文件会消耗个人云盘的空间和流量，应用市场收录了大量热门软件（安装免更新喔，未收录可联系客服添加），"
                       "内网下载，速度可达20M每秒，")
        + line + QStringLiteral("速度极快！<br/>") + QStringLiteral("&nbsp;").repeated(14) + QStringLiteral("\n")
        + QString(26, QLatin1Char(' '))
        + QStringLiteral("APK 文件上传后默认自动安装；若长时间未安装成功，可先取消自动安装再上传，然后前往dora的【下载目录】或"
                         "【Download】文件夹中手动安装")
        + line;
    ui->lb_Info->setText(iconTable(pictureData(QStringLiteral(":/resource/info.png")),
                                   QStringLiteral("color: #333333;"), {text}));
}

void UploadDevs::showMsg(QString msg, int timeout)
{
    showMessageBox(this, msg, timeout);
}

// Text that Qt would take for markup is escaped and wrapped in a paragraph. The wrapper keeps it
// recognisable as rich text, so an escaped bracket appears as a bracket and not as its entity;
// other text passes unchanged.
void UploadDevs::showMessageBox(QWidget* parent, const QString& msg, int timeout)
{
    // Texts from the service and file paths are shown as they are, never as markup.
    const QString shown = Qt::mightBeRichText(msg) ? QStringLiteral("<p>%1</p>").arg(msg.toHtmlEscaped()) : msg;
    MyMessageBox::showMyMessageBox(parent, QStringLiteral("提示"), shown, 1, 0, true, timeout);
}

void UploadDevs::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A window shown while minimised would stay out of sight, so it is restored before being
    // raised and activated.
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
    setFocus(Qt::OtherFocusReason);
}
