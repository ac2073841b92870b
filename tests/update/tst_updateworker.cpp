// The update's worker driving the real window in-process: what the slider shows while the release is
// downloaded and copied, and that the worker reaches the window's slots by their names.

#include "mainwindow.h"
#include "releaseroutes.h"
#include "resources.h"
#include "testservice.h"
#include "updaterrun.h"
#include "updateworker.h"

#include <QApplication>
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

private slots:
    void initTestCase()
    {
        initResources();
        QVERIFY(service.start());
        qInstallMessageHandler(keepLog);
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
        const QString app = run.appDir();
        qputenv("ORVANTA_CA_FILE", service.caFile().toUtf8());
        auto worker = std::make_shared<UpdateWorker>(
            &window,
            UpdateJob{service.tlsBaseUrl() + ReleaseRoutes::slow, app, app + QStringLiteral("/1.rar"),
                      app + QStringLiteral("/tmp"), run.path(QStringLiteral("7z")), QString()},
            nullptr);
        logged.clear();
        QThreadPool::globalInstance()->start([worker] { worker->runUpdateWorker(); });
        QTRY_VERIFY_WITH_TIMEOUT(logged.contains(QStringLiteral("Update installed")), 30000);

        // Downloading: rising to 90 in several steps; copying three files: 80, 80, 90.
        const int copyStart = shown.lastIndexOf(80);
        QVERIFY2(copyStart > 2, qPrintable(QStringLiteral("shown: %1").arg(QTest::toString(shown))));
        const QVector<int> download = shown.mid(0, copyStart);
        QVERIFY(std::is_sorted(download.cbegin(), download.cend()));
        QCOMPARE(download.last(), 90);
        QCOMPARE(shown.mid(copyStart), (QVector<int>{80, 90}));
        QCOMPARE(readTree(app, {QStringLiteral("update"), QStringLiteral("7z")}).keys(),
                 (QStringList{QStringLiteral("a.bin"), QStringLiteral("b.txt"), QStringLiteral("sub/c.txt")}));
    }
};

QTEST_MAIN(TestUpdateWorker)
#include "tst_updateworker.moc"
