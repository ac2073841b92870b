#pragma once
// Reads and clicks the app picker's table as a user would.

#include "pselectappdlg.h"

#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

namespace apppickerdriver {

inline QTableView* appTable(PSelectAPPDlg& dlg)
{
    return dlg.findChild<QTableView*>(QStringLiteral("tableViewApps"));
}

inline QStandardItemModel* appModel(PSelectAPPDlg& dlg)
{
    return qobject_cast<QStandardItemModel*>(appTable(dlg)->model());
}

// -1 while the table has no row of the package.
inline int appRow(PSelectAPPDlg& dlg, const QString& pkg)
{
    const QList<QStandardItem*> found = appModel(dlg)->findItems(pkg, Qt::MatchExactly, 1);
    return found.isEmpty() ? -1 : found.first()->row();
}

// A left click on the package's cell in column `col` (0 name, 1 package).
inline void clickApp(PSelectAPPDlg& dlg, const QString& pkg, int col)
{
    const QModelIndex index = appModel(dlg)->index(appRow(dlg, pkg), col);
    QVERIFY2(index.isValid(), qPrintable(pkg));
    appTable(dlg)->scrollTo(index);
    QTest::mouseClick(appTable(dlg)->viewport(), Qt::LeftButton, {}, appTable(dlg)->visualRect(index).center());
}

} // namespace apppickerdriver
