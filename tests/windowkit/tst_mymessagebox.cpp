/*
 * Opens real message boxes, answers them as a user would, and checks the answer, looks, place,
 * lifetime and order of showing. A modal call blocks until its box is closed, so those tests hand
 * a callback to onModal, or arm a timer, before making the call; the callback works on the box
 * from inside the nested event loop. Calls that are not modal return -1 at once, and the test then
 * finds the box among its parent's children or the top-level widgets. Those boxes free themselves
 * on closing, hence the QPointers. The last tests drive the title bar that windows and boxes
 * share.
 */
#include "gltestmain.h"
#include "basewindow.h"
#include "boxqueue.h"
#include "keyhold.h"
#include "logcapture.h"
#include "modaldriver.h"
#include "mouse.h"
#include "mymessagebox.h"
#include "mytitlebar.h"
#include "screenframe.h"
#include "visualcheck.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>

namespace {

// The ways a box can end in the answers table. AutoClose stands for no user action: the box's own
// time has to close it.
enum class Close { OkButton, CancelButton, CloseBox, Escape, Enter, KeypadEnter, AutoClose };

// The search goes through nested children by object name and gives null when there is none.
// Callers use the result unchecked, so renaming a button in the box breaks them.
QPushButton* childButton(QWidget* box, const char* name)
{
    return box->findChild<QPushButton*>(QLatin1String(name));
}

void closeBox(QWidget* box, Close how)
{
    // A user's key comes once the box has been on screen for a moment.
    if (how == Close::Escape || how == Close::Enter || how == Close::KeypadEnter)
        QTRY_VERIFY(KeyHold::answersKeys(box));
    // Runs while the box is still open, inside the modal call; what is done here is what lets that
    // call return.
    switch (how) {
    case Close::OkButton:
        QTest::mouseClick(childButton(box, "pButtonOk"), Qt::LeftButton);
        break;
    case Close::CancelButton:
        QTest::mouseClick(childButton(box, "pButtonCancel"), Qt::LeftButton);
        break;
    case Close::CloseBox:
        QTest::mouseClick(childButton(box, "ButtonClose"), Qt::LeftButton);
        break;
    case Close::Escape:
        QTest::keyClick(box, Qt::Key_Escape);
        break;
    // Where the focus is: on the second button too, Enter means the first, the default one.
    case Close::Enter:
        // A real key goes to the focused widget, which matters for the prompt, where Enter has to
        // work from the text line. With no focus widget the box itself gets the key.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : box, Qt::Key_Return);
        break;
    case Close::KeypadEnter:
        // The focus is put on the cancel button on purpose: the table expects 0 for this row, not
        // the 1 that a click on the same button gives.
        childButton(box, "pButtonCancel")->setFocus();
        QTest::keyClick(childButton(box, "pButtonCancel"), Qt::Key_Enter, Qt::KeypadModifier);
        break;
    case Close::AutoClose:
        break;
    }
}

// What the box showed while it was open.
struct Seen {
    QString okText;
    QString cancelText; // empty when the button is hidden
    bool iconShown = false;
    bool inputShown = false;
};

// Must be called while the box is on screen: isVisible() is false for every child of a hidden
// window, so a later look would report no icon, line or second button.
Seen look(QWidget* box)
{
    const QPushButton* cancel = childButton(box, "pButtonCancel");
    // The values fill Seen in the order of its members, so reordering the struct means reordering
    // this list.
    return {childButton(box, "pButtonOk")->text(), cancel->isVisible() ? cancel->text() : QString(),
            box->findChild<QLabel*>(QStringLiteral("MessageIcon"))->isVisible(),
            box->findChild<QLineEdit*>(QStringLiteral("inputContent"))->isVisible()};
}

// About five lines in the box's 388 px: the restart notice the client shows, four times over.
const QString longText = QStringLiteral("云手机正在重启，重启期间无法操作，请稍候再试。").repeated(4);

// Waits until the parent's box is really on screen, as geometry, pictures and positions are only
// worth checking then. Null means either no box or one not exposed in time, so callers verify the
// result before using it.
MyMessageBox* shownBox(QWidget* parent)
{
    // Takes the first match, so it suits a parent that has a single box at the time of the call.
    auto* box = parent->findChild<MyMessageBox*>();
    if (box && !QTest::qWaitForWindowExposed(box))
        return nullptr;
    return box;
}

// Counts the times a window is shown into `shows`, which outlives the window.
class ShowCount : public QObject {
public:
    // The window becomes the parent and deletes this object with itself, so callers create it with
    // new and keep no pointer. The counter is held by reference and can still be read once the
    // window has freed itself.
    ShowCount(QWidget* window, int& shows) : QObject(window), shows(shows) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Sees only events sent to the window itself, not its children's, as the filter is
        // installed on that one object.
        shows += event->type() == QEvent::Show ? 1 : 0;
        // False lets the event go on to the window; true would swallow it.
        return false;
    }

private:
    int& shows;
};

