// A group's hot key grabbed on the X server: a key press from outside the client selects the group's row.

#include "gltestmain.h"
#include "groupsfixture.h"

#include <QProcess>
#include <QStandardPaths>

using namespace groupsfixture;

class TestGroupsHotKey : public QObject {
    Q_OBJECT
    GroupsFixture g;

private slots:
    void initTestCase() { g.start(); }

    void keyPressSelectsTheGroup()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("xdotool is needed to press the key");
        g.prepare({{4, QStringLiteral("办公组"), QStringLiteral("Ctrl+Alt+G")}});
        QTRY_COMPARE_WITH_TIMEOUT(g.rows(), startRows, 15000);
        QCOMPARE(g.combo()->currentIndex(), 0);
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+alt+g")}), 0);
        QTRY_COMPARE(g.combo()->currentIndex(), 3);
        g.window.reset();
    }
};

ORV_GL_TEST_MAIN(TestGroupsHotKey)
#include "tst_groupshotkey.moc"
