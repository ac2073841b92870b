/*
 * Shows the phones it is given as table rows of order number and name, rebuilt whole on each
 * updateList().
 */
#include "clipdevs.h"

#include "cliptoolwindow.h"
#include "ui_clipdevs.h"

#include <QTableWidgetItem>

ClipDevs::ClipDevs(QWidget* parent) : QWidget(parent), form(new Ui::ClipDevsClass)
{
    form->setupUi(this);
    setUpClipToolWindow(this, form->titleM, QStringLiteral("设备列表"));
    setUpClipTable(form->tableWidget, {90, 200});
    connect(form->pushButton, &QPushButton::clicked, this, &QWidget::close);
}

ClipDevs::~ClipDevs()
{
    delete form;
}

void ClipDevs::updateList(QList<QSharedPointer<Device::DevicePhone>> list)
{
    QTableWidget* table = form->tableWidget;
    // Removes the old rows with their items, so the list never mixes two calls.
    table->setRowCount(0);
    for (const QSharedPointer<Device::DevicePhone>& dev : list) {
        const int row = table->rowCount();
        table->insertRow(row);
        // The table takes ownership of its items; nothing here deletes them.
        table->setItem(row, 0, new QTableWidgetItem(QString::number(dev->getOrder())));
        table->setItem(row, 1, new QTableWidgetItem(dev->getName()));
    }
}
