// The paste tool window: construction, looks, docking beside a control window, collapsing and the history.
#include "clips.h"

#include "clipdevs.h"
#include "clipitem.h"
#include "clipmonitor.h"
#include "cliptoolwindow.h"
#include "controlwindowdialog.h"
#include "devicemanager.h"
#include "resources.h"
#include "savenotices.h"
#include "screenplacement.h"
#include "settingssaver.h"
#include "textroom.h"
#include "ui_clips.h"

#include <QGraphicsDropShadowEffect>
#include <QSettings>

namespace {

// Three places share this file name and the keys below: toggleWidth and closeFrame write through
// SettingsSaver, while refreshDisFrame reads with its own QSettings. A key changed in just one of
// them would make the window forget that choice.
const QString settingsFile = QStringLiteral("set_cloud.ini");
// Holds a bool despite its name: true when the window was last toggled to collapsedWidth.
// ruleClosedKey is a bool too, true once frame_2 was closed.
const QString collapsedKey = QStringLiteral("clips/minWid");
const QString ruleClosedKey = QStringLiteral("clips/close");
// The same 39 that setUpClipToolWindow gives the bar. If the two differ, the title bar changes
// height as soon as setWidthCollapsed runs.
constexpr int titleHeight = 39;
constexpr int collapsedEditorHeight = 367;

// Before the monitor's first list the window knows neither count: "(0/0)".
QString historyTitle(int entries, int capacity)
{
    return QStringLiteral("最近复制/剪切的内容(%1/%2)").arg(entries).arg(capacity);
}

const QString indirectTip = QStringLiteral("以换行符为分割，第一行内容粘贴\r\n到第一台云手机，第二行内容粘贴到\r\n"
                                           "第二台云手机，以此类推。点击左下\r\n角设备数量可以查看设备顺序");

const QString helpButtonStyle = QStringLiteral(
    "QPushButton { text-align: left; background-color: #808080; color: #FFFFFF; font: bold 12px; }"
    "QPushButton:hover { background-color: #999999; } QPushButton:pressed { background-color: #666666; }");

const QString toggleStyle = QStringLiteral(
    "QPushButton { background-color: #808080; color: #FFFFFF; font: bold 20px \"微软雅黑\"; padding: 0px; border: none;"
    " border-top-right-radius: 16px; border-bottom-right-radius: 16px; }"
    "QPushButton:hover { background-color: #999999; } QPushButton:pressed { background-color: #666666; }");

} // namespace

// The order matters: setupUi creates the widgets that everything after it reaches through form,
// m_pButton_clear must exist before applyLooks and connectButtons use it, and refreshDisFrame
// comes last because it resizes what the earlier steps set up.
Clips::Clips(QWidget* parent) : QWidget(parent), form(new Ui::ClipsClass)
{
    initResources();
    form->setupUi(this);
    setUpClipToolWindow(this, form->titleM, historyTitle(0, 0));
    setWindowTitle(QStringLiteral("剪切粘贴窗口"));
    targetTimer.setObjectName(QStringLiteral("targetTimer"));
    targetTimer.setSingleShot(true);
    // Both are children of this window, which therefore destroys them. They are built once and
    // then only shown and hidden, so each paste reuses the same result window.
    resultWindow = new ClipSta(this);
    deviceListWindow = new ClipDevs(this);
    for (QWidget* window : {static_cast<QWidget*>(resultWindow), static_cast<QWidget*>(deviceListWindow)}) {
        window->move(0, 0);
        window->hide();
    }
    m_pButton_clear = new QPushButton(QStringLiteral("清空"), this);
    m_pButton_clear->setObjectName(QStringLiteral("m_pButton_clear"));
    applyLooks();
    connectButtons();
    // Queued, so updateList runs later from the GUI thread's event loop, whichever thread emits
    // the signal. This also holds for a change made here: after clear() returns, the rows are
    // still the old ones until the event is handled.
    connect(ClipMonitor::instance(), &ClipMonitor::listUpdated, this, &Clips::updateList, Qt::QueuedConnection);
    refreshDisFrame();
}

