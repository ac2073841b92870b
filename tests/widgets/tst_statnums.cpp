/*
 * Checks a widget of five device counters, first by its text and then by its look. The text test
 * finds one label per data row by object name and compares its whole rich text before and after
 * refresh(). The look test places the widget in a shown window and hands that window to the
 * visualcheck helpers.
 */
#include "statnums.h"
#include "visualcheck.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QtTest>

class TestStatNums : public QObject {
    Q_OBJECT

private slots:
    void refreshShowsEachCount_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("bullet");
        QTest::addColumn<QString>("initial");
        QTest::addColumn<QString>("refreshed");
        // The initial text pins what a label shows before any refresh: a count of 0, not an empty
        // label.
        QTest::newRow("online") << "lbl_online" << "#5acd5b" << QStringLiteral("在线状态: 0台") << QStringLiteral("在线状态: 12台");
        QTest::newRow("maintenance") << "lbl_fix" << "#f3c15c" << QStringLiteral("维护状态: 0台") << QStringLiteral("维护状态: 2台");
        QTest::newRow("expiring") << "lbl_outdate" << "#ee7876" << QStringLiteral("即将到期: 0台") << QStringLiteral("即将到期: 3台");
        QTest::newRow("fault") << "lbl_fault" << "#ff5722" << QStringLiteral("故障状态: 0台") << QStringLiteral("故障状态: 1台");
        QTest::newRow("offline") << "lbl_offline" << "#9e9e9e" << QStringLiteral("离线状态: 0台") << QStringLiteral("离线状态: 5台");
    }

    void refreshShowsEachCount()
    {
        QFETCH(QString, label);
        QFETCH(QString, bullet);
        QFETCH(QString, initial);
        QFETCH(QString, refreshed);
        // The two-argument arg() fills the bullet colour and the text in one pass, so the online
        // row ends in "在线状态: 12台" after a green bullet.
        const QString richText = QStringLiteral("<html><head/><body><p><span style=\"color:%1;\">●</span> %2</p></body></html>");
        StatNums counters;
        auto* text = counters.findChild<QLabel*>(label);
        QVERIFY(text);
        QCOMPARE(text->text(), richText.arg(bullet, initial));
        DeviceCount counts;
        // Five different counts, so a label fed from the wrong field fails its row.
        counts.online = 12;
        counts.maintenance = 2;
        counts.expiring = 3;
        counts.fault = 1;
        counts.offline = 5;
        counters.refresh(counts);
        QCOMPARE(text->text(), richText.arg(bullet, refreshed));
    }

    void countsShowWhole_data()
    {
        QTest::addColumn<int>("count");
        QTest::newRow("no phones") << 0;
        QTest::newRow("four digits") << 9999;
        QTest::newRow("five digits") << 12345;
    }

    // Embedded in the main window's tool row, as there.
    void countsShowWhole()
    {
        QFETCH(int, count);
        QWidget window;
        window.setWindowTitle(QStringLiteral("counters"));
        auto* counters = new StatNums(&window);
        // Gives all five fields the same count, so every label reaches its longest text at once:
        // with 12345, five labels of five digits share the row.
        counters->refresh(DeviceCount{count, count, count, count, count});
        auto* row = new QHBoxLayout(&window);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(counters);
        window.show();
        // The picture and the look check need a window that is really on screen, so a failed wait
        // ends the test here.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The data tag keeps the pictures of the rows apart, as in "statnums-four digits".
        visualcheck::keepPicture(&window, QStringLiteral("statnums-") + QLatin1String(QTest::currentDataTag()));
        VERIFY_LOOKS_RIGHT(&window);
    }
};

QTEST_MAIN(TestStatNums)
#include "tst_statnums.moc"
