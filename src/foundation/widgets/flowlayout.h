#pragma once
// Layout that places its items left to right and wraps them into new rows.

#include <QLayout>
#include <QList>
#include <QStyle>

class FlowLayout : public QLayout {
public:
    // A spacing of -1 takes the spacing of the parent's style; a margin of -1 that of the style.
    explicit FlowLayout(QWidget* parent = nullptr, int margin = -1, int hSpacing = -1, int vSpacing = -1);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;

private:
    // Places the items in `rect` (or only measures when `testOnly`) and returns the height they need.
    int doLayout(const QRect& rect, bool testOnly) const;
    int spacingFor(int ownSpacing, QStyle::PixelMetric metric, QLayoutItem* item, Qt::Orientation orientation) const;

    QList<QLayoutItem*> itemList;
    int hSpace;
    int vSpace;
};
