/*
 * Draws a window's title bar and does the work of its frame: dragging, minimising, maximising and
 * closing. Mouse events go to hitTestButtons first, and what it does not claim serves dragging or
 * the click that copies the device number. Painting picks one of three layouts: the control layout
 * in displayMode 1, the account layout when there is an account text, else a plain title.
 * initControlBtn supplies the buttons' pictures, sizes and actions, so it must run before they can
 * be used; each resize places them again at the right edge.
 */
#include "titlebar.h"

#include "exitmsgbox.h"
#include "theme.h"
#include "resources.h"

#include <QClipboard>
#include <QDateTime>
#include <QDebug>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QtMath>

#include <utility>

namespace {

// Size a button keeps when its picture is missing, so the window can still be minimised or closed.
const QSizeF missingImageSize(46, 39);

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Weights are on Qt 5's scale from 0 to 99, where 50 is normal and 75 is bold.
QFont pixelFont(int pixelSize, int weight)
{
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// The order-number box of the control layout, measured in `font`.
QRectF numberBoxFor(const QFont& font)
{
    // Wide enough for three digits, because paintControlLayout pads the number to three places.
    const QFontMetricsF metrics(font);
    return QRectF(5, 3, 3 * metrics.horizontalAdvance(QLatin1Char('0')) + 5, metrics.height() + 5);
}

QFont numberFont()
{
    return pixelFont(14, 75);
}

QFont infoFont()
{
    return pixelFont(10, 50);
}

// The control layout's first line, beside the number box: the title and the buttons. The information line
// takes the bar's whole width below it.
qreal firstLineHeight()
{
    return numberBoxFor(numberFont()).bottom() + 1;
}

QString infoText(const QString& remainTime, const QString& resolution, const QString& fps)
{
    // The numbered places let the remaining time, passed first, appear last in the line.
    return QStringLiteral("分辨率:%2 FPS:%3 剩余时间:%1 ").arg(remainTime, resolution, fps);
}

} // namespace

TitleBar::TitleBar(QWidget* parent) : QWidget(parent)
{
    initResources();
    titleFont.setWeight(75);
    titleFont.setPixelSize(20);
    // Without tracking, moves arrive only while a button is held, and hovering would go unnoticed.
    setAttribute(Qt::WA_MouseTracking);
}

void TitleBar::initControlBtn(const QString& minIcon, const QString& maxIcon, const QString& restoreIcon,
                              const QString& closeIcon, std::function<void()> closeHandler)
{
    for (TitleBarButton& button : buttons)
        button.state = 0;
    loadButtonImage(0, minIcon);
    loadButtonImage(1, maxIcon);
    loadButtonImage(2, restoreIcon);
    loadButtonImage(3, closeIcon);
    // Buttons point into images, with null for a picture that failed to load. toggleMaximized
    // swaps only these pointers, so calling this method again restores the initial assignment.
    buttons[0].image = images[0].isNull() ? nullptr : &images[0];
    buttons[1].image = images[1].isNull() ? nullptr : &images[1];
    restoreImage = images[2].isNull() ? nullptr : &images[2];
    buttons[2].image = images[3].isNull() ? nullptr : &images[3];

    buttons[0].action = [this] { minimizeWindow(); };
    buttons[1].action = [this] { toggleMaximized(); };
    // A handler passed in replaces defaultClose entirely, so exitPrompt has no effect then.
    if (closeHandler)
        buttons[2].action = std::move(closeHandler);
    else
        buttons[2].action = [this] { defaultClose(); };

    for (TitleBarButton& button : buttons)
        button.rect.setSize(button.image ? QSizeF(button.image->size()) : missingImageSize);
    layoutButtons();
}

void TitleBar::loadButtonImage(int slot, const QString& path)
{
    images[size_t(slot)] = QImage(path);
    if (images[size_t(slot)].isNull())
        qWarning().noquote() << QStringLiteral("无法载入资源文件") << path;
}

// Places the buttons side by side against the right edge: at width 400 with three buttons 46 wide,
// they start at 262, 308 and 354. In the control layout they are cut to the first line, leaving
// the information line free.
void TitleBar::layoutButtons()
{
    if (displayMode == 1) {
        for (TitleBarButton& button : buttons)
            button.rect.setHeight(firstLineHeight());
    }
    const qreal right = width();
    const qreal wClose = buttons[2].rect.width();
    const qreal wMax = buttons[1].rect.width();
    const qreal wMin = buttons[0].rect.width();
    buttons[0].rect.moveTopLeft(QPointF(right - wMin - wMax - wClose, 0));
    buttons[1].rect.moveTopLeft(QPointF(right - wMax - wClose, 0));
    buttons[2].rect.moveTopLeft(QPointF(right - wClose, 0));
}

bool TitleBar::windowMaximized() const
{
    return parentWindow && parentWindow->isMaximized();
}

void TitleBar::minimizeWindow()
{
    if (!locked && parentWindow)
        parentWindow->showMinimized();
}

void TitleBar::toggleMaximized()
{
    if (locked || !parentWindow)
        return;
    std::swap(buttons[1].image, restoreImage);
    if (windowMaximized() && !keepMaximized)
        parentWindow->showNormal();
    else
        parentWindow->showMaximized();
}

// Asks, or uses the stored exit mode when asking is turned off, and then minimises or closes.
// Dismissing the prompt leaves the window as it is.
void TitleBar::defaultClose()
{
    const QPointer<QWidget> window = parentWindow;
    if (!window)
        return;
    if (!exitPrompt) {
        window->close();
        return;
    }
    int choice = 0;
    if (ExitMsgBox::shouldPrompt()) {
        // The prompt runs its own event loop; should the window (and with it the prompt and this bar) be
        // destroyed meanwhile, nothing of them is touched afterwards.
        QPointer<ExitMsgBox> prompt = new ExitMsgBox(window);
        const int result = prompt->exec();
        if (!prompt || !window)
            return;
        if (result == QDialog::Accepted)
            choice = prompt->chosenOptions();
        delete prompt;
        if (result != QDialog::Accepted)
            return;
    } else {
        choice = ExitMsgBox::exitMode();
    }
    // Bit 2 selects minimising: a choice of 3 minimises, while 1 or the initial 0 closes the
    // window.
    if (choice & 2)
        window->showMinimized();
    else
        window->close();
}

void TitleBar::repaintButton(const TitleBarButton& button)
{
    const QRectF& r = button.rect;
    update(QRect(int(r.x()), int(r.y()), int(r.width()), int(r.height())));
}

// Button states are 0 for idle, 1 for under the pointer and 2 for pressed. The result is true only
// when a button was pressed, newly hovered or released, which tells the caller to stop. Moves skip
// the left button test because a move event reports no button of its own.
bool TitleBar::hitTestButtons(QMouseEvent* event, HitEvent kind)
{
    if (kind != HitEvent::Move && event->button() != Qt::LeftButton)
        return false;
    bool handled = false;
    const QPointF p = event->localPos();
    for (TitleBarButton& button : buttons) {
        const bool inside = button.rect.contains(p);
        if (kind == HitEvent::Press) {
            if (inside && button.state != 2) {
                button.state = 2;
                handled = true;
                repaintButton(button);
            }
            continue;
        }
        // Leaving a button resets it without claiming the event, so the same move can still drag
        // the window.
        if (!inside) {
            if (button.state != 0) {
                button.state = 0;
                repaintButton(button);
            }
            continue;
        }
        if (kind == HitEvent::Release) {
            // A close action may end the window, and this bar with it.
            const QPointer<TitleBar> self(this);
            if (button.action)
                button.action();
            // The button reference points into this bar, so it must not be touched once the bar is
            // gone.
            if (!self)
                return true;
            button.state = 0;
            handled = true;
            repaintButton(button);
        } else if (button.state != 1) {
            button.state = 1;
            handled = true;
            repaintButton(button);
        }
    }
    return handled;
}

void TitleBar::mousePressEvent(QMouseEvent* event)
{
    if (hitTestButtons(event, HitEvent::Press))
        return;
    if (!windowMaximized() && !moveDisabled) {
        if (event->button() == Qt::RightButton)
            return;
        dragOrigin = event->globalPos();
        dragging = true;
    }
    pressPos = event->pos();
    pressTime = nowMs();
}

void TitleBar::mouseMoveEvent(QMouseEvent* event)
{
    if (hitTestButtons(event, HitEvent::Move))
        return;
    const QPoint p = event->pos();
    const qint64 now = nowMs();
    // A fast drag can outrun the bar, so moves outside it still count for one second: after a last
    // inside move at 5000 ms, one at 5900 drags and one at 6001 is ignored. Since dragOrigin stays
    // put meanwhile, the window catches up when the pointer returns.
    if (p.x() > 0 && p.x() < width() && p.y() > 0 && p.y() < height())
        lastInsideTime = now;
    else if (now - lastInsideTime > 1000)
        return;
    if (!dragging || windowMaximized() || !parentWindow)
        return;
    const QPoint global = event->globalPos();
    // Each move shifts the window by the step since the last one: from (500, 300) to (510, 295) is
    // +10, -5. A null origin only records the point.
    if (!dragOrigin.isNull())
        parentWindow->move(parentWindow->pos() + (global - dragOrigin));
    dragOrigin = global;
}

void TitleBar::mouseReleaseEvent(QMouseEvent* event)
{
    if (hitTestButtons(event, HitEvent::Release))
        return;
    if (dragging && !windowMaximized()) {
        dragging = false;
        dragOrigin = QPoint();
    }
    copyDeviceIdOnClick(event);
}

// Only a quick click counts: released on the pixel where mousePressEvent recorded it, less than
// 200 ms later, in the control layout and with a number to copy.
void TitleBar::copyDeviceIdOnClick(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || event->pos() != pressPos || nowMs() - pressTime >= 200
        || deviceIdText.isEmpty() || displayMode != 1)
        return;
    const QRectF box = numberBoxFor(font());
    const qreal titleWidth = QFontMetricsF(pixelFont(12, 75)).horizontalAdvance(titleText);
    const QRectF clickArea(box.right() + 4, 3, titleWidth, QFontMetricsF(font()).height() + 5);
    if (!clickArea.contains(event->localPos()))
        return;
    QGuiApplication::clipboard()->setText(deviceIdText, QClipboard::Clipboard);
    emit copyFlagSig(QStringLiteral("已成功复制编号至剪切板"));
}

