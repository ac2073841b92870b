#include "pimagescache.h"

#include <QtTest>

class TestPImagesCache : public QObject {
    Q_OBJECT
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
};

QTEST_GUILESS_MAIN(TestPImagesCache)
#include "tst_pimagescache.moc"
