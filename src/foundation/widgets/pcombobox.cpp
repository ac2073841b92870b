/*
 * Builds a multiple-choice combo box from a list widget whose rows carry check boxes. A change to
 * a group's box runs stateChange, which announces the selection, and then checkAllState, which
 * adjusts row 0. Row 0 drives the groups only when the user clicks it, so the two directions do
 * not feed each other. checkBoxes runs parallel to the list's rows, and savedRow and savedScroll
 * carry the popup's position from one opening to the next.
 */
#include "pcombobox.h"

#include "resources.h"

#include <QCheckBox>
#include <QCursor>
#include <QEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>

namespace {

const QString allGroups = QStringLiteral("全部分组");
const QString noGroupName = QStringLiteral("未分组");
const QString noGroupKey = QStringLiteral("noGroup");
constexpr int maxPopupHeight = 342;

// A row's group name: its text without a parenthesised suffix such as the device count " (4)".
QString groupName(const QString& rowText)
{
    // The last bracket counts: "Lab (north) (4)" gives "Lab (north)", and a name without brackets
    // is only trimmed.
    const int bracket = rowText.lastIndexOf(QLatin1Char('('));
    return (bracket >= 0 ? rowText.left(bracket) : rowText).trimmed();
}

// Only the group that is named exactly "未分组" is the no-group entry.
QString announcedName(const QString& name)
{
    return name == noGroupName ? noGroupKey : name;
}

const char* comboStyle = R"(
QComboBox {
    border: 1px solid #808080;
    border-radius: 2px;
    padding: 1px 1px 1px 3px;
    background-color: #FFFFFF;
    color: #000000;
}
QComboBox:hover {
    border-color: #808080;
    background-color: #F0F0F0;
}
QComboBox::drop-down {
    subcontrol-origin: padding;
    subcontrol-position: top right;
    width: 15px;
    border-left: 1px solid #808080;
    border-top-right-radius: 3px;
    border-bottom-right-radius: 3px;
    image: url(:/resource/arrow-image.png);
}
QComboBox::down-arrow {
    image: url(:/resource/arrow-image.png);
    width: 15px;
    height: 15px;
    border-radius: 5px;
}
QComboBox::down-arrow:on {
    top: 1px;
    left: 1px;
}
QComboBox QAbstractItemView {
    border: 1px solid #808080;
    border-radius: 3px;
    background-color: #FFFFFF;
    selection-background-color: #808080;
    selection-color: #FFFFFF;
}
)";

} // namespace

PComboBox::PComboBox(QWidget* parent)
    : QComboBox(parent)
    , listWidget(new QListWidget(this))
    , selectionEdit(new QLineEdit(this))
{
    initResources();
    selectionEdit->setReadOnly(true);
    selectionEdit->installEventFilter(this);
    selectionEdit->setStyleSheet(QStringLiteral("QLineEdit:disabled{background:rgb(233, 233, 233);}"));
    popupFrame = findChild<QFrame*>();
    if (popupFrame)
        popupFrame->installEventFilter(this);
    // The model has to be set before the view, as Qt asks when a QListWidget serves as a combo
    // box's view.
    setModel(listWidget->model());
    setView(listWidget);
    setLineEdit(selectionEdit);
    connect(this, QOverload<int>::of(&QComboBox::activated), this, &PComboBox::itemClicked);
    setStyleSheet(QLatin1String(comboStyle));
    selectionEdit->setPlaceholderText(QStringLiteral("请选中要显示的分组"));
}

QCheckBox* PComboBox::appendRow(const QString& text)
{
    // Created with the list as parent, the item appends itself as the last row.
    auto* item = new QListWidgetItem(listWidget);
    auto* box = new QCheckBox(text, listWidget);
    box->setStyleSheet(QStringLiteral("QCheckBox { padding-left: 5px; }"));
    // The item has no text of its own, so the row takes its size from the box.
    item->setSizeHint(box->sizeHint());
    listWidget->setItemWidget(item, box);
    // Appended in row order, so an index into checkBoxes is also the list's row.
    checkBoxes.append(box);
    return box;
}

void PComboBox::addAllRow()
{
    allCheckBox = appendRow(allGroups);
    // released comes from the user's click and not from setChecked. With stateChanged,
    // checkAllState clearing row 0 would untick every other group as well.
    connect(allCheckBox, &QCheckBox::released, this, [this] {
        setGroupRowsChecked(allCheckBox->isChecked());
        savedRow = 0;
    });
}

void PComboBox::addItem(const QString& text, const QVariant&)
{
    if (checkBoxes.isEmpty())
        addAllRow();
    QCheckBox* box = appendRow(text);
    connect(box, &QCheckBox::stateChanged, this, &PComboBox::stateChange);
    connect(box, &QCheckBox::stateChanged, this, &PComboBox::checkAllState);
}

void PComboBox::clearItems()
{
    // The boxes go away with their rows, so checkBoxes must be emptied too; addAllRow then points
    // allCheckBox at a new box. No selectionChange is emitted here.
    listWidget->clear();
    checkBoxes.clear();
    selectionEdit->clear();
    selectionText.clear();
    savedScroll = 0;
    savedRow = 0;
    addAllRow();
}

QString PComboBox::currentSelection() const
{
    return selectionText;
}

