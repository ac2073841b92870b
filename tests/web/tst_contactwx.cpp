// The contact card against the test service over TLS: its pictures come on the global pool while the card
// already shows its captions, a failed picture leaves the image area empty, each showing picks one entry.

#include "accountroutes.h"
#include "contactwx.h"
#include "hostilepictures.h"
#include "peakmemory.h"
#include "picturedecode.h"
#include "serviceaccount.h"
#include "testservice.h"
#include "visualcheck.h"

#include <QBuffer>
#include <QLabel>
#include <QSet>
#include <QSignalSpy>
#include <QThreadPool>
#include <QtTest>

namespace {

const QString widePath = QStringLiteral("/img/wide.png");

// 320 x 160, red: scaled into the card's 160 x 160 it keeps its shape.
QByteArray widePicture()
{
    QImage image(320, 160, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

QLabel* label(const ContactWX& card, const char* name)
{
    return card.findChild<QLabel*>(QLatin1String(name));
}

QPixmap shownPicture(const ContactWX& card)
{
    return label(card, "label_img1")->pixmap(Qt::ReturnByValue);
}

} // namespace

class TestContactWX : public QObject {
    Q_OBJECT
    TestService service;

    QString tutorUrl() const { return AccountRoutes::tutorPictureUrl(service); }

    // The card's pictures have all come back to it.
    static void waitForImages(QSignalSpy& arrived, int count)
    {
        while (arrived.count() < count)
            QVERIFY(arrived.wait(15000));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(service.start());
        qputenv("ORVANTA_CA_FILE", service.caFile().toUtf8());
        const QByteArray wide = widePicture();
        service.setRoute("GET", widePath, [wide](const ServiceRequest&) { return ServiceReply{200, wide, "image/png"}; });
    }

    void cleanup()
    {
        service.account().setOversizedTutorPicture(false);
        service.setFault(AccountRoutes::tutorPicturePath, TestService::Fault::None);
        service.setDelay(AccountRoutes::tutorPicturePath, 0);
    }

    void shownBeforeAnyEntryChangesNothing()
    {
        ContactWX card(nullptr);
        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        QCOMPARE(card.width(), 183);
        QCOMPARE(label(card, "label_name1")->text(), QStringLiteral("TextLabel"));
        QCOMPARE(label(card, "label_img1")->text(), QStringLiteral("wx1"));
        QVERIFY(card.entries().isEmpty());
    }

    // The card is filled at once; the picture follows from the pool and replaces the empty area it showed.
    void oneEntryShowsItsPictureWhenItArrives()
    {
        service.setDelay(AccountRoutes::tutorPicturePath, 2000);
        ContactWX card(nullptr);
        QSignalSpy arrived(&card, &ContactWX::imageArrived);
        card.setWx({tutorUrl()}, {QStringLiteral("微信扫码添加专属导师")});
        QCOMPARE(card.entries().size(), 1);
        QVERIFY(card.entries().first().image.isNull()); // the call did not wait for the service

        card.show();
        QVERIFY(QTest::qWaitForWindowExposed(&card));
        QCOMPARE(label(card, "label_name1")->text(), QStringLiteral("微信扫码添加专属导师"));
        QVERIFY(shownPicture(card).isNull());
        waitForImages(arrived, 1);
        QCOMPARE(arrived.first().first().toInt(), 0);
        QVERIFY(!shownPicture(card).isNull());
        QCOMPARE(shownPicture(card).size(), QSize(160, 160));
        QCOMPARE(label(card, "label_img1")->alignment(), Qt::AlignHCenter | Qt::AlignBottom);
        VERIFY_LOOKS_RIGHT(&card);
        visualcheck::keepPicture(&card, QStringLiteral("contact_card"));

        for (int i = 0; i < 5; ++i) {
            card.hide();
            card.show();
            QCOMPARE(label(card, "label_name1")->text(), QStringLiteral("微信扫码添加专属导师"));
            QCOMPARE(shownPicture(card).cacheKey(), card.entries().first().image.cacheKey());
        }
    }

    void aFailedPictureLeavesTheAreaEmpty()
    {
        service.setFault(AccountRoutes::tutorPicturePath, TestService::Fault::Fail500);
        ContactWX card(nullptr);
        QSignalSpy arrived(&card, &ContactWX::imageArrived);
        card.setWx({tutorUrl()}, {QStringLiteral("导师")});
        waitForImages(arrived, 1);
        QVERIFY(card.entries().first().image.isNull());
        card.show();
        QCOMPARE(label(card, "label_name1")->text(), QStringLiteral("导师"));
        QVERIFY(shownPicture(card).isNull());
        QVERIFY(label(card, "label_img1")->text().isEmpty());
    }

    // A tutor's picture of a few megabytes that announces 20000 x 20000: refused from its header, so the card
    // shows no picture and the process's peak memory stays where it was (decoded it would take 400 MB or more).
    void oversizedPictureNotDecoded()
    {
        service.account().setOversizedTutorPicture(true);
        service.clearRequests();
        const qint64 peakBefore = peakmemory::peakResident() / 1024;
        QVERIFY(peakBefore > 0);
        ContactWX card(nullptr);
        QSignalSpy arrived(&card, &ContactWX::imageArrived);
        card.setWx({tutorUrl()}, {QStringLiteral("导师")});
        waitForImages(arrived, 1);
        QVERIFY(card.entries().first().image.isNull());
        QCOMPARE(service.requests(AccountRoutes::tutorPicturePath).size(), 1);
        const qint64 grownKiB = peakmemory::peakResident() / 1024 - peakBefore;
        QVERIFY2(grownKiB < 100 * 1024, qPrintable(QStringLiteral("peak grew by %1 KiB").arg(grownKiB)));
    }

    // A tutor's picture at the edge of the decode budget, 8192 x 8192 at 4 bytes a pixel once decoded whole, is
    // decoded into the card's box as it is read: the process's peak grows by less than the budget, where a
    // whole decode and its scaled copy took twice the budget.
    void pictureAtTheBudgetsEdgeDecodedIntoItsBox()
    {
        const QString path = QStringLiteral("/img/edge.png");
        const QSize side(maxDownloadedPictureSide, maxDownloadedPictureSide);
        const QByteArray edge = hostilepictures::pngWithPixelData(
            side, 8, 6, hostilepictures::zeroStream(qint64(side.height()) * (1 + side.width() * 4)));
        QVERIFY(checkDownloadedPicture(edge).fits(maxDownloadedPictureSide));
        service.setRoute("GET", path, [edge](const ServiceRequest&) { return ServiceReply{200, edge, "image/png"}; });
        const qint64 peakBefore = peakmemory::peakResident();
        QVERIFY(peakBefore > 0);
        ContactWX card(nullptr);
        QSignalSpy arrived(&card, &ContactWX::imageArrived);
        card.setWx({service.tlsBaseUrl() + path}, {QStringLiteral("导师")});
        waitForImages(arrived, 1);
        QCOMPARE(card.entries().first().image.size(), QSize(160, 160));
        const qint64 grown = peakmemory::peakResident() - peakBefore;
        QVERIFY2(grown < maxDecodeBytes, qPrintable(QStringLiteral("peak grew by %1 MiB").arg(grown >> 20)));
    }

    // A caption is text, never markup: the tags stay visible.
    void captionIsPlainText()
    {
        const QString caption = QStringLiteral("<b>导师</b><img src=\"x.png\">");
        ContactWX card(nullptr);
        QSignalSpy arrived(&card, &ContactWX::imageArrived);
        card.setWx({tutorUrl()}, {caption});
        card.show();
        QLabel* name = label(card, "label_name1");
        QCOMPARE(name->text(), caption);
        QVERIFY(name->sizeHint().width() >= QFontMetrics(name->font()).horizontalAdvance(caption));
        waitForImages(arrived, 1);
    }

    // Two pictures and one name: the second entry has no caption; showings pick both, each with its own picture.
    void twoPicturesAndOneName()
    {
        ContactWX card(nullptr);
        QSignalSpy arrived(&card, &ContactWX::imageArrived);
        card.setWx({tutorUrl(), service.tlsBaseUrl() + widePath}, {QStringLiteral("导师")});
        waitForImages(arrived, 2);
        QCOMPARE(card.entries().size(), 2);
        QCOMPARE(card.entries().at(0).name, QStringLiteral("导师"));
        QCOMPARE(card.entries().at(1).name, QString());
        QCOMPARE(card.entries().at(0).image.size(), QSize(160, 160));
        QCOMPARE(card.entries().at(1).image.size(), QSize(160, 80)); // the shape kept

        QSet<QString> captions;
        for (int i = 0; i < 200 && captions.size() < 2; ++i) {
            card.hide();
            card.show();
            const QString caption = label(card, "label_name1")->text();
            const int index = caption.isEmpty() ? 1 : 0;
            QCOMPARE(shownPicture(card).cacheKey(), card.entries().at(index).image.cacheKey());
            captions << caption;
        }
        QCOMPARE(captions, (QSet<QString>{QStringLiteral("导师"), QString()}));
    }

    // A card gone before its picture came is never reached.
    void aCardGoneBeforeItsPicture()
    {
        service.setDelay(AccountRoutes::tutorPicturePath, 500);
        auto* card = new ContactWX(nullptr);
        card->setWx({tutorUrl()}, {QStringLiteral("导师")});
        delete card;
        QVERIFY(QThreadPool::globalInstance()->waitForDone(15000));
        QCoreApplication::processEvents();
        QVERIFY(!service.requests(AccountRoutes::tutorPicturePath).isEmpty());
    }
};

QTEST_MAIN(TestContactWX)
#include "tst_contactwx.moc"
