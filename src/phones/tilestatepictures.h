#pragma once
// The state pictures of a tile. What every tile of a size shares (frame, fill, control and lost-stream
// pictures, repair badge) is made once per state and size; a tile keeps only the header bands with its own
// number and name that it has shown. Nothing is built before it is drawn. GUI thread only.

#include <QFont>
#include <QPixmap>
#include <QRectF>
#include <QString>

#include <array>

class QPainter;

class TileStatePictures {
public:
    enum State { Normal, Hovered, Selected, UnderControl, StreamLost, Exchanging, Maintenance, StateCount };

    struct Layout {
        QFont font;
        QRectF header, numberBox, nameBox, frame;
        QRect area; // the picture area
        qreal scale = 1;
    };
    static Layout layoutFor(const QSizeF& tile);

    // The tile's size, number and name; pictures made for other values are dropped.
    void reset(const QSizeF& tile, int order, const QString& name);
    void draw(QPainter& painter, State state);

    // The shared part of a state's picture for tiles of `size`.
    static const QPixmap& body(State state, const QSize& size);

private:
    const QPixmap& header(State state);

    QSizeF size;
    int order = 0;
    QString name;
    std::array<QPixmap, 4> headers; // one per header look
};
