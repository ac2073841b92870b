// Downloaded pictures: decoded only in the service's formats and at the size their own bytes show, within the
// memory budget counted from their headers; a container that announces a small size while holding a large
// picture, and a vector picture naming a local file, are refused without reading further, a PNG's text is
// never inflated nor its pixel data beyond what its header needs, and a JPEG's comments never reach the
// decoder. A screenshot is checked the same way.

#include "hostilepictures.h"
#include "jpegedges.h"
#include "picturedecode.h"
#include "picturepeak.h"
#include "picturestream.h"
#include "screenshotfile.h"

#include <QBuffer>
#include <QColorSpace>
#include <QElapsedTimer>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using namespace hostilepictures;

namespace {

constexpr qint64 mebibyte = 1024 * 1024;

// Enough compressed text for a decoder that inflates it to hold hundreds of megabytes; each chunk stays under
// the 8 MB the PNG decoder inflates of one chunk at most.
constexpr int textChunks = 24;
constexpr int inflatedText = 7 * mebibyte;

// The box thumbnails are decoded into.
const QSize thumbnailBox(405, 720);

// What decoding a picture of `size` (none when refused) may hold at once: the picture, 4 bytes a pixel, and a
// few megabytes of the decoder's own.
qint64 decodingBound(const QSize& size)
{
    const qint64 picture = size.isValid() ? qint64(size.width()) * size.height() * 4 : 0;
    return picture + 16 * mebibyte;
}

qint64 pixels(const QSize& size)
{
    return qint64(size.width()) * size.height();
}

// Invalid for a null picture, as for a refused one in the tables.
QSize sizeOf(const QImage& image)
{
    return image.isNull() ? QSize() : image.size();
}

// What a decoder reading the whole of `picture` was given: the pixel data inflated, and whether the stream
// served all of it, as many bytes as it told (its end read as 0), or failed (its end read as -1).
struct StreamRead {
    qint64 inflated = 0;
    bool whole = false;
};

StreamRead readWhole(const CheckedPicture& picture)
{
    PictureStream stream(picture);
    std::vector<char> scratch(64 * 1024);
    qint64 served = 0;
    qint64 got = 0;
    while ((got = stream.read(scratch.data(), qint64(scratch.size()))) > 0)
        served += got;
    const bool whole = got == 0 && served == stream.size();
    if (whole == stream.failed() || (got < 0) != stream.failed())
        return {-1, false}; // told apart from every row's figures
    return {stream.inflated(), whole};
}

// The types of the chunks of `png`, in order.
QByteArrayList chunkTypes(const QByteArray& png)
{
    QByteArrayList types;
    for (int at = 8; at + 12 <= png.size(); at += 12 + int(qFromBigEndian<quint32>(png.constData() + at)))
        types.append(png.mid(at + 4, 4));
    return types;
}

// A picture 8192 wide and `rows` tall of `kind` (holdsNoMoreThanTheBudgetAtItsEdge's rows).
QByteArray budgetEdgePicture(const QString& kind, int rows)
{
    const QSize size(maxDownloadedPictureSide, rows);
    if (kind.startsWith(QLatin1String("PNG")))
        return interlacedPng(size, 16);
    const bool cmyk = kind.startsWith(QLatin1String("CMYK"));
    const quint8 sampling = kind.endsWith(QLatin1String("4:2:0")) ? 0x22 : kind.endsWith(QLatin1String("4:1:0")) ? 0x42 : 0x11;
    const JpegScan dc{cmyk ? std::vector<int>{0, 1, 2, 3} : std::vector<int>{0, 1, 2}, 0, 0, 0, 0};
    return jpegWithScript(size, cmyk ? 4 : 3, JpegCoding::Progressive, {dc}, 16, sampling);
}

// `jpeg` with the height its frame tells set to `height`.
QByteArray withHeight(QByteArray jpeg, int height)
{
    const int frame = jpeg.indexOf("\xff\xc2");
    qToBigEndian(quint16(height), jpeg.data() + frame + 5);
    return jpeg;
}

// `png` with the CRCs of its IDAT chunks from the `first` to before the `end` (counted from 0) wrong.
QByteArray withWrongIdatCrcs(QByteArray png, int first, int end)
{
    int index = 0;
    for (int at = 8; at + 12 <= png.size(); at += 12 + int(qFromBigEndian<quint32>(png.constData() + at))) {
        if (png.mid(at + 4, 4) != "IDAT")
            continue;
        if (index >= first && index < end) {
            const int crc = at + 8 + int(qFromBigEndian<quint32>(png.constData() + at));
            png[crc + 3] = char(png.at(crc + 3) ^ 0x5a);
        }
        ++index;
    }
    return png;
}

// True when some reader has opened `fifo`, which a writer's open then finds; the reader is let go on (it reads
// the end of the file).
bool releaseReaderOf(const QByteArray& fifo)
{
    const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
    if (fd < 0)
        return false; // nobody reads
    ::close(fd);
    return true;
}

// A PNG of `size` as Qt writes a picture in `format` whose every pixel is its own colour, so that its pixel data
// hardly compresses: longer than a stored block once inflated past 64 KiB, in chunks of 8 KiB.
QByteArray detailedPng(const QSize& size, QImage::Format format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    detailedImage(size).convertToFormat(format).save(&buffer, "PNG");
    return bytes;
}

} // namespace

