// The client started from an installation folder it may not write (one another user or a package made), as its
// working folder: it looks as any other start, with the colours of its built-in theme painted where the theme
// file would give them (the title bar, a selected row, the tool bar's buttons, the days left in green), it tries
// to make its theme file once, and each save that fails is told once.

#include "clientdriver.h"
#include "colours.h"
#include "fileoverride.h"
#include "filetree.h"
#include "testservice.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace clientdriver;

namespace {

const QString boxTitle = QStringLiteral("保存失败");
// Of the built-in "gray" theme.
const QColor primary(QStringLiteral("#808080"));
const QColor success(QStringLiteral("#67C23A"));

// How many pixels of the area are near the colour.
int pixelsNear(const QImage& shot, const QRect& area, const QColor& colour, int tolerance)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            count += shot.valid(x, y) && nearColour(shot.pixelColor(x, y), colour, tolerance);
    }
    return count;
}

bool allNear(const QImage& shot, const QRect& area, const QColor& colour)
{
    return pixelsNear(shot, area, colour, 8) == area.width() * area.height();
}

// Sets the modes a package gives an installation (nothing in it may be written), or gives its owner back the right
// to write it.
bool makeReadOnly(const QString& root, bool readOnly)
{
    const QFile::Permissions read = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    const QFile::Permissions enter = QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    QStringList paths{root};
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << it.next();
    bool done = true;
    for (const QString& path : paths) {
        const QFile::Permissions mode = read | (QFileInfo(path).isDir() ? enter : QFile::Permissions())
                                        | (readOnly ? QFile::Permissions() : QFile::WriteOwner);
        done = QFile::setPermissions(path, mode) && done;
    }
    return done;
}

std::optional<QByteArray> contents(const QFileInfo& info)
{
    return info.isDir() ? std::optional(QByteArray("<folder>")) : std::optional(filetree::readFile(info.filePath()));
}

std::optional<QByteArray> fileContents(const QFileInfo& info)
{
    return info.isDir() ? std::nullopt : std::optional(filetree::readFile(info.filePath()));
}

// xdotool prints a window's name in UTF-8.
QString nameOf(const QString& window)
{
    return QString::fromUtf8(xdotoolOutput({QStringLiteral("getwindowname"), window}).toLatin1()).trimmed();
}

} // namespace

class TestUnwritableFolder : public QObject {
    Q_OBJECT
    TestService service;
    std::unique_ptr<QTemporaryDir> installation;
    std::unique_ptr<QTemporaryDir> home;
    QProcess client;

    QStringList windowsNamed(const std::function<bool(const QString&)>& named) const
    {
        QStringList found;
        for (const QString& window : visibleWindows(client.processId())) {
            if (named(nameOf(window)))
                found << window;
        }
        return found;
    }

    QStringList boxes() const
    {
        return windowsNamed([](const QString& name) { return name == boxTitle; });
    }

