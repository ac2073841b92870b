// The client signed in, built as main() builds it, against the test service, whose account holds an
// announcement and a phone that expires in two days; a save fails at start. Every window the user must answer
// on this road stands above the window it belongs to, has the focus and closes with its own button clicked as
// a user clicks: through the X server, so the click lands on whatever window shows there. The announcement and
// the expiry reminder come together (the service holds one of them back until the other is open): they show
// one after the other, also while the main window is minimised or on another workspace. The main window then
// takes clicks, and the windows it opens stand above it: the settings, whose failed save as they open is told
// over them once they are on screen. The steps run in order: the login page first, then a second start with the
// token on the command line.

#include "appoptions.h"
#include "clientstart.h"
#include "controlwindowdialog.h"
#include "devicemanager.h"
#include "expirationreminder.h"
#include "gltestmain.h"
#include "keyhold.h"
#include "login.h"
#include "mainwindowfixture.h"
#include "menuchoices.h"
#include "modaldriver.h"
#include "mymessagebox.h"
#include "navbutton.h"
#include "onlincontact.h"
#include "paintedbutton.h"
#include "pagetools.h"
#include "phone.h"
#include "phonepanel.h"
#include "plistview.h"
#include "sanitizerwaits.h"
#include "screenframe.h"
#include "serviceaccount.h"
#include "servicedevices.h"
#include "setting.h"
#include "titlebar.h"
#include "visualcheck.h"
#include "windowhints.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWebEngineView>

using namespace mainwindowfixture;

namespace {

const QString announcementTitle = QStringLiteral("系统公告");
const QString announcementText = QStringLiteral("本周六凌晨 2 点维护 30 分钟。");
const QString accountRoute = QStringLiteral("/api/user/GetInfo");
const QString deviceListRoute = QStringLiteral("/api/user/GetDevicesList");
// Longer than the main window's wait between deciding on the reminder and showing it (500 ms).
constexpr int pastReminderDelayMs = 600;
// Polls of the window drivers, one each 10 ms.
constexpr int driverPolls = 6000 * sanitizerSlowdown;

// The shown top-level window of class T whose title is `title` (any title when empty); null when none is.
template <typename T>
T* shown(const QString& title = QString())
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* found = qobject_cast<T*>(top);
        if (found && found->isVisible() && (title.isEmpty() || found->windowTitle() == title))
            return found;
    }
    return nullptr;
}

bool isAnnouncement(QWidget* top)
{
    return qobject_cast<MyMessageBox*>(top) && top->windowTitle() == announcementTitle;
}

// The close button at the right end of a title bar.
QPoint closeButton(const QWidget* bar)
{
    return QPoint(bar->width() - 12, 12);
}

// With ORV_SHOT_DIR set, the screen as the user sees it once every shown window has painted. The log names
// the windows the X server shows there, bottom to top.
void keepScreen(const QString& name)
{
    qInfo().noquote() << name << "stacking:" << screenframe::stacking();
    screenframe::paintAsShown();
    visualcheck::keepScreen(name);
}

// Closes `window` when the guard goes, unless it is gone: a check that failed half-way leaves no box whose own
// loop would hold the test.
auto closeWhenDone(QWidget* window)
{
    return qScopeGuard([open = QPointer<QWidget>(window)] {
        if (open)
            open->close();
    });
}

} // namespace

class TestSignIn : public QObject {
    Q_OBJECT
    Fixture f;
    QTemporaryDir folder; // the application folder, the working directory as with run.sh
    QStringList ids;
    QPointer<MainWindow> window;
    // The boxes shown, in the order they showed; each one is answered before the next shows.
    QStringList shownInTurn;

    PListView* list() const { return window->findChild<PListView*>(QStringLiteral("graphicsView_list")); }
    PhonePanel* wall() const { return window->findChild<PhonePanel*>(QStringLiteral("graphicsView_table")); }

    // Where the X server shows the point `at` of `target`: Qt's idea of where a window is may lag behind what
    // a window manager did with it.
    static QPoint onScreen(QWidget* target, QPoint at)
    {
        return screenframe::shownAt(target).topLeft() + target->mapTo(target->window(), at);
    }

