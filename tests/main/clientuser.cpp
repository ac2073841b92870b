// The client run as its program runs it (runClient), with a user at it who takes one command a line from standard
// input and answers each with "done" once it shows:
// - "switch-groups": the main window's "多选分组" switch clicked;
// - "copy <text>": the text copied on this computer, until the clipboard history holds it;
// - "delete <text>": the text's delete button in the paste window clicked, until the history holds it no more;
// - "location <place>": "批量修改GPS", the map page's message of the place, "确认修改", until the dialog is gone;
// - "group <name> <key>": "添加分组" with the name and the key pressed, "确认", until the group's row is there;
// - "close": the title bar's close button, then "确定" in "退出确认";
// - "session-end": the session manager's end of the session (the application is told to quit);
// - "quit": the client's event loop ends without its window closing (as when its token expired).
// Once the main window is up it prints "ready <X window of the main window>", and "synced" once the sign-in's
// groups and hot keys are in "set_cloud.ini" (saved at once, or by a worker that waited for another client's
// lock). Each message box shown prints as "box: <title>: <text>" (line breaks as "\n") before the user closes it,
// as one who read it does.
// "clientuser <token>" in the client's working folder, its environment set as for the client.

#include "clientmain.h"
#include "clipmonitor.h"
#include "clips.h"
#include "login.h"
#include "mainwindow.h"
#include "modaldriver.h"
#include "mymessagebox.h"
#include "settingssaver.h"
#include "switchbutton.h"
#include "titlebar.h"
#include "visualcheck.h"
#include "wsnotice.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <iostream>
#include <memory>

#include <unistd.h>

namespace {

// How many times a modal window is looked for, every 10 ms: a busy machine may take long to build one.
constexpr int modalLooks = 6000;

void say(const QString& line)
{
    std::cout << line.toStdString() << std::endl;
}

// Picks the modal window of a command by a part of its own: a box told meanwhile is modal too, over a modal
// window, and is no dialog of the command.
std::function<bool(QWidget*)> modalWith(const char* part)
{
    return [part](QWidget* window) { return window->isModal() && window->findChild<QWidget*>(QLatin1String(part)); };
}

// Runs `when` until it holds, then says `line`.
void sayWhen(QObject* context, const QString& line, std::function<bool()> when)
{
    if (when()) {
        say(line);
        return;
    }
    QTimer::singleShot(20, context, [context, line, when = std::move(when)]() mutable {
        sayWhen(context, line, std::move(when));
    });
}

void doneWhen(QObject* context, std::function<bool()> when)
{
    sayWhen(context, QStringLiteral("done"), std::move(when));
}

bool historyHolds(const QString& text)
{
    const QList<ClipData> history = ClipMonitor::instance()->history();
    return std::any_of(history.cbegin(), history.cend(), [&text](const ClipData& entry) { return entry.text == text; });
}

// Prints every message box as it is shown, and closes it; with ORV_SHOT_DIR set, the screen goes there first as
// "clientuser_box_<n>.png", for a person to look at.
class BoxReader : public QObject {
public:
    BoxReader() : QObject(qApp) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* box = qobject_cast<MyMessageBox*>(watched);
        if (box && event->type() == QEvent::Show) {
            QString text = box->findChild<QLabel*>(QStringLiteral("MessageContent"))->text();
            say(QStringLiteral("box: %1: %2").arg(box->windowTitle(), text.replace(QLatin1Char('\n'), QStringLiteral("\\n"))));
            QTimer::singleShot(0, box, [this, box] {
                if (!visualcheck::pictureFile(QString()).isEmpty() && QTest::qWaitForWindowExposed(box)) {
                    box->repaint();
                    visualcheck::keepScreen(QStringLiteral("clientuser_box_%1").arg(++shown));
                }
                box->close();
            });
        }
        return false;
    }

private:
    int shown = 0;
};

// Goes with the main window.
class User : public QObject {
public:
    explicit User(MainWindow* window) : QObject(window), window(window), input(STDIN_FILENO, QSocketNotifier::Read)
    {
        connect(&input, &QSocketNotifier::activated, this, &User::readInput);
        saySyncedAfterSignIn();
        say(QStringLiteral("ready %1").arg(window->winId()));
    }

private:
    // The sign-in asks for the groups, then for their keys: the keys' answer is applied last. A reload later
    // asks again; only the sign-in's is said.
    void saySyncedAfterSignIn()
    {
        auto signInSync = std::make_shared<QMetaObject::Connection>();
        AccountSync* sync = &window->findChild<Login*>()->account();
        *signInSync = connect(sync, &AccountSync::groupKeyDownloaded, this, [this, signInSync] {
            QObject::disconnect(*signInSync);
            sayWhen(this, QStringLiteral("synced"), [] { return !SettingsSaver::waiting(QStringLiteral("set_cloud.ini")); });
        });
    }