Clips::~Clips()
{
    // Frees only the struct of pointers. The widgets it points to belong to this window and are
    // deleted by QWidget's destructor afterwards.
    delete form;
}

void Clips::applyLooks()
{
    // This button is made in code and is in no layout set here, so its place is given in the
    // window's coordinates.
    m_pButton_clear->setGeometry(315, 10, 70, 20);
    m_pButton_clear->setFixedSize(70, 20);
    m_pButton_clear->setIcon(QIcon(QStringLiteral(":/resource/clips/clear.png")));
    m_pButton_clear->setIconSize(QSize(20, 20));
    m_pButton_clear->setFont(QFont(QStringLiteral("Agency FB"), 9));
    m_pButton_clear->setStyleSheet(QStringLiteral("background: transparent; color: #303030; border: none;"));
    m_pButton_clear->setCursor(Qt::PointingHandCursor);

    form->pushButton_direct->setToolTip(QStringLiteral("将输入的内容直接粘贴到所有云手机中"));
    form->pushButton_indirect->setToolTip(indirectTip);
    for (QPushButton* button : {form->pushButton_direct, form->pushButton_indirect}) {
        button->setIcon(QIcon(QStringLiteral(":/resource/clips/help.png")));
        button->setStyleSheet(helpButtonStyle);
    }
    form->btnContract->setStyleSheet(toggleStyle);
    form->label_7->setStyleSheet(QStringLiteral("color: rgb(97, 97, 97); font: 8pt \"Agency FB\";"));
    form->label->setPixmap(loadPicture(QStringLiteral(":/resource/clips/direct_paste.png")));
    form->label_2->setPixmap(loadPicture(QStringLiteral(":/resource/clips/indirect_paste.png")));
    form->pushButton_close->setStyleSheet(
        QStringLiteral("background: transparent; color: black; font: 9pt \"微软雅黑\"; border: none;"));
    form->pushButton_close->setCursor(Qt::PointingHandCursor);
    form->pushButton_num->setStyleSheet(QStringLiteral(
        "background: transparent; color: black; font: 9pt \"微软雅黑\"; text-decoration: underline; border: none;"));
    form->pushButton_num->setCursor(Qt::PointingHandCursor);
    growTextsToFont({form->label_3, form->label_7, form->label_6, form->pushButton_num});
    // setGraphicsEffect hands the effect to frame_2, which deletes it. With an offset of 0 the
    // blur spreads evenly on all four sides.
    auto* shadow = new QGraphicsDropShadowEffect(form->frame_2);
    shadow->setBlurRadius(20);
    shadow->setOffset(0);
    shadow->setColor(QColor(0, 0, 0, 60));
    form->frame_2->setGraphicsEffect(shadow);
}

void Clips::connectButtons()
{
    connect(form->btnContract, &QPushButton::clicked, this, &Clips::toggleWidth);
    connect(form->pushButton_num, &QPushButton::clicked, this, &Clips::showDeviceList);
    connect(form->pushButton_paste, &QPushButton::clicked, this, &Clips::paste_left);
    connect(form->pushButton_direct, &QPushButton::clicked, this, &Clips::paste_diretect);
    connect(form->pushButton_indirect, &QPushButton::clicked, this, &Clips::paste_indiretect);
    connect(form->pushButton_close, &QPushButton::clicked, this, &Clips::closeFrame);
    connect(m_pButton_clear, &QPushButton::clicked, this, &Clips::clear);
    // A block is a paragraph, so a long wrapped line counts once and an empty box counts as 1.
    // That is also how many pieces paste_indiretect gets by splitting the text at line feeds.
    connect(form->plainTextEdit, &QPlainTextEdit::blockCountChanged, this,
            [this](int n) { form->label_6->setText(QStringLiteral("当前行数：%1").arg(n)); });
    connect(&targetTimer, &QTimer::timeout, this, &Clips::UpdateSelectPhoneListSlot);
}

