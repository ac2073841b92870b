// The web bridge: page messages by command and direction, and real pages of the test service talking to it
// over the web channel from the service's origin and from another origin.

#include "gltestmain.h"
#include "globals.h"
#include "pagetools.h"
#include "servicepage.h"
#include "testservice.h"
#include "webbridge.h"

#include <QClipboard>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QWebChannel>
#include <QWebEngineView>

namespace {

// The page's calls reach the channel's objects in order: once the probe is called, the calls before it
// have been handled.
class Probe : public QObject {
    Q_OBJECT
public:
    // Compared with an earlier reading in settle(), so its absolute value does not matter.
    int calls = 0;
public slots:
    // A public slot, because the web channel offers those to the page as functions it can call.
    void done() { ++calls; }
};

// Every signal of a bridge, by name.
struct Spies {
    // A spy can be neither copied nor moved, so the vector holds pointers and can grow while the
    // spies stay where they are.
    std::vector<std::pair<QString, std::unique_ptr<QSignalSpy>>> spies;

    // emitted() sees just the signals added here: one that is left out would pass as "nothing
    // emitted", so a new signal of the bridge needs its own line.
    explicit Spies(WebBridge* bridge)
    {
        add(bridge, &WebBridge::batchRenameReceived, "batchRenameReceived");
        add(bridge, &WebBridge::closeWindowRequested, "closeWindowRequested");
        add(bridge, &WebBridge::webInitialSig, "webInitialSig");
        add(bridge, &WebBridge::webLoaded, "webLoaded");
        add(bridge, &WebBridge::updateListSig, "updateListSig");
        add(bridge, &WebBridge::renewalDevice, "renewalDevice");
    }

    // Each signal has its own member pointer type, hence the template. The name is the text that
    // the tests' tables compare with, so it must be spelt the same there.
    template <typename Signal>
    void add(WebBridge* bridge, Signal signal, const char* name)
    {
        spies.emplace_back(QString::fromLatin1(name), std::make_unique<QSignalSpy>(bridge, signal));
    }

    // The name of the one signal emitted once, "" when none was, "several" otherwise.
    QString emitted() const
    {
        // Gets one entry per emission, not per signal, so the same signal sent twice gives
        // "several" too. For an empty list value(0) returns an empty string.
        QStringList names;
        for (const auto& [name, spy] : spies) {
            for (int k = 0; k < spy->size(); ++k)
                names << name;
        }
        return names.size() > 1 ? QStringLiteral("several") : names.value(0);
    }

