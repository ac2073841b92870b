#pragma once
// The renumbering page; the main window runs it modally.

#include "batchwebdialog.h"

class FixOrders : public BatchWebDialog {
    Q_OBJECT
public:
    explicit FixOrders(QWidget* parent);

public slots:
    void sendBatchReIDData(QJsonArray devices);
};
