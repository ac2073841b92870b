#include "postform.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTimer>

#include <mutex>

namespace {

// Trust the CA named by ORVANTA_CA_FILE (the local test service's) besides the system store.
void trustExtraCaOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const QString caFile = qEnvironmentVariable("ORVANTA_CA_FILE");
        if (caFile.isEmpty())
            return;
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.addCaCertificates(caFile);
        QSslConfiguration::setDefaultConfiguration(config);
    });
}

} // namespace

QString postForm(const QString& url, const QByteArray& body, int timeoutMs)
{
    trustExtraCaOnce();
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    QNetworkReply* reply = manager.post(request, body);

    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timeout.start(timeoutMs);
    if (!reply->isFinished())
        loop.exec();

    // The status is not looked at: callers read the service's own "message". A late reply counts as none.
    const QByteArray received = reply->isFinished() ? reply->readAll() : QByteArray();
    reply->abort();
    reply->deleteLater();
    return QString::fromUtf8(received);
}