// No move event follows once the pointer is outside, so a highlighted button would otherwise stay
// highlighted.
void TitleBar::leaveEvent(QEvent* event)
{
    for (TitleBarButton& button : buttons)
        button.state = 0;
    update();
    QWidget::leaveEvent(event);
}

void TitleBar::resizeEvent(QResizeEvent* event)
{
    layoutButtons();
    QWidget::resizeEvent(event);
}

// The background goes first and the buttons last, so they lie over any text reaching beneath them.
void TitleBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.fillRect(rect(), backgroundColor());
    if (displayMode == 1)
        paintControlLayout(painter);
    else if (!accountText.isEmpty())
        paintAccountLayout(painter);
    else
        paintPlainLayout(painter);
    paintButtons(painter);
}

PaintedText TitleBar::controlTitle() const
{
    const QFont font = pixelFont(12, 75);
    const QRectF box = numberBoxFor(numberFont());
    QRectF rect(box.right() + 4, 3, width() - 200, QFontMetricsF(numberFont()).height() + 5);
    // A box the window puts on the bar (同步) would cover the title's end.
    for (const QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // A child starting at x 150 ends the title at 146, four pixels before it. The qMax keeps
        // the width from going negative when a child starts left of the title.
        if (!child->isHidden() && child->geometry().right() > rect.left() && child->y() < rect.bottom())
            rect.setRight(qMax(rect.left(), qMin(rect.right(), qreal(child->x() - 4))));
    }
    const QFontMetricsF metrics(font);
    const QString shown = metrics.elidedText(titleText, Qt::ElideRight, rect.width());
    // Too narrow for a letter and "…": the number box names the phone.
    return {metrics.horizontalAdvance(shown) <= rect.width() ? shown : QString(), font, rect};
}

