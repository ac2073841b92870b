// The picker's form, the table with its ticks and search, and the chips of the ticked apps.
#include "pselectappdlg.h"

#include "checkboxdelegate.h"
#include "fetchpool.h"
#include "flowlayout.h"
#include "globals.h"
#include "ownedwindows.h"
#include "mymessagebox.h"
#include "resources.h"
#include "tagwidget.h"
#include "ui_pselectappdlg.h"

#include <QHeaderView>
#include <QStandardItemModel>

namespace {

constexpr int maxFetchThreads = 5;
constexpr int maxApps = 5;
constexpr int nameColumnWidth = 240;

struct OperationTexts {
    QString title;
    QString action;
};

OperationTexts textsFor(PSelectAPPDlg::OperationType type)
{
    switch (type) {
    case PSelectAPPDlg::StartApp:
        return {QStringLiteral("启动应用"), QStringLiteral("启动")};
    case PSelectAPPDlg::StopApp:
        return {QStringLiteral("停止应用"), QStringLiteral("停止")};
    case PSelectAPPDlg::UninstallApp:
        return {QStringLiteral("卸载应用"), QStringLiteral("卸载")};
    case PSelectAPPDlg::ClearApp:
        return {QStringLiteral("清理应用"), QStringLiteral("清理")};
    }
    // Reached by a value outside the enumerators, which gives the general management texts.
    return {QStringLiteral("应用管理"), QStringLiteral("执行")};
}

} // namespace

PSelectAPPDlg::PSelectAPPDlg(OperationType type, QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::PSelectAPPDlgClass)
    , appModel(new QStandardItemModel(this))
    , fetchPool(new FetchPool(this))
    , operationType(type)
{
    // appListUpdated is connected as queued, and Qt can only store its AppImages argument for
    // later delivery once the type is registered.
    qRegisterMetaType<AppImages>("AppImages");
    initResources();
    fetchPool->setObjectName(QStringLiteral("fetchPool"));
    fetchPool->setMaxThreadCount(maxFetchThreads);
    ui->setupUi(this); // connects the on_<object>_<signal> slots
    setUpTitleBar();
    setWindowFlag(Qt::FramelessWindowHint);
    belongTo(this, parent);
    // The layout installs itself on widgetTags, where refreshTags() looks it up, so it must exist
    // before the first refresh at the end of this constructor.
    auto* flow = new FlowLayout(ui->widgetTags, -1, -1, -1);
    flow->setSpacing(5);
    flow->setContentsMargins(0, 0, 0, 0);
    ui->lineEditSearch->setPlaceholderText(QStringLiteral("搜索已安装应用"));
    ui->btnAllApps->setText(QStringLiteral("全部应用"));
    ui->btnCancel->setText(QStringLiteral("取消"));
    setUpTable();
    connectControls();
    applyOperationType();
    refreshTags();
}

PSelectAPPDlg::~PSelectAPPDlg()
{
    // The pool is a child of the dialog, and deleting it as one would wait for running fetches.
    // retire() deletes an idle pool or hands a busy one to the application before the children are
    // destroyed.
    fetchPool->retire();
    delete ui;
}

void PSelectAPPDlg::setUpTitleBar()
{
    TitleBar* bar = ui->title;
    bar->parentWindow = this;
    bar->exitPrompt = false;
    bar->locked = true;
    bar->initControlBtn(ICON_MIN, ICON_MAX, ICON_MAX_TO_MIN, ICON_CLOSE, {});
    bar->titleCentered = false;
    // One pixel in from the left and two narrower than the window, the bar leaves a 1 px edge on
    // both sides.
    bar->resize(width() - 2, 39);
    bar->move(1, 1);
}

