#pragma once
// The object "bridge" on a page's web channel: the service's pages send it WebBridgeMessage texts
// ({"direction", "command", "data"}) and get replies through window.receiveMessageFromCpp. One per page.
// It acts only while its page shows a committed document of BASE_URL's origin: a document of any other origin,
// also one still shown while the client loads the service's, gets nothing done and nothing back. GUI thread only.

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QStringList>

class QWebEnginePage;
class QWebEngineView;

class WebBridge : public QObject {
    Q_OBJECT
public:
    explicit WebBridge(QObject* parent = nullptr);

    // The page whose address decides whether the bridge acts; the bridge does not own it.
    void bindPage(QWebEnginePage* page);
    int closeData() const;

signals:
    void batchRenameReceived(QJsonArray data);
    void closeWindowRequested();
    void webInitialSig();
    void webLoaded();
    void updateListSig();
    void renewalDevice(QStringList idList);

public slots:
    void receiveMessageFromWeb(QString message);
    void sendMessageToWeb(QWebEngineView* view, QJsonObject message);
    void StartInit(QWebEngineView* view);
    void StopInit();
    void setDeviceList(QJsonObject message);
    QString getDeviceList(int deviceType);
    void updateList();
    void onTimerTimeout();

private:
    bool pageTrusted() const;
    // For the slots the client calls itself, also before its page loads or while it is blank: refused only while
    // the page shows a document of another origin, which is then the only one that can have called.
    bool pageNotForeign() const;
    void handleCommand(const QString& command, const QJsonValue& data);

    QPointer<QWebEnginePage> page;
    QPointer<QWebEngineView> targetView;
    QString deviceList; // empty until set; then a compact JSON array of ids, unescaped: it is escaped once, on delivery
    int closeValue = 0;
};

// A page whose main frame shows a committed document of BASE_URL's origin.
bool isTrustedPage(const QWebEnginePage* page);
// A page whose main frame shows no committed document of another origin: the service's, nothing yet, or an about:
// document (which runs no script of its own).
bool showsNoForeignDocument(const QWebEnginePage* page);

// "window.receiveMessageFromCpp('…');" with `message` as compact JSON, escaped for a single-quoted string.
QString receiveMessageScript(const QJsonObject& message);
