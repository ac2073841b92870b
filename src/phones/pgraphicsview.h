#pragma once
// A fixed-size graphics view with its own scene, on top of Qt's rubber band: a click toggles one row, a press
// becomes a drag only after 10 px, Ctrl makes the band toggle what it covers and Shift adds to the earlier
// selection, and a drag above or below the view scrolls it.

#include "bandselection.h"

#include <QGraphicsView>

#include <optional>

class QGraphicsEllipseItem;

class PGraphicsView : public QGraphicsView {
    Q_OBJECT
public:
    PGraphicsView(QSize size, QWidget* parent);
    explicit PGraphicsView(QWidget* parent = nullptr);

    int fixedWidth() const { return fixedWidth_; }
    QSize sizeHint() const override;

    // Adds `item` as a child of `parent`, an item of the scene.
    void addItemUnder(QGraphicsItem* item, QGraphicsItem* parent);

public slots:
    void addItem(QGraphicsItem* item);
    void removeItem(QGraphicsItem* item);
    void setWidth(int width);
    void setHeight(int height);

signals:
    // A right click (press and release without a drag) over item; table is always false here.
    void pRightClicked(QGraphicsItem* item, bool table);
    // A click on empty space cleared the selection.
    void clearSelectedSig();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    // Subclasses that moved rows down or up know the lowest one: no need to measure every row again.
    void rowsShifted(qreal lowestMovedTop);
    // Subclasses that placed all their rows (and hold no other wide items) know the lowest top of them.
    void rowsMeasured(qreal lowestRowTop);

private:
    QGraphicsEllipseItem* addMarker(const QRectF& rect);
    void placeBottomMarker();
    static std::optional<qreal> wideItemTop(const QGraphicsItem* item);
    void noteAdded(const QGraphicsItem* item);
    bool releaseOverItem(QGraphicsItem* item, QMouseEvent* event);

    QGraphicsScene* scene_;
    int fixedWidth_;
    int fixedHeight_;
    BandSelection band{*this, [this](QMouseEvent* press) { QGraphicsView::mousePressEvent(press); }};
    QGraphicsEllipseItem* bottomMarker = nullptr;
    // The lowest top of a row in the scene as measured or told; after rows above the lowest one went, it may
    // lie that many rows too low until the rows are measured again.
    std::optional<qreal> lowestTop;
};
