/*
 * Shows the shared phrases in a table, with an editor that unfolds beside it. A click hands a
 * phrase out, while a double-click or the add button opens the editor. Edits go to PhraseStore,
 * whose changed() signal makes load() rebuild the table, so the editing slots never touch the rows
 * themselves. editingRow ties the two halves together: -1 appends, anything else replaces that
 * row.
 */
#include "shortmsg.h"

#include "globals.h"
#include "mymessagebox.h"
#include "panelstyle.h"
#include "phrasestore.h"
#include "resources.h"
#include "savenotices.h"
#include "ui_shortmsg.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>

namespace {

// The panel's fixed width with the editor hidden and shown; hiding or showing frame_2 goes with a
// change between the two.
constexpr int narrowWidth = 220;
constexpr int editorWidth = 445;

// 0 when the user confirmed.
int ask(QWidget* parent, const QString& title, const QString& text)
{
    return MyMessageBox::showMyMessageBox(parent, title, text, 2, 1, true, 0);
}

} // namespace

ShortMsg::ShortMsg(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::ShortMsg)
{
    initResources();
    ui->setupUi(this);
    setStyleSheet(lightPanelStyle(QStringLiteral("frame8")));
    setUpTitleBar();
    ui->btn_add->setIcon(QIcon(loadPicture(QStringLiteral(":/resource/btn/btn_add.png"))));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setUpTable();
    ui->frame_2->hide();
    setFixedWidth(narrowWidth);
    connect(ui->tableWidget, &QTableWidget::itemDoubleClicked, this, &ShortMsg::handleTableWidgetDoubleClick);
    // Only under this policy does the table emit customContextMenuRequested, which the next
    // connection relies on.
    ui->tableWidget->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ui->tableWidget, &QWidget::customContextMenuRequested, this, &ShortMsg::handleTableWidgetContextMenu);
    connect(ui->tableWidget, &QTableWidget::itemClicked, this, &ShortMsg::itemClickedSlot);
    // Every panel shows the one list, whichever panel changed it.
    connect(&PhraseStore::instance(), &PhraseStore::changed, this, &ShortMsg::load);
    // The signal reports later changes only, so the first fill is done by hand.
    load();
}

ShortMsg::~ShortMsg()
{
    delete ui;
}

void ShortMsg::setUpTitleBar()
{
    TitleBar* bar = ui->titleM;
    bar->parentWindow = this;
    bar->exitPrompt = false;
    bar->locked = true;
    bar->initControlBtn(ICON_MIN, ICON_MAX, ICON_MAX_TO_MIN, ICON_CLOSE, {});
    bar->titleText = QStringLiteral("快捷话术");
    bar->titleCentered = false;
    bar->resize(width() - 2, 39);
}

