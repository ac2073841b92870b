// The CPU one thread spends on a downloaded picture: the check alone, and the client's decode (check included)
// against a plain decode of the same bytes by Qt's reader, for the pictures the client meets (a phone screen,
// a thumbnail, an app icon into its box, a small GIF) and for the worst each format's checks still accept. A
// JPEG the check accepts at the edge of one of its rules is set beside ordinary pictures of the same pixel
// count: a detailed photo as Qt writes it, and a baseline of its own frame and components coding every
// coefficient; one the check refuses shows what Qt's reader alone would spend on it. The JPEGs at each edge of the
// weighing (one-coefficient and DC-only scans, 4:1:1 and 4:1:0 frames, a restart marker every MCU, the scan cap),
// whole and into a thumbnail's box, are set beside such a baseline of their own frame.
// Usage: bench_pictures [milliseconds of CPU for each figure, 1000 by default] [part of the names of the pictures
// or of the JPEG frames to run, all by default]
// Prints a line a picture: its bytes, then the median over many runs (taken in turn) of the check, the client's
// decode and Qt's, in µs of the thread's CPU, the client's decode over Qt's, and over Qt's decode of the
// ordinary pictures beside it (the photo, the baseline). Qt's decoder warnings go to standard error. A picture
// the client or Qt cannot decode, or that the client decodes where it should refuse it, ends the run with an
// error.
#include "benchmeasure.h"
#include "hostilepictures.h"
#include "jpegedges.h"
#include "picturedecode.h"

#include <QBuffer>
#include <QColorSpace>
#include <QGuiApplication>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <unordered_map>
#include <vector>

namespace {

// A phone screen of `size`: a gradient, panels and lines of text, as screens show them.
QImage screen(const QSize& size, QImage::Format format)
{
    QImage image(size, format);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(20, 60, 140));
    gradient.setColorAt(1, QColor(240, 200, 90));
    const int margin = size.width() / 12;
    painter.setBrush(gradient);
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRect(QPoint(0, 0), size).adjusted(margin / 4, margin / 4, -margin / 4, -margin / 4),
                            margin, margin);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(qMax(6, size.height() / 40));
    painter.setFont(font);
    for (int y = margin; y < size.height() - margin; y += font.pixelSize() * 2) {
        painter.fillRect(QRect(margin, y, size.width() / 5, font.pixelSize()), QColor(255, 255, 255, 120));
        painter.drawText(QPoint(margin + size.width() / 4, y + font.pixelSize()), QStringLiteral("消息 %1 message").arg(y));
    }
    return image;
}

QByteArray saved(const QImage& image, const char* format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format, quality))
        benchmeasure::fail("a picture could not be written");
    return bytes;
}

// A 720 x 1280 phone screen as cameras and phones write JPEGs: an EXIF segment and a colour profile.
QByteArray jpegScreen()
{
    QImage image = screen(QSize(720, 1280), QImage::Format_RGB32);
    image.setColorSpace(QColorSpace::SRgb);
    const QByteArray jpeg = saved(image, "JPEG", 90);
    const QByteArray exif = QByteArray("Exif\0\0II*\0", 10) + QByteArray(12000, '\x11');
    return jpeg.left(2) + hostilepictures::jpegSegment(0xe1, exif) + jpeg.mid(2);
}

