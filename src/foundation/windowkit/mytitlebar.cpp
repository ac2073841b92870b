/*
 * Paints a title strip over its parent window, drags that window with the mouse and turns button
 * clicks into signals. It never minimises, maximises or closes anything itself: the click handlers
 * swap the maximise and restore buttons where that applies, then emit a signal for the window to
 * act on. With button type 1, which of those two buttons is hidden also records whether the window
 * counts as maximised, and dragging and double-clicking read it back. The title is kept whole
 * beside the shortened text on the label, so that it can be cut afresh whenever the label's width
 * changes.
 */
#include "mytitlebar.h"

#include "resources.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTextDocument>

MyTitleBar::MyTitleBar(QWidget* parent) : QWidget(parent)
{
    initResources();
    iconLabel = new QLabel(this);
    titleLabel = new QLabel(this);
    titleLabel->setObjectName(QStringLiteral("TitleContent"));
    titleLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The label takes the room the buttons leave, not the room its whole text would want.
    titleLabel->setMinimumWidth(1);
    // The label's own width decides where the title is cut, and the layout changes it without a
    // call to this class, so eventFilter watches the label for resizes.
    titleLabel->installEventFilter(this);
    buttonMin = makeButton(QStringLiteral("ButtonMin"), QStringLiteral("最小化"));
    buttonRestore = makeButton(QStringLiteral("ButtonRestore"), QStringLiteral("还原"));
    buttonMax = makeButton(QStringLiteral("ButtonMax"), QStringLiteral("最大化"));
    buttonClose = makeButton(QStringLiteral("ButtonClose"), QStringLiteral("关闭"));

    auto* layout = new QHBoxLayout(this);
    for (QWidget* widget : {static_cast<QWidget*>(iconLabel), static_cast<QWidget*>(titleLabel),
                            static_cast<QWidget*>(buttonMin), static_cast<QWidget*>(buttonRestore),
                            static_cast<QWidget*>(buttonMax), static_cast<QWidget*>(buttonClose)})
        layout->addWidget(widget);
    layout->setContentsMargins(5, 1, 0, 0);
    layout->setSpacing(0);

    setFixedHeight(30);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);

    connect(buttonMin, &QPushButton::clicked, this, &MyTitleBar::onButtonMinClicked);
    connect(buttonRestore, &QPushButton::clicked, this, &MyTitleBar::onButtonRestoreClicked);
    connect(buttonMax, &QPushButton::clicked, this, &MyTitleBar::onButtonMaxClicked);
    connect(buttonClose, &QPushButton::clicked, this, &MyTitleBar::onButtonCloseClicked);
    loadStyleSheet(QStringLiteral("MyTitle"));
}

QPushButton* MyTitleBar::makeButton(const QString& name, const QString& toolTip)
{
    auto* button = new QPushButton(this);
    button->setObjectName(name);
    button->setFixedSize(30, 30);
    button->setToolTip(toolTip);
    return button;
}

void MyTitleBar::loadStyleSheet(const QString& name)
{
    const std::optional<QString> text = styleSheetText(name);
    if (text)
        setStyleSheet(*text);
    else
        qDebug().noquote() << "fail to loadStyleSheet:" + name;
}

void MyTitleBar::setBackgroundColor(int r, int g, int b)
{
    colorR = r;
    colorG = g;
    colorB = b;
    update();
}

// Type 1 shows maximise and hides restore, so setting it also puts the bar back into its
// unmaximised state. A type such as -1 or 3 passes every test and shows all four buttons.
void MyTitleBar::setButtonType(int type)
{
    buttonType = type;
    buttonMin->setVisible(type != 2);
    buttonRestore->setVisible(type < 0 || type > 2);
    buttonMax->setVisible(type != 0 && type != 2);
    buttonClose->setVisible(true);
}

void MyTitleBar::setTitleContent(const QString& text, int pointSize)
{
    QFont font = titleLabel->font();
    // The font is set before elideTitle runs, because the cut is measured with the label's font
    // metrics.
    font.setPointSize(pointSize);
    titleLabel->setFont(font);
    fullTitle = text;
    elideTitle();
}

