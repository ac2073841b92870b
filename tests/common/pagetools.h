#pragma once
// Waiting on real web pages in tests: a script's result, and a page's first frame on screen.

#include <QJsonArray>
#include <QJsonDocument>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>
#include <QtTest>

#include <memory>

namespace pagetools {

// The result of `script` on `page`; an invalid value when it did not come within 10 s.
inline QVariant evaluate(QWebEnginePage* page, const QString& script)
{
    struct Outcome {
        bool done = false;
        QVariant value;
    };
    auto outcome = std::make_shared<Outcome>();
    page->runJavaScript(script, [outcome](const QVariant& value) {
        outcome->value = value;
        outcome->done = true;
    });
    [[maybe_unused]] const bool done = QTest::qWaitFor([&] { return outcome->done; }, 10000);
    return outcome->value;
}

// True once `widget` shows a pixel of `colour` (the page has painted).
inline bool shows(QWidget* widget, QColor colour)
{
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb wanted = colour.rgb();
    for (int y = 0; y < image.height(); y += 2) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); x += 2) {
            if ((line[x] & 0xffffff) == (wanted & 0xffffff))
                return true;
        }
    }
    return false;
}

// Waits until `widget` shows a button of the test service's pages (their blue: the page has painted), at
// most `timeoutMs`. Looks every 100 ms: each look renders the page's view at once, and a look every few
// milliseconds while a page loads under the sanitizers made thousands of such renders.
inline bool waitUntilPainted(QWidget* widget, int timeoutMs)
{
    const QColor buttonBlue(0x1E, 0x6F, 0xD9);
    QDeadlineTimer deadline(timeoutMs);
    while (!shows(widget, buttonBlue)) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(100);
    }
    return true;
}

// Where the page element `selector` names lies in `view`, in the view's coordinates, while the user sees it whole:
// inside the view and, with `within` (a box whose content scrolls), inside that box; null otherwise.
inline QRect shownElement(QWebEngineView* view, const QString& selector, const QString& within = QString())
{
    const QString names = QString::fromUtf8(QJsonDocument(QJsonArray{selector, within}).toJson(QJsonDocument::Compact));
    const QVariantList box = evaluate(view->page(), QStringLiteral(
        "(function (names) {"
        " const element = document.querySelector(names[0]);"
        " if (!element) return [];"
        " const r = element.getBoundingClientRect();"
        " const b = names[1] ? document.querySelector(names[1]).getBoundingClientRect()"
        "                    : { left: 0, top: 0, right: innerWidth, bottom: innerHeight };"
        " return [r.left, r.top, r.width, r.height, Math.max(b.left, 0), Math.max(b.top, 0),"
        "         Math.min(b.right, innerWidth), Math.min(b.bottom, innerHeight)];"
        "})(%1)").arg(names)).toList();
    if (box.size() != 8)
        return QRect();
    const QRectF element(box[0].toReal(), box[1].toReal(), box[2].toReal(), box[3].toReal());
    const QRectF seen(QPointF(box[4].toReal(), box[5].toReal()), QPointF(box[6].toReal(), box[7].toReal()));
    return seen.contains(element) ? element.toAlignedRect() : QRect();
}

} // namespace pagetools
