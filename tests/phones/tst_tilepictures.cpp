/*
 * Checks what wall tiles paint by grabbing pixels from the panel's viewport. Wall builds the shown
 * panel, adds switched-on tiles and turns tile coordinates into view coordinates for each grab.
 * The first test connects a tile to a simulated phone and follows the frame number from one grab
 * to a later one; the second needs no phone and brings tiles into each state to compare the colour
 * of their frame. The service is shared, while each row has a Wall of its own.
 */
#include "colours.h"
#include "phonefarm.h"
#include "phonepanel.h"
#include "simphonepicture.h"
#include "swplay.h"
#include "testservice.h"
#include "theme.h"

#include <QtTest>

namespace {
const QSize phoneSize(360, 640);
}

// Tiles draw their phone's picture and their state pictures themselves, in the wall's scene.
class TestTilePictures : public QObject {
    Q_OBJECT
    TestService service;

    struct Wall {
        PhonePanel view;
        Wall()
        {
            view.resize(1900, 1000);
            view.show();
        }
        std::shared_ptr<Phone> add(const QString& id)
        {
            auto tile = view.addPhone(id, 7, QStringLiteral("测试手机"), QString(), 1, QRectF(0, 0, 101, 191));
            tile->setOnOff(true);
            view.relayout();
            return tile;
        }
        // What the wall shows of a tile's rectangle (tile coordinates).
        QImage shown(const Phone& tile, const QRect& part)
        {
            const QRect inView = view.mapFromScene(tile.mapToScene(QRectF(part))).boundingRect();
            return view.viewport()->grab(inView).toImage();
        }
        QImage pictureOf(const Phone& tile)
        {
            const TilePicture* picture = tile.pictureWidget();
            // viewportRect counts from the picture's own corner, so the picture's position is
            // added to get tile coordinates.
            return shown(tile, picture->viewportRect().translated(picture->pos()));
        }
    };

    static QColor over(const QColor& top, const QColor& below)
    {
        // Plain blending, top * a + below * (1 - a): an alpha of 80 gives a = 80 / 255, about
        // 0.31, so the normal frame is some 31 % info colour and 69 % background.
        const qreal a = top.alphaF();
        return QColor::fromRgbF(top.redF() * a + below.redF() * (1 - a), top.greenF() * a + below.greenF() * (1 - a),
                                top.blueF() * a + below.blueF() * (1 - a));
    }

private slots:
    void initTestCase() { QVERIFY(service.start()); }

    void tilesShowTheirPhonesPicture_data()
    {
        QTest::addColumn<int>("zoom");
        QTest::addColumn<int>("rotation");
        QTest::newRow("zoom 0") << 0 << 0;
        QTest::newRow("largest band") << 349 << 0;
        QTest::newRow("turned phone upright") << 0 << 1;
    }

    void tilesShowTheirPhonesPicture()
    {
        QFETCH(int, zoom);
        QFETCH(int, rotation);
        // Zoom and rotation in the id keep the rows apart on the shared service: VM1000, VM103490
        // and VM1001.
        const QString id = QStringLiteral("VM10%1%2").arg(zoom).arg(rotation);
        QCOMPARE(service.phones().addPhone(id, phoneSize, 30), id);
        service.phones().setRotation(id, rotation);
        Wall wall;
        QVERIFY(QTest::qWaitForWindowExposed(&wall.view));
        wall.view.setZoom(zoom);
        auto tile = wall.add(id);
        tile->creatCloudPhone(service.phones().phone(id).connectionString());
        // Counts paintings, not arrivals, so the grab below does not come before a picture has
        // been painted.
        QTRY_VERIFY_WITH_TIMEOUT(tile->paintedPictures() > 0, 10000);
        const QImage first = wall.pictureOf(*tile);
        // Upright in the tall tile: the band with the frame number on top, the phone's colour below.
        QVERIFY(tile->pictureWidget()->frameSize().width() < tile->pictureWidget()->frameSize().height());
        const int number = SimPhonePicture::frameNumber(first);
        QVERIFY2(number > 0, qPrintable(QString::number(number)));
        const QColor seen = first.pixelColor(SimPhonePicture::emptySpot(first.size()));
        QVERIFY2(nearColour(seen, SimPhonePicture::background(id), 12), qPrintable(seen.name()));
        // Read after the first grab; at least two further paintings are then awaited, which gives
        // the second grab a newer frame to show.
        const quint64 painted = tile->paintedPictures();
        QTRY_VERIFY_WITH_TIMEOUT(tile->paintedPictures() > painted + 1, 10000);
        QVERIFY(SimPhonePicture::frameNumber(wall.pictureOf(*tile)) > number);
        service.phones().removePhone(id);
    }