void PSelectAPPDlg::setUpTable()
{
    appModel->setColumnCount(2);
    appModel->setHorizontalHeaderLabels({QStringLiteral("应用名称"), QStringLiteral("包名")});
    QTableView* table = ui->tableViewApps;
    table->setModel(appModel);
    // A view does not own its delegate, so the table is also given as its parent to have it
    // deleted.
    table->setItemDelegate(new CheckBoxDelegate(table));
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setColumnWidth(0, nameColumnWidth);
    table->horizontalHeader()->setStretchLastSection(true);
}

void PSelectAPPDlg::connectControls()
{
    connect(ui->tableViewApps, &QTableView::clicked, this, &PSelectAPPDlg::onCellClicked);
    connect(this, &PSelectAPPDlg::appListUpdated, this, &PSelectAPPDlg::onAppListReceived, Qt::QueuedConnection);
}

void PSelectAPPDlg::setOperationType(OperationType type)
{
    operationType = type;
    applyOperationType();
}

void PSelectAPPDlg::applyOperationType()
{
    const OperationTexts texts = textsFor(operationType);
    setWindowTitle(texts.title);
    ui->title->titleText = texts.title;
    // titleText is a plain member, so the bar has to be told to repaint.
    ui->title->update();
    ui->btnAction->setText(texts.action);
}

QStringList PSelectAPPDlg::getSelectedPkgs()
{
    return selectedPkgs;
}

void PSelectAPPDlg::onAppListReceived(QString, AppImages appList)
{
    // The lists of all phones are merged by package, whatever phone they came from: three phones
    // with the same 40 packages give 40 rows. A failed fetch arrives as an empty map and adds
    // nothing.
    for (auto it = appList.cbegin(); it != appList.cend(); ++it) {
        if (knownApps.contains(it.key()))
            continue; // the first reply that lists a package fixes its name and icon
        const QPixmap icon = QPixmap::fromImage(it->second);
        knownApps.insert(it.key(), qMakePair(it->first, icon));
        if (rowOfPackage(it.key()) < 0)
            appendRow(it.key(), it->first, icon);
    }
    refreshTags();
}

// Column 0 carries the name, icon and tick, column 1 the package name; the click, search and chip
// code relies on this layout.
void PSelectAPPDlg::appendRow(const QString& pkg, const QString& name, const QPixmap& icon)
{
    auto* nameItem = new QStandardItem(name);
    nameItem->setData(icon, Qt::DecorationRole);
    nameItem->setCheckable(true);
    nameItem->setCheckState(Qt::Unchecked);
    nameItem->setEditable(false);
    auto* pkgItem = new QStandardItem(pkg);
    pkgItem->setEditable(false);
    appModel->appendRow({nameItem, pkgItem});
}

int PSelectAPPDlg::rowOfPackage(const QString& pkg) const
{
    const QList<QStandardItem*> found = appModel->findItems(pkg, Qt::MatchExactly, 1);
    return found.isEmpty() ? -1 : found.first()->row();
}

// Changes the tick box alone; the callers keep selectedPkgs, pkgRows and the chips in step with
// it.
void PSelectAPPDlg::setTicked(int row, bool ticked)
{
    appModel->item(row, 0)->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
}

// Drops the package from both containers and does nothing for one they don't hold. The tick and
// the chips are left to the caller.
void PSelectAPPDlg::forget(const QString& pkg)
{
    selectedPkgs.removeAll(pkg);
    pkgRows.remove(pkg);
}

