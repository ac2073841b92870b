// The main window's frame: the count badge and the picture label, the layout on resize, the wall cover, the
// docked and floating main control window, the tiles told of minimising, single-tile repaints and the toast.

#include "gltestmain.h"
#include "appoptions.h"
#include "clickableframe.h"
#include "controlwindowdialog.h"
#include "coverwidget2.h"
#include "devicemanager.h"
#include "floatnumwidget.h"
#include "logcapture.h"
#include "mainwindowfixture.h"
#include "mymessagebox.h"
#include "phonepanel.h"
#include "pictextlabel.h"
#include "plistview.h"
#include "stripfollow.h"
#include "titlebar.h"
#include "visualcheck.h"

#include <QCheckBox>
#include <QDesktopWidget>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QThreadPool>
#include <QWebEngineView>

using namespace mainwindowfixture;

namespace {

// Finds a descendant at any depth by its object name and type. A missing name or a wrong type ends
// the whole run through qFatal(), so callers use the result without a null check.
template <typename T>
T* part(QWidget* window, const char* name)
{
    T* found = window->findChild<T*>(QLatin1String(name));
    if (!found)
        qFatal("no %s in the main window", name);
    return found;
}

PhonePanel* wallOf(QWidget* window)
{
    return part<PhonePanel>(window, "graphicsView_table");
}

ClickableFrame* dockOf(QWidget* window)
{
    return part<ClickableFrame>(window, "frame_Control");
}

// The count of pixels in `area` of `image` within `tolerance` of `colour` in every channel.
int pixelsNear(const QImage& image, const QRect& area, const QColor& colour, int tolerance = 24)
{
    // QRect::bottom() and right() are the last row and column inside the rectangle, hence `<=`: a
    // 20 x 20 area at (5, 5) covers 5 to 24 and can count up to 400. The area must lie within the
    // image.
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - colour.red()) <= tolerance && qAbs(c.green() - colour.green()) <= tolerance
                && qAbs(c.blue() - colour.blue()) <= tolerance)
                ++count;
        }
    }
    return count;
}

// Compares two single colours channel by channel and leaves alpha out: with the tolerance of 8, a
// red of 0x30 matches 0x38 but not 0x39.
bool near(const QColor& a, const QColor& b, int tolerance = 8)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
        && qAbs(a.blue() - b.blue()) <= tolerance;
}

// Every message box shown while it lives: what it said and on which thread it was shown.
class BoxWatcher : public QObject {
public:
    // A filter on the application sees the events of the objects in the GUI thread, so a box is
    // caught without the test having its pointer beforehand.
    BoxWatcher() { qApp->installEventFilter(this); }
    ~BoxWatcher() override { qApp->removeEventFilter(this); }

    // Turns null once the box is destroyed, which is how toast() learns that it has gone. The
    // strings and flags below are copies and outlive the box.
    QPointer<MyMessageBox> box;
    QString title;
    QString text;
    bool modal = false;
    bool onGuiThread = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* shown = qobject_cast<MyMessageBox*>(watched);
        // The texts are read at the Show event, so a box has to be filled in before it is shown. A
        // later box overwrites what an earlier one left here.
        if (shown && event->type() == QEvent::Show) {
            box = shown;
            title = shown->windowTitle();
            text = shown->findChild<QLabel*>(QStringLiteral("MessageContent"))->text();
            modal = shown->isModal() || shown->windowModality() != Qt::NonModal;
            // Both the thread running this code and the thread that owns the box have to be the
            // GUI thread.
            onGuiThread = QThread::currentThread() == qApp->thread() && shown->thread() == qApp->thread();
        }
        // False lets the event go on to the box; the watcher only looks.
        return false;
    }
};

