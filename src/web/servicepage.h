#pragma once
// The page of every embedded view of the service: a certificate error is accepted only when the server's
// chain verifies against the extra CA (ORVANTA_CA_FILE) for the page's host; every other error is refused.

#include <QWebEnginePage>

class QWebEngineView;
class QWidget;
class WebBridge;

class ServicePage : public QWebEnginePage {
    Q_OBJECT
public:
    explicit ServicePage(QObject* parent = nullptr);

protected:
    bool certificateError(const QWebEngineCertificateError& error) override;
};

// A view for the service's pages: a ServicePage with scripts, images, plug-ins, WebGL, accelerated canvas,
// error pages, local content's file and remote access, local storage and DNS prefetch on; no context menu.
QWebEngineView* newServiceView(QWidget* parent);

// A new bridge, a child of `owner`, bound to the view's page and offered to its scripts as "bridge" over a
// channel that is a child of `channelParent`.
WebBridge* attachBridge(QWebEngineView* view, QObject* owner, QObject* channelParent);