void ShortMsg::setUpTable()
{
    QTableWidget* table = ui->tableWidget;
    table->setColumnCount(2);
    table->setHorizontalHeaderLabels({QStringLiteral("序号"), QStringLiteral("话术")});
    table->setColumnWidth(0, 40);
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->hide();
    // Whole rows, one at a time: the context menu handler can therefore take the row from
    // whichever selected item comes first.
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    // A double-click opens the side editor and must not start editing inside the cell.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void ShortMsg::setH(int height)
{
    setFixedHeight(height);
}

void ShortMsg::load()
{
    const QStringList phrases = PhraseStore::instance().phrases();
    QTableWidget* table = ui->tableWidget;
    // Shrinking the count deletes the surplus rows together with their items.
    table->setRowCount(phrases.size());
    for (int i = 0; i < phrases.size(); ++i) {
        // Each row yields two cells: the phrase "Hi" at index 0 gives "1" in column 0 and "Hi" in
        // column 1.
        for (const auto& [column, text] : {qMakePair(0, QString::number(i + 1)), qMakePair(1, phrases.at(i))}) {
            auto* item = new QTableWidgetItem(text);
            item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            // The table owns the item and deletes the one it replaces, so item pointers do not
            // survive a reload.
            table->setItem(i, column, item);
        }
    }
}

void ShortMsg::save()
{
    SaveNotices::tell(this, PhraseStore::instance().save());
}

QString ShortMsg::phraseOf(const QTableWidgetItem* item) const
{
    // Looks in column 1 whichever cell was hit, so a click on the number works as well.
    const QTableWidgetItem* phrase = ui->tableWidget->item(item->row(), 1);
    return phrase ? phrase->text() : QString();
}

void ShortMsg::itemClickedSlot(QTableWidgetItem* item)
{
    // Copied before the signal, so the text stays valid even if a slot changes the phrases and the
    // table is rebuilt.
    const QString phrase = phraseOf(item);
    emit ShortMsgChanged(phrase);
    QApplication::clipboard()->setText(phrase);
}

void ShortMsg::showEditor(int row, const QString& buttonText)
{
    editingRow = row;
    ui->btn_create->setText(buttonText);
    ui->frame_2->show();
    setFixedWidth(editorWidth);
    // Lay out now rather than on the next pass: a font whose new button text is wider than the old one
    // would otherwise show the text cut until then.
    layout()->activate();
}

// The first click of the pair has already run itemClickedSlot(), so the phrase has been emitted
// and copied by now.
void ShortMsg::handleTableWidgetDoubleClick(QTableWidgetItem* item)
{
    ui->textEdit->setPlainText(phraseOf(item));
    showEditor(item->row(), QStringLiteral("确定修改"));
}

// There is no connect call for this slot: setupUi() links slots by name, from the button's object
// name and its signal, so renaming either side breaks the link.
void ShortMsg::on_btn_add_clicked()
{
    showEditor(-1, QStringLiteral("创建话术"));
}

void ShortMsg::on_btn_cancle_clicked()
{
    // editingRow can stay as it is, because showEditor() sets it again whenever the editor
    // reopens.
    ui->frame_2->hide();
    setFixedWidth(narrowWidth);
}

void ShortMsg::on_btn_create_clicked()
{
    const QString text = ui->textEdit->toPlainText();
    // Only a truly empty text is refused; spaces alone make a phrase.
    if (text.isEmpty())
        return;
    // The store call runs before tell(), so the panels already show the change when a failed save
    // is reported.
    SaveNotices::tell(this, editingRow < 0 ? PhraseStore::instance().append(text)
                                           : PhraseStore::instance().replace(editingRow, text));
    // The editor stays open and focused; in add mode editingRow is still -1, so several phrases
    // can be entered in a row.
    ui->textEdit->clear();
    ui->textEdit->setFocus();
}

// Needed after a removal because rows move up: with row 1 gone, the old row 2 is row 1, and a kept
// index of 2 would replace a different phrase.
void ShortMsg::resetEditingRow()
{
    editingRow = -1;
    ui->btn_create->setText(QStringLiteral("创建话术"));
}

void ShortMsg::handleTableWidgetContextMenu(QPoint)
{
    const QList<QTableWidgetItem*> selected = ui->tableWidget->selectedItems();
    if (!selected.isEmpty()) {
        // Declining returns before the reset, so an edit in progress keeps its row.
        if (ask(this, QStringLiteral("删除"), QStringLiteral("是否要删除话术？")) != 0)
            return;
        // removeAt() leads to load(), which deletes the table's items, so nothing in the selected
        // list may be used after this call.
        SaveNotices::tell(this, PhraseStore::instance().removeAt(selected.first()->row())); // saves the phrases
    }
    resetEditingRow();
}

void ShortMsg::on_btn_clear_clicked()
{
    if (ask(this, QStringLiteral("清空"), QStringLiteral("是否要清空全部话术？")) != 0)
        return;
    SaveNotices::tell(this, PhraseStore::instance().clear());
    resetEditingRow(); // a later confirmation adds a phrase instead of touching a removed row
}
