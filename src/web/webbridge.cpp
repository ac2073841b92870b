#include "webbridge.h"

#include "globals.h"
#include "serviceaddress.h"

#include <QClipboard>
#include <QDebug>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>

namespace {

QString compact(const QJsonValue& value)
{
    const QJsonDocument doc = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    return QString::fromUtf8(doc.toJson(QJsonDocument::Compact));
}

QStringList texts(const QJsonArray& array)
{
    QStringList list;
    for (const QJsonValue& element : array)
        list << element.toString();
    return list;
}

// The addresses that may name the document the page's main frame shows; none before the first one commits.
// Qt names the committed address nowhere on its own: url() already names a load the client started (about:blank
// at once), the history's current entry a move in the history, before it commits; each names the committed
// document while the other may not. A document the client wrote itself (setHtml) has a data: entry, and its base
// as url().
QList<QUrl> shownDocumentAddresses(const QWebEnginePage* page)
{
    const QWebEngineHistoryItem entry = page->history()->currentItem();
    if (!entry.isValid())
        return {};
    if (entry.url().scheme() == QLatin1String("data"))
        return {page->url()};
    return {page->url(), entry.url()};
}

bool isBlankOrService(const QUrl& url)
{
    return url.isEmpty() || url.scheme() == QLatin1String("about") || hasOrigin(url, BASE_URL);
}

} // namespace

QString receiveMessageScript(const QJsonObject& message)
{
    QString text = compact(message);
    text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    text.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QStringLiteral("window.receiveMessageFromCpp('%1');").arg(text);
}

WebBridge::WebBridge(QObject* parent) : QObject(parent) {}

void WebBridge::bindPage(QWebEnginePage* boundPage)
{
    page = boundPage;
}

int WebBridge::closeData() const
{
    return closeValue;
}

bool WebBridge::pageTrusted() const
{
    return isTrustedPage(page);
}

bool WebBridge::pageNotForeign() const
{
    return !page || showsNoForeignDocument(page);
}

bool isTrustedPage(const QWebEnginePage* page)
{
    if (!page)
        return false;
    const QList<QUrl> addresses = shownDocumentAddresses(page);
    return !addresses.isEmpty() && std::all_of(addresses.cbegin(), addresses.cend(), [](const QUrl& url) {
        return hasOrigin(url, BASE_URL);
    });
}

bool showsNoForeignDocument(const QWebEnginePage* page)
{
    const QList<QUrl> addresses = shownDocumentAddresses(page);
    return std::all_of(addresses.cbegin(), addresses.cend(), isBlankOrService);
}

void WebBridge::receiveMessageFromWeb(QString message)
{
    const QJsonDocument doc = QJsonDocument::fromJson(message.toUtf8());
    if (!pageTrusted() || !doc.isObject())
        return;
    const QJsonObject object = doc.object();
    const QString direction = object.value(QLatin1String("direction")).toString();
    if (direction == QLatin1String("webToCpp"))
        handleCommand(object.value(QLatin1String("command")).toString(), object.value(QLatin1String("data")));
    else if (direction == QLatin1String("webInitial"))
        emit webInitialSig();
}

void WebBridge::handleCommand(const QString& command, const QJsonValue& data)
{
    if (command == QLatin1String("batchRename")) {
        emit batchRenameReceived(data.toArray());
    } else if (command == QLatin1String("closeWindow")) {
        closeValue = data.toInt();
        emit closeWindowRequested();
    } else if (command == QLatin1String("renewWindow")) {
        emit renewalDevice(texts(data.toArray()));
    } else if (command == QLatin1String("getDeviceList")) {
        const QJsonObject reply{{QStringLiteral("direction"), QStringLiteral("cppToWeb")},
                                {QStringLiteral("command"), QStringLiteral("deviceList")},
                                {QStringLiteral("data"), getDeviceList(0)}};
        sendMessageToWeb(targetView, reply);
    } else if (command == QStringLiteral("复制内容")) {
        QGuiApplication::clipboard()->setText(data.toString(), QClipboard::Clipboard);
    }
}

void WebBridge::sendMessageToWeb(QWebEngineView* view, QJsonObject message)
{
    if (view && isTrustedPage(view->page()))
        view->page()->runJavaScript(receiveMessageScript(message));
}

void WebBridge::StartInit(QWebEngineView* view)
{
    if (pageNotForeign())
        targetView = view; // delivery checks the view's page when it sends
}

void WebBridge::StopInit() {}

void WebBridge::setDeviceList(QJsonObject message)
{
    // Callers hand the list over before the page loads; only trusted pages are given it (getDeviceList).
    if (!pageNotForeign())
        return;
    const QJsonValue ids = message.value(QLatin1String("data")).toObject().value(QLatin1String("ids"));
    deviceList = ids.isArray() ? compact(ids) : QStringLiteral("[]");
}

QString WebBridge::getDeviceList(int)
{
    if (!pageTrusted())
        return {};
    emit webLoaded();
    qDebug().noquote() << "getDeviceList : " + deviceList;
    return deviceList;
}

void WebBridge::updateList()
{
    if (pageTrusted())
        emit updateListSig();
}

void WebBridge::onTimerTimeout()
{
    if (targetView && isTrustedPage(targetView->page()))
        targetView->page()->runJavaScript(QStringLiteral("window.receiveMessageFromCpp('init');"));
}
