// Windows on desktops whose free area (the screen less its panels) is small: signed in with many phones about to
// expire, the expiry reminder fits the free area, its page lists them in a list that scrolls with its buttons in
// sight, the last of which closes it, and a page popup the client sizes past the area fits it too; the control
// window docked in the maximised main window holds its picture, every button and its whole status line inside the dock and the
// free area at every size the size popup gives, chosen before or after docking, with and without the input
// strip, after a turn, and when the main window changes its height, as the X server shows them, whichever edge
// the desktop's panel takes; its side panels stand beside it from the moment they show.

#include "gltestmain.h"
#include "appoptions.h"
#include "controlwindowdialog.h"
#include "controlwindowqopengl.h"
#include "devicemanager.h"
#include "expirationreminder.h"
#include "mainwindowfixture.h"
#include "onlincontact.h"
#include "morebuttons.h"
#include "mybutton.h"
#include "mycheckbox.h"
#include "navbutton.h"
#include "pagetools.h"
#include "phone.h"
#include "phonepanel.h"
#include "pwindowsizefix.h"
#include "setting.h"
#include "shortmsg.h"
#include "titlebar.h"
#include "visualcheck.h"

#include <QJsonObject>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSlider>
#include <QWebEngineView>
#include <QWheelEvent>

// After Qt's headers: X11's macros (None) clash with their names.
#include "screenframe.h"

using namespace mainwindowfixture;

namespace {

constexpr int phoneCount = 2;
// Rows of the account besides its phones, all expiring within a week: the reminder's page lists them, more
// than its list shows at once on a small screen.
constexpr int otherDevices = 24;
// The buttons of the reminder's page.
const QStringList reminderButtons{"renew", "toRenewal", "quiet1", "quiet7", "home", "close"};
// The back key as the phone receives it: a press and release of its own key code.
const QVariantList backKey{3, 158};

template <typename T>
T* part(QWidget* window, const char* name)
{
    return window->findChild<T*>(QLatin1String(name));
}

// Where the X server shows `widget`, a child of a window: its window's frame moved by its place in the window.
QRect shownOnScreen(const QWidget* widget)
{
    const QWidget* window = widget->window();
    return QRect(screenframe::shownAt(window).topLeft() + widget->mapTo(window, QPoint(0, 0)), widget->size());
}

// Whether the X server shows a picture in `screen`, the control window's phone screen: more than its one flat
// colour before it draws.
bool showsPicture(const QWidget* screen)
{
    const QRect at = shownOnScreen(screen);
    const QImage shot =
        QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), at.width(), at.height()).toImage();
    for (int y = 0; y < shot.height(); y += 4)
        for (int x = 0; x < shot.width(); x += 4)
            if (shot.pixel(x, y) != shot.pixel(0, 0))
                return true;
    return false;
}

// Every key of the button column shows something; upright, each its title, and all with their icons or none.
QStringList keyLookFaults(ControlWindowDialog* control)
{
    QStringList found;
    const bool upright = control->height() > control->width();
    int keys = 0;
    int withIcons = 0;
    for (MyButton* key : part<QWidget>(control, "frame")->findChildren<MyButton*>()) {
        if (!key->isVisible())
            continue;
        ++keys;
        withIcons += key->iconShown() ? 1 : 0;
        if (!key->iconShown() && !key->titleShown())
            found << key->objectName() + QStringLiteral(" shows nothing");
        else if (upright && !key->titleShown())
            found << key->objectName() + QStringLiteral(" without its title");
    }
    if (upright && withIcons != 0 && withIcons != keys)
        found << QStringLiteral("%1 of %2 keys with icons").arg(withIcons).arg(keys);
    return found;
}

// The status line as painted: dark from its left edge to where its text ends in its font.
QString statusLinePaintFault(TitleBar* bar)
{
    const PaintedText info = bar->infoLine();
    const QImage image = bar->grab(info.rect.toAlignedRect()).toImage();
    int right = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 64)
                right = qMax(right, x);
    const qreal paintedTo = (right + 1) / image.devicePixelRatio();
    const int ends = QFontMetrics(info.font).horizontalAdvance(info.text.trimmed());
    if (right >= 0 && qAbs(paintedTo - ends) <= 2)
        return QString();
    return QStringLiteral("the status line painted to x %1, its text ends at %2").arg(qRound(paintedTo)).arg(ends);
}

