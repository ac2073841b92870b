/*
 * Holds the settings, counters and picture data behind simulated screenshots, all under one mutex
 * that each accessor takes for itself. Setters that change what a screenshot shows or where it
 * comes from also raise a shot number, which shot() returns. Picture, ETag and modification date
 * are worked out on demand and cached, so repeated requests for the same bytes are cheap and get
 * the same validators.
 */
#include "servicescreenshots.h"

#include <QBuffer>
#include <QColor>
#include <QCryptographicHash>
#include <QImage>
#include <QLocale>
#include <QMutexLocker>
#include <QPainter>

void ServiceScreenshots::setTask(Task task)
{
    QMutexLocker lock(&m_mutex);
    m_task = task;
}

void ServiceScreenshots::setRefusal(const QString& msg)
{
    QMutexLocker lock(&m_mutex);
    m_refusal = msg;
}

void ServiceScreenshots::setExpireTime(qint64 ms)
{
    QMutexLocker lock(&m_mutex);
    m_expireTime = ms;
}

void ServiceScreenshots::setAddressQuery(bool withQuery)
{
    QMutexLocker lock(&m_mutex);
    m_addressQuery = withQuery;
}

void ServiceScreenshots::setHost(Host host)
{
    QMutexLocker lock(&m_mutex);
    m_host = host;
    // Raised on every call, even when the value is the one already set.
    ++m_shot;
}

void ServiceScreenshots::setPictureSize(QSize size)
{
    QMutexLocker lock(&m_mutex);
    m_size = size;
    ++m_shot;
}

void ServiceScreenshots::setServedBytes(const QByteArray& bytes)
{
    QMutexLocker lock(&m_mutex);
    m_servedBytes = bytes;
    ++m_shot;
}

QByteArray ServiceScreenshots::servedBytes() const
{
    QMutexLocker lock(&m_mutex);
    return m_servedBytes;
}

void ServiceScreenshots::setValidators(Validators validators)
{
    QMutexLocker lock(&m_mutex);
    m_validators = validators;
}

ServiceScreenshots::Validators ServiceScreenshots::validators() const
{
    QMutexLocker lock(&m_mutex);
    return m_validators;
}

void ServiceScreenshots::setAddress(int number, const QByteArray& served)
{
    QMutexLocker lock(&m_mutex);
    // Number and bytes change under one lock, so no other call can run between the two.
    m_address = number;
    m_servedBytes = served;
    ++m_shot;
}

QString ServiceScreenshots::shotFile(const QString& device) const
{
    QMutexLocker lock(&m_mutex);
    // For device "D1", address 0 gives "D1.png" and address 2 gives "D1.2.png".
    return device + (m_address == 0 ? QString() : QStringLiteral(".%1").arg(m_address)) + QStringLiteral(".png");
}

void ServiceScreenshots::countServed(qint64 bytes, int status)
{
    QMutexLocker lock(&m_mutex);
    m_bytesServed += bytes;
    // 304 is HTTP's "Not Modified", the answer to a client whose copy is still current.
    if (status == 304)
        ++m_notModified;
}

qint64 ServiceScreenshots::bytesServed() const
{
    QMutexLocker lock(&m_mutex);
    return m_bytesServed;
}

int ServiceScreenshots::notModifiedAnswers() const
{
    QMutexLocker lock(&m_mutex);
    return m_notModified;
}

void ServiceScreenshots::clearServed()
{
    QMutexLocker lock(&m_mutex);
    m_bytesServed = 0;
    m_notModified = 0;
}

QByteArray ServiceScreenshots::etagOf(const QByteArray& body)
{
    // The double quotes are part of an ETag's syntax in HTTP.
    return '"' + QCryptographicHash::hash(body, QCryptographicHash::Md5).toHex() + '"';
}

QByteArray ServiceScreenshots::etagFor(const QByteArray& body) const
{
    {
        QMutexLocker lock(&m_mutex);
        // The bytes held here are shared, hence unchanged: the same buffer has the same ETag.
        if (body.constData() == m_etagBody.constData() && body.size() == m_etagBody.size())
            return m_etag;
    }
    // Hashed without the mutex so a large body does not block other calls. Two threads may hash
    // the same body at once, but they store the same result.
    const QByteArray etag = etagOf(body);
    QMutexLocker lock(&m_mutex);
    // Keeping this copy also keeps the buffer alive, so its address cannot be reused for other
    // bytes and match by accident.
    m_etagBody = body;
    m_etag = etag;
    return etag;
}

