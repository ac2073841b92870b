#include "mymessagebox.h"

#include "boxqueue.h"
#include "keyhold.h"
#include "mytitlebar.h"
#include "ownedwindows.h"
#include "screenplacement.h"
#include "ui_mymessagebox.h"
#include "windowhints.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTimer>

#include <algorithm>

namespace {

// The grey band behind the buttons starts this far above them.
constexpr int bandAboveButtons = 12;
// What each line of the text adds to the box's least height.
constexpr int lineHeight = 20;

// Where a box opened over another one stands: this much lower and further right.
constexpr int cascadeStep = 24;
// How close two boxes' corners may be before the later one moves on.
constexpr int sameSpot = 8;

MessageBoxLook& currentLook()
{
    static MessageBoxLook look;
    return look;
}

} // namespace

void MyMessageBox::setLook(const MessageBoxLook& look)
{
    currentLook() = look;
}

MyMessageBox::MyMessageBox(QWidget* parent) : BaseWindow(parent), ui(new Ui::MyMessageBox), keyHold(new KeyHold(this))
{
    ui->setupUi(this);
    titleBar->move(1, 0);
    titleBar->setWindowBorderWidth(2);
    titleBar->setBackgroundColor(246, 250, 255);
    titleBar->setButtonType(2);
    titleBar->setFixedWidth(width());
    loadStyleSheet(QStringLiteral("MyMessageBox/MyMessageBox"));
    belongTo(this, parent);
    ui->inputContent->hide();
    connect(ui->pButtonOk, &QPushButton::clicked, this, &MyMessageBox::onOkClicked);
    connect(ui->pButtonCancel, &QPushButton::clicked, this, &MyMessageBox::onCancelClicked);
    // Space on a focused button clicks it: held like Enter.
    ui->pButtonOk->installEventFilter(this);
    ui->pButtonCancel->installEventFilter(this);
    applyLook();
}

void MyMessageBox::applyLook()
{
    const MessageBoxLook& look = currentLook();
    if (!look.labelStyle.isEmpty()) {
        ui->MessageIcon->setStyleSheet(look.labelStyle);
        ui->MessageContent->setStyleSheet(look.labelStyle);
    }
    if (!look.buttonStyle.isEmpty()) {
        ui->pButtonOk->setStyleSheet(look.buttonStyle);
        ui->pButtonCancel->setStyleSheet(look.buttonStyle);
    }
}

MyMessageBox::~MyMessageBox()
{
    // Destroyed while exec waits (its parent went away): let exec return.
    if (eventLoop)
        eventLoop->exit(0);
    delete ui;
}

void MyMessageBox::setTitle(const QString& title, int pointSize)
{
    titleBar->setTitleContent(title, pointSize);
    // The task bar and window list show the title as plain text, also when the bar shows it as rich text.
    setWindowTitle(Qt::mightBeRichText(title) ? QTextDocumentFragment::fromHtml(title).toPlainText() : title);
}

void MyMessageBox::setContent(const QString& text)
{
    ui->MessageContent->setText(text);
}

void MyMessageBox::addLine(const QString& line)
{
    setContent(ui->MessageContent->text() + QLatin1Char('\n') + line);
    setMinimumHeight(minimumHeight() + lineHeight);
}

void MyMessageBox::setIconType(int type)
{
    switch (type) {
    case 0:
        ui->MessageIcon->hide();
        break;
    case 1:
        ui->MessageIcon->setPixmap(QPixmap(QStringLiteral(":/resource/msg/MyMessageBox/warnning.png")));
        break;
    case 2:
        ui->MessageIcon->setPixmap(QPixmap(currentLook().secondIcon));
        break;
    case 3:
        ui->MessageIcon->hide();
        ui->inputContent->show();
        ui->inputContent->setFocus(Qt::OtherFocusReason);
        break;
    default:
        break;
    }
}

void MyMessageBox::setButtonType(int type)
{
    buttonType = type;
    switch (type) {
    case 0:
        ui->pButtonOk->setText(QStringLiteral("确定"));
        ui->pButtonCancel->hide();
        break;
    case 1:
        ui->pButtonOk->setText(QStringLiteral("确定"));
        ui->pButtonCancel->setText(QStringLiteral("取消"));
        break;
    case 3:
        ui->pButtonOk->setText(QStringLiteral("随机修改机型"));
        ui->pButtonCancel->setText(QStringLiteral("指定修改机型"));
        break;
    default:
        break;
    }
}

int MyMessageBox::exec()
{
    setWindowModality(Qt::WindowModal);
    BoxQueue::openInTurn(this);
    // The loop lives here rather than in the box, so destroying the box while it runs ends it safely.
    const QPointer<MyMessageBox> self(this);
    QEventLoop loop;
    eventLoop = &loop;
    loop.exec();
    if (!self)
        return 1;
    eventLoop = nullptr;
    inputText = ui->inputContent->text();
    return result;
}

void MyMessageBox::onOkClicked()
{
    result = buttonType == 3 ? 2 : 0;
    close();
}

void MyMessageBox::onCancelClicked()
{
    result = buttonType == 3 ? 3 : 1;
    close();
}

void MyMessageBox::closeEvent(QCloseEvent* event)
{
    if (eventLoop)
        eventLoop->exit(0);
    event->accept();
}

void MyMessageBox::keyPressEvent(QKeyEvent* event)
{
    if (keyHold->holdsBack(event)) {
        KeyHold::refuse(event->key());
        return;
    }
    switch (event->key()) {
    case Qt::Key_Escape:
        close();
        break;
    // The first button is the default one, also where the focus is on the other: the box is no dialog whose
    // buttons would take Enter themselves.
    case Qt::Key_Return:
    case Qt::Key_Enter:
        onOkClicked();
        break;
    default:
        // A letter meant for the field the user typed in before the box came goes nowhere here.
        if (!event->text().isEmpty() && event->text().at(0).isPrint())
            KeyHold::refuse(event->key());
        else
            BaseWindow::keyPressEvent(event);
    }
}

