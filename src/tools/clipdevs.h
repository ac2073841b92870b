#pragma once
// The paste tool's list of its target phones in paste order: order number and name.

#include "devicephone.h"

#include <QList>
#include <QSharedPointer>
#include <QWidget>

namespace Ui {
class ClipDevsClass;
}

class ClipDevs : public QWidget {
    Q_OBJECT
public:
    explicit ClipDevs(QWidget* parent = nullptr);
    ~ClipDevs() override;

public slots:
    void updateList(QList<QSharedPointer<Device::DevicePhone>> list);

private:
    Ui::ClipDevsClass* form;
};
