#pragma once
// The client program run as a user runs it, under X11 with xdotool, against an in-process test service: its
// windows, and the way from a start signed in by token to the confirmation in the exit dialog with phones
// streaming. Shared by tst_startup and bench_exit. Every wait is bounded; a step that fails says what it
// waited for.

#include "phonefarm.h"
#include "servicedevices.h"
#include "testservice.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace clientdriver {

inline QString xdotoolOutput(const QStringList& arguments)
{
    QProcess run;
    run.start(QStringLiteral("xdotool"), arguments);
    run.waitForFinished(20000);
    return QString::fromLatin1(run.readAllStandardOutput());
}

inline int xdotool(const QStringList& arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments);
}

// Where a window lies on the screen; null when it is gone.
inline QRect windowGeometry(const QString& window)
{
    static const QRegularExpression geometry(QStringLiteral("Position: (-?\\d+),(-?\\d+).*Geometry: (\\d+)x(\\d+)"),
                                             QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = geometry.match(xdotoolOutput({QStringLiteral("getwindowgeometry"), window}));
    if (!m.hasMatch())
        return QRect();
    return QRect(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt());
}

// Whether a window lies wholly outside the screen's top left corner, as the main control window does while
// the main window builds it (shown at (-1000, -1000) and hidden again).
inline bool offScreen(const QString& window)
{
    const QRect r = windowGeometry(window);
    return r.isValid() && (r.right() < 0 || r.bottom() < 0);
}

// The client's windows that are on screen now.
inline QStringList visibleWindows(qint64 pid)
{
    QStringList shown;
    const QString found = xdotoolOutput(
        {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid)});
    for (const QString& window : found.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!offScreen(window))
            shown << window;
    }
    return shown;
}

// A click at `at` in the window. xdotool would wait 100 ms after it, for a next click that never comes.
inline int clickIn(const QString& window, QPoint at)
{
    return xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(at.x()),
                    QString::number(at.y()), QStringLiteral("click"), QStringLiteral("--delay"), QStringLiteral("0"),
                    QStringLiteral("1")});
}

// What the screen shows now.
inline QImage screen()
{
    QProcess run;
    run.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("png:-")});
    run.waitForFinished(30000);
    return QImage::fromData(run.readAllStandardOutput(), "PNG");
}

// Whether anything is drawn in `area` of the white device list.
inline bool drawnOn(const QImage& shot, const QRect& area)
{
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (shot.valid(x, y) && qGray(shot.pixel(x, y)) < 200)
                return true;
        }
    }
    return false;
}

// What one pixel of the client's layout takes on this screen: the client lays its windows out for 96 dots per
// inch and scales them, unrounded, to the screen's (an X server's default of 100 makes a row of the device
// list 37.5 pixels high, not 36).
inline double layoutScale()
{
    return QGuiApplication::primaryScreen()->logicalDotsPerInch() / 96.0;
}

inline QPoint scaledToScreen(const QPointF& laidOut)
{
    return (laidOut * layoutScale()).toPoint();
}

// Places in the client's windows, on the screen: in the main window the check box of the device list's row
// `row` and the title bar's close button at its right end; in the exit dialog "确定".
inline QPoint rowCheckBox(int row)
{
    return scaledToScreen(QPointF(88, 200 + 36 * row));
}

inline QPoint closeButton(const QRect& window)
{
    return QPoint(window.width(), 0) + scaledToScreen(QPointF(-24, 21));
}

inline QPoint exitConfirmButton()
{
    return scaledToScreen(QPointF(202, 143));
}

// Runs the event loop until `done`, looking every 50 ms; false when `ms` passed first.
inline bool waitFor(const std::function<bool()>& done, int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QEventLoop pause;
        QTimer::singleShot(50, &pause, &QEventLoop::quit);
        pause.exec();
    }
    return true;
}

// The environment of a client with the home folder `home`, against the service's TLS origin, added to `base`.
inline QProcessEnvironment clientEnvironment(const TestService& service, const QString& home,
                                             QProcessEnvironment base = QProcessEnvironment::systemEnvironment())
{
    base.insert(QStringLiteral("HOME"), home);
    base.insert(QStringLiteral("ORVANTA_BASE_URL"), service.tlsBaseUrl());
    base.insert(QStringLiteral("ORVANTA_CA_FILE"), service.caFile());
    base.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    base.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--disable-gpu"));
    return base;
}