// The region a widget painted, summed over its paint events.
class PaintWatcher : public QObject {
public:
    // Takes the widget that receives the paint events. For a scroll area such as the wall that is
    // its viewport(), not the view itself.
    explicit PaintWatcher(QWidget* widget) { widget->installEventFilter(this); }
    QRegion region;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // The region is in the coordinates of the watched widget and keeps growing until a test
        // empties it.
        if (event->type() == QEvent::Paint)
            region += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

// The whole screen, for a window with the control window floating beside it.
void keepScreen(const QString& name)
{
    // Without ORV_SHOT_DIR nothing is grabbed. The picture is for looking at, and no test result
    // depends on it.
    const QString dir = qEnvironmentVariable("ORV_SHOT_DIR");
    if (!dir.isEmpty())
        QGuiApplication::primaryScreen()->grabWindow(0).save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

} // namespace

// Checks the frame through its child widgets, found by type or object name, and through the
// signals and options that drive it. The tests build their own windows, but AppOptions is one
// instance for the whole process, so a value set by one test would reach the next if init() did
// not set it again.
class TestMainWindowFrame : public QObject {
    Q_OBJECT
    Fixture fixture;

private slots:
    void initTestCase() { fixture.start(); }

    // Runs before each test and each data row. The control window starts floating and not on top;
    // a test that needs another start sets the option before it calls signedInWindow(), as
    // dockAndFloat() and lookedAtDockedAndFloating() do.
    void init()
    {
        fixture.prepare();
        AppOptions::instance().rb_main_float.set(true);
        AppOptions::instance().cb_ControlTop.set(false);
    }


    // Before any other window is shown: the flag is the process's.
    void firstShowCoversTheWall()
    {
        // Qt Test runs the slots in the order of their declaration, so this test has to stay ahead
        // of those that show a window.
        auto first = signedInWindow();
        auto* cover = first->findChild<CoverWidget2*>();
        QVERIFY(cover->isHidden());
        first->show();
        QVERIFY(QTest::qWaitForWindowExposed(first.get()));
        QVERIFY(cover->isVisible());
        QCOMPARE(cover->geometry(), wallOf(first.get())->geometry());

        // The account has no phones, so the second window's list would cover its wall as soon as its scan ends;
        // a row of its own leaves the first show as the only thing that could.
        auto second = signedInWindow();
        PItemData row;
        row.id = QStringLiteral("listed");
        part<PListView>(second.get(), "graphicsView_list")->addDevice(row);
        second->show();
        QVERIFY(QTest::qWaitForWindowExposed(second.get()));
        // isHidden() tells the cover's own state, whatever its parents do.
        QVERIFY(second->findChild<CoverWidget2*>()->isHidden());
    }

    void badgeSize_data()
    {
        // The width grows by 10 px a digit from 46: one digit gives 46, two give 56, three give
        // 66. The number 1 hides the badge but still sets its size.
        QTest::addColumn<int>("number");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("shown");
        QTest::newRow("1: hidden") << 1 << QSize(46, 24) << false;
        QTest::newRow("5") << 5 << QSize(46, 24) << true;
        QTest::newRow("12") << 12 << QSize(56, 24) << true;
        QTest::newRow("123") << 123 << QSize(66, 24) << true;
    }

    void badgeSize()
    {
        QFETCH(int, number);
        QFETCH(QSize, size);
        QFETCH(bool, shown);
        QWidget parent;
        FloatNumWidget badge(20, &parent);
        // The constructor already sizes the badge for its number: 20 has two digits, so 56 px.
        QCOMPARE(badge.size(), QSize(56, 24));
        badge.setNumber(number);
        QCOMPARE(badge.number(), number);
        QCOMPARE(badge.size(), size);
        // Equal minimum and maximum make the size fixed, so a layout cannot stretch the badge.
        QCOMPARE(badge.minimumSize(), badge.maximumSize());
        // The parent is never shown, so isVisible() would be false for every number; isHidden()
        // gives the badge's own state.
        QCOMPARE(!badge.isHidden(), shown);
    }

    void badgePicture()
    {
        QWidget parent;
        FloatNumWidget badge(123, &parent);
        // grab() renders the badge without showing it, so no window has to be exposed here.
        const QImage picture = badge.grab().toImage();
        const QColor primary = themeColor(QStringLiteral("ColorPrimary"));
        // Row 12 is the middle of the 24 px height. The background runs from the primary colour at
        // the left to a lighter one at the right; with three digits the badge is 66 px wide and
        // the right sample is at x = 62.
        QVERIFY(near(picture.pixelColor(3, 12), primary));
        QVERIFY(near(picture.pixelColor(badge.width() - 4, 12), primary.lighter(120)));
        QVERIFY(near(picture.pixelColor(10, 12), Qt::white)); // the phone's outline
        QVERIFY(near(picture.pixelColor(21, 12), Qt::white));
        QVERIFY(near(picture.pixelColor(15, 7), primary, 20)); // inside the outline
        QVERIFY(near(picture.pixelColor(15, 17), Qt::white)); // its button
        QVERIFY(pixelsNear(picture, QRect(28, 2, badge.width() - 28, 20), Qt::white) > 20); // the number
        // Columns 23 to 26 hold no white: they are the gap between the phone and the number.
        QCOMPARE(pixelsNear(picture, QRect(23, 2, 4, 20), Qt::white), 0);
    }