// The message boxes, shown or not, other than `except`.
QList<MyMessageBox*> boxesBut(const QWidget* except)
{
    QList<MyMessageBox*> boxes;
    // Top-level widgets include hidden ones, so a box waiting for its turn is found, as is one
    // without a parent. The order of the list is not the order of creation.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        // With `except` null the second test holds for every box, so boxesBut(nullptr) gives them
        // all.
        if (auto* box = qobject_cast<MyMessageBox*>(top); box && box != except)
            boxes << box;
    }
    return boxes;
}

} // namespace

// Makes Close usable as a column type with addColumn and QFETCH. The macro specialises a Qt
// template, so it stands outside the namespaces and before the first use.
Q_DECLARE_METATYPE(Close)

class TestMyMessageBox : public QObject {
    Q_OBJECT

private slots:
    void answers_data()
    {
        // In sets 0 and 1 the first button answers 0, in set 3 it answers 2. The second button
        // answers 1 in set 1 and 3 in set 3. Close box, Escape and auto-close answer 1 in the sets
        // tried here, so in set 1 a caller can't tell them from the second button.
        QTest::addColumn<int>("buttonType");
        QTest::addColumn<int>("iconType");
        QTest::addColumn<Close>("close");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("okText");
        QTest::addColumn<QString>("cancelText");

        const QString ok = QStringLiteral("确定");
        const QString cancel = QStringLiteral("取消");
        const QString random = QStringLiteral("随机修改机型");
        const QString specified = QStringLiteral("指定修改机型");
        // An empty cancel text means that the second button must be hidden, since look() reports
        // the text of a visible one only.
        QTest::newRow("set 0, warning, ok") << 0 << 1 << Close::OkButton << 0 << ok << QString();
        QTest::newRow("set 0, question, close box") << 0 << 2 << Close::CloseBox << 1 << ok << QString();
        QTest::newRow("set 1, question, ok") << 1 << 2 << Close::OkButton << 0 << ok << cancel;
        QTest::newRow("set 1, warning, cancel") << 1 << 1 << Close::CancelButton << 1 << ok << cancel;
        QTest::newRow("set 1, no icon, escape") << 1 << 0 << Close::Escape << 1 << ok << cancel;
        QTest::newRow("set 0, warning, Enter") << 0 << 1 << Close::Enter << 0 << ok << QString();
        QTest::newRow("set 1, question, keypad Enter on the second button") << 1 << 2 << Close::KeypadEnter << 0 << ok << cancel;
        QTest::newRow("set 1, prompt, Enter in the line") << 1 << 3 << Close::Enter << 0 << ok << cancel;
        // Enter takes the first button in this set too, hence 2 and not 0.
        QTest::newRow("set 3, Enter") << 3 << 0 << Close::Enter << 2 << random << specified;
        QTest::newRow("set 1, prompt, auto-close") << 1 << 3 << Close::AutoClose << 1 << ok << cancel;
        QTest::newRow("set 3, random model") << 3 << 0 << Close::OkButton << 2 << random << specified;
        QTest::newRow("set 3, specified model") << 3 << 0 << Close::CancelButton << 3 << random << specified;
        QTest::newRow("set 3, close box") << 3 << 2 << Close::CloseBox << 1 << random << specified;
    }

