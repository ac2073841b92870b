// The main window built in this process over the test service's TLS origin, signed in with its token:
// the form, the title, the themed style sheet and the end of the process.

#include "gltestmain.h"
#include "controlwindowdialog.h"
#include "mainwindowfixture.h"
#include "visualcheck.h"

#include <QComboBox>
#include <QFrame>
#include <QLayout>
#include <QOpenGLWidget>
#include <QPointer>
#include <QRegularExpression>
#include <QTabWidget>
#include <QSignalSpy>

using namespace mainwindowfixture;

class TestMainWindow : public QObject {
    Q_OBJECT
    Fixture f;
    QList<int>& endCodes = f.endCodes;

private slots:
    void initTestCase() { f.start(); }
    void init() { f.prepare(); }

    // The first window of the process, built and shown as at a normal start, with phones listed: Qt warns of
    // nothing (a slot named for a widget the form lacks, a failed connection, a layout conflict...).
    void aNormalStartWarnsOfNothing()
    {
        QStringList deviceIds;
        f.addStreamingPhones(2, deviceIds);
        static QStringList warnings;
        warnings.clear();
        static QtMessageHandler passOn = nullptr;
        passOn = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            if (type == QtWarningMsg || type == QtCriticalMsg)
                warnings << text;
            passOn(type, context, text);
        });
        {
            auto window = signedInWindow();
            showWithCheckedTiles(*window, deviceIds);
        }
        qInstallMessageHandler(passOn);
        QCOMPARE(warnings, QStringList());
    }

    // One window for the whole table: the client has one main window at a time.
    void formObjects()
    {
        const char* const objects[][2] = {
            {"widget", "QWidget"}, {"gridLayout_4", "QGridLayout"}, {"nav", "SideNavigation"},
            {"CTitleBar", "TitleBar"}, {"tabWidget", "QTabWidget"}, {"menubar", "QMenuBar"},
            {"tab", "QWidget"}, {"tab_1", "QWidget"}, {"tab_2", "QWidget"}, {"tab_3", "QWidget"},
            {"tab_4", "QWidget"}, {"tab_5", "QWidget"}, {"label_7", "QLabel"}, {"label_8", "QLabel"},
            {"label_9", "QLabel"}, {"label_10", "QLabel"}, {"gridLayout_3", "QGridLayout"},
            {"frame_left", "QFrame"}, {"label_sta", "QLabel"}, {"frame_3", "QFrame"}, {"btnContract", "QPushButton"},
            {"frame_top", "QFrame"}, {"frame_tool", "QFrame"}, {"frame", "QFrame"},
            {"frame_Control", "ClickableFrame"}, {"graphicsView_table", "PhonePanel"}, {"widget_2", "QWidget"},
            {"layoutWidget1", "QWidget"}, {"label_2", "QLabel"}, {"SB_OnlySelected", "SwitchButton"},
            {"btn_wifi", "QPushButton"}, {"btn_sort", "QPushButton"}, {"layoutWidget", "QWidget"},
            {"horizontalLayout_3", "QHBoxLayout"}, {"comboBox", "QComboBox"}, {"btn_Fixed", "QPushButton"},
            {"btn_add", "QPushButton"}, {"btn_del", "QPushButton"}, {"headWidget", "QWidget"},
            {"checkBox", "QCheckBox"}, {"graphicsView_list", "PListView"}, {"label_cover", "QLabel"},
            {"pushButton_local", "QPushButton"}, {"pushButton_cloud", "QPushButton"},
            {"horizontalLayout_2", "QHBoxLayout"}, {"label", "QLabel"}, {"lineEdit", "QLineEdit"},
            {"label_3", "QLabel"}, {"comboBox_FilterVip", "QComboBox"}, {"label_4", "QLabel"},
            {"comboBox_3", "QComboBox"}, {"pushButton_search", "QPushButton"},
            {"pushButton_Operates", "QPushButton"}, {"checkBox_all", "QCheckBox"}, {"label_5", "QLabel"},
            {"SB_Same", "SwitchButton"}, {"pushButton_discount", "QPushButton"},
            {"pushButton_globalSet", "QPushButton"}, {"pushButton_size", "QPushButton"},
            {"pushButton_trans", "QPushButton"}, {"gridLayout_2", "QGridLayout"},
            {"pushButton_upload", "QPushButton"}, {"pushButton_pan", "QPushButton"},
            {"pushButton_shop", "QPushButton"}, {"pushButton_code", "QPushButton"},
            {"pushButton_transPhone", "QPushButton"}, {"pushButton_help", "QPushButton"},
        };
        const auto window = signedInWindow();
        QCOMPARE(window->objectName(), QStringLiteral("MainWindow"));
        for (const auto& [name, className] : objects) {
            const QObject* object = window->findChild<QObject*>(QLatin1String(name));
            QVERIFY2(object, name);
            QCOMPARE(object->metaObject()->className(), className);
        }
    }

    void formAfterConstruction()
    {
        auto window = signedInWindow();
        QCOMPARE(window->windowFlags() & ~Qt::Window,
                 Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint);
        QCOMPARE(window->minimumSize(), QSize(1200, 800));
        auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
        QCOMPARE(tabs->count(), 6);
        QCOMPARE(tabs->tabText(5), QStringLiteral("设置_5"));
        QCOMPARE(window->findChild<QFrame*>(QStringLiteral("frame"))->maximumHeight(), 0);
        auto* comboBox = window->findChild<QComboBox*>(QStringLiteral("comboBox"));
        QCOMPARE(comboBox->parentWidget()->layout()->indexOf(window->findChild<QWidget*>(QStringLiteral("comboBox"))), 1);
        QVERIFY(qobject_cast<QComboBox*>(comboBox->parentWidget()->layout()->itemAt(0)->widget())); // the group filter
        QVERIFY(!window->isVisible()); // signed in by token: shown by nobody but "showMax"
        QVERIFY(window->signedIn());

        // Floating by default: a window of its own, not a child.
        QVERIFY(window->findChildren<ControlWindowDialog*>().isEmpty());
        ControlWindowDialog* control = window->mainControlWindow();
        QVERIFY(!control->isMulit());
        QVERIFY(!control->isVisible());
        QCOMPARE(control->size(), QSize(352, 698));
        QCOMPARE(control->minimumSize(), QSize(352, 698));
    }

    // Laid out off screen at start-up, the main control window starts the OpenGL of its phone screen only
    // when it is shown for real, with the screen where the layout put it.
    void mainControlScreenStartsWhenShown()
    {
        auto window = signedInWindow();
        ControlWindowDialog* control = window->mainControlWindow();
        auto* screen = control->findChild<QOpenGLWidget*>(QStringLiteral("widget"));
        QVERIFY(screen);
        QVERIFY(!screen->context());
        QVERIFY(screen->isVisibleTo(control));
        const QRect laidOut = screen->geometry();
        QVERIFY(!laidOut.isEmpty());
        control->show();
        QVERIFY(QTest::qWaitForWindowExposed(control));
        QTRY_VERIFY(screen->isValid());
        QCOMPARE(screen->geometry(), laidOut);
    }

    void closingClosesTheMainControlWindow()
    {
        auto window = signedInWindow();
        window->show();
        ControlWindowDialog* control = window->mainControlWindow();
        control->show();
        QVERIFY(QTest::qWaitForWindowExposed(control));
        QSignalSpy closed(control, &ControlWindowDialog::closeSig);
        QVERIFY(window->close());
        QVERIFY(!control->isVisible());
        QVERIFY(!closed.isEmpty());
    }

    void title_data()
    {
        QTest::addColumn<QString>("inviterName");
        QTest::addColumn<QString>("title");
        QTest::newRow("no inviter name: the fallback") << QString() << QStringLiteral("Orvanta云手机");
        QTest::newRow("the inviter's name") << QStringLiteral("星河云") << QStringLiteral("星河云");
    }

    void title()
    {
        QFETCH(QString, inviterName);
        QFETCH(QString, title);
        UserInfo info;
        info.DAVadodName = inviterName;
        setUserInfo(info);
        QCOMPARE(signedInWindow()->windowTitle(), title);
    }

    // The account's data comes after construction; its inviter's name then becomes the title.
    void titleFollowsTheAccount()
    {
        auto window = signedInWindow();
        QCOMPARE(window->windowTitle(), QStringLiteral("Orvanta云手机"));
        QTRY_COMPARE_WITH_TIMEOUT(window->windowTitle(), QStringLiteral("Orvanta云手机 · 演示"), 20000);
    }

    void themePlaceholdersFilled()
    {
        prepareApplicationFolder(QStringLiteral("#a { color: [ColorPrimary]; } #b { background: [ColorPrimary]; }\n"
                                                "#c { border-color: [ColorPrimary]; color: [ColorBackground]; }\n"
                                                "#d { color: [NoSuchKey]; }"));
        chooseTheme(QStringLiteral("blue"));
        const QString sheet = signedInWindow()->styleSheet();
        QCOMPARE(sheet.count(QStringLiteral("#1976D2")), 3);
        QCOMPARE(sheet.count(QStringLiteral("#E3F2FD")), 1);
        QVERIFY(!sheet.contains(QStringLiteral("[ColorPrimary]")));
        QVERIFY(sheet.contains(QStringLiteral("[NoSuchKey]"))); // a key the theme lacks stays as it is
    }

    // Every placeholder of the shipped sheet is a key of the built-in themes.
    void shippedSheetIsFilledWhole()
    {
        QVERIFY(!shippedSheet().isEmpty());
        const QString sheet = signedInWindow()->styleSheet();
        QVERIFY(sheet.contains(QStringLiteral("QFrame#frame_tool")));
        QVERIFY2(!sheet.contains(QRegularExpression(QStringLiteral("\\[\\w+\\]"))), qPrintable(sheet));
    }

    void lookedAtAfterSignIn()
    {
        auto window = signedInWindow();
        window->showMaximized();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTest::qWait(200); // the first layout pass of the tab and the bars
        visualcheck::keepPicture(window.get(), QStringLiteral("mainwindow"));
        VERIFY_LOOKS_RIGHT(window.get());
    }

    void destructionEndsTheProcess_data()
    {
        QTest::addColumn<bool>("byClosing");
        QTest::newRow("closed") << true;
        QTest::newRow("deleted") << false;
    }

    void destructionEndsTheProcess()
    {
        QFETCH(bool, byClosing);
        QPointer<MainWindow> window = new MainWindow; // deletes itself on close, as in the client
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY(endCodes.isEmpty());
        if (byClosing) {
            window->close();
            QTRY_VERIFY(window.isNull());
        } else {
            delete window;
        }
        QCOMPARE(endCodes, QList<int>{0});
    }

};

ORV_GL_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
