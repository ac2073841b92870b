// The boxes of a window, told as the client tells them (its failed-save teller, its message boxes), on a desktop
// with a window manager and a panel, or two monitors: what the X server shows. A box whose window is not on
// screen yet opens over it once it is; failures told together are one box; a box that waits for an answer holds
// the next one back while its window is minimised or on another workspace; a box never takes the keyboard from
// another program but asks for attention, and comes forward once the user is back; Enter and Esc answer it. A box
// or dialog that blocks a window stands above every window of the client, also one kept on top; the boxes of a
// minimised window wait until it is restored, and the window asks for attention meanwhile.

#include "gltestmain.h"
#include "boxqueue.h"
#include "clientstart.h"
#include "exitmsgbox.h"
#include "keptontop.h"
#include "keyhold.h"
#include "mymessagebox.h"
#include "ownedwindows.h"
#include "savenotices.h"
#include "screenframe.h"
#include "setting.h"
#include "settingsfile.h"
#include "visualcheck.h"
#include "windowhints.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

const QString failedSaveTitle = QStringLiteral("保存失败");

// The shown message boxes.
QList<MyMessageBox*> shownBoxes()
{
    QList<MyMessageBox*> boxes;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<MyMessageBox*>(top); box && box->isVisible())
            boxes << box;
    }
    return boxes;
}

QString textOf(const QWidget* box)
{
    return box->findChild<QLabel*>(QStringLiteral("MessageContent"))->text();
}

// A key given as the user's hand gives it: to whatever window the X server sends the keyboard to.
void pressKey(const QString& key)
{
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), key}), 0);
}

void xdotool(const QStringList& arguments)
{
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), arguments), 0);
}

QString windowId(QWidget* window)
{
    return QString::number(window->winId());
}

// A click on `window` where the X server shows it: at its middle, or near its lower right corner (where no box
// over it and no window beside it lies).
void clickOn(QWidget* window, bool corner = false)
{
    const QRect shown = screenframe::shownAt(window);
    // Where Qt scales, the X server counts pixels.
    const QPoint at = toScreenPixels(corner ? shown.bottomRight() - QPoint(30, 30) : shown.center());
    xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
             QStringLiteral("1")});
}

// With ORV_SHOT_DIR set, the screen as the user sees it once every shown window has painted.
void keepScreen(const QString& name)
{
    screenframe::paintAsShown();
    visualcheck::keepScreen(name + QLatin1Char('-') + QLatin1String(QTest::currentDataTag()));
}

// `box` stands above `owner` and has the keyboard, as the X server tells.
void expectInFront(QWidget* box, QWidget* owner)
{
    QTRY_VERIFY_STACKED_ABOVE(box, owner);
    QTRY_VERIFY2_WITH_TIMEOUT(screenframe::hasKeyboard(box), qPrintable(screenframe::keyboardAt()), 20000 * sanitizerSlowdown);
}

// A window of the client the user works in, as the main window is: shown, on screen, with the keyboard.
std::unique_ptr<QWidget> windowInUse(const QString& title, QPoint at = QPoint(80, 120))
{
    auto window = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::FramelessWindowHint);
    window->setWindowTitle(title);
    window->setGeometry(QRect(screenframe::available().topLeft() + at, QSize(640, 420)));
    window->show();
    window->activateWindow();
    return window;
}

// A window that tells a failed save as it shows, before it is on screen, as the settings dialog does when the
// save of its set_cloud.ini fails.
class TellsAsItShows : public QWidget {
public:
    explicit TellsAsItShows(QString file) : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), file(std::move(file))
    {
        setWindowTitle(QStringLiteral("tells as it shows"));
        resize(560, 460);
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        SaveNotices::tell(this, changeSettings(file, [](QSettings& settings) { settings.setValue(QStringLiteral("shown"), true); }));
        QWidget::showEvent(event);
    }

private:
    QString file;
};

