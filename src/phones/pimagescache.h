#pragma once
// Screenshot thumbnails of the phones whose tiles wait for their live stream.

#include <QImage>
#include <QMap>
#include <QMutex>
#include <QThread>

class PImagesCache : public QThread {
    Q_OBJECT
public:
    static PImagesCache* instance();

    void add(const QString& id);
    void remove(const QString& id);
    bool getImage(const QString& id, QImage& out);
    void setImageSize(int w, int h);
    QSize imageSize();

private:
    PImagesCache() = default;

    QMutex entriesLock;
    QMap<QString, QImage> entries;
    int thumbWidth = 0;
    int thumbHeight = 0;
};