    void badgeOfTheWindow()
    {
        auto window = signedInWindow();
        auto* badge = window->findChild<FloatNumWidget*>();
        QCOMPARE(badge->number(), 20);
        // Mouse events pass through the badge to what lies under it.
        QVERIFY(badge->testAttribute(Qt::WA_TransparentForMouseEvents));
        QCOMPARE(badge->geometry(), QRect(500, 300, 56, 24));
        QVERIFY(!badge->isHidden());
    }

    void picTextLabel_data()
    {
        QTest::addColumn<bool>("withPicture");
        QTest::newRow("picture and text") << true;
        QTest::newRow("missing picture: text only") << false;
    }

    void picTextLabel()
    {
        QFETCH(bool, withPicture);
        QImage red(8, 8, QImage::Format_ARGB32);
        red.fill(Qt::red);
        const QString path = QDir::current().filePath(QStringLiteral("contact.png"));
        // Only the first row writes the file; the second counts on there being none at this path
        // when it runs.
        if (withPicture)
            QVERIFY(red.save(path));
        logcapture::clear();
        // The handler is in place for the constructor alone, so the count below holds just what
        // loading the picture reports. Passing nullptr afterwards brings back Qt's default
        // handler.
        qInstallMessageHandler(logcapture::handler);
        PicTextLabel label(path, QStringLiteral("客服中心"), nullptr);
        qInstallMessageHandler(nullptr);
        QCOMPARE(logcapture::count(QStringLiteral("image null")), withPicture ? 0 : 1);

        label.setStyleSheet(QStringLiteral("background-color: #303030;"));
        label.resize(140, 30);
        const QImage picture = label.grab().toImage();
        // The picture fills the 20 x 20 square 5 px in; the text starts right of it.
        QCOMPARE(pixelsNear(picture, QRect(5, 5, 20, 20), Qt::red, 8), withPicture ? 400 : 0);
        QCOMPARE(pixelsNear(picture, QRect(0, 0, 5, 30), Qt::red, 8), 0);
        // The text is drawn with soft edges, so the test asks for more than 20 pixels near its
        // colour and not for an exact count.
        QVERIFY(pixelsNear(picture, QRect(25, 0, 110, 30), QColor(0xf6, 0xf6, 0xf6), 40) > 20);
        // Holds for both rows: without a picture the text still starts at x = 25 and does not move
        // into the empty square.
        QCOMPARE(pixelsNear(picture, QRect(0, 0, 25, 30), QColor(0xf6, 0xf6, 0xf6), 40), 0);
    }

    void stripFollowsTheWindow_data()
    {
        QTest::addColumn<QPoint>("strip");
        QTest::addColumn<QPoint>("windowMove");
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QPoint>("placed");
        // The expected place is the strip's position plus the window's move, then held inside the
        // screen. From x = 1600 a move of 100 gives 1700, but a strip 300 wide has to stop at 1920
        // - 300 = 1620.
        const QRect screen(0, 0, 1920, 1080);
        const QSize strip(300, 40);
        QTest::newRow("100 px right") << QPoint(200, 200) << QPoint(100, 0) << screen << QPoint(300, 200);
        QTest::newRow("100 px right, stops at the right edge")
            << QPoint(1600, 200) << QPoint(100, 0) << screen << QPoint(1920 - strip.width(), 200);
        QTest::newRow("left, stops at the left edge") << QPoint(50, 200) << QPoint(-100, 0) << screen << QPoint(0, 200);
        QTest::newRow("down, stops at the bottom")
            << QPoint(200, 1000) << QPoint(0, 100) << screen << QPoint(200, 1080 - strip.height());
        QTest::newRow("up, stops at the top") << QPoint(200, 30) << QPoint(0, -100) << screen << QPoint(200, 0);
        // The limit is the screen's own left edge and not zero: 1950 - 100 = 1850 is brought back
        // to 1920.
        QTest::newRow("a primary screen right of another")
            << QPoint(1950, 200) << QPoint(-100, 0) << QRect(1920, 0, 1280, 1024) << QPoint(1920, 200);
    }

