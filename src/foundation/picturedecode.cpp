#include "picturedecode.h"

#include <QBuffer>
#include <QImageReader>

QImage decodePicture(const QByteArray& bytes, int maxSide, const QSize& box)
{
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > maxSide || size.height() > maxSide)
        return QImage();
    if (!box.isEmpty())
        reader.setScaledSize(size.scaled(box, Qt::KeepAspectRatio));
    return reader.read();
}