// The rows of `area` (in the widget's units) in `image`, a grab of the widget, that hold a pixel unlike the
// area's top left one: first and last, or (-1, -1). Where Qt scales, the grab has more pixels than the widget units.
QPair<qreal, qreal> markedRows(const QImage& image, const QRect& area)
{
    const qreal ratio = image.devicePixelRatio();
    const QRect pixels = QTransform::fromScale(ratio, ratio).mapRect(QRectF(area)).toAlignedRect();
    const QColor background = image.pixelColor(pixels.topLeft());
    QPair<int, int> rows(-1, -1);
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - background.red()) + qAbs(c.green() - background.green())
                    + qAbs(c.blue() - background.blue()) > 96) {
                rows = {rows.first < 0 ? y : rows.first, y};
                break;
            }
        }
    }
    if (rows.first < 0)
        return {-1, -1};
    return {rows.first / ratio, (rows.second + 1) / ratio - 1};
}

// Where a picture's mark (its pixels more opaque than not) lies in it.
QRect markOf(const QImage& picture)
{
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
    QRect mark;
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(argb.pixel(x, y)) > 128)
                mark |= QRect(x, y, 1, 1);
    return mark;
}

// The title bar's buttons, lower than their pictures, show each picture's middle: its mark whole, where it lies
// in the picture's middle rows. Only the mark's columns are read: the "同步" box covers a button's left edge.
QStringList barButtonFaults(TitleBar* bar)
{
    QStringList found;
    const QImage painted = bar->grab().toImage();
    for (const TitleBarButton& button : bar->buttons) {
        const QRect rect = button.rect.toRect();
        const QRect mark = markOf(*button.image);
        const qreal shift = (rect.height() - button.image->height()) / 2.0;
        const QRect columns(rect.left() + mark.left(), rect.top(), mark.width(), rect.height());
        const QPair<qreal, qreal> rows = markedRows(painted, columns);
        if (rows.first < 0 || qAbs(rows.first - rect.top() - (mark.top() + shift)) > 1
            || qAbs(rows.second - rect.top() - (mark.bottom() + shift)) > 1)
            found << QStringLiteral("a title bar button's mark on its rows %1 to %2, its picture's on %3 to %4 of %5")
                         .arg(rows.first - rect.top()).arg(rows.second - rect.top()).arg(mark.top())
                         .arg(mark.bottom()).arg(button.image->height());
    }
    return found;
}

// Empty when the docked control window shows its picture, every button and its status line whole: inside the
// dock and the free area as the X server shows them, its buttons in the column beside the picture, nothing
// over the status line, the line's text within it.
QStringList dockedFaults(ControlWindowDialog* control)
{
    QStringList found;
    const QRect dock = shownOnScreen(control->parentWidget());
    const QRect area = screenframe::available();
    QList<QWidget*> shown{control, part<QWidget>(control, "widget")};
    for (MyButton* button : part<QWidget>(control, "frame")->findChildren<MyButton*>())
        if (button->isVisible())
            shown << button;
    for (MyButton* button : part<QWidget>(control, "frame_input")->findChildren<MyButton*>())
        if (button->isVisible())
            shown << button;
    const QRect column = shownOnScreen(part<QWidget>(control, "frame"));
    for (const QWidget* widget : qAsConst(shown)) {
        const QRect at = shownOnScreen(widget);
        if (!dock.contains(at) || !area.contains(at))
            found << QStringLiteral("%1 at (%2,%3) %4x%5, the dock (%6,%7) %8x%9")
                         .arg(widget->objectName()).arg(at.x()).arg(at.y()).arg(at.width()).arg(at.height())
                         .arg(dock.x()).arg(dock.y()).arg(dock.width()).arg(dock.height());
        if (widget->parentWidget() == part<QWidget>(control, "frame") && !column.contains(at))
            found << widget->objectName() + QStringLiteral(" outside the button column");
    }
    auto* bar = part<TitleBar>(control, "CTitleBar");
    const PaintedText title = bar->controlTitle();
    const bool titleWhole = title.text == bar->titleText;
    const bool titleShortened = title.text.isEmpty()
        || (title.text.endsWith(QChar(0x2026)) && bar->titleText.startsWith(title.text.chopped(1)));
    // Whole, shortened with "…" or, with no room for a letter, left out: within its room, before the 同步 box.
    const qreal titleEnd = title.rect.left() + QFontMetricsF(title.font).horizontalAdvance(title.text);
    const QWidget* same = part<QWidget>(control, "check_same");
    const bool underSame = !title.text.isEmpty() && same->isVisible() && titleEnd > same->x();
    if (!(titleWhole || titleShortened) || titleEnd > title.rect.right() || underSame)
        found << QStringLiteral("title \"%1\" of \"%2\" ends at x %3").arg(title.text, bar->titleText).arg(titleEnd);
    const PaintedText info = bar->infoLine();
    if (!visualcheck::textFits(info.text, info.font, info.rect.size()))
        found << QStringLiteral("status line \"%1\" needs %2, has %3x%4")
                     .arg(info.text, visualcheck::sizeText(QFontMetrics(info.font).size(0, info.text)))
                     .arg(info.rect.width()).arg(info.rect.height());
    for (const TitleBarButton& button : bar->buttons)
        if (button.rect.intersects(info.rect))
            found << QStringLiteral("a title bar button over the status line");
    for (const QWidget* child : bar->findChildren<QWidget*>())
        if (child->isVisible() && QRectF(child->geometry()).intersects(info.rect))
            found << child->objectName() + QStringLiteral(" over the status line");
    found << statusLinePaintFault(bar) << barButtonFaults(bar) << keyLookFaults(control) << visualcheck::faults(control);
    found.removeAll(QString());
    return found;
}

