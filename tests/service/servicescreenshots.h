#pragma once

#include <QByteArray>
#include <QColor>
#include <QMutex>
#include <QSize>
#include <QString>

// The screenshot tasks behind "/api/assets/GetScreenshotUrl" and the image host that serves their pictures
// ("/shots/<device id>.png"). Switches change every later answer. All methods are thread-safe.
class ServiceScreenshots {
public:
    enum class Task { Ready, NotReady, ReadyWithoutAddress };
    enum class Host { Normal, Slow, Stall, AbsurdSize };

    void setTask(Task task);
    // A non-empty text refuses every request with {"data": {"msg": text}}.
    void setRefusal(const QString& msg);
    // "ExpireTime" of every item in ms since the epoch; 0: none given.
    void setExpireTime(qint64 ms);
    // Addresses with or without a query of their own, as signed addresses of a real host have one.
    void setAddressQuery(bool withQuery);
    void setHost(Host host);
    void setPictureSize(QSize size);

    Task task() const;
    QString refusal() const;
    qint64 expireTime() const;
    bool addressQuery() const;
    Host host() const;
    // The host's picture: a PNG of the set size, encoded once per size.
    QByteArray picture() const;
    // The colour the picture is filled with.
    static QColor pictureColour();

private:
    mutable QMutex m_mutex;
    Task m_task = Task::Ready;
    QString m_refusal;
    qint64 m_expireTime = 0;
    bool m_addressQuery = true;
    Host m_host = Host::Normal;
    QSize m_size{1080, 1920};
    mutable QByteArray m_picture;
    mutable QSize m_pictureSize;
};
