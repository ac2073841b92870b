/*
 * Runs the application list panel against an in-process test service and checks what reaches its
 * table, its signals and the clipboard. A test serves either a list text of its own or the
 * service's default applications, refreshes the panel for a device id, then waits until the rows
 * or the requests arrive. Refreshes finish asynchronously, so a result is polled for, and a test
 * expecting no rows first waits for the request and then for the thread pool to drain. All tests
 * share one service, whose request log, delay and routes are reset before each of them.
 */
#include "applist.h"
#include "applisttext.h"
#include "assetroutes.h"
#include "blankpicture.h"
#include "globals.h"
#include "modaldriver.h"
#include "resources.h"
#include "serviceapps.h"
#include "testservice.h"
#include "visualcheck.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QSignalSpy>
#include <QTableWidget>
#include <QThreadPool>
#include <QtTest>

using Items = QList<QStringList>; // package, name, icon

namespace {

const QString appListPath = QStringLiteral("/api/assets/GetAppList");

// Text for the icon field of a list entry. PNG is lossless, so the colour can later be compared
// exactly.
QString pngBase64(const QColor& colour)
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(png.toBase64());
}

// Both sides of a comparison go through the same size and format, because QImage equality looks at
// the format as well as the pixels.
QImage iconImage(const QTableWidgetItem* item)
{
    return item->icon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

class TestAppList : public QObject {
    Q_OBJECT
    TestService service;

    // Found by object name; the callers use the result without a null check, so renaming the table
    // breaks every test that reads it.
    QTableWidget* table(AppList& panel) { return panel.findChild<QTableWidget*>(QStringLiteral("tableWidget")); }

    // The refresh tasks have run and their rows, if any, have been delivered.
    void settle()
    {
        // The order matters: a worker may post its rows just before it ends, so events are
        // processed only once the pool is idle. Callers wait for their request first, since a pool
        // that has not started the work looks idle too. A timeout here returns from this helper
        // only, not from the test.
        QTRY_COMPARE(QThreadPool::globalInstance()->activeThreadCount(), 0);
        QCoreApplication::processEvents();
    }

    // The text is captured by value because the handler runs after this call has returned. The
    // route stays until init() installs the usual ones again.
    void serveListText(const QString& text)
    {
        service.setRoute("POST", appListPath, [text](const ServiceRequest&) {
            return ServiceReply::json(QStringLiteral("获取成功"), text);
        });
    }

    QStringList column(AppList& panel, int col)
    {
        QStringList texts;
        for (int row = 0; row < table(panel)->rowCount(); ++row)
            texts << table(panel)->item(row, col)->text();
        return texts;
    }

private slots:
    void initTestCase()
    {
        // The service has to be running before its address is read; origin and token are
        // process-wide settings.
        QVERIFY(service.start());
        setServiceOrigin(service.baseUrl());
        setLoginToken(service.validToken());
        initResources();
    }

    void init()
    {
        // Tests compare absolute request counts, so each has to start from an empty log, and
        // without the 300 ms delay some of them set.
        service.clearRequests();
        service.setDelay(appListPath, 0);
        AssetRoutes::install(service); // undoes a test's own list
    }

    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Items>("items");
        QTest::newRow("JSON array of strings")
            << "[\"com.a|甲|QUJD\",\"com.b|乙|\"]" << Items{{"com.a", "甲", "QUJD"}, {"com.b", "乙", ""}};
        QTest::newRow("name with a comma") << "[\"com.a|笔记,待办|QUJD\"]" << Items{{"com.a", "笔记,待办", "QUJD"}};
        // Not valid JSON, yet still read: each entry loses its first character, whatever it is,
        // and a closing quote stays in the icon field, so QUJD" is expected.
        QTest::newRow("older text rule") << "[xcom.a|甲|QUJD\",xcom.b|乙|]"
                                              << Items{{"com.a", "甲", "QUJD\""}, {"com.b", "乙", ""}};
        // Two fields are too few, while an empty third field still counts: com.a is dropped and
        // com.b kept.
        QTest::newRow("too few fields skipped") << "[\"com.a|甲\",\"com.b|乙|\"]" << Items{{"com.b", "乙", ""}};
        QTest::newRow("empty list") << "[]" << Items{};
        QTest::newRow("nothing") << "" << Items{};
    }

    void parse()
    {
        QFETCH(QString, text);
        QFETCH(Items, items);
        Items parsed;
        for (const AppListItem& app : parseAppListText(text))
            parsed << QStringList{app.package, app.name, app.icon};
        QCOMPARE(parsed, items);
    }

    void rowsWithPictures()
    {
        const QColor red(200, 30, 30);
        serveListText(QStringLiteral("[\"com.a|甲|%1\",\"com.b|乙|\"]").arg(pngBase64(red)));
        AppList panel;
        panel.refresh(QStringLiteral("D1"), false);
        QTRY_COMPARE(table(panel)->rowCount(), 2);
        QCOMPARE(column(panel, 0), (QStringList{"甲", "乙"}));
        QCOMPARE(column(panel, 1), (QStringList{"com.a", "com.b"}));
        // The served icon is 16 x 16 like the one read back, so its centre pixel must carry the
        // exact colour.
        QCOMPARE(iconImage(table(panel)->item(0, 0)).pixelColor(8, 8), red);
        // The second entry has an empty icon field and gets the fallback picture, wrapped here in
        // an item so that both pass through iconImage().
        const QTableWidgetItem apk(QIcon(loadPicture(QStringLiteral(":/resource/APK.png"))), QString());
        QCOMPARE(iconImage(table(panel)->item(1, 0)), iconImage(&apk));
        QVERIFY(QDir(QCoreApplication::applicationDirPath()).exists(QStringLiteral("data")));
    }

    // An icon whose header announces a side over 8192 is not decoded: the row gets the fallback picture. One
    // decoded is scaled down on the worker, so that the window only wraps a small picture.
    void oversizedIcons_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("decoded");
        // The limit is inclusive and applies to each side alone: 8192 passes, 8193 fails even when
        // the other side is 1.
        QTest::newRow("8192 wide") << QSize(8192, 1) << true;
        QTest::newRow("8193 wide") << QSize(8193, 1) << false;
        QTest::newRow("8193 high") << QSize(1, 8193) << false;
        QTest::newRow("20000 x 20000") << QSize(20000, 20000) << false;
    }

    void oversizedIcons()
    {
        QFETCH(QSize, size);
        QFETCH(bool, decoded);
        const QString icon = QString::fromLatin1(blankPicture(size).toBase64());
        serveListText(QStringLiteral("[\"com.a|甲|%1\"]").arg(icon));
        AppList panel;
        panel.refresh(QStringLiteral("D1"), false);
        // Refusing a huge picture still reads its header and more: a sanitized build on a busy machine takes long.
        QTRY_COMPARE_WITH_TIMEOUT(table(panel)->rowCount(), 1, 120000);
        const QTableWidgetItem apk(QIcon(loadPicture(QStringLiteral(":/resource/APK.png"))), QString());
        // One comparison covers both outcomes: for 8193 x 1 the row shows the fallback, so
        // "differs" is false, as is decoded.
        QCOMPARE(iconImage(table(panel)->item(0, 0)) != iconImage(&apk), decoded);
        if (decoded) {
            // The sizes the icon itself holds show whether the picture was scaled before it was
            // wrapped; a full 8192 x 1 pixmap would appear here.
            for (const QSize& held : table(panel)->item(0, 0)->icon().availableSizes()) {
                const QString side = QStringLiteral("%1 x %2").arg(held.width()).arg(held.height());
                QVERIFY2(held.width() <= 64 && held.height() <= 64, qPrintable(side));
            }
        }
    }

    void emptyList()
    {
        serveListText(QStringLiteral("[]"));
        AppList panel;
        panel.refresh(QStringLiteral("D1"), false);
        // The table is empty from the start, so zero rows mean something only after the request
        // was made and its result delivered.
        QTRY_COMPARE(service.requests(appListPath).size(), 1);
        settle();
        QCOMPARE(table(panel)->rowCount(), 0);
    }

    void serviceListWithIcons()
    {
        AppList panel;
        panel.resize(220, 300);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        panel.refresh(QStringLiteral("D1"), false);
        QTRY_COMPARE(table(panel)->rowCount(), ServiceApps::defaultApps().size());
        QVERIFY(column(panel, 0).contains(QStringLiteral("笔记,待办")));
        QCOMPARE(panel.windowTitle(), QStringLiteral("应用列表"));
        // Kept before the check, so that a failing layout leaves its picture too.
        visualcheck::keepPicture(&panel, QStringLiteral("applist"));
        VERIFY_LOOKS_RIGHT(&panel);
        const ServiceRequest sent = service.requests(appListPath).value(0);
        QCOMPARE(sent.field(QStringLiteral("device")), QStringLiteral("D1"));
        // A plain refresh sends type 1; the reload command sends 2, as the next test expects.
        QCOMPARE(sent.field(QStringLiteral("type")), QStringLiteral("1"));
    }

    void reloadAsksForFreshData()
    {
        AppList panel;
        panel.refresh(QStringLiteral("D7"), false);
        QTRY_COMPARE(table(panel)->rowCount(), ServiceApps::defaultApps().size());
        // The command names no device: the panel has to remember D7 from the last refresh.
        panel.runMenuCommand(AppListReload);
        QTRY_COMPARE(service.requests(appListPath).size(), 2);
        const ServiceRequest sent = service.requests(appListPath).at(1);
        QCOMPARE(sent.field(QStringLiteral("device")), QStringLiteral("D7"));
        QCOMPARE(sent.field(QStringLiteral("type")), QStringLiteral("2"));
        QTRY_COMPARE(table(panel)->rowCount(), ServiceApps::defaultApps().size());
    }

    void doubleClickStartsTheRow()
    {
        AppList panel;
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        panel.refresh(QStringLiteral("D1"), false);
        QTRY_COMPARE(table(panel)->rowCount(), ServiceApps::defaultApps().size());
        QSignalSpy ops(&panel, &AppList::AppOpsSig);
        QTableWidget* view = table(panel);
        // visualRect() answers in viewport coordinates, so the clicks go to the viewport and not
        // to the table.
        const QRect cell = view->visualRect(view->model()->index(1, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell.center());
        // One signal for the click and the double click together: a single click must start
        // nothing.
        QCOMPARE(ops.count(), 1);
        // The first 1 is the operation number, which the menu test also gets for its first entry;
        // the second is the row clicked.
        QCOMPARE(ops.first(), (QVariantList{1, ServiceApps::defaultApps().at(1).package}));
    }

    void menu()
    {
        const QList<AppListMenuEntry> entries = AppList::menuEntries();
        QStringList texts;
        for (const AppListMenuEntry& entry : entries)
            texts << entry.text;
        QCOMPARE(texts, (QStringList{"启动", "卸载", "停止", "清理后台", "复制包名", "", "刷新"}));
        AppList panel;
        panel.addNewRow(QStringLiteral("甲"), QImage(), QStringLiteral("com.a"));
        QSignalSpy ops(&panel, &AppList::AppOpsSig);
        for (const AppListMenuEntry& entry : entries.mid(0, 4))
            panel.runMenuCommand(entry.command);
        QCOMPARE(ops.count(), 0); // no current row yet: silent
        table(panel)->setCurrentCell(0, 0);
        for (const AppListMenuEntry& entry : entries.mid(0, 4))
            panel.runMenuCommand(entry.command);
        QList<int> indexes;
        for (const QVariantList& call : ops) {
            indexes << call.at(0).toInt();
            QCOMPARE(call.at(1).toString(), QStringLiteral("com.a"));
        }
        // Operation numbers do not follow the menu order: the second entry sends 3 and the third
        // 2.
        QCOMPARE(indexes, (QList<int>{1, 3, 2, 4}));
        // A number beyond the four operations emits nothing, so the count stays at 4.
        panel.menuSlot(5);
        QCOMPARE(ops.count(), 4);
    }

    void copyPackage()
    {
        AppList panel;
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QStringList shown;
        QObject driver;
        // Installed before the command, so that the message box is read and closed while it is up.
        onModal(&driver, [&shown](QWidget* modal) {
            for (const QLabel* label : modal->findChildren<QLabel*>())
                shown << label->text();
            modal->close();
        });
        // No row exists yet, so there is no package to copy and the failure message is expected.
        panel.runMenuCommand(AppListCopy);
        QVERIFY2(shown.contains(QStringLiteral("复制失败!")), qPrintable(shown.join(',')));
        panel.addNewRow(QStringLiteral("甲"), QImage(), QStringLiteral("com.a"));
        table(panel)->setCurrentCell(0, 0);
        panel.runMenuCommand(AppListCopy);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("com.a"));
    }

    // The first request is answered first (one transfer at a time), but its rows belong to the phone before.
    void slowRefreshOvertaken()
    {
        // Makes the two phones' lists differ by one application, so the row count tells whose
        // answer the table shows.
        service.apps().uninstall(QStringLiteral("NEW"), QStringLiteral("com.tencent.mm"));
        service.setDelay(appListPath, 300);
        AppList panel;
        panel.refresh(QStringLiteral("OLD"), false);
        panel.refresh(QStringLiteral("NEW"), false);
        QTRY_COMPARE(service.requests(appListPath).size(), 2);
        // Both answers have been handled by now, so rows of OLD arriving late would show up in the
        // checks below.
        settle();
        QCOMPARE(table(panel)->rowCount(), ServiceApps::defaultApps().size() - 1);
        QVERIFY(!column(panel, 1).contains(QStringLiteral("com.tencent.mm")));
    }

    void deletedMidRefresh()
    {
        service.setDelay(appListPath, 300);
        auto* panel = new AppList;
        panel->refresh(QStringLiteral("D1"), false);
        // The panel is deleted only once its request is at the service, while the delay still
        // holds the answer back.
        QTRY_COMPARE(service.requests(appListPath).size(), 1);
        delete panel;
        settle(); // the rows find no panel
    }
};

QTEST_MAIN(TestAppList)
#include "tst_applist.moc"
