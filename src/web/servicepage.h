#pragma once
// The page of every embedded view of the service: a certificate error is accepted only when the server's
// chain verifies against the extra CA (ORVANTA_CA_FILE) for the page's host; every other error is refused.
// A page's own navigations stay on the origins the view was opened for and never reach qrc: or file:; the
// client's web channel is offered only to documents of the service's origin, never while a document of another
// origin is shown.

#include <QPointer>
#include <QStringList>
#include <QWebEnginePage>

class QWebChannel;
class QWebEngineView;
class QWidget;
class WebBridge;

class ServicePage : public QWebEnginePage {
    Q_OBJECT
public:
    explicit ServicePage(QObject* parent = nullptr);

    // An origin ("https://host[:port]") the page's own navigations may reach in the main frame.
    void allowOrigin(const QString& origin);
    // Set as the page's channel for documents of BASE_URL's origin only, from now on.
    void setServiceChannel(QWebChannel* channel);

protected:
    bool certificateError(const QWebEngineCertificateError& error) override;
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

private:
    void followCommittedDocument();

    QStringList origins;
    QPointer<QWebChannel> serviceChannel;
};

// A view for the service's pages: a ServicePage that allows BASE_URL's origin, with scripts, images, plug-ins,
// WebGL, accelerated canvas, error pages, local storage and DNS prefetch on, local content's access to files
// and remote addresses off; no context menu.
QWebEngineView* newServiceView(QWidget* parent);

// The ServicePage of a view made by newServiceView.
ServicePage* servicePageOf(QWebEngineView* view);

// A new bridge, a child of `owner`, bound to the view's page and offered to its service documents as "bridge"
// over a channel that is a child of `channelParent`.
WebBridge* attachBridge(QWebEngineView* view, QObject* owner, QObject* channelParent);
