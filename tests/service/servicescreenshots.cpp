#include "servicescreenshots.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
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
}

void ServiceScreenshots::setPictureSize(QSize size)
{
    QMutexLocker lock(&m_mutex);
    m_size = size;
}

ServiceScreenshots::Task ServiceScreenshots::task() const
{
    QMutexLocker lock(&m_mutex);
    return m_task;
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
    if (m_pictureSize == m_size)
        return m_picture;
    // A phone screen in one colour with a lighter status bar, so a scaled copy is easy to recognise.
    QImage image(m_size, QImage::Format_RGB32);
    image.fill(pictureColour());
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, m_size.width(), m_size.height() / 20), pictureColour().lighter(150));
    painter.end();
    m_picture.clear();
    QBuffer buffer(&m_picture);
    image.save(&buffer, "PNG");
    m_pictureSize = m_size;
    return m_picture;
}
