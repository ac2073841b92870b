/*
 * Checks the sizes, titles, clicks, keys and paste handling of the buttons, check box, text edit
 * and button panel, using live widgets driven by synthetic events. The larger tests are table
 * driven: a function ending in _data fills the rows, and Qt Test runs its partner once per row,
 * which fetches the columns by name and type. Signals are watched with QSignalSpy objects created
 * before the event that should raise them, because a spy counts only what is emitted after its
 * construction. Widgets are built anew inside each test, so no widget state carries over from one
 * row to the next.
 */
#include "morebuttons.h"
#include "mybutton.h"
#include "mybuttonhorizon.h"
#include "mycheckbox.h"
#include "mytextedit.h"
#include "theme.h"
#include "visualcheck.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QMimeData>
#include <QSignalSpy>
#include <QtTest>

using Steps = QStringList;
// QTest::addColumn and QFETCH store values by meta type, so the enum has to be registered before
// buttonClicks_data can use it as a column.
Q_DECLARE_METATYPE(Qt::MouseButton)

class TestControlButtons : public QObject {
    Q_OBJECT

    // "title2", "noicon", "notitle", "icon", "title", "1line": what the control window does to its buttons.
    static void apply(MyButton& button, const QString& step)
    {
        // A word that matches none of the branches changes nothing and raises no failure, so a
        // misspelt step in a row shows up only as a wrong height.
        if (step == QLatin1String("title2"))
            button.setTitle(QStringLiteral("恢复"), QStringLiteral("出厂"));
        else if (step == QLatin1String("1line"))
            button.setTitle(QStringLiteral("主页"));
        else if (step == QLatin1String("noicon"))
            button.setIconVisible(false);
        else if (step == QLatin1String("icon"))
            button.setIconVisible(true);
        else if (step == QLatin1String("notitle"))
            button.setTitleVisible(false);
        else if (step == QLatin1String("title"))
            button.setTitleVisible(true);
    }

private slots:
    // Each row lists the calls in the order they are made, then the height they must end in. The
    // second title line adds 18 px with or without the icon (39 to 57, 24 to 42). The parts don't
    // simply add up: icon alone is 21 and title alone 24, but together they make 39.
    void buttonHeight_data()
    {
        QTest::addColumn<Steps>("steps");
        QTest::addColumn<int>("height");
        QTest::newRow("icon and title") << Steps{"1line"} << 39;
        QTest::newRow("second title line") << Steps{"1line", "title2"} << 57;
        QTest::newRow("title only") << Steps{"1line", "noicon"} << 24;
        QTest::newRow("two lines, title only") << Steps{"title2", "noicon"} << 42;
        QTest::newRow("icon only") << Steps{"1line", "notitle"} << 21;
        // Hiding and showing the icon again must restore the full 57 px, and the second title line
        // set before that must survive.
        QTest::newRow("icon back, two lines") << Steps{"title2", "noicon", "icon"} << 57;
        QTest::newRow("landscape system key") << Steps{"1line", "notitle", "title"} << 39;
    }

    // Minimum and maximum are compared as well as the actual height, so the button must be fixed
    // at that size and a layout can neither stretch nor squeeze it. The width stays 30 whatever is
    // shown.
    void buttonHeight()
    {
        QFETCH(Steps, steps);
        QFETCH(int, height);
        MyButton button;
        for (const QString& step : steps)
            apply(button, step);
        QCOMPARE(button.height(), height);
        QCOMPARE(button.minimumHeight(), height);
        QCOMPARE(button.maximumHeight(), height);
        QCOMPARE(button.width(), 30);
    }

    // title() joins the two lines with nothing between them, while the tool tip holds the first
    // line only.
    void buttonTitle()
    {
        MyButton button;
        button.setTitle(QStringLiteral("恢复"), QStringLiteral("出厂"));
        QCOMPARE(button.title(), QStringLiteral("恢复出厂"));
        QCOMPARE(button.toolTip(), QStringLiteral("恢复"));
    }

    void buttonClicks_data()
    {
        QTest::addColumn<Qt::MouseButton>("mouseButton");
        QTest::addColumn<QPoint>("releaseAt");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("right");
        QTest::newRow("left on the button") << Qt::LeftButton << QPoint(15, 15) << 1 << 0;
        // A press on the button followed by a release at (200, 200), outside it, still counts as a
        // left click.
        QTest::newRow("left released outside") << Qt::LeftButton << QPoint(200, 200) << 1 << 0;
        QTest::newRow("right") << Qt::RightButton << QPoint(15, 15) << 0 << 1;
        QTest::newRow("middle") << Qt::MiddleButton << QPoint(15, 15) << 0 << 0;
    }