    void readInput()
    {
        char buffer[4096];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            input.setEnabled(false);
            return;
        }
        pending += QByteArray(buffer, int(got));
        for (int end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QString line = QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
            // Out of this notifier's call: a command may open a modal window, whose loop reads the next one.
            QTimer::singleShot(0, this, [this, line] { run(line); });
        }
    }

    void run(const QString& line)
    {
        const QString command = line.section(QLatin1Char(' '), 0, 0);
        const QString rest = line.section(QLatin1Char(' '), 1);
        if (command == QLatin1String("switch-groups")) {
            QTest::mouseClick(window->findChild<SwitchButton*>(QStringLiteral("SB_OnlySelected")), Qt::LeftButton);
            say(QStringLiteral("done"));
        } else if (command == QLatin1String("copy")) {
            QGuiApplication::clipboard()->setText(rest);
            doneWhen(this, [rest] { return historyHolds(rest); });
        } else if (command == QLatin1String("delete")) {
            deleteClip(rest);
        } else if (command == QLatin1String("location")) {
            chooseLocation(rest);
        } else if (command == QLatin1String("group")) {
            addGroup(rest.section(QLatin1Char(' '), 0, 0), rest.section(QLatin1Char(' '), 1));
        } else if (command == QLatin1String("close")) {
            close();
        } else if (command == QLatin1String("session-end")) {
            say(QStringLiteral("done"));
            QCoreApplication::postEvent(qApp, new QEvent(QEvent::Quit));
        } else if (command == QLatin1String("quit")) {
            say(QStringLiteral("done"));
            QCoreApplication::exit(0);
        }
    }

    void deleteClip(const QString& text)
    {
        auto* list = window->clipsWindow()->findChild<QListWidget*>(QStringLiteral("listWidget"));
        for (int row = 0; row < list->count(); ++row) {
            if (list->item(row)->data(Qt::UserRole).toString() == text)
                list->itemWidget(list->item(row))->findChild<QPushButton*>(QStringLiteral("pushButton"))->click();
        }
        doneWhen(this, [text] { return !historyHolds(text); });
    }

    void chooseLocation(const QString& place)
    {
        const auto accepted = std::make_shared<bool>(false);
        onShown(this, modalWith("pushButton_ok"), [place, accepted](QWidget* dialog) {
            emit WSNotice::instance()->gpsChangedSig(
                QStringLiteral("{\"type\":\"1\",\"lng\":121.49,\"lat\":31.23,\"province\":\"%1\"}").arg(place));
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("pushButton_ok")), Qt::LeftButton);
            *accepted = true;
        }, modalLooks);
        QTimer::singleShot(0, window, [this] { window->modifyGPS(); });
        doneWhen(this, [accepted] { return *accepted && !QApplication::activeModalWidget(); });
    }

    void addGroup(const QString& name, const QString& key)
    {
        onShown(this, modalWith("lineEdit_name"), [name, key](QWidget* dialog) {
            dialog->findChild<QLineEdit*>(QStringLiteral("lineEdit_name"))->setText(name);
            dialog->findChild<QLineEdit*>(QStringLiteral("lineEdit_key"))->setText(key); // as the key pressed there
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("btn_ok")), Qt::LeftButton);
        }, modalLooks);
        QTimer::singleShot(0, window, [this] {
            QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("btn_add")), Qt::LeftButton);
        });
        auto* rows = window->findChild<QComboBox*>(QStringLiteral("comboBox"));
        doneWhen(this, [rows, name] {
            for (int row = 0; row < rows->count(); ++row) {
                if (rows->itemText(row).startsWith(name + QLatin1Char('(')))
                    return true;
            }
            return false;
        });
    }

    void close()
    {
        onShown(this, modalWith("confirmButton"), [](QWidget* dialog) {
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("confirmButton")), Qt::LeftButton);
        }, modalLooks);
        auto* bar = window->findChild<TitleBar*>(QStringLiteral("CTitleBar"));
        say(QStringLiteral("done"));
        QTimer::singleShot(0, bar, [bar] { QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(bar->width() - 12, 12)); });
    }

    QPointer<MainWindow> window;
    QSocketNotifier input;
    QByteArray pending;
};

} // namespace

int main(int argc, char** argv)
{
    return runClient(argc, argv, [](MainWindow* window) {
        new BoxReader;
        new User(window);
    });
}
