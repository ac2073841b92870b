#include "screenshotfile.h"

#include "hostilepictures.h"
#include "phonefarm.h"
#include "servicedevices.h"
#include "servicescreenshots.h"
#include "simphonepicture.h"
#include "testservice.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

using Host = ServiceScreenshots::Host;
using namespace hostilepictures;

class TestScreenshotFile : public QObject {
    Q_OBJECT
    TestService service;
    QString phoneDevice;

    QString shotUrl(const QString& device) const
    {
        return service.tlsBaseUrl() + QStringLiteral("/shots/") + device + QStringLiteral(".png?e=1700000000&sign=0f3a");
    }

    static QStringList filesIn(const QString& dir)
    {
        return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(service.start());
        qputenv("ORVANTA_CA_FILE", service.caFile().toUtf8());
        QCOMPARE(service.phones().addPhone(QStringLiteral("VM000001"), QSize(360, 640), 10), QStringLiteral("VM000001"));
        phoneDevice = service.devices().addPhoneDevice(QStringLiteral("VM000001"), QStringLiteral("one"), 1);
        QVERIFY(!phoneDevice.isEmpty());
    }

    void init() { service.screenshots().setHost(Host::Normal); }

    void namesStayInsideTheFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("dots and colons") << "my.phone:1" << "my_phone_1_20240501_080910_123.png";
        QTest::newRow("separators") << "a/b\\c" << "a_b_c_20240501_080910_123.png";
        QTest::newRow("climbing") << "../../etc" << "______etc_20240501_080910_123.png";
        QTest::newRow("leading dot") << ".hidden" << "_hidden_20240501_080910_123.png";
        QTest::newRow("absolute") << "/tmp/x" << "_tmp_x_20240501_080910_123.png";
        QTest::newRow("empty") << "" << "_20240501_080910_123.png";
        QTest::newRow("reserved and control") << QStringLiteral("a<b>|?*\"\t云") << QStringLiteral("a_b______云_20240501_080910_123.png");
    }

    void namesStayInsideTheFolder()
    {
        QFETCH(QString, name);
        QFETCH(QString, fileName);
        const QDateTime at(QDate(2024, 5, 1), QTime(8, 9, 10, 123));
        QCOMPARE(screenshotFileName(name, at), fileName);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("ed_jpg/shots"));
        const QString path = screenshotFilePath(folder, name, at);
        QCOMPARE(QFileInfo(path).absolutePath(), QDir(folder).absolutePath());
        QCOMPARE(QFileInfo(path).fileName(), fileName);
        QVERIFY(QFileInfo(folder).isDir()); // made when missing
    }

    void savedBytesAreTheServedOnes()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.png"));
        QVERIFY(saveScreenshot(shotUrl(QStringLiteral("NOPHONE")), path));
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), service.screenshots().picture());
        QCOMPARE(filesIn(dir.path()), QStringList{QStringLiteral("a.png")});
    }

    void thePhonesCurrentPictureIsServed()
    {
        const QImage shot = QImage::fromData(downloadScreenshot(shotUrl(phoneDevice)), "PNG");
        QCOMPARE(shot.size(), QSize(360, 640));
        QCOMPARE(shot.pixel(SimPhonePicture::emptySpot(shot.size())), SimPhonePicture::background(QStringLiteral("VM000001")).rgb());
        QVERIFY(SimPhonePicture::frameNumber(shot) >= 0);
    }

    // A hostile host's picture is saved only as checked: a PNG without its text, which is never inflated, a
    // JPEG without its comments, neither JPEG nor GIF with what followed its end, and no GIF whose screen is too
    // large to decode.
    void hostilePicturesAreSavedChecked_data()
    {
        QTest::addColumn<QByteArray>("served");
        QTest::addColumn<QByteArray>("saved"); // empty: no file
        const QByteArray icon = plainPng(QSize(64, 64));
        constexpr int inflated = 7 * 1024 * 1024; // 8 such chunks: 57 KB served, 56 MiB inflated
        QTest::newRow("PNG, text before the image data")
            << pngWithTextChunks(icon, 8, inflated, TextChunksAt::BeforeImageData) << icon;
        QTest::newRow("PNG, text after the image data")
            << pngWithTextChunks(icon, 8, inflated, TextChunksAt::AfterImageData) << icon;
        QTest::newRow("GIF, screen 16000 x 16000, frame 1 x 1")
            << gifWithScreen(QSize(16000, 16000), QSize(1, 1)) << QByteArray();
        const QByteArray zip = QByteArray("PK\x03\x04", 4) + QByteArray(4096, 'z');
        const QByteArray jpeg = savedPicture(QSize(64, 48), "JPEG");
        QTest::newRow("JPEG with comments, followed by a zip") << jpegWithComments(jpeg, 200, 60000) + zip << jpeg;
        const QByteArray gif = gifWithScreen(QSize(20, 10), QSize(20, 10));
        QTest::newRow("GIF followed by a zip") << gif + zip << gif;
    }

    void hostilePicturesAreSavedChecked()
    {
        QFETCH(QByteArray, served);
        QFETCH(QByteArray, saved);
        service.screenshots().setServedBytes(served);
        service.screenshots().setHost(Host::Served);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.png"));
        QCOMPARE(saveScreenshot(shotUrl(phoneDevice), path), !saved.isEmpty());
        QFile file(path);
        QCOMPARE(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray(), saved);
        const QStringList files = saved.isEmpty() ? QStringList() : QStringList{QStringLiteral("a.png")};
        QCOMPARE(filesIn(dir.path()).filter(QStringLiteral(".png")), files);
    }

    void failuresLeaveNoFile_data()
    {
        QTest::addColumn<int>("host");
        QTest::addColumn<QString>("address");
        QTest::newRow("404 page") << int(Host::NotFound) << QString();
        QTest::newRow("empty body") << int(Host::EmptyBody) << QString();
        QTest::newRow("cut-off body") << int(Host::CutOff) << QString();
        QTest::newRow("redirect to plain http") << int(Host::RedirectToHttp) << QString();
        QTest::newRow("absurd dimensions") << int(Host::AbsurdSize) << QString();
        QTest::newRow("stall") << int(Host::Stall) << QString();
        QTest::newRow("file scheme") << int(Host::Normal) << "file:///etc/hostname";
        QTest::newRow("ftp scheme") << int(Host::Normal) << "ftp://127.0.0.1/x.png";
        QTest::newRow("unwritable place") << int(Host::Normal) << "unwritable";
    }

    void failuresLeaveNoFile()
    {
        QFETCH(int, host);
        QFETCH(QString, address);
        service.screenshots().setHost(Host(host));
        QTemporaryDir dir;
        QString path = dir.filePath(QStringLiteral("a.png"));
        QString url = address.isEmpty() ? shotUrl(phoneDevice) : address;
        if (address == QLatin1String("unwritable")) {
            url = shotUrl(phoneDevice);
            QFile blocker(dir.filePath(QStringLiteral("file")));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            path = dir.filePath(QStringLiteral("file/a.png")); // a folder that is a file
        }
        QVERIFY(!saveScreenshot(url, path, 3000));
        QCOMPARE(filesIn(dir.path()).filter(QStringLiteral(".png")), QStringList());
    }
};

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv); // the simulated phones draw their pictures
    TestScreenshotFile test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screenshotfile.moc"
