#pragma once

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QMutex>
#include <QSize>
#include <QString>
#include <QStringList>

// The screenshot tasks behind "/api/assets/GetScreenshotUrl" and the image host that serves their pictures
// ("/shots/<device id>.png"): the current picture of the device's simulated phone as a PNG, or a picture of
// the set size for a device without one. Switches change every later answer; a switch of the host or its
// picture is a new screenshot, whose task id differs from the last (the address stays unless another one is
// named). As an object store does, the host names each whole picture it serves by an ETag of its bytes and
// answers a request whose If-None-Match names the picture it would serve with 304 and no body; other hosts
// name them otherwise, or not at all (Validators). All methods are thread-safe.
class ServiceScreenshots {
public:
    enum class Task { Ready, NotReady, ReadyWithoutAddress };
    // NotFound: a 404 error page; EmptyBody: 200 without bytes; CutOff: half the picture, then the connection
    // closes; Stall: the first KiB, then nothing; RedirectToHttp: over TLS a 302 to the same path over plain
    // http, where the picture is served;
    // AbsurdSize: a PNG whose header announces 60000 x 60000; Served: the bytes set with setServedBytes();
    // ServedStalling: their first KiB, then nothing.
    enum class Host { Normal, Slow, Stall, AbsurdSize, NotFound, EmptyBody, CutOff, RedirectToHttp, Served, ServedStalling };
    // How the host names the pictures it serves, so a client can ask whether one is still the same. StableEtag:
    // an ETag of the bytes; None: nothing, every answer whole; ChangingEtag: another ETag on every answer, the
    // bytes the same; LastModified: a Last-Modified of when the bytes changed, and 304 to an If-Modified-Since
    // that names it; SharedEtag: one ETag for every picture at every address, as a host whose ETags are not
    // unique.
    enum class Validators { StableEtag, None, ChangingEtag, LastModified, SharedEtag };

    void setTask(Task task);
    // A ready task of these devices comes without an address.
    void setWithoutAddress(const QStringList& devices);
    // A non-empty text refuses every request with {"data": {"msg": text}}.
    void setRefusal(const QString& msg);
    // "ExpireTime" of every item in ms since the epoch; 0: none given.
    void setExpireTime(qint64 ms);
    // Addresses with or without a query of their own, as signed addresses of a real host have one.
    void setAddressQuery(bool withQuery);
    void setHost(Host host);
    void setPictureSize(QSize size);
    void setServedBytes(const QByteArray& bytes);
    void setValidators(Validators validators);
    // The next tasks name the address numbered `number` ("/shots/<device id>.png" for 0, else
    // "/shots/<device id>.<number>.png"), and the bytes set with setServedBytes() become `served`, at once: a new
    // screenshot.
    void setAddress(int number, const QByteArray& served);
    // Counts one answer of the image host: the body bytes it sent (0 for a 304).
    void countServed(qint64 bytes, int status);

    Task task() const;
    bool withoutAddress(const QString& device) const;
    QString refusal() const;
    qint64 expireTime() const;
    bool addressQuery() const;
    Host host() const;
    QByteArray servedBytes() const;
    Validators validators() const;
    // The file name of a device's picture at the current address.
    QString shotFile(const QString& device) const;
    // The body bytes the image host has sent, and its 304 answers, since the start or the last clearServed().
    qint64 bytesServed() const;
    int notModifiedAnswers() const;
    void clearServed();
    // The ETag the host gives `body`; etagFor keeps that of the last bytes it was asked for, as an object store
    // keeps an object's ETag with it.
    static QByteArray etagOf(const QByteArray& body);
    QByteArray etagFor(const QByteArray& body) const;
    // The HTTP date the host gives `body` as its Last-Modified: a later one for each change of the bytes.
    QByteArray lastModifiedFor(const QByteArray& body) const;
    // A new ETag for every call.
    QByteArray changingEtag();
    // Counts the switches of the host and its picture: the number of the screenshot the tasks hand out now.
    int shot() const;
    // The host's picture: a PNG of the set size, encoded once per size.
    QByteArray picture() const;
    // The colour the picture is filled with.
    static QColor pictureColour();
    // A valid PNG whose header announces `size`, with hardly any pixel data behind it.
    static QByteArray pngAnnouncing(QSize size);
    static QByteArray png(const QImage& image);

private:
    mutable QMutex m_mutex;
    Task m_task = Task::Ready;
    QStringList m_withoutAddress;
    QString m_refusal;
    qint64 m_expireTime = 0;
    bool m_addressQuery = true;
    Host m_host = Host::Normal;
    QSize m_size{1080, 1920};
    QByteArray m_servedBytes;
    int m_shot = 1;
    Validators m_validators = Validators::StableEtag;
    int m_address = 0;
    int m_answers = 0;
    qint64 m_bytesServed = 0;
    int m_notModified = 0;
    mutable QByteArray m_etagBody;
    mutable QByteArray m_etag;
    mutable QByteArray m_picture;
    mutable QSize m_pictureSize;
    mutable QByteArray m_modifiedEtag; // of the bytes m_modified was given for
    mutable QDateTime m_modified;
};
