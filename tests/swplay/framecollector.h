#pragma once

#include "swplay.h"

#include <QImage>
#include <QList>
#include <QMutex>

#include <atomic>

// A display that copies every frame out of the player's buffer, as the client's sink does, and reads the
// frame number band of each. After close(), every frame is counted as late.
class FrameCollector : public VideoDisplayWinBase {
public:
    struct Frame {
        QImage image;
        QSize video;
        qint64 timestampUs = 0;
    };

    explicit FrameCollector(QSize size);

    Frame last() const;
    int count() const;
    // Band numbers of the frames so far, oldest first.
    QList<int> numbers() const;

    void close() { m_closed = true; }
    int late() const { return m_late; }

    void onFrame() override;

private:
    mutable QMutex m_mutex;
    Frame m_last;
    QList<int> m_numbers;
    std::atomic<bool> m_closed{false};
    std::atomic<int> m_late{0};
};
