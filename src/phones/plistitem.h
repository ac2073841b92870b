#pragma once
// One row of the device list: a graphics item that draws the device's check box, number, name, group and
// remaining time, and a QObject whose slots the registry and the main window reach by name.

#include "pitemdata.h"

#include <QGraphicsItem>
#include <QObject>

#include <functional>
#include <memory>

class QCheckBox;

// Placed rows that move as one: a placed row's top is its band's top plus the row's own offset, so a row added
// or removed above a band moves the band instead of each of its rows.
struct PListBand {
    qreal top = 0;
};

class PListItem : public QObject, public QGraphicsItem {
    Q_OBJECT
    Q_INTERFACES(QGraphicsItem)
public:
    enum { Type = UserType + 257 };

    PListItem(const PItemData& data, qreal x, qreal y, qreal width, qreal height, QGraphicsItem* parent = nullptr);
    ~PListItem() override;

    int type() const override { return Type; }
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // A copy of the record.
    PItemData itemData() const { return record_; }
    // The record without a copy, and its order number as a number, kept with it: sorting and filtering read
    // them for every row.
    const PItemData& record() const { return record_; }
    int orderNumber() const { return orderNumber_; }
    // Writes the whole record back and repaints the row.
    void setItemData(const PItemData& data);
    // Counts, over all rows, the writes that changed what the list sorts by (order number, row id, expiry
    // or id): a list whose rows were sorted at the same count is still sorted.
    static quint64 sortKeyChanges() { return sortKeyWrites; }
    // isVisible, kept in the row itself: the list asks every row at every filter change.
    bool isShown() const { return shown; }

    // What changed on a row, for its watcher.
    enum class Change { Checked, Selected, Visible };
    // Called on the GUI thread at each change of the check box, the selection or the visibility, before the
    // signals of the change. The registry follows its rows this way: connections of their own made each of
    // the thousands of rows of a large account several times dearer to make.
    void setWatcher(std::function<void(Change)> watcher) { watcher_ = std::move(watcher); }
    // Hide the graphics item's own for PItemDataRole: the record lives in the row only. The item's data store
    // is one process-wide map, and writing every row's record there too made a large account's first scan
    // allocate and hash a third more on the GUI thread.
    void setData(int key, const QVariant& value);
    QVariant data(int key) const;
    // The row is placed by moving its rectangle; its own position stays at the origin.
    QPointF topLeft() const { return placedRect().topLeft(); }
    void moveTo(const QPointF& topLeft);
    // Puts the row `offset` below the top of `band`, with which it moves from then on. Like a band's move,
    // this is not announced to the scene: the list repaints its whole view after placing rows, and its scene
    // already spans every place a row can take.
    void placeInBand(std::shared_ptr<const PListBand> band, qreal offset);
    // Stays where it is without a band.
    void leaveBand();
    const PListBand* band() const { return band_.get(); }
    qreal offsetInBand() const { return rect.y(); }

public slots:
    // A release at clickPos (relative to the rectangle's corner); true when it hit the check box and toggled it.
    bool clicked(QPoint clickPos);
    void pSetSelected(bool selected);
    void pSetChecked(bool checked);
    void pSetGroup(const QString& group);
    void pSetName(const QString& name);
    void pSetOrder(int order);
    void pSetIndexID(int indexID);
    void pSetDataCenterID(int DataCenterID);
    void pSetCustomTypeID(int customTypeID);
    void pSetVisable(bool visable);
    bool isPSelected() const;
    bool isChecked() const;
    QString id() const;
    // The tile's control state is not shown in the row.
    void ControlChanged(bool control);

signals:
    void selectedChanged(bool selected);
    void groupChanged(const QString& group);
    void nameChanged(const QString& name);
    void orderChanged(const QString& order);
    void visableChanged(bool visable);
    void checkedChangedSig(bool checked, const QString& id);
    void selectedChangedSig(bool selected);

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;
    // Presses are left to the view, so that a drag that starts on a row becomes a rubber band.
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;

private:
    void storeRecord(const PItemData& data);
    void tellWatcher(Change change);
    // Writes value into the record's field; false when the field held it already.
    template <typename T>
    bool updateField(T PItemData::*field, const T& value);
    void storeSelection(bool selected);
    void paintTextCell(QPainter* painter, const QRectF& cell, const QString& text) const;
    void paintRemainingTime(QPainter* painter, const QRectF& cell, const PItemData& data, const QColor& textColor);
    void paintCheckBox(QPainter* painter, const QRectF& cell, bool checked);

    QRectF placedRect() const { return band_ ? rect.translated(0, band_->top) : rect; }

    QRectF rect; // relative to the band's top while the row has a band
    PItemData record_;
    int orderNumber_ = 0;
    bool shown = true;
    std::function<void(Change)> watcher_;
    static quint64 sortKeyWrites;
    std::shared_ptr<const PListBand> band_;
    // Never shown; the style draws the row's box for it. Made at the first paint: only rows in view paint,
    // and a widget for each of thousands of rows made building the list several times slower.
    std::unique_ptr<QCheckBox> checkBox;
    QString lastToolTip;
};
