/*
 * Builds one history row from a list item's data and passes clicks on to ClipMonitor, naming the
 * entry by its text.
 */
#include "clipitem.h"

#include "clipmonitor.h"
#include "ui_clipitem.h"

#include <QListWidgetItem>

namespace {

// More than a row ever shows; a long text is not laid out whole for one line.
constexpr int shownCharacters = 300;

const QString lockBoxStyle = QStringLiteral(
    "QCheckBox { background: transparent; }"
    "QCheckBox::indicator { width: 20px; height: 20px; }"
    "QCheckBox::indicator:unchecked { image: url(:/resource/clips/unlock.png); }"
    "QCheckBox::indicator:checked { image: url(:/resource/clips/lock.png); }");

} // namespace

ClipItem::ClipItem(QListWidgetItem* item, QWidget* parent) : QWidget(parent), form(new Ui::ClipItemClass), item(item)
{
    form->setupUi(this);
    // The handlers below capture this full text, because the history finds entries by exact match;
    // the shortened one would miss long or multi-line entries.
    const QString text = item->data(Qt::UserRole).toString();
    shownText = text.left(shownCharacters).replace(QLatin1Char('\n'), QLatin1Char(' '));
    form->pushButton->setIcon(QIcon(QStringLiteral(":/resource/clips/ico_del.png")));
    form->pushButton->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    form->pushButton->setToolTip(QStringLiteral("删除"));
    form->pushButton->setCursor(Qt::PointingHandCursor);
    form->checkBox_2->setStyleSheet(lockBoxStyle);
    // setChecked() does not emit clicked(), so filling the row never sends a lock edit.
    form->checkBox_2->setChecked(item->data(Qt::UserRole + 1).toBool());
    connect(form->pushButton, &QPushButton::clicked, this, [text] { ClipMonitor::instance()->deleteItem(text); });
    connect(form->checkBox_2, &QCheckBox::clicked, this,
            [text](bool locked) { ClipMonitor::instance()->setLockState(text, locked); });
    showText();
}

ClipItem::~ClipItem()
{
    delete form;
}

void ClipItem::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The label's width changes with the row, so the text is cut anew.
    showText();
}

void ClipItem::showText()
{
    QLabel* label = form->label;
    // Elided from `shownText`, not from the label's current text, so a wider row gets its
    // characters back.
    label->setText(label->fontMetrics().elidedText(shownText, Qt::ElideRight, label->contentsRect().width()));
}