// Empty when the X server shows `panel` right beside `window` (its left edge on the window's right one), over
// none of it; else where it shows it.
QString besideFault(const QWidget* panel, const QRect& window)
{
    const QRect shown = screenframe::shownAt(panel);
    if (screenframe::isShown(panel) && shown.left() == window.right() + 1 && !shown.intersects(window))
        return QString();
    return QStringLiteral("%1 at (%2,%3)%4, the window's right edge at %5")
        .arg(QLatin1String(panel->metaObject()->className())).arg(shown.x()).arg(shown.y())
        .arg(screenframe::isShown(panel) ? QString() : QStringLiteral(" not shown")).arg(window.right());
}

// Where each watched window stood, as the client placed it, when it was shown.
class ShowPlaces : public QObject {
public:
    QHash<const QObject*, QRect> at;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            at.insert(watched, static_cast<QWidget*>(watched)->geometry());
        return false;
    }
};

// One notch of the mouse wheel down over `view`, as the user turns it.
void wheelDown(QWebEngineView* view)
{
    QWidget* target = view->focusProxy();
    const QPoint at(target->width() / 2, target->height() / 2);
    QWheelEvent turn(at, target->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(target, &turn);
}

} // namespace

class TestWindowsFit : public QObject {
    Q_OBJECT
    Fixture f;
    std::unique_ptr<MainWindow> window;
    QStringList deviceIds;
    QStringList phoneIds;

    ControlWindowDialog* control() { return window->mainControlWindow(); }

    // The size popup of the control window moved to `slider`, as the user drags it, and closed.
    void chooseSize(int slider)
    {
        QTest::mouseClick(part<MyButton>(control(), "btn_form"), Qt::LeftButton, {}, QPoint(5, 5));
        auto* popup = control()->findChild<PWindowSizeFix*>();
        QVERIFY(popup);
        popup->findChild<QSlider*>()->setValue(slider);
        QCOMPARE(AppOptions::instance().hs_main_cloud.get(), slider);
        popup->close();
    }

