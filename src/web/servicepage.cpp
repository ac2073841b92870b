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

ServicePage::ServicePage(QObject* parent) : QWebEnginePage(parent) {}

void ServicePage::allowOrigin(const QString& origin)
{
    origins << origin;
}

void ServicePage::setServiceChannel(QWebChannel* channel)
{
    serviceChannel = channel;
    offerChannelTo(url());
}

void ServicePage::offerChannelTo(const QUrl& url)
{
    // Decided before the document exists: a page of another origin never gets the transport object at all.
    setWebChannel(serviceChannel && hasOrigin(url, BASE_URL) ? serviceChannel.data() : nullptr);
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
    if (isMainFrame && serviceChannel)
        offerChannelTo(url);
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