    void answers()
    {
        QFETCH(int, buttonType);
        QFETCH(int, iconType);
        QFETCH(Close, close);
        QFETCH(int, answer);
        QFETCH(QString, okText);
        QFETCH(QString, cancelText);

        QWidget parent;
        parent.show();
        Seen seen;
        QObject driver;
        // Registered before the call below, which does not return until the box is closed.
        onModal(&driver, [&](QWidget* box) {
            // Read before closing: afterwards the children are no longer visible, and the box is
            // gone once the call returns.
            seen = look(box);
            closeBox(box, close);
        });
        // For the other rows -1 sets no time, so only closeBox ends the box; for AutoClose these
        // 300 ms are the only thing that does.
        const int autoCloseMs = close == Close::AutoClose ? 300 : -1;
        QCOMPARE(MyMessageBox::showMyMessageBox(&parent, QStringLiteral("提示"), QStringLiteral("内容"), iconType,
                                                buttonType, true, autoCloseMs),
                 answer);
        QCOMPARE(seen.okText, okText);
        QCOMPARE(seen.cancelText, cancelText);
        // Icon types 1 and 2 show a picture, 3 shows the text line in its place, and 0 shows
        // neither.
        QCOMPARE(seen.iconShown, iconType == 1 || iconType == 2);
        QCOMPARE(seen.inputShown, iconType == 3);
        // No event loop runs between the return and this check, so the box has to be gone by then,
        // not merely marked for later deletion.
        QVERIFY2(parent.findChildren<MyMessageBox*>().isEmpty(), "the box is freed when it returns");
    }

    void nonModalBoxReturnsAtOnceAndFreesItselfOnClose()
    {
        QWidget parent;
        const QString text = QStringLiteral("一\n二\n三\n四\n五");
        // -1 says that there is no answer yet, as distinct from 0 to 3, which name one.
        QCOMPARE(MyMessageBox::showMyMessageBox(&parent, QStringLiteral("提示"), text, 1, 0, false, -1), -1);
        // Turns null when the box is deleted, which is how the test sees the freeing without
        // touching a dead object.
        QPointer<MyMessageBox> box = parent.findChild<MyMessageBox*>();
        QVERIFY(box);
        QVERIFY(box->isVisible());
        // Five lines have four breaks, so the least height is 20 * 4 + 70 = 150.
        QCOMPARE(box->minimumHeight(), 20 * 4 + 70);
        box->close();
        // Retries with the event loop running, so a deletion put off until control returns to the
        // loop counts as well.
        QTRY_VERIFY(box.isNull());
    }

    void nonModalAutoCloseFreesTheBox()
    {
        QWidget parent;
        QCOMPARE(MyMessageBox::showMyMessageBox(&parent, QStringLiteral("提示"), QStringLiteral("x"), 0, 0, false, 50),
                 -1);
        QPointer<MyMessageBox> box = parent.findChild<MyMessageBox*>();
        // The 50 ms can't have ended the box yet: a timer fires only from the event loop, which
        // first runs in the next line.
        QVERIFY(box);
        QTRY_VERIFY(box.isNull());
    }

    void callerBuiltPromptKeepsItsBoxAndText()
    {
        QWidget parent;
        // Built by the caller and owned by the parent, which deletes it at the end of the test;
        // exec() must leave it alive, unlike the static call.
        auto* box = new MyMessageBox(&parent);
        box->setIconType(3);
        box->setButtonType(1);
        QObject driver;
        onModal(&driver, [](QWidget* modal) {
            QTest::keyClicks(modal->findChild<QLineEdit*>(QStringLiteral("inputContent")), QStringLiteral("group A"));
            // Closes with the second button, so the check of inputText below shows that the typed
            // text is kept even when the prompt is declined.
            QTest::mouseClick(childButton(modal, "pButtonCancel"), Qt::LeftButton);
        });
        QCOMPARE(box->exec(), 1);
        QCOMPARE(box->inputText, QStringLiteral("group A"));
        QVERIFY(!box->isVisible());
        QCOMPARE(parent.findChild<MyMessageBox*>(), box);
    }

