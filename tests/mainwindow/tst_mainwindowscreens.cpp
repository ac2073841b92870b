// The main window on the screens people have. Shown as `main` shows it, maximised and restored from its title
// bar, and at its minimum size: every control of the title bar, the side bar, the status strip, the device
// list's head, the tool row and the counter line lies on the screen's available area as the X server shows the
// window, with its text whole. The minimum stays within that area and follows what the window holds, also
// counters that gain digits after the window was shown. Runs on 1920x1080, and under a window manager on
// 1280x720 and 1366x768, and on 1024x600, smaller than what the window holds: there no size shows every control
// whole, the window and its minimum stay within the area, and the tool row's parts give way rather than lie over
// each other.

#include "gltestmain.h"
#include "mainwindowfixture.h"
#include "titlebar.h"
#include "visualcheck.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QProcess>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QToolButton>

// After Qt's headers: X11's macros (None) clash with their names.
#include "screenframe.h"

using namespace mainwindowfixture;

namespace {

// The form's minimum size.
constexpr QSize formMinimum(1200, 800);
// The form's size, where the screen holds it.
constexpr QSize formSize(1348, 869);
// The smallest area the window's content is made for.
constexpr QSize smallestHeld(1280, 720);

// Controls of the form, by object name: status strip, device list's head, tool row and counter line.
const char* const formControls[] = {
    "lbl_online", "lbl_fix", "lbl_outdate", "lbl_fault", "lbl_offline",
    "label_2", "SB_OnlySelected", "btn_wifi", "btn_sort", "btn_Fixed", "btn_add", "btn_del", "btnContract",
    "label", "lineEdit", "label_3", "comboBox_FilterVip", "label_4", "comboBox_3", "pushButton_search",
    "pushButton_Operates", "checkBox_all", "label_5", "SB_Same", "pushButton_discount", "pushButton_size",
    "pushButton_trans",
    "label_sta", "graphicsView_list", "graphicsView_table",
};

// The title area's contact labels, made by the window.
const char* const contactLabels[] = {"qqGroupLabel", "speakerLabel", "serviceLabel", "tutorLabel"};

const char* const titleButtons[] = {"minimise", "maximise", "close"};

// A control and its rectangle in the window; a button the title bar paints has no widget of its own.
struct Control {
    QString name;
    QRect rect;
    const QWidget* widget = nullptr;
};

QRect inWindow(const QWidget* widget)
{
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

template <typename T>
T* part(MainWindow* window, const char* name)
{
    return window->findChild<T*>(QLatin1String(name));
}

TitleBar* titleBar(MainWindow* window)
{
    return part<TitleBar>(window, "CTitleBar");
}

// The title bar's painted button `index` (0 minimise, 1 maximise or restore, 2 close), in the bar.
QRect titleButton(MainWindow* window, int index)
{
    return titleBar(window)->buttons[index].rect.toAlignedRect();
}

// The small arrow beside "全选" that opens the all-type menu: the one unnamed button of the tool row.
QPushButton* typeMenuArrow(MainWindow* window)
{
    for (QPushButton* button : part<QWidget>(window, "frame_tool")->findChildren<QPushButton*>())
        if (button->objectName().isEmpty())
            return button;
    return nullptr;
}

// Every control the test names; a name it cannot find is listed without a widget.
QList<Control> controls(MainWindow* window)
{
    QList<Control> found;
    const QPoint barAt = titleBar(window)->mapTo(window, QPoint(0, 0));
    for (int i = 0; i < 3; ++i)
        found << Control{QLatin1String(titleButtons[i]), titleButton(window, i).translated(barAt), titleBar(window)};
    for (const char* name : contactLabels)
        found << Control{QLatin1String(name), QRect(), part<QWidget>(window, name)};
    for (QToolButton* item : part<QWidget>(window, "nav")->findChildren<QToolButton*>())
        found << Control{item->text(), QRect(), item};
    for (QLabel* label : part<QWidget>(window, "nav")->findChildren<QLabel*>())
        if (!label->text().isEmpty())
            found << Control{label->text(), QRect(), label};
    for (QComboBox* filter : part<QWidget>(window, "layoutWidget")->findChildren<QComboBox*>())
        if (!filter->isHidden())
            found << Control{QStringLiteral("group filter"), QRect(), filter};
    for (const char* name : formControls)
        found << Control{QLatin1String(name), QRect(), part<QWidget>(window, name)};
    found << Control{QStringLiteral("all-type arrow"), QRect(), typeMenuArrow(window)};
    QRectF account;
    for (const PaintedText& text : titleBar(window)->accountTexts())
        account |= text.rect;
    if (!account.isEmpty())
        found << Control{QStringLiteral("the account's texts"), account.toAlignedRect().translated(barAt), titleBar(window)};
    for (Control& control : found)
        if (control.widget && control.rect.isNull())
            control.rect = inWindow(control.widget);
    return found;
}

// Empty when `control` is shown whole: inside each widget it lies in, inside the window as the X server shows
// it, and on the screen's available area.
QString placementFault(const Control& control, const QRect& shown)
{
    if (!control.widget || !control.widget->isVisible())
        return QStringLiteral("%1 is not shown").arg(control.name);
    for (const QWidget* holder = control.widget; holder; holder = holder->parentWidget()) {
        const QRect room = holder->isWindow() ? holder->rect() : inWindow(holder);
        if (!room.contains(control.rect))
            return QStringLiteral("%1 at (%2,%3) %4x%5 is cut by %6")
                .arg(control.name).arg(control.rect.x()).arg(control.rect.y()).arg(control.rect.width())
                .arg(control.rect.height()).arg(visualcheck::describe(holder, QString()));
        if (holder->isWindow())
            break;
    }
    const QRect onScreen = control.rect.translated(shown.topLeft());
    if (!QRect(QPoint(0, 0), shown.size()).contains(control.rect) || !screenframe::available().contains(onScreen))
        return QStringLiteral("%1 at (%2,%3) %4x%5 on the screen, the window shown at (%6,%7) %8x%9")
            .arg(control.name).arg(onScreen.x()).arg(onScreen.y()).arg(onScreen.width()).arg(onScreen.height())
            .arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height());
    return QString();
}

// A combo box's current text must fit the field beside its arrow.
QString comboFault(const QComboBox* box)
{
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.currentText = box->currentText();
    const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
    const int needed = box->fontMetrics().horizontalAdvance(box->currentText().trimmed());
    if (needed <= field.width())
        return QString();
    return QStringLiteral("%1 \"%2\" needs %3, has %4").arg(box->objectName(), box->currentText()).arg(needed).arg(field.width());
}

// The arrow sits in the room the check box keeps after "全选", never over the text.
QString arrowFault(MainWindow* window)
{
    auto* box = part<QCheckBox>(window, "checkBox_all");
    QStyleOptionButton option;
    option.initFrom(box);
    option.text = box->text();
    const QRect contents = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
    const QRect text(box->mapTo(window, contents.topLeft()),
                     QSize(box->fontMetrics().horizontalAdvance(box->text().trimmed()), contents.height()));
    const QPushButton* arrow = typeMenuArrow(window);
    if (!arrow || !inWindow(arrow).intersects(text))
        return QString();
    return QStringLiteral("the all-type arrow at x %1 covers \"全选\" from x %2 to %3")
        .arg(inWindow(arrow).x()).arg(text.left()).arg(text.right());
}

// Every control not shown whole, every text cut: empty when the window looks right.
QStringList faults(MainWindow* window)
{
    QStringList found;
    const QRect shown = screenframe::shownAt(window);
    for (const Control& control : controls(window)) {
        const QString fault = placementFault(control, shown);
        if (!fault.isEmpty())
            found << fault;
    }
    for (const QComboBox* box : window->findChildren<QComboBox*>())
        if (box->isVisible() && !comboFault(box).isEmpty())
            found << comboFault(box);
    found << visualcheck::faults(window) << arrowFault(window);
    found.removeAll(QString());
    return found;
}

// Every two shown controls that lie over each other, of those within `within` when one is named; a widget does
// not lie over what it holds.
QStringList overlaps(MainWindow* window, const QWidget* within = nullptr)
{
    QList<Control> shown;
    for (const Control& control : controls(window))
        if (control.widget && control.widget->isVisible() && !control.rect.isEmpty()
            && (!within || within->isAncestorOf(control.widget)))
            shown << control;
    QStringList found;
    const auto text = [](const Control& control) {
        return QStringLiteral("%1 (%2,%3) %4x%5").arg(control.name).arg(control.rect.x()).arg(control.rect.y())
            .arg(control.rect.width()).arg(control.rect.height());
    };
    for (int i = 0; i < shown.size(); ++i) {
        for (int j = i + 1; j < shown.size(); ++j) {
            const Control& one = shown.at(i);
            const Control& other = shown.at(j);
            const bool nested = one.widget != other.widget
                && (one.widget->isAncestorOf(other.widget) || other.widget->isAncestorOf(one.widget));
            // The arrow sits in the room the check box keeps beside its text (arrowFault).
            const bool arrowBeside = one.name == QLatin1String("checkBox_all") && other.name == QLatin1String("all-type arrow");
            // The rightmost contact label's box reaches the minimise button's first column of pixels; its centred
            // text stays well clear.
            const bool touching = one.rect.intersected(other.rect).width() <= 1;
            if (!nested && !arrowBeside && !touching && one.rect.intersects(other.rect))
                found << text(one) + QStringLiteral(" over ") + text(other);
        }
    }
    return found;
}

QSize areaSize()
{
    return screenframe::available().size();
}

// Whether the screen's area holds what the window's layout needs.
bool contentFits(MainWindow* window)
{
    const QSize needs = window->layout()->totalMinimumSize();
    return needs.width() <= areaSize().width() && needs.height() <= areaSize().height();
}

// The counter line's least width: its widest counts for the total, not the counts it shows.
int counterWidth(MainWindow* window)
{
    const auto* line = part<QLabel>(window, "label_sta");
    return qMax(line->minimumWidth(), line->minimumSizeHint().width());
}

// The device list's column: as wide as the list, or as the counter line where that is wider.
int listColumnWidth(MainWindow* window)
{
    return qMax(part<QWidget>(window, "frame_left")->minimumWidth(), counterWidth(window));
}

// What the layout needs beside the list column; nothing in it changes while the test runs.
QSize restOfLayout(MainWindow* window)
{
    return window->layout()->totalMinimumSize() - QSize(listColumnWidth(window), 0);
}

void setCounts(MainWindow* window, int total, int cast, int selected)
{
    QVERIFY(QMetaObject::invokeMethod(window, "updateDevNums", Q_ARG(int, total), Q_ARG(int, cast),
                                      Q_ARG(int, selected)));
}

QString counterText(MainWindow* window)
{
    return part<QLabel>(window, "label_sta")->text();
}

bool showsCounts(MainWindow* window, int selected, int cast, int total)
{
    const QString text = counterText(window);
    return text == MainWindow::counterLine(selected, cast, total) || text == MainWindow::counterLines(selected, cast, total);
}


} // namespace

