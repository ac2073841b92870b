#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <QRect>
#include <QString>

#include <cstdint>
#include <vector>

class QPainter;
class QRegion;

// The synthetic screen of a simulated phone: its id in large letters on a background colour derived from the
// id, a frame counter, a marker at the last touch point and the last text typed. The top bandHeight rows
// carry the frame number for machines: bandBlocks black (0) or white (1) blocks across the width, most
// significant bit on the left, so a test can read it back even from a scaled or converted copy.
//
// Rendering keeps the static background per size and redraws and re-encodes only the rows that change.
class SimPhonePicture {
public:
    static constexpr int bandHeight = 24;
    static constexpr int bandBlocks = 16;

    explicit SimPhonePicture(const QString& id);

    void setSize(QSize size);
    QSize size() const { return m_size; }
    void setFrameNumber(quint32 number) { m_frameNumber = number; }
    void setTouch(QPoint point);
    void setTypedText(const QString& text);

    // Brings the picture up to date and appends it as run-length pixel data, row by row.
    void appendRuns(std::vector<uint8_t>* out);
    // The picture as it is now, brought up to date.
    QImage snapshot();

    static QColor background(const QString& id);
    static QColor markerColor() { return Qt::white; }
    // The frame number of a picture (or a scaled copy), modulo 2^bandBlocks; -1 when the image is too small.
    static int frameNumber(const QImage& image);
    // A point where an image of this size shows only the background (unless touched there).
    static QPoint emptySpot(QSize size);

private:
    // What changed besides the band and the counter, which change with every frame.
    enum Part { Typed = 1, Marker = 2 };

    const QImage& backgroundFor(QSize size);
    QRect counterRows() const;
    QRect typedRows() const;
    QRect markerRect(QPoint point) const;
    void render();
    void restoreRows(const QRect& rows);
    void paint(QPainter* painter, const QRegion& dirty);
    void encodeRow(int y);

    const QString m_id;
    QSize m_size;
    QHash<quint64, QImage> m_backgrounds;
    QImage m_canvas;
    quint32 m_frameNumber = 0;
    QPoint m_touch{-1, -1};
    QRect m_markerDrawn;
    QString m_typed;
    int m_changed = 0;
    bool m_redrawAll = true;
    std::vector<std::vector<uint8_t>> m_rowRuns;
};