QByteArray ServiceScreenshots::lastModifiedFor(const QByteArray& body) const
{
    // Must come before the lock, since etagFor() takes the same mutex.
    const QByteArray etag = etagFor(body);
    QMutexLocker lock(&m_mutex);
    // Compares content and not buffers: equal bytes in a new buffer keep their date.
    if (etag != m_modifiedEtag) {
        // Dates count whole seconds: bytes changed within the second of the last change get the next one.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // After a change at 10:00:00.4, one at 10:00:00.9 is dated 10:00:01.4 and so shows the
        // next second. Changes in quick succession can push the date ahead of the clock.
        m_modified = m_modified.isValid() && m_modified.addSecs(1) > now ? m_modified.addSecs(1) : now;
        m_modifiedEtag = etag;
    }
    // The C locale gives the English day and month names that HTTP dates need, whatever the
    // system's language.
    return QLocale::c().toString(m_modified, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'")).toLatin1();
}

QByteArray ServiceScreenshots::changingEtag()
{
    QMutexLocker lock(&m_mutex);
    // Counts up with every call, so an ETag a client kept from an earlier answer does not match
    // the next one.
    return "\"answer-" + QByteArray::number(++m_answers) + '"';
}

int ServiceScreenshots::shot() const
{
    QMutexLocker lock(&m_mutex);
    return m_shot;
}

ServiceScreenshots::Task ServiceScreenshots::task() const
{
    QMutexLocker lock(&m_mutex);
    return m_task;
}

void ServiceScreenshots::setWithoutAddress(const QStringList& devices)
{
    QMutexLocker lock(&m_mutex);
    m_withoutAddress = devices;
}

bool ServiceScreenshots::withoutAddress(const QString& device) const
{
    QMutexLocker lock(&m_mutex);
    return m_withoutAddress.contains(device);
}

QString ServiceScreenshots::refusal() const
{
    QMutexLocker lock(&m_mutex);
    return m_refusal;
}

qint64 ServiceScreenshots::expireTime() const
{
    QMutexLocker lock(&m_mutex);
    return m_expireTime;
}

bool ServiceScreenshots::addressQuery() const
{
    QMutexLocker lock(&m_mutex);
    return m_addressQuery;
}

ServiceScreenshots::Host ServiceScreenshots::host() const
{
    QMutexLocker lock(&m_mutex);
    return m_host;
}

QColor ServiceScreenshots::pictureColour()
{
    return QColor(0x33, 0x66, 0xCC);
}

QByteArray ServiceScreenshots::picture() const
{
    QMutexLocker lock(&m_mutex);
    // The last picture is reused until the size changes. Drawing happens under the mutex, so a
    // second caller waits and gets the finished picture.
    if (m_pictureSize == m_size)
        return m_picture;
    // A phone screen in one colour with a lighter status bar, so a scaled copy is easy to recognise.
    QImage image(m_size, QImage::Format_RGB32);
    image.fill(pictureColour());
    QPainter painter(&image);
    // The bar takes a twentieth of the height: 64 rows of 1280. Below 20 rows the division gives
    // no bar.
    painter.fillRect(QRect(0, 0, m_size.width(), m_size.height() / 20), pictureColour().lighter(150));
    painter.end();
    m_picture = png(image);
    m_pictureSize = m_size;
    return m_picture;
}

QByteArray ServiceScreenshots::png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    image.save(&buffer, "PNG");
    return bytes;
}

namespace {

// The CRC-32 that PNG chunks use, computed bit by bit without a table, which is fast enough for a
// few bytes.
quint32 crc32(const char* data, int size)
{
    quint32 crc = 0xffffffffu;
    for (int i = 0; i < size; ++i) {
        // The cast stops a negative char from being sign-extended into the upper bits.
        crc ^= quint8(data[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void putBigEndian(QByteArray& bytes, int at, quint32 value)
{
    // Shifts by 24, 16, 8 and 0 bits, so 1080 (0x438) is stored as 00 00 04 38. The four bytes
    // must exist already.
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char(value >> (24 - 8 * i));
}

} // namespace

// Makes a small PNG whose header claims the given size while its pixel data is still that of a
// single pixel, with a checksum that fits the changed header.
QByteArray ServiceScreenshots::pngAnnouncing(QSize size)
{
    // Signature (8), then the IHDR chunk: length (4), "IHDR" (4), width and height (4 each), 5 more bytes, CRC.
    QByteArray bytes = png(QImage(1, 1, QImage::Format_RGB32));
    // Signature and length fill bytes 0 to 11, so the type starts at 12 and the data at 16; its 13
    // bytes end where the CRC begins, at 29.
    constexpr int typeAt = 12;
    constexpr int widthAt = 16;
    constexpr int crcAt = 29;
    putBigEndian(bytes, widthAt, quint32(size.width()));
    putBigEndian(bytes, widthAt + 4, quint32(size.height()));
    // Computed after both sizes are written, over the type and data (17 bytes); a stale CRC would
    // make decoders reject the header before they look at the size.
    putBigEndian(bytes, crcAt, crc32(bytes.constData() + typeAt, crcAt - typeAt));
    return bytes;
}
