#include "coverwidget.h"
#include "coverwidget2.h"
#include "globals.h"
#include "imagebutton.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

QString tutorialPath()
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + programFileName(QStringLiteral("usb"));
}

// Clicks `button` and closes every window that opens meanwhile, returning the texts it showed.
QStringList clickAndCloseBoxes(QPushButton* button)
{
    QWidget* own = button->window();
    QStringList texts;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window == own || !window->isVisible())
                continue;
            for (const QLabel* label : window->findChildren<QLabel*>())
                texts << label->text();
            window->close();
        }
    });
    closer.start(20);
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::qWait(100);
    return texts;
}

} // namespace

class TestCovers : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    void cleanup()
    {
        QFile::remove(tutorialPath());
    }

    void tutorialStart_data()
    {
        QTest::addColumn<QByteArray>("program");
        QTest::addColumn<bool>("executable");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << QByteArray() << false << QStringLiteral("USB教程丢失！");
        QTest::newRow("cannot start") << QByteArrayLiteral("not a program\n") << false << QStringLiteral("USB教程启动失败！");
        QTest::newRow("started") << QByteArrayLiteral("#!/bin/sh\necho started > \"$ORV_TUTORIAL_MARKER\"\n") << true << QString();
    }

    void tutorialStart()
    {
        QFETCH(QByteArray, program);
        QFETCH(bool, executable);
        QFETCH(QString, message);
        const QString marker = dir.filePath(QStringLiteral("started"));
        QFile::remove(marker);
        qputenv("ORV_TUTORIAL_MARKER", marker.toLocal8Bit());
        if (!program.isEmpty()) {
            QFile file(tutorialPath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(program);
            file.close();
            file.setPermissions(executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                           : QFile::ReadOwner | QFile::WriteOwner);
        }

        CoverWidget cover;
        cover.show();
        QVERIFY(QTest::qWaitForWindowExposed(&cover));
        auto* link = cover.findChild<QPushButton*>(QStringLiteral("pushButton"));
        QCOMPARE(link->text(), QStringLiteral("没找到设备？手机连接不上？ 点我查看教程"));
        const QStringList shown = clickAndCloseBoxes(link);
        if (message.isEmpty()) {
            QCOMPARE(shown, QStringList());
            QTRY_VERIFY(QFile::exists(marker));
        } else {
            QVERIFY2(shown.contains(message), qPrintable(shown.join(QLatin1Char('|'))));
            QVERIFY(!QFile::exists(marker));
        }
    }

    void coverShowsItsPicture()
    {
        CoverWidget cover;
        const QLabel* picture = cover.findChild<QLabel*>(QStringLiteral("label"));
        QVERIFY(picture->pixmap() && !picture->pixmap()->isNull());
        QVERIFY(picture->pixmap()->width() <= 277 && picture->pixmap()->height() <= 591);
        QVERIFY(picture->graphicsEffect());
    }

    void addCoverRelaysClick()
    {
        CoverWidget2 cover;
        cover.show();
        QVERIFY(QTest::qWaitForWindowExposed(&cover));
        QSignalSpy spy(&cover, &CoverWidget2::clicked);
        auto* button = cover.findChild<ImageButton*>(QStringLiteral("widget"));
        QCOMPARE(button->size(), QSize(505, 345));
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(250, 170));
        QCOMPARE(spy.count(), 1);
    }

    void claimFreeProductSwapsPictures()
    {
        CoverWidget2 cover;
        auto* button = cover.findChild<ImageButton*>(QStringLiteral("widget"));
        const QImage plain = button->grab().toImage();
        QVERIFY(plain.pixelColor(250, 170) != button->palette().window().color());
        cover.setClaimFreeProduct(true);
        QVERIFY(button->grab().toImage() != plain);
        cover.setClaimFreeProduct(false);
        QCOMPARE(button->grab().toImage(), plain);
    }
};

QTEST_MAIN(TestCovers)
#include "tst_covers.moc"