void MyTitleBar::elideTitle()
{
    // Markup is passed on whole: a cut by width would count the tags as text and could end inside
    // one.
    if (Qt::mightBeRichText(fullTitle)) {
        titleLabel->setText(fullTitle);
        return;
    }
    const QString shown = titleLabel->fontMetrics().elidedText(fullTitle, Qt::ElideRight, titleLabel->contentsRect().width());
    titleLabel->setText(shown);
    // An empty tool tip clears the one left by an earlier, longer title or a narrower label.
    titleLabel->setToolTip(shown == fullTitle ? QString() : fullTitle);
}

bool MyTitleBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == titleLabel && event->type() == QEvent::Resize)
        elideTitle();
    return QWidget::eventFilter(watched, event);
}

// Only stored here; paintEvent applies it when it next runs.
void MyTitleBar::setWindowBorderWidth(int width)
{
    windowBorderWidth = width;
}

void MyTitleBar::saveRestoreInfo(const QPoint& pos, const QSize& size)
{
    restorePos = pos;
    restoreSize = size;
}

void MyTitleBar::getRestoreInfo(QPoint& pos, QSize& size) const
{
    pos = restorePos;
    size = restoreSize;
}

void MyTitleBar::showRestoreButton(bool restore)
{
    buttonMax->setVisible(!restore);
    buttonRestore->setVisible(restore);
}

void MyTitleBar::onButtonMinClicked()
{
    emit signalButtonMinClicked();
}

void MyTitleBar::onButtonRestoreClicked()
{
    // The buttons are swapped before the signal goes out, so a directly connected slot already
    // finds the bar in its new state.
    showRestoreButton(false);
    emit signalButtonRestoreClicked();
}

void MyTitleBar::onButtonMaxClicked()
{
    showRestoreButton(true);
    emit signalButtonMaxClicked();
}

void MyTitleBar::onButtonCloseClicked()
{
    emit signalButtonCloseClicked();
}

void MyTitleBar::mousePressEvent(QMouseEvent* event)
{
    // A maximised window (maximise button replaced by restore) is not dragged.
    if (buttonType != 1 || !buttonMax->isHidden()) {
        isPressed = true;
        startMovePos = event->globalPos();
    }
    QWidget::mousePressEvent(event);
}

void MyTitleBar::mouseMoveEvent(QMouseEvent* event)
{
    if (!isPressed || !parentWidget())
        return;
    // Global coordinates are needed because the bar travels with the window, which would shift
    // local ones under the pointer. Pressed at (100, 50) and moved to (110, 45), the window goes
    // by (10, -5).
    const QPoint global = event->globalPos();
    parentWidget()->move(parentWidget()->pos() + (global - startMovePos));
    // Each move counts from the last one; without this the distance already covered would be added
    // again.
    startMovePos = global;
}

void MyTitleBar::mouseReleaseEvent(QMouseEvent*)
{
    isPressed = false;
}

void MyTitleBar::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (buttonType == 1) {
        // isHidden reports only an explicit hide, while isVisible would also be false whenever the
        // parent is not shown.
        if (!buttonMax->isHidden())
            onButtonMaxClicked();
        else
            onButtonRestoreClicked();
    }
    // The base handler calls mousePressEvent, which now tests the swapped buttons: a window just
    // maximised starts no drag, one just restored can be dragged with the button still down.
    QWidget::mouseDoubleClickEvent(event);
}

void MyTitleBar::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath background;
    background.addRoundedRect(QRectF(rect()), 3, 3);
    painter.fillPath(background, QColor(colorR, colorG, colorB));

    // The bar follows its parent's width from here: a parent 400 wide with a border of 2 gives
    // 398. The comparison matters, since setting the width on every paint could bring on further
    // layout and painting.
    if (parentWidget() && width() != parentWidget()->width() - windowBorderWidth)
        setFixedWidth(parentWidget()->width() - windowBorderWidth);

    painter.setPen(QPen(QColor(128, 128, 128), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    // Drawn after the fill, which would otherwise cover it.
    painter.drawLine(0, 0, width(), 0);
    QWidget::paintEvent(event);
}