    // Gives the arguments of the first emission, or an empty list when the signal was not emitted
    // or is not known here. A caller that takes first() of the result must have checked the
    // emission before.
    QList<QVariant> arguments(const QString& wanted) const
    {
        for (const auto& [name, spy] : spies) {
            if (name == wanted && !spy->isEmpty())
                return spy->first();
        }
        return {};
    }
};

// `text` as a JavaScript string literal.
QString jsString(const QString& text)
{
    // The text is wrapped in an array of one element so that QJsonDocument can write it, then the
    // two brackets are cut off: ["a"] becomes "a" with its quotes. Quotes and backslashes inside
    // the text come out escaped.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// A view whose page carries `bridge` and `probe` on its channel.
struct BridgedView {
    QWebEngineView view;
    WebBridge bridge;
    Probe probe;

    BridgedView()
    {
        // The page is a child of the view and the channel a child of the page, so both go when the
        // view does. The bridge and the probe are members of this struct and are not owned by the
        // channel.
        view.setPage(new ServicePage(&view));
        // The bridge judges a message by the address of the page bound here, so this must be the
        // page that carries the channel.
        bridge.bindPage(view.page());
        auto* channel = new QWebChannel(view.page());
        channel->registerObject(QStringLiteral("bridge"), &bridge);
        channel->registerObject(QStringLiteral("probe"), &probe);
        // The channel is in place before open() loads a document, so the page's script can find
        // its transport from the start.
        view.page()->setWebChannel(channel);
        view.resize(400, 300);
    }

    // Needs a successful load and then the title "ready", since a script on the page can still be
    // busy connecting when loadFinished arrives. The spy is new for each call, so an earlier load
    // of the same view does not count.
    bool open(const QString& url)
    {
        QSignalSpy loaded(&view, &QWebEngineView::loadFinished);
        view.load(QUrl(url));
        return loaded.wait(20000) && loaded.first().first().toBool()
            && QTest::qWaitFor([this] { return view.title() == QLatin1String("ready"); }, 20000);
    }

    // Encodes twice, the object as JSON and that JSON as a JavaScript literal, because the slot is
    // called with a string. runJavaScript() returns at once, so the caller has to wait for the
    // effect or call settle().
    void send(const QJsonObject& message)
    {
        const QString text = QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
        view.page()->runJavaScript(QStringLiteral("bridge.receiveMessageFromWeb(%1);").arg(jsString(text)));
    }

    // Lets a test show that messages had no effect without sleeping for a fixed time. Comparing
    // with the count from before makes it usable several times on one page.
    bool settle()
    {
        const int before = probe.calls;
        view.page()->runJavaScript(QStringLiteral("channelObjects.probe.done();"));
        return QTest::qWaitFor([&] { return probe.calls > before; }, 10000);
    }
};

// The default, Undefined, leaves "data" out of the message altogether, which is not the same as
// sending null; the row "closeWindow without data" is built that way.
QJsonObject command(const QString& name, const QJsonValue& data = QJsonValue::Undefined)
{
    QJsonObject message{{QStringLiteral("direction"), QStringLiteral("webToCpp")}, {QStringLiteral("command"), name}};
    if (!data.isUndefined())
        message.insert(QStringLiteral("data"), data);
    return message;
}

// The shape given to setDeviceList(), with the ids nested under "data". It has no direction,
// because it is handed to the bridge directly and not through receiveMessageFromWeb().
QJsonObject deviceListMessage(const QStringList& ids)
{
    return {{QStringLiteral("command"), QStringLiteral("batchRephone")},
            {QStringLiteral("data"), QJsonObject{{QStringLiteral("ids"), QJsonArray::fromStringList(ids)}}}};
}

} // namespace

// Tests the bridge at two depths. pageMessages() and trustedPages() call receiveMessageFromWeb()
// directly, with a page that setHtml() has given an address, and check one message or address per
// row. The other tests load documents from the test service and go through the web channel, which
// shows what a page can really reach. Trust is measured by the service origin, so initTestCase()
// sets it before any bridge is made.
class TestWebBridge : public QObject {
    Q_OBJECT
    TestService service;

private slots:
    void initTestCase()
    {
        QVERIFY(service.start());
        qputenv("ORVANTA_CA_FILE", service.caFile().toUtf8());
        setServiceOrigin(service.tlsBaseUrl());
    }