    void parentDestroyedWhileOpenAnswersClosed()
    {
        // On the heap because the callback deletes it; a parent on the stack would be destroyed a
        // second time at the end of the test.
        auto* parent = new QWidget;
        parent->show();
        QObject driver;
        // Deletes the box's parent, and with it the box, while the modal call is still running.
        // That call must still come back, with 1 as for a closed box, without using either object
        // again.
        onModal(&driver, [parent](QWidget*) { delete parent; });
        QCOMPARE(MyMessageBox::showMyMessageBox(parent, QStringLiteral("提示"), QStringLiteral("内容"), 2, 1, true, -1),
                 1);
    }

    void centredVariantSizesByText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("minWidth");
        QTest::addColumn<int>("minHeight");
        QTest::newRow("80 characters, four breaks")
            << QString(80, QLatin1Char('a')) + QStringLiteral("\n\n\n\n") << 850 << 250;
        // Without a break the least height is 170; the four breaks of the row above add 20 each,
        // giving 250.
        QTest::newRow("60 characters") << QString(60, QLatin1Char('b')) << 700 << 170;
    }

    void centredVariantSizesByText()
    {
        QFETCH(QString, text);
        QFETCH(int, minWidth);
        QFETCH(int, minHeight);
        QWidget parent;
        QCOMPARE(MyMessageBox::showMyMessageBoxCentered(&parent, QStringLiteral("标题"), text, 0, 0, false), -1);
        MyMessageBox* box = parent.findChild<MyMessageBox*>();
        QVERIFY(box);
        QCOMPARE(box->minimumWidth(), minWidth);
        QCOMPARE(box->minimumHeight(), minHeight);
    }

    void everyVariantShowsItsWholeText_data()
    {
        // The rows mix icons, button sets and both layouts with long, short and broken texts; one
        // has a long title instead, which needs room of its own.
        QTest::addColumn<int>("iconType");
        QTest::addColumn<int>("buttonType");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("centred");
        const QString title = QStringLiteral("提示");
        QTest::newRow("set 0, warning, long text") << 1 << 0 << title << longText << false;
        QTest::newRow("set 1, question, long text") << 2 << 1 << title << longText << false;
        QTest::newRow("set 3, long text") << 0 << 3 << title << longText << false;
        QTest::newRow("set 1, text prompt") << 3 << 1 << title << QStringLiteral("云手机名称") << false;
        QTest::newRow("set 0, short text") << 1 << 0 << title << QStringLiteral("操作成功") << false;
        QTest::newRow("set 0, long title")
            << 1 << 0 << QStringLiteral("批量操作失败的云手机列表与原因说明，").repeated(3) << QStringLiteral("内容") << false;
        QTest::newRow("centred, set 0, long text") << 1 << 0 << title << longText << true;
        QTest::newRow("centred, set 1, three lines")
            << 2 << 1 << title << QStringLiteral("第一行\n第二行\n第三行") << true;
    }

    void everyVariantShowsItsWholeText()
    {
        QFETCH(int, iconType);
        QFETCH(int, buttonType);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(bool, centred);
        QWidget parent;
        if (centred)
            MyMessageBox::showMyMessageBoxCentered(&parent, title, text, iconType, buttonType, false);
        else
            MyMessageBox::showMyMessageBox(&parent, title, text, iconType, buttonType, false, -1);
        MyMessageBox* box = shownBox(&parent);
        QVERIFY(box);
        // Stands before the checks because a failed one leaves the function at once. The row's
        // name in the picture's name keeps the rows apart.
        visualcheck::keepPicture(box, QStringLiteral("messagebox-") + QLatin1String(QTest::currentDataTag()));
        VERIFY_LOOKS_RIGHT(box);
        QCOMPARE(box->windowTitle(), title);
        // Only the plain layout has a fixed width; the centred one widens with its text, as the
        // 700 and 850 above show.
        if (!centred)
            QCOMPARE(box->width(), 388);

        // geometry() is relative to a widget's own parent, so the comparisons below hold as long
        // as the text, title bar and button lie directly in the same widget.
        const QWidget* content = box->findChild<QLabel*>(QStringLiteral("MessageContent"));
        const QWidget* ok = childButton(box, "pButtonOk");
        QVERIFY2(content->geometry().top() >= box->findChild<MyTitleBar*>()->geometry().bottom(), "below the title");
        // bottom() is the last row inside the rectangle. With the button's top at 100, the text
        // may reach row 87 but not 88.
        QVERIFY2(content->geometry().bottom() < ok->geometry().top() - 12, "above the button band");
        for (const char* name : {"MessageIcon", "MessageContent", "inputContent"}) {
            const QWidget* widget = box->findChild<QWidget*>(QLatin1String(name));
            // Which of the three are shown depends on the icon type; a hidden one is skipped, as
            // its position means nothing.
            if (widget->isVisible())
                QVERIFY2(widget->geometry().left() >= 20, name);
        }
        box->close();
    }

    // The grey band lies behind the buttons whatever the box's height, and not behind the text.
    void buttonBandFollowsTheButtons_data()
    {
        QTest::addColumn<bool>("centred");
        QTest::newRow("plain") << false;
        QTest::newRow("centred") << true;
    }

    void buttonBandFollowsTheButtons()
    {
        QFETCH(bool, centred);
        QWidget parent;
        if (centred)
            MyMessageBox::showMyMessageBoxCentered(&parent, QStringLiteral("提示"), longText, 1, 0, false);
        else
            MyMessageBox::showMyMessageBox(&parent, QStringLiteral("提示"), longText, 1, 0, false, -1);
        MyMessageBox* box = shownBox(&parent);
        QVERIFY(box);
        // grab() has the widget draw itself into a picture, so other windows lying over the box do
        // not spoil the colours.
        const QImage picture = box->grab().toImage();
        // The grab counts device pixels where Qt scales.
        const auto colourAt = [&picture](int x, int y) {
            // With a ratio of 2, the point (5, 100) in widget coordinates is read at pixel (10,
            // 200).
            return QColor(picture.pixel(QPoint(x, y) * picture.devicePixelRatio()));
        };
        const QRect ok = childButton(box, "pButtonOk")->geometry();
        const QColor band(247, 247, 247);
        // Five pixels from the left is outside the 20 px margin kept free of icon and text, so the
        // colour read is the box's own background.
        QCOMPARE(colourAt(5, ok.center().y()), band);
        // 14 px above the button is just past the 12 px that the text has to keep from it, so here
        // the band must already have ended.
        QCOMPARE(colourAt(5, ok.top() - 14), QColor(0xF6, 0xFA, 0xFF));
        box->close();
    }

    // Centred over the window that asked; over one the user dragged half off the screen, still wholly on it.
    void opensOverItsParentWindow_data()
    {
        QTest::addColumn<bool>("atTheEdge");
        QTest::newRow("parent on the screen") << false;
        QTest::newRow("parent half off the screen's corner") << true;
    }

    void opensOverItsParentWindow()
    {
        QFETCH(bool, atTheEdge);
        const QRect area = screenframe::available();
        QWidget parent(nullptr, Qt::FramelessWindowHint);
        // At the edge, the parent's top left is half its size away from the corner. On an area of
        // 1920 by 1080 from (0, 0) it is (1669, 879), so the parent's centre falls on the corner
        // and a box centred there would lie mostly off the screen.
        parent.setGeometry(QRect(atTheEdge ? area.bottomRight() - QPoint(250, 200) : QPoint(100, 150), QSize(500, 400)));
        parent.show();
        // The box takes its place from the parent, so the parent has to be on screen before the
        // box is asked for.
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        MyMessageBox::showMyMessageBox(&parent, QStringLiteral("失败"), QStringLiteral("下载文件失败！"), 1, 0, false, -1);
        MyMessageBox* box = shownBox(&parent);
        QVERIFY(box);
        QVERIFY(QTest::qWaitForWindowExposed(box));
        QTRY_VERIFY_ON_SCREEN(box);
        // At the edge the box has to move away from the parent's centre to stay on the screen, so
        // the centres are compared only in the other row.
        if (!atTheEdge) {
            const QPoint parentCentre = screenframe::shownAt(&parent).center();
            // The length is the x and y differences added up. Whole-pixel halving can put each
            // axis off by one, hence 2.
            QTRY_VERIFY2((screenframe::shownAt(box).center() - parentCentre).manhattanLength() <= 2,
                         qPrintable(QStringLiteral("box at (%1,%2), parent at (%3,%4)")
                                        .arg(screenframe::shownAt(box).x()).arg(screenframe::shownAt(box).y())
                                        .arg(screenframe::shownAt(&parent).x()).arg(screenframe::shownAt(&parent).y())));
        }
        box->close();
    }

    // Keys that answer a box count once it has been on screen for a moment: pressed earlier (meant for the field
    // the user typed in), or held down since, they are refused with the bell, as a letter typed into the box is.
    void keysBeforeTheBoxWasReadDoNotAnswerIt_data()
    {
        // `answer` is what the last, fresh press gives after the earlier ones were refused. Space
        // presses the button it is sent to, so on the second one it gives 1.
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("onCancel");
        QTest::addColumn<bool>("held");
        QTest::addColumn<int>("answer");
        QTest::newRow("Enter") << int(Qt::Key_Return) << false << false << 0;
        QTest::newRow("Esc") << int(Qt::Key_Escape) << false << false << 1;
        QTest::newRow("Space on the second button") << int(Qt::Key_Space) << true << false << 1;
        QTest::newRow("Enter held down since before") << int(Qt::Key_Return) << false << true << 0;
    }

    void keysBeforeTheBoxWasReadDoNotAnswerIt()
    {
        QFETCH(int, key);
        QFETCH(bool, onCancel);
        QFETCH(bool, held);
        QFETCH(int, answer);
        qint64 now = 1000;
        // Time stands still unless the test moves `now`, so the early keys fall within the hold
        // however slow the machine is.
        KeyHold::setClock([&now] { return now; });
        // The clock refers to the local `now`, so it has to be taken out on every way out of the
        // test. Declared after `now`, the guard runs before that variable ends.
        const auto realClock = qScopeGuard([] { KeyHold::setClock({}); });
        // Empties the log first, so that refusals from an earlier row can't satisfy the checks at
        // the end.
        logcapture::clear();
        const QtMessageHandler previous = qInstallMessageHandler(logcapture::handler);
        const auto restoreLog = qScopeGuard([previous] { qInstallMessageHandler(previous); });

        QWidget parent;
        parent.show();
        // Starts false, so a callback that stops early fails the test instead of passing
        // unnoticed.
        bool openAfterEarlyKeys = false;
        QObject driver;
        onModal(&driver, [&](QWidget* box) {
            // A failed QVERIFY leaves only this callback. Without the guard the box would stay
            // open and the modal call below would never return.
            const auto closeLeft = qScopeGuard([box] { box->close(); });
            QVERIFY(QTest::qWaitForWindowExposed(box));
            QWidget* target = onCancel ? childButton(box, "pButtonCancel") : box;
            // Builds the events by hand because QTest::keyClick has no argument for auto-repeat,
            // the flag that tells a key held down from a fresh press.
            const auto press = [target, key](bool repeat) {
                QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, QString(), repeat);
                QApplication::sendEvent(target, &down);
                QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, QString(), repeat);
                QApplication::sendEvent(target, &up);
            };
            press(false); // in the moment after it came on screen
            QTest::keyClick(box, Qt::Key_A);
            // Moving between the buttons answers nothing: it is never held back.
            QTest::keyClick(childButton(box, "pButtonOk"), Qt::Key_Tab);
            QTest::keyClick(childButton(box, "pButtonCancel"), Qt::Key_Backtab, Qt::ShiftModifier);
            // Moves the clock by exactly holdMs: the hold is over at that value, not one
            // millisecond later.
            now += KeyHold::holdMs;
            // The time is up here, yet a repeat of a key held since before must still be refused;
            // only the fresh press below may answer.
            if (held)
                press(true);
            // Read before the last press, which is meant to close the box. The check waits until
            // the modal call has returned, where a failure ends the test itself.
            openAfterEarlyKeys = box->isVisible();
            press(false);
        });
        const int given =
            MyMessageBox::showMyMessageBox(&parent, QStringLiteral("提示"), QStringLiteral("内容"), 2, 1, true, -1);
        QVERIFY2(openAfterEarlyKeys, "an early or held key answered the box");
        QCOMPARE(given, answer);
        const QStringList log = logcapture::lines();
        // contains() on a list compares whole lines, so the log must name the key just as
        // QKeySequence writes it, such as "Esc".
        QVERIFY2(log.contains(QStringLiteral("Key refused: ") + QKeySequence(key).toString()), qPrintable(log.join('\n')));
        QVERIFY2(log.contains(QStringLiteral("Key refused: A")), qPrintable(log.join('\n')));
        QVERIFY2(log.filter(QStringLiteral("Tab")).isEmpty(), qPrintable(log.join('\n')));
    }

    // A box that waits its turn behind another is shown once that one is answered, and only then closes itself:
    // its time counts from its showing. A modal caller gets its answer then.
    void autoCloseCountsFromTheFirstShow_data()
    {
        QTest::addColumn<bool>("modal");
        QTest::newRow("not modal") << false;
        QTest::newRow("modal") << true;
    }

    void autoCloseCountsFromTheFirstShow()
    {
        QFETCH(bool, modal);
        QWidget parent;
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        // Has no time of its own, so it holds the second box back until the test clicks its
        // button.
        MyMessageBox::showMyMessageBox(&parent, QStringLiteral("提示"), QStringLiteral("先读这个"), 1, 0, false, -1);
        const QPointer<MyMessageBox> first = shownBox(&parent);
        QVERIFY(first);
        QPointer<MyMessageBox> second;
        int shows = 0;
        // Runs in the modal box's loop, or after the non-modal one was asked for.
        const auto answerTheFirst = [&] {
            // The waiting box is hidden but already exists, so it is found here. Exactly one is
            // expected, which also requires that earlier tests left no box open.
            const QList<MyMessageBox*> others = boxesBut(first);
            QCOMPARE(others.size(), 1);
            second = others.first();
            // Attached while the box still waits, so that its first showing is counted.
            new ShowCount(second, shows);
            QVERIFY(BoxQueue::waitsForTurn(second));
            // Longer than the second box's own time: the first one comes on screen and is read.
            QVERIFY(QTest::qWaitForWindowExposed(first));
            // The pointer is tested first: had the box's 1 ms run from the request, it could be
            // freed by now and `second` would be null.
            QVERIFY2(second && BoxQueue::waitsForTurn(second), "the waiting box closed before it was shown");
            QTest::mouseClick(childButton(first, "pButtonOk"), Qt::LeftButton);
            // Waits on the count and not on isVisible(), because a box that lives for 1 ms may be
            // gone again before anyone looks.
            QTRY_VERIFY(shows > 0);
        };
        if (modal) {
            bool answered = false;
            // Armed before the modal call, which blocks; the timer fires in that call's event
            // loop. The locals captured by reference stay alive because this function can't return
            // before the call does.
            QTimer::singleShot(0, this, [&] {
                answerTheFirst();
                answered = true;
            });
            // The 1 ms auto-close answers 1, but only after the first box was clicked and this one
            // was shown.
            QCOMPARE(MyMessageBox::showMyMessageBox(&parent, QStringLiteral("提示"), QStringLiteral("稍后"), 1, 0, true, 1), 1);
            QVERIFY(answered);
        } else {
            MyMessageBox::showMyMessageBox(&parent, QStringLiteral("提示"), QStringLiteral("稍后"), 1, 0, false, 1);
            answerTheFirst();
            QTRY_VERIFY(!second); // closed by itself, and freed
        }
        QVERIFY(!second);
        // Exactly one: the box was shown, and did not come up again after closing itself.
        QCOMPARE(shows, 1);
    }

    // Boxes of different windows, or of none, told at nearly the same moment open apart, the later one lower and
    // further right, so neither hides the other.
    void boxesToldTogetherOpenApart()
    {
        MyMessageBox::showMyMessageBox(nullptr, QStringLiteral("保存失败"), QStringLiteral("第一个"), 1, 0, false, -1);
        MyMessageBox::showMyMessageBox(nullptr, QStringLiteral("保存失败"), QStringLiteral("第二个"), 1, 0, false, -1);
        // Boxes without a parent can't be reached through findChild, so they are collected from
        // the top-level widgets.
        const QList<MyMessageBox*> boxes = boxesBut(nullptr);
        QCOMPARE(boxes.size(), 2);
        // These boxes have no parent to delete them, so they are closed on every way out, a failed
        // check included; closing also frees them.
        const auto closeBoth = qScopeGuard([boxes] {
            for (MyMessageBox* box : boxes)
                box->close();
        });
        for (MyMessageBox* box : boxes)
            QVERIFY(QTest::qWaitForWindowExposed(box));
        const auto apart = [&boxes] {
            const QPoint offset = screenframe::shownAt(boxes[1]).topLeft() - screenframe::shownAt(boxes[0]).topLeft();
            // The list does not tell which box came first, so the distance is taken without its
            // sign. Both axes have to differ by at least 16 px.
            return qAbs(offset.x()) >= 16 && qAbs(offset.y()) >= 16;
        };
        QTRY_VERIFY2(apart(), qPrintable(screenframe::stacking()));
    }

    void titleBarDoubleClickMaximisesAndRestores()
    {
        BaseWindow window(nullptr);
        window.setGeometry(200, 200, 400, 300);
        auto* bar = window.findChild<MyTitleBar*>();
        bar->setButtonType(1);
        // Gives the bar a known size, so that the clicks at (100, 15) land on it, halfway down.
        bar->resize(400, 30);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy maxSpy(bar, &MyTitleBar::signalButtonMaxClicked);
        QSignalSpy restoreSpy(bar, &MyTitleBar::signalButtonRestoreClicked);
        // Taken once the window is exposed, so that a place chosen by the window manager is the
        // one expected back.
        const QRect normal = window.geometry();

        QTest::mouseDClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(100, 15));
        QCOMPARE(maxSpy.count(), 1);
        // Maximised, the window reaches 3 px past the available area on each side: for 1920 by
        // 1040 at (0, 0) it is 1926 by 1046 at (-3, -3).
        QTRY_COMPARE(window.geometry(), QGuiApplication::primaryScreen()->availableGeometry().adjusted(-3, -3, 3, 3));
        // isHidden() tells whether the button itself was hidden, whatever the state of the windows
        // around it.
        QVERIFY(childButton(&window, "ButtonMax")->isHidden());
        QVERIFY(!childButton(&window, "ButtonRestore")->isHidden());

        // The same gesture now has to restore: the bar's answer depends on the state that the
        // first double click left.
        QTest::mouseDClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(100, 15));
        QCOMPARE(restoreSpy.count(), 1);
        QTRY_COMPARE(window.geometry(), normal);
        QVERIFY(!childButton(&window, "ButtonMax")->isHidden());
    }

    void closeOnlyTitleBarIgnoresDoubleClickAndDrags()
    {
        QWidget parent;
        auto* box = new MyMessageBox(&parent);
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box));
        auto* bar = box->findChild<MyTitleBar*>();
        QSignalSpy maxSpy(bar, &MyTitleBar::signalButtonMaxClicked);
        QSignalSpy restoreSpy(bar, &MyTitleBar::signalButtonRestoreClicked);
        QTest::mouseDClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(60, 15));
        // The sum is 0 only if neither signal came.
        QCOMPARE(maxSpy.count() + restoreSpy.count(), 0);
        // Lets go of the button after the double click, so that the drag below starts with a fresh
        // press.
        QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, QPoint(60, 15));

        const QPoint start = box->pos();
        const QPoint local(60, 15);
        // Worked out before the box moves; afterwards mapToGlobal would give a different point for
        // the same spot on the bar.
        const QPoint global = bar->mapToGlobal(local);
        const QPoint by(25, 10);
        sendMouse(bar, QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton);
        // As in Qt's own move events, no button caused the event, but the left one is listed as
        // held; without it this would be a hover and not a drag.
        sendMouse(bar, QEvent::MouseMove, local + by, global + by, Qt::NoButton, Qt::LeftButton);
        sendMouse(bar, QEvent::MouseButtonRelease, local + by, global + by, Qt::LeftButton, Qt::NoButton);
        // The box has to move by just as much as the mouse: from (100, 100) to (125, 110), for
        // example.
        QTRY_COMPARE(box->pos(), start + by);
    }
};

// Supplies the program's main for this class. The .moc file has to be included after it because a
// Q_OBJECT class defined in a .cpp has its generated code compiled in the same unit.
ORV_GL_TEST_MAIN(TestMyMessageBox)
#include "tst_mymessagebox.moc"
