// The location dialog with its own page in Chromium and the local WebSocket server on a real socket: a dialog
// opened while the server cannot listen yet, the map library and policy the client hands the page, a place
// clicked in the page reaches the address label and the coordinates, the search bar's notices, accepting and
// the record it leaves, cancelling, and messages that carry no valid location.

#include "boxanswerer.h"
#include "clientstart.h"
#include "fileoverride.h"
#include "freeport.h"
#include "gltestmain.h"
#include "gpsfrom.h"
#include "gpslocation.h"
#include "modaldriver.h"
#include "pagetools.h"
#include "testservice.h"
#include "titlebar.h"
#include "visualcheck.h"
#include "wsnotice.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QWebEngineView>
#include <QWebSocket>
#include <QtTest>

#include <memory>

namespace {

const QString shanghai = QStringLiteral("上海 · 外滩");
const QString shanghaiAddress = QStringLiteral("上海市上海市黄浦区中山东一路");
const QString guangzhouAddress = QStringLiteral("广东省广州市海珠区阅江西路222号");

QString quoted(const QString& text)
{
    return QStringLiteral("'") + QString(text).replace(QLatin1Char('\''), QLatin1String("\\'")) + QStringLiteral("'");
}

QPushButton* button(GPSFrom* dialog, const char* name)
{
    return dialog->findChild<QPushButton*>(QLatin1String(name));
}

QLabel* addressLabel(GPSFrom* dialog)
{
    return dialog->findChild<QLabel*>(QStringLiteral("label"));
}

QVariant run(GPSFrom* dialog, const QString& script)
{
    return pagetools::evaluate(dialog->webView()->page(), script);
}

// The page shows its places and its socket to the server is open.
void waitForPicker(GPSFrom* dialog)
{
    QTRY_VERIFY_WITH_TIMEOUT(run(dialog, "document.querySelectorAll('#places button').length").toInt() > 0, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(WSNotice::instance()->findChildren<QWebSocket*>().size(), 1, 30000);
}

// A left click at the middle of the page's element, as the user's mouse would give it.
void clickInPage(GPSFrom* dialog, const QString& element)
{
    const QVariantList centre =
        run(dialog, QStringLiteral("(function () { var r = %1.getBoundingClientRect();"
                                   " return [r.left + r.width / 2, r.top + r.height / 2]; })()")
                        .arg(element))
            .toList();
    QCOMPARE(centre.size(), 2);
    const QPoint at(qRound(centre.at(0).toDouble()), qRound(centre.at(1).toDouble()));
    QWidget* target = dialog->webView()->focusProxy();
    QVERIFY(target);
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, at);
}

QString placeButton(const QString& name)
{
    return QStringLiteral("Array.prototype.find.call(document.querySelectorAll('#places button'),"
                          " function (b) { return b.dataset.name === %1; })")
        .arg(quoted(name));
}

QString location(double lng, double lat, const QString& street)
{
    return QStringLiteral(R"({"type":"1","lng":%1,"lat":%2,"street":"%3"})").arg(lng).arg(lat).arg(street);
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestGpsFrom : public QObject {
    Q_OBJECT
    TestService service;
    std::unique_ptr<QTemporaryDir> dir;

    // A dialog as its callers build it: connected to the server's location signal.
    std::unique_ptr<GPSFrom> newDialog(QWidget* over = nullptr)
    {
        auto dialog = std::make_unique<GPSFrom>(over);
        connect(WSNotice::instance(), &WSNotice::gpsChangedSig, dialog.get(), &GPSFrom::gpsChanged);
        return dialog;
    }

    // Runs `steps` on the dialog once it shows modally; when they failed the dialog is cancelled, so exec ends.
    void whenShown(const std::function<void(GPSFrom*)>& steps)
    {
        onModal(this, [steps](QWidget* modal) {
            auto* dialog = qobject_cast<GPSFrom*>(modal);
            if (dialog)
                steps(dialog);
            if (QTest::currentTestFailed() || !dialog)
                modal->close();
        });
    }

private slots:
    void initTestCase()
    {
        QVERIFY(service.start());
        qputenv("ORVANTA_CA_FILE", service.caFile().toUtf8());
    }

    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir::setCurrent(dir->path()));
        // The first test starts the server itself, later than its dialog.
        if (!WSNotice::instance()->port() && QTest::currentTestFunction() != QLatin1String("serverThatListensLate"))
            QVERIFY(WSNotice::instance()->start(freePort()));
        // The page of the test before has let go of its socket.
        QTRY_VERIFY_WITH_TIMEOUT(WSNotice::instance()->findChildren<QWebSocket*>().isEmpty(), 30000);
    }