bool MyMessageBox::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && keyHold->holdsBack(static_cast<QKeyEvent*>(event))) {
        KeyHold::refuse(static_cast<QKeyEvent*>(event)->key());
        return true;
    }
    return BaseWindow::eventFilter(watched, event);
}

void MyMessageBox::showEvent(QShowEvent* event)
{
    // A box that waited its turn closes itself as long after it was first seen as after an instant turn.
    if (!shown && autoCloseMs > 0)
        QTimer::singleShot(autoCloseMs, this, &QWidget::close);
    shown = true;
    fitHeightToText();
    placeOverOwner();
    BaseWindow::showEvent(event);
}

void MyMessageBox::fitHeightToText()
{
    layout()->activate();
    const int needed = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width())
                                                     : layout()->totalSizeHint().height();
    resize(width(), qMax(needed, minimumHeight()));
}

// Over the window it belongs to, where that window is shown, so the answer is read where the user looks and on
// that window's screen; the primary screen's centre without one.
void MyMessageBox::placeOverOwner()
{
    QWidget* owner = ownerOf(this);
    QRect over = owner && owner->isVisible() ? frameOnScreen(owner->windowHandle()) : QRect();
    if (!over.isValid())
        over = owner && owner->isVisible() ? owner->frameGeometry() : QGuiApplication::primaryScreen()->geometry();
    moveOnScreen(this, besideOtherBoxes(centredOn(over, size())));
}

QPoint MyMessageBox::besideOtherBoxes(QPoint at) const
{
    QList<const MyMessageBox*> others;
    for (const QWidget* window : QApplication::topLevelWidgets()) {
        const auto* box = qobject_cast<const MyMessageBox*>(window);
        if (box && box != this && box->isVisible())
            others << box;
    }
    const auto taken = [&others](QPoint corner) {
        return std::any_of(others.cbegin(), others.cend(), [corner](const MyMessageBox* box) {
            return (box->frameGeometry().topLeft() - corner).manhattanLength() <= sameSpot;
        });
    };
    for (int step = 0; step <= others.size() && taken(at); ++step)
        at += QPoint(cascadeStep, cascadeStep);
    return at;
}

void MyMessageBox::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0xF6, 0xFA, 0xFF));
    const int bandTop = ui->pButtonOk->geometry().top() - bandAboveButtons;
    painter.fillRect(QRect(0, bandTop, width(), height() - bandTop), QColor(247, 247, 247));
    painter.setPen(QColor(204, 204, 204));
    painter.drawRect(0, 0, width() - 1, height() - 1);
    painter.fillRect(QRect(0, 0, width(), 2), QColor(15, 151, 255));
    QWidget::paintEvent(event);
}

MyMessageBox* MyMessageBox::create(QWidget* parent, const QString& title, const QString& text, int iconType,
                                   int buttonType)
{
    auto* box = new MyMessageBox(parent);
    box->setTitle(title, currentLook().titlePointSize);
    box->setContent(text);
    box->setIconType(iconType);
    box->setButtonType(buttonType);
    box->setMinimumHeight(lineHeight * text.count(QLatin1Char('\n')) + 70);
    return box;
}

int MyMessageBox::run(MyMessageBox* box, bool modal)
{
    if (!modal) {
        box->setAttribute(Qt::WA_DeleteOnClose);
        BoxQueue::openInTurn(box);
        return -1;
    }
    const QPointer<MyMessageBox> guard(box);
    const int answer = box->exec();
    delete guard.data();
    return answer;
}

int MyMessageBox::showMyMessageBox(QWidget* parent, const QString& title, const QString& text, int iconType,
                                   int buttonType, bool modal, int autoCloseMs)
{
    MyMessageBox* box = create(parent, title, text, iconType, buttonType);
    box->autoCloseMs = qMax(autoCloseMs, 0);
    return run(box, modal);
}

MyMessageBox* MyMessageBox::notice(QWidget* parent, const QString& title, const QString& text, int iconType)
{
    MyMessageBox* box = create(parent, title, text, iconType, 0);
    box->setAttribute(Qt::WA_DeleteOnClose);
    return box;
}

MyMessageBox* MyMessageBox::createCentered(QWidget* parent, const QString& title, const QString& text, int iconType,
                                           int buttonType)
{
    // Texts the service sends: shown as text, so markup in them cannot load local files or pictures.
    const QString centredTitle =
        QStringLiteral("<div style=\"text-align:center;\"><b>%1</b></div>").arg(title.toHtmlEscaped());
    MyMessageBox* box = create(parent, centredTitle, text, iconType, buttonType);
    box->ui->MessageContent->setTextFormat(Qt::PlainText);
    box->setMinimumHeight(lineHeight * text.count(QLatin1Char('\n')) + 170);
    int longestLine = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        longestLine = qMax(longestLine, line.size());
    box->setMinimumWidth(qMax(700, 10 * longestLine + 50));
    return box;
}

int MyMessageBox::showMyMessageBoxCentered(QWidget* parent, const QString& title, const QString& text, int iconType,
                                           int buttonType, bool modal)
{
    return run(createCentered(parent, title, text, iconType, buttonType), modal);
}

void MyMessageBox::openCentered(QWidget* parent, const QString& title, const QString& text, int iconType)
{
    MyMessageBox* box = createCentered(parent, title, text, iconType, 0);
    box->setWindowModality(Qt::WindowModal);
    run(box, false);
}