PaintedText TitleBar::infoLine() const
{
    const qreal top = firstLineHeight();
    return {infoText(remainTimeText, resolutionText, fpsText), infoFont(), QRectF(2, top, width() - 4, height() - top)};
}

// Returns the designed height unless the two lines need more: with a first line of 26 and an
// information line of 14, a designed 39 becomes 40 and 45 stays. Rounding up avoids losing a
// fraction.
int TitleBar::controlLayoutHeight(int designed)
{
    // Measured on the line's own mix of scripts: the Chinese glyphs may come from a fallback font with taller
    // lines than the font the metrics alone describe.
    const QString sample = infoText(QStringLiteral("0天0时0分"), QStringLiteral("高"), QStringLiteral("0"));
    return qMax(designed, qCeil(firstLineHeight() + QFontMetrics(infoFont()).size(0, sample).height()));
}

void TitleBar::paintControlLayout(QPainter& painter)
{
    painter.setFont(numberFont());
    const QRectF box = numberBoxFor(numberFont());
    painter.fillRect(box, QColor(ColorPrimary_Control));
    painter.setPen(QColor(ColorFontWhite));
    // "7" is shown as 007, and text that is not a number as 000, since toInt returns 0.
    painter.drawText(box, Qt::AlignCenter, QStringLiteral("%1").arg(numberText.toInt(), 3, 10, QLatin1Char('0')));

    const PaintedText title = controlTitle();
    painter.setFont(title.font);
    painter.setPen(QColor(ColorFontDefault));
    painter.drawText(title.rect, Qt::AlignLeft | Qt::AlignVCenter, title.text);

    const PaintedText info = infoLine();
    painter.setFont(info.font);
    painter.setPen(QColor(ColorFontBlack));
    painter.drawText(info.rect, Qt::AlignLeft | Qt::AlignVCenter, info.text);
}