class TestMainWindowScreens : public QObject {
    Q_OBJECT
    Fixture f;
    std::unique_ptr<MainWindow> window;
    QStringList deviceIds;
    QSize besideListColumn;

    // As `main` shows it, once the scans have listed the phones.
    void openWindow()
    {
        window = signedInWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        waitForRows(deviceIds);
    }

    // The minimum the window should have after `before`: raised to what its layout needs with the list column
    // as wide as the counter line makes it, within the screen's area.
    QSize expectedMinimum(const QSize& before)
    {
        const QSize content = besideListColumn + QSize(listColumnWidth(window.get()), 0);
        return before.expandedTo(content).boundedTo(areaSize());
    }

    // The counter line shows the counts and the window's minimum has followed it.
    void showCounts(int total, int cast, int selected)
    {
        const QSize before = window->minimumSize();
        setCounts(window.get(), total, cast, selected);
        QTRY_VERIFY(showsCounts(window.get(), selected, cast, total));
        QTRY_COMPARE(window->minimumSize(), expectedMinimum(before));
    }

    // As a window manager sizes it, past the minimum the window asks for.
    void resizeByX(const QSize& size)
    {
        const QStringList arguments{QStringLiteral("windowsize"), QString::number(window->winId()),
                                    QString::number(size.width()), QString::number(size.height())};
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), arguments), 0);
    }

    void clickTitleButton(int index)
    {
        QTest::mouseClick(titleBar(window.get()), Qt::LeftButton, {}, titleButton(window.get(), index).center());
    }

    // Until the window shows every control whole, as long as a window manager may take; on a screen smaller
    // than what it holds, until it lies wholly on the area with what the tool row has no room for given way.
    void verifyLooksWhole()
    {
        if (!contentFits(window.get())) {
            QTRY_VERIFY_ON_SCREEN(window.get());
            const QWidget* row = window->findChild<QWidget*>(QStringLiteral("frame_tool"));
            QTRY_VERIFY2_WITH_TIMEOUT(overlaps(window.get(), row).isEmpty(),
                                      qPrintable(overlaps(window.get(), row).join(QStringLiteral("; "))), 10000);
            return;
        }
        QTRY_VERIFY2_WITH_TIMEOUT(faults(window.get()).isEmpty(),
                                  qPrintable(faults(window.get()).join(QStringLiteral("; "))), 10000);
    }

    // Counts whose digits grow one at a time, the total first: 0, 0, 9; 0, 0, 99; ... 999999, 999999, 999999.
    static QList<std::array<int, 3>> growingCounts()
    {
        QList<std::array<int, 3>> steps;
        std::array<int, 3> counts{0, 0, 0}; // total, cast, selected
        for (int& count : counts) {
            for (int digits = 1; digits <= 6; ++digits) {
                count = count * 10 + 9;
                steps << counts;
            }
        }
        return steps;
    }

