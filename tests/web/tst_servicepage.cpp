// The views of the service's pages with real documents: a document shown from local files reads no other local
// file, and the web channel reaches only documents of the service's origin.

#include "gltestmain.h"
#include "globals.h"
#include "servicepage.h"
#include "testservice.h"
#include "webbridge.h"

#include <QFile>
#include <QTemporaryDir>
#include <QWebEngineView>

#include <memory>

class TestServicePage : public QObject {
    Q_OBJECT
    TestService service;

private slots:
    void initTestCase()
    {
        QVERIFY(service.start());
        qputenv("ORVANTA_CA_FILE", service.caFile().toUtf8());
        setServiceOrigin(service.tlsBaseUrl());
    }

    // Qt lets local documents read local files unless told otherwise; a service view is told.
    void localDocumentReadsNoFile()
    {
        QTemporaryDir dir;
        QFile secret(dir.filePath(QStringLiteral("secret.txt")));
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.write("geheim");
        secret.close();
        const std::unique_ptr<QWebEngineView> view(newServiceView(nullptr));
        view->setHtml(QStringLiteral(
                          "<html><head><title>loading</title></head><body><script>"
                          "var x = new XMLHttpRequest();"
                          "x.onload = function () { document.title = 'read: ' + x.responseText; };"
                          "x.onerror = function () { document.title = 'refused'; };"
                          "try { x.open('GET', 'secret.txt'); x.send(); } catch (e) { document.title = 'refused'; }"
                          "</script></body></html>"),
                      QUrl::fromLocalFile(dir.filePath(QStringLiteral("page.html"))));
        QTRY_VERIFY_WITH_TIMEOUT(view->title() != QLatin1String("loading") && !view->title().isEmpty()
                                     && !view->title().endsWith(QLatin1String("page.html")),
                                 30000);
        QCOMPARE(view->title(), QStringLiteral("refused"));
    }

    // The channel is there for the service's page, gone for a page of another origin, back for the service's.
    void channelOnlyForTheService()
    {
        const std::unique_ptr<QWebEngineView> view(newServiceView(nullptr));
        QObject owner;
        attachBridge(view.get(), &owner, view->page());
        const QString bridgePage = QStringLiteral("/static/bridge.html");
        for (const auto& [origin, channel] : {std::pair{service.tlsBaseUrl(), true},
                                              std::pair{service.otherTlsBaseUrl(), false},
                                              std::pair{service.tlsBaseUrl(), true}}) {
            QSignalSpy loaded(view.get(), &QWebEngineView::loadFinished);
            view->load(QUrl(origin + bridgePage + QStringLiteral("?probe")));
            QVERIFY(loaded.wait(30000));
            QVariant seen;
            bool done = false;
            view->page()->runJavaScript(QStringLiteral("typeof qt !== 'undefined' && !!qt.webChannelTransport"),
                                        [&](const QVariant& result) { seen = result; done = true; });
            QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
            QVERIFY2(seen.toBool() == channel, qPrintable(origin));
        }
    }
};

ORV_GL_TEST_MAIN(TestServicePage)
#include "tst_servicepage.moc"