// Empty whenever paintEvent would choose another layout, so the list matches what is on screen.
// Each value starts where its label ends.
QList<PaintedText> TitleBar::accountTexts() const
{
    if (displayMode == 1 || accountText.isEmpty())
        return {};
    // A height of 60 puts the baselines at 28 and 48.
    const int firstBaseline = height() / 3 + 8;
    const int secondBaseline = (2 * height()) / 3 + 8;
    const QFont accountFont = pixelFont(16, 75);
    const QFont labelFont = pixelFont(12, 50);
    const QFont valueFont = pixelFont(12, 75);
    // Left of `x` on the line of `baseline`, as wide as the text's advance.
    auto placed = [](const QString& text, const QFont& font, qreal x, int baseline) {
        const QFontMetricsF metrics(font);
        // The top is the baseline minus the ascent, so top-aligned drawing puts texts of different
        // fonts on one line's common baseline.
        return PaintedText{text, font,
                           QRectF(x, baseline - metrics.ascent(), metrics.horizontalAdvance(text), metrics.height())};
    };
    const QString accountLabel = QStringLiteral("用户账号: ");
    const QString idLabel = QStringLiteral("ID: ");
    const QString siteLabel = QStringLiteral("官网: ");
    const PaintedText account = placed(accountLabel, accountFont, 20, firstBaseline);
    const PaintedText id = placed(idLabel, labelFont, 20, secondBaseline);
    const PaintedText idValue = placed(idText, valueFont, id.rect.right(), secondBaseline);
    const PaintedText site = placed(siteLabel, labelFont, idValue.rect.right() + 15, secondBaseline);
    return {account, placed(accountText, accountFont, account.rect.right(), firstBaseline), id, idValue, site,
            placed(websiteText, valueFont, site.rect.right(), secondBaseline)};
}

void TitleBar::paintAccountLayout(QPainter& painter)
{
    painter.setPen(QColor(255, 255, 255));
    for (const PaintedText& text : accountTexts()) {
        painter.setFont(text.font);
        // The rectangles are exactly as wide as the texts' advance, so clipping could cut glyphs
        // that reach beyond it.
        painter.drawText(text.rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text.text);
    }
}

void TitleBar::paintPlainLayout(QPainter& painter)
{
    painter.setPen(textColor());
    painter.setFont(titleFont);
    if (titleCentered) {
        painter.drawText(rect(), Qt::AlignCenter, titleText);
        return;
    }
    const int lineHeight = QFontMetrics(titleFont).height();
    // drawText with a point takes the baseline: a height of 39 and a line of 27 give 6 + 27 - 7 =
    // 26.
    painter.drawText(QPoint(40, (height() - lineHeight) / 2 + lineHeight - 7), titleText);
}

void TitleBar::paintButtons(QPainter& painter)
{
    for (int i = 0; i < 3; ++i) {
        if (locked && i != 2)
            continue;
        const TitleBarButton& button = buttons[i];
        const bool close = i == 2;
        if (button.state == 1)
            painter.fillRect(button.rect, close ? dangerColor() : backgroundColor().lighter(120));
        else if (button.state == 2)
            painter.fillRect(button.rect, close ? dangerColor().darker(120) : backgroundColor().lighter(110));
        if (button.image) {
            // A button lower than its picture shows the picture's middle, unscaled.
            QRectF source(QPointF(0, 0), button.rect.size());
            // For a picture of 46 x 39 in a button 26 high, the source runs from y 6.5 to 32.5.
            source.moveCenter(QRectF(button.image->rect()).center());
            painter.drawImage(button.rect, *button.image, source);
        }
    }
}

// fixedColors, when set, replaces the theme here and in the two methods below. The control
// layout's texts and number box take theme colours directly, so they do not follow it.
QColor TitleBar::backgroundColor() const
{
    return fixedColors ? fixedColors->background : QColor(ColorPrimary);
}

QColor TitleBar::textColor() const
{
    return fixedColors ? fixedColors->text : QColor(ColorFontDefault);
}

QColor TitleBar::dangerColor() const
{
    return fixedColors ? fixedColors->danger : QColor(ColorDanger);
}
