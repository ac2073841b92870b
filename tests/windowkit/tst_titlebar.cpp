/*
 * Tests a real TitleBar on a frameless window, and the ExitMsgBox its close button can raise, by
 * sending mouse events and then reading window state, painted pixels and the bar's own fields.
 * Buttons are addressed by index: 0 minimises, 1 maximises or restores, 2 closes. The cases share
 * the relative file set_cloud.ini, so initTestCase must first move the working directory to a
 * temporary folder, and init deletes the file before each test function and data row. The close
 * test registers its answer to the modal prompt before it clicks, then checks the window and the
 * stored file.
 */
#include "gltestmain.h"
#include "exitmsgbox.h"
#include "globals.h"
#include "modaldriver.h"
#include "mouse.h"
#include "theme.h"
#include "titlebar.h"
#include "visualcheck.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A frameless window with its bar set up the way the client's windows do it.
struct FramelessWindow {
    // Declared before bar: members are built in declaration order, and bar's initialiser takes the
    // address of window.
    QWidget window;
    TitleBar* bar;

    explicit FramelessWindow(bool locked, bool exitPrompt = false) : bar(new TitleBar(&window))
    {
        window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        window.setGeometry(300, 200, 500, 300);
        bar->parentWindow = &window;
        bar->exitPrompt = exitPrompt;
        bar->locked = locked;
        bar->initControlBtn(ICON_MIN, ICON_MAX, ICON_MAX_TO_MIN, ICON_CLOSE, {});
        bar->titleText = QStringLiteral("窗口");
        // With the 500-pixel window the bar is 498 wide, so at (1, 1) it leaves one pixel free at
        // the left, right and top.
        bar->resize(window.width() - 2, 39);
        bar->move(1, 1);
        window.show();
    }

    // The index must be one that initControlBtn filled; the click goes to the centre of that
    // button's rectangle, in bar coordinates.
    void click(int button)
    {
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->buttons[button].rect.center().toPoint());
    }
};

// True for an empty area as well, so a match proves something only when the rectangle has pixels.
// Coordinates are image pixels, which equal widget coordinates at a device pixel ratio of 1.
bool onlyColour(const QImage& image, const QRect& area, const QColor& colour)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixelColor(x, y) != colour)
                return false;
    return true;
}

enum class PromptAction { NotExpected, AcceptAsShown, ChooseMinimizeAndKeep, CloseBox };
enum class Outcome { Closed, Minimized, Unchanged };

} // namespace

// Lets the enums travel through QVariant in the test data columns. The macro specialises a Qt
// template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(PromptAction)
Q_DECLARE_METATYPE(Outcome)

