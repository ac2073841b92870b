// The update's worker driving the real window in-process: what the slider shows while the release is
// downloaded and copied, and that the worker reaches the window's slots by their names.

#include "mainwindow.h"
#include "modaldriver.h"
#include "rawfiles.h"
#include "releaseroutes.h"
#include "resources.h"
#include "testservice.h"
#include "updaterrun.h"
#include "updateworker.h"
#include "visualcheck.h"

#include <QApplication>
#include <QLabel>
#include <QSlider>
#include <QThreadPool>

namespace {

QStringList logged;

void keepLog(QtMsgType, const QMessageLogContext&, const QString& text)
{
    logged << text;
}

} // namespace

class TestUpdateWorker : public QObject {
    Q_OBJECT
    TestService service;

    // The worker, as the window starts it, fetching `route` of the service into run's folder; on the global pool.
    void startWorker(MainWindow& window, UpdaterRun& run, const QString& route)
    {
        const QString app = run.appDir();
        qputenv("ORVANTA_CA_FILE", service.caFile().toUtf8());
        auto worker = std::make_shared<UpdateWorker>(
            &window,
            UpdateJob{service.tlsBaseUrl() + route, app, app + QStringLiteral("/1.rar"), app + QStringLiteral("/tmp"),
                      run.path(QStringLiteral("7z")), QString()},
            nullptr, std::make_shared<orv::files::FolderLock>(QFile::encodeName(app).toStdString()));
        QThreadPool::globalInstance()->start([worker] { worker->runUpdateWorker(); });
    }

private slots:
    void initTestCase()
    {
        initResources();
        QVERIFY(service.start());
        qInstallMessageHandler(keepLog);
    }

    // The window as a user sees it before the download begins.
    void windowShowsItsTitleAndTexts()
    {
        char name[] = "update";
        char url[] = "https://127.0.0.1/release/1.rar";
        char current[] = "30254";
        char latest[] = "30255";
        char pid[] = "0";
        char* argv[] = {name, url, current, latest, pid, nullptr};
        MainWindow window(5, argv);
        // Showing starts the update a second later; on a slow machine its failure box is closed here.
        QObject driver;
        onModal(&driver, [](QWidget* box) { box->close(); });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        visualcheck::keepPicture(&window, QStringLiteral("updater"));
        VERIFY_LOOKS_RIGHT(&window);
        QCOMPARE(window.windowTitle(), QStringLiteral("在线更新"));
    }

    // The slider only shows progress: a drag over it leaves it where it was.
    void sliderIgnoresADrag()
    {
        char name[] = "update";
        char* argv[] = {name, nullptr};
        MainWindow window(1, argv);
        auto* slider = window.findChild<QSlider*>(QStringLiteral("horizontalSlider"));
        QWidget host;
        host.resize(slider->width() + 20, slider->height() + 20);
        slider->setParent(&host);
        slider->move(10, 10);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QWindow* screen = host.windowHandle();
        const QPoint start = slider->geometry().topLeft() + QPoint(3, slider->height() / 2);
        QTest::mousePress(screen, Qt::LeftButton, {}, start);
        QTest::mouseMove(screen, start + QPoint(slider->width() / 2, 0));
        QTest::mouseRelease(screen, Qt::LeftButton, {}, start + QPoint(slider->width() - 6, 0));
        QTest::mouseClick(screen, Qt::LeftButton, {}, start + QPoint(slider->width() - 6, 0));
        QCOMPARE(slider->value(), 0);
        slider->setParent(&window);
    }

    // A refused download shows its failure while the slider is still at its start.
    void errorPageNeverMovesTheSlider()
    {
        char name[] = "update";
        char* argv[] = {name, nullptr};
        MainWindow window(1, argv);
        auto* slider = window.findChild<QSlider*>(QStringLiteral("horizontalSlider"));
        QVector<int> shown;
        connect(slider, &QSlider::valueChanged, this, [&shown](int value) { shown << value; });
        QVector<int> shownAtFailure{-1};
        QObject driver;
        onModal(&driver, [&](QWidget* box) {
            shownAtFailure = shown;
            box->close();
        });

        UpdaterRun run;
        startWorker(window, run, ReleaseRoutes::missing);
        QTRY_VERIFY_WITH_TIMEOUT(shownAtFailure != QVector<int>{-1}, hangMs);
        QVERIFY2(std::all_of(shownAtFailure.cbegin(), shownAtFailure.cend(), [](int v) { return v == 0; }),
                 qPrintable(QTest::toString(shownAtFailure)));
        QCOMPARE(slider->value(), 0);
        QThreadPool::globalInstance()->waitForDone();
    }

    void sliderFollowsDownloadThenCopy()
    {
        // Three files, large enough that the paced download reports progress on its way.
        QByteArray big(256 * 1024, '\0');
        for (int i = 0; i < big.size(); ++i)
            big[i] = char(i * 7919 % 251);
        const QByteArray archive = makeRelease({{QStringLiteral("a.bin"), big},
                                                {QStringLiteral("b.txt"), "b"},
                                                {QStringLiteral("sub/c.txt"), "c"}});
        if (archive.isEmpty())
            QSKIP("Debian's 7zz is needed to make release archives");
        service.publishRelease(archive);

        char name[] = "update";
        char* argv[] = {name, nullptr};
        MainWindow window(1, argv);
        auto* slider = window.findChild<QSlider*>(QStringLiteral("horizontalSlider"));
        QVector<int> shown;
        connect(slider, &QSlider::valueChanged, this, [&shown](int value) { shown << value; });

        UpdaterRun run; // only its folder and archiver are used
        logged.clear();
        startWorker(window, run, ReleaseRoutes::slow);
        QTRY_VERIFY_WITH_TIMEOUT(logged.contains(QStringLiteral("Update installed")), hangMs);

        // Downloading: rising to 90 in several steps; copying three files: 80, 80, 90.
        const int copyStart = shown.lastIndexOf(80);
        QVERIFY2(copyStart > 2, qPrintable(QStringLiteral("shown: %1").arg(QTest::toString(shown))));
        const QVector<int> download = shown.mid(0, copyStart);
        QVERIFY(std::is_sorted(download.cbegin(), download.cend()));
        QCOMPARE(download.last(), 90);
        QCOMPARE(shown.mid(copyStart), (QVector<int>{80, 90}));
        QCOMPARE(readTree(run.appDir(), {QStringLiteral("update"), QStringLiteral("7z")}).keys(),
                 (QStringList{QStringLiteral("a.bin"), QStringLiteral("b.txt"), QStringLiteral("sub/c.txt")}));
    }
};

QTEST_MAIN(TestUpdateWorker)
#include "tst_updateworker.moc"
