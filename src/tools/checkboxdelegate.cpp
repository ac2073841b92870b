/*
 * Flips the check state in the model when a mouse button is released in column 0; everything else
 * takes the standard path.
 */
#include "checkboxdelegate.h"

#include <QEvent>

bool CheckBoxDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                   const QModelIndex& index)
{
    if (event->type() != QEvent::MouseButtonRelease || index.column() != 0)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    // A partly ticked row counts as unticked, so it becomes ticked.
    const bool ticked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    return model->setData(index, ticked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}