    void stripFollowsTheWindow()
    {
        QFETCH(QPoint, strip);
        QFETCH(QPoint, windowMove);
        QFETCH(QRect, screen);
        QFETCH(QPoint, placed);
        const QPoint oldWindow(100, 100);
        QCOMPARE(followWindowMove(strip, QSize(300, 40), oldWindow, oldWindow + windowMove, screen), placed);
    }

    void listHeightFollowsTheColumn_data()
    {
        // Above 600 the list gets the column's height less 80: 601 gives 521 and 700 gives 620. At
        // 600 the rule does not apply, and -1 marks that row.
        QTest::addColumn<int>("columnHeight");
        QTest::addColumn<int>("listHeight");
        QTest::newRow("600: the list keeps its height") << 600 << -1;
        QTest::newRow("601") << 601 << 521;
        QTest::newRow("700") << 700 << 620;
    }

    void listHeightFollowsTheColumn()
    {
        QFETCH(int, columnHeight);
        QFETCH(int, listHeight);
        auto window = signedInWindow();
        window->setMinimumHeight(0); // the form's minimum keeps the column well over 600
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto* column = part<QFrame>(window.get(), "frame_left");
        auto* list = part<PListView>(window.get(), "graphicsView_list");

        // What the window needs in height besides the column. It stays the same across the resize,
        // so adding it to the wanted column height gives the window height to ask for.
        const int chrome = window->height() - column->height();
        window->resize(window->width(), columnHeight + chrome);
        QTRY_COMPARE(column->height(), columnHeight);
        if (listHeight > 0)
            QTRY_COMPARE(list->height(), listHeight); // laid out by the resize itself

        // Again at this height, from a list height no rule gives.
        list->setHeight(333);
        // An event with equal old and new sizes, sent straight to the window: its handler has to
        // set the list's height again from the column even though nothing changed size. At 601 the
        // 333 becomes 521; at 600 it stays.
        QResizeEvent again(window->size(), window->size());
        QApplication::sendEvent(window.get(), &again);
        QCOMPARE(list->height(), listHeight > 0 ? listHeight : 333);
    }