    // MyButton and the panel's MyButtonHorizon click alike.
    void buttonClicks()
    {
        QFETCH(Qt::MouseButton, mouseButton);
        QFETCH(QPoint, releaseAt);
        QFETCH(int, left);
        QFETCH(int, right);
        MyButton column;
        MyButtonHorizon panel;
        // The elements of a braced list must share one type, hence the casts to the common base.
        // The same checks then run on both widgets.
        for (PaintedButton* button : {static_cast<PaintedButton*>(&column), static_cast<PaintedButton*>(&panel)}) {
            button->show();
            QVERIFY(QTest::qWaitForWindowExposed(button));
            QSignalSpy clicked(button, &PaintedButton::clicked);
            QSignalSpy leftClicked(button, &PaintedButton::LeftClicked);
            QSignalSpy rightClicked(button, &PaintedButton::RightClicked);
            QTest::mousePress(button, mouseButton, {}, QPoint(15, 15));
            QTest::mouseRelease(button, mouseButton, {}, releaseAt);
            // clicked is emitted for whichever button was used, the middle one included, while
            // LeftClicked and RightClicked report only their own. A middle click therefore gives
            // 1, 0, 0.
            QCOMPARE(clicked.count(), 1);
            QCOMPARE(leftClicked.count(), left);
            QCOMPARE(rightClicked.count(), right);
            // The count must stay at 1: a release emits only when a press came before it, and the
            // first release has used that press up.
            QTest::mouseRelease(button, mouseButton, {}, QPoint(15, 15)); // no press before it
            QCOMPARE(clicked.count(), 1);
        }
    }

