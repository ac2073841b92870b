/*
 * Drives a vertical navigation bar through its public calls and simulated mouse clicks, and checks
 * the ids it hands out, its geometry, its itemClicked signal and which button it marks as current.
 * Most tests start from fill(), whose order of insertion fixes the ids they expect: 0 to 2 for the
 * top buttons, 3 and 4 for the bottom ones. Buttons are found again by their text, and the current
 * one is read from the "selected" property of the buttons, not from the bar.
 */
#include "navbutton.h"
#include "sidenavigation.h"

#include <QIcon>
#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Gives the first button with exactly this text, or null. Callers use the result unchecked, so a
// text changed in fill() must be changed in the tests too.
NavButton* buttonNamed(SideNavigation& bar, const QString& text)
{
    for (NavButton* button : bar.findChildren<NavButton*>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// Collects every selected button instead of stopping at the first, so comparing with a one-element
// list also proves that the previous button was deselected.
QStringList selectedTexts(SideNavigation& bar)
{
    QStringList texts;
    for (NavButton* button : bar.findChildren<NavButton*>()) {
        if (button->property("selected").toBool())
            texts << button->text();
    }
    return texts;
}

} // namespace

class TestSideNavigation : public QObject {
    Q_OBJECT

    // Three page buttons on top and, at the bottom, "设置" and a label.
    static void fill(SideNavigation& bar)
    {
        bar.addItem(QIcon(), QStringLiteral("云手机"));
        bar.addItem(QIcon(), QStringLiteral("购买"));
        bar.addItem(QIcon(), QStringLiteral("邀请返利"));
        bar.addBottomItem(QIcon(), QStringLiteral("设置"));
        bar.addBottomItem(QIcon(), QStringLiteral("帮助"));
        bar.addBottomLabel(QStringLiteral("v3.2.54"));
    }

private slots:
    // Both columns share one counter: after 0, 1 and 2 on top, the first bottom item gets 3
    // instead of starting again at 0.
    void idsRunOverBothColumns()
    {
        SideNavigation bar;
        QCOMPARE(bar.addItem(QIcon(), QStringLiteral("a")), 0);
        QCOMPARE(bar.addItem(QIcon(), QStringLiteral("b")), 1);
        QCOMPARE(bar.addItem(QIcon(), QStringLiteral("c")), 2);
        QCOMPARE(bar.addBottomItem(QIcon(), QStringLiteral("d")), 3);
        QCOMPARE(bar.addBottomItem(QIcon(), QStringLiteral("e")), 4);
    }

    void layoutFromTopToBottom()
    {
        SideNavigation bar;
        fill(bar);
        bar.resize(70, 800);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QCOMPARE(bar.width(), 70);
        auto* logo = bar.findChild<QLabel*>();
        QVERIFY(logo->pixmap() && !logo->pixmap()->isNull());
        QCOMPARE(logo->height(), 60);
        const auto mapY = [&bar](QWidget* widget) { return widget->mapTo(&bar, QPoint()).y(); };
        QCOMPARE(mapY(buttonNamed(bar, QStringLiteral("云手机"))), 60);
        QCOMPARE(buttonNamed(bar, QStringLiteral("云手机"))->size(), QSize(70, 85));
        // The bottom column sits at the bar's lower edge, its label last.
        auto* label = bar.findChildren<QLabel*>().last();
        QCOMPARE(label->text(), QStringLiteral("v3.2.54"));
        QCOMPARE(mapY(label) + label->height(), 800);
        // The logo takes 60 pixels and three buttons of 85 follow, so the top column ends at 60 +
        // 255 = 315. A bottom button starting below that shows that the spare height lies between
        // the columns.
        QVERIFY(mapY(buttonNamed(bar, QStringLiteral("设置"))) > 60 + 3 * 85);
    }

    void clickMakesCurrent()
    {
        SideNavigation bar;
        fill(bar);
        QSignalSpy spy(&bar, &SideNavigation::itemClicked);
        QTest::mouseClick(buttonNamed(bar, QStringLiteral("购买")), Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.last().at(0).toInt(), 1);
        QCOMPARE(selectedTexts(bar), QStringList{QStringLiteral("购买")});

        QTest::mouseClick(buttonNamed(bar, QStringLiteral("帮助")), Qt::LeftButton);
        QCOMPARE(spy.last().at(0).toInt(), 4);
        QCOMPARE(selectedTexts(bar), QStringList{QStringLiteral("帮助")});
        // The checked state is held apart from the "selected" property, so it has to be cleared as
        // well when another button becomes current.
        QVERIFY(!buttonNamed(bar, QStringLiteral("购买"))->isChecked());

        // A click on the current button announces itself again and keeps it current.
        QTest::mouseClick(buttonNamed(bar, QStringLiteral("帮助")), Qt::LeftButton);
        QCOMPARE(spy.count(), 3);
        QCOMPARE(selectedTexts(bar), QStringList{QStringLiteral("帮助")});
    }

    void someButtonsNeverBecomeCurrent_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("id");
        QTest::newRow("settings") << QStringLiteral("设置") << 3;
        QTest::newRow("invitation") << QStringLiteral("邀请返利") << 2;
    }

    void someButtonsNeverBecomeCurrent()
    {
        QFETCH(QString, text);
        QFETCH(int, id);
        SideNavigation bar;
        fill(bar);
        // Gives the bar a known current button first, so the test can tell "stays as it was" from
        // "nothing was ever selected". The spy is made afterwards and counts the click alone.
        bar.setCurrentItem(0);
        QSignalSpy spy(&bar, &SideNavigation::itemClicked);
        QTest::mouseClick(buttonNamed(bar, text), Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.last().at(0).toInt(), id);
        QCOMPARE(selectedTexts(bar), QStringList{QStringLiteral("云手机")});
    }

    void unknownOrCurrentIdChangesNothing()
    {
        SideNavigation bar;
        fill(bar);
        bar.setCurrentItem(1);
        // With ids 0 to 4 in use, 99 and -1 lie beyond either end. The last call repeats the
        // current id, which must not switch the button off.
        bar.setCurrentItem(99);
        bar.setCurrentItem(-1);
        bar.setCurrentItem(1);
        QCOMPARE(selectedTexts(bar), QStringList{QStringLiteral("购买")});
        QVERIFY(buttonNamed(bar, QStringLiteral("购买"))->isChecked());
    }
};

QTEST_MAIN(TestSideNavigation)
#include "tst_sidenavigation.moc"
