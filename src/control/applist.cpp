/*
 * Shows a phone's apps in a table and turns double clicks and menu choices into AppOpsSig for the
 * selected package. refresh fetches the list and decodes the icons on a pool thread, then posts
 * the rows to the GUI thread, where addNewRow fills the table. The package name travels in a
 * hidden column, from which currentPackage reads it back for the operations. deviceId remembers
 * the last phone asked for, so that the menu can reload it, and refreshNumber tells a late answer
 * from the current one.
 */
#include "applist.h"

#include "applisttext.h"
#include "globals.h"
#include "httpapiclient.h"
#include "mymessagebox.h"
#include "panelstyle.h"
#include "picturedecode.h"
#include "resources.h"
#include "ui_applist.h"

#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QThreadPool>

namespace {

const QString fallbackIcon = QStringLiteral(":/resource/APK.png");
// Icons are kept no larger than this: the window only wraps a small picture.
constexpr int iconSide = 64;

// The service's icon, decoded on the worker and scaled down to iconSide; null when it is none or is refused.
QImage appIcon(const QString& base64)
{
    const QByteArray bytes = QByteArray::fromBase64(base64.toLatin1());
    const QSize size = downloadedPictureSize(bytes);
    // One side over the limit is enough: a 200x50 icon is requested at 64x64, while a 48x48 icon
    // passes an empty size.
    const bool large = size.width() > iconSide || size.height() > iconSide;
    return decodePicture(bytes, maxDownloadedPictureSide, large ? QSize(iconSide, iconSide) : QSize());
}

void warn(QWidget* parent, const QString& text)
{
    MyMessageBox::showMyMessageBox(parent, text, text, 1, 0, true, 0);
}

} // namespace

AppList::AppList(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::AppList)
{
    initResources();
    ui->setupUi(this);
    setStyleSheet(lightPanelStyle(QStringLiteral("frame")));
    TitleBar* bar = ui->title;
    bar->parentWindow = this;
    bar->exitPrompt = false;
    bar->locked = true;
    bar->initControlBtn(ICON_MIN, ICON_MAX, ICON_MAX_TO_MIN, ICON_CLOSE, {});
    bar->titleText = QStringLiteral("应用列表");
    bar->titleCentered = false;
    bar->resize(width() - 2, 39);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    QDir(QCoreApplication::applicationDirPath()).mkpath(QStringLiteral("data"));
    setUpTable();
    addHint();
    connect(ui->tableWidget, &QTableWidget::cellDoubleClicked, this, &AppList::doubleClick);
    // With this policy the table emits customContextMenuRequested instead of handling the menu
    // event itself.
    ui->tableWidget->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui->tableWidget, &QWidget::customContextMenuRequested, this, &AppList::showContextMenu);
}

AppList::~AppList()
{
    delete ui;
}

