#include "pimagescache.h"

#include "downloadbackoff.h"
#include "hostilepictures.h"
#include "picturedecode.h"
#include "picturepeak.h"

#include <QtTest>

using namespace hostilepictures;

class TestPImagesCache : public QObject {
    Q_OBJECT

    template <typename Wait>
    static void checkBackoff(int failures, qint64 delayMs)
    {
        QCOMPARE(Wait::delayAfter(failures), delayMs);
        Wait backoff;
        QVERIFY(backoff.allows(0));
        for (int i = 0; i < failures; ++i)
            backoff.failed(5000);
        QCOMPARE(backoff.allows(5000 + delayMs - 1), delayMs == 0);
        QVERIFY(backoff.allows(5000 + delayMs));
        backoff.succeeded();
        QVERIFY(backoff.allows(0));
    }

private slots:
    void store()
    {
        PImagesCache* cache = PImagesCache::instance();
        QImage out(2, 2, QImage::Format_RGB888);
        QVERIFY(!cache->getImage(QStringLiteral("never"), out));
        QCOMPARE(out.size(), QSize(2, 2)); // untouched
        QVERIFY(!cache->hasImage(QStringLiteral("never")));
        cache->add(QStringLiteral("VM1"));
        QVERIFY(!cache->getImage(QStringLiteral("VM1"), out)); // registered, nothing downloaded yet
        QVERIFY(!cache->hasImage(QStringLiteral("VM1")));
        cache->add(QStringLiteral("VM1"));
        cache->remove(QStringLiteral("VM1"));
        QVERIFY(!cache->getImage(QStringLiteral("VM1"), out));
    }

    // The wait doubles from the first delay after each time in a row and stops at the bound, however many: after
    // downloads without a picture, and after pictures that came back whole and the same.
    void backOffDelays_data()
    {
        QTest::addColumn<bool>("unchanged");
        QTest::addColumn<int>("failures");
        QTest::addColumn<qint64>("delayMs");
        QTest::newRow("none") << false << 0 << qint64(0);
        QTest::newRow("one") << false << 1 << qint64(1000);
        QTest::newRow("two") << false << 2 << qint64(2000);
        QTest::newRow("six: just below the bound") << false << 6 << qint64(32000);
        QTest::newRow("seven: the bound") << false << 7 << qint64(60000);
        QTest::newRow("a hundred") << false << 100 << qint64(60000);
        QTest::newRow("unchanged: none") << true << 0 << qint64(0);
        QTest::newRow("unchanged: one") << true << 1 << qint64(600);
        QTest::newRow("unchanged: three, just below the bound") << true << 3 << qint64(2400);
        QTest::newRow("unchanged: four, the bound") << true << 4 << qint64(4800);
        QTest::newRow("unchanged: a hundred") << true << 100 << qint64(4800);
    }

    void backOffDelays()
    {
        QFETCH(bool, unchanged);
        QFETCH(int, failures);
        QFETCH(qint64, delayMs);
        if (unchanged)
            checkBackoff<UnchangedBackoff>(failures, delayMs);
        else
            checkBackoff<DownloadBackoff>(failures, delayMs);
    }

    // Every phone's host serves the same hostile picture: those over the budget are never decoded, and the
    // largest one allowed is decoded for one phone at a time, so the cache never holds more than the budget
    // of decodes at once (and a few megabytes of its own), however many phones are in sight.
    void hostileThumbnailsOfSeveralPhones_data()
    {
        QTest::addColumn<QByteArray>("served");
        QTest::addColumn<bool>("decoded");
        const QSize largest(maxDownloadedPictureSide, maxDownloadedPictureSide);
        QTest::newRow("GIF, screen 8192 x 8192") << gifWithScreen(largest, QSize(1, 1)) << true;
        QTest::newRow("GIF 8192 x 8192 disposed to previous") << gifDisposedToPrevious(largest) << false;
        QTest::newRow("PNG 8192 x 8192, 16 bits a channel") << sixteenBitPng(largest) << false;
        QTest::newRow("JPEG 8192 x 8192, progressive CMYK")
            << jpegWithScans(largest, 4, JpegCoding::Progressive, {{0, 1, 2, 3}}) << false;
    }

    void hostileThumbnailsOfSeveralPhones()
    {
        QFETCH(QByteArray, served);
        QFETCH(bool, decoded);
        constexpr qint64 mebibyte = 1024 * 1024;
        const picturepeak::Figures figures =
            picturepeak::run(QStringLiteral(THUMBNAILPEAK_PATH), served, {QStringLiteral("4"), decoded ? "1" : "0"});
        const QString figure = QStringLiteral("4 phones: %1 MiB at the peak, %2 ms")
                                   .arg(double(figures.peak) / mebibyte, 0, 'f', 1)
                                   .arg(figures.ms);
        qInfo().noquote() << figure;
        QVERIFY2(figures.peak >= 0 && figures.peak <= maxDecodeBytesAtOnce + 32 * mebibyte, qPrintable(figure));
    }
};

QTEST_GUILESS_MAIN(TestPImagesCache)
#include "tst_pimagescache.moc"
