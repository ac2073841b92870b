// The desktops window tests run on: the panel that scripts/with-xvfb.sh adds (ORV_PANEL px, along the edge
// ORV_PANEL_EDGE names, the bottom unless named) takes that side of the screen, and the area windows may take
// is the rest, as the window manager tells the X server and Qt reads it. The panel program refuses what it
// cannot stand for.

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QtTest>

class TestDesktopPanel : public QObject {
    Q_OBJECT
private slots:
    void panelTakesItsEdge()
    {
        const int thickness = qEnvironmentVariableIntValue("ORV_PANEL");
        if (thickness <= 0)
            QSKIP("a desktop without a panel");
        const QString edge = qEnvironmentVariable("ORV_PANEL_EDGE", QStringLiteral("bottom"));
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QRect rest = screen;
        if (edge == QLatin1String("top"))
            rest.setTop(thickness);
        else if (edge == QLatin1String("left"))
            rest.setLeft(thickness);
        else
            rest.setBottom(screen.bottom() - thickness);
        QTRY_COMPARE(QGuiApplication::primaryScreen()->availableGeometry(), rest);
    }

    void refusesWhatItCannotStandFor_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("nothing") << QStringList();
        QTest::newRow("no thickness") << QStringList{QStringLiteral("0")};
        QTest::newRow("an edge it does not know") << QStringList{QStringLiteral("30"), QStringLiteral("right")};
        QTest::newRow("one argument too many")
            << QStringList{QStringLiteral("30"), QStringLiteral("top"), QStringLiteral("left")};
    }

    void refusesWhatItCannotStandFor()
    {
        QFETCH(QStringList, arguments);
        QProcess panel;
        panel.start(QStringLiteral(ORV_PANEL_PROGRAM), arguments);
        QVERIFY(panel.waitForFinished(10000));
        QCOMPARE(panel.exitStatus(), QProcess::NormalExit);
        QCOMPARE(panel.exitCode(), 2);
        QVERIFY(panel.readAllStandardError().startsWith("usage: orv-panel"));
    }
};

QTEST_MAIN(TestDesktopPanel)
#include "tst_desktoppanel.moc"