    QString mainWindow() const
    {
        return windowsNamed([](const QString& name) { return name.startsWith(QStringLiteral("Orvanta云手机")); }).value(0);
    }

private slots:
    void initTestCase()
    {
        for (const char* tool : {"xdotool", "import"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP("xdotool and ImageMagick's import are needed to see the client's windows");
        }
        QVERIFY(service.start());
        QCOMPARE(addStreamingPhones(service, 2).size(), 2);
    }

    void cleanup()
    {
        if (client.state() != QProcess::NotRunning) {
            client.kill();
            client.waitForFinished();
        }
        if (installation)
            makeReadOnly(installation->path(), false); // so that it can go
    }

    void looksAsAnyOtherStart()
    {
        // The installation: the client's style sheet, and its settings with the main window maximised.
        installation = std::make_unique<QTemporaryDir>();
        home = std::make_unique<QTemporaryDir>();
        const QString built = QFileInfo(QStringLiteral(CLIENT_PATH)).absolutePath() + QStringLiteral("/resource");
        QVERIFY(filetree::write(installation->filePath(QStringLiteral("resource")), filetree::read(built, fileContents)));
        QVERIFY(filetree::writeFile(installation->filePath(QStringLiteral("set.ini")), "[General]\nshowMax=true\n"));
        const FileTree installed = filetree::read(installation->path(), contents);
        QVERIFY(makeReadOnly(installation->path(), true));

        client.setProcessChannelMode(QProcess::MergedChannels);
        QVERIFY(startClient(client, QStringLiteral(CLIENT_PATH), service, home->path(), {service.validToken()},
                            installation->path(), ownerOnlyRunner()));
        QString window;
        QVERIFY(waitFor([&] { return !(window = mainWindow()).isEmpty(); }, 60000));
        const QRect frame = windowGeometry(window);
        const auto area = [&](int x, int y, int width, int height) {
            const QPoint size = scaledToScreen(QPointF(width, height));
            return QRect(frame.topLeft() + scaledToScreen(QPointF(x, y)), QSize(size.x(), size.y()));
        };

        // The title bar, clear of its texts, in the theme's colour; not black.
        const QRect titleBar = area(300, 2, 200, 6);
        QVERIFY2(waitFor([&] { return allNear(screen(), titleBar, primary); }, 60000),
                 qPrintable(screen().pixelColor(titleBar.center()).name()));
        // The search, batch and transfer buttons of the tool bar.
        QVERIFY(waitFor([&] { return pixelsNear(screen(), area(370, 108, 900, 24), primary, 6) > 1500; }, 30000));
        // The days left of the second row, in green.
        QVERIFY(waitFor([&] { return pixelsNear(screen(), area(285, 226, 50, 20), success, 40) > 15; }, 30000));

        // A user's desktop has a window manager, which stacks the boxes told at start over the window they
        // belong to; without one they hold the client's input (the boxes' own matter), and what follows needs the
        // user's clicks.
        int answered = 0;
        if (!qEnvironmentVariableIsEmpty("ORV_WM")) {
            // Each box answered by its button at its lower right (the click goes to the box on top there). A box
            // told at start moves over the first window in use once that is shown: a click while it moves is
            // given again, as a user gives it again.
            QVERIFY(waitFor([&] { return !boxes().isEmpty(); }, 30000));
            const QDeadlineTimer deadline(120000);
            for (QStringList open; !(open = boxes()).isEmpty() && !deadline.hasExpired();) {
                const QRect boxFrame = windowGeometry(open.first());
                QCOMPARE(clickIn(open.first(), QPoint(boxFrame.width(), boxFrame.height()) - scaledToScreen(QPointF(48, 23))), 0);
                answered += waitFor([&] { return boxes().size() < open.size(); }, 5000);
            }
            QVERIFY(boxes().isEmpty());
            // The first row, clicked on its name, selected: its ground the theme's colour.
            QCOMPARE(clickIn(window, scaledToScreen(QPointF(150, 200))), 0);
            const QRect firstRowGround = area(258, 184, 30, 4);
            QVERIFY(waitFor([&] { return allNear(screen(), firstRowGround, primary); }, 30000));
        }

        // Each failed save told once, the theme file's among them; the theme file tried once.
        client.kill();
        QVERIFY(client.waitForFinished());
        const QString log = QString::fromUtf8(client.readAll());
        QSet<QString> failed;
        const QRegularExpression failure(QStringLiteral("Cannot save ([^:]+):"));
        for (auto match = failure.globalMatch(log); match.hasNext();)
            failed << match.next().captured(1);
        QVERIFY2(failed.contains(QStringLiteral("./resource/main/colorset.ini")), qPrintable(log));
        QVERIFY2(answered <= failed.size(), qPrintable(log));
        QCOMPARE(log.count(QStringLiteral("Cannot save ./resource/main/colorset.ini:")), 1);
        QCOMPARE(filetree::read(installation->path(), contents), installed);
    }
};

QTEST_MAIN(TestUnwritableFolder)
#include "tst_unwritablefolder.moc"