    // An empty "emitted" means that no signal may come. closeData is the value found in the bridge
    // afterwards, and ids are compared for renewalDevice alone.
    void pageMessages_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("emitted");
        QTest::addColumn<int>("closeData");
        QTest::addColumn<QStringList>("ids");
        auto text = [](const QJsonObject& object) {
            return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
        };
        QTest::newRow("batchRename") << text(command("batchRename", QJsonArray{1, 2})) << "batchRenameReceived" << 0 << QStringList();
        QTest::newRow("closeWindow 7") << text(command("closeWindow", 7)) << "closeWindowRequested" << 7 << QStringList();
        QTest::newRow("closeWindow without data") << text(command("closeWindow")) << "closeWindowRequested" << 0 << QStringList();
        // The text "7" is not converted: data of the wrong type counts as 0, like missing data in
        // the row above.
        QTest::newRow("closeWindow with a text") << text(command("closeWindow", "7")) << "closeWindowRequested" << 0 << QStringList();
        QTest::newRow("renewWindow") << text(command("renewWindow", QJsonArray{"a", "b"})) << "renewalDevice" << 0 << QStringList{"a", "b"};
        // The number becomes an empty string and keeps its place, so the list still has two
        // entries.
        QTest::newRow("renewWindow, a number") << text(command("renewWindow", QJsonArray{"a", 3})) << "renewalDevice" << 0 << QStringList{"a", ""};
        QTest::newRow("renewWindow, empty") << text(command("renewWindow", QJsonArray{})) << "renewalDevice" << 0 << QStringList();
        QTest::newRow("getDeviceList") << text(command("getDeviceList")) << "webLoaded" << 0 << QStringList();
        // The direction webInitial decides by itself: the closeWindow command in the same message
        // is not carried out, and the close data stays 0 instead of 5.
        QJsonObject initial = command("closeWindow", 5);
        initial.insert(QStringLiteral("direction"), QStringLiteral("webInitial"));
        QTest::newRow("webInitial, any command") << text(initial) << "webInitialSig" << 0 << QStringList();
        // This message and the next carry a command that would otherwise leave 5 as close data;
        // the direction alone holds them back.
        QJsonObject toWeb = command("closeWindow", 5);
        toWeb.insert(QStringLiteral("direction"), QStringLiteral("cppToWeb"));
        QTest::newRow("direction cppToWeb") << text(toWeb) << "" << 0 << QStringList();
        QJsonObject noDirection = command("closeWindow", 5);
        noDirection.remove(QStringLiteral("direction"));
        QTest::newRow("no direction") << text(noDirection) << "" << 0 << QStringList();
        // Commands are matched with their case, so "closewindow" is not "closeWindow".
        QTest::newRow("unknown command") << text(command("closewindow", 5)) << "" << 0 << QStringList();
        QTest::newRow("not JSON") << "closeWindow" << "" << 0 << QStringList();
        // The right message, but inside an array; the top level has to be an object.
        QTest::newRow("an array") << R"([{"direction":"webToCpp","command":"closeWindow"}])" << "" << 0 << QStringList();
    }

    void pageMessages()
    {
        QFETCH(QString, message);
        QFETCH(QString, emitted);
        QFETCH(int, closeData);
        QFETCH(QStringList, ids);
        QWebEnginePage page;
        QSignalSpy loaded(&page, &QWebEnginePage::loadFinished);
        // The base address gives the page the service's origin without a request to the service.
        // The wait for loadFinished is needed because the page takes on that address with the
        // load.
        page.setHtml(QStringLiteral("<html></html>"), QUrl(BASE_URL + QStringLiteral("/static/")));
        QVERIFY(loaded.wait(20000));
        WebBridge bridge;
        bridge.bindPage(&page);
        Spies spies(&bridge);
        bridge.receiveMessageFromWeb(message);
        QCOMPARE(spies.emitted(), emitted);
        QCOMPARE(bridge.closeData(), closeData);
        // Other signals may carry no arguments, and first() needs at least one.
        if (emitted == QLatin1String("renewalDevice"))
            QCOMPARE(spies.arguments(emitted).first().toStringList(), ids);
    }