    // A preset of the size popup, as the user clicks it, which sets the size slider to `value`; then the popup
    // is closed, as a click elsewhere closes it.
    void choosePreset(const QString& preset, int value)
    {
        QTest::mouseClick(part<MyButton>(control(), "btn_form"), Qt::LeftButton, {}, QPoint(5, 5));
        auto* popup = control()->findChild<PWindowSizeFix*>();
        QVERIFY(popup);
        QPushButton* button = nullptr;
        for (QPushButton* candidate : popup->findChildren<QPushButton*>())
            if (candidate->text() == preset)
                button = candidate;
        QVERIFY(button);
        QTRY_VERIFY(popup->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(AppOptions::instance().hs_main_cloud.get(), value);
        popup->close();
    }

    // The main control window floating, or docked in the main window, as the user chooses it in the settings;
    // it holds its phone either way.
    void setFloating(bool floating)
    {
        NavButton* opener = nullptr;
        for (NavButton* button : window->findChildren<NavButton*>())
            if (button->text() == QStringLiteral("设置"))
                opener = button;
        QVERIFY(opener);
        QTest::mouseClick(opener, Qt::LeftButton);
        auto* settings = window->findChild<Setting*>();
        QTRY_VERIFY(settings->isVisible());
        auto* choice = part<QRadioButton>(settings, floating ? "rb_main_float" : "rb_main_fixed");
        QTest::mouseClick(choice, Qt::LeftButton, {}, QPoint(5, choice->height() / 2));
        QVERIFY(choice->isChecked());
        settings->close();
        QTRY_VERIFY_WITH_TIMEOUT(control()->isWindow() == floating && control()->isVisible(), 10000);
        if (floating)
            QTRY_VERIFY_WITH_TIMEOUT(screenframe::isShown(control()), 10000);
    }

    // The second phone in the main control window, streaming, as a double click on its tile gives it.
    void holdSecondPhone()
    {
        const QString held = deviceIds.at(1);
        QTRY_VERIFY_WITH_TIMEOUT((doubleClickTile(window.get(), held), control()->controlPhoneId() == held), 15000);
        auto* picture = part<ControlWindowQOpenGL>(control(), "widget");
        QTRY_VERIFY_WITH_TIMEOUT(picture->getFrameSize().width() > 0, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(part<TitleBar>(control(), "CTitleBar")->fpsText.toInt() >= 10, 15000);
    }

    void setInputStrip(bool shown)
    {
        if (part<QWidget>(control(), "frame_input")->isVisible() != shown)
            QTest::mouseClick(part<MyButton>(control(), "btn_key"), Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_COMPARE(part<QWidget>(control(), "frame_input")->isVisible(), shown);
    }

    // "旋转": the left button turns the picture clockwise, the right one back.
    void turn(Qt::MouseButton button)
    {
        const bool upright = control()->height() > control()->width();
        QTest::mouseClick(part<MyButton>(control(), "btn_clockwise"), button, {}, QPoint(5, 5));
        QTRY_VERIFY_WITH_TIMEOUT((control()->height() > control()->width()) != upright, 15000);
    }

    // Every button of the reminder's page lies whole in its view.
    void verifyButtonsShown(QWebEngineView* view)
    {
        for (const QString& id : reminderButtons)
            QVERIFY2(!pagetools::shownElement(view, QLatin1Char('#') + id).isNull(),
                     qPrintable(id + QStringLiteral(" out of sight")));
    }

    void verifyDockedLooksWhole()
    {
        QTRY_VERIFY2_WITH_TIMEOUT(dockedFaults(control()).isEmpty(),
                                  qPrintable(dockedFaults(control()).join(QStringLiteral("; "))), 10000);
    }

    bool phoneGotBack()
    {
        const QList<PhoneInput> keys = f.service.phones().journal(phoneIds.at(1), QStringLiteral("key"));
        return std::any_of(keys.cbegin(), keys.cend(), [](const PhoneInput& key) { return key.values == backKey; });
    }

private slots:
    void initTestCase()
    {
        f.start();
        f.addStreamingPhones(phoneCount, deviceIds, &phoneIds);
        f.service.devices().addRows(otherDevices);
        for (const QString& id : f.service.devices().ids().mid(phoneCount))
            f.service.devices().setExpiry(id, QDateTime::currentDateTimeUtc().addDays(3));
        QJsonObject expiring = f.service.devices().rows().first().toObject();
        expiring.insert(QStringLiteral("ExpirationTime"),
                        QDateTime::currentDateTimeUtc().addDays(2).toString(Qt::ISODate));
        f.service.devices().addRow(expiring);
        f.prepare();
        AppOptions::instance().rb_main_float.set(false);
        // As `main` builds it: docked, it shows itself maximised.
        window = signedInWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        waitForRows(deviceIds);
        for (const QString& id : qAsConst(deviceIds)) {
            QVERIFY(QMetaObject::invokeMethod(listRow(id).data(), "pSetChecked", Q_ARG(bool, true)));
            QTRY_VERIFY_WITH_TIMEOUT(tileOf(id) && tileOf(id)->isSucReconnect(), 20000);
        }
    }

    void cleanupTestCase() { window.reset(); }

    // Taller than the free area, it is made as tall as the area. Its page lists the expiring phones (all but the
    // second phone) in a list that scrolls under the wheel, its buttons in sight all the while.
    void reminderFitsAndItsListScrolls()
    {
        QTRY_COMPARE_WITH_TIMEOUT(window->findChildren<ExpirationReminder*>().size(), 1, 20000);
        const QPointer<ExpirationReminder> reminder = window->findChildren<ExpirationReminder*>().first();
        QTRY_VERIFY_WITH_TIMEOUT(reminder->isVisible(), 10000);
        // Closed however this test ends: left open, it would stand over the window the next tests click.
        const auto closeReminder = qScopeGuard([&reminder] {
            if (reminder)
                reminder->close();
        });
        const QSize expected = QSize(378, 741).boundedTo(screenframe::available().size());
        // As long as a window manager on a busy machine may take to frame it.
        const auto shownSize = [&reminder] { return screenframe::shownAt(reminder).size(); };
        QTRY_VERIFY2_WITH_TIMEOUT(screenframe::sameSize(shownSize(), expected),
                                  qPrintable(QStringLiteral("shown at %1x%2: %3; %4")
                                                 .arg(shownSize().width()).arg(shownSize().height())
                                                 .arg(screenframe::ancestry(reminder), screenframe::stacking())),
                                  60000 * sanitizerSlowdown);
        QTRY_VERIFY_ON_SCREEN(reminder.data());
        QWebEngineView* view = reminder->webView();
        QVERIFY(QRect(QPoint(0, 0), reminder->size()).contains(QRect(view->mapTo(reminder, QPoint(0, 0)), view->size())));
        QTRY_VERIFY_WITH_TIMEOUT(
            pagetools::evaluate(view->page(), QStringLiteral("!!document.getElementById('quiet7')")).toBool(), 20000);
        QVERIFY(pagetools::waitUntilPainted(view, 20000));
        const QVariant listed = pagetools::evaluate(view->page(), QStringLiteral(
            "Array.from(document.querySelectorAll('#content tr')).slice(1)"
            "     .map(function (r) { return r.cells[0].textContent; })"));
        QCOMPARE(listed.toStringList().size(), otherDevices + 1);
        QVERIFY(!listed.toStringList().contains(deviceIds.at(1)));
        screenframe::paintAsShown();
        visualcheck::keepScreen(QStringLiteral("fit_reminder"));
        verifyButtonsShown(view);
        // More phones than its list shows: the last lies below the list's box until the wheel brings it up.
        const QString lastRow = QStringLiteral("#content tr:last-child");
        QVERIFY(pagetools::shownElement(view, lastRow, QStringLiteral("#content")).isNull());
        QTRY_VERIFY_WITH_TIMEOUT(
            (wheelDown(view), !pagetools::shownElement(view, lastRow, QStringLiteral("#content")).isNull()), 20000);
        verifyButtonsShown(view);
        QVERIFY(QTest::qWaitFor([&] { return pagetools::shows(view, QColor(0x1E, 0x6F, 0xD9)); }, 5000));
        screenframe::paintAsShown();
        visualcheck::keepScreen(QStringLiteral("fit_reminder_scrolled"));
        const QRect close = pagetools::shownElement(view, QStringLiteral("#close"));
        QTest::mouseClick(view->focusProxy(), Qt::LeftButton, {}, close.center());
        QTRY_VERIFY_WITH_TIMEOUT(reminder.isNull(), 20000);
    }

    void dockedControlWindowFits_data()
    {
        QTest::addColumn<int>("slider");
        QTest::addColumn<bool>("strip");
        QTest::addColumn<bool>("turned"); // to landscape and back first
        QTest::newRow("the narrowest") << 0 << false << false;
        QTest::newRow("the narrowest, with the input strip") << 0 << true << false;
        QTest::newRow("the narrowest, turned and back") << 0 << false << true;
        QTest::newRow("the narrowest with the input strip, turned and back") << 0 << true << true;
        QTest::newRow("the middle size") << 50 << false << false;
        QTest::newRow("the largest") << 100 << false << false;
        QTest::newRow("the largest, with the input strip") << 100 << true << false;
        QTest::newRow("the largest, turned and back") << 100 << false << true;
    }

    // The second phone has a month left: the status line's longest text of days.
    void dockedControlWindowFits()
    {
        QFETCH(int, slider);
        QFETCH(bool, strip);
        QFETCH(bool, turned);
        holdSecondPhone();
        QCOMPARE(control()->parentWidget(), part<QWidget>(window.get(), "frame_Control"));
        chooseSize(slider);
        setInputStrip(strip);
        if (turned) {
            turn(Qt::LeftButton);
            verifyDockedLooksWhole();
            turn(Qt::RightButton);
        }
        verifyDockedLooksWhole();
        // Its bottom button answers a click there: nothing lies over it.
        MyButton* back = part<MyButton>(control(), "btn_return");
        QVERIFY2(screenframe::receivesAt(window.get(), shownOnScreen(back).center()), qPrintable(screenframe::stacking()));
        f.service.phones().clearJournal(phoneIds.at(1));
        QTest::mouseClick(back, Qt::LeftButton, {}, QPoint(back->width() / 2, back->height() / 2));
        QTRY_VERIFY_WITH_TIMEOUT(phoneGotBack(), 15000);
        screenframe::paintAsShown();
        visualcheck::keepScreen(QStringLiteral("fit_docked_") + QLatin1String(QTest::currentDataTag()));
        setInputStrip(false);
    }

    // The main window made lower (its free area shrank): the docked window follows its dock at once, and back.
    void dockedWindowFollowsItsDock()
    {
        QCOMPARE(control()->parentWidget(), part<QWidget>(window.get(), "frame_Control"));
        chooseSize(100);
        verifyDockedLooksWhole();
        QWidget* dock = control()->parentWidget();
        const int dockHeight = dock->height();
        const int tall = control()->height();
        const QSize full = window->size();
        if (window->layout()->totalMinimumSize().height() >= full.height())
            QSKIP("the free area is no taller than the window's content: there is no lower size to give it");
        window->setMinimumSize(0, 0);
        window->showNormal();
        // Where the user keeps it: in the free area. A window manager restores its own normal place once it
        // has the request, after the user's later ones may have come: they are made again until they show.
        const QRect lower(screenframe::available().topLeft(),
                          QSize(full.width(), window->layout()->totalMinimumSize().height()));
        QTRY_VERIFY_WITH_TIMEOUT((window->resize(lower.size()), window->move(lower.topLeft()),
                                  screenframe::samePlace(screenframe::shownAt(window.get()), lower)), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(dock->height() < dockHeight, 10000);
        verifyDockedLooksWhole();
        QVERIFY(control()->height() < tall);
        screenframe::paintAsShown();
        visualcheck::keepScreen(QStringLiteral("fit_docked_lower_main_window"));
        // Its keys with titles only there, turned at the smallest size and back.
        chooseSize(0);
        verifyDockedLooksWhole();
        turn(Qt::LeftButton);
        verifyDockedLooksWhole();
        turn(Qt::RightButton);
        verifyDockedLooksWhole();
        chooseSize(100);
        window->resize(full);
        window->showMaximized();
        QTRY_COMPARE_WITH_TIMEOUT(control()->height(), tall, 10000);
        verifyDockedLooksWhole();
    }

    void dockedFitsOnEveryRoute_data()
    {
        QTest::addColumn<bool>("sizedFloating"); // the size chosen while the window floats, then docked
        QTest::addColumn<QString>("preset");
        QTest::addColumn<int>("slider");
        for (const bool floating : {true, false}) {
            // Each preset with its slider value: a picture's name keeps only the figure.
            const QList<QPair<QString, int>> presets{{QStringLiteral("小图"), 0}, {QStringLiteral("中图"), 50},
                                                     {QStringLiteral("大图"), 60}, {QStringLiteral("超大图"), 100}};
            for (const auto& preset : presets) {
                const QString name = QStringLiteral("%1 (%2)").arg(preset.first).arg(preset.second);
                const QString row = floating ? QStringLiteral("floating at %1, then docked").arg(name)
                                             : QStringLiteral("docked, then %1").arg(name);
                QTest::newRow(qPrintable(row)) << floating << preset.first << preset.second;
            }
        }
    }

    // However the user came to it, the docked window holds its frame, its picture and every key (主页 and 返回
    // among them) inside its dock and the free area, whichever edge the desktop's panel takes.
    void dockedFitsOnEveryRoute()
    {
        QFETCH(bool, sizedFloating);
        QFETCH(QString, preset);
        QFETCH(int, slider);
        holdSecondPhone();
        // A size from before, unlike the one chosen.
        AppOptions::instance().hs_main_cloud.set(slider == 0 ? 100 : 0);
        setFloating(sizedFloating);
        choosePreset(preset, slider);
        if (sizedFloating) {
            // A window manager carries out its resize and the move that keeps it on screen one after the other:
            // it is looked at once both are done.
            QTRY_COMPARE_WITH_TIMEOUT(screenframe::shownAt(control()), control()->frameGeometry(),
                                      20000 * sanitizerSlowdown);
            QTRY_VERIFY_ON_SCREEN(control());
            setFloating(false);
        }
        verifyDockedLooksWhole();
        for (const char* key : {"btn_home", "btn_return"}) {
            MyButton* button = part<MyButton>(control(), key);
            QVERIFY2(button->isVisible(), key);
            QVERIFY2(screenframe::receivesAt(window.get(), shownOnScreen(button).center()),
                     qPrintable(QLatin1String(key) + QStringLiteral(": ") + screenframe::stacking()));
        }
        // Its screen draws the phone again in the dock.
        QTRY_VERIFY_WITH_TIMEOUT(showsPicture(part<QWidget>(control(), "widget")), 10000);
        screenframe::paintAsShown();
        visualcheck::keepScreen(QStringLiteral("fit_docked_route_") + QLatin1String(QTest::currentDataTag()));
    }

    // "转移云手机" opens its page at 378 x 741: as tall as the free area where that is lower.
    void pagePopupFits()
    {
        QTest::mouseClick(part<QPushButton>(window.get(), "pushButton_discount"), Qt::LeftButton);
        OnlinContact* popup = window->pagePopup();
        QTRY_VERIFY_WITH_TIMEOUT(popup->isVisible(), 10000);
        const QSize expected = QSize(378, 741).boundedTo(screenframe::available().size());
        QTRY_VERIFY2_WITH_TIMEOUT(screenframe::sameSize(screenframe::shownAt(popup).size(), expected),
                                  qPrintable(visualcheck::sizeText(screenframe::shownAt(popup).size())),
                                  20000 * sanitizerSlowdown);
        QTRY_VERIFY_ON_SCREEN(popup);
        popup->close();
    }

    // The panel of more buttons and the quick phrases stand right beside the docked window, over none of it.
    void dockedPanelsStandBeside()
    {
        QCOMPARE(control()->parentWidget(), part<QWidget>(window.get(), "frame_Control"));
        chooseSize(50);
        setInputStrip(true);
        QWidget* more = control()->findChild<MoreButtons*>();
        QWidget* phrases = control()->findChild<ShortMsg*>();
        ShowPlaces placed;
        more->installEventFilter(&placed);
        phrases->installEventFilter(&placed);
        QTest::mouseClick(part<MyButton>(control(), "btn_tTop"), Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseClick(part<MyButton>(control(), "btn_shortMsg"), Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_VERIFY(more->isVisible() && phrases->isVisible());
        const QRect docked = shownOnScreen(control());
        // A window manager takes a new window in before it shows it where it asked to be (openbox frames it at
        // the corner first): each panel is checked once it is shown.
        for (QWidget* panel : {more, phrases}) {
            QTRY_VERIFY_ON_SCREEN(panel);
            QTRY_VERIFY2_WITH_TIMEOUT(besideFault(panel, docked).isEmpty(), qPrintable(besideFault(panel, docked)),
                                      10000);
            // Placed before it was shown: it never stood elsewhere on the screen.
            QCOMPARE(placed.at.value(panel).topLeft(), screenframe::shownAt(panel).topLeft());
        }
        more->removeEventFilter(&placed);
        phrases->removeEventFilter(&placed);
        screenframe::paintAsShown();
        visualcheck::keepScreen(QStringLiteral("fit_docked_panels"));
        QTest::mouseClick(part<MyButton>(control(), "btn_shortMsg"), Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseClick(part<MyButton>(control(), "btn_tTop"), Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_VERIFY(!more->isVisible() && !phrases->isVisible());
        setInputStrip(false);
    }
};

ORV_GL_TEST_MAIN(TestWindowsFit)
#include "tst_windowsfit.moc"