    // The list keeps its top margin free for the header, whose box must take the clicks there.
    void listHeaderOverTheList()
    {
        auto window = signedInWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto* list = part<PListView>(window.get(), "graphicsView_list");
        auto* headerBox = part<QCheckBox>(window.get(), "checkBox");
        QCOMPARE(list->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(part<QWidget>(window.get(), "headWidget")->geometry(), QRect(0, 70, list->fixedWidth(), 30));
        // childAt() expects the window's coordinates and returns the topmost visible child there.
        // If the list lay over the header, it would return a part of the list and not the box.
        const QPoint boxCentre = headerBox->mapTo(window.get(), headerBox->rect().center());
        QCOMPARE(window->childAt(boxCentre), headerBox);
    }

    void overlayLiesOverTheWall()
    {
        auto window = signedInWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Only a web view that is the window's own child is taken, not one nested deeper.
        auto* overlay = window->findChild<QWebEngineView*>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(overlay);
        overlay->show();
        window->resize(window->width() + 100, window->height() + 50);
        PhonePanel* wall = wallOf(window.get());
        // Compared in screen coordinates, as geometry() is relative to each widget's own parent.
        QTRY_COMPARE(QRect(overlay->mapToGlobal(QPoint(0, 0)), overlay->size()),
                     QRect(wall->mapToGlobal(QPoint(0, 0)), wall->size()));
        QVERIFY(overlay->isVisible());
    }

    // "<" folds the device-list column with its counter line, and ">" unfolds them again; the wall takes the room
    // at once, and what lies over the wall follows it.
    void contractButtonFoldsTheListColumn()
    {
        auto window = signedInWindow();
        window->resize(1200, 800);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto* column = part<QFrame>(window.get(), "frame_left");
        auto* counters = part<QLabel>(window.get(), "label_sta");
        auto* contract = part<QPushButton>(window.get(), "btnContract");
        PhonePanel* wall = wallOf(window.get());
        QTRY_VERIFY(column->isVisible() && counters->isVisible());
        // The reference for both directions: folding keeps its right edge, and unfolding has to
        // bring back exactly this rectangle.
        const QRect unfolded = wall->geometry();
        visualcheck::keepPicture(window.get(), QStringLiteral("mainwindow-list-expanded"));
        auto* overlay = window->findChild<QWebEngineView*>(QString(), Qt::FindDirectChildrenOnly);
        overlay->show();

        QCOMPARE(contract->text(), QStringLiteral("<"));
        QTest::mouseClick(contract, Qt::LeftButton);
        QVERIFY(column->isHidden());
        QVERIFY(counters->isHidden());
        QCOMPARE(contract->text(), QStringLiteral(">"));
        QCOMPARE(wall->geometry().right(), unfolded.right());
        // The hidden column keeps its last width, so it can still be read here. The wall may gain
        // more than that, as spacing can go along with the column.
        QVERIFY2(wall->width() >= unfolded.width() + column->width(), qPrintable(QString::number(wall->width())));
        // Compared without waiting: the click itself has to lay out the wall and move the overlay
        // before it returns.
        QCOMPARE(QRect(overlay->mapToGlobal(QPoint(0, 0)), overlay->size()),
                 QRect(wall->mapToGlobal(QPoint(0, 0)), wall->size()));
        // The button must not go with the column, since it is also what unfolds it.
        QVERIFY(contract->isVisible());
        overlay->hide();
        QTest::qWait(200); // only for the picture: the wall paints at its new width
        visualcheck::keepPicture(window.get(), QStringLiteral("mainwindow-list-contracted"));
        VERIFY_LOOKS_RIGHT(window.get());

        QTest::mouseClick(contract, Qt::LeftButton);
        QVERIFY(column->isVisible());
        QVERIFY(counters->isVisible());
        QCOMPARE(contract->text(), QStringLiteral("<"));
        QCOMPARE(wall->geometry(), unfolded);
    }

    void dockAndFloat_data()
    {
        QTest::addColumn<bool>("onTop");
        QTest::newRow("floating on top") << true;
        QTest::newRow("floating") << false;
    }

    void dockAndFloat()
    {
        QFETCH(bool, onTop);
        AppOptions& options = AppOptions::instance();
        options.cb_ControlTop.set(onTop);
        auto window = signedInWindow();
        ControlWindowDialog* control = window->mainControlWindow();
        ClickableFrame* dock = dockOf(window.get());
        auto* title = part<TitleBar>(window.get(), "CTitleBar");
        // Qt's window flags as numbers: 0x801 is Qt::Window with FramelessWindowHint, and 0x40000
        // adds WindowStaysOnTopHint. They are compared whole, so one more flag fails the test as
        // well.
        const int floatingFlags = onTop ? 0x40801 : 0x801;
        const QRect desktop = QApplication::desktop()->geometry();
        // Worked out once, from the width the control window has at the start; both calls of
        // checkFloating() compare with it.
        const QPoint centred((desktop.width() - control->width()) / 2, (desktop.height() - control->height()) / 2);

        auto checkFloating = [&] {
            QVERIFY(!control->parentWidget());
            QCOMPARE(int(control->windowFlags()), floatingFlags);
            QCOMPARE(control->pos(), centred);
            QVERIFY(!title->keepMaximized);
            QVERIFY(dock->isHidden());
        };
        checkFloating();
        QVERIFY(!window->isVisible());

        // Setting the option docks the control window within the call: the checks that follow do
        // not wait, and the main window comes up maximized without a show() here.
        options.rb_main_float.set(false);
        QVERIFY(window->isVisible());
        QVERIFY(window->isMaximized());
        QVERIFY(title->keepMaximized);
        QCOMPARE(control->parentWidget(), dock);
        QCOMPARE(control->pos(), QPoint(0, 0));
        // Equal minimum and maximum fix the dock's width at 5 px more than the control window's.
        QCOMPARE(dock->minimumWidth(), control->width() + 5);
        QCOMPARE(dock->maximumWidth(), control->width() + 5);
        QVERIFY(dock->isHidden()); // no phone yet

        emit control->hasControlPhoneSig(true);
        QVERIFY(dock->isVisible());
        control->resize(400, control->height());
        // The size sent along is an empty one, yet 405 is expected: the dock has to take its width
        // from the control window itself, 400 + 5.
        emit control->SizeChanged(QSize());
        QCOMPARE(dock->maximumWidth(), 405);

        // A click beside the control window clears the wall's selection.
        QSignalSpy cleared(wallOf(window.get()), &PhonePanel::clearSelectedSig);
        QTest::mouseClick(dock, Qt::LeftButton, {}, QPoint(dock->width() / 2, dock->height() / 2));
        QCOMPARE(cleared.count(), 1);

        emit control->hasControlPhoneSig(false);
        QVERIFY(dock->isHidden());

        // Back to the starting width before floating again. At 400 the centred position would
        // differ from `centred`, by 24 px to the left.
        control->resize(352, control->height());
        options.rb_main_float.set(true);
        checkFloating();
        emit control->hasControlPhoneSig(true); // floating: the dock stays away
        QVERIFY(dock->isHidden());
    }

    void minimisingTellsTheTilesOnce()
    {
        auto window = signedInWindow(); // never shown: the state changes stay the window's own
        PhonePanel* wall = wallOf(window.get());
        QVector<std::shared_ptr<Phone>> tiles;
        for (const char* id : {"tile-a", "tile-b", "tile-c"})
            tiles << wall->addPhone(QLatin1String(id), tiles.size() + 1, QLatin1String(id), QString(), 0,
                                    QRectF(0, 0, 101, 191));
        // Reads the flags in the order the tiles were added, so each comparison shows which tile
        // was told and which was left alone.
        auto minimised = [&tiles] {
            QVector<bool> flags;
            for (const auto& tile : tiles)
                flags << tile->windowMinimized();
            return flags;
        };

        window->setWindowState(Qt::WindowMinimized);
        QCOMPARE(minimised(), QVector<bool>({true, true, true}));

        // Still minimised: not told again (a tile reset by hand stays as it is).
        tiles[0]->setWindowMinimized(false);
        window->setWindowState(Qt::WindowMinimized | Qt::WindowMaximized);
        QCOMPARE(minimised(), QVector<bool>({false, true, true}));

        // Leaving the minimised state tells all the tiles, including the one already reset by
        // hand.
        window->setWindowState(Qt::WindowNoState);
        QCOMPARE(minimised(), QVector<bool>({false, false, false}));

        // Maximising tells nobody.
        tiles[1]->setWindowMinimized(true);
        window->setWindowState(Qt::WindowMaximized);
        QCOMPARE(minimised(), QVector<bool>({false, true, false}));
    }

    void repaintOfOneTile()
    {
        auto window = signedInWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        PhonePanel* wall = wallOf(window.get());
        std::shared_ptr<Phone> tiles[2];
        for (int i = 0; i < 2; ++i) {
            tiles[i] = wall->addPhone(QStringLiteral("tile-%1").arg(i), i + 1, QStringLiteral("tile"), QString(), 0,
                                      QRectF(0, 0, 101, 191));
            tiles[i]->setOnOff(true);
        }
        // Both tiles were added with the same rectangle. They have to be laid out apart, or a
        // repaint of one would also hit the other.
        wall->relayout();
        PaintWatcher painted(wall->viewport());
        QTRY_VERIFY(!painted.region.isEmpty()); // the wall shows its tiles
        // The first scan's end (the wall cover, the list) repaints too: measure once the wall is quiet.
        const auto quiet = [&painted] {
            // Each try empties the region and listens for 300 ms. The try that succeeds leaves the
            // region empty, so what is painted later comes from the requests below.
            painted.region = QRegion();
            QTest::qWait(300);
            return painted.region.isEmpty();
        };
        QTRY_VERIFY_WITH_TIMEOUT(quiet(), 20000);

        // In one pass: an unknown id adds nothing to the repaint of the known tile.
        QMetaObject::invokeMethod(window.get(), "itemUpdateReq", Q_ARG(QString, QStringLiteral("no-such-device")));
        QMetaObject::invokeMethod(window.get(), "itemUpdateReq", Q_ARG(QString, QStringLiteral("tile-1")));
        QTRY_VERIFY(!painted.region.isEmpty());
        // From scene to viewport coordinates, the same ones the painted region is in.
        const QRect known = wall->mapFromScene(tiles[1]->sceneBoundingRect()).boundingRect();
        const QRect other = wall->mapFromScene(tiles[0]->sceneBoundingRect()).boundingRect();
        // The painted area is shrunk by 1 px so that merely touching the tile does not count.
        QVERIFY2(painted.region.boundingRect().adjusted(1, 1, -1, -1).intersects(known), "the tile repainted");
        // The region itself is tested here, as its bounding rectangle could span places that were
        // not painted. The 2 px margin lets a repaint spill slightly over the other tile's edge.
        QVERIFY2(!painted.region.intersects(other.adjusted(2, 2, -2, -2)), "no other tile repainted");
    }

    void toast_data()
    {
        QTest::addColumn<bool>("fromPool");
        QTest::newRow("from a pool thread: returns at once") << true;
        QTest::newRow("on the GUI thread: returns when closed") << false;
    }

    void toast()
    {
        QFETCH(bool, fromPool);
        auto window = signedInWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        BoxWatcher watcher;
        const QString text = QStringLiteral("已复制");
        auto call = [&window, &text] {
            // The direct connection runs the slot on the calling thread, so from the pool it is
            // the slot that has to get the box over to the GUI thread.
            QMetaObject::invokeMethod(window.get(), "SHowMassage", Qt::DirectConnection, Q_ARG(QString, text),
                                      Q_ARG(QString, QStringLiteral("通知")), Q_ARG(int, 300));
        };

        if (fromPool) {
            QThreadPool pool;
            pool.start(call);
            // The GUI thread handles no events during this wait. A slot that waited for the box to
            // close would never finish, and the 30 s would run out.
            QVERIFY(pool.waitForDone(30000)); // while the GUI thread waits here
            // No box can have been shown yet; the QTRY_VERIFY below runs the event loop and lets
            // it appear.
            QVERIFY(!watcher.box && watcher.title.isEmpty());
            QTRY_VERIFY(!watcher.title.isEmpty());
        } else {
            // The call comes back after the box has closed, so its Show event was recorded during
            // the call and the copied title is already there.
            call();
            QVERIFY(!watcher.title.isEmpty());
        }
        QCOMPARE(watcher.title, QStringLiteral("通知"));
        QCOMPARE(watcher.text, text);
        QVERIFY(watcher.modal);
        QVERIFY(watcher.onGuiThread);
        QTRY_VERIFY_WITH_TIMEOUT(watcher.box.isNull(), 10000); // it closed itself
    }

    void lookedAtDockedAndFloating()
    {
        // Set before the window is built, so this covers docking at the start; dockAndFloat()
        // covers the switch on a living window.
        AppOptions::instance().rb_main_float.set(false);
        auto window = signedInWindow();
        ControlWindowDialog* control = window->mainControlWindow();
        QCOMPARE(control->parentWidget(), dockOf(window.get())); // docked from the start
        QVERIFY(window->isMaximized());
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Without a phone the dock stays hidden, and the picture would lack the control window.
        emit control->hasControlPhoneSig(true);
        control->show();
        QTest::qWait(200); // the first layout pass of the tab and the bars
        visualcheck::keepPicture(window.get(), QStringLiteral("mainwindow-docked"));
        VERIFY_LOOKS_RIGHT(window.get());

        AppOptions::instance().rb_main_float.set(true);
        control->show();
        QVERIFY(QTest::qWaitForWindowExposed(control));
        QTest::qWait(200);
        keepScreen(QStringLiteral("mainwindow-floating"));
        // The floating control window has no parent any more, so a look at the main window does
        // not take it in; it is checked on its own.
        VERIFY_LOOKS_RIGHT(window.get());
        VERIFY_LOOKS_RIGHT(control);
    }
};

ORV_GL_TEST_MAIN(TestMainWindowFrame)
#include "tst_mainwindowframe.moc"