// What blocks the window the user works in: a box or a dialog of the client.
enum class Blocker { FailedSave, ExitBox, SettingsDialog };

// Closes what is left open when the guard goes, so a check that failed half-way leaves no box behind.
auto closeBoxesWhenDone()
{
    return qScopeGuard([] {
        for (MyMessageBox* box : shownBoxes())
            box->close();
    });
}

} // namespace

Q_DECLARE_METATYPE(Blocker)

class TestBoxQueue : public QObject {
    Q_OBJECT
    QTemporaryDir folder;
    int files = 0;

    // A settings file of its own whose saves fail: a folder stands at the name of its lock. Each is told once.
    QString failingFile(const QString& name)
    {
        const QString path = folder.filePath(QStringLiteral("%1-%2").arg(++files).arg(name));
        if (!QDir().mkpath(path + QStringLiteral(".lock")))
            return QString();
        return path;
    }

    static SaveResult saveOf(const QString& path)
    {
        return changeSettings(path, [](QSettings& settings) { settings.setValue(QStringLiteral("changed"), true); });
    }

    // The one failed-save box shown, once there is one; null (and a failure) when none or several show.
    static MyMessageBox* theFailedSaveBox()
    {
        if (!QTest::qWaitFor([] { return !shownBoxes().isEmpty(); }, 20000 * sanitizerSlowdown))
            return nullptr;
        const QList<MyMessageBox*> boxes = shownBoxes();
        const bool one = boxes.size() == 1 && boxes.first()->windowTitle() == failedSaveTitle;
        if (!one) {
            QStringList seen;
            for (const MyMessageBox* box : boxes)
                seen << box->windowTitle() + QStringLiteral(": ") + textOf(box);
            qWarning().noquote() << "Boxes shown:" << seen;
        }
        return one ? boxes.first() : nullptr;
    }

