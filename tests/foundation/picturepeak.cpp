// Decodes the picture on standard input once, as the client does, and prints the most heap memory that decode
// held at once, in bytes. Each measurement runs in a fresh process, so that nothing an earlier decode left
// counts toward the next (tests/common/picturepeak.h).
// "picturepeak decode | check | box <width> <height>"

#include "hostilepictures.h"
#include "heappeak.h"
#include "picturedecode.h"
#include "screenshotfile.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>

#include <cstdio>
#include <functional>

namespace {

QByteArray saved(const char* format)
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    image.save(&buffer, format);
    return bytes;
}

// The decoders' plugins are loaded and their first-use tables built before anything is measured.
bool loadDecoders()
{
    const QSize small(4, 4);
    for (const QByteArray& bytes : {saved("PNG"), saved("JPEG"), hostilepictures::gifWithScreen(small, small)}) {
        if (decodePicture(bytes, maxDownloadedPictureSide).isNull()
            || decodePicture(bytes, maxDownloadedPictureSide, QSize(2, 2)).isNull())
            return false;
    }
    return true;
}

std::function<void(const QByteArray&)> workFor(const QStringList& args)
{
    if (args.value(0) == QLatin1String("decode") && args.size() == 1)
        return [](const QByteArray& bytes) { decodePicture(bytes, maxDownloadedPictureSide); };
    if (args.value(0) == QLatin1String("check") && args.size() == 1)
        return [](const QByteArray& bytes) { screenshotPicture(bytes); };
    if (args.value(0) == QLatin1String("box") && args.size() == 3) {
        const QSize box(args.at(1).toInt(), args.at(2).toInt());
        return [box](const QByteArray& bytes) { decodePicture(bytes, maxDownloadedPictureSide, box); };
    }
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const auto work = workFor(app.arguments().mid(1));
    QFile input;
    if (!work || !input.open(stdin, QIODevice::ReadOnly) || !loadDecoders())
        return 2;
    const QByteArray bytes = input.readAll();
    heappeak::reset();
    work(bytes);
    std::printf("%lld\n", static_cast<long long>(heappeak::peak()));
    return 0;
}
