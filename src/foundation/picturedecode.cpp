#include "picturedecode.h"

#include <QBuffer>
#include <QImageReader>

namespace {

// What the service's pictures come in. Each decodes at the size its header announces (a GIF's frames are drawn
// into its announced screen), unlike a container (ICO) or a vector picture (SVG).
bool isDownloadedFormat(const QByteArray& format)
{
    return format == "png" || format == "jpeg" || format == "gif";
}

// The reader's format told by the content alone, never by a name; null when it is not one of ours.
bool openDownloaded(QImageReader& reader)
{
    reader.setDecideFormatFromContent(true);
    return isDownloadedFormat(reader.format());
}

} // namespace

QSize downloadedPictureSize(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    return openDownloaded(reader) ? reader.size() : QSize();
}

QImage decodePicture(const QByteArray& bytes, int maxSide, const QSize& box)
{
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    if (!openDownloaded(reader))
        return QImage();
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > maxSide || size.height() > maxSide)
        return QImage();
    if (!box.isEmpty())
        reader.setScaledSize(size.scaled(box, Qt::KeepAspectRatio));
    return reader.read();
}
