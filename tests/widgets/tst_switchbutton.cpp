/*
 * Tests a sliding on/off switch by its value, its statusChanged signal and the pixels it paints. A
 * change of value starts a slide driven by a child timer, so tests that look at the resting
 * picture first wait until animating() turns false. knobAt() then samples a grabbed image where
 * the knob's centre should be. The working directory is moved to a temporary folder before the
 * first test.
 */
#include "switchbutton.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

class TestSwitchButton : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    // Looks for white at the centre of the knob's resting place at one end. For a 40 by 20 button
    // the diameter is 14 and the left edge is 2 or 40 - 20 + 4 = 24, so the sampled pixel is (9,
    // 10) or (31, 10).
    static bool knobAt(SwitchButton& button, bool right)
    {
        const int height = button.height();
        const int diameter = height - 6;
        const int left = right ? button.width() - height + 4 : 2;
        const QImage image = button.grab().toImage();
        return image.pixelColor(left + diameter / 2, 3 + diameter / 2) == QColor(Qt::white);
    }

    static bool animating(SwitchButton& button)
    {
        // The button must own a timer, as the pointer is used unchecked.
        return button.findChild<QTimer*>()->isActive();
    }

private slots:
    void initTestCase()
    {
        // The theme file is written into the working directory.
        QVERIFY(QDir::setCurrent(dir.path()));
    }

    void anyButtonToggles_data()
    {
        QTest::addColumn<int>("mouseButtonValue");
        QTest::newRow("left") << int(Qt::LeftButton);
        QTest::newRow("right") << int(Qt::RightButton);
        QTest::newRow("middle") << int(Qt::MiddleButton);
    }

    void anyButtonToggles()
    {
        QFETCH(int, mouseButtonValue);
        const auto mouseButton = Qt::MouseButton(mouseButtonValue);
        SwitchButton button;
        QSignalSpy spy(&button, &SwitchButton::statusChanged);
        // Only a press is sent, without a release, so the value has to change on the press itself.
        QTest::mousePress(&button, mouseButton);
        QCOMPARE(button.getChecked(), true);
        QTest::mousePress(&button, mouseButton);
        QCOMPARE(button.getChecked(), false);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(0).at(0).toBool(), true);
        QCOMPARE(spy.at(1).at(0).toBool(), false);
    }

    void setValueAnnouncesOnlyChanges()
    {
        SwitchButton button;
        QSignalSpy spy(&button, &SwitchButton::statusChanged);
        // A new switch is already off, so this must neither emit the signal nor start the timer.
        button.setValue(false);
        QCOMPARE(spy.count(), 0);
        QVERIFY(!animating(button));
        button.setValue(true);
        button.setValue(true);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(button.getChecked(), true);
    }

    void trackUsesThemePrimaryWhenOn()
    {
        SwitchButton button;
        button.setFixedSize(button.sizeHint());
        button.setEnabled(false); // a disabled switch draws its colour unblended
        button.setValue(true);
        // At 40 by 20 the knob of a switch that is off covers x from 2 to 16. The pixel at (10,
        // 10) shows the track only once the knob has slid away.
        QTRY_VERIFY_WITH_TIMEOUT(!animating(button), 2000);
        QCOMPARE(button.grab().toImage().pixelColor(10, 10), QColor(QStringLiteral("#808080")));
    }

    void slideEndsAtAnyWidth_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("checkKnob");
        QTest::newRow("preferred") << QSize(40, 20) << true;
        QTest::newRow("odd width") << QSize(41, 20) << true;
        QTest::newRow("wide") << QSize(97, 24) << true;
        // Here knobAt() would compute a diameter of 4 - 6 = -2, so there is no knob to sample.
        // Such rows check only that the slide comes to an end.
        QTest::newRow("narrower than 8 px") << QSize(7, 4) << false;
        QTest::newRow("tiny square") << QSize(5, 5) << false;
        // The right position would start at 3 - 20 + 4 = -13, outside the button.
        QTest::newRow("narrower than tall") << QSize(3, 20) << false;
    }

    void slideEndsAtAnyWidth()
    {
        QFETCH(QSize, size);
        QFETCH(bool, checkKnob);
        SwitchButton button;
        button.setFixedSize(size);
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        if (checkKnob)
            QVERIFY(knobAt(button, false));

        button.setValue(true);
        QTRY_VERIFY_WITH_TIMEOUT(!animating(button), 2000);
        if (checkKnob) {
            QVERIFY(knobAt(button, true));
            // White at the right alone could also come from an all-white track, so the left place
            // must have lost its white too.
            QVERIFY(!knobAt(button, false));
        }

        button.setValue(false);
        QTRY_VERIFY_WITH_TIMEOUT(!animating(button), 2000);
        if (checkKnob)
            QVERIFY(knobAt(button, false));
    }

    void toggleDuringSlideReturns()
    {
        SwitchButton button;
        button.setFixedSize(40, 20);
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        button.setValue(true);
        // A short wait, meant to turn the switch back while the knob is still on its way. The
        // slide must then reverse, stop its timer and rest at the left.
        QTest::qWait(25);
        button.setValue(false);
        QTRY_VERIFY_WITH_TIMEOUT(!animating(button), 2000);
        QVERIFY(knobAt(button, false));
    }
};

QTEST_MAIN(TestSwitchButton)
#include "tst_switchbutton.moc"