// Starts `program` as the user starts it, its home and working folder `home` (or the working folder given),
// against the service's TLS origin; through `runner` (a program and its arguments) when one is given.
inline bool startClient(QProcess& client, const QString& program, const TestService& service, const QString& home,
                        const QStringList& arguments, const QString& workingFolder = QString(),
                        const QStringList& runner = {})
{
    client.setProcessEnvironment(clientEnvironment(service, home));
    client.setWorkingDirectory(workingFolder.isEmpty() ? home : workingFolder);
    if (runner.isEmpty())
        client.start(program, arguments);
    else
        client.start(runner.first(), runner.mid(1) + QStringList{program} + arguments);
    return client.waitForStarted();
}

// The main window opens maximised ("showMax") in the client started in `home`.
inline void showMaximised(const QString& home)
{
    QSettings(home + QStringLiteral("/set.ini"), QSettings::IniFormat).setValue(QStringLiteral("showMax"), true);
}

constexpr int streamingFps = 15;

// `count` phones of 360 x 640, each with its row in the account's device list; their ids, none on a failure.
inline QStringList addStreamingPhones(TestService& service, int count)
{
    QStringList phones;
    for (int i = 1; i <= count; ++i) {
        const QString id = service.phones().addPhone(QStringLiteral("VM%1").arg(900 + i, 6, 10, QLatin1Char('0')),
                                                     QSize(360, 640), streamingFps);
        if (id.isEmpty() || service.devices().addPhoneDevice(id, QStringLiteral("云手机 %1").arg(i), i).isEmpty())
            return {};
        phones << id;
    }
    return phones;
}

// A started client, signed in by token with "showMax" on, taken to the confirmation of its exit dialog with
// every phone streaming.
class ExitDriver {
public:
    ExitDriver(TestService& service, const QProcess& client) : m_service(service), m_client(client) {}

    // The main window shown, every phone's row ticked and each phone streaming to the client.
    bool streamPhones(const QStringList& phones)
    {
        if (!waitFor([this] { return !(m_mainWindow = visibleWindows(m_client.processId()).value(0)).isEmpty(); },
                     startWaitMs))
            return failed(QStringLiteral("no main window"));
        m_frame = windowGeometry(m_mainWindow);
        for (int row = 0; row < phones.size(); ++row) {
            const QPoint corner = scaledToScreen(QPointF(8, 8));
            const QRect box(m_frame.topLeft() + rowCheckBox(row) - corner, QSize(2 * corner.x() + 1, 2 * corner.y() + 1));
            if (!waitFor([&box] { return drawnOn(screen(), box); }, startWaitMs))
                return failed(QStringLiteral("row %1 not drawn").arg(row));
            if (clickIn(m_mainWindow, rowCheckBox(row)) != 0)
                return failed(QStringLiteral("row %1 not clicked").arg(row));
        }
        for (const QString& phone : phones) {
            if (!waitFor([&] { return m_service.phones().connectionCount(phone) == 1; }, startWaitMs))
                return failed(phone + QStringLiteral(" not connected"));
        }
        // A second's frames of every phone.
        const quint64 framesBefore = m_service.phones().framesSent();
        const quint64 framesWanted = framesBefore + quint64(phones.size() * streamingFps);
        if (!waitFor([&] { return m_service.phones().framesSent() >= framesWanted; }, startWaitMs))
            return failed(QStringLiteral("the phones did not stream"));
        return true;
    }

    // The title bar's close button clicked and the exit dialog shown.
    bool openExitDialog()
    {
        const QStringList before = visibleWindows(m_client.processId());
        if (clickIn(m_mainWindow, closeButton(m_frame)) != 0)
            return failed(QStringLiteral("the close button not clicked"));
        const auto newWindow = [&] {
            for (const QString& window : visibleWindows(m_client.processId())) {
                if (!before.contains(window))
                    return window;
            }
            return QString();
        };
        if (!waitFor([&] { return !(m_exitDialog = newWindow()).isEmpty(); }, dialogWaitMs))
            return failed(QStringLiteral("no exit dialog"));
        return true;
    }

    // "确定" clicked in the exit dialog.
    bool confirmExit()
    {
        return clickIn(m_exitDialog, exitConfirmButton()) == 0 || failed(QStringLiteral("\"确定\" not clicked"));
    }

    QString exitDialog() const { return m_exitDialog; }
    // What the last step that failed waited for.
    QString failure() const { return m_failure; }

private:
    static constexpr int startWaitMs = 60000;
    static constexpr int dialogWaitMs = 30000;

    bool failed(const QString& what)
    {
        m_failure = what;
        return false;
    }

    TestService& m_service;
    const QProcess& m_client;
    QString m_mainWindow;
    QRect m_frame;
    QString m_exitDialog;
    QString m_failure;
};

} // namespace clientdriver
