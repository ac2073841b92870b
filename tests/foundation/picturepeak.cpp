// Decodes the picture on standard input once, as the client does, and prints the most heap memory that decode
// held at once, in bytes, and the milliseconds it took. Each measurement runs in a fresh process, so that
// nothing an earlier decode left counts toward the next (tests/common/picturepeak.h).
// "picturepeak decode | check | size | box <width> <height> | together" (two decodes of it at once, each on a
// thread of its own)

#include "hostilepictures.h"
#include "heappeak.h"
#include "picturedecode.h"
#include "screenshotfile.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>

#include <cstdlib>
#include <functional>
#include <thread>

namespace {

// The decoders' plugins are loaded and their first-use tables built before anything is measured.
bool loadDecoders()
{
    using namespace hostilepictures;
    const QSize small(4, 4);
    for (const QByteArray& bytes : {savedPicture(small, "PNG"), savedPicture(small, "JPEG"), gifWithScreen(small, small)}) {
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
    if (args.value(0) == QLatin1String("size") && args.size() == 1)
        return [](const QByteArray& bytes) { downloadedPictureSize(bytes); };
    if (args.value(0) == QLatin1String("together") && args.size() == 1) {
        return [](const QByteArray& bytes) {
            bool otherDecoded = false;
            std::thread other([&] { otherDecoded = !decodePicture(bytes, maxDownloadedPictureSide).isNull(); });
            const bool decoded = !decodePicture(bytes, maxDownloadedPictureSide).isNull();
            other.join();
            if (!decoded || !otherDecoded)
                std::exit(3);
        };
    }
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
    return heappeak::printPeakOf([&] { work(bytes); });
}
