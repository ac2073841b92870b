#pragma once
// The batch rename page; the main window runs it modally.

#include "batchwebdialog.h"

class FixNames : public BatchWebDialog {
    Q_OBJECT
public:
    explicit FixNames(QWidget* parent);

public slots:
    void sendBatchRenameData(QJsonArray devices);
};
