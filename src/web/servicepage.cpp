#include "servicepage.h"

#include "extraca.h"
#include "globals.h"
#include "serviceaddress.h"
#include "webbridge.h"

#include <QDebug>
#include <QWebChannel>
#include <QWebEngineCertificateError>
#include <QWebEngineSettings>
#include <QWebEngineView>

ServicePage::ServicePage(QObject* parent) : QWebEnginePage(parent)
{
    // Qt reports an address once a document commits, and ends the navigations that never do.
    connect(this, &QWebEnginePage::urlChanged, this, &ServicePage::followCommittedDocument);
    connect(this, &QWebEnginePage::loadFinished, this, &ServicePage::followCommittedDocument);
}

void ServicePage::allowOrigin(const QString& origin)
{
    origins << origin;
}

void ServicePage::setServiceChannel(QWebChannel* channel)
{
    serviceChannel = channel;
    setWebChannel(channel && showsNoForeignDocument(this) ? channel : nullptr);
}

// A document of another origin loses the channel once it commits. The service's document that committed without
// it, after one of another origin, is loaded again with it, so its scripts find it from the first one on.
void ServicePage::followCommittedDocument()
{
    if (!serviceChannel)
        return;
    if (isTrustedPage(this) && webChannel() != serviceChannel) {
        setWebChannel(serviceChannel);
        QMetaObject::invokeMethod(this, [this] { triggerAction(Reload); }, Qt::QueuedConnection);
    } else if (!showsNoForeignDocument(this)) {
        setWebChannel(nullptr);
    }
}

bool ServicePage::certificateError(const QWebEngineCertificateError& error)
{
    const QString caFile = extraCaFile();
    const bool accepted = error.error() == QWebEngineCertificateError::CertificateAuthorityInvalid
        && !caFile.isEmpty() && verifiesAgainstCa(error.certificateChain(), error.url().host(), caFile);
    if (!accepted)
        qWarning().noquote() << "certificate refused:" << error.url().host() << error.errorDescription();
    return accepted;
}

bool ServicePage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    if (!navigationAllowed(url, type == NavigationTypeTyped, isMainFrame, origins)) {
        qDebug().noquote() << "navigation refused:" << url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment);
        return false;
    }
    // Decided before the next document exists, as it gets the channel only then: a document of another origin never
    // gets the transport object, and neither does one of another origin still shown while the service's loads
    // (which may never come: an answer without content commits nothing).
    if (isMainFrame && serviceChannel)
        setWebChannel(hasOrigin(url, BASE_URL) && showsNoForeignDocument(this) ? serviceChannel.data() : nullptr);
    return true;
}

QWebEngineView* newServiceView(QWidget* parent)
{
    auto* view = new QWebEngineView(parent);
    auto* page = new ServicePage(view);
    page->allowOrigin(BASE_URL);
    view->setPage(page);
    QWebEngineSettings* settings = page->settings();
    for (const auto attribute :
         {QWebEngineSettings::JavascriptEnabled, QWebEngineSettings::AutoLoadImages, QWebEngineSettings::PluginsEnabled,
          QWebEngineSettings::WebGLEnabled, QWebEngineSettings::Accelerated2dCanvasEnabled,
          QWebEngineSettings::ErrorPageEnabled, QWebEngineSettings::LocalStorageEnabled,
          QWebEngineSettings::DnsPrefetchEnabled})
        settings->setAttribute(attribute, true);
    // The service's pages are remote: no page of theirs needs what local documents could reach.
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    view->setContextMenuPolicy(Qt::NoContextMenu);
    return view;
}

ServicePage* servicePageOf(QWebEngineView* view)
{
    return qobject_cast<ServicePage*>(view->page());
}

WebBridge* attachBridge(QWebEngineView* view, QObject* owner, QObject* channelParent)
{
    auto* bridge = new WebBridge(owner);
    bridge->bindPage(view->page());
    auto* channel = new QWebChannel(channelParent);
    channel->registerObject(QStringLiteral("bridge"), bridge);
    servicePageOf(view)->setServiceChannel(channel);
    return bridge;
}