class TestPictureDecode : public QObject {
    Q_OBJECT

private slots:
    void decodes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("size");    // what it decodes to; invalid: not in an accepted format
        QTest::addColumn<QSize>("decoded"); // invalid: refused
        // What the decoder may hold beyond the picture at 4 bytes a pixel: 16-bit channels, coefficients, a copy.
        QTest::addColumn<qint64>("working");
        const QSize big(6000, 6000); // 144 MiB once decoded
        const QSize longest(maxDownloadedPictureSide, 1);
        const QSize longer(maxDownloadedPictureSide + 1, 1);
        const QSize icon(64, 64);
        const QSize none;
        QTest::newRow("PNG") << plainPng(QSize(64, 48)) << QSize(64, 48) << QSize(64, 48) << qint64(0);
        QTest::newRow("PNG, longest side allowed") << plainPng(longest) << longest << longest << qint64(0);
        QTest::newRow("PNG, one pixel longer") << plainPng(longer) << longer << none << qint64(0);
        // 24 chunks of compressed text, 170 KB in all, that inflate to 168 MiB.
        const QByteArray iconPng = plainPng(icon);
        QTest::newRow("PNG, text before the image data")
            << pngWithTextChunks(iconPng, textChunks, inflatedText, TextChunksAt::BeforeImageData) << icon << icon
            << qint64(0);
        QTest::newRow("PNG, text after the image data")
            << pngWithTextChunks(iconPng, textChunks, inflatedText, TextChunksAt::AfterImageData) << icon << icon
            << qint64(0);
        QTest::newRow("PNG, cut off") << iconPng.chopped(6) << none << none << qint64(0);
        QTest::newRow("PNG, text before its header")
            << QByteArray(iconPng).insert(8, pngChunk("tEXt", QByteArray("Comment\0x", 9))) << none << none
            << qint64(0);
        QTest::newRow("JPEG") << savedPicture(QSize(32, 24), "JPEG") << QSize(32, 24) << QSize(32, 24) << qint64(0);
        QTest::newRow("GIF") << gifWithScreen(QSize(20, 10), QSize(20, 10)) << QSize(20, 10) << QSize(20, 10)
                             << qint64(0);
        // A GIF's frames are drawn into its screen: the screen is what it decodes to, whatever its frames say.
        QTest::newRow("GIF, screen 1 x 1, frame 20000 x 20000") << gifWithScreen(QSize(1, 1), QSize(20000, 20000))
                                                                 << QSize(1, 1) << QSize(1, 1) << qint64(0);
        QTest::newRow("GIF cut off after its screen") << gifWithScreen(QSize(20, 10), QSize(20, 10)).left(13) << none
                                                      << none << qint64(0);
        QTest::newRow("GIF without a screen, frame 20000 x 20000")
            << gifWithScreen(QSize(0, 0), QSize(20000, 20000)) << QSize(20000, 20000) << none << qint64(0);
        const QSize screens[] = {QSize(16000, 16000), QSize(maxDownloadedPictureSide, maxDownloadedPictureSide),
                                 QSize(maxDownloadedPictureSide + 1, maxDownloadedPictureSide + 1)};
        for (const QSize& screen : screens) {
            QTest::addRow("GIF, screen %d x %d, frame 1 x 1", screen.width(), screen.height())
                << gifWithScreen(screen, QSize(1, 1)) << screen
                << (screen.width() <= maxDownloadedPictureSide ? screen : none) << qint64(0);
        }
        QTest::newRow("icon announcing 16 x 16, holding 6000 x 6000") << icoHolding(savedPicture(big, "PNG"), 16) << none
                                                                      << none << qint64(0);
        QTest::newRow("icon announcing 16 x 16, holding 16 x 16") << icoHolding(plainPng(QSize(16, 16)), 16) << none
                                                                  << none << qint64(0);
        QTest::newRow("BMP") << savedPicture(QSize(16, 16), "BMP") << none << none << qint64(0);
        QTest::newRow("SVG") << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\"/>")
                             << none << none << qint64(0);
        QTest::newRow("no picture") << QByteArray("not a picture") << none << none << qint64(0);

        // Small files whose decoder would hold far more than their pixels at 4 bytes each: over the budget they
        // are refused; within it they decode, holding no more than counted.
        const QSize largest(maxDownloadedPictureSide, maxDownloadedPictureSide);
        const QSize within(2048, 2048);
        QTest::newRow("PNG 8192 x 8192, 16 bits a channel") << sixteenBitPng(largest) << largest << none << qint64(0);
        QTest::newRow("PNG 2048 x 2048, 16 bits a channel")
            << sixteenBitPng(within) << within << within << pixels(within) * 4;
        const auto coefficients = [](const QSize& size, int components) { return pixels(size) * 2 * components; };
        QTest::newRow("JPEG 8192 x 8192, progressive CMYK")
            << jpegWithScans(largest, 4, JpegCoding::Progressive, {{0, 1, 2, 3}}) << largest << none << qint64(0);
        QTest::newRow("JPEG 8192 x 8192, progressive")
            << jpegWithScans(largest, 3, JpegCoding::Progressive, {{0, 1, 2}}) << largest << none << qint64(0);
        QTest::newRow("JPEG 8192 x 8192, a scan a component")
            << jpegWithScans(largest, 3, JpegCoding::Baseline, {{0}, {1}, {2}}) << largest << none << qint64(0);
        QTest::newRow("JPEG 8192 x 8192, arithmetic progressive")
            << jpegWithScans(largest, 3, JpegCoding::ArithmeticProgressive, {{0, 1, 2}}) << none << none << qint64(0);
        // 19 MB of scan data, as a detailed photo of this size has: the decoder reads it from the download.
        QTest::newRow("JPEG 8192 x 8192, baseline, 19 MB")
            << jpegWithScript(largest, 3, JpegCoding::Baseline, {{{0, 1, 2}}}, 19000000) << largest << largest
            << qint64(0);
        // 11 MB beside 250 MiB: read from a copy of exactly its length, which fits the budget beside the decode.
        const QSize nearly(maxDownloadedPictureSide, 8000);
        QTest::newRow("JPEG 8192 x 8000, baseline, 11 MB")
            << jpegWithScript(nearly, 3, JpegCoding::Baseline, {{{0, 1, 2}}}, 11000000) << nearly << nearly << qint64(0);
        QTest::newRow("JPEG 2048 x 2048, progressive CMYK")
            << jpegWithScans(within, 4, JpegCoding::Progressive, {{0, 1, 2, 3}}) << within << within
            << coefficients(within, 4);
        QTest::newRow("JPEG 2048 x 2048, a scan a component")
            << jpegWithScans(within, 3, JpegCoding::Baseline, {{0}, {1}, {2}}) << within << within
            << coefficients(within, 3);
        // 900 comments of 64,000 bytes: 55 MiB the decoder would keep, with a list walked for each.
        const QByteArray jpeg = savedPicture(QSize(32, 24), "JPEG");
        QTest::newRow("JPEG with 55 MiB of comments")
            << jpegWithComments(jpeg, 900, 64000) << QSize(32, 24) << QSize(32, 24) << qint64(0);
        QTest::newRow("JPEG with more segments than any picture has")
            << jpegWithComments(jpeg, maxJpegSegments, 1) << none << none << qint64(0);
        QTest::newRow("GIF 8192 x 8192 disposed to previous") << gifDisposedToPrevious(largest) << largest << none
                                                              << qint64(0);
        QTest::newRow("GIF 2048 x 2048 disposed to previous")
            << gifDisposedToPrevious(within) << within << within << pixels(within) * 4;
        // A one-bit picture as large as allowed is 8 MiB as the decoder holds it: decoded, and into a box.
        QTest::newRow("PNG 8192 x 8192, 1 bit") << pngWithPixelData(largest, 1, 0, zeroStream(qint64(8192) * 1025))
                                               << largest << largest << qint64(0);
        QTest::newRow("GIF 8192 x 8192, two frames, the first disposed to previous")
            << gifWithTwoFrames(largest, 3, 0) << largest << none << qint64(0);
        QTest::newRow("GIF 2048 x 2048, two frames, the first disposed to previous")
            << gifWithTwoFrames(within, 3, 0) << within << within << pixels(within) * 4;
        // Scans no encoder writes, each walking every block: 896 of them over 5.9 MiB of grey.
        QTest::newRow("JPEG 8192 x 5800, 896 scans")
            << jpegWithScript(QSize(8192, 5800), 3, JpegCoding::Progressive, longestProgression(896, {0, 1, 2})) << none
            << none << qint64(0);
        // 16 MiB of copies of a chunk the decoder reads and warns about each time.
        QTest::newRow("PNG with a million gAMA chunks after its pixel data")
            << pngWithCopies(iconPng, "gAMA", QByteArray("\0\x01\x86\xa0", 4), 1000000) << none << none << qint64(0);
        // Its pixel data inflates to twice what its 1024 x 1024 pixels take.
        QTest::newRow("PNG whose pixel data runs past what its header needs")
            << pngWithPixelData(QSize(1024, 1024), 8, 6, zeroStream(qint64(1024) * 4097 * 2)) << QSize(1024, 1024)
            << none << qint64(0);
        // 1 x 1, its pixel data inflating to 1 GiB: the decoder would inflate all of it.
        QTest::newRow("PNG 1 x 1 whose pixel data inflates to 1 GiB")
            << inflatingPng(1024 * mebibyte) << QSize(1, 1) << none << qint64(0);
    }

    // The shared decoder, the screenshot check, the size and a decode into a thumbnail's box take each
    // picture, none holding more memory at any moment than the picture takes once decoded (and what the
    // decoder holds besides, counted from its header), give or take the decoder's own.
    void decodes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, size);
        QFETCH(QSize, decoded);
        QFETCH(qint64, working);
        const qint64 bound = decodingBound(decoded) + (decoded.isValid() ? working : 0);
        const QSize box = decoded.isValid() ? decoded.scaled(thumbnailBox, Qt::KeepAspectRatio) : QSize();
        const QStringList boxed = {"box", QString::number(thumbnailBox.width()), QString::number(thumbnailBox.height())};
        const QStringList hows[] = {{"decode"}, {"check"}, {"size"}, boxed};
        const CheckedPicture checked = checkDownloadedPicture(bytes);
        for (const QStringList& how : hows) {
            const picturepeak::Figures figures = picturepeak::of(bytes, how);
            const QString figure = QStringLiteral("%1: %2 MiB at the peak, %3 ms")
                                       .arg(how.first())
                                       .arg(double(figures.peak) / mebibyte, 0, 'f', 1)
                                       .arg(figures.ms);
            qInfo().noquote() << figure;
            const bool intoBox = how == boxed;
            const qint64 scaled = intoBox ? pixels(box) * 8 : 0;
            QVERIFY2(figures.peak >= 0 && figures.peak <= bound + scaled, qPrintable(figure));
            // What the decode was counted to hold before it began is what it held.
            const qint64 counted = decoded.isValid() ? checked.decodeBytes(intoBox ? box : QSize()) : 0;
            QVERIFY2(figures.peak <= counted + 16 * mebibyte, qPrintable(figure));
        }
        QCOMPARE(downloadedPictureSize(bytes), size);
        QCOMPARE(sizeOf(decodePicture(bytes, maxDownloadedPictureSide)), decoded);
        QCOMPARE(sizeOf(QImage::fromData(screenshotPicture(bytes))), decoded);
        const QImage thumbnail = decodePicture(bytes, maxDownloadedPictureSide, thumbnailBox);
        QCOMPARE(sizeOf(thumbnail), decoded.isValid() ? QSize(qMax(1, box.width()), qMax(1, box.height())) : QSize());
    }

    // What a decode holds is counted from the header before the decoder reads a byte, up to the budget and
    // no further.
    void countsWhatTheDecoderHolds_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("held");
        QTest::addColumn<bool>("fits");
        const QSize size(1000, 1000); // 125 x 125 blocks of 8 x 8 samples a component
        const qint64 picture = pixels(size) * 4;
        const qint64 component = 125 * 125 * 64 * 2;
        // A JPEG's decoder holds 12 rows of samples of each component (1000 bytes each), a row of its output and
        // 64 KiB of tables; a PNG's two rows of its pixel data, a pointer to each of the picture's rows and 160 KiB
        // for its inflater.
        const qint64 jpegRows = 64 * 1024 + 4 * 1000 + 3 * 12 * 1000;
        const qint64 cmykRows = 64 * 1024 + 4 * 1000 + 4 * 12 * 1000;
        const auto pngRows = [](qint64 row, qint64 rows = 1000) { return 160 * 1024 + 2 * (1 + row) + 8 * rows; };
        QTest::newRow("PNG, 8 bits a channel") << savedPicture(size, "PNG") << picture + pngRows(3000) << true;
        QTest::newRow("PNG, 16 bits a channel") << sixteenBitPng(size) << pixels(size) * 8 + pngRows(8000) << true;
        QTest::newRow("JPEG, one scan") << jpegWithScans(size, 3, JpegCoding::Baseline, {{0, 1, 2}}) << picture + jpegRows
                                        << true;
        QTest::newRow("JPEG, a first scan of some components")
            << jpegWithScans(size, 3, JpegCoding::Baseline, {{0, 1}, {2}}) << picture + 3 * component + jpegRows << true;
        QTest::newRow("JPEG, one scan of some components")
            << jpegWithScans(size, 3, JpegCoding::Baseline, {{0, 1}}) << picture + 3 * component + jpegRows << true;
        QTest::newRow("JPEG, progressive") << jpegWithScans(size, 3, JpegCoding::Progressive, {{0, 1, 2}})
                                           << picture + 3 * component + jpegRows << true;
        QTest::newRow("JPEG, progressive CMYK") << jpegWithScans(size, 4, JpegCoding::Progressive, {{0, 1, 2, 3}})
                                                << picture + 4 * component + cmykRows << true;
        QTest::newRow("JPEG, arithmetic progressive: refused")
            << jpegWithScans(size, 1, JpegCoding::ArithmeticProgressive, {{0}}) << qint64(0) << false;
        // Grey and palette pictures as the decoder hands them out: a bit or a byte a pixel, two for 16-bit grey.
        QTest::newRow("PNG, 1 bit grey") << pngWithPixelData(size, 1, 0, zeroStream(1000 * 126))
                                         << qint64(1000 * 128) + pngRows(125) << true;
        QTest::newRow("PNG, 8 bits grey") << pngWithPixelData(size, 8, 0, zeroStream(1000 * 1001))
                                          << pixels(size) + pngRows(1000) << true;
        QTest::newRow("PNG, 16 bits grey") << pngWithPixelData(size, 16, 0, zeroStream(1000 * 2001))
                                           << pixels(size) * 2 + pngRows(2000) << true;
        QTest::newRow("PNG, 4 bits palette") << palettePng(size, 4) << pixels(size) + pngRows(500) << true;
        const QSize largest(maxDownloadedPictureSide, maxDownloadedPictureSide);
        QTest::newRow("PNG 8192 x 8192, 1 bit palette") << palettePng(largest, 1) << pixels(largest) / 8 + pngRows(1024, 8192)
                                                        << true;
        QTest::newRow("PNG 8192 x 8192, 8 bits palette") << palettePng(largest, 8) << pixels(largest) + pngRows(8192, 8192)
                                                         << true;
        QTest::newRow("GIF") << gifWithScreen(size, QSize(1, 1)) << picture << true;
        // Disposed to previous by either of two frames, the decoder keeps the copy from then on.
        QTest::newRow("GIF, two frames, the first disposed to previous") << gifWithTwoFrames(size, 3, 0)
                                                                         << picture * 2 << true;
        QTest::newRow("GIF, two frames, the second disposed to previous") << gifWithTwoFrames(size, 0, 3)
                                                                          << picture * 2 << true;
        QTest::newRow("GIF, two frames, neither disposed to previous") << gifWithTwoFrames(size, 1, 2) << picture
                                                                       << true;
        // Disposed to previous: 8 bytes a pixel, the budget exactly, then a row more.
        const QSize atTheBudget(maxDownloadedPictureSide, int(maxDecodeBytes / 8 / maxDownloadedPictureSide));
        QTest::newRow("GIF disposed to previous, at the budget")
            << gifDisposedToPrevious(atTheBudget) << maxDecodeBytes << true;
        QTest::newRow("GIF disposed to previous, a row more")
            << gifDisposedToPrevious(atTheBudget + QSize(0, 1)) << maxDecodeBytes + maxDownloadedPictureSide * 8
            << false;
    }

    void countsWhatTheDecoderHolds()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, held);
        QFETCH(bool, fits);
        const CheckedPicture picture = checkDownloadedPicture(bytes);
        QCOMPARE(picture.held, held);
        QCOMPARE(picture.fits(maxDownloadedPictureSide), fits);
    }

    // Grey, palette and interlaced pictures decoded whole and into a thumbnail's box hold no more than counted,
    // the box's full-size copy at 4 bytes a pixel included: within the budget they are decoded, past it refused
    // unread.
    void copiedBeforeScalingHoldWhatIsCounted_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("intoBox"); // decoded into the box too
        const QSize largest(maxDownloadedPictureSide, maxDownloadedPictureSide);
        QTest::newRow("8192 x 8192, 1 bit grey") << pngWithPixelData(largest, 1, 0, zeroStream(qint64(8192) * 1025))
                                                 << true;
        QTest::newRow("8192 x 8192, 8 bits palette") << palettePng(largest, 8) << false;
        const QSize within(4096, 4096);
        QTest::newRow("4096 x 4096, 16 bits grey") << pngWithPixelData(within, 16, 0, zeroStream(qint64(4096) * 8193))
                                                   << true;
        QTest::newRow("4096 x 4096, interlaced") << interlacedPng(within) << true;
        QTest::newRow("8192 x 8192, interlaced") << interlacedPng(largest) << false;
    }

    void copiedBeforeScalingHoldWhatIsCounted()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, intoBox);
        const CheckedPicture checked = checkDownloadedPicture(bytes);
        const QSize box = checked.size.scaled(thumbnailBox, Qt::KeepAspectRatio);
        const QStringList boxed = {"box", QString::number(thumbnailBox.width()), QString::number(thumbnailBox.height())};
        for (const QStringList& how : {QStringList{"decode"}, boxed}) {
            const picturepeak::Figures figures = picturepeak::of(bytes, how);
            const qint64 counted = how == boxed && !intoBox ? 0 : checked.decodeBytes(how == boxed ? box : QSize());
            const QString figure = QStringLiteral("%1: %2 MiB at the peak, %3 MiB counted")
                                       .arg(how.first())
                                       .arg(double(figures.peak) / mebibyte, 0, 'f', 1)
                                       .arg(double(counted) / mebibyte, 0, 'f', 1);
            qInfo().noquote() << figure;
            QVERIFY2(figures.peak >= 0 && figures.peak <= counted + 16 * mebibyte, qPrintable(figure));
        }
        QCOMPARE(decodePicture(checked, maxDownloadedPictureSide).size(), checked.size);
        QCOMPARE(decodePicture(checked, maxDownloadedPictureSide, thumbnailBox).isNull(), !intoBox);
    }

    // What decoding asks of the decoder, counted from the structure before it reads a byte: a JPEG's blocks
    // summed over its scans, up to a number of passes over its blocks and a number of scans; a PNG's chunks kept,
    // the first of each kind before its pixel data, and the bytes that pixel data may inflate to, which the
    // decoder is given no further than its header needs.
    void countsTheDecodersWork_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<qint64>("work");     // counted from the structure
        QTest::addColumn<qint64>("inflated"); // by the stream the decoder reads
        const QSize grey(1024, 1024);         // 128 x 128 blocks
        const qint64 blocks = 128 * 128;
        // A scan's work a block: 40 to take it up, 2 for each coefficient it brings, 1 for each it refines. A
        // sequential scan brings all 64: a pass, 168.
        const qint64 pass = 168;
        // Its colours sampled half across and down, as Qt writes it.
        QTest::newRow("JPEG, sequential") << savedPicture(grey, "JPEG") << true << blocks * 3 / 2 * pass
                                          << qint64(0);
        // As libjpeg writes a progressive grey picture: six scans over every block.
        const std::vector<JpegScan> libjpegGrey = {{{0}, 0, 0, 0, 1},  {{0}, 1, 5, 0, 2}, {{0}, 6, 63, 0, 2},
                                                   {{0}, 1, 63, 2, 1}, {{0}, 0, 0, 1, 0}, {{0}, 1, 63, 1, 0}};
        QTest::newRow("JPEG, progressive grey") << jpegWithScript(grey, 1, JpegCoding::Progressive, libjpegGrey)
                                                << true << blocks * (42 + 50 + 156 + 103 + 41 + 103) << qint64(0);
        // A restart marker after every MCU, each weighing 90: with a sequential scan's blocks they fit; with the
        // progressive scans above the third scan is refused.
        const auto restarted = [&grey](JpegCoding coding, const std::vector<JpegScan>& scans) {
            return codedJpeg(grey, 1, coding, scans, JpegContent::Smooth, 0x11, 1);
        };
        QTest::newRow("JPEG, sequential, a restart marker every MCU")
            << restarted(JpegCoding::Baseline, {{{0}}}) << true << blocks * pass + (blocks - 1) * 90 << qint64(0);
        QTest::newRow("JPEG, progressive grey, a restart marker every MCU")
            << restarted(JpegCoding::Progressive, libjpegGrey) << false << blocks * (42 + 50 + 156) + 3 * (blocks - 1) * 90
            << qint64(0);
        // Brought in full, refined over the whole band and once more over 9 or 10 coefficients.
        const auto refined = [&grey](int lastBand) {
            return jpegWithScript(grey, 1, JpegCoding::Progressive, fullBandRefinements(1, lastBand));
        };
        QTest::newRow("JPEG, as much work as allowed") << refined(9) << true << blocks * pass * maxJpegScanPasses
                                                       << qint64(0);
        QTest::newRow("JPEG, a coefficient refined more") << refined(10) << false
                                                          << blocks * pass * maxJpegScanPasses + blocks << qint64(0);
        // A scan a coefficient, each bit alone, each scan taking up every block: 42 for a coefficient's first
        // scan, 41 for each refinement, 452 for all its bits. Twelve such scans fit three passes, not thirteen.
        const auto scansOverEveryBlock = [&grey](int count) {
            return jpegWithScript(grey, 1, JpegCoding::Progressive, longestProgression(count));
        };
        QTest::newRow("JPEG, 12 scans over every block") << scansOverEveryBlock(12) << true << blocks * (452 + 42)
                                                         << qint64(0);
        QTest::newRow("JPEG, 13 scans over every block") << scansOverEveryBlock(13) << false
                                                         << blocks * (452 + 42 + 41) << qint64(0);
        // Refused at the first scan past the work allowed (3 passes of each of its three components), unread
        // past it: all the bits of the DC of each component, then the first coefficient of the first, its first
        // scan and three refinements.
        QTest::newRow("JPEG 8192 x 5800, 896 scans")
            << jpegWithScript(QSize(8192, 5800), 3, JpegCoding::Progressive, longestProgression(896, {0, 1, 2}))
            << false << qint64(1024 * 725) * (3 * 452 + 42 + 3 * 41) << qint64(0);
        // A first component of 4 x 2 blocks a unit and two of 1, 80 blocks in all: scans over the second walk 8.
        const auto smallScans = [](int count) {
            std::vector<JpegScan> script = {{{0, 1, 2}, 0, 0, 0, 10}};
            const std::vector<JpegScan> more = longestProgression(count, {1});
            script.insert(script.end(), more.begin() + 1, more.end()); // its DC came with the first scan
            return jpegWithScript(QSize(64, 64), 3, JpegCoding::Progressive, script, 16, 0x42);
        };
        // The first scan brings the DC of all 80; 99 more over the 8 of the second: its DC's ten refinements,
        // eight more coefficients' bits, a ninth coefficient's first scan.
        const qint64 smallWork = 80 * 42 + 8 * (10 * 41 + 8 * 452 + 42);
        QTest::newRow("JPEG, as many scans as allowed") << smallScans(maxJpegScans) << true << smallWork << qint64(0);
        QTest::newRow("JPEG, a scan more") << smallScans(maxJpegScans + 1) << false << smallWork + 8 * 41 << qint64(0);

        // A 64 x 64 RGBA PNG: 64 rows of 257 bytes inflated; its header, pixel data and end kept.
        const QSize icon(64, 64);
        const qint64 needed = 64 * 257;
        const auto pixelData = [&icon](qint64 inflated) {
            const QByteArray stream = inflated < 65536 ? qCompress(QByteArray(int(inflated), '\0')).mid(4) : zeroStream(inflated);
            return pngWithPixelData(icon, 8, 6, stream);
        };
        const QByteArray png = pixelData(needed);
        QTest::newRow("PNG") << png << true << 3 + needed << needed;
        const QByteArray gamma("\0\x01\x86\xa0", 4);
        const QByteArray before = pngChunk("gAMA", gamma).repeated(2) + pngChunk("pHYs", QByteArray(9, 1)).repeated(3);
        constexpr int afterHeader = 8 + 12 + 13;
        QTest::newRow("PNG, drawn chunks twice before its pixel data and after")
            << pngWithCopies(png.left(afterHeader) + before + png.mid(afterHeader), "gAMA", gamma, 5) << true
            << 5 + needed << needed;
        QTest::newRow("PNG, pixel data a byte longer than its header needs")
            << pixelData(needed + 1) << false << 3 + needed << needed + 1;
        QTest::newRow("PNG, pixel data a byte shorter") << pixelData(needed - 1) << false << 3 + needed << needed - 1;
        QTest::newRow("PNG, pixel data inflating to 1 GiB") << pixelData(1024 * mebibyte) << false << 3 + needed
                                                            << needed + 1;
        // Never decoded: none of its pixel data is served.
        const QSize longer(maxDownloadedPictureSide + 1, 1);
        QTest::newRow("PNG, a side longer than allowed")
            << pngWithPixelData(longer, 8, 6, qCompress(QByteArray(1 + longer.width() * 4, '\0')).mid(4)) << false
            << qint64(3) << qint64(0);
    }

    // The stream a PNG's decoder reads goes back to any place and forward to its end, never past it.
    void streamGoesBackAndForth()
    {
        const QByteArray png = pngWithPixelData(QSize(64, 64), 8, 6, qCompress(QByteArray(64 * 257, '\0')).mid(4));
        const CheckedPicture picture = checkDownloadedPicture(png);
        PictureStream stream(picture);
        const QByteArray whole = stream.readAll();
        QCOMPARE(whole.size(), int(stream.size()));
        QVERIFY(stream.seek(8));
        QCOMPARE(stream.read(40), whole.mid(8, 40));
        QVERIFY(stream.seek(whole.size() - 20));
        QCOMPARE(stream.readAll(), whole.right(20));
        QVERIFY(!stream.seek(whole.size() + 1));
        QVERIFY(!stream.failed());
    }

    void countsTheDecodersWork()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, accepted);
        QFETCH(qint64, work);
        QFETCH(qint64, inflated);
        const CheckedPicture picture = checkDownloadedPicture(bytes);
        QCOMPARE(picture.decodeWork, work);
        const StreamRead read = readWhole(picture);
        QCOMPARE(read.inflated, inflated);
        QCOMPARE(picture.fits(maxDownloadedPictureSide) && read.whole, accepted);
        QCOMPARE(decodePicture(picture, maxDownloadedPictureSide).isNull(), !accepted);
        if (accepted && picture.format == "png") { // one chunk of each kind, as counted
            const QByteArrayList types = chunkTypes(verifiedPictureBytes(picture));
            QCOMPARE(types.size(), int(work - inflated));
            QCOMPARE(QSet<QByteArray>(types.begin(), types.end()).size(), types.size());
        }
    }

    // A JPEG whose scans the decoder would only warn about, going on, is refused: scans that bring a
    // coefficient twice to the same bit or skip one, an AC scan before the DC, a sequential picture's scans with
    // a progressive one's parameters or holding a component twice.
    void refusesScansTheDecoderWarnsAbout_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("accepted");
        const QSize size(64, 64);
        const auto progressive = [&size](const std::vector<JpegScan>& script) {
            return jpegWithScript(size, 3, JpegCoding::Progressive, script);
        };
        const JpegScan dc{{0, 1, 2}, 0, 0, 0, 1};
        const JpegScan refineDc{{0, 1, 2}, 0, 0, 1, 0};
        QTest::newRow("progressive") << progressive({dc, {{0}, 1, 63, 0, 1}, refineDc, {{0}, 1, 63, 1, 0}}) << true;
        QTest::newRow("a refinement repeated") << progressive({dc, refineDc, refineDc}) << false;
        QTest::newRow("a refinement skipping a bit") << progressive({{{0, 1, 2}, 0, 0, 0, 2}, refineDc}) << false;
        QTest::newRow("a refinement of more than a bit") << progressive({{{0, 1, 2}, 0, 0, 0, 2}, {{0, 1, 2}, 0, 0, 2, 0}})
                                                         << false;
        QTest::newRow("a first scan repeated") << progressive({dc, {{0}, 1, 5, 0, 0}, {{0}, 5, 9, 0, 0}}) << false;
        QTest::newRow("an AC scan before the DC") << progressive({{{0}, 1, 63, 0, 0}, dc}) << false;
        QTest::newRow("an AC scan of two components") << progressive({dc, {{0, 1}, 1, 63, 0, 0}}) << false;
        QTest::newRow("a component twice in a scan") << progressive({{{0, 0, 1}, 0, 0, 0, 0}}) << false;
        QTest::newRow("a scan of no component") << progressive({dc, {{}, 1, 63, 0, 0}}) << false;
        QTest::newRow("sequential") << jpegWithScript(size, 3, JpegCoding::Baseline, {{{0}}, {{1, 2}}}) << true;
        QTest::newRow("sequential, a component twice") << jpegWithScript(size, 3, JpegCoding::Baseline, {{{0}}, {{0, 1, 2}}})
                                                       << false;
        QTest::newRow("sequential, part of the coefficients")
            << jpegWithScript(size, 3, JpegCoding::Baseline, {{{0, 1, 2}, 0, 5, 0, 0}}) << false;
        // Successive approximation belongs to progressive scans alone.
        QTest::newRow("sequential, brought to bit 1") << jpegWithScript(size, 3, JpegCoding::Baseline, {{{0, 1, 2}, 0, 63, 0, 1}})
                                                      << false;
        QTest::newRow("sequential, refined from bit 1") << jpegWithScript(size, 3, JpegCoding::Baseline, {{{0, 1, 2}, 0, 63, 1, 0}})
                                                        << false;
    }

    void refusesScansTheDecoderWarnsAbout()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, accepted);
        QCOMPARE(checkDownloadedPicture(bytes).fits(maxDownloadedPictureSide), accepted);
        QCOMPARE(decodePicture(bytes, maxDownloadedPictureSide).isNull(), !accepted);
    }

    // A JPEG's scans are weighed by the work they ask of the decoder, up to three passes over every block; the
    // memory edge, where a CMYK picture and its coefficients take the whole budget, has the most blocks. There the
    // most work allowed decodes within the budget's memory and a coefficient more is refused; twelve passes
    // over the whole band are refused, and arithmetic coding, which takes several times the work a block and
    // which the service never sends, whatever its scans.
    void weighsScansByTheirWork_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("accepted");
        const QSize edge(maxDownloadedPictureSide, 2896);
        const auto cmyk = [&edge](JpegCoding coding, const std::vector<JpegScan>& scans) {
            return jpegWithScript(edge, 4, coding, scans);
        };
        const JpegCoding huffman = JpegCoding::Progressive;
        const JpegCoding arithmetic = JpegCoding::ArithmeticProgressive;
        QTest::newRow("CMYK 8192 x 2896, as much work as allowed") << cmyk(huffman, fullBandRefinements(4, 9)) << true;
        QTest::newRow("CMYK 8192 x 2896, a coefficient refined more") << cmyk(huffman, fullBandRefinements(4, 10))
                                                                      << false;
        QTest::newRow("CMYK 8192 x 2896, 12 full-band passes") << cmyk(huffman, twelvePasses(4)) << false;
        QTest::newRow("CMYK 8192 x 2896, 12 full-band passes, arithmetic-coded") << cmyk(arithmetic, twelvePasses(4))
                                                                                 << false;
        QTest::newRow("CMYK 8192 x 2896, as much work as allowed, arithmetic-coded")
            << cmyk(arithmetic, fullBandRefinements(4, 9)) << false;
        // Twelve scans over each component's blocks, one coefficient at a time: little work each.
        QTest::newRow("CMYK 8192 x 2896, 12 scans of a coefficient") << cmyk(huffman, longestProgression(48, {0, 1, 2, 3}))
                                                                      << true;
        const QSize small(64, 64);
        QTest::newRow("sequential") << jpegWithScans(small, 3, JpegCoding::Baseline, {{0, 1, 2}}) << true;
        QTest::newRow("sequential, arithmetic-coded") << jpegWithScans(small, 3, JpegCoding::ArithmeticSequential, {{0, 1, 2}})
                                                      << false;
        // Where an encoder writes it: with the tables, right before the scan.
        QByteArray conditioned = jpegWithScans(small, 3, JpegCoding::Baseline, {{0, 1, 2}});
        conditioned.insert(conditioned.indexOf("\xff\xda"), jpegSegment(0xcc, QByteArray("\x00\x10", 2)));
        QTest::newRow("sequential, with an arithmetic coding table") << conditioned << false;
    }

    void weighsScansByTheirWork()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, accepted);
        const picturepeak::Figures figures = picturepeak::of(bytes, {"decode"});
        const QString figure = QStringLiteral("%1 MiB at the peak, %2 ms")
                                   .arg(double(figures.peak) / mebibyte, 0, 'f', 1)
                                   .arg(figures.ms);
        qInfo().noquote() << figure;
        QVERIFY2(figures.peak >= 0 && figures.peak <= (accepted ? maxDecodeBytes : mebibyte), qPrintable(figure));
        const CheckedPicture picture = checkDownloadedPicture(bytes);
        QCOMPARE(picture.fits(maxDownloadedPictureSide), accepted);
        QCOMPARE(decodePicture(picture, maxDownloadedPictureSide).isNull(), !accepted);
    }

    // The largest pictures 8192 wide whose decode the budget takes, whole or into a thumbnail's box, among those
    // whose decoder holds the most besides their pixels: every buffer of the decode, the decoder's own included,
    // stays within the budget, and a row more is refused.
    void holdsNoMoreThanTheBudgetAtItsEdge_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("intoBox");
        for (const char* kind : {"progressive JPEG 4:4:4", "progressive JPEG 4:2:0", "progressive JPEG 4:1:0",
                                 "CMYK progressive JPEG", "PNG 16 bits a channel, interlaced"}) {
            QTest::addRow("%s, whole", kind) << QString::fromLatin1(kind) << false;
            QTest::addRow("%s, into a box", kind) << QString::fromLatin1(kind) << true;
        }
    }

    void holdsNoMoreThanTheBudgetAtItsEdge()
    {
        QFETCH(QString, kind);
        QFETCH(bool, intoBox);
        const auto boxOf = [intoBox](const QSize& size) {
            return intoBox ? size.scaled(thumbnailBox, Qt::KeepAspectRatio) : QSize();
        };
        const auto within = [&boxOf](const QByteArray& bytes) {
            const CheckedPicture picture = checkDownloadedPicture(bytes);
            return picture.fits(maxDownloadedPictureSide) && picture.decodeBytes(boxOf(picture.size)) <= maxDecodeBytes;
        };
        int rows = 1; // within
        int more = maxDownloadedPictureSide + 1; // not
        while (more - rows > 1) {
            const int middle = (rows + more) / 2;
            (within(budgetEdgePicture(kind, middle)) ? rows : more) = middle;
        }
        QVERIFY(more <= maxDownloadedPictureSide);
        const QByteArray bytes = budgetEdgePicture(kind, rows);
        const QSize size(maxDownloadedPictureSide, rows);
        const QStringList how = intoBox ? QStringList{"box", QString::number(thumbnailBox.width()),
                                                      QString::number(thumbnailBox.height())}
                                        : QStringList{"decode"};
        const picturepeak::Figures figures = picturepeak::of(bytes, how);
        const QString figure = QStringLiteral("%1 x %2: %3 MiB at the peak, %4 MiB counted")
                                   .arg(size.width())
                                   .arg(size.height())
                                   .arg(double(figures.peak) / mebibyte, 0, 'f', 3)
                                   .arg(double(checkDownloadedPicture(bytes).decodeBytes(boxOf(size))) / mebibyte, 0, 'f', 3);
        qInfo().noquote() << figure;
        QVERIFY2(figures.peak >= 0 && figures.peak <= maxDecodeBytes, qPrintable(figure));
        const QSize decoded = intoBox ? boxOf(size) : size;
        QCOMPARE(decodePicture(bytes, maxDownloadedPictureSide, intoBox ? thumbnailBox : QSize()).size(), decoded);
        QVERIFY(decodePicture(budgetEdgePicture(kind, rows + 1), maxDownloadedPictureSide,
                              intoBox ? thumbnailBox : QSize())
                    .isNull());
    }

    // Each rule of a JPEG's weighing at the largest frame 8192 wide the budget takes, whole and into a thumbnail's
    // box: the most expensive picture it accepts decodes, holding no more than the budget, the decoder's own
    // buffers included; a scan more is refused, and so is a row more.
    void weighsEachRuleAtTheLargestSize_data()
    {
        QTest::addColumn<int>("rule");
        QTest::addColumn<bool>("intoBox");
        for (jpegedges::Rule rule : jpegedges::allRules()) {
            QTest::addRow("%s, whole", jpegedges::nameOf(rule)) << int(rule) << false;
            QTest::addRow("%s, into a box", jpegedges::nameOf(rule)) << int(rule) << true;
        }
    }

    void weighsEachRuleAtTheLargestSize()
    {
        QFETCH(int, rule);
        QFETCH(bool, intoBox);
        const auto boxOf = [intoBox](const QSize& size) {
            return intoBox ? size.scaled(thumbnailBox, Qt::KeepAspectRatio) : QSize();
        };
        const auto within = [&boxOf](const CheckedPicture& picture) {
            return picture.fits(maxDownloadedPictureSide) && picture.decodeBytes(boxOf(picture.size)) <= maxDecodeBytes;
        };
        const jpegedges::Rule which = jpegedges::Rule(rule);
        const QSize size(maxDownloadedPictureSide, jpegedges::mostRows(maxDownloadedPictureSide, jpegedges::samplingOf(which), within));
        const jpegedges::Edge edge = jpegedges::edgeOf(which, size);
        QVERIFY(!edge.accepted.isEmpty());
        const CheckedPicture picture = checkDownloadedPicture(edge.accepted);
        QVERIFY(within(picture));
        const QSize box = boxOf(size);
        const QStringList how = intoBox ? QStringList{"box", QString::number(thumbnailBox.width()),
                                                      QString::number(thumbnailBox.height())}
                                        : QStringList{"decode"};
        const picturepeak::Figures figures = picturepeak::of(edge.accepted, how);
        const QString figure = QStringLiteral("%1 x %2: %3 MiB at the peak, %4 MiB counted, %5 ms")
                                   .arg(size.width())
                                   .arg(size.height())
                                   .arg(double(figures.peak) / mebibyte, 0, 'f', 2)
                                   .arg(double(picture.decodeBytes(box)) / mebibyte, 0, 'f', 2)
                                   .arg(figures.ms);
        qInfo().noquote() << figure;
        QVERIFY2(figures.peak >= 0 && figures.peak <= maxDecodeBytes, qPrintable(figure));
        QCOMPARE(decodePicture(picture, maxDownloadedPictureSide, intoBox ? thumbnailBox : QSize()).size(),
                 intoBox ? box : size);
        QVERIFY(!checkDownloadedPicture(edge.refused).fits(maxDownloadedPictureSide));
        QVERIFY(decodePicture(edge.refused, maxDownloadedPictureSide, intoBox ? thumbnailBox : QSize()).isNull());
        const QByteArray rowMore = withHeight(edge.accepted, size.height() + 1);
        QVERIFY(!within(checkDownloadedPicture(rowMore)));
        QVERIFY(decodePicture(rowMore, maxDownloadedPictureSide, intoBox ? thumbnailBox : QSize()).isNull());
    }

    // The check reads a bounded amount, whatever the file: a JPEG's segments up to the most any picture has; and
    // what the decoder is given inflates up to what a PNG's header needs and no further, each up to its edge.
    void checkReadsBoundedWork_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<qint64>("work"); // the most the check reads
        const QByteArray jpeg = savedPicture(QSize(32, 24), "JPEG");
        const int segments = int(checkDownloadedPicture(jpeg).work);
        QTest::newRow("JPEG, as many segments as allowed")
            << jpegWithComments(jpeg, maxJpegSegments - segments, 1) << true << qint64(maxJpegSegments);
        QTest::newRow("JPEG, one segment more")
            << jpegWithComments(jpeg, maxJpegSegments - segments + 1, 1) << false << qint64(maxJpegSegments + 1);
        QTest::newRow("JPEG, 100000 comments") << jpegWithComments(jpeg, 100000, 1) << false
                                               << qint64(maxJpegSegments + 1);
        // A 1 x 1 RGBA pixel takes 5 bytes with its row's filter byte; 3 chunks are walked.
        const auto pixelData = [](int length) { return qCompress(QByteArray(length, '\0')).mid(4); };
        QTest::newRow("PNG, pixel data as long as its header needs")
            << pngWithPixelData(QSize(1, 1), 8, 6, pixelData(5)) << true << qint64(3 + 5);
        QTest::newRow("PNG, pixel data a byte longer") << pngWithPixelData(QSize(1, 1), 8, 6, pixelData(6)) << false
                                                       << qint64(3 + 6);
        QTest::newRow("PNG, pixel data inflating to 16 GiB") << inflatingPng(16 * 1024 * mebibyte) << false
                                                             << qint64(3 + 64 * 1024);
        // Its header, pixel data and end, and copies of a chunk after the pixel data: walked up to the most
        // chunks any picture has besides its pixel data.
        const QByteArray png = pngWithPixelData(QSize(1, 1), 8, 6, pixelData(5));
        const QByteArray gamma("\0\x01\x86\xa0", 4);
        QTest::newRow("PNG, as many chunks as allowed") << pngWithCopies(png, "gAMA", gamma, maxPngChunks - 2) << true
                                                        << qint64(maxPngChunks + 1 + 5);
        QTest::newRow("PNG, a chunk more") << pngWithCopies(png, "gAMA", gamma, maxPngChunks - 1) << false
                                           << qint64(maxPngChunks + 2);
        QTest::newRow("PNG, a million chunks") << pngWithCopies(png, "gAMA", gamma, 1000000) << false
                                               << qint64(maxPngChunks + 2);
    }

    void checkReadsBoundedWork()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, accepted);
        QFETCH(qint64, work);
        const CheckedPicture picture = checkDownloadedPicture(bytes);
        const StreamRead read = readWhole(picture);
        const qint64 done = picture.work + read.inflated;
        QVERIFY2(done <= work, qPrintable(QString::number(done)));
        QCOMPARE(picture.fits(maxDownloadedPictureSide) && read.whole, accepted);
        QCOMPARE(decodePicture(bytes, maxDownloadedPictureSide).isNull(), !accepted);
    }

    // What the check keeps draws the picture, not only its size: a palette's transparency, an older GIF.
    void keptPicturesDraw()
    {
        const QByteArray palette = paletteTransparentPng();
        QVERIFY(palette.contains("tRNS"));
        const QImage transparent = decodePicture(palette, maxDownloadedPictureSide);
        QCOMPARE(transparent.size(), QSize(2, 1));
        QCOMPARE(qAlpha(transparent.pixel(0, 0)), 0);
        QCOMPARE(transparent.pixel(1, 0), qRgb(255, 0, 0));
        QByteArray older = gifWithScreen(QSize(20, 10), QSize(20, 10));
        older.replace(0, 6, "GIF87a");
        const QImage gif = decodePicture(older, maxDownloadedPictureSide);
        QCOMPARE(gif.size(), QSize(20, 10));
        QCOMPARE(gif.pixel(3, 3), qRgb(0, 0, 0));
    }

    // A JPEG's Adobe segment reaches the decoder: it tells that three components are red, green and blue, not
    // brightness and colour.
    void jpegKeepsItsColourCoding()
    {
        // 8 x 8, one block a component; a DC code of 1 bit (a difference of 0) and one of 2 bits (a difference of
        // 10 bits), an AC code of 1 bit (end of block). The blocks' DCs: 800, 0 and -800, samples 228, 128 and 28.
        QByteArray counts(16, '\0');
        counts[0] = 1;
        counts[1] = 1;
        QByteArray acCounts(16, '\0');
        acCounts[0] = 1;
        QByteArray frame("\x08\0\x08\0\x08\x03", 6);
        QByteArray scan("\x03", 1);
        for (char c : {'\x01', '\x02', '\x03'}) {
            frame.append(c).append('\x11').append('\0');
            scan.append(c).append('\0');
        }
        const QByteArray jpeg = QByteArray("\xff\xd8", 2) + jpegSegment(0xee, QByteArray("Adobe\0\x64\0\0\0\0\0", 12))
                                + jpegSegment(0xdb, QByteArray(1, '\0') + QByteArray(64, 1)) + jpegSegment(0xc0, frame)
                                + jpegSegment(0xc4, QByteArray(1, '\0') + counts + QByteArray("\0\x0a", 2))
                                + jpegSegment(0xc4, QByteArray(1, '\x10') + acCounts + QByteArray(1, '\0'))
                                + jpegSegment(0xda, scan + QByteArray("\0\x3f\0", 3)) + QByteArray("\xb2\x01\x1b\xef\xff\xd9", 6);
        const QImage decoded = decodePicture(jpeg, maxDownloadedPictureSide);
        QCOMPARE(decoded.size(), QSize(8, 8));
        const QColor pixel = decoded.pixelColor(4, 4);
        QVERIFY2(qAbs(pixel.red() - 228) <= 2 && qAbs(pixel.green() - 128) <= 2 && qAbs(pixel.blue() - 28) <= 2,
                 qPrintable(pixel.name()));
    }

    // A JPEG's colour profile reaches the decoder up to a bound; past it the profile is left out and the
    // picture still decodes.
    void jpegKeepsABoundedProfile()
    {
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(Qt::red);
        image.setColorSpace(QColorSpace::DisplayP3);
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        QVERIFY(image.save(&buffer, "JPEG"));
        QCOMPARE(decodePicture(jpeg, maxDownloadedPictureSide).colorSpace(), QColorSpace(QColorSpace::DisplayP3));
        const int at = jpeg.indexOf("\xff\xe2");
        QVERIFY(at > 0);
        const int profile = 2 + qFromBigEndian<quint16>(jpeg.constData() + at + 2); // its segment, marker included
        // More profile segments right after the start of image, `extra` bytes in all.
        const auto withMoreProfile = [&jpeg](int extra) -> QByteArray {
            QByteArray segments;
            for (int left = extra; left > 0;) {
                const int length = left - 60000 >= 100 ? 60000 : left;
                segments += jpegSegment(0xe2, QByteArray("ICC_PROFILE\0\x01\x01", 14) + QByteArray(length - 18, 'p'));
                left -= length;
            }
            return jpeg.left(2) + segments + jpeg.mid(2);
        };
        const QByteArray atTheBound = withMoreProfile(maxJpegProfileBytes - profile);
        QVERIFY(verifiedPictureBytes(checkDownloadedPicture(atTheBound)).contains("ICC_PROFILE"));
        const QByteArray past = withMoreProfile(maxJpegProfileBytes - profile + 1);
        QVERIFY(!verifiedPictureBytes(checkDownloadedPicture(past)).contains("ICC_PROFILE"));
        const QImage decoded = decodePicture(past, maxDownloadedPictureSide);
        QCOMPARE(decoded.size(), QSize(16, 16));
        QVERIFY(!decoded.colorSpace().isValid());
    }

    // A PNG's pixel data, inflated here and handed to the decoder again, draws the picture Qt's reader draws from
    // the download, pixel for pixel: across stored blocks and chunks, in every length.
    void decodesAsQtsReader_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("box"); // none: whole
        const QByteArray icon = detailedPng(QSize(192, 192), QImage::Format_ARGB32);
        QTest::newRow("RGBA icon, three stored blocks") << icon << QSize();
        QTest::newRow("RGBA icon into its box") << icon << QSize(64, 64);
        QTest::newRow("RGB thumbnail") << detailedPng(QSize(180, 320), QImage::Format_RGB32) << QSize();
        QTest::newRow("16 bits a channel") << detailedPng(QSize(150, 70), QImage::Format_RGBA64) << QSize();
        QTest::newRow("grey, rows of 8 bytes") << detailedPng(QSize(7, 30), QImage::Format_Grayscale8) << QSize();
        QTest::newRow("palette, 1 x 1") << detailedPng(QSize(1, 1), QImage::Format_Indexed8) << QSize();
        for (int width = 1; width <= 16; ++width) {
            QTest::addRow("RGBA, %d pixels across", width)
                << detailedPng(QSize(width, 3), QImage::Format_ARGB32) << QSize();
        }
    }

    void decodesAsQtsReader()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, box);
        QBuffer buffer(&bytes);
        QImageReader reader(&buffer);
        if (!box.isEmpty())
            reader.setScaledSize(reader.size().scaled(box, Qt::KeepAspectRatio));
        const QImage expected = reader.read();
        QVERIFY(!expected.isNull());
        QCOMPARE(decodePicture(bytes, maxDownloadedPictureSide, box), expected);
    }

    // Decodes running at once hold the process's allowance between them, each counted with the copy of its pieces
    // a JPEG's decoder reads from: two JPEGs each under half the allowance alone, over half with their copies,
    // are decoded one after the other, holding no more than the allowance together.
    void decodesAtOnceShareTheAllowance()
    {
        // 128 MiB decoded; 10 MB of scan data.
        const QByteArray jpeg = jpegWithScript(QSize(maxDownloadedPictureSide, 4100), 3, JpegCoding::Baseline,
                                               {{{0, 1, 2}}}, 10000000);
        const CheckedPicture picture = checkDownloadedPicture(jpeg);
        QVERIFY(picture.pieces.size() > 1);
        const qint64 copy = verifiedPictureBytes(picture).size();
        QVERIFY(picture.held < maxDecodeBytesAtOnce / 2);
        QVERIFY(picture.held + copy > maxDecodeBytesAtOnce / 2);
        QVERIFY(picture.held + copy <= maxDecodeBytes);
        const picturepeak::Figures figures = picturepeak::of(jpeg, {"together"});
        const QString figure = QStringLiteral("%1 MiB at the peak").arg(double(figures.peak) / mebibyte, 0, 'f', 1);
        qInfo().noquote() << figure;
        QVERIFY2(figures.peak >= 0 && figures.peak <= maxDecodeBytesAtOnce, qPrintable(figure));
    }

    // A PNG's pixel data chunks are handed to the decoder again with CRCs of their own: their own CRCs are checked
    // as Qt's reader checks them, a wrong one refusing the picture.
    void checksPixelDataCrcs_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("accepted");
        const QByteArray png = detailedPng(QSize(96, 96), QImage::Format_ARGB32);
        const int count = chunkTypes(png).count("IDAT");
        QVERIFY(count > 2);
        QTest::newRow("every CRC right") << png << true;
        QTest::newRow("every CRC wrong") << withWrongIdatCrcs(png, 0, count) << false;
        QTest::newRow("the first CRC wrong") << withWrongIdatCrcs(png, 0, 1) << false;
        QTest::newRow("the last CRC wrong") << withWrongIdatCrcs(png, count - 1, count) << false;
        // After the end of the zlib stream, which the decoder reads all the same.
        const QByteArray empty = pngChunk("IDAT", {});
        const int end = png.size() - 12;
        QTest::newRow("an empty chunk after the stream") << QByteArray(png).insert(end, empty) << true;
        QTest::newRow("an empty chunk after the stream, its CRC wrong")
            << withWrongIdatCrcs(QByteArray(png).insert(end, empty), count, count + 1) << false;
    }

    void checksPixelDataCrcs()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, accepted);
        QCOMPARE(QImage::fromData(bytes, "PNG").isNull(), !accepted);
        QCOMPARE(decodePicture(bytes, maxDownloadedPictureSide).isNull(), !accepted);
        QCOMPARE(decodePicture(bytes, maxDownloadedPictureSide, thumbnailBox).isNull(), !accepted);
        QCOMPARE(verifiedPictureBytes(checkDownloadedPicture(bytes)).isEmpty(), !accepted);
    }

    // A picture decoded for a box comes out scaled into it, its sides in proportion; without a box, whole.
    void decodesIntoABox_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("box");
        QTest::addColumn<QSize>("decoded");
        QTest::newRow("PNG") << plainPng(QSize(64, 48)) << QSize(32, 32) << QSize(32, 24);
        QTest::newRow("JPEG") << savedPicture(QSize(64, 48), "JPEG") << QSize(32, 32) << QSize(32, 24);
        QTest::newRow("GIF, by its screen") << gifWithScreen(QSize(40, 20), QSize(1, 1)) << QSize(20, 20) << QSize(20, 10);
        QTest::newRow("no box") << plainPng(QSize(64, 48)) << QSize() << QSize(64, 48);
    }

    void decodesIntoABox()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, box);
        QFETCH(QSize, decoded);
        QCOMPARE(decodePicture(bytes, maxDownloadedPictureSide, box).size(), decoded);
    }

    // A downloaded vector picture naming a file that blocks its reader (a FIFO) is not read: the decode and the
    // screenshot check end, and nobody ever opened the FIFO.
    void vectorPictureReadsNoFile()
    {
        QTemporaryDir folder;
        const QByteArray fifo = QFile::encodeName(folder.filePath(QStringLiteral("picture.png")));
        QVERIFY(::mkfifo(fifo.constData(), 0600) == 0);
        const QByteArray svg = svgNaming(QString::fromUtf8(fifo));
        std::future<bool> decoding = std::async(std::launch::async, [svg] {
            return decodePicture(svg, maxDownloadedPictureSide).isNull() && screenshotPicture(svg).isEmpty();
        });
        bool opened = false;
        QElapsedTimer clock;
        clock.start();
        while (decoding.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready && !clock.hasExpired(30000))
            opened = releaseReaderOf(fifo) || opened;
        opened = releaseReaderOf(fifo) || opened;
        QVERIFY(!opened);
        QVERIFY(decoding.get());
    }
};

QTEST_GUILESS_MAIN(TestPictureDecode)
#include "tst_picturedecode.moc"
