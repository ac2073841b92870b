#pragma once
// The main window's embedded browser for the purchase and renewal pages: an overlay covers the page until it
// asks its bridge for the device list; optionally the first such request reloads the page and sends 'init'.

#include <QJsonArray>
#include <QUrl>
#include <QWidget>

class LoadingWidget;
class QWebEngineView;
class WebBridge;

class MyWebView : public QWidget {
    Q_OBJECT
public:
    explicit MyWebView(QWidget* parent);

    QWebEngineView* webView() const { return view; }
    WebBridge* webBridge() const { return bridge; }
    LoadingWidget* loadingOverlay() const { return loading; }

signals:
    void updateListSig();
    // The page reached the service's home page or sent "closeWindow".
    void homePage();

public slots:
    void gotoUrl(QString url);
    void gotoUrlDirectly(QString url);
    void sendDevList(QJsonArray devices, QString cmd);
    void sendDevList(QJsonArray devices);
    void onUrlChanged(QUrl newUrl);
    void notifyWeb();
    void setRefresh(bool val);

private:
    void onPageAnnounced();
    void showPage(bool shown);
    // `url` with "&t=<seconds>", logged with the token masked.
    QUrl pageAddress(const QString& url) const;

    QWebEngineView* view = nullptr;
    WebBridge* bridge = nullptr;
    LoadingWidget* loading = nullptr;
    bool refresh = false;
};

// The address a page goes to when it is finished: BASE_URL + "/static/home.html#/".
QString serviceHomeAddress();
