/*
 * Checks the size popup PWindowSizeFix: its preset buttons, the slider's range in each mode, its
 * place beside the button, closing on focus loss and its style sheet. The tests run inside a
 * temporary folder made the current one at the start, because the theme file and the sheet are
 * found by relative paths. Results are read from sizeChanged, from child widgets looked up by
 * object name, and from styleSheet().
 */
#include "pwindowsizefix.h"
#include "theme.h"
#include "visualcheck.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>

class TestPWindowSizeFix : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    static QSlider* slider(PWindowSizeFix& popup) { return popup.findChild<QSlider*>(QStringLiteral("horizontalSlider")); }

    // The path is relative, so this writes into the temporary folder set in initTestCase().
    static void writeSheet(const QByteArray& text)
    {
        QDir().mkpath(QStringLiteral("resource/main"));
        QFile sheet(QStringLiteral("resource/main/main.qss"));
        QVERIFY(sheet.open(QIODevice::WriteOnly));
        sheet.write(text);
    }

private slots:
    // QtTest runs this once before the other tests. The folder has to be changed before the themes
    // are loaded, or colorset.ini would be written elsewhere.
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(QDir::setCurrent(dir.path()));
        loadThemeColors(); // writes colorset.ini with the built-in themes
    }

    void presets_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("preset");
        QTest::addColumn<QList<int>>("reported");
        // A preset is reported twice when it moves the slider and once when the slider already
        // stands there, as in the control row that starts at 60 and picks 60.
        QTest::newRow("wall, 大图 from 100") << 0 << 100 << "pushButton_3" << QList<int>{140, 140};
        QTest::newRow("wall, 小图 from 100") << 0 << 100 << "pushButton" << QList<int>{0, 0};
        QTest::newRow("wall, 超大图") << 0 << 0 << "pushButton_4" << QList<int>{349, 349};
        QTest::newRow("control, 大图 from 60") << 1 << 60 << "pushButton_3" << QList<int>{60};
        QTest::newRow("control, 中图") << 1 << 60 << "pushButton_2" << QList<int>{50, 50};
        // Mode 2 shares the control's scale: the largest preset gives 100, not the 349 of the
        // wall.
        QTest::newRow("mode 2 as control") << 2 << 0 << "pushButton_4" << QList<int>{100, 100};
    }

    void presets()
    {
        QFETCH(int, mode);
        QFETCH(int, start);
        QFETCH(QString, preset);
        QFETCH(QList<int>, reported);
        PWindowSizeFix popup(nullptr, mode);
        // Set before the spy exists, so the starting value is not among the reports.
        popup.setValue(start);
        QSignalSpy changed(&popup, &PWindowSizeFix::sizeChanged);
        popup.findChild<QPushButton*>(preset)->click();
        QList<int> values;
        for (const QVariantList& call : changed)
            values << call.first().toInt();
        QCOMPARE(values, reported);
        QCOMPARE(slider(popup)->value(), reported.first());
    }

    void ranges_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<QString>("label");
        QTest::newRow("wall") << 0 << 349 << "小画面大小：";
        QTest::newRow("control") << 1 << 100 << "主控画面大小：";
        QTest::newRow("mode 2") << 2 << 100 << "主控画面大小：";
    }

    void ranges()
    {
        QFETCH(int, mode);
        QFETCH(int, maximum);
        QFETCH(QString, label);
        PWindowSizeFix popup(nullptr, mode);
        QSignalSpy changed(&popup, &PWindowSizeFix::sizeChanged);
        // Far beyond both ranges, so the slider stops at its maximum, 349 or 100, and reports a
        // single change. The -5 below stops at 0 in the same way.
        popup.setValue(1000);
        QCOMPARE(slider(popup)->value(), maximum);
        QCOMPARE(changed.count(), 1);
        popup.setValue(-5);
        QCOMPARE(slider(popup)->minimum(), 0);
        QCOMPARE(slider(popup)->value(), 0);
        QCOMPARE(popup.findChild<QLabel*>(QStringLiteral("label"))->text(), label);
    }

    // Below the size button, shifted left of it, kept on the screen; above the button without room below.
    void placement_data()
    {
        // The popup goes 5 px below the button and 165 px left of the button's left edge: 900 -
        // 165 = 735 and 500 + 40 + 5 = 545. At x = 100 that would be -65, so it is held at 0.
        QTest::addColumn<QRect>("button");
        QTest::addColumn<QPoint>("placed");
        // A popup of 300 x 100 on a screen of 1920 x 1080; the button is 30 x 40.
        QTest::newRow("room on both sides") << QRect(900, 500, 30, 40) << QPoint(735, 545);
        QTest::newRow("near the left edge") << QRect(100, 500, 30, 40) << QPoint(0, 545);
        QTest::newRow("near the right edge") << QRect(1900, 500, 30, 40) << QPoint(1920 - 300, 545);
        QTest::newRow("bottom edge met exactly") << QRect(900, 935, 30, 40) << QPoint(735, 980);
        // Below, it would start at 981 and end at 1081, past 1080. Above, its lower edge is 5 px
        // over the button: 936 - 5 = 931.
        QTest::newRow("one past the bottom edge: above") << QRect(900, 936, 30, 40) << QPoint(735, 931 - 100);
    }

    void placement()
    {
        QFETCH(QRect, button);
        QFETCH(QPoint, placed);
        QCOMPARE(sizePopupPosition(button, QSize(300, 100), QRect(0, 0, 1920, 1080)), placed);
    }

    void closesOnFocusLoss()
    {
        PWindowSizeFix popup(nullptr, 1);
        popup.show();
        QVERIFY(QTest::qWaitForWindowExposed(&popup));
        // sendEvent() delivers at once, so the popup must already be hidden when the call returns.
        QFocusEvent lost(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
        QApplication::sendEvent(&popup, &lost);
        QVERIFY(!popup.isVisible());
    }

    void themedSheet_data()
    {
        QTest::addColumn<QByteArray>("sheet"); // empty: no file
        QTest::addColumn<QString>("applied");
        // Names in square brackets are replaced by colours of the current theme; the rest of the
        // sheet stays as written.
        QTest::newRow("keys filled") << QByteArray("QFrame#frame_border{background:[ColorBackground];border:1px solid [ColorPrimary];}")
                                     << "QFrame#frame_border{background:#F6FAFF;border:1px solid #808080;}";
        QTest::newRow("sheet missing") << QByteArray() << "";
    }

    void themedSheet()
    {
        QFETCH(QByteArray, sheet);
        QFETCH(QString, applied);
        // The data rows share one folder, so a sheet left by an earlier row would spoil the case
        // without a file. The new sheet must be in place before the popup is built, as its style
        // is compared right after that.
        QFile::remove(QStringLiteral("resource/main/main.qss"));
        if (!sheet.isEmpty())
            writeSheet(sheet);
        PWindowSizeFix popup(nullptr, 1);
        QCOMPARE(popup.styleSheet(), applied);
        popup.setValue(50);
        popup.show();
        QVERIFY(QTest::qWaitForWindowExposed(&popup));
        visualcheck::keepPicture(&popup, QStringLiteral("sizepopup-") + QLatin1String(QTest::currentDataTag()));
        VERIFY_LOOKS_RIGHT(&popup);
    }
};

QTEST_MAIN(TestPWindowSizeFix)
#include "tst_pwindowsizefix.moc"