private slots:
    void initTestCase()
    {
        f.start();
        f.addStreamingPhones(3, deviceIds);
        f.prepare();
        openWindow();
        // Taken while the counter line is narrower than the list.
        besideListColumn = restOfLayout(window.get());
    }

    void cleanupTestCase() { window.reset(); }

    // As `main` shows it: the form's size where the screen holds it, else the screen's area.
    void shownAsMainShowsIt()
    {
        const QSize expected = formSize.boundedTo(areaSize());
        QVERIFY2(screenframe::sameSize(window->size(), expected),
                 qPrintable(visualcheck::sizeText(window->size()) + QStringLiteral(", not ") + visualcheck::sizeText(expected)));
        verifyLooksWhole();
        visualcheck::keepScreen(QStringLiteral("mainwindow_shown"));
    }

    void maximisedFromTheTitleBar()
    {
        clickTitleButton(1);
        QTRY_VERIFY(window->isMaximized());
        // A window manager gives it the whole area; a bare X server leaves it where it was.
        if (!qEnvironmentVariableIsEmpty("ORV_WM"))
            QTRY_COMPARE_WITH_TIMEOUT(screenframe::shownAt(window.get()), screenframe::available(), 10000);
        verifyLooksWhole();
        visualcheck::keepScreen(QStringLiteral("mainwindow_maximised"));
    }

    void restoredFromTheTitleBar()
    {
        clickTitleButton(1);
        QTRY_VERIFY(!window->isMaximized());
        verifyLooksWhole();
        visualcheck::keepScreen(QStringLiteral("mainwindow_restored"));
    }

    // Within the screen's area, from the form's own, and what the layout needs, which itself fits the area on
    // the screens the window is made for.
    void minimumWithinTheScreen()
    {
        const QSize layoutNeeds = window->layout()->totalMinimumSize();
        if (areaSize().width() >= smallestHeld.width() && areaSize().height() >= smallestHeld.height())
            QVERIFY2(contentFits(window.get()), qPrintable(visualcheck::sizeText(layoutNeeds)));
        QCOMPARE(window->minimumSize(), expectedMinimum(formMinimum));
        QVERIFY(window->minimumSize().width() <= areaSize().width());
        QVERIFY(window->minimumSize().height() <= areaSize().height());
    }

    void countersGainingDigits_data()
    {
        QTest::addColumn<bool>("maximised");
        QTest::newRow("maximised") << true;
        QTest::newRow("at its minimum size") << false;
    }

    // Each digit of the total widens the counter line; once it is wider than the list column, the minimum grows
    // with it, up to what the screen leaves, beyond which the line breaks into two. Nothing is ever cut. A fresh
    // window each time: the minimum never shrinks back.
    void countersGainingDigits()
    {
        QFETCH(bool, maximised);
        if (!contentFits(window.get()))
            QSKIP("the area is smaller than the window's content: the minimum has no room to follow the counters");
        window.reset();
        openWindow();
        showCounts(0, 0, 0);
        if (QTest::currentTestFailed())
            return;
        if (maximised) {
            window->showMaximized();
            QTRY_VERIFY(window->isMaximized());
        } else {
            window->showNormal();
            QTRY_VERIFY(!window->isMaximized());
            window->resize(window->minimumSize());
        }
        verifyLooksWhole();
        const QSize first = window->minimumSize();
        const int listWidth = part<QWidget>(window.get(), "frame_left")->minimumWidth();
        bool grew = false;
        bool widerThanList = false;
        for (const auto& [total, cast, selected] : growingCounts()) {
            showCounts(total, cast, selected);
            QVERIFY(window->layout()->totalMinimumSize().width() <= areaSize().width());
            verifyLooksWhole();
            if (QTest::currentTestFailed())
                return;
            grew = grew || window->minimumSize().width() > first.width();
            widerThanList = widerThanList || counterWidth(window.get()) > listWidth;
        }
        // The line is as wide as its total's widest counts: on a narrow screen it breaks into two lines before
        // it is ever wider than the list.
        if (!widerThanList)
            QSKIP("the counter line breaks before it is wider than the list column");
        QVERIFY2(grew, "the minimum never followed the counter line");
        visualcheck::keepScreen(QStringLiteral("mainwindow_counters_") + QLatin1String(QTest::currentDataTag()));
    }

    // All 200 selected and cast take no more room than none, on one line or two: what lies beside the list
    // column stays put.
    void selectingKeepsTheCounterWidth()
    {
        showCounts(200, 0, 0);
        const int width = counterWidth(window.get());
        showCounts(200, 200, 200);
        QCOMPARE(counterWidth(window.get()), width);
    }

    // A tiling window manager gives a window its tile, whatever minimum the window asks for: i3 on a 1366x768
    // screen gives it 683 px as soon as a second window opens. There, and at the window's own sizes, no control
    // lies over another. A bare X server sizes the window as told, as such a manager does; the managers these
    // tests run under keep the minimum. Given its own size again, it shows every control whole once more.
    void nothingOverlapsWhenTiledNarrower()
    {
        if (screenframe::underWindowManager())
            QSKIP("the window manager keeps the window's minimum");
        window.reset();
        openWindow();
        QTRY_VERIFY2(overlaps(window.get()).isEmpty(), qPrintable(overlaps(window.get()).join(QStringLiteral("; "))));
        const QSize own = window->size();
        const int tile = 683;
        resizeByX(QSize(tile, own.height()));
        QTRY_COMPARE(window->width(), tile);
        screenframe::paintAsShown();
        visualcheck::keepScreen(QStringLiteral("mainwindow_tiled"));
        // The title area and the tool row give way: the parts that would reach another hide.
        QTRY_VERIFY2(overlaps(window.get()).isEmpty(), qPrintable(overlaps(window.get()).join(QStringLiteral("; "))));
        resizeByX(own);
        QTRY_COMPARE(window->size(), own);
        verifyLooksWhole();
    }
};

ORV_GL_TEST_MAIN(TestMainWindowScreens)
#include "tst_mainwindowscreens.moc"