void AppList::setUpTable()
{
    QTableWidget* table = ui->tableWidget;
    table->setColumnCount(3);
    table->setHorizontalHeaderLabels({QStringLiteral("名称"), QStringLiteral("操作"), QString()});
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    // Column 1 holds the package name for currentPackage; hiding it keeps it out of sight without
    // losing the data.
    table->setColumnHidden(1, true);
    table->setColumnHidden(2, true);
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    table->setShowGrid(false);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setFocusPolicy(Qt::NoFocus);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

// Over the title bar, beside the title; as wide as its text needs.
void AppList::addHint()
{
    auto* hint = new QLabel(QStringLiteral("(双击启动)"), ui->title);
    hint->setObjectName(QStringLiteral("hint"));
    QFont font(QStringLiteral("Microsoft YaHei"), 8);
    font.setBold(true);
    hint->setFont(font);
    hint->setStyleSheet(QStringLiteral("color:white"));
    hint->setAttribute(Qt::WA_TranslucentBackground);
    hint->setGeometry(125, 5, qMax(52, hint->sizeHint().width()), 30);
}

void AppList::refresh(const QString& id, bool force)
{
    // The table is emptied before the request goes out, so a failed request leaves it empty rather
    // than showing another phone's apps.
    ui->tableWidget->clearContents();
    ui->tableWidget->setRowCount(0);
    deviceId = id;
    // If refresh 5 starts while 4 is still loading, the answer of 4 finds refreshNumber at 5 and
    // is dropped.
    const quint64 number = ++refreshNumber;
    // The panel may be gone when the answer comes: rows reach it only through the guard, on the GUI thread.
    QPointer<AppList> guard(this);
    // The values are captured by copy, as refresh returns before the worker runs. The worker must
    // not touch the panel or its members.
    QThreadPool::globalInstance()->start([guard, id, force, number] {
        QString text;
        // On failure `text` is logged as the reason; on success it holds the list.
        if (!HttpApiClient::instance()->getAppList(id, force ? QStringLiteral("2") : QStringLiteral("1"), text)) {
            qDebug().noquote() << QStringLiteral("获取应用列表失败：") + text;
            return;
        }
        const QList<AppListItem> apps = parseAppListText(text);
        // Icons stay QImage on the worker because QPixmap belongs to the GUI thread; addNewRow
        // converts them there. One entry is added per app, null or not, so both lists share an
        // index.
        QList<QImage> icons;
        for (const AppListItem& app : apps)
            icons << appIcon(app.icon);
        // qApp is the context object because it lives on the GUI thread and does not depend on the
        // panel still existing. The guard is tested there, where the panel is also deleted, so it
        // cannot vanish between test and use.
        QMetaObject::invokeMethod(qApp, [guard, number, apps, icons] {
            if (!guard || guard->refreshNumber != number)
                return; // deleted, or overtaken by a later refresh
            for (int i = 0; i < apps.size(); ++i)
                guard->addNewRow(apps.at(i).name, icons.at(i), apps.at(i).package);
        }, Qt::QueuedConnection);
    });
}

void AppList::addNewRow(const QString& name, const QImage& icon, const QString& pkg)
{
    QTableWidget* table = ui->tableWidget;
    const int row = table->rowCount();
    table->insertRow(row);
    const QPixmap picture = icon.isNull() ? loadPicture(fallbackIcon) : QPixmap::fromImage(icon);
    table->setItem(row, 0, new QTableWidgetItem(QIcon(picture), name));
    table->setItem(row, 1, new QTableWidgetItem(pkg));
}

QString AppList::currentPackage() const
{
    // Without a current row currentRow() is -1 and item() gives null, which becomes an empty name.
    const QTableWidgetItem* item = ui->tableWidget->item(ui->tableWidget->currentRow(), 1);
    return item ? item->text() : QString();
}

void AppList::doubleClick(int, int)
{
    // The clicked cell's arguments are not needed: the double click has already made its row the
    // current one.
    const QString pkg = currentPackage();
    if (pkg.isEmpty())
        warn(this, QStringLiteral("启动失败!"));
    else
        emit AppOpsSig(1, pkg);
}

// The command numbers do not follow the menu order: the second entry, uninstall, carries 3.
// Entries can be moved as long as each keeps its number.
QList<AppListMenuEntry> AppList::menuEntries()
{
    return {{QStringLiteral("启动"), 1},           {QStringLiteral("卸载"), 3},
            {QStringLiteral("停止"), 2},           {QStringLiteral("清理后台"), 4},
            {QStringLiteral("复制包名"), AppListCopy}, {QString(), AppListSeparator},
            {QStringLiteral("刷新"), AppListReload}};
}

void AppList::showContextMenu(QPoint)
{
    QMenu menu(this);
    for (const AppListMenuEntry& entry : menuEntries()) {
        // The empty text marks a separator; its command is not used. The entry is captured by copy
        // because the list is gone by the time the action fires.
        if (entry.text.isEmpty())
            menu.addSeparator();
        else
            connect(menu.addAction(entry.text), &QAction::triggered, this, [this, entry] { runMenuCommand(entry.command); });
    }
    // exec() returns after the menu has closed, so a menu on the stack lives long enough. The
    // cursor gives a global position, while the signal's point is relative to the table.
    menu.exec(QCursor::pos());
}

void AppList::runMenuCommand(int command)
{
    switch (command) {
    case AppListCopy:
        copyPackage();
        break;
    case AppListReload:
        // Reloading from the menu forces fresh data, for the phone named in the last refresh.
        refresh(deviceId, true);
        break;
    default:
        menuSlot(command);
    }
}

void AppList::menuSlot(int index)
{
    // Lets through the four app operations; the copy, reload and separator numbers (100, 101, 0)
    // never reach the signal. An empty selection is ignored without a message, unlike in
    // doubleClick.
    if (index < 1 || index > 4)
        return;
    const QString pkg = currentPackage();
    if (!pkg.isEmpty())
        emit AppOpsSig(index, pkg);
}

void AppList::copyPackage()
{
    const QString pkg = currentPackage();
    if (pkg.isEmpty())
        warn(this, QStringLiteral("复制失败!"));
    else
        QApplication::clipboard()->setText(pkg);
}