    static void answerWith(QWidget* box, const QString& key)
    {
        const QPointer<QWidget> open(box);
        QTRY_VERIFY2_WITH_TIMEOUT(screenframe::hasKeyboard(box), qPrintable(screenframe::keyboardAt()), 20000 * sanitizerSlowdown);
        // As a user's key comes: once the box has been on screen for a moment.
        QTRY_VERIFY_WITH_TIMEOUT(KeyHold::answersKeys(box), 20000 * sanitizerSlowdown);
        pressKey(key);
        QTRY_VERIFY(!open || !open->isVisible());
    }

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("xdotool is needed to press keys as the user does");
        QVERIFY(folder.isValid());
        prepareClientApplication();
    }

    // Failures told close together name each file in one box, which Enter or Esc answers: told in one turn of
    // the event loop, or while their box waits behind another box of the window.
    void failuresToldTogetherAreOneBox_data()
    {
        QTest::addColumn<bool>("behindAnother");
        QTest::addColumn<QString>("key");
        QTest::newRow("in one turn, Enter") << false << "Return";
        QTest::newRow("in one turn, Esc") << false << "Escape";
        QTest::newRow("while waiting behind another box, Enter") << true << "Return";
        QTest::newRow("while waiting behind another box, keypad Enter") << true << "KP_Enter";
    }

    void failuresToldTogetherAreOneBox()
    {
        QFETCH(bool, behindAnother);
        QFETCH(QString, key);
        const auto closeLeft = closeBoxesWhenDone();
        const auto window = windowInUse(QStringLiteral("window in use"));
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == window.get(), 20000 * sanitizerSlowdown);
        QPointer<MyMessageBox> before;
        if (behindAnother) {
            MyMessageBox::showMyMessageBox(window.get(), QStringLiteral("提示"), QStringLiteral("先读这个"), 1, 0, false, -1);
            QTRY_VERIFY((before = window->findChild<MyMessageBox*>()) && before->isVisible());
        }
        const QStringList names{QStringLiteral("set_cloud.ini"), QStringLiteral("setting.ini"), QStringLiteral("clipdata.dat")};
        QStringList paths;
        for (const QString& name : names)
            paths << failingFile(name);
        SaveNotices::tell(window.get(), saveOf(paths[0]));
        SaveNotices::report(saveOf(paths[1])); // from a worker: told in a later turn
        if (behindAnother)
            QCoreApplication::processEvents(); // the first failure's box waits behind the open one
        SaveNotices::tell(nullptr, saveOf(paths[2]));
        if (before) {
            QCOMPARE(shownBoxes(), QList<MyMessageBox*>{before.data()});
            answerWith(before, QStringLiteral("Escape"));
        }
        MyMessageBox* box = theFailedSaveBox();
        QVERIFY(box);
        for (const QString& path : paths)
            QVERIFY2(textOf(box).contains(QDir::toNativeSeparators(path)), qPrintable(textOf(box)));
        expectInFront(box, window.get());
        QTRY_VERIFY_ON_SCREEN(box);
        keepScreen(QStringLiteral("failed_saves_in_one_box"));
        VERIFY_LOOKS_RIGHT(box);
        answerWith(box, key);
        QVERIFY(shownBoxes().isEmpty());
        if (screenframe::underWindowManager()) // which gives the keyboard back to the window
            QTRY_VERIFY2_WITH_TIMEOUT(screenframe::hasKeyboard(window.get()), qPrintable(screenframe::keyboardAt()), 20000 * sanitizerSlowdown);
    }

    // A failure told while the box of an earlier one has the focus opens once that box was answered, over the
    // window, not over the answered box, which it would go with. Told as the box is answered, while the closed
    // box waits for its deletion, it opens a box of its own too.
    void aFailureToldAfterABoxOpenedOpensAfterIt_data()
    {
        QTest::addColumn<bool>("answeredFirst");
        QTest::newRow("while the box is in use") << false;
        QTest::newRow("as the box is answered, before it is gone") << true;
    }

    void aFailureToldAfterABoxOpenedOpensAfterIt()
    {
        QFETCH(bool, answeredFirst);
        const auto closeLeft = closeBoxesWhenDone();
        const auto window = windowInUse(QStringLiteral("window in use"));
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == window.get(), 20000 * sanitizerSlowdown);
        SaveNotices::tell(window.get(), saveOf(failingFile(QStringLiteral("set.ini"))));
        const QPointer<MyMessageBox> first = theFailedSaveBox();
        QVERIFY(first);
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == first, 20000 * sanitizerSlowdown);
        const QString later = failingFile(QStringLiteral("gpsPosition.txt"));
        if (answeredFirst) {
            QTest::mouseClick(first->findChild<QPushButton*>(QStringLiteral("pButtonOk")), Qt::LeftButton);
            QVERIFY(first && !first->isVisible());
            SaveNotices::tell(nullptr, saveOf(later));
        } else {
            SaveNotices::tell(nullptr, saveOf(later)); // over the window in use: the box
            answerWith(first, QStringLiteral("Return"));
        }
        MyMessageBox* second = theFailedSaveBox();
        QVERIFY(second);
        QVERIFY(textOf(second).contains(QDir::toNativeSeparators(later)));
        QCOMPARE(ownerOf(second), window.get());
        expectInFront(second, window.get());
        answerWith(second, QStringLiteral("Escape"));
    }

    // A box its caller keeps once it was answered (to read the text typed in it) lets the next box open.
    void aBoxKeptAfterItsAnswerLetsTheNextOneOpen()
    {
        const auto closeLeft = closeBoxesWhenDone();
        const auto window = windowInUse(QStringLiteral("window in use"));
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == window.get(), 20000 * sanitizerSlowdown);
        MyMessageBox kept(window.get());
        kept.setTitle(QStringLiteral("提示"), 10);
        kept.setContent(QStringLiteral("先读这个"));
        QTimer answer;
        connect(&answer, &QTimer::timeout, &kept, [&kept, &answer] {
            if (kept.isVisible()) {
                answer.stop();
                QTest::mouseClick(kept.findChild<QPushButton*>(QStringLiteral("pButtonOk")), Qt::LeftButton);
            }
        });
        answer.start(10);
        QCOMPARE(kept.exec(), 0);
        SaveNotices::tell(window.get(), saveOf(failingFile(QStringLiteral("set.ini"))));
        QVERIFY(theFailedSaveBox());
    }

    // A box or dialog that blocks the window the user works in stands above every window of the client: above a
    // window kept on top (also one put on top while the dialog is open) and above the window maximised, so a click
    // where it is lands in it, never in a window below it.
    void aBlockingWindowStandsAboveEveryWindowOfTheClient_data()
    {
        QTest::addColumn<Blocker>("blocker");
        QTest::addColumn<bool>("keptOnTop");
        QTest::addColumn<bool>("onTopAfter");
        QTest::newRow("failed save, control window kept on top") << Blocker::FailedSave << true << false;
        QTest::newRow("failed save, main window maximised") << Blocker::FailedSave << false << false;
        QTest::newRow("exit box, control window kept on top") << Blocker::ExitBox << true << false;
        QTest::newRow("exit box, main window maximised") << Blocker::ExitBox << false << false;
        QTest::newRow("settings dialog, control window kept on top") << Blocker::SettingsDialog << true << false;
        QTest::newRow("settings dialog, control window put on top while it is open")
            << Blocker::SettingsDialog << true << true;
        QTest::newRow("settings dialog, main window maximised") << Blocker::SettingsDialog << false << false;
    }

    void aBlockingWindowStandsAboveEveryWindowOfTheClient()
    {
        QFETCH(Blocker, blocker);
        QFETCH(bool, keptOnTop);
        QFETCH(bool, onTopAfter);
        const auto closeLeft = closeBoxesWhenDone();
        const auto main = windowInUse(QStringLiteral("main window"));
        if (!keptOnTop)
            main->showMaximized();
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == main.get(), 20000 * sanitizerSlowdown);
        QTRY_VERIFY_ON_SCREEN(main.get());
        std::unique_ptr<QWidget> control;
        const auto putOnTop = [&control, &main] {
            control = keptOnTopOver(screenframe::shownAt(main.get()));
            control->show();
            QTRY_VERIFY_WITH_TIMEOUT(screenframe::isShown(control.get()), 20000 * sanitizerSlowdown);
        };
        if (keptOnTop && !onTopAfter)
            putOnTop();

        bool checked = false;
        bool done = false;
        // The checks run once the blocking window is open: the exit box runs a loop of its own.
        QTimer::singleShot(0, this, [&] {
            QPointer<QWidget> open;
            const auto closeIt = qScopeGuard([&open, &done] {
                if (open)
                    open->close();
                done = true;
            });
            switch (blocker) {
            case Blocker::FailedSave:
                open = theFailedSaveBox();
                break;
            case Blocker::ExitBox:
                QTRY_VERIFY((open = main->findChild<ExitMsgBox*>()) && open->isVisible());
                break;
            case Blocker::SettingsDialog:
                open = main->findChild<Setting*>();
                break;
            }
            QVERIFY(open);
            QTRY_VERIFY_STACKED_ABOVE(open.data(), main.get());
            if (onTopAfter)
                putOnTop();
            if (control)
                QTRY_VERIFY_STACKED_ABOVE(open.data(), control.get());
            keepScreen(QStringLiteral("blocking_window_above_the_client"));
            checked = true;
        });
        switch (blocker) {
        case Blocker::FailedSave:
            SaveNotices::tell(main.get(), saveOf(failingFile(QStringLiteral("set.ini"))));
            break;
        case Blocker::ExitBox:
            ExitMsgBox(main.get()).exec();
            break;
        case Blocker::SettingsDialog:
            (new Setting(main.get()))->show();
            break;
        }
        QTRY_VERIFY_WITH_TIMEOUT(done, 60000 * sanitizerSlowdown);
        QVERIFY(checked);
    }

    // A box told over a window as it shows, which is closed before it is on screen (a dialog answered at once),
    // opens all the same.
    void aBoxOverAWindowClosedBeforeItWasOnScreenOpens()
    {
        const auto closeLeft = closeBoxesWhenDone();
        const auto main = windowInUse(QStringLiteral("main"));
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == main.get(), 20000 * sanitizerSlowdown);
        TellsAsItShows dialog(failingFile(QStringLiteral("gpsPosition.txt")));
        belongTo(&dialog, main.get());
        dialog.show();
        // Its turn asked for while the window is not on screen yet: no event has been handled since it showed.
        QList<MyMessageBox*> told;
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<MyMessageBox*>(window))
                told << box;
        }
        QCOMPARE(told.size(), 1);
        BoxQueue::openInTurn(told.first());
        QVERIFY(BoxQueue::waitsForTurn(told.first()));
        dialog.hide();
        QVERIFY(theFailedSaveBox());
    }

    // A box told over a window as it shows opens once the window is on screen: centred on it where the window
    // manager put it, on its monitor, above it with the keyboard.
    void aBoxWaitsUntilItsWindowIsOnScreen_data()
    {
        QTest::addColumn<int>("monitor");
        QTest::newRow("first monitor") << 0;
        QTest::newRow("second monitor") << 1;
    }

    void aBoxWaitsUntilItsWindowIsOnScreen()
    {
        QFETCH(int, monitor);
        const QList<QScreen*> screens = QGuiApplication::screens();
        if (monitor >= screens.size())
            QSKIP("one monitor");
        const auto closeLeft = closeBoxesWhenDone();
        const auto main = windowInUse(QStringLiteral("main"), QPoint(20, 20));
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == main.get(), 20000 * sanitizerSlowdown);
        TellsAsItShows dialog(failingFile(QStringLiteral("set_cloud.ini")));
        belongTo(&dialog, main.get());
        const QRect area = screens[monitor]->availableGeometry();
        dialog.move(area.center() - QPoint(dialog.width() / 2, dialog.height() / 2));
        dialog.show();
        MyMessageBox* box = theFailedSaveBox();
        QVERIFY(box);
        QVERIFY2(screenframe::isShown(&dialog), "the box opened before its window was on screen");
        expectInFront(box, &dialog);
        const QRect owner = screenframe::shownAt(&dialog);
        QTRY_VERIFY2_WITH_TIMEOUT((screenframe::shownAt(box).center() - owner.center()).manhattanLength() <= 4,
                                  qPrintable(QStringLiteral("box at (%1,%2), its window at (%3,%4) %5x%6")
                                                 .arg(screenframe::shownAt(box).x()).arg(screenframe::shownAt(box).y())
                                                 .arg(owner.x()).arg(owner.y()).arg(owner.width()).arg(owner.height())),
                                  10000);
        QVERIFY(area.contains(screenframe::shownAt(box)));
        QTRY_VERIFY_ON_SCREEN(box);
        QVERIFY(QTest::qWaitForWindowExposed(box));
        keepScreen(QStringLiteral("box_over_its_window"));
        answerWith(box, QStringLiteral("Return"));
        if (screenframe::underWindowManager())
            QTRY_VERIFY2_WITH_TIMEOUT(screenframe::hasKeyboard(&dialog), qPrintable(screenframe::keyboardAt()), 20000 * sanitizerSlowdown);
    }

    // A box waits for an answer while its window is minimised or on another workspace: the window's modal box
    // asked for meanwhile opens only once it was answered, above the window with the keyboard.
    void aModalBoxWaitsForTheOpenOneWhateverTheWindowsState_data()
    {
        QTest::addColumn<bool>("minimised");
        QTest::newRow("window minimised") << true;
        QTest::newRow("window moved to another workspace") << false;
    }

    void aModalBoxWaitsForTheOpenOneWhateverTheWindowsState()
    {
        QFETCH(bool, minimised);
        if (!screenframe::underWindowManager())
            QSKIP("a window manager minimises and keeps workspaces");
        const auto closeLeft = closeBoxesWhenDone();
        const auto window = windowInUse(QStringLiteral("signed in"));
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == window.get(), 20000 * sanitizerSlowdown);
        MyMessageBox::showMyMessageBox(window.get(), QStringLiteral("即将到期提醒"), QStringLiteral("云手机两天后到期"), 1, 0, false, -1);
        QPointer<MyMessageBox> first;
        QTRY_VERIFY((first = window->findChild<MyMessageBox*>()) && first->isVisible());
        expectInFront(first, window.get());
        // The client has seen the box on screen (and brought it forward), as it has by the time a user acts.
        QVERIFY(QTest::qWaitForWindowExposed(first));
        if (minimised)
            xdotool({QStringLiteral("windowminimize"), windowId(window.get())});
        else
            xdotool({QStringLiteral("set_desktop_for_window"), windowId(window.get()), QStringLiteral("1")});
        QTRY_VERIFY_WITH_TIMEOUT(!screenframe::isShown(first) && !screenframe::isShown(window.get()), 20000 * sanitizerSlowdown);

        const auto announcement = [&window]() -> MyMessageBox* {
            for (MyMessageBox* box : window->findChildren<MyMessageBox*>())
                if (box->windowTitle() == QStringLiteral("系统公告"))
                    return box;
            return nullptr;
        };
        // The modal box runs its own loop: the user's steps run inside it.
        bool answered = false;
        QTimer::singleShot(0, this, [&] {
            const auto closeLeftInside = closeBoxesWhenDone();
            QVERIFY(announcement());
            QVERIFY2(!announcement()->isVisible(), "the modal box opened while the first one waits for an answer");
            QVERIFY(BoxQueue::waitsForTurn(announcement()));
            // The user comes back to the window, reads the first box and answers it.
            if (minimised)
                xdotool({QStringLiteral("windowactivate"), windowId(window.get())});
            else
                xdotool({QStringLiteral("set_desktop_for_window"), windowId(window.get()), QStringLiteral("0")});
            QTRY_VERIFY_WITH_TIMEOUT(screenframe::isShown(first), 20000 * sanitizerSlowdown);
            QVERIFY(!announcement()->isVisible());
            clickOn(first);
            answerWith(first, QStringLiteral("Escape"));
            QTRY_VERIFY_WITH_TIMEOUT(announcement() && announcement()->isVisible(), 20000 * sanitizerSlowdown);
            expectInFront(announcement(), window.get());
            QVERIFY(announcement()->isModal());
            answered = true;
            answerWith(announcement(), QStringLiteral("Return"));
        });
        QCOMPARE(MyMessageBox::showMyMessageBoxCentered(window.get(), QStringLiteral("系统公告"),
                                                        QStringLiteral("本周六凌晨 2 点维护 30 分钟。"), 0, 0, true),
                 0);
        QVERIFY(answered);
        QVERIFY(!announcement()); // freed once answered
    }

    // A box told over a minimised window waits until the user restores the window, which asks for attention
    // meanwhile (the task bar marks it); restored, the box opens above it with the keyboard.
    void aBoxOfAMinimisedWindowWaitsUntilItIsRestored()
    {
        if (!screenframe::underWindowManager())
            QSKIP("a window manager minimises");
        const auto closeLeft = closeBoxesWhenDone();
        const auto window = windowInUse(QStringLiteral("minimised window"));
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == window.get(), 20000 * sanitizerSlowdown);
        QTRY_VERIFY_ON_SCREEN(window.get());
        xdotool({QStringLiteral("windowminimize"), windowId(window.get())});
        QTRY_VERIFY_WITH_TIMEOUT(window->isMinimized() && !screenframe::isShown(window.get()), 20000 * sanitizerSlowdown);

        SaveNotices::tell(window.get(), saveOf(failingFile(QStringLiteral("set_cloud.ini"))));
        QTRY_VERIFY_WITH_TIMEOUT(screenframe::isUrgent(window.get()), 20000 * sanitizerSlowdown);
        QList<MyMessageBox*> waiting;
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<MyMessageBox*>(top); box && BoxQueue::waitsForTurn(box))
                waiting << box;
        }
        QCOMPARE(waiting.size(), 1);
        QVERIFY2(shownBoxes().isEmpty(), "the box opened away from its minimised window");

        xdotool({QStringLiteral("windowactivate"), windowId(window.get())});
        MyMessageBox* box = theFailedSaveBox();
        QVERIFY(box);
        QCOMPARE(ownerOf(box), window.get());
        expectInFront(box, window.get());
        QTRY_VERIFY_WITH_TIMEOUT(!screenframe::isUrgent(window.get()), 20000 * sanitizerSlowdown);
        answerWith(box, QStringLiteral("Escape"));
    }

    // A box that opens while another program has the keyboard leaves it there: the keys typed on go to that
    // program, and the box asks for attention. Once the user is back in the client, the box stands above its
    // window with the keyboard, and asks no more.
    void aBoxLeavesAnotherProgramsKeyboardAlone()
    {
        if (!screenframe::underWindowManager())
            QSKIP("a window manager gives the keyboard to the window the user turns to");
        const auto closeLeft = closeBoxesWhenDone();
        const auto window = windowInUse(QStringLiteral("client window"));
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeWindow() == window.get(), 20000 * sanitizerSlowdown);

        QProcess other;
        other.start(QStringLiteral(ORV_OTHER_PROGRAM), {QStringLiteral("terminal")});
        QVERIFY(other.waitForStarted());
        const auto endOther = qScopeGuard([&other] {
            other.kill();
            other.waitForFinished();
        });
        QString said;
        const auto heard = [&other, &said](const QString& line) {
            said += QString::fromUtf8(other.readAllStandardOutput());
            return said.contains(line);
        };
        QTRY_VERIFY_WITH_TIMEOUT(heard(QStringLiteral("window ")), 20000);
        const unsigned long otherWindow = said.section(QStringLiteral("window "), 1).section(QLatin1Char('\n'), 0, 0).toULong();
        QTRY_VERIFY2_WITH_TIMEOUT(screenframe::hasKeyboard(otherWindow) && QGuiApplication::applicationState() != Qt::ApplicationActive,
                                  qPrintable(screenframe::keyboardAt()), 20000 * sanitizerSlowdown);

        SaveNotices::tell(nullptr, saveOf(failingFile(QStringLiteral("clipdata.dat"))));
        MyMessageBox* box = theFailedSaveBox();
        QVERIFY(box);
        QTRY_VERIFY_WITH_TIMEOUT(screenframe::isShown(box), 20000 * sanitizerSlowdown);
        QTRY_VERIFY_STACKED_ABOVE(box, window.get());
        QTRY_VERIFY_WITH_TIMEOUT(screenframe::isUrgent(box), 10000);
        QVERIFY2(screenframe::hasKeyboard(otherWindow), qPrintable(screenframe::keyboardAt()));
        pressKey(QStringLiteral("a"));
        pressKey(QStringLiteral("Return"));
        QTRY_VERIFY_WITH_TIMEOUT(heard(QStringLiteral("key Return")), 20000);
        QVERIFY2(box->isVisible(), "Enter typed in the other program answered the box");
        QVERIFY(QTest::qWaitForWindowExposed(box));
        keepScreen(QStringLiteral("box_beside_another_program"));

        clickOn(window.get(), true); // the user comes back
        expectInFront(box, window.get());
        QTRY_VERIFY(!screenframe::isUrgent(box));
        answerWith(box, QStringLiteral("Escape"));
    }
};

ORV_GL_TEST_MAIN(TestBoxQueue)

#include "tst_boxqueue.moc"
