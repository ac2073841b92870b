/*
 * Copies each frame as it arrives and keeps the newest one, together with the band numbers of all,
 * behind a mutex.
 */
#include "framecollector.h"

#include "simphonepicture.h"

FrameCollector::FrameCollector(QSize size)
{
    setDstFormat(-1, size.width(), size.height(), 0);
}

FrameCollector::Frame FrameCollector::last() const
{
    QMutexLocker lock(&m_mutex);
    return m_last;
}

int FrameCollector::count() const
{
    QMutexLocker lock(&m_mutex);
    return m_numbers.size();
}

QList<int> FrameCollector::numbers() const
{
    QMutexLocker lock(&m_mutex);
    return m_numbers;
}

void FrameCollector::onFrame()
{
    if (m_closed)
        ++m_late;
    Frame frame;
    lockFrameBuffer();
    // This QImage only borrows the player's memory. copy() must therefore run before the buffer is
    // unlocked.
    frame.image = QImage(frameBuffer(), frameWidth(), frameHeight(), QImage::Format_ARGB32).copy();
    frame.video = QSize(videoWidth(), videoHeight());
    frame.timestampUs = frameTimestampUs();
    unlockFrameBuffer();
    // Read from the copy, with neither lock held.
    const int number = SimPhonePicture::frameNumber(frame.image);
    QMutexLocker lock(&m_mutex);
    m_last = frame;
    m_numbers.append(number);
}