class TestTitleBar : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    void initTestCase()
    {
        // When initTestCase fails, QtTest runs none of the test functions, so no case touches a
        // set_cloud.ini in the directory the program was started from.
        QVERIFY(dir.isValid());
        QVERIFY(QDir::setCurrent(dir.path()));
    }

    void init()
    {
        QFile::remove(QStringLiteral("set_cloud.ini"));
    }

    void dragMovesTheWindow()
    {
        FramelessWindow frameless(false);
        QVERIFY(QTest::qWaitForWindowExposed(&frameless.window));
        TitleBar* bar = frameless.bar;
        const QPoint start = frameless.window.pos();
        const QPoint local(100, 20);
        // Taken once, before the window moves; the later events are offsets from this fixed screen
        // point.
        const QPoint global = bar->mapToGlobal(local);
        sendMouse(bar, QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton);
        sendMouse(bar, QEvent::MouseMove, local + QPoint(10, 5), global + QPoint(10, 5), Qt::NoButton, Qt::LeftButton);
        // The local offset (30, 12) and the global one (40, 15) differ on purpose of the check
        // below: the window must follow the global travel since the press, not the sum of the
        // moves.
        sendMouse(bar, QEvent::MouseMove, local + QPoint(30, 12), global + QPoint(40, 15), Qt::NoButton,
                  Qt::LeftButton);
        sendMouse(bar, QEvent::MouseButtonRelease, local + QPoint(30, 12), global + QPoint(40, 15), Qt::LeftButton,
                  Qt::NoButton);
        // Retried because the window system may apply a move only after the events have been
        // handled.
        QTRY_COMPARE(frameless.window.pos(), start + QPoint(40, 15));
        QVERIFY(!bar->dragging);

        // A right-button press on a movable bar starts no drag.
        sendMouse(bar, QEvent::MouseButtonPress, local, global, Qt::RightButton, Qt::RightButton);
        QVERIFY(!bar->dragging);
    }

    void lockedBarShowsOnlyCloseAndIgnoresMinMax()
    {
        FramelessWindow frameless(true);
        QVERIFY(QTest::qWaitForWindowExposed(&frameless.window));
        TitleBar* bar = frameless.bar;
        const QImage painted = bar->grab().toImage();
        const QColor background = QColor(ColorPrimary);
        // The hidden buttons keep their rectangles but paint only background, so the clicks on 0
        // and 1 below land where the buttons would be.
        QVERIFY(onlyColour(painted, bar->buttons[0].rect.toRect(), background));
        QVERIFY(onlyColour(painted, bar->buttons[1].rect.toRect(), background));
        QVERIFY(!onlyColour(painted, bar->buttons[2].rect.toRect(), background));

        frameless.click(0);
        frameless.click(1);
        QVERIFY(!frameless.window.isMinimized());
        QVERIFY(!frameless.window.isMaximized());
        frameless.click(2);
        QVERIFY(!frameless.window.isVisible());
    }

    void fixedColoursReplaceTheTheme()
    {
        FramelessWindow frameless(true);
        const TitleBarColors fixed{QColor(0x45, 0x8B, 0x74), QColor(Qt::white), QColor(0xF5, 0x6C, 0x6C)};
        frameless.bar->fixedColors = fixed;
        QVERIFY(QTest::qWaitForWindowExposed(&frameless.window));
        TitleBar* bar = frameless.bar;
        const QRect close = bar->buttons[2].rect.toRect();
        QVERIFY(onlyColour(bar->grab().toImage(), bar->buttons[0].rect.toRect(), fixed.background));

        // Delivered at once, so the hover state is read after the bar has handled the move.
        sendMouse(bar, QEvent::MouseMove, close.center(), bar->mapToGlobal(close.center()), Qt::NoButton, Qt::NoButton);
        QCOMPARE(bar->buttons[2].state, 1);
        const QImage hovered = bar->grab().toImage();
        // Read at a corner, since the picture may cover the fill at the centre.
        QCOMPARE(hovered.pixelColor(close.topLeft()), fixed.danger);
        QVERIFY(onlyColour(hovered, bar->buttons[0].rect.toRect(), fixed.background));
    }

    void maximiseButtonSwapsImageAndState()
    {
        FramelessWindow frameless(false);
        QVERIFY(QTest::qWaitForWindowExposed(&frameless.window));
        QImage* maxImage = frameless.bar->buttons[1].image;
        // Both must be non-null, or the pointer comparisons below could succeed on two null
        // images.
        QVERIFY(maxImage && frameless.bar->restoreImage);
        frameless.click(1);
        QVERIFY(frameless.window.isMaximized());
        // The bar swaps the two pointers: after the first click restoreImage holds the former
        // button image, and the second click puts it back.
        QCOMPARE(frameless.bar->restoreImage, maxImage);
        frameless.click(1);
        QVERIFY(!frameless.window.isMaximized());
        QCOMPARE(frameless.bar->buttons[1].image, maxImage);
    }

    void buttonHeights_data()
    {
        QTest::addColumn<int>("displayMode");
        QTest::newRow("plain layout: their pictures' height") << 0;
        QTest::newRow("control layout: the first line, the status line free below") << 1;
    }

    void buttonHeights()
    {
        QFETCH(int, displayMode);
        FramelessWindow frameless(false);
        TitleBar* bar = frameless.bar;
        bar->displayMode = displayMode;
        // The constructor left the bar 39 high, so 40 is a real change and delivers a resize event
        // after displayMode was set; an equal size would deliver none.
        bar->resize(bar->width(), 40);
        QVERIFY(QTest::qWaitForWindowExposed(&frameless.window));
        const PaintedText info = bar->infoLine();
        for (const TitleBarButton& button : bar->buttons) {
            QCOMPARE(button.rect.top(), 0.0);
            if (displayMode == 1) {
                // With its top at 0, the button ends exactly where the info line starts;
                // rectangles that merely touch do not intersect.
                QCOMPARE(button.rect.height(), info.rect.top());
                QVERIFY(!button.rect.intersects(info.rect));
            } else {
                QCOMPARE(button.rect.size(), QSizeF(button.image->size()));
            }
        }
    }

    void missingPictureLeavesAWorkingButton()
    {
        QWidget window;
        window.resize(300, 100);
        TitleBar bar(&window);
        bar.parentWindow = &window;
        bar.resize(298, 39);
        // Must be registered before the call that warns. QtTest also fails the test if the message
        // never arrives, so this checks the warning too.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("无法载入资源文件.*nothing.png")));
        bar.initControlBtn(ICON_MIN, ICON_MAX, ICON_MAX_TO_MIN, QStringLiteral(":/resource/nothing.png"), {});
        QCOMPARE(bar.buttons[2].image, nullptr);
        // The rectangle cannot come from the picture here, yet it must have an area for the click
        // below to hit.
        QVERIFY(!bar.buttons[2].rect.isEmpty());
        window.show();
        QTest::mouseClick(&bar, Qt::LeftButton, Qt::NoModifier, bar.buttons[2].rect.center().toPoint());
        QVERIFY(!window.isVisible());
    }

    // An empty iniAfter means the file must still equal iniBefore. Otherwise it holds three words
    // in the order Exit, Minimize, NoPrompt: "false true true" is a kept minimise.
    void closeButton_data()
    {
        QTest::addColumn<bool>("exitPrompt");
        QTest::addColumn<QByteArray>("iniBefore");
        QTest::addColumn<PromptAction>("action");
        QTest::addColumn<bool>("minimizeTickedAtStart");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QByteArray>("iniAfter");

        QTest::newRow("no prompt wanted: plain close")
            << false << QByteArray() << PromptAction::NotExpected << false << Outcome::Closed << QByteArray();
        QTest::newRow("prompt, confirm exit: closes, keeps nothing")
            << true << QByteArray() << PromptAction::AcceptAsShown << false << Outcome::Closed << QByteArray();
        QTest::newRow("prompt, close box: nothing happens")
            << true << QByteArray() << PromptAction::CloseBox << false << Outcome::Unchanged << QByteArray();
        QTest::newRow("prompt, minimise and keep: minimises, stores the choice")
            << true << QByteArray() << PromptAction::ChooseMinimizeAndKeep << false << Outcome::Minimized
            << QByteArray("false true true");
        QTest::newRow("kept minimise: no prompt")
            << true << QByteArray("[ExitOptions]\nNoPrompt=true\nMinimize=true\n") << PromptAction::NotExpected
            << false << Outcome::Minimized << QByteArray();
        QTest::newRow("kept exit: no prompt")
            << true << QByteArray("[ExitOptions]\nNoPrompt=true\nExit=true\n") << PromptAction::NotExpected << false
            << Outcome::Closed << QByteArray();
        // NoPrompt is absent, so the prompt still appears; minimise wins over exit, and accepting
        // without ticking "no prompt" leaves the file as it was.
        QTest::newRow("both stored: minimise ticked")
            << true << QByteArray("[ExitOptions]\nExit=true\nMinimize=true\n") << PromptAction::AcceptAsShown << true
            << Outcome::Minimized << QByteArray();
    }

    void closeButton()
    {
        QFETCH(bool, exitPrompt);
        QFETCH(QByteArray, iniBefore);
        QFETCH(PromptAction, action);
        QFETCH(bool, minimizeTickedAtStart);
        QFETCH(Outcome, outcome);
        QFETCH(QByteArray, iniAfter);

        if (!iniBefore.isEmpty()) {
            // Leaving this block destroys the QFile, which flushes and closes it before the bar
            // can read the settings.
            QFile file(QStringLiteral("set_cloud.ini"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(iniBefore);
        }
        FramelessWindow frameless(false, exitPrompt);
        QVERIFY(QTest::qWaitForWindowExposed(&frameless.window));

        bool prompted = false;
        bool minimizeTicked = false;
        QObject driver;
        // Registered before the click because the checks right after it read these captured
        // variables, so the prompt must be answered while the click is still being handled.
        onModal(&driver, [&](QWidget* modal) {
            prompted = true;
            auto* prompt = qobject_cast<ExitMsgBox*>(modal);
            if (!prompt) {
                // A different modal window is closed so it cannot hold up the test; prompted stays
                // true, so a row that expects no prompt still fails.
                modal->close();
                return;
            }
            // The boxes are found by object name, so renaming them in the dialog breaks this
            // lookup.
            auto box = [prompt](const char* name) { return prompt->findChild<QCheckBox*>(QLatin1String(name)); };
            // Read before any box is clicked, to record how the prompt opened.
            minimizeTicked = box("checkBoxMinimize")->isChecked();
            if (action == PromptAction::ChooseMinimizeAndKeep) {
                box("checkBoxMinimize")->click();
                QVERIFY(!box("checkBoxExit")->isChecked());
                box("checkBoxNoPrompt")->click();
            }
            // An unexpected prompt is confirmed as well, so the test goes on and fails at the
            // comparison of prompted.
            const char* button = action == PromptAction::CloseBox ? "closeButton" : "confirmButton";
            QTest::mouseClick(prompt->findChild<QPushButton*>(QLatin1String(button)), Qt::LeftButton);
        });
        frameless.click(2);
        QCOMPARE(prompted, action != PromptAction::NotExpected);
        QCOMPARE(minimizeTicked, minimizeTickedAtStart);
        // A minimised window still counts as visible to Qt, so only a close makes this false.
        QCOMPARE(frameless.window.isVisible(), outcome != Outcome::Closed);
        QCOMPARE(frameless.window.isMinimized(), outcome == Outcome::Minimized);

        QSettings settings(QStringLiteral("set_cloud.ini"), QSettings::IniFormat);
        if (iniAfter.isEmpty()) {
            QFile file(QStringLiteral("set_cloud.ini"));
            // A file that cannot be opened reads as empty, so rows that start without one also
            // check that none with content was written.
            QCOMPARE(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray(), iniBefore);
        } else {
            const QList<QByteArray> values = iniAfter.split(' ');
            QCOMPARE(settings.value(QStringLiteral("ExitOptions/Exit")).toString().toLatin1(), values[0]);
            QCOMPARE(settings.value(QStringLiteral("ExitOptions/Minimize")).toString().toLatin1(), values[1]);
            QCOMPARE(settings.value(QStringLiteral("ExitOptions/NoPrompt")).toString().toLatin1(), values[2]);
            // The stored choice must also be understood when read back: no further prompt, and
            // mode 2 for minimise.
            QVERIFY(!ExitMsgBox::shouldPrompt());
            QCOMPARE(ExitMsgBox::exitMode(), 2);
        }
    }

    void promptChoicesStayExclusive()
    {
        QWidget window;
        ExitMsgBox prompt(&window);
        prompt.show();
        QVERIFY(QTest::qWaitForWindowExposed(&prompt));
        visualcheck::keepPicture(&prompt, QStringLiteral("exit_prompt"));
        VERIFY_LOOKS_RIGHT(&prompt);
        auto* exit = prompt.findChild<QCheckBox*>(QStringLiteral("checkBoxExit"));
        auto* minimize = prompt.findChild<QCheckBox*>(QStringLiteral("checkBoxMinimize"));
        QVERIFY(exit->isChecked() && !minimize->isChecked());
        // Clearing the ticked box must tick the other, so one choice stands at each step checked
        // here.
        exit->setChecked(false);
        QVERIFY(minimize->isChecked());
        minimize->setChecked(false);
        QVERIFY(exit->isChecked());
        QCOMPARE(prompt.chosenOptions(), 1);
        // Changing the boxes alone must store nothing; init removed the file, so it could only
        // come from this test.
        QVERIFY(!QFile::exists(QStringLiteral("set_cloud.ini")));
    }
};

ORV_GL_TEST_MAIN(TestTitleBar)
#include "tst_titlebar.moc"
