#include "servicepage.h"

#include "extraca.h"
#include "webbridge.h"

#include <QDebug>
#include <QWebChannel>
#include <QWebEngineCertificateError>
#include <QWebEngineSettings>
#include <QWebEngineView>

ServicePage::ServicePage(QObject* parent) : QWebEnginePage(parent) {}

bool ServicePage::certificateError(const QWebEngineCertificateError& error)
{
    const QString caFile = extraCaFile();
    const bool accepted = error.error() == QWebEngineCertificateError::CertificateAuthorityInvalid
        && !caFile.isEmpty() && verifiesAgainstCa(error.certificateChain(), error.url().host(), caFile);
    if (!accepted)
        qWarning().noquote() << "certificate refused:" << error.url().host() << error.errorDescription();
    return accepted;
}

QWebEngineView* newServiceView(QWidget* parent)
{
    auto* view = new QWebEngineView(parent);
    view->setPage(new ServicePage(view));
    QWebEngineSettings* settings = view->page()->settings();
    for (const auto attribute :
         {QWebEngineSettings::JavascriptEnabled, QWebEngineSettings::AutoLoadImages, QWebEngineSettings::PluginsEnabled,
          QWebEngineSettings::WebGLEnabled, QWebEngineSettings::Accelerated2dCanvasEnabled,
          QWebEngineSettings::ErrorPageEnabled, QWebEngineSettings::LocalContentCanAccessFileUrls,
          QWebEngineSettings::LocalContentCanAccessRemoteUrls, QWebEngineSettings::LocalStorageEnabled,
          QWebEngineSettings::DnsPrefetchEnabled})
        settings->setAttribute(attribute, true);
    view->setContextMenuPolicy(Qt::NoContextMenu);
    return view;
}

WebBridge* attachBridge(QWebEngineView* view, QObject* owner, QObject* channelParent)
{
    auto* bridge = new WebBridge(owner);
    bridge->bindPage(view->page());
    auto* channel = new QWebChannel(channelParent);
    channel->registerObject(QStringLiteral("bridge"), bridge);
    view->page()->setWebChannel(channel);
    return bridge;
}
