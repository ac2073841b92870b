#pragma once
// Empty-wall cover that offers to add a cloud phone: one large picture button whose pictures show
// whether the account may claim a free phone.

#include <QWidget>

#include <memory>

namespace Ui {
class CoverWidget2;
}

class CoverWidget2 : public QWidget {
    Q_OBJECT

public:
    explicit CoverWidget2(QWidget* parent = nullptr);
    ~CoverWidget2() override;

public slots:
    void setClaimFreeProduct(bool ClaimFreeProduct);

signals:
    void clicked();

private:
    std::unique_ptr<Ui::CoverWidget2> ui;
};
