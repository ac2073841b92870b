// Downloaded pictures: decoded only in the service's formats and at the size their header announces; a
// container that announces a small size while holding a large picture, and a vector picture naming a local
// file, are refused without reading further.

#include "hostilepictures.h"
#include "picturedecode.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using namespace hostilepictures;

namespace {

// The memory this process holds now, in MiB.
long residentMegabytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> pages = statm.readAll().split(' ');
    return pages.value(1).toLong() * sysconf(_SC_PAGESIZE) / (1024 * 1024);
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
        QTest::addColumn<QSize>("announced"); // invalid: not in an accepted format
        QTest::addColumn<QSize>("decoded");   // invalid: refused
        const QSize big(6000, 6000); // 144 MiB once decoded
        const QSize longest(maxDownloadedPictureSide, 1);
        const QSize longer(maxDownloadedPictureSide + 1, 1);
        const QSize none;
        QTest::newRow("PNG") << plainPng(QSize(64, 48)) << QSize(64, 48) << QSize(64, 48);
        QTest::newRow("PNG, longest side allowed") << plainPng(longest) << longest << longest;
        QTest::newRow("PNG, one pixel longer") << plainPng(longer) << longer << none;
        QTest::newRow("JPEG") << saved(QSize(32, 24), "JPEG") << QSize(32, 24) << QSize(32, 24);
        QTest::newRow("GIF") << gifWithScreen(QSize(20, 10), QSize(20, 10)) << QSize(20, 10) << QSize(20, 10);
        // A GIF's frames are drawn into its screen: what it announces is what is decoded.
        QTest::newRow("GIF, screen 1 x 1, frame 20000 x 20000") << gifWithScreen(QSize(1, 1), QSize(20000, 20000))
                                                                 << QSize(1, 1) << QSize(1, 1);
        QTest::newRow("GIF without a screen, frame 20000 x 20000")
            << gifWithScreen(QSize(0, 0), QSize(20000, 20000)) << QSize(20000, 20000) << none;
        QTest::newRow("icon announcing 16 x 16, holding 6000 x 6000") << icoHolding(saved(big, "PNG"), 16) << none
                                                                      << none;
        QTest::newRow("icon announcing 16 x 16, holding 16 x 16") << icoHolding(plainPng(QSize(16, 16)), 16) << none
                                                                  << none;
        QTest::newRow("BMP") << saved(QSize(16, 16), "BMP") << none << none;
        QTest::newRow("SVG") << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\"/>")
                             << none << none;
        QTest::newRow("no picture") << QByteArray("not a picture") << none << none;
    }

    void decodes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, announced);
        QFETCH(QSize, decoded);
        const long before = residentMegabytes();
        const QImage image = decodePicture(bytes, maxDownloadedPictureSide);
        // Nothing accepted here takes more than a few kilobytes once decoded.
        const long grown = residentMegabytes() - before;
        QVERIFY2(grown < 32, qPrintable(QStringLiteral("%1 MiB more").arg(grown)));
        if (decoded.isValid())
            QCOMPARE(image.size(), decoded);
        else
            QVERIFY(image.isNull());
        QCOMPARE(downloadedPictureSize(bytes), announced);
    }

    // A downloaded vector picture naming a file that blocks its reader (a FIFO) is not read: the decode ends,
    // and nobody ever opened the FIFO.
    void vectorPictureReadsNoFile()
    {
        QTemporaryDir folder;
        const QByteArray fifo = QFile::encodeName(folder.filePath(QStringLiteral("picture.png")));
        QVERIFY(::mkfifo(fifo.constData(), 0600) == 0);
        const QByteArray svg = svgNaming(QString::fromUtf8(fifo));
        std::future<QImage> decoding =
            std::async(std::launch::async, [svg] { return decodePicture(svg, maxDownloadedPictureSide); });
        bool opened = false;
        QElapsedTimer clock;
        clock.start();
        while (decoding.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready && !clock.hasExpired(30000))
            opened = releaseReaderOf(fifo) || opened;
        opened = releaseReaderOf(fifo) || opened;
        QVERIFY(!opened);
        QVERIFY(decoding.get().isNull());
    }
};

QTEST_GUILESS_MAIN(TestPictureDecode)
#include "tst_picturedecode.moc"
