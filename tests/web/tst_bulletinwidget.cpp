// The notice marquee against the test service's notice file, over TLS: its scrolling pass by pass, new and
// empty notices, failed fetches and a notice that is slow to come.

#include "bulletinwidget.h"
#include "testservice.h"

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

namespace {

const QString noticePath = QStringLiteral("/static/img/Notice2.txt");
const QString served = QStringLiteral("欢迎使用 Orvanta 云手机");
const QString blanks(5, QLatin1Char(' '));
constexpr int stripWidth = 600;

int widthOf(const QString& text)
{
    return QFontMetrics(BulletinWidget::drawingFont()).horizontalAdvance(text);
}

// Whether anything light is drawn between x and x + 20 of the strip.
bool drawnNear(BulletinWidget& strip, int x)
{
    QImage picture(strip.size(), QImage::Format_ARGB32);
    picture.fill(Qt::black);
    strip.render(&picture);
    for (int px = qMax(0, x); px < qMin(picture.width(), x + 20); ++px)
        for (int y = 0; y < picture.height(); ++y)
            if (qGray(picture.pixel(px, y)) > 100)
                return true;
    return false;
}

int activeTimers(const QWidget& widget)
{
    int active = 0;
    for (const QTimer* timer : widget.findChildren<QTimer*>())
        active += timer->isActive();
    return active;
}

} // namespace

class TestBulletinWidget : public QObject {
    Q_OBJECT
    TestService service;

    // A strip whose first fetch has ended, cleared and 600 px wide.
    std::unique_ptr<BulletinWidget> clearedStrip()
    {
        auto strip = std::make_unique<BulletinWidget>(nullptr);
        QSignalSpy fetched(strip.get(), &BulletinWidget::noticeFetched);
        if (!fetched.wait(30000))
            return nullptr;
        strip->setBulletinContent(QString());
        strip->resize(stripWidth, strip->height());
        return strip;
    }

    static void tick(BulletinWidget& strip, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            QVERIFY(QMetaObject::invokeMethod(&strip, "scrollStep"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(service.start());
        qputenv("ORVANTA_CA_FILE", service.caFile().toUtf8());
        qputenv("ORVANTA_MAKER_URL", service.tlsBaseUrl().toUtf8());
        QCOMPARE(BulletinWidget::noticeUrl(), service.tlsBaseUrl() + noticePath);
    }

    void init()
    {
        service.setFault(noticePath, TestService::Fault::None);
        service.setDelay(noticePath, 0);
    }

    void fetchesTheNoticeAndScrollsIt()
    {
        BulletinWidget strip(nullptr);
        QCOMPARE(strip.height(), 30);
        QVERIFY(strip.testAttribute(Qt::WA_TransparentForMouseEvents));
        QTRY_COMPARE_WITH_TIMEOUT(strip.text(), served + blanks, 30000);
        QVERIFY(strip.isScrolling());
        QCOMPARE(activeTimers(strip), 2); // the scroll and the refresh
    }

    // One whole pass of a text wider than the strip, tick by tick, then the jump back to the right edge.
    void scrollsAPassAndStartsTheNext()
    {
        const auto strip = clearedStrip();
        QVERIFY(strip);
        QFont ownFont = strip->font(); // the widget's own font plays no part in the widths
        ownFont.setPixelSize(20);
        strip->setFont(ownFont);
        const QString notice = QStringLiteral("通知 ").repeated(60);
        strip->setBulletinContent(notice);
        const int width = widthOf(notice + blanks);
        QVERIFY2(width > stripWidth + 200, qPrintable(QString::number(width)));
        QCOMPARE(strip->offset(), stripWidth); // enters at the right edge
        QCOMPARE(strip->drawPositions(), QVector<int>{stripWidth});

        bool secondCopySeen = false;
        for (int expected = stripWidth - 2; expected >= -width; expected -= 2) {
            tick(*strip);
            QCOMPARE(strip->offset(), expected);
            QVector<int> positions{expected};
            if (expected < 0 && expected + width < stripWidth)
                positions << expected + width; // the next pass right behind the end of this one
            QCOMPARE(strip->drawPositions(), positions);
            if (positions.size() == 2 && !secondCopySeen && expected + width < stripWidth - 100) {
                secondCopySeen = true;
                QVERIFY(drawnNear(*strip, expected + width + 2)); // painted, not only planned
            }
        }
        QVERIFY(secondCopySeen);
        tick(*strip); // past the end of the text
        QCOMPARE(strip->offset(), stripWidth);
    }

    void aNewTextKeepsTheOffsetAnEmptyOneStops()
    {
        const auto strip = clearedStrip();
        QVERIFY(strip);
        QCOMPARE(activeTimers(*strip), 1); // only the refresh
        strip->setBulletinContent(QStringLiteral("第一条"));
        tick(*strip, 7);
        QCOMPARE(strip->offset(), stripWidth - 14);
        strip->setBulletinContent(QStringLiteral("第二条，更长的通知"));
        QCOMPARE(strip->offset(), stripWidth - 14);
        QCOMPARE(strip->text(), QStringLiteral("第二条，更长的通知") + blanks);

        strip->setBulletinContent(QString());
        QVERIFY(!strip->isScrolling());
        QCOMPARE(strip->offset(), 0);
        QVERIFY(strip->drawPositions().isEmpty());
        QCOMPARE(activeTimers(*strip), 1);
        QVERIFY(!drawnNear(*strip, 0));
    }

    void refreshes_data()
    {
        QTest::addColumn<TestService::Fault>("fault");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("text");
        QTest::newRow("server error") << TestService::Fault::Fail500 << false << QStringLiteral("旧通知") + blanks;
        QTest::newRow("connection dropped") << TestService::Fault::Drop << false << QStringLiteral("旧通知") + blanks;
        QTest::newRow("no fault") << TestService::Fault::None << true << served + blanks;
        QTest::newRow("empty notice file") << TestService::Fault::EmptyBody << true << QString();
    }

    void refreshes()
    {
        QFETCH(TestService::Fault, fault);
        QFETCH(bool, ok);
        QFETCH(QString, text);
        const auto strip = clearedStrip();
        QVERIFY(strip);
        strip->setBulletinContent(QStringLiteral("旧通知"));
        service.setFault(noticePath, fault);
        QSignalSpy fetched(strip.get(), &BulletinWidget::noticeFetched);
        QVERIFY(QMetaObject::invokeMethod(strip.get(), "fetchNotice"));
        QVERIFY(fetched.wait(30000));
        QCOMPARE(fetched.first().first().toBool(), ok);
        QCOMPARE(strip->text(), text);
        QCOMPARE(strip->isScrolling(), !text.isEmpty());
    }

    // The GUI thread goes on while the notice takes 5 s; the notice still arrives.
    void aSlowNoticeDoesNotHoldTheGuiThread()
    {
        service.setDelay(noticePath, 5000);
        int ticksWhileWaiting = 0;
        QTimer beat;
        BulletinWidget strip(nullptr);
        QVERIFY(strip.text().isEmpty());
        QSignalSpy fetched(&strip, &BulletinWidget::noticeFetched);
        connect(&beat, &QTimer::timeout, this, [&] { ticksWhileWaiting += fetched.isEmpty(); });
        beat.start(100);
        QVERIFY(fetched.wait(30000));
        QCOMPARE(strip.text(), served + blanks);
        QVERIFY2(ticksWhileWaiting >= 10, qPrintable(QString::number(ticksWhileWaiting)));
    }
};

QTEST_MAIN(TestBulletinWidget)
#include "tst_bulletinwidget.moc"