    void cleanup()
    {
        qunsetenv("ORVANTA_MAP_URL");
        qunsetenv("ORVANTA_MAP_KEY");
    }

    // Another program holds the server's port when the dialog opens: the dialog says that no pick can come;
    // once the port is free the server listens there and the page connects to it, and the notice goes.
    void serverThatListensLate()
    {
        QTcpServer squatter;
        QVERIFY(squatter.listen(QHostAddress::LocalHost, 0));
        const quint16 wanted = squatter.serverPort();
        QVERIFY(!WSNotice::instance()->start(wanted));
        const auto dialog = newDialog();
        dialog->show();
        QCOMPARE(addressLabel(dialog.get())->text(), QStringLiteral("本地定位服务未能启动，暂时无法接收地图上选择的位置"));
        // The page works all the same; only its picks have nowhere to go.
        QTRY_VERIFY_WITH_TIMEOUT(run(dialog.get(), "document.querySelectorAll('#places button').length").toInt() > 0,
                                 30000);
        VERIFY_LOOKS_RIGHT(dialog.get());
        visualcheck::keepPicture(dialog.get(), QStringLiteral("gpsfrom_no_server"));
        squatter.close();
        QTRY_COMPARE_WITH_TIMEOUT(WSNotice::instance()->port(), wanted, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(WSNotice::instance()->findChildren<QWebSocket*>().size(), 1, 30000);
        QCOMPARE(addressLabel(dialog.get())->text(), QString());
        clickInPage(dialog.get(), placeButton(shanghai));
        QTRY_COMPARE_WITH_TIMEOUT(addressLabel(dialog.get())->text(), shanghaiAddress, 30000);
    }

    // The page takes the map library the client's settings name, and its policy lets it load scripts from that
    // host only: a script of another host never reaches its server.
    void mapLibraryFromTheClientOnly()
    {
        qputenv("ORVANTA_MAP_URL", (service.tlsBaseUrl() + QStringLiteral("/pages/map-library.js?v=2.0")).toUtf8());
        qputenv("ORVANTA_MAP_KEY", "k3y");
        service.clearRequests();
        const auto dialog = newDialog();
        QTRY_VERIFY_WITH_TIMEOUT(!service.requests(QStringLiteral("/pages/map-library.js")).isEmpty(), 30000);
        const QUrlQuery asked = service.requests(QStringLiteral("/pages/map-library.js")).first().query;
        QCOMPARE(asked.queryItemValue(QStringLiteral("ak")), QStringLiteral("k3y"));
        QCOMPARE(dialog->webView()->url(), mapPageAddress());

        run(dialog.get(), QStringLiteral("var s = document.createElement('script'); s.src = %1;"
                                         "s.onload = function () { window.elsewhere = 'loaded'; };"
                                         "s.onerror = function () { window.elsewhere = 'refused'; };"
                                         "document.head.appendChild(s);")
                              .arg(quoted(service.otherTlsBaseUrl() + QStringLiteral("/pages/elsewhere.js"))));
        QTRY_VERIFY_WITH_TIMEOUT(!run(dialog.get(), QStringLiteral("window.elsewhere")).toString().isEmpty(), 30000);
        QCOMPARE(run(dialog.get(), QStringLiteral("window.elsewhere")).toString(), QStringLiteral("refused"));
        QVERIFY(service.requests(QStringLiteral("/pages/elsewhere.js")).isEmpty());
    }

    void pickedPlaceIsAcceptedAndRecorded()
    {
        const auto dialog = newDialog();
        QCOMPARE(dialog->windowTitle(), QStringLiteral("修改定位信息"));
        QTRY_COMPARE_WITH_TIMEOUT(dialog->webView()->url(), mapPageAddress(), 30000);
        whenShown([](GPSFrom* shown) {
            QVERIFY(!button(shown, "pushButton_ok")->isEnabled());
            waitForPicker(shown);
            clickInPage(shown, placeButton(shanghai));
            QTRY_COMPARE_WITH_TIMEOUT(addressLabel(shown)->text(), shanghaiAddress, 30000);
            QVERIFY(button(shown, "pushButton_ok")->isEnabled());
            QTRY_VERIFY_WITH_TIMEOUT(run(shown, placeButton(shanghai) + ".classList.contains('chosen')").toBool(),
                                     10000);
            visualcheck::keepPicture(shown, QStringLiteral("gpsfrom_own_picker"));
            VERIFY_LOOKS_RIGHT(shown);
            QTest::mouseClick(button(shown, "pushButton_ok"), Qt::LeftButton);
        });
        QCOMPARE(dialog->openGPS(QStringLiteral("dev-7")), 1);
        QCOMPARE(dialog->getLng(), 121.490317);
        QCOMPARE(dialog->getLat(), 31.236305);
        const QString line = QString::fromUtf8(readAll(QStringLiteral("gpsPosition.txt")));
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d,dev-7,") + shanghaiAddress
                                    + QStringLiteral(",定位成功\n$"))
                     .match(line)
                     .hasMatch(),
                 qPrintable(line));
        auto* table = dialog->findChild<QTableWidget*>(QStringLiteral("tableWidget"));
        QCOMPARE(table->rowCount(), 1);
        QCOMPARE(table->item(0, 1)->text(), QStringLiteral("dev-7"));
        QCOMPARE(table->item(0, 2)->text(), shanghaiAddress);
    }

    void searchBar_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("lat");
        QTest::addColumn<QString>("lng");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("address"); // the pick that arrives; empty: none
        QTest::addColumn<double>("expectedLng");
        QTest::addColumn<double>("expectedLat");
        QTest::newRow("a search that leaves one place picks it")
            << "广州" << "" << "" << "" << guangzhouAddress << 113.330934 << 23.113401;
        QTest::newRow("coordinates") << "" << "30.5" << "104.25" << "" << "" << 104.25 << 30.5;
        QTest::newRow("address and coordinates")
            << "广州" << "30.5" << "104.25" << "地址与经纬度同时只能选择一项搜索" << "" << 0.0 << 0.0;
        QTest::newRow("neither") << "" << "" << "" << "搜索地址或者经纬度不能为空" << "" << 0.0 << 0.0;
        QTest::newRow("latitude past 90") << "" << "91" << "10" << "经纬度无效：经度在 -180 到 180 之间，纬度在 -90 到 90 之间"
                                          << "" << 0.0 << 0.0;
        QTest::newRow("longitude not a number") << "" << "10" << "abc"
                                                << "经纬度无效：经度在 -180 到 180 之间，纬度在 -90 到 90 之间" << ""
                                                << 0.0 << 0.0;
    }

    // The bar's fields filled and "GO" clicked. Where nothing may arrive, a place clicked next must be the
    // first location the dialog gets.
    void searchBar()
    {
        QFETCH(QString, text);
        QFETCH(QString, lat);
        QFETCH(QString, lng);
        QFETCH(QString, notice);
        QFETCH(QString, address);
        QFETCH(double, expectedLng);
        QFETCH(double, expectedLat);
        const auto dialog = newDialog();
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        waitForPicker(dialog.get());
        QSignalSpy locations(WSNotice::instance(), &WSNotice::gpsChangedSig);
        run(dialog.get(), QStringLiteral("document.getElementById('search').value = %1;"
                                         "document.getElementById('lat').value = %2;"
                                         "document.getElementById('lng').value = %3;")
                              .arg(quoted(text), quoted(lat), quoted(lng)));
        clickInPage(dialog.get(), QStringLiteral("document.getElementById('go')"));
        if (expectedLng != 0.0) {
            QTRY_COMPARE_WITH_TIMEOUT(locations.size(), 1, 30000);
            QCOMPARE(addressLabel(dialog.get())->text(), address);
            QCOMPARE(dialog->getLng(), expectedLng);
            QCOMPARE(dialog->getLat(), expectedLat);
            QVERIFY(button(dialog.get(), "pushButton_ok")->isEnabled());
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(run(dialog.get(), "document.getElementById('notice').textContent").toString(),
                                      notice, 10000);
            run(dialog.get(), "document.getElementById('search').value = ''");
            clickInPage(dialog.get(), placeButton(shanghai));
            QTRY_COMPARE_WITH_TIMEOUT(locations.size(), 1, 30000);
            QCOMPARE(addressLabel(dialog.get())->text(), shanghaiAddress);
        }
    }

    // The search box narrows the list as the user types.
    void searchFiltersThePlaces()
    {
        const auto dialog = newDialog();
        dialog->show();
        waitForPicker(dialog.get());
        const QString count = QStringLiteral("document.querySelectorAll('#places button').length");
        const int all = run(dialog.get(), count).toInt();
        QVERIFY(all > 3);
        run(dialog.get(), "var s = document.getElementById('search'); s.value = '广东';"
                          "s.dispatchEvent(new Event('input'))");
        QTRY_COMPARE_WITH_TIMEOUT(run(dialog.get(), count).toInt(), 2, 10000);
        run(dialog.get(), "var s = document.getElementById('search'); s.value = '';"
                          "s.dispatchEvent(new Event('input'))");
        QTRY_COMPARE_WITH_TIMEOUT(run(dialog.get(), count).toInt(), all, 10000);
    }

    // "确认修改" waits for a valid location; a message without one changes nothing, the last pick counts.
    void onlyValidLocationsCount()
    {
        const auto dialog = newDialog();
        QPushButton* ok = button(dialog.get(), "pushButton_ok");
        QVERIFY(!ok->isEnabled());
        dialog->gpsChanged(QStringLiteral(R"({"lng":"116.5","lat":39.9})"));
        dialog->gpsChanged(QStringLiteral("not JSON"));
        QVERIFY(!ok->isEnabled());
        QCOMPARE(dialog->getLng(), 0.0);
        dialog->gpsChanged(location(10.5, 20.25, QStringLiteral("<b>甲</b>")));
        dialog->gpsChanged(location(11.5, 21.25, QStringLiteral("<i>乙</i>")));
        QVERIFY(ok->isEnabled());
        for (const QString& invalid : {location(200, 0, "x"), location(0, -91, "x"), QStringLiteral(R"({"lat":1})")})
            dialog->gpsChanged(invalid);
        QCOMPARE(dialog->getLng(), 11.5);
        QCOMPARE(dialog->getLat(), 21.25);
        QCOMPARE(addressLabel(dialog.get())->text(), QStringLiteral("<i>乙</i>"));
        QCOMPARE(addressLabel(dialog.get())->textFormat(), Qt::PlainText);
        QVERIFY(ok->isEnabled());
    }

    void cancelRecordsNothing_data()
    {
        QTest::addColumn<bool>("titleBar");
        QTest::newRow("取消") << false;
        QTest::newRow("the title bar's close") << true;
    }

    void cancelRecordsNothing()
    {
        QFETCH(bool, titleBar);
        const auto dialog = newDialog();
        dialog->gpsChanged(location(10.5, 20.25, QStringLiteral("街")));
        whenShown([titleBar](GPSFrom* shown) {
            if (titleBar)
                shown->findChild<TitleBar*>()->buttons[2].action();
            else
                QTest::mouseClick(button(shown, "pushButton_cancle"), Qt::LeftButton);
        });
        QCOMPARE(dialog->openGPS(QStringLiteral("dev-1")), 0);
        QVERIFY(!QFile::exists(QStringLiteral("gpsPosition.txt")));
        QCOMPARE(dialog->findChild<QTableWidget*>()->rowCount(), 0);
    }

    // The history at construction, an address with "," whole; an accept that cannot write keeps the old file, shows
    // its record all the same and tells the user once which file and why; the next accept that can write saves
    // both records after the lines the file holds, a line of the user's that is no record among them.
    void historyTable()
    {
        const QByteArray before("2026-01-01 10:00:00,dev-1,北京市,东城区,定位成功\nshort,line\n");
        QFile file(QStringLiteral("gpsPosition.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(before);
        file.close();
        QWidget window; // the window it is opened from, over which a failed save is told
        window.show();
        const auto dialog = newDialog(&window);
        auto* table = dialog->findChild<QTableWidget*>();
        QCOMPARE(table->rowCount(), 1);
        QCOMPARE(table->item(0, 2)->text(), QStringLiteral("北京市,东城区"));
        QCOMPARE(table->item(0, 3)->text(), QStringLiteral("定位成功"));
        dialog->gpsChanged(location(10.5, 20.25, QStringLiteral("街")));
        whenShown([](GPSFrom* shown) { QTest::mouseClick(button(shown, "pushButton_ok"), Qt::LeftButton); });
        prepareClientApplication(); // as main prepares it: failed saves are told in boxes
        const BoxAnswerer boxes;
        QVERIFY(QFile::setPermissions(dir->path(), QFile::ReadOwner | QFile::ExeOwner));
        int result = 0;
        {
            const WithoutFileOverride asUser;
            result = dialog->openGPS(QStringLiteral("dev-2"));
        }
        QVERIFY(QFile::setPermissions(dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QCOMPARE(result, 1);
        QCOMPARE(readAll(QStringLiteral("gpsPosition.txt")), before);
        QCOMPARE(table->rowCount(), 2);
        QCOMPARE(table->item(1, 2)->text(), QStringLiteral("街"));
        QTRY_COMPARE(boxes.texts, QStringList{QStringLiteral("无法保存“%1”：无法使用锁文件“gpsPosition.txt.lock”（权限不足）。")
                                                  .arg(QDir(dir->path()).filePath(QStringLiteral("gpsPosition.txt")))});
        // Writable again, the next accepted location is recorded with the one before, and nothing more is told.
        dialog->gpsChanged(location(10.5, 20.25, QStringLiteral("路")));
        whenShown([](GPSFrom* shown) { QTest::mouseClick(button(shown, "pushButton_ok"), Qt::LeftButton); });
        QCOMPARE(dialog->openGPS(QStringLiteral("dev-3")), 1);
        QCOMPARE(table->rowCount(), 3);
        QCOMPARE(table->item(2, 2)->text(), QStringLiteral("路"));
        const QList<QByteArray> lines = readAll(QStringLiteral("gpsPosition.txt")).split('\n');
        QCOMPARE(lines.size(), 5); // the last line end leaves an empty part
        QCOMPARE(before, lines.at(0) + '\n' + lines.at(1) + '\n');
        QVERIFY(lines.at(2).contains(",dev-2,街,") && lines.at(3).contains(",dev-3,路,"));
        QCOMPARE(boxes.texts.size(), 1);
    }
};

ORV_GL_TEST_MAIN(TestGpsFrom)
#include "tst_gpsfrom.moc"
