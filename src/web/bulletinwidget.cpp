/*
 * Scrolls a downloaded notice across a fixed strip. fetchNotice runs the transfer on the global
 * pool and queues the outcome to the GUI thread, where applyFetched passes a new text to
 * setBulletinContent. That method starts or stops the scroll timer, whose ticks move `position`
 * and ask for a repaint, and paintEvent draws the text wherever drawPositions says. The widget's
 * state is read and changed on the GUI thread only, so it has no lock.
 */
#include "bulletinwidget.h"

#include "curltransfer.h"
#include "globals.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QPointer>
#include <QThreadPool>

namespace {

constexpr int stripHeight = 30;
constexpr int scrollTickMs = 50;
// 2 px every 50 ms make about 40 px per second.
constexpr int scrollStepPx = 2;
constexpr int refreshMs = 30 * 60 * 1000;
constexpr int fetchTimeoutMs = 10000;
// Keeps a gap between the end of one pass and the start of the next.
const QString trailingBlanks(5, QLatin1Char(' '));

// On a worker. Empty optional when the transfer failed; an empty body is a notice of its own (none).
std::optional<QString> downloadNotice(const QString& url)
{
    CurlRequest request{url, std::nullopt, fetchTimeoutMs};
    // An HTTP error status then counts as a failed transfer, so the body of an error page does not
    // become the notice.
    request.failOnHttpError = true;
    const CurlResult transfer = curlTransferRetrying(request);
    if (!transfer.ok()) {
        qDebug().noquote() << "Notice not fetched:" << transfer.error;
        return std::nullopt;
    }
    return QString::fromUtf8(transfer.body);
}

} // namespace

BulletinWidget::BulletinWidget(QWidget* parent) : QWidget(parent), scrollTimer(new QTimer(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    setFixedHeight(stripHeight);
    setStyleSheet(QStringLiteral("\n        BulletinWidget {\n            background-color: transparent;\n        }\n    "));
    connect(scrollTimer, &QTimer::timeout, this, &BulletinWidget::scrollStep);
    fetchNotice();
    refreshTimer = new QTimer(this);
    connect(refreshTimer, &QTimer::timeout, this, &BulletinWidget::fetchNotice);
    refreshTimer->start(refreshMs);
    // Clicks and pointer moves go to whatever lies beneath the strip.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QFont BulletinWidget::drawingFont()
{
    QFont font;
    font.setPixelSize(12);
    font.setWeight(57);
    return font;
}

QString BulletinWidget::noticeUrl()
{
    return makerHostOrigin() + QStringLiteral("/static/img/Notice2.txt");
}

void BulletinWidget::fetchNotice()
{
    // One transfer at a time; a refresh while one runs waits for the next round.
    if (fetching)
        return;
    fetching = true;
    // The address is worked out here, on the GUI thread; the worker gets only a copy of it and a
    // guarded pointer that it passes on without reading.
    QThreadPool::globalInstance()->start([self = QPointer<BulletinWidget>(this), url = noticeUrl()] {
        const std::optional<QString> notice = downloadNotice(url);
        // The pointer is read on the GUI thread only, where the widget may have gone meanwhile.
        QMetaObject::invokeMethod(qApp, [self, notice] {
            if (self)
                self->applyFetched(notice);
        }, Qt::QueuedConnection);
    });
}

void BulletinWidget::applyFetched(const std::optional<QString>& notice)
{
    // Cleared after a failure too; otherwise one failed transfer would block every later refresh.
    fetching = false;
    if (notice)
        setBulletinContent(*notice);
    emit noticeFetched(bool(notice));
}

void BulletinWidget::setBulletinContent(QString notice)
{
    // The blanks are left off an empty notice so that isEmpty still means there is nothing to
    // show.
    content = notice.isEmpty() ? QString() : notice + trailingBlanks;
    // Only a strip at rest starts at the right edge. A new text that arrives while one is
    // scrolling takes over at the current position, so the regular refresh does not restart the
    // pass.
    if (!content.isEmpty() && !scrolling) {
        position = width();
        scrollTimer->start(scrollTickMs);
        scrolling = true;
    } else if (content.isEmpty() && scrolling) {
        // Without a text there is nothing to move, so the timer stops instead of causing idle
        // repaints.
        scrollTimer->stop();
        scrolling = false;
        position = 0;
    }
    update();
}

int BulletinWidget::textWidth() const
{
    return QFontMetrics(drawingFont()).horizontalAdvance(content);
}

void BulletinWidget::scrollStep()
{
    position -= scrollStepPx;
    if (position < -textWidth())
        position = width();
    update();
}

QVector<int> BulletinWidget::drawPositions() const
{
    if (content.isEmpty())
        return {};
    QVector<int> positions{position};
    // With a strip of 300 px and a text of 500 px, position -100 puts the next copy at 400,
    // outside, so one copy is drawn; position -250 puts it at 250 and both are drawn.
    const int next = textWidth() + position;
    if (position < 0 && next < width())
        positions << next;
    return positions;
}

void BulletinWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(drawingFont());
    painter.setPen(QColor(QStringLiteral("#E0E0E0")));
    // drawText takes the baseline, not the top edge. With a height of 30 and an ascent of 12 this
    // gives 6 + 15 - 2 = 19.
    const int baseline = QFontMetrics(drawingFont()).ascent() / 2 + height() / 2 - 2;
    for (int x : drawPositions())
        painter.drawText(x, baseline, content);
}
