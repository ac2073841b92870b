#pragma once
// Status line of device counts: online, maintenance, expiring soon, fault and offline, each after a
// coloured bullet.

#include "devicecount.h"

#include <QWidget>

#include <memory>

namespace Ui {
class StatNumsClass;
}

class StatNums : public QWidget {
    Q_OBJECT

public:
    explicit StatNums(QWidget* parent = nullptr);
    ~StatNums() override;

    void refresh(const DeviceCount& counts);

private:
    std::unique_ptr<Ui::StatNumsClass> ui;
};