// Rebuilds all rows from the list it is given, so no pointer to a row or its ClipItem may be kept
// across calls. The full text is stored under Qt::UserRole, where paste_left reads it back.
void Clips::updateList(QList<ClipData> updatedList)
{
    form->titleM->titleText = historyTitle(updatedList.size(), ClipHistory::maxEntries);
    // titleText is a plain field, so the bar has to be told to repaint.
    form->titleM->update();
    QListWidget* list = form->listWidget;
    list->clear();
    for (const ClipData& entry : updatedList) {
        auto* item = new QListWidgetItem(list);
        item->setData(Qt::UserRole, entry.text);
        item->setData(Qt::UserRole + 1, entry.locked);
        item->setSizeHint(QSize(0, 24));
        // The item is already in the list, through its constructor, as setItemWidget needs. Its
        // data is set first because ClipItem is built from the item.
        list->setItemWidget(item, new ClipItem(item));
    }
}

// Only stores the id. The targets follow at the next UpdateSelectPhoneListSlot, which the timer or
// a paste runs.
void Clips::setCOntrolID(QString id)
{
    controlId = id;
}

void Clips::PosMove()
{
    // sender() is null when this is called directly instead of by a signal, and the cast then
    // gives null as well.
    auto* dialog = qobject_cast<ControlWindowDialog*>(sender());
    if (!dialog)
        return;
    PosMoveC(dialog);
    raise();
}

void Clips::PosMoveC(ControlWindowDialog* dialog)
{
    // Docked in the main window, the control window's position is inside it: its place on the screen counts.
    const QRect window = screenRect(dialog);
    move(placeBesideOnScreen(QRect(clipDockPosition(window, height()), size()), window));
}

void Clips::setWidthCollapsed(bool collapsed)
{
    resize(collapsed ? collapsedWidth : expandedWidth, height());
    form->btnContract->setText(collapsed ? QStringLiteral(">") : QStringLiteral("<"));
    // Comes after resize because it uses the new width: 773 gives a bar of 771, 418 one of 416.
    form->titleM->resize(width() - 2, titleHeight);
}

void Clips::toggleWidth()
{
    // The current width is the only record of the state: 773 > 418 collapses, while 418 > 418 is
    // false and expands.
    const bool collapse = width() > collapsedWidth;
    setWidthCollapsed(collapse);
    move(clampInside(geometry(), availableGeometryAt(geometry().center()))); // grown past the screen's edge
    SaveNotices::tell(this, SettingsSaver::shared()->saveUntold(settingsFile, [collapse](QSettings& settings) {
                          settings.setValue(collapsedKey, collapse);
                      }));
}

void Clips::refreshDisFrame()
{
    const QSettings settings(settingsFile, QSettings::IniFormat);
    if (settings.value(ruleClosedKey, false).toBool()) {
        form->frame_2->hide();
        // The editor takes over the height freed by the hidden frame and keeps its width.
        form->plainTextEdit->resize(form->plainTextEdit->width(), collapsedEditorHeight);
    }
    // With no settings file both keys read as false, so the frame stays and the window opens
    // expanded.
    setWidthCollapsed(settings.value(collapsedKey, false).toBool());
}

void Clips::closeFrame()
{
    // Saved before refreshDisFrame, which decides from the stored key and not from the click.
    SaveNotices::tell(this, SettingsSaver::shared()->saveUntold(settingsFile, [](QSettings& settings) {
                          settings.setValue(ruleClosedKey, true);
                      }));
    refreshDisFrame();
}

void Clips::clear()
{
    // The rows are not touched here; they change when the monitor's listUpdated arrives.
    ClipMonitor::instance()->clear();
}

void Clips::setDeviceRegistry(Device::DeviceManager* registry)
{
    targetRegistry.set(registry);
}