void PSelectAPPDlg::onCellClicked(QModelIndex index)
{
    const int row = index.row();
    QStandardItem* nameItem = appModel->item(row, 0);
    const QString pkg = appModel->item(row, 1)->text();
    if (index.column() != 0) // in the name cell the delegate has flipped it already
        setTicked(row, nameItem->checkState() != Qt::Checked);
    // From here on the tick holds the new state, whichever column was clicked.
    if (nameItem->checkState() != Qt::Checked) {
        forget(pkg);
        refreshTags();
        return;
    }
    // Starting takes a single app, so the latest click replaces the earlier choice: with A ticked,
    // clicking B unticks and forgets A.
    if (operationType == StartApp) {
        for (int other = 0; other < appModel->rowCount(); ++other) {
            if (other != row && appModel->item(other, 0)->checkState() == Qt::Checked) {
                setTicked(other, false);
                forget(appModel->item(other, 1)->text());
            }
        }
    } else if (!selectedPkgs.contains(pkg) && selectedPkgs.size() >= maxApps) {
        MyMessageBox::showMyMessageBox(this, QStringLiteral("警告!"), QStringLiteral("最多只能选择5个应用"), 1, 0, true,
                                       -1);
        // The box was ticked before the count was checked, so a sixth app has to be unticked
        // again. The list and the chips have not changed yet and need no update.
        setTicked(row, false);
        return;
    }
    if (!selectedPkgs.contains(pkg)) {
        selectedPkgs << pkg;
        // The row number stays good because replies append rows at the end, and updateAppList()
        // empties this map when it removes them.
        pkgRows.insert(pkg, row);
    }
    refreshTags();
}

void PSelectAPPDlg::onTagClosed(QString pkg)
{
    // Changing the tick in the model does not pass through onCellClicked(), so the package is also
    // forgotten here.
    if (pkgRows.contains(pkg))
        setTicked(pkgRows.value(pkg), false);
    forget(pkg);
    refreshTags();
}

void PSelectAPPDlg::refreshTags()
{
    QLayout* flow = ui->widgetTags->layout();
    // takeAt() hands over the layout item, but deleting that item does not delete its widget, so
    // the two are disposed of separately.
    while (QLayoutItem* item = flow->takeAt(0)) {
        if (QWidget* chip = item->widget()) {
            // deleteLater() keeps the old chip alive until the event loop runs; hiding it stops it
            // from showing among the new ones.
            chip->hide();
            chip->deleteLater(); // its own "×" may be what called us
        }
        delete item;
    }
    for (const QString& pkg : selectedPkgs) {
        QString text = pkg;
        QPixmap icon;
        // Without a known row the chip falls back to the package name and has no icon.
        if (pkgRows.contains(pkg)) {
            const QStandardItem* nameItem = appModel->item(pkgRows.value(pkg), 0);
            text = nameItem->text();
            icon = nameItem->data(Qt::DecorationRole).value<QPixmap>();
        }
        auto* chip = new TagWidget(text, pkg, icon, ui->widgetTags);
        connect(chip, &TagWidget::closeClicked, this, &PSelectAPPDlg::onTagClosed);
        flow->addWidget(chip);
    }
    ui->lblSelectedCount->setText(QStringLiteral("已选%1项").arg(selectedPkgs.size()));
}

void PSelectAPPDlg::on_lineEditSearch_textChanged(QString text)
{
    for (int row = 0; row < appModel->rowCount(); ++row) {
        // A row matches by app name or by package name. Filtering only hides rows, so a ticked app
        // that is filtered out stays selected and keeps its chip.
        const bool shown = appModel->item(row, 0)->text().contains(text, Qt::CaseInsensitive)
            || appModel->item(row, 1)->text().contains(text, Qt::CaseInsensitive);
        ui->tableViewApps->setRowHidden(row, !shown);
    }
}

void PSelectAPPDlg::on_btnAllApps_clicked()
{
    ui->lineEditSearch->clear(); // its change shows every row; an empty box hides none
}

void PSelectAPPDlg::on_btnCancel_clicked()
{
    reject();
}

void PSelectAPPDlg::on_btnAction_clicked()
{
    // Accepts with whatever is ticked, even nothing; the choice can still be read through
    // getSelectedPkgs().
    accept();
}

void PSelectAPPDlg::on_btnRefresh_clicked()
{
    // If phones are selected this also drops the current choice; the chips are rebuilt when the
    // first reply arrives.
    updateAppList(true);
}