// The largest RGBA picture allowed, its pixels zeros, with as many copies of a chunk after its pixel data as a
// picture may have: the decoder inflates 256 MiB.
QByteArray worstPng()
{
    const int side = maxDownloadedPictureSide;
    QByteArray rows(side * 4 + 1, '\0');
    z_stream stream{};
    deflateInit(&stream, 9);
    QByteArray compressed;
    QByteArray out(1 << 20, '\0');
    for (int y = 0; y < side; ++y) {
        stream.next_in = reinterpret_cast<Bytef*>(rows.data());
        stream.avail_in = uInt(rows.size());
        do {
            stream.next_out = reinterpret_cast<Bytef*>(out.data());
            stream.avail_out = uInt(out.size());
            deflate(&stream, y == side - 1 ? Z_FINISH : Z_NO_FLUSH);
            compressed.append(out.constData(), out.size() - int(stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    QByteArray header(13, '\0');
    qToBigEndian(quint32(side), header.data());
    qToBigEndian(quint32(side), header.data() + 4);
    header[8] = 8;
    header[9] = 6;
    using hostilepictures::pngChunk;
    return QByteArray("\x89PNG\r\n\x1a\n") + pngChunk("IHDR", header) + pngChunk("IDAT", compressed)
           + pngChunk("gAMA", QByteArray("\0\x01\x86\xa0", 4)).repeated(maxPngChunks - 2) + pngChunk("IEND", {});
}

using hostilepictures::JpegCoding;
using hostilepictures::JpegScan;
using hostilepictures::allOf;
using hostilepictures::twelvePasses;

// A detailed photo of `size` as Qt writes it, every pixel its own colour: the most an ordinary baseline
// picture asks of the decoder.
QByteArray detailedJpeg(const QSize& size)
{
    return saved(hostilepictures::detailedImage(size).convertToFormat(QImage::Format_RGB32), "JPEG", 95);
}

// As many scans as a CMYK picture may have, 25 a component: DC and one coefficient, each bit alone.
std::vector<JpegScan> mostScans()
{
    std::vector<JpegScan> script;
    for (int c = 0; c < 4; ++c) {
        script.push_back({{c}, 0, 0, 0, 13});
        for (int bit = 13; bit > 0; --bit)
            script.push_back({{c}, 0, 0, bit, bit - 1});
        script.push_back({{c}, 1, 1, 0, 10});
        for (int bit = 10; bit > 0; --bit)
            script.push_back({{c}, 1, 1, bit, bit - 1});
    }
    return script;
}

// `pixels` of a GIF frame (indexes below 4), coded as its LZW data sub-blocks with a minimum code size of 2.
QByteArray lzw(const std::vector<quint8>& pixels)
{
    const int clear = 4;
    const int end = 5;
    QByteArray out;
    quint32 bits = 0;
    int count = 0;
    int width = 3;
    const auto put = [&](int code) {
        bits |= quint32(code) << count;
        for (count += width; count >= 8; count -= 8, bits >>= 8)
            out.append(char(bits & 0xff));
    };
    std::unordered_map<quint32, int> codes;
    int next = 6;
    put(clear);
    int prefix = pixels.front();
    for (size_t i = 1; i < pixels.size(); ++i) {
        const quint32 key = quint32(prefix) << 8 | pixels[i];
        const auto found = codes.find(key);
        if (found != codes.end()) {
            prefix = found->second;
            continue;
        }
        put(prefix);
        if (next < 4096) {
            codes.emplace(key, next);
            if (next++ == (1 << width) && width < 12)
                ++width;
        } else {
            put(clear);
            codes.clear();
            next = 6;
            width = 3;
        }
        prefix = pixels[i];
    }
    put(prefix);
    put(end);
    if (count > 0)
        out.append(char(bits & 0xff));
    QByteArray blocks(1, '\x02');
    for (int at = 0; at < out.size(); at += 255)
        blocks += char(qMin(255, out.size() - at)) + out.mid(at, 255);
    return blocks + '\0';
}

// A GIF of one frame covering its screen of `side` square, four colours in stripes.
QByteArray gif(int side, int stripe)
{
    std::vector<quint8> pixels(size_t(side) * side);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = quint8((i % side / stripe + i / side / stripe) % 4);
    QByteArray bytes("GIF89a");
    char sides[4];
    qToLittleEndian(quint16(side), sides);
    qToLittleEndian(quint16(side), sides + 2);
    bytes.append(sides, 4).append("\x81\0\0", 3);
    bytes.append("\0\0\0\xff\0\0\0\xff\0\0\0\xff", 12);
    bytes.append(',').append(QByteArray(4, '\0')).append(sides, 4).append('\0');
    return bytes + lzw(pixels) + ';';
}

struct Picture {
    QByteArray name;
    QByteArray bytes;
    QSize box;          // decoded into it; whole when empty
    bool sizeFirst = false; // as the app list does: the size, then the decode
    QByteArray photo = {};    // a photo of the same pixel count to set it beside; none when empty
    QByteArray baseline = {}; // a baseline JPEG of the same frame to set it beside; none when empty
    bool refused = false;   // the client refuses it, Qt decodes it
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The median of each of `works`' thread CPU in µs, run in turn (so that none gains from running after its own
// kind) over rounds filling about `budgetMs` (at least 5).
std::vector<double> mediansUs(const std::vector<std::function<void()>>& works, double budgetMs)
{
    std::vector<std::vector<double>> runs(works.size());
    double spent = 0;
    while (runs.front().size() < 5 || (spent < budgetMs && runs.front().size() < 2000)) {
        for (size_t i = 0; i < works.size(); ++i) {
            const double start = benchmeasure::threadCpuMs();
            works[i]();
            const double ms = benchmeasure::threadCpuMs() - start;
            runs[i].push_back(ms * 1000);
            spent += ms;
        }
    }
    std::vector<double> medians;
    for (const std::vector<double>& each : runs)
        medians.push_back(median(each));
    return medians;
}

QImage qtDecode(const QByteArray& bytes, const QSize& box)
{
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    if (!box.isEmpty())
        reader.setScaledSize(reader.size().scaled(box, Qt::KeepAspectRatio));
    return reader.read();
}

// The pictures of JPEG's rules at the size `size`, with `components`, beside `photo`: a baseline of the same
// frame, then the most expensive the check accepts under each rule, and the cheapest it refuses.
std::vector<Picture> jpegRules(const QSize& size, int components, const QByteArray& photo)
{
    const QByteArray baseline = hostilepictures::denseJpeg(size, components, JpegCoding::Baseline, {{allOf(components)}});
    const auto beside = [&](const char* name, const QByteArray& bytes, bool refused = false) {
        return Picture{name, bytes, QSize(), false, photo, baseline, refused};
    };
    const auto dense = [&](const std::vector<JpegScan>& scans) {
        return hostilepictures::denseJpeg(size, components, JpegCoding::Progressive, scans);
    };
    const bool cmyk = components == 4;
    std::vector<Picture> rules = {
        beside(cmyk ? "  baseline CMYK, every coefficient" : "  baseline grey, every coefficient", baseline),
        beside("  most work: full-band refinements", jpegedges::longestAccepted(dense, twelvePasses(components)).first),
        beside("  most blocks: a scan a coefficient",
               jpegedges::longestAccepted(dense, jpegedges::oneCoefficientScans(components)).first),
        beside("  refused: 12 full-band passes", dense(twelvePasses(components)), true),
    };
    if (cmyk) {
        rules.push_back(beside("  most scans", jpegedges::longestAccepted(dense, mostScans()).first));
        rules.push_back(beside("  refused: 12 passes, arithmetic-coded",
                               hostilepictures::jpegWithScript(size, components, JpegCoding::ArithmeticProgressive,
                                                               twelvePasses(components), 4096),
                               true));
    }
    return rules;
}

// The most expensive pictures the check accepts under each rule of its weighing at `size`, whole and into a
// thumbnail's box, each beside a baseline of its own frame coding every coefficient, and the picture a scan more
// it refuses.
std::vector<Picture> jpegEdges(const QSize& size)
{
    const QSize thumbnailBox(405, 720);
    std::vector<Picture> rows;
    for (jpegedges::Rule rule : jpegedges::allRules()) {
        const jpegedges::Edge edge = jpegedges::edgeOf(rule, size);
        if (edge.accepted.isEmpty())
            benchmeasure::fail(edge.name);
        for (const QSize& box : {QSize(), thumbnailBox}) {
            rows.push_back({box.isEmpty() ? "  baseline, whole" : "  baseline, into a box", edge.baseline, box, false, {},
                            edge.baseline});
            rows.push_back({QByteArray("  ") + edge.name + (box.isEmpty() ? ", whole" : ", into a box"), edge.accepted,
                            box, false, {}, edge.baseline});
        }
        rows.push_back({QByteArray("  refused: ") + edge.name + ", a scan more", edge.refused, QSize(), false, {},
                        edge.baseline, true});
    }
    return rows;
}

// `us` over the median of `medians` at `at`, or "-" at 0: no ordinary picture.
QByteArray over(double us, const std::vector<double>& medians, size_t at)
{
    return at > 0 ? QByteArray::number(us / medians[at], 'f', 2) : QByteArray("-");
}

void printRow(const Picture& picture, double budgetMs)
{
    const QByteArray& bytes = picture.bytes;
    const bool decoded = !decodePicture(bytes, maxDownloadedPictureSide, picture.box).isNull();
    if (decoded == picture.refused || qtDecode(bytes, picture.box).isNull())
        benchmeasure::fail(picture.name.constData());
    std::vector<std::function<void()>> works = {
        [&] { checkDownloadedPicture(bytes); },
        [&] {
            if (picture.sizeFirst)
                downloadedPictureSize(bytes);
            decodePicture(bytes, maxDownloadedPictureSide, picture.box);
        },
        [&] { qtDecode(bytes, picture.box); }};
    size_t photoAt = 0;
    size_t baselineAt = 0;
    for (auto [ordinary, at] : {std::pair(&picture.photo, &photoAt), std::pair(&picture.baseline, &baselineAt)}) {
        if (ordinary->isEmpty())
            continue;
        *at = works.size();
        works.push_back([&picture, ordinary = ordinary] { qtDecode(*ordinary, picture.box); });
    }
    const std::vector<double> us = mediansUs(works, budgetMs);
    const double spent = us[picture.refused ? 2 : 1]; // what the client spends, or Qt alone on what it refuses
    std::printf("%-40s %10d %12.1f %12s %12.1f %7s %8s %8s\n", picture.name.constData(), int(bytes.size()), us[0],
                picture.refused ? "refused" : qPrintable(QString::number(us[1], 'f', 1)), us[2],
                picture.refused ? "-" : qPrintable(QString::number(us[1] / us[2], 'f', 2)),
                over(spent, us, photoAt).constData(), over(spent, us, baselineAt).constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const double budgetMs = argc > 1 ? QByteArray(argv[1]).toDouble() : 1000;
    const QByteArray only = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    const std::vector<Picture> pictures = {
        {"JPEG screen 720x1280, EXIF and ICC", jpegScreen(), QSize()},
        {"JPEG screen into the tutor's 160 box", jpegScreen(), QSize(160, 160)},
        {"PNG thumbnail 180x320", saved(screen(QSize(180, 320), QImage::Format_RGB32), "PNG"), QSize()},
        {"PNG icon 192x192 into 64 (app list)", saved(screen(QSize(192, 192), QImage::Format_ARGB32), "PNG"),
         QSize(64, 64), true},
        {"GIF 64x64", gif(64, 4), QSize()},
        {"worst PNG: 8192x8192 RGBA, chunks", worstPng(), QSize()},
        {"worst GIF: 8192x8192", gif(maxDownloadedPictureSide, 64), QSize()},
    };
    std::printf("%-40s %10s %12s %12s %12s %7s %8s %8s\n", "picture", "bytes", "check µs", "decode µs", "Qt µs",
                "ratio", "× photo", "× base");
    for (const Picture& picture : pictures) {
        if (QByteArray(picture.name).contains(only))
            printRow(picture, budgetMs);
    }
    // Beside a detailed photo of the same pixel count: grey and CMYK, and CMYK at the memory edge, where its
    // coefficients and its picture take the whole budget.
    const struct {
        const char* name;
        QSize size;
        int components;
    } frames[] = {{"JPEG 2048x2048 grey, beside a photo", QSize(2048, 2048), 1},
                  {"JPEG 2048x2048 CMYK, beside a photo", QSize(2048, 2048), 4},
                  {"JPEG 8192x2896 CMYK, beside a photo", QSize(8192, 2896), 4}};
    for (const auto& frame : frames) {
        if (!QByteArray(frame.name).contains(only))
            continue;
        const QByteArray photo = detailedJpeg(frame.size);
        printRow({frame.name, photo, QSize()}, budgetMs);
        for (const Picture& rule : jpegRules(frame.size, frame.components, photo))
            printRow(rule, budgetMs);
    }
    // Each edge of the weighing, beside a baseline of its own frame coding every coefficient (× base), whole and
    // into a thumbnail's box.
    const char* edges = "JPEG 2048x2048, the weighing's edges";
    if (QByteArray(edges).contains(only)) {
        std::printf("%s\n", edges);
        for (const Picture& edge : jpegEdges(QSize(2048, 2048)))
            printRow(edge, budgetMs);
    }
    return 0;
}