void PComboBox::setGroupRowsChecked(bool checked)
{
    // Starts at 1 to leave row 0 out. Unless signals are blocked, each box that really changes
    // announces, so ticking three clear groups emits three times.
    for (int row = 1; row < checkBoxes.size(); ++row)
        checkBoxes[row]->setChecked(checked);
}

bool PComboBox::allGroupsChecked() const
{
    // With no group rows the loop finds nothing unchecked and the answer is true.
    for (int row = 1; row < checkBoxes.size(); ++row) {
        if (!checkBoxes[row]->isChecked())
            return false;
    }
    return true;
}

void PComboBox::setSelectAll()
{
    if (allCheckBox)
        allCheckBox->setChecked(true);
    setGroupRowsChecked(true);
    // Called directly so that the selection is announced even when every box was ticked already;
    // the argument is not used.
    stateChange(1);
}

void PComboBox::announce()
{
    // Two lists, because the user sees the group's name and listeners get its key: with "Lab (4)"
    // and "未分组 (2)" ticked among three groups, the box shows "Lab;未分组" and the signal carries
    // "Lab;noGroup".
    QStringList shown;
    QStringList announced;
    for (int row = 1; row < checkBoxes.size(); ++row) {
        if (!checkBoxes[row]->isChecked())
            continue;
        const QString name = groupName(checkBoxes[row]->text());
        shown << name;
        announced << announcedName(name);
    }
    const bool all = allGroupsChecked();
    const QString display = all ? allGroups : shown.join(QLatin1Char(';'));
    selectionEdit->setText(display);
    selectionEdit->setToolTip(display);
    selectionText = all ? allGroups : announced.join(QLatin1Char(';'));
    emit selectionChange(selectionText);
}

void PComboBox::stateChange(int)
{
    // Remembers the box that sent the signal, so that the popup reopens at its row.
    savedRow = checkBoxes.indexOf(qobject_cast<QCheckBox*>(sender()));
    announce();
}

void PComboBox::checkAllState(int state)
{
    if (!allCheckBox)
        return;
    // One cleared group is enough to clear row 0, while a ticked one needs all the others ticked
    // too.
    if (state == Qt::Unchecked)
        allCheckBox->setChecked(false);
    else if (state == Qt::Checked)
        allCheckBox->setChecked(allGroupsChecked());
}

void PComboBox::itemClicked(int index)
{
    if (index < 0 || index >= checkBoxes.size())
        return;
    if (index == 0) {
        // Row 0's box is not set here: it follows through checkAllState as the groups change. It
        // exists whenever checkBoxes is not empty, since addAllRow makes the first entry.
        const bool checked = !allCheckBox->isChecked();
        setGroupRowsChecked(checked);
        savedRow = 0;
    } else {
        checkBoxes[index]->toggle();
    }
}

void PComboBox::setSelectionText(const QString& text)
{
    // With signals on, each setChecked below would announce a half-applied selection.
    for (QCheckBox* box : qAsConst(checkBoxes))
        box->blockSignals(true);
    if (text == allGroups) {
        setGroupRowsChecked(true);
    } else {
        QStringList names;
        // "Lab;noGroup" becomes the names "Lab" and "未分组". A name without a row is dropped, so the
        // announced text can be shorter than the one given.
        for (const QString& part : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString name = part.trimmed();
            names << (name == noGroupKey ? noGroupName : name);
        }
        for (int row = 1; row < checkBoxes.size(); ++row)
            checkBoxes[row]->setChecked(names.contains(groupName(checkBoxes[row]->text())));
    }
    // Row 0 follows the rows, as it does after a click.
    if (allCheckBox)
        allCheckBox->setChecked(allGroupsChecked());
    for (QCheckBox* box : qAsConst(checkBoxes))
        box->blockSignals(false);
    announce();
}

bool PComboBox::eventFilter(QObject* watched, QEvent* event)
{
    // The line edit covers the box's face, so a left press on it has to open the popup. Double
    // clicks, moves and the context menu are swallowed, which keeps the user from selecting text
    // there.
    if (watched == selectionEdit && isEnabled()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                showPopup();
                return true;
            }
            break;
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::ContextMenu:
            return true;
        default:
            break;
        }
    }
    if (watched == popupFrame && event->type() == QEvent::Leave)
        return true;
    return QComboBox::eventFilter(watched, event);
}

void PComboBox::showPopup()
{
    QComboBox::showPopup();
    const int rows = listWidget->count();
    if (rows > 0) {
        // Takes every row to be as tall as row 0. Without spacing, 5 rows of 20 give 100, while 20
        // rows would need 400 and are held to 342, with the rest reached by scrolling.
        const int height = rows * listWidget->sizeHintForRow(0) + listWidget->spacing() * (rows - 1);
        listWidget->setFixedHeight(std::min(height, maxPopupHeight));
    }
    // Selecting a row can scroll the list, so the saved scroll position is put back afterwards.
    listWidget->setCurrentRow(savedRow);
    listWidget->verticalScrollBar()->setValue(savedScroll);
}

void PComboBox::hidePopup()
{
    // Clicks on rows keep the popup open, so that several groups can be ticked in one go.
    if (view()->rect().contains(view()->mapFromGlobal(QCursor::pos())))
        return;
    // Saved only when the popup really closes, for the next showPopup.
    savedScroll = listWidget->verticalScrollBar()->value();
    QComboBox::hidePopup();
}