    void eachStateIsPainted_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QColor>("frameEdge"); // the middle of the tile's left edge
        const QColor background = QColor(ColorBackground);
        // The normal frame is translucent, so its expected colour depends on the background; the
        // other states are compared with a plain colour.
        QColor info = ColorInfo;
        info.setAlpha(80);
        QTest::newRow("normal") << int(Phone::Normal) << over(info, background);
        QTest::newRow("hovered") << int(Phone::Hovered) << QColor(ColorPrimary);
        QTest::newRow("selected") << int(Phone::Selected) << QColor(ColorPrimary);
        QTest::newRow("lost stream") << int(Phone::StreamLost) << QColor(ColorPrimary_Disconnect);
        QTest::newRow("maintenance") << int(Phone::Maintenance) << QColor(Qt::black);
        QTest::newRow("exchange") << int(Phone::Exchanging) << QColor(Qt::black);
    }

    // Two sizes of tiles at once: each is drawn with the shared pictures of its own size.
    void eachStateIsPainted()
    {
        QFETCH(int, state);
        QFETCH(QColor, frameEdge);
        Wall wall;
        QVERIFY(QTest::qWaitForWindowExposed(&wall.view));
        std::shared_ptr<Phone> tiles[] = {wall.add(QStringLiteral("VM20001")), wall.add(QStringLiteral("VM20002"))};
        tiles[1]->setTileRect(QRectF(0, 0, 202, 382)); // placed by the relayout, sized here
        // Each tile is set up and checked before the next, because the pointer can hover over only
        // one of them. Normal has no case: a new tile is expected to be in that state already.
        for (const auto& tile : tiles) {
            switch (state) {
            case Phone::Hovered:
                QTest::mouseMove(wall.view.viewport(), wall.view.mapFromScene(tile->mapToScene(QPointF(50, 100))));
                QTRY_COMPARE(tile->currentStatePicture(false), Phone::Hovered);
                break;
            case Phone::Selected:
                tile->pSetSelected(true);
                break;
            case Phone::StreamLost:
                // Called by name through the meta-object, and directly because the tile lives on
                // this thread; a renamed slot would make invokeMethod return false and fail the
                // row.
                QVERIFY(QMetaObject::invokeMethod(tile.get(), "onDisconnected", Q_ARG(int, SW_ERR_LOST)));
                tile->onManualDisconnect();
                break;
            case Phone::Maintenance:
                tile->setStatus(0x10);
                break;
            case Phone::Exchanging:
                tile->setStatus(0x20);
                break;
            }
            // Checked before the pixels, so a wrong state is told apart from a wrong drawing.
            QCOMPARE(int(tile->currentStatePicture(tile->isSelected())), state);
            const QRectF bounds = tile->boundingRect();
            // Tile widths serve below as pixel columns of this image, which holds while the wall
            // shows its tiles unscaled.
            const QImage shown = wall.shown(*tile, bounds.toRect());
            const int middle = shown.height() / 2;
            // Both edges of the frame, the right one where this tile's own width puts it.
            for (const int x : {0, int(bounds.width()) - 3})
                QVERIFY2(nearColour(shown.pixelColor(x, middle), frameEdge, 6), qPrintable(shown.pixelColor(x, middle).name()));
        }
    }
};

QTEST_MAIN(TestTilePictures)
#include "tst_tilepictures.moc"