    // Setting the state from code emits nothing, so code can mirror a state into the box without
    // triggering its handlers. A user's click does emit, with the new state as its argument: the
    // box was on, so the click reports false.
    void checkBoxSetCheckedIsSilent()
    {
        MyCheckBox box;
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QSignalSpy changed(&box, &MyCheckBox::CheckStateChanged);
        box.setChecked(true);
        QVERIFY(box.isChecked());
        QCOMPARE(changed.count(), 0);
        QTest::mouseClick(&box, Qt::LeftButton);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().first().toBool(), false);
        QCOMPARE(box.size(), QSize(60, 22));
    }

    // The title is painted beside the box, in the 30 x 20 cell right of it.
    void checkBoxTitleFits()
    {
        QWidget window;
        window.setWindowTitle(QStringLiteral("同步"));
        MyCheckBox box(&window);
        box.setTitle(QStringLiteral("同步"));
        box.setChecked(true);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // A failed QVERIFY returns from the test at once, so this call stands before the check in
        // order to run in either case.
        visualcheck::keepPicture(&box, QStringLiteral("mycheckbox"));
        QVERIFY(visualcheck::textFits(QStringLiteral("同步"), box.font(), QSizeF(30, 20)));
    }

    // Within its 22 px: the white box, the mark in it while checked, and the title beside them.
    void checkBoxPaintsBoxMarkAndTitle()
    {
        QWidget window;
        window.setWindowTitle(QStringLiteral("同步"));
        MyCheckBox box(&window);
        box.setTitle(QStringLiteral("同步"));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The middle of the 22 px height, at an x inside the box. The same pixel is read twice:
        // white while unchecked, then the primary colour once the mark covers it.
        const QPoint boxMiddle(15, 11);
        QCOMPARE(box.grab().toImage().pixelColor(boxMiddle), QColor(ColorFontWhite));
        box.setChecked(true);
        const QImage checked = box.grab().toImage();
        QCOMPARE(checked.pixelColor(boxMiddle), QColor(ColorPrimary));
        // The top right corner serves as the background sample, so this relies on the title not
        // reaching that pixel.
        const QColor face = checked.pixelColor(checked.width() - 1, 0);
        int titlePixels = 0;
        // Counting starts at x = 30, where the title's cell begins, so the box and its mark can't
        // add to the sum. The coordinates are image pixels and match widget pixels only at a
        // device pixel ratio of 1.
        for (int y = 0; y < checked.height(); ++y)
            for (int x = 30; x < checked.width(); ++x)
                titlePixels += checked.pixelColor(x, y) != face ? 1 : 0;
        QVERIFY(titlePixels > 0);
    }

    // Control alone with Return is the one combination that breaks the line. Adding Shift, or the
    // keypad modifier that comes with Enter, makes the key send again, so Control being held is
    // not enough to decide it.
    void textEditKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<bool>("sends");
        QTest::newRow("Return") << int(Qt::Key_Return) << Qt::KeyboardModifiers() << true;
        QTest::newRow("Enter") << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << true;
        QTest::newRow("Ctrl+Return") << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ControlModifier) << false;
        QTest::newRow("Shift+Return") << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ShiftModifier) << true;
        QTest::newRow("Ctrl+Shift+Return") << int(Qt::Key_Return)
                                           << Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier) << true;
        QTest::newRow("Ctrl+keypad Enter") << int(Qt::Key_Enter)
                                           << Qt::KeyboardModifiers(Qt::ControlModifier | Qt::KeypadModifier) << true;
    }

    void textEditKeys()
    {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(bool, sends);
        MyTextEdit edit;
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        QSignalSpy finished(&edit, &MyTextEdit::inputFinish);
        // Typing "ab" first shows what the key did to the text: when it sends, the text stays "ab"
        // with no line break added; otherwise it becomes "ab\n" and no signal is emitted.
        QTest::keyClicks(&edit, QStringLiteral("ab"));
        QTest::keyClick(&edit, Qt::Key(key), modifiers);
        QCOMPARE(finished.count(), sends ? 1 : 0);
        QCOMPARE(edit.toPlainText(), sends ? QStringLiteral("ab") : QStringLiteral("ab\n"));
    }

    void textEditPaste_data()
    {
        QTest::addColumn<bool>("image");
        QTest::addColumn<QString>("inserted");
        QTest::newRow("rich text") << false << QStringLiteral("粗体 text");
        // An image must insert nothing. The null QString here compares equal to the empty text of
        // the editor.
        QTest::newRow("image") << true << QString();
    }

    void textEditPaste()
    {
        QFETCH(bool, image);
        QFETCH(QString, inserted);
        // The clipboard takes ownership of the mime data in setMimeData, so it is not deleted
        // here.
        auto* data = new QMimeData;
        if (image) {
            QImage picture(4, 4, QImage::Format_RGB32);
            picture.fill(Qt::red);
            data->setImageData(picture);
        } else {
            // Both formats carry the same characters, so the plain text comparison can't tell
            // which one was pasted. The check on the HTML for bold does.
            data->setHtml(QStringLiteral("<b>粗体</b> <i>text</i>"));
            data->setText(QStringLiteral("粗体 text"));
        }
        QApplication::clipboard()->setMimeData(data);
        MyTextEdit edit;
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        edit.paste();
        QCOMPARE(edit.toPlainText(), inserted);
        QVERIFY(!edit.toHtml().contains(QStringLiteral("font-weight:600"))); // no bold from the rich text
        QVERIFY(!edit.toHtml().contains(QStringLiteral("<img")));
    }

    // The simple panel has two buttons fewer and is 60 px lower. Both rows fit 30 px a button plus
    // 12 px: 7 * 30 + 12 = 222 and 9 * 30 + 12 = 282.
    void moreButtonsSimple_data()
    {
        QTest::addColumn<bool>("simple");
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("height");
        QTest::newRow("secondary window") << true << 7 << 222;
        QTest::newRow("main window") << false << 9 << 282;
    }

    void moreButtonsSimple()
    {
        QFETCH(bool, simple);
        QFETCH(int, shown);
        QFETCH(int, height);
        MoreButtons panel;
        panel.setSimple(simple);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        int visible = 0;
        // isVisible() is true only when the parents are shown too, so the count has to wait until
        // the panel is on screen. Each visible button adds 1 to the sum.
        for (MyButtonHorizon* button : panel.findChildren<MyButtonHorizon*>())
            visible += button->isVisible();
        QCOMPARE(visible, shown);
        QCOMPARE(panel.height(), height);
        QCOMPARE(panel.width(), 82);
        visualcheck::keepPicture(&panel, QStringLiteral("morebuttons-") + QLatin1String(QTest::currentDataTag()));
        VERIFY_LOOKS_RIGHT(&panel);
    }

    void moreButtonsSignals()
    {
        MoreButtons panel;
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // Buttons are looked up by object name and signals by their text signature, so the
        // compiler checks neither. A renamed button fails the lookup, and an unknown signal leaves
        // the spy at zero when the test runs.
        const QList<QPair<QString, QByteArray>> wiring{
            {"btn_vol1", SIGNAL(sigVolUp())},         {"btn_vol2", SIGNAL(sigVolDown())},
            {"btn_last", SIGNAL(sigLast())},          {"btn_next", SIGNAL(sigNext())},
            {"btn_shake", SIGNAL(sigShake())},        {"btn_swipe_up", SIGNAL(sigSwipeUp())},
            {"btn_swipe_down", SIGNAL(sigSwipeDown())}, {"btn_swipe_left", SIGNAL(sigSwipeLeft())},
            {"btn_swipe_right", SIGNAL(sigSwipeRight())}};
        for (const auto& [name, signal] : wiring) {
            auto* button = panel.findChild<MyButtonHorizon*>(name);
            QVERIFY2(button, qPrintable(name));
            QVERIFY2(!button->title().isEmpty() && button->toolTip() == button->title(), qPrintable(name));
            // A new spy for each button keeps the counts apart, so a count of 1 belongs to this
            // click alone.
            QSignalSpy spy(&panel, signal.constData());
            QTest::mouseClick(button, Qt::LeftButton);
            QVERIFY2(spy.count() == 1, qPrintable(name));
        }
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the moc output has to be included after it or the
// test would not link.
QTEST_MAIN(TestControlButtons)
#include "tst_controlbuttons.moc"
