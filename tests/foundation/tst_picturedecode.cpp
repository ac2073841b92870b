// Downloaded pictures: decoded only in the service's formats and at the size their own bytes show; a
// container that announces a small size while holding a large picture, and a vector picture naming a local
// file, are refused without reading further, and a PNG's text is never inflated. A screenshot is checked the
// same way.

#include "hostilepictures.h"
#include "picturedecode.h"
#include "picturepeak.h"
#include "screenshotfile.h"

#include <QElapsedTimer>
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

// What decoding a picture of `size` (none when refused) may hold at once: the picture, 4 bytes a pixel, and a
// few megabytes of the decoder's own.
qint64 decodingBound(const QSize& size)
{
    const qint64 picture = size.isValid() ? qint64(size.width()) * size.height() * 4 : 0;
    return picture + 16 * mebibyte;
}

// Invalid for a null picture, as for a refused one in the tables.
QSize sizeOf(const QImage& image)
{
    return image.isNull() ? QSize() : image.size();
}

QByteArray saved(const QSize& size, const char* format)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    image.save(&buffer, format);
    return bytes;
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

} // namespace

class TestPictureDecode : public QObject {
    Q_OBJECT

private slots:
    void decodes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("size");    // what it decodes to; invalid: not in an accepted format
        QTest::addColumn<QSize>("decoded"); // invalid: refused
        const QSize big(6000, 6000); // 144 MiB once decoded
        const QSize longest(maxDownloadedPictureSide, 1);
        const QSize longer(maxDownloadedPictureSide + 1, 1);
        const QSize icon(64, 64);
        const QSize none;
        QTest::newRow("PNG") << plainPng(QSize(64, 48)) << QSize(64, 48) << QSize(64, 48);
        QTest::newRow("PNG, longest side allowed") << plainPng(longest) << longest << longest;
        QTest::newRow("PNG, one pixel longer") << plainPng(longer) << longer << none;
        // 24 chunks of compressed text, 170 KB in all, that inflate to 168 MiB.
        const QByteArray iconPng = plainPng(icon);
        QTest::newRow("PNG, text before the image data")
            << pngWithTextChunks(iconPng, textChunks, inflatedText, TextChunksAt::BeforeImageData) << icon << icon;
        QTest::newRow("PNG, text after the image data")
            << pngWithTextChunks(iconPng, textChunks, inflatedText, TextChunksAt::AfterImageData) << icon << icon;
        QTest::newRow("PNG, cut off") << iconPng.chopped(6) << none << none;
        QTest::newRow("PNG, text before its header")
            << QByteArray(iconPng).insert(8, pngChunk("tEXt", QByteArray("Comment\0x", 9))) << none << none;
        QTest::newRow("JPEG") << saved(QSize(32, 24), "JPEG") << QSize(32, 24) << QSize(32, 24);
        QTest::newRow("GIF") << gifWithScreen(QSize(20, 10), QSize(20, 10)) << QSize(20, 10) << QSize(20, 10);
        // A GIF's frames are drawn into its screen: the screen is what it decodes to, whatever its frames say.
        QTest::newRow("GIF, screen 1 x 1, frame 20000 x 20000") << gifWithScreen(QSize(1, 1), QSize(20000, 20000))
                                                                 << QSize(1, 1) << QSize(1, 1);
        QTest::newRow("GIF cut off after its screen") << gifWithScreen(QSize(20, 10), QSize(20, 10)).left(13) << none
                                                      << none;
        QTest::newRow("GIF without a screen, frame 20000 x 20000")
            << gifWithScreen(QSize(0, 0), QSize(20000, 20000)) << QSize(20000, 20000) << none;
        const QSize screens[] = {QSize(16000, 16000), QSize(maxDownloadedPictureSide, maxDownloadedPictureSide),
                                 QSize(maxDownloadedPictureSide + 1, maxDownloadedPictureSide + 1)};
        for (const QSize& screen : screens) {
            QTest::addRow("GIF, screen %d x %d, frame 1 x 1", screen.width(), screen.height())
                << gifWithScreen(screen, QSize(1, 1)) << screen
                << (screen.width() <= maxDownloadedPictureSide ? screen : none);
        }
        QTest::newRow("icon announcing 16 x 16, holding 6000 x 6000") << icoHolding(saved(big, "PNG"), 16) << none
                                                                      << none;
        QTest::newRow("icon announcing 16 x 16, holding 16 x 16") << icoHolding(plainPng(QSize(16, 16)), 16) << none
                                                                  << none;
        QTest::newRow("BMP") << saved(QSize(16, 16), "BMP") << none << none;
        QTest::newRow("SVG") << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\"/>")
                             << none << none;
        QTest::newRow("no picture") << QByteArray("not a picture") << none << none;
    }

    // The shared decoder and the screenshot check take each picture, neither holding more memory at any moment
    // than the picture takes once decoded, give or take the decoder's own.
    void decodes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, size);
        QFETCH(QSize, decoded);
        for (const char* how : {"decode", "check"}) {
            const qint64 peak = picturepeak::of(bytes, {QLatin1String(how)});
            const QString figure = QStringLiteral("%1: %2 MiB at the peak").arg(how).arg(double(peak) / mebibyte, 0, 'f', 1);
            qInfo().noquote() << figure;
            QVERIFY2(peak >= 0 && peak <= decodingBound(decoded), qPrintable(figure));
        }
        QCOMPARE(downloadedPictureSize(bytes), size);
        QCOMPARE(sizeOf(decodePicture(bytes, maxDownloadedPictureSide)), decoded);
        QCOMPARE(sizeOf(QImage::fromData(screenshotPicture(bytes))), decoded);
    }

    // A picture decoded for a box comes out scaled into it, its sides in proportion; without a box, whole.
    void decodesIntoABox_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("box");
        QTest::addColumn<QSize>("decoded");
        QTest::newRow("PNG") << plainPng(QSize(64, 48)) << QSize(32, 32) << QSize(32, 24);
        QTest::newRow("JPEG") << saved(QSize(64, 48), "JPEG") << QSize(32, 32) << QSize(32, 24);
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