    // Only the service's origin counts: not a document of the client's resources, which any page could open.
    void trustedPages_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("trusted");
        QTest::newRow("the service's page") << BASE_URL + QStringLiteral("/static/") << true;
        QTest::newRow("the client's map page") << QStringLiteral("qrc:/resource/gpsweb/gpsindex.html") << false;
        // Host and port are taken from the service's own address, so this row differs from the
        // accepted one in its scheme alone.
        QTest::newRow("the service's host over http")
            << QStringLiteral("http://") + QUrl(BASE_URL).authority() + QStringLiteral("/static/") << false;
    }

    void trustedPages()
    {
        QFETCH(QString, address);
        QFETCH(bool, trusted);
        QWebEnginePage page;
        QSignalSpy loaded(&page, &QWebEnginePage::loadFinished);
        page.setHtml(QStringLiteral("<html></html>"), QUrl(address));
        QVERIFY(loaded.wait(20000));
        WebBridge bridge;
        bridge.bindPage(&page);
        Spies spies(&bridge);
        // The same valid command is sent in each row, so a missing signal can only come from the
        // page's address.
        bridge.receiveMessageFromWeb(QStringLiteral(R"({"direction":"webToCpp","command":"closeWindow","data":7})"));
        QCOMPARE(spies.emitted(), trusted ? QStringLiteral("closeWindowRequested") : QString());
        QCOMPARE(bridge.closeData(), trusted ? 7 : 0);
    }

    void deviceListRoundTrip()
    {
        BridgedView page;
        page.bridge.StartInit(&page.view);
        QVERIFY(page.open(service.tlsBaseUrl() + QStringLiteral("/static/bridge.html")));
        // An apostrophe, a quote and a backslash: characters that would break the script or the
        // JSON if the reply were put together without escaping.
        const QStringList ids{QStringLiteral("VM'1"), QStringLiteral("VM\"2"), QStringLiteral("VM\\3")};
        // Set before the page asks, since the answer to getDeviceList is made from this list.
        page.bridge.setDeviceList(deviceListMessage(ids));
        QSignalSpy loadedSignal(&page.bridge, &WebBridge::webLoaded);
        page.send(command(QStringLiteral("getDeviceList")));
        QTRY_COMPARE_WITH_TIMEOUT(pagetools::evaluate(page.view.page(), QStringLiteral("window.received.length")).toInt(), 1, 10000);
        // received[0] is a JSON text whose "data" is again a JSON text, hence two calls of
        // JSON.parse() to get at the array of ids.
        const QVariant received = pagetools::evaluate(
            page.view.page(), QStringLiteral("JSON.parse(JSON.parse(window.received[0]).data)"));
        QCOMPARE(received.toStringList(), ids);
        QCOMPARE(loadedSignal.size(), 1);

        page.send(command(QStringLiteral("复制内容"), QStringLiteral("复制的文字 '\\\"")));
        // The script runs some time after send() has returned, so the comparison is retried.
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("复制的文字 '\\\""));
    }

    // A page of another origin that has the channel: every slot refused, also the two the client calls itself.
    // The service's page that follows still gets the client's list, in a reply to this view.
    void anotherOriginChangesNothing()
    {
        // Once the view type is known to the meta-type system, as any queued use of it would make it, a page can
        // call the slots that take a view too.
        qRegisterMetaType<QWebEngineView*>();
        BridgedView page;
        page.bridge.StartInit(&page.view);
        page.bridge.setDeviceList(deviceListMessage({QStringLiteral("VM1")}));
        // baseUrl() is not the tlsBaseUrl() that initTestCase() set as the service origin, so this
        // page counts as foreign although the same test service delivers it.
        QVERIFY(page.open(service.baseUrl() + QStringLiteral("/static/bridge.html")));
        // A known text, so that a copy that went through would be noticed: the clipboard would
        // then hold "from elsewhere".
        QGuiApplication::clipboard()->setText(QStringLiteral("unverändert"));
        Spies spies(&page.bridge);
        page.send(command(QStringLiteral("复制内容"), QStringLiteral("from elsewhere")));
        page.send(command(QStringLiteral("closeWindow"), 3));
        page.send(command(QStringLiteral("getDeviceList")));
        QJsonObject initial = command(QStringLiteral("x"));
        initial.insert(QStringLiteral("direction"), QStringLiteral("webInitial"));
        page.send(initial);
        // Calls the slots directly, past the message format. If the planted list got through, it
        // would turn up in the last comparison of this test; the callback stores the list that
        // getDeviceList() returns where the test can read it.
        page.view.page()->runJavaScript(QStringLiteral(
            "bridge.updateList(); bridge.getDeviceList(0, function (r) { window.direct = r; });"
            "bridge.setDeviceList({data: {ids: ['planted']}}); bridge.StartInit(null); bridge.onTimerTimeout();"));
        // Has to come before the comparisons: they expect that nothing has changed, and would pass
        // just as well while the calls were still on their way.
        QVERIFY(page.settle());
        QCOMPARE(spies.emitted(), QString());
        QCOMPARE(page.bridge.closeData(), 0);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("unverändert"));
        QCOMPARE(pagetools::evaluate(page.view.page(), QStringLiteral("window.received.length")).toInt(), 0);
        QCOMPARE(pagetools::evaluate(page.view.page(), QStringLiteral("window.direct")).toString(), QString());

        // The same view, bridge and list, now with the service's page. Getting VM1 shows that the
        // foreign page left the client's list alone and that the refusal ends when that page is
        // gone.
        QVERIFY(page.open(service.tlsBaseUrl() + QStringLiteral("/static/bridge.html")));
        page.send(command(QStringLiteral("getDeviceList")));
        QTRY_COMPARE_WITH_TIMEOUT(pagetools::evaluate(page.view.page(), QStringLiteral("window.received.length")).toInt(), 1, 10000);
        const QVariant received = pagetools::evaluate(
            page.view.page(), QStringLiteral("JSON.parse(JSON.parse(window.received[0]).data)"));
        QCOMPARE(received.toStringList(), QStringList{QStringLiteral("VM1")});
    }

    // A frame of another origin inside the service's page, in a view as the client builds it, has no channel:
    // the bridge's check of its page's address would not tell it from the service's page around it.
    void frameOfAnotherOriginHasNoChannel()
    {
        // The frame has to report by itself, because a document of another origin cannot be looked
        // into from the page around it. The target '*' lets the message through whatever the
        // parent's origin is.
        const QByteArray frame = QByteArrayLiteral(
            "<!DOCTYPE html><html><body><script>parent.postMessage(typeof qt !== 'undefined' && "
            "!!qt.webChannelTransport ? 'transport' : 'no transport', '*');</script></body></html>");
        // Turns the frame's answer into the title, which the test can read from the view. %1 is
        // filled with the second origin, so the frame and the page around it differ in origin.
        const QByteArray host = QStringLiteral(
            "<!DOCTYPE html><html><head><title>waiting</title></head><body>"
            "<script>window.addEventListener('message', function (e) { document.title = e.data; });</script>"
            "<iframe src=\"%1/pages/frame.html\"></iframe></body></html>").arg(service.otherTlsBaseUrl()).toUtf8();
        for (const auto& [path, body] : {std::pair{QStringLiteral("/pages/frame.html"), frame},
                                         std::pair{QStringLiteral("/pages/frame-host.html"), host}}) {
            // The init capture gives the handler its own copy of the body, which is still there
            // when the request comes in after the loop.
            service.setRoute("GET", path, [body = body](const ServiceRequest&) {
                return ServiceReply{200, body, "text/html; charset=utf-8"};
            });
        }
        QWidget owner;
        QWebEngineView* view = newServiceView(&owner);
        // Attached before the load, so that the document gets the channel from its start.
        attachBridge(view, &owner, view->page());
        view->load(QUrl(service.tlsBaseUrl() + QStringLiteral("/pages/frame-host.html")));
        // Both possible answers end in "transport", so the wait ends with either and the next line
        // decides. Waiting for the right answer itself would turn a wrong one into a timeout.
        QTRY_VERIFY_WITH_TIMEOUT(view->title().endsWith(QLatin1String("transport")), 30000);
        QCOMPARE(view->title(), QStringLiteral("no transport"));
        // The counter-check: the page around the frame does have the transport, so the frame's
        // answer is not due to a channel that is missing altogether.
        QCOMPARE(pagetools::evaluate(view->page(), QStringLiteral("!!qt.webChannelTransport")).toBool(), true);
    }
};

ORV_GL_TEST_MAIN(TestWebBridge)
#include "tst_webbridge.moc"