    // A left (or other) click at `at` in `target`, given as the user's hand gives it: the pointer moves there and
    // clicks, through the X server. First the X server must show `target`'s window there, above every other.
    static void clickAsUser(QWidget* target, QPoint at, int button = 1)
    {
        const auto where = [target, at] {
            const QPoint point = onScreen(target, at);
            return QStringLiteral("(%1,%2) in \"%3\": %4")
                .arg(point.x()).arg(point.y()).arg(target->window()->windowTitle(), screenframe::stacking());
        };
        QTRY_VERIFY2_WITH_TIMEOUT(screenframe::receivesAt(target, onScreen(target, at)), qPrintable(where()), 10000);
        const QPoint point = toScreenPixels(onScreen(target, at)); // where Qt scales, the X server counts pixels
        const QStringList click{QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
                                QStringLiteral("click"), QString::number(button)};
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), click), 0);
    }

    static void clickAsUser(QWidget* target) { clickAsUser(target, target->rect().center()); }

    // A key pressed as the user presses it: it goes to whatever window the X server gives the keyboard to.
    // A key the user presses to answer `box`, once it has been on screen for a moment as the user reads it.
    static void pressAsUser(const QWidget* box, const QString& key)
    {
        QTRY_VERIFY_WITH_TIMEOUT(KeyHold::answersKeys(box), 20000 * sanitizerSlowdown);
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), key}), 0);
    }

    // The window manager minimises a window, restores and activates it, or moves it to another workspace, as the
    // user asks it to.
    static void askWindowManager(const QStringList& arguments)
    {
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), arguments), 0);
    }

    // `box` stands above the window it belongs to and has the focus, as the X server tells.
    static void expectInFront(QWidget* box, QWidget* owner)
    {
        QTRY_VERIFY_STACKED_ABOVE(box, owner);
        QTRY_VERIFY2_WITH_TIMEOUT(QApplication::activeWindow() == box, qPrintable(screenframe::stacking()),
                                  20000 * sanitizerSlowdown);
    }

    // `box` lies wholly in the free area, centred over `owner` as the X server shows them, where that place lies
    // in the free area too.
    static void expectCentredOver(QWidget* box, QWidget* owner)
    {
        QTRY_VERIFY_ON_SCREEN(box);
        const QRect over = screenframe::shownAt(owner);
        const QRect centred(over.center() - QPoint(box->width() / 2, box->height() / 2), box->size());
        if (!screenframe::availableAt(over.center()).contains(centred))
            return;
        const auto where = [box, over] {
            const QRect at = screenframe::shownAt(box);
            return QStringLiteral("\"%1\" at (%2,%3) %4x%5, its owner at (%6,%7) %8x%9")
                .arg(box->windowTitle()).arg(at.x()).arg(at.y()).arg(at.width()).arg(at.height())
                .arg(over.x()).arg(over.y()).arg(over.width()).arg(over.height());
        };
        QTRY_VERIFY2_WITH_TIMEOUT((screenframe::shownAt(box).center() - over.center()).manhattanLength() <= 4,
                                  qPrintable(where()), 10000);
    }

    // The failed save's box over the login window, closed with its button.
    static void answerTheFailedSave(Login* login)
    {
        QVERIFY(pagetools::waitUntilPainted(login->webView(), pageLoadWaitMs));
        MyMessageBox* box = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((box = shown<MyMessageBox>(QStringLiteral("保存失败"))), 15000);
        const auto closeLeft = closeWhenDone(box);
        QVERIFY(box->findChild<QLabel*>(QStringLiteral("MessageContent"))->text().contains(QStringLiteral("colorset.ini")));
        expectInFront(box, login);
        QTRY_VERIFY_ON_SCREEN(login);
        expectCentredOver(box, login);
        keepScreen(QStringLiteral("signin_failed_save_over_login"));
        const QPointer<MyMessageBox> told(box);
        clickAsUser(box->findChild<QPushButton*>(QStringLiteral("pButtonOk")));
        QTRY_VERIFY(!told);
    }

    // "登录", clicked in the page.
    static void signIn(Login* login)
    {
        const QJsonObject button = QJsonDocument::fromJson(
            pagetools::evaluate(login->webView()->page(),
                                QStringLiteral("JSON.stringify(document.getElementById('login').getBoundingClientRect())"))
                .toString().toUtf8()).object();
        QVERIFY(button.value(QStringLiteral("width")).toDouble() > 0);
        const QPoint centre(int(button.value(QStringLiteral("x")).toDouble() + button.value(QStringLiteral("width")).toDouble() / 2),
                            int(button.value(QStringLiteral("y")).toDouble() + button.value(QStringLiteral("height")).toDouble() / 2));
        clickAsUser(login->webView(), centre);
    }

    // The announcement runs its own loop while it is shown: it is answered from inside it, after `meanwhile`,
    // with its button clicked or the key `key` pressed.
    void answerTheAnnouncementWhenShown(const QString& shot, std::function<void()> meanwhile = {}, const QString& key = {})
    {
        onShown(this, isAnnouncement, [this, shot, meanwhile, key](QWidget* box) {
            shownInTurn << QStringLiteral("announcement");
            const auto closeLeft = closeWhenDone(box);
            QVERIFY(box->isModal());
            QCOMPARE(box->findChild<QLabel*>(QStringLiteral("MessageContent"))->text(), announcementText);
            expectInFront(box, window);
            if (meanwhile)
                meanwhile();
            QVERIFY2(!shown<ExpirationReminder>(), "the reminder opened while the announcement is open");
            expectInFront(box, window);
            expectCentredOver(box, window);
            keepScreen(shot);
            const QPointer<QWidget> open(box);
            if (key.isEmpty())
                clickAsUser(box->findChild<QPushButton*>(QStringLiteral("pButtonOk")));
            else
                pressAsUser(box, key);
            QTRY_VERIFY(!open || !open->isVisible());
        }, driverPolls);
    }

    // The reminder, shown by now or soon, above the window with the focus; closed with its own button.
    void answerTheReminder(const QString& shot, std::function<void()> meanwhile = {})
    {
        ExpirationReminder* reminder = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((reminder = shown<ExpirationReminder>()), 30000 * sanitizerSlowdown);
        shownInTurn << QStringLiteral("reminder");
        const auto closeLeft = closeWhenDone(reminder);
        QVERIFY2(!QApplication::activeModalWidget(), "the announcement is open over the reminder");
        QTRY_VERIFY_WITH_TIMEOUT(reminder->webView()->isVisible(), pageLoadWaitMs); // its page has loaded
        expectInFront(reminder, window);
        if (meanwhile)
            meanwhile();
        QVERIFY2(!shown<MyMessageBox>(announcementTitle), "the announcement opened while the reminder is open");
        keepScreen(shot);
        const QPointer<ExpirationReminder> open(reminder);
        clickAsUser(reminder->titleBar(), closeButton(reminder->titleBar()));
        QTRY_VERIFY(!open);
    }

    // The window's announcement was due: its timer ticked while the window was shown.
    void waitUntilTheAnnouncementIsDue()
    {
        QTimer* noticeTimer = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((noticeTimer = window->findChild<QTimer*>(QStringLiteral("noticeTimer"))), 30000 * sanitizerSlowdown);
        QTRY_VERIFY_WITH_TIMEOUT(!noticeTimer->isActive(), 10000);
    }

    // The window's reminder was due: it was made, and the wait before it shows has passed.
    void waitUntilTheReminderIsDue()
    {
        QTRY_VERIFY_WITH_TIMEOUT(window->findChild<ExpirationReminder*>(), 30000 * sanitizerSlowdown);
        bool past = false;
        QTimer::singleShot(pastReminderDelayMs, this, [&past] { past = true; }); // started later, fires later
        QTRY_VERIFY(past);
    }

    // The operations menu's entry `text` is chosen.
    void chooseOperation(const QString& text)
    {
        const std::unique_ptr<MenuChoices> choices = window->operatesMenu();
        QAction* entry = choices->find(text);
        QVERIFY2(entry, qPrintable(text));
        choices->choose(entry);
    }

    // The entry `text` of the shown popup menu, clicked as the user does.
    static void clickMenuEntry(const QString& text)
    {
        QMenu* menu = nullptr;
        QAction* entry = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                auto* shownMenu = qobject_cast<QMenu*>(top);
                for (QAction* action : shownMenu && shownMenu->isVisible() ? shownMenu->actions() : QList<QAction*>()) {
                    if (action->text() == text) {
                        menu = shownMenu;
                        entry = action;
                    }
                }
            }
            return entry != nullptr;
        }()), 10000);
        clickAsUser(menu, menu->actionGeometry(entry).center());
    }

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("xdotool is needed to click as the user does");
        f.start();
        f.addStreamingPhones(2, ids);
        f.service.account().setAnnouncement(announcementTitle, announcementText);
        f.service.devices().setExpiry(ids.first(), QDateTime::currentDateTime().addSecs(2 * 86400 + 3600));

        // As main() starts the client from its folder without a token; a folder stands where the saves of the
        // theme file take their lock, so its first save fails.
        QVERIFY(QDir::setCurrent(folder.path()));
        prepareApplicationFolder(shippedSheet());
        QVERIFY(QDir().mkpath(QStringLiteral("resource/main/colorset.ini.lock")));
        prepareClientApplication();
        setLoginToken(QString());
    }

    // The save of the theme file fails before the login window shows: its box opens over the login window
    // once it shows (which stays on top), with the focus. Then "登录". The account's data, with the
    // announcement, is held back by the service.
    void aFailedSaveAtStartIsToldOverTheLoginWindow()
    {
        f.service.holdReplies(accountRoute);
        onModal(this, [](QWidget* modal) {
            auto* login = qobject_cast<Login*>(modal);
            QVERIFY(login);
            answerTheFailedSave(login);
            signIn(login);
            // A sign-in that did not go through ends the window's construction: the test fails, it does not hang.
            if (!QTest::qWaitFor([login] { return !login->isVisible(); }, 30000 * sanitizerSlowdown))
                login->reject();
        }, driverPolls);
        window = new MainWindow; // returns once the login window has closed; deletes itself when it closes
        QVERIFY(window->signedIn());
        window->show(); // as main() does after a sign-in on the login page
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_VERIFY_ON_SCREEN(window);
    }

    // The reminder opens; with it open, the account's data arrives and the announcement is due. It waits until
    // the reminder is closed, also while the window is on another workspace, then opens above the window.
    void theAnnouncementWaitsForTheOpenReminder()
    {
        shownInTurn.clear();
        answerTheAnnouncementWhenShown(QStringLiteral("signin_announcement"));
        // The window goes to another workspace while the reminder waits for an answer, and the announcement is due
        // meanwhile.
        answerTheReminder(QStringLiteral("signin_expiry_reminder"), [this] {
            const QString id = QString::number(window->winId());
            if (screenframe::underWindowManager())
                askWindowManager({QStringLiteral("set_desktop_for_window"), id, QStringLiteral("1")});
            QTRY_VERIFY_WITH_TIMEOUT(!screenframe::underWindowManager() || !screenframe::isShown(window), 20000 * sanitizerSlowdown);
            f.service.releaseReplies(accountRoute);
            waitUntilTheAnnouncementIsDue();
            QVERIFY2(!shown<MyMessageBox>(announcementTitle), "the announcement opened while the reminder waits");
            if (screenframe::underWindowManager())
                askWindowManager({QStringLiteral("set_desktop_for_window"), id, QStringLiteral("0")});
            QTRY_VERIFY_WITH_TIMEOUT(screenframe::isShown(window), 20000 * sanitizerSlowdown);
        });
        QTRY_COMPARE_WITH_TIMEOUT(shownInTurn, QStringList({QStringLiteral("reminder"), QStringLiteral("announcement")}),
                                  30000 * sanitizerSlowdown);
        QTRY_VERIFY(!QApplication::activeModalWidget()); // answered
    }

    // Both boxes answered: a click on "设置" reaches the main window, and the settings open above it. Their save
    // of set_cloud.ini as they open fails: its box waits until the settings are on screen, then opens centred
    // over them, above them with the focus; Enter answers it and gives the focus back to the settings.
    void theWindowThenTakesClicks()
    {
        QVERIFY(QDir().mkpath(QStringLiteral("set_cloud.ini.lock")));
        const auto unlock = qScopeGuard([] { QDir().rmdir(QStringLiteral("set_cloud.ini.lock")); });
        NavButton* settings = nullptr;
        for (NavButton* button : window->findChildren<NavButton*>())
            if (button->text() == QStringLiteral("设置"))
                settings = button;
        QVERIFY(settings);
        clickAsUser(settings);
        Setting* dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = shown<Setting>()), 10000);
        MyMessageBox* box = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((box = shown<MyMessageBox>(QStringLiteral("保存失败"))), 20000 * sanitizerSlowdown);
        const auto closeLeft = closeWhenDone(box);
        QVERIFY2(screenframe::isShown(dialog), "the box opened before the settings were on screen");
        QVERIFY(box->findChild<QLabel*>(QStringLiteral("MessageContent"))->text().contains(QStringLiteral("set_cloud.ini")));
        expectInFront(box, dialog);
        QTRY_VERIFY_ON_SCREEN(dialog);
        expectCentredOver(box, dialog);
        keepScreen(QStringLiteral("signin_settings_failed_save"));
        const QPointer<MyMessageBox> told(box);
        pressAsUser(box, QStringLiteral("Return"));
        QTRY_VERIFY(!told);
        if (screenframe::underWindowManager()) // which gives the focus back to the settings
            expectInFront(dialog, window);
        keepScreen(QStringLiteral("signin_settings"));
        auto* bar = dialog->findChild<TitleBar*>();
        clickAsUser(bar, closeButton(bar));
        QTRY_VERIFY(!dialog->isVisible());
    }

    // The client started again with its token and shown maximised ("run.sh --token"); the service holds the
    // device list back. The announcement opens; with it open, the list arrives and the reminder is due. It
    // waits until the announcement is closed, also while the window is minimised, then opens above the window.
    // Enter answers the announcement.
    void theReminderWaitsForTheOpenAnnouncement()
    {
        delete window;
        f.service.holdReplies(deviceListRoute);
        MainWindow::forgetScanReports();
        setLoginToken(f.service.validToken());
        AppOptions::instance().showMax.set(true);
        shownInTurn.clear();
        // The window is minimised while the announcement waits for an answer, and the reminder is due meanwhile.
        answerTheAnnouncementWhenShown(QStringLiteral("token_announcement"), [this] {
            const QString id = QString::number(window->winId());
            if (screenframe::underWindowManager())
                askWindowManager({QStringLiteral("windowminimize"), id});
            QTRY_VERIFY_WITH_TIMEOUT(!screenframe::underWindowManager() || !screenframe::isShown(window), 20000 * sanitizerSlowdown);
            f.service.releaseReplies(deviceListRoute);
            waitUntilTheReminderIsDue();
            QVERIFY2(!shown<ExpirationReminder>(), "the reminder opened while the minimised announcement waits");
            if (screenframe::underWindowManager())
                askWindowManager({QStringLiteral("windowactivate"), id});
            QTRY_VERIFY_WITH_TIMEOUT(screenframe::isShown(window), 20000 * sanitizerSlowdown);
        }, QStringLiteral("Return"));
        window = new MainWindow;
        QVERIFY(window->signedIn());
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_COMPARE_WITH_TIMEOUT(shownInTurn, QStringList{QStringLiteral("announcement")}, 30000 * sanitizerSlowdown);
        QTRY_VERIFY(!QApplication::activeModalWidget()); // answered
        answerTheReminder(QStringLiteral("token_expiry_reminder"));
        QCOMPARE(shownInTurn, QStringList({QStringLiteral("announcement"), QStringLiteral("reminder")}));
    }

    // A tile's menu, "副屏" then "打开副屏", clicked as the user does: the secondary window opens above the main
    // window with the focus. The new-phone dialog it asks for stands above it, also when it is kept on top, and
    // so does the new-device page it leads to.
    void aSecondaryWindowOpensInFront()
    {
        waitForRows(ids);
        const QSharedPointer<PListItem> row = listRow(ids.first());
        clickAsUser(list()->viewport(), list()->mapFromScene(row->sceneBoundingRect()).boundingRect().topLeft() + QPoint(15, 18));
        std::shared_ptr<Phone> tile;
        QTRY_VERIFY_WITH_TIMEOUT((tile = tileOf(ids.first())) && tile->isSucReconnect(), 30000);
        QTRY_VERIFY(tile->isVisible());
        // The menu runs its own loop: its entries are clicked from inside it.
        onShown(this, [](QWidget* top) { return qobject_cast<QMenu*>(top); }, [](QWidget*) {
            clickMenuEntry(QStringLiteral("副屏"));
            clickMenuEntry(QStringLiteral("打开副屏"));
        }, driverPolls);
        clickAsUser(wall()->viewport(), wall()->mapFromScene(tile->sceneBoundingRect().center()), 3);
        QPointer<ControlWindowDialog> secondary;
        QTRY_VERIFY_WITH_TIMEOUT((secondary = window->secondaryWindows().value(ids.first())), 10000);
        QTRY_VERIFY(secondary->isVisible());
        expectInFront(secondary, window);
        keepScreen(QStringLiteral("secondary_window_opened"));

        for (const bool onTop : {false, true}) {
            AppOptions::instance().cb_ControlTop.set(onTop);
            QTRY_VERIFY(secondary->isVisible());
            bool asked = false;
            onShown(this, [](QWidget* top) { return top->inherits("NewPhoneDlg"); }, [&](QWidget* dialog) {
                const auto closeLeft = closeWhenDone(dialog);
                expectInFront(dialog, secondary);
                keepScreen(onTop ? QStringLiteral("secondary_on_top_new_phone") : QStringLiteral("secondary_new_phone"));
                asked = true;
                clickAsUser(dialog->findChild<QPushButton*>(QStringLiteral("btn_spec")));
                QTRY_VERIFY(!dialog->isVisible());
            }, driverPolls);
            emit secondary->findChild<PaintedButton*>(QStringLiteral("btn_trans"))->clicked();
            QVERIFY(asked);
            OnlinContact* page = window->pagePopup();
            QTRY_VERIFY(page->isVisible());
            expectInFront(page, secondary);
            page->close();
        }
        AppOptions::instance().cb_ControlTop.set(false);
        secondary->close();
        QTRY_VERIFY(!secondary);
    }

    // Windows the main window opens over itself, modal ones too: each above it with the focus.
    void windowsOpenedOverTheWindowStandInFront_data()
    {
        QTest::addColumn<QString>("opening");
        QTest::addColumn<QString>("windowClass");
        QTest::newRow("a message box") << "operations without a choice" << "MyMessageBox";
        QTest::newRow("the new-phone dialog") << "new phone" << "NewPhoneDlg";
        QTest::newRow("the order and name dialog") << "order and name" << "OrderEdit";
        QTest::newRow("a service page") << "invitation" << "OnlinContact";
        QTest::newRow("the exchange page, which has no parent") << "exchange" << "ExchangePhone";
        QTest::newRow("the app picker, modal") << "start apps" << "PSelectAPPDlg";
        QTest::newRow("the exit dialog") << "title bar close" << "ExitMsgBox";
    }

    void windowsOpenedOverTheWindowStandInFront()
    {
        QFETCH(QString, opening);
        QFETCH(QString, windowClass);
        const QByteArray className = windowClass.toLatin1();
        bool seen = false;
        onShown(this, [className](QWidget* top) { return top->inherits(className.constData()); }, [&](QWidget* opened) {
            const auto closeLeft = closeWhenDone(opened);
            expectInFront(opened, window);
            seen = true;
        }, driverPolls);
        const QSharedPointer<PListItem> row = listRow(ids.first());
        // The operations act on the chosen rows.
        row->pSetSelected(QStringList({QStringLiteral("new phone"), QStringLiteral("exchange"), QStringLiteral("start apps")})
                              .contains(opening));
        if (opening == QLatin1String("operations without a choice")) {
            clickAsUser(window->findChild<QPushButton*>(QStringLiteral("pushButton_Operates")));
        } else if (opening == QLatin1String("new phone")) {
            chooseOperation(QStringLiteral("批量一键新机"));
        } else if (opening == QLatin1String("exchange")) {
            chooseOperation(QStringLiteral("批量更换云手机"));
        } else if (opening == QLatin1String("start apps")) {
            chooseOperation(QStringLiteral("批量启动应用"));
        } else if (opening == QLatin1String("order and name")) {
            const std::unique_ptr<MenuChoices> choices = window->singleMenu(ids.first(), false);
            choices->choose(choices->find(QStringLiteral("修改序号与名称")));
        } else if (opening == QLatin1String("invitation")) {
            for (NavButton* button : window->findChildren<NavButton*>())
                if (button->text() == QStringLiteral("邀请返利"))
                    clickAsUser(button);
        } else {
            auto* bar = window->findChild<TitleBar*>(QStringLiteral("CTitleBar"));
            clickAsUser(bar, closeButton(bar));
        }
        QTRY_VERIFY_WITH_TIMEOUT(seen, 30000);
        QVERIFY(window && window->isVisible());
    }
};

int main(int argc, char** argv)
{
    prepareClientQt();
    QApplication app(argc, argv);
    return execTestsThenCheckLeaks<TestSignIn>(argc, argv);
}

#include "tst_signin.moc"
