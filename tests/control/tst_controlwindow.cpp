#include "controlwindowfixture.h"

#include "appoptions.h"
#include "assetroutes.h"
#include "applist.h"
#include "buttonlook.h"
#include "controlwindowqopengl.h"
#include "controlwindowsize.h"
#include "modaldriver.h"
#include "morebuttons.h"
#include "mybutton.h"
#include "mycheckbox.h"
#include "mytextedit.h"
#include "newphonedlg.h"
#include "pwindowsizefix.h"
#include "screenframe.h"
#include "servicescreenshots.h"
#include "shortmsg.h"
#include "theme.h"
#include "titlebar.h"
#include "visualcheck.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QScreen>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

const QString restartPath = QStringLiteral("/api/davezaziv/DeviceRestart");
const QString resetPath = QStringLiteral("/api/davezaziv/DeviceRest");
const QString newPath = QStringLiteral("/api/davezaziv/DeviceNew");
const QString appOpsPath = QStringLiteral("/api/assets/AppOps");
const QString shotPath = QStringLiteral("/api/assets/GetScreenshotUrl");

void setSetting(const QString& key, bool value)
{
    QSettings(QStringLiteral("set.ini"), QSettings::IniFormat).setValue(key, value);
}

} // namespace

class TestControlWindow : public QObject {
    Q_OBJECT
    ControlFixture f;
    QTemporaryDir shots;
    QString d0, d1, d2;
    QString silent; // a checked device that never streams, made once

    ControlWindowDialog* window() { return f.mainControl; }
    template <typename T = MyButton>
    T* part(const char* name, ControlWindowDialog* w = nullptr)
    {
        return (w ? w : window())->findChild<T*>(QLatin1String(name));
    }
    TitleBar* bar(ControlWindowDialog* w = nullptr) { return part<TitleBar>("CTitleBar", w); }
    ControlWindowQOpenGL* screen(ControlWindowDialog* w = nullptr) { return part<ControlWindowQOpenGL>("widget", w); }
    MoreButtons* more(ControlWindowDialog* w = nullptr) { return (w ? w : window())->findChild<MoreButtons*>(); }
    QString phoneOf(const QString& id) { return f.phoneIds.at(f.deviceIds.indexOf(id)); }

    // Rows of the button column's edge beside the picture that the X screen shows in another colour than the
    // column's: the picture ends where the column starts, whatever the phone shows at that edge of its screen.
    QStringList columnEdgeOffColour()
    {
        const QWidget* column = window()->findChild<QFrame*>(QStringLiteral("frame"));
        const QPoint at = column->mapToGlobal(QPoint(0, 0));
        const QImage shown =
            QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), 1, column->height()).toImage();
        QStringList off;
        for (int y = 0; y < shown.height(); ++y)
            if (shown.pixelColor(0, y) != controlButtonColor())
                off << QStringLiteral("%1: %2").arg(y).arg(shown.pixelColor(0, y).name());
        return off;
    }

    static void click(QWidget* button, Qt::MouseButton which = Qt::LeftButton)
    {
        QTest::mouseClick(button, which, Qt::NoModifier, QPoint(5, 5));
    }

    // Answers the next modal window with `answer` after noting every label's text.
    void answerNext(QStringList* texts, const std::function<void(QWidget*)>& answer)
    {
        onModal(this, [texts, answer](QWidget* modal) {
            if (texts) {
                for (const QLabel* label : modal->findChildren<QLabel*>())
                    *texts << label->text();
            }
            answer(modal);
        });
    }
    static void pressOk(QWidget* box) { click(box->findChild<QPushButton*>(QStringLiteral("pButtonOk"))); }
    static void pressCancel(QWidget* box) { click(box->findChild<QPushButton*>(QStringLiteral("pButtonCancel"))); }
    static void closeBox(QWidget* box) { box->close(); }

    QList<PhoneInput> keys(const QString& id) { return f.service.phones().journal(phoneOf(id), QStringLiteral("key")); }
    QStringList texts(const QString& id)
    {
        QStringList found;
        // The Ctrl key of Ctrl+V reaches the phone on its own, as an empty text: not a paste.
        for (const PhoneInput& input : f.service.phones().journal(phoneOf(id), QStringLiteral("text"))) {
            if (!input.values.value(0).toString().isEmpty())
                found << input.values.value(0).toString();
        }
        return found;
    }

    void holdInMain(const QString& id)
    {
        if (screen()->controlPhone() && screen()->controlPhone() == f.tile(id))
            return;
        // A tile takes a double click once its stream is ready; another on the held tile only raises the window.
        QTRY_VERIFY_WITH_TIMEOUT((f.doubleClick(id), window()->controlPhoneId() == id), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(screen()->getFrameSize().isValid(), 10000);
    }

    // On the 1920x1080 screen, as the size rule gives it for the window's title bar: with the bar's own 40 px, at
    // the slider's middle 456x795 upright, 435x831 with the input strip, 1007x589 turned, and 335x580 at its
    // start. Under a font with taller lines the bar grows, and the window with it.
    QSize sizeByRule(bool landscape, bool strip = false, int slider = 50)
    {
        ControlSizeInput in;
        in.picture = landscape ? QSize(1280, 720) : QSize(720, 1280);
        in.screen = QSize(1920, 1080);
        in.freeHeight = 1080;
        in.slider = slider;
        in.landscape = landscape;
        in.stripShown = strip;
        in.titleHeight = bar()->height();
        return controlWindowSize(in).window;
    }

    void waitForPortrait()
    {
        QTRY_COMPARE_WITH_TIMEOUT(window()->size(), sizeByRule(false), 30000);
    }

    // What the X server shows otherwise than the client last asked: the control window elsewhere or at another
    // size, a panel shown that the client hid or hidden that it showed; empty once the window manager has carried
    // out every request. (A panel's own place is not compared: Qt may take in the place of a window shown just
    // after a move while the window manager is still framing it, and keep a wrong one.)
    QString notShownAsAsked()
    {
        QStringList off;
        const QRect at = screenframe::shownAt(window());
        if (!screenframe::isShown(window()) || at != window()->geometry()) {
            off << QStringLiteral("the window at (%1,%2 %3x%4), asked (%5,%6 %7x%8)")
                       .arg(at.x()).arg(at.y()).arg(at.width()).arg(at.height())
                       .arg(window()->x()).arg(window()->y()).arg(window()->width()).arg(window()->height());
        }
        for (const QWidget* panel : panels()) {
            if (screenframe::isShown(panel) != panel->isVisible())
                off << QStringLiteral("%1 %2").arg(QString::fromLatin1(panel->metaObject()->className()),
                                                   panel->isVisible() ? "not shown" : "still shown");
        }
        return off.join(QLatin1String("; "));
    }

    QList<QWidget*> panels() { return {window()->findChild<AppList*>(), window()->findChild<ShortMsg*>(), more()}; }

    // Waits until the screen shows the outcome of the last step, as a user sees it before taking the next one,
    // and lets the client take in all the window manager reported. A window manager on a busy machine carries
    // requests out late: a show and a hide it has not reached when the panel is shown again leave the panel off
    // the screen, and a report of the window's earlier place taken in after the next move puts the window and
    // its panels back there.
    bool settleOnScreen()
    {
        const bool settled = QTest::qWaitFor([this] { return notShownAsAsked().isEmpty(); }, 10000);
        screenframe::paintAsShown();
        return settled;
    }

    void checkSwipe(const QString& id, QPointF start, QPointF end)
    {
        const QString phone = phoneOf(id);
        const auto touches = [&] { return f.service.phones().journal(phone, QStringLiteral("touch")); };
        const auto released = [&] {
            for (const PhoneInput& input : touches()) {
                if (input.values.value(0).toInt() == 1)
                    return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(released(), 15000);
        const QList<PhoneInput> all = touches();
        // Touches are in the phone's own, unturned, coordinates.
        const QSize size = f.tile(id)->stream()->size();
        const QVariantList& press = all.first().values;
        QCOMPARE(press.value(0).toInt(), 0);
        QCOMPARE(press.value(1).toInt(), int(size.width() * float(start.x())));
        QCOMPARE(press.value(2).toInt(), int(size.height() * float(start.y())));
        QVariantList lastMove;
        for (const PhoneInput& input : all) {
            if (input.values.value(0).toInt() == 2)
                lastMove = input.values;
        }
        QVERIFY(!lastMove.isEmpty());
        const QPointF moved(lastMove.value(1).toDouble() / size.width() - start.x(),
                            lastMove.value(2).toDouble() / size.height() - start.y());
        const QPointF wanted = end - start;
        QVERIFY(QPointF::dotProduct(moved, wanted) > 0.5 * QPointF::dotProduct(wanted, wanted) * 0.5);
    }

    void clearJournals()
    {
        for (const QString& phone : f.phoneIds)
            f.service.phones().clearJournal(phone);
        f.service.clearRequests();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(shots.isValid());
        loadThemeColors();
        AppOptions::instance().ed_jpg.set(shots.path());
        AppOptions::instance().hs_main_cloud.set(50);
        // A reboot drops the phone's stream; the tile comes back after this pause, not after a minute.
        AppOptions::instance().recon_delay.set(300);
        const QMap<int, QString> groups{{1, QStringLiteral("A")}};
        f.start({{QStringLiteral("phone-7"), 1}, {QStringLiteral("phone-8"), 1}, {QStringLiteral("phone-9"), 0}}, groups);
        d0 = f.deviceIds[0];
        d1 = f.deviceIds[1];
        d2 = f.deviceIds[2];
        for (const QString& id : f.deviceIds)
            f.streamDevice(id);
    }

    void cleanupTestCase() { f.stop(); }

    void init()
    {
        setSetting(SettingKey::same_key, false);
        setSetting(SettingKey::same_mouse, false);
        QTRY_VERIFY_WITH_TIMEOUT(f.tile(d0)->isSucReconnect(), 20000);
        holdInMain(d0);
        clearJournals();
    }

    // A failed check may leave the input strip or a panel open; the tests after it expect neither.
    void cleanup()
    {
        window()->disableMove(false);
        const QList<QPair<const char*, bool>> openedBy{
            {"btn_tTop", part("btn_tTop")->isChecked()},
            {"btn_shortMsg", window()->findChild<ShortMsg*>()->isVisible()},
            {"btn_app", window()->findChild<AppList*>()->isVisible()},
            {"btn_key", window()->findChild<QFrame*>(QStringLiteral("frame_input"))->isVisibleTo(window())}};
        bool closed = false;
        for (const auto& toggle : openedBy) {
            if (toggle.second) {
                click(part(toggle.first));
                closed = true;
            }
        }
        if (closed)
            settleOnScreen();
    }

    void doubleClickedTileShowsItsPhone()
    {
        QVERIFY(window()->isVisible());
        QCOMPARE(bar()->titleText, QStringLiteral("A[phone-7]"));
        QCOMPARE(window()->windowTitle(), QStringLiteral("phone-7"));
        QCOMPARE(bar()->numberText, QStringLiteral("1"));
        QCOMPARE(bar()->deviceIdText, d0);
        QCOMPARE(bar()->resolutionText, QStringLiteral("高"));
        QCOMPARE(bar()->remainTimeText, QStringLiteral("2天0时0分"));
        QVERIFY(f.tile(d0)->isInControl());
        waitForPortrait();
        QCOMPARE(part<MyCheckBox>("check_same")->pos(), QPoint(456 - 190, 4));
        QTRY_VERIFY_WITH_TIMEOUT(bar()->fpsText != QLatin1String("0"), 15000);
    }

    // The quality picked shows on the information line at once, not at the line's next minute.
    void infoLineFollowsTheQuality()
    {
        IntOption& quality = AppOptions::instance().cBox_main_p_cloud;
        quality.set(0);
        QCOMPARE(bar()->resolutionText, QStringLiteral("低"));
        visualcheck::keepPicture(bar(), QStringLiteral("control_info_line_low"));
        quality.set(2);
        QCOMPARE(bar()->resolutionText, QStringLiteral("高"));
    }

    void keysReachThePhone_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("action");
        QTest::addColumn<int>("code");
        // As the phone receives them: its own key codes, each a press and release.
        QTest::newRow("home") << "btn_home" << 3 << 172;
        QTest::newRow("back") << "btn_return" << 3 << 158;
        QTest::newRow("task") << "btn_task" << 3 << 139;
        QTest::newRow("volume up") << "sigVolUp" << 3 << 115;
        QTest::newRow("volume down") << "sigVolDown" << 3 << 114;
    }

    void keysReachThePhone()
    {
        QFETCH(QString, button);
        QFETCH(int, action);
        QFETCH(int, code);
        if (button.startsWith(QLatin1String("btn_")))
            click(part(button.toLatin1().constData()));
        else
            QMetaObject::invokeMethod(more(), button.toLatin1().constData());
        const QVariantList expected{action, code};
        const auto arrived = [&](const QString& id) {
            const QList<PhoneInput> received = keys(id);
            return std::any_of(received.cbegin(), received.cend(), [&](const PhoneInput& key) { return key.values == expected; });
        };
        QTRY_VERIFY_WITH_TIMEOUT(arrived(d0), 15000);
        // Only the held phone gets it (a phone that reconnects under load may log keys of its own start).
        QVERIFY(!arrived(d1));
    }

    void shakeReachesThePhone()
    {
        emit more()->sigShake();
        QTRY_VERIFY_WITH_TIMEOUT(!f.service.phones().journal(phoneOf(d0), QStringLiteral("accel")).isEmpty(), 15000);
    }

    void swipes_data()
    {
        QTest::addColumn<QString>("direction");
        QTest::addColumn<int>("turns"); // left clicks on "btn_clockwise"
        QTest::addColumn<QPointF>("start");
        QTest::addColumn<QPointF>("end");
        QTest::newRow("up") << "sigSwipeUp" << 0 << QPointF(0.5, 0.7) << QPointF(0.5, 0.3);
        QTest::newRow("down") << "sigSwipeDown" << 0 << QPointF(0.5, 0.3) << QPointF(0.5, 0.7);
        QTest::newRow("left") << "sigSwipeLeft" << 0 << QPointF(0.7, 0.5) << QPointF(0.3, 0.5);
        QTest::newRow("right") << "sigSwipeRight" << 0 << QPointF(0.3, 0.5) << QPointF(0.7, 0.5);
        QTest::newRow("up, turned 90") << "sigSwipeUp" << 1 << QPointF(0.7, 0.5) << QPointF(0.3, 0.5);
        QTest::newRow("left, turned 90") << "sigSwipeLeft" << 1 << QPointF(0.5, 0.3) << QPointF(0.5, 0.7);
    }

    void swipes()
    {
        QFETCH(QString, direction);
        QFETCH(int, turns);
        QFETCH(QPointF, start);
        QFETCH(QPointF, end);
        for (int i = 0; i < turns; ++i)
            click(part("btn_clockwise"));
        QMetaObject::invokeMethod(more(), direction.toLatin1().constData());
        checkSwipe(d0, start, end);
        for (int i = 0; i < turns; ++i)
            click(part("btn_clockwise"), Qt::RightButton);
        QTRY_COMPARE_WITH_TIMEOUT(window()->size(), sizeByRule(false), 30000);
    }

    void swipeOnATurnedPhone()
    {
        f.service.phones().setRotation(phoneOf(d0), 1);
        QTRY_COMPARE_WITH_TIMEOUT(window()->size(), sizeByRule(true), 10000);
        f.service.phones().clearJournal(phoneOf(d0));
        emit more()->sigSwipeUp();
        checkSwipe(d0, QPointF(0.3, 0.5), QPointF(0.7, 0.5));
        f.service.phones().setRotation(phoneOf(d0), 0);
        waitForPortrait();
    }

    void sendAndInputMethodText()
    {
        click(part("btn_key"));
        auto* box = part<MyTextEdit>("textEdit");
        box->setPlainText(QStringLiteral("你好 %1"));
        click(part("btn_send"));
        QTRY_COMPARE_WITH_TIMEOUT(texts(d0), QStringList{QStringLiteral("你好 %1")}, 15000);
        QVERIFY(box->toPlainText().isEmpty());

        AppOptions::instance().cb_directOp.set(true);
        box->setPlainText(QStringLiteral("不发"));
        click(part("btn_send"));
        QVERIFY(box->toPlainText().isEmpty());
        AppOptions::instance().cb_directOp.set(false);

        emit screen()->inputTxt(QString());
        emit screen()->inputTxt(QStringLiteral("输入法"));
        QApplication::clipboard()->setText(QStringLiteral("剪贴板"));
        screen()->setFocus();
        QTest::keyClick(screen(), Qt::Key_V, Qt::ControlModifier);
        const QStringList expected{QStringLiteral("你好 %1"), QStringLiteral("输入法"), QStringLiteral("剪贴板")};
        QTRY_VERIFY_WITH_TIMEOUT(texts(d0).size() >= expected.size(), 15000);
        QVERIFY2(texts(d0) == expected, qPrintable(texts(d0).join(QLatin1Char('|'))));
        click(part("btn_key"));
        waitForPortrait();
    }

    void pasteAndUploadName_thePhone()
    {
        QSignalSpy pastes(window(), &ControlWindowDialog::PasteSig);
        QSignalSpy uploads(window(), &ControlWindowDialog::uploadFile);
        click(part("btn_paste"));
        click(part("btn_upload"));
        QCOMPARE(pastes.value(0).value(0).toString(), d0);
        QCOMPARE(uploads.value(0).value(0).toString(), d0);
        QCOMPARE(uploads.value(0).value(1).value<QWidget*>(), window());
    }

    void synchronisedKeysReachCheckedOnlinePhones_data()
    {
        QTest::addColumn<QString>("groupFilter"); // "A" hides the held phone's row (it has no group)
        QTest::addColumn<QStringList>("selected");  // the selected devices the registry lists, the silent one last
        QTest::newRow("held phone's row hidden, out of the selection") << QStringLiteral("A")
                                                                 << QStringList{QStringLiteral("d0"), QStringLiteral("d1"),
                                                                                QStringLiteral("silent")};
        QTest::newRow("held phone's row selected") << QString()
                                                   << QStringList{QStringLiteral("d0"), QStringLiteral("d1"),
                                                                  QStringLiteral("d2"), QStringLiteral("silent")};
    }

    // The held phone comes first whether or not its row is in the selection, the selected phones after it in
    // the registry's order. It is the last phone of the registry here, so that this order never puts it first.
    // (The tile under control keeps its row selected; only a row the list hides leaves the selection.)
    void synchronisedKeysReachCheckedOnlinePhones()
    {
        QFETCH(QString, groupFilter);
        QFETCH(QStringList, selected);
        if (silent.isEmpty()) {
            // A device without a phone behind it never streams: checked, it stays offline. In group A, so that
            // the group filter shows it.
            f.service.devices().addRows(1);
            silent = f.service.devices().ids().last();
            f.setRow(silent, QStringLiteral("GroupID"), 1);
            f.rescan();
            QTRY_VERIFY_WITH_TIMEOUT(f.registry()->isDeviceExist(silent), 10000);
            f.setChecked(silent, true);
        }
        const QMap<QString, QString> names{{QStringLiteral("d0"), d0}, {QStringLiteral("d1"), d1},
                                           {QStringLiteral("d2"), d2}, {QStringLiteral("silent"), silent}};
        QStringList expectedSelection;
        for (const QString& name : selected)
            expectedSelection << names.value(name);
        holdInMain(d2);
        clearJournals();
        f.listView->setGroupFilter(groupFilter);
        for (const QString& id : QStringList{d0, d1, silent})
            f.select(id, true);
        QTRY_COMPARE_WITH_TIMEOUT(deviceIds(f.registry()->getDeviceList(FilterSelected)), expectedSelection, 5000);
        QVERIFY(f.device(silent)->isOffline());
        setSetting(SettingKey::same_key, true);
        QCOMPARE(deviceIds(window()->targetPhones(1)), (QStringList{d2, d0, d1}));
        click(part("btn_home"));
        QTRY_VERIFY_WITH_TIMEOUT(!keys(d0).isEmpty() && !keys(d1).isEmpty() && !keys(d2).isEmpty(), 15000);
        setSetting(SettingKey::same_key, false);
        QCOMPARE(deviceIds(window()->targetPhones(1)), QStringList{d2});
        f.listView->setGroupFilter(QString());
        for (const QString& id : QStringList{d0, d1, silent})
            f.select(id, false);
    }

    void serviceCalls_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("path");
        QTest::newRow("reboot") << "btn_reboot" << restartPath;
        QTest::newRow("factory reset") << "btn_file" << resetPath;
    }

    void serviceCalls()
    {
        QFETCH(QString, button);
        QFETCH(QString, path);
        answerNext(nullptr, pressCancel);
        click(part(button.toLatin1().constData()));
        answerNext(nullptr, pressOk);
        click(part(button.toLatin1().constData()));
        QTRY_COMPARE_WITH_TIMEOUT(f.service.requests(path).size(), 1, 10000);
        QCOMPARE(f.service.requests(path).first().fields(QStringLiteral("devicesID[]")), QStringList{d0});

        f.service.setRoute("POST", path, [](const ServiceRequest&) {
            return ServiceReply::json(QStringLiteral("设备忙"), QJsonValue());
        });
        QStringList shown;
        answerNext(nullptr, pressOk);
        click(part(button.toLatin1().constData()));
        answerNext(&shown, closeBox);
        QTRY_VERIFY_WITH_TIMEOUT(shown.contains(QStringLiteral("设备忙")), 10000);
        AssetRoutes::install(f.service);
    }

    void newDevice()
    {
        QSignalSpy specified(window(), &ControlWindowDialog::newPhoneSig);
        answerNext(nullptr, [](QWidget* dlg) { QTest::keyClick(dlg, Qt::Key_Escape); });
        click(part("btn_trans"));
        answerNext(nullptr, closeBox);
        click(part("btn_trans"));
        bool specifiedShown = false;
        answerNext(nullptr, [&specifiedShown](QWidget* dlg) {
            auto* specified = dlg->findChild<QPushButton*>(QStringLiteral("btn_spec"));
            specifiedShown = specified->isVisible();
            if (specifiedShown)
                click(specified);
            else
                dlg->close();
        });
        click(part("btn_trans"));
        QVERIFY(specifiedShown);
        QCOMPARE(specified.value(0).value(0).toString(), d0);
        QVERIFY(f.service.requests(newPath).isEmpty());
        answerNext(nullptr, [](QWidget* dlg) { click(dlg->findChild<QPushButton*>(QStringLiteral("btn_rand"))); });
        click(part("btn_trans"));
        QTRY_COMPARE_WITH_TIMEOUT(f.service.requests(newPath).size(), 1, 10000);
        QCOMPARE(f.service.requests(newPath).first().fields(QStringLiteral("devicesID[]")), QStringList{d0});
    }

    void appOperations()
    {
        click(part("btn_app"));
        auto* apps = window()->findChild<AppList*>();
        QTRY_VERIFY(apps->isVisible());
        QCOMPARE(apps->pos(), QPoint(window()->geometry().right() + 1, window()->geometry().top()));
        QCOMPARE(apps->height(), window()->height() / 2);
        emit apps->AppOpsSig(1, QStringLiteral("com.example.start"));
        QTRY_COMPARE_WITH_TIMEOUT(f.service.requests(appOpsPath).size(), 1, 10000);
        answerNext(nullptr, pressCancel);
        emit apps->AppOpsSig(3, QStringLiteral("com.example.gone"));
        QStringList question;
        answerNext(&question, pressOk);
        emit apps->AppOpsSig(3, QStringLiteral("com.example.gone"));
        QTRY_COMPARE_WITH_TIMEOUT(f.service.requests(appOpsPath).size(), 2, 10000);
        QVERIFY(question.join(QString()).contains(QStringLiteral("1台设备")));
        const ServiceRequest uninstall = f.service.requests(appOpsPath).last();
        QCOMPARE(uninstall.field(QStringLiteral("type")), QStringLiteral("3"));
        QCOMPARE(uninstall.fields(QStringLiteral("device[]")), QStringList{d0});

        f.service.setRoute("POST", appOpsPath, [](const ServiceRequest&) {
            return ServiceReply::json(QString(), QStringLiteral("卸载失败"));
        });
        QStringList shown;
        answerNext(nullptr, pressOk);
        emit apps->AppOpsSig(3, QStringLiteral("com.example.gone"));
        answerNext(&shown, closeBox);
        QTRY_VERIFY_WITH_TIMEOUT(shown.contains(QStringLiteral("卸载失败")), 10000);
        AssetRoutes::install(f.service);
        click(part("btn_app"));
        QVERIFY(!apps->isVisible());
    }

    void screenshotSavedAndFailures_data()
    {
        QTest::addColumn<int>("task");
        QTest::addColumn<int>("host");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("saved");
        using T = ServiceScreenshots::Task;
        using H = ServiceScreenshots::Host;
        QTest::newRow("saved") << int(T::Ready) << int(H::Normal) << QString() << "截图成功" << true;
        QTest::newRow("refused") << int(T::Ready) << int(H::Normal) << "截图太频繁" << "截图太频繁" << false;
        QTest::newRow("no address") << int(T::ReadyWithoutAddress) << int(H::Normal) << QString() << "截图失败2"
                                    << false;
        QTest::newRow("download fails") << int(T::Ready) << int(H::AbsurdSize) << QString() << "截图失败" << false;
    }

    void screenshotSavedAndFailures()
    {
        QFETCH(int, task);
        QFETCH(int, host);
        QFETCH(QString, refusal);
        QFETCH(QString, text);
        QFETCH(bool, saved);
        ServiceScreenshots& service = f.service.screenshots();
        service.setTask(ServiceScreenshots::Task(task));
        service.setHost(ServiceScreenshots::Host(host));
        service.setRefusal(refusal);
        QDir folder(shots.path());
        for (const QString& file : folder.entryList(QDir::Files))
            folder.remove(file);
        // The hint comes once per process, before the first screenshot.
        const bool first = QTest::currentDataTag() == QByteArray("saved");
        QStringList hint;
        if (first)
            answerNext(&hint, closeBox);
        click(part("btn_jpg"));
        if (first)
            QVERIFY(hint.join(QString()).contains(QStringLiteral("截图文件会同时存放到手机和电脑")));
        QStringList result;
        answerNext(&result, closeBox);
        QTRY_VERIFY_WITH_TIMEOUT(result.contains(text), 15000);
        const QStringList files = folder.entryList(QDir::Files);
        QCOMPARE(files.size(), saved ? 1 : 0);
        if (saved) {
            // The host serves the phone's current picture as a PNG.
            const QImage saved(folder.filePath(files.first()), "PNG");
            QCOMPARE(saved.size(), f.service.phones().frameSize(phoneOf(d0)));
            QVERIFY(files.first().startsWith(QStringLiteral("phone-7_")));
        }
        service.setTask(ServiceScreenshots::Task::Ready);
        service.setHost(ServiceScreenshots::Host::Normal);
        service.setRefusal(QString());
    }

    void networkDelayAndCopyNotice()
    {
        emit screen()->onPlayInfo(QStringLiteral("{\"delayTime\":42}"));
        QCOMPARE(part("btn_wifi")->title(), QStringLiteral("42"));
        emit screen()->onPlayInfo(QStringLiteral("{}"));
        QCOMPARE(part("btn_wifi")->title(), QStringLiteral("0"));
        window()->copyFlagSlot(QStringLiteral("已成功复制编号至剪切板"));
        const auto notices = [this] { return screen()->findChildren<QLabel*>().size(); };
        QCOMPARE(notices(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(notices(), 0, 15000);
    }

    void orientationFollowsThePhone()
    {
        AppOptions::instance().cb_trans.set(true);
        QSignalSpy horizon(window(), &ControlWindowDialog::horizonChangedSig);
        f.service.phones().setRotation(phoneOf(d0), 1);
        QTRY_COMPARE_WITH_TIMEOUT(window()->size(), sizeByRule(true), 10000);
        QCOMPARE(horizon.value(0).value(0).toBool(), true);
        QCOMPARE(part("btn_form")->height(), 24);
        QCOMPARE(part("btn_home")->height(), 39);
        QVERIFY(part("btn_file")->isVisible());
        visualcheck::keepPicture(window(), QStringLiteral("control_landscape"));
        VERIFY_LOOKS_RIGHT(window());
        f.service.phones().setRotation(phoneOf(d0), 0);
        waitForPortrait();
        QCOMPARE(horizon.value(1).value(0).toBool(), false);
        QCOMPARE(part("btn_form")->height(), 39);
        AppOptions::instance().cb_trans.set(false);
    }

    void clockwiseTurnsThePicture()
    {
        click(part("btn_clockwise"));
        QTRY_COMPARE_WITH_TIMEOUT(f.tile(d0)->clockwise(), 90, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(window()->size(), sizeByRule(true), 10000);
        // The column is checked beside a turned picture, whose edge shows the phone's top.
        QTRY_VERIFY_WITH_TIMEOUT(screen()->getFrameSize().width() > screen()->getFrameSize().height(), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(columnEdgeOffColour(), QStringList(), 10000);
        visualcheck::keepPicture(window(), QStringLiteral("control_turned"));
        click(part("btn_clockwise"), Qt::RightButton);
        QTRY_COMPARE_WITH_TIMEOUT(f.tile(d0)->clockwise(), 0, 15000);
        waitForPortrait();
        click(part("btn_clockwise"), Qt::RightButton);
        QTRY_COMPARE_WITH_TIMEOUT(f.tile(d0)->clockwise(), 270, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(window()->size(), sizeByRule(true), 10000);
        click(part("btn_clockwise"));
        QTRY_COMPARE_WITH_TIMEOUT(f.tile(d0)->clockwise(), 0, 15000);
        waitForPortrait();
    }

    // A turn to landscape folds the input strip away, but what it holds is kept for when the user opens it again.
    void turningKeepsTheInputStripsText()
    {
        auto* strip = window()->findChild<QFrame*>(QStringLiteral("frame_input"));
        auto* box = part<MyTextEdit>("textEdit");
        click(part("btn_key"));
        QTRY_COMPARE_WITH_TIMEOUT(window()->size(), sizeByRule(false, true), 30000);
        box->setPlainText(QStringLiteral("还没发送"));
        click(part("btn_clockwise"));
        QTRY_COMPARE_WITH_TIMEOUT(f.tile(d0)->clockwise(), 90, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!strip->isVisible(), 15000);
        QCOMPARE(part("btn_key")->title(), QStringLiteral("输入"));
        QTRY_VERIFY_WITH_TIMEOUT(screen()->getFrameSize().width() > screen()->getFrameSize().height(), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(columnEdgeOffColour(), QStringList(), 10000);
        click(part("btn_key"));
        QTRY_VERIFY_WITH_TIMEOUT(strip->isVisible(), 15000);
        QCOMPARE(box->toPlainText(), QStringLiteral("还没发送"));
        visualcheck::keepScreen(QStringLiteral("control_screen_turned_input_strip"));
        VERIFY_LOOKS_RIGHT(window());
        box->clear();
        click(part("btn_key"));
        click(part("btn_clockwise"), Qt::RightButton);
        QTRY_COMPARE_WITH_TIMEOUT(f.tile(d0)->clockwise(), 0, 15000);
        waitForPortrait();
    }

    // A picture the tile turned before its latest turn, still on its way when the user turned back, is not shown:
    // it would turn the window to the orientation just left and close the input strip.
    void pictureTurnedBeforeTheLatestTurnIsNotShown()
    {
        QCOMPARE(f.tile(d0)->clockwise(), 0);
        const auto upright = [this] { return screen()->getFrameSize().height() > screen()->getFrameSize().width(); };
        QTRY_VERIFY_WITH_TIMEOUT(upright(), 15000); // the phone's own pictures, unturned
        click(part("btn_key"));
        QTRY_COMPARE_WITH_TIMEOUT(window()->size(), sizeByRule(false, true), 30000);
        QImage turned(1280, 720, QImage::Format_RGB32);
        turned.fill(Qt::red);
        window()->controlRender()->renderImage(turned, 90, 0);
        QCoreApplication::sendPostedEvents(screen(), QEvent::MetaCall);
        QVERIFY(upright());
        QCOMPARE(part("btn_key")->title(), QStringLiteral("取消"));
        QCOMPARE(window()->size(), sizeByRule(false, true));
        click(part("btn_key"));
        waitForPortrait();
    }

    void inputStripAndPanels_data()
    {
        QTest::addColumn<bool>("docked");
        QTest::addColumn<bool>("atRightEdge");
        QTest::newRow("floating") << false << false;
        QTest::newRow("its move disabled, as docked") << true << false;
        QTest::newRow("floating at the screen's right edge") << false << true;
    }

    void inputStripAndPanels()
    {
        QFETCH(bool, docked);
        QFETCH(bool, atRightEdge);
        click(part("btn_key"));
        QTRY_COMPARE_WITH_TIMEOUT(window()->size(), sizeByRule(false, true), 30000);
        QCOMPARE(part("btn_key")->title(), QStringLiteral("取消"));
        click(part("btn_app"));
        click(part("btn_shortMsg"));
        click(part("btn_tTop"));
        QVERIFY2(settleOnScreen(), qPrintable(notShownAsAsked()));
        window()->disableMove(docked);
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        const QPoint before = window()->pos();
        // The panels follow a move; without room on the right they stand on the left.
        window()->move(atRightEdge ? QPoint(available.right() - window()->width() - 10, 50) : before + QPoint(1, 0));
        const QRect g = window()->geometry();
        auto* apps = window()->findChild<AppList*>();
        auto* phrases = window()->findChild<ShortMsg*>();
        QTRY_VERIFY(apps->isVisible() && phrases->isVisible() && more()->isVisible());
        QVERIFY2(settleOnScreen(), qPrintable(notShownAsAsked()));
        const int besideX = atRightEdge ? g.left() - apps->width() : g.right() + 1;
        QCOMPARE(apps->pos(), QPoint(besideX, g.top()));
        // The lower half's panel stays on the screen, also where the docked window's lower half does not.
        const QPoint lowerHalf = QPoint(besideX, g.top() + g.height() / 2);
        QCOMPARE(phrases->pos(), QPoint(lowerHalf.x(), qMin(lowerHalf.y(), available.bottom() + 1 - phrases->height())));
        QCOMPARE(phrases->height(), g.height() / 2);
        for (QWidget* panel : panels()) {
            QVERIFY2(available.contains(panel->geometry()), panel->metaObject()->className());
            QTRY_COMPARE_WITH_TIMEOUT(screenframe::shownAt(panel), panel->geometry(), 10000);
        }
        MyButton* moreButton = part("btn_tTop");
        if (atRightEdge) {
            QCOMPARE(more()->x(), g.left() - more()->width());
            // The picture once the X server shows each panel at its new place (their top-left corners are
            // not covered by each other).
            for (QWidget* panel : {static_cast<QWidget*>(apps), static_cast<QWidget*>(phrases), static_cast<QWidget*>(more())}) {
                const QImage corner = panel->grab(QRect(0, 0, 8, 8)).toImage().convertToFormat(QImage::Format_RGB32);
                QVERIFY(QTest::qWaitFor([panel, &corner] {
                    return QGuiApplication::primaryScreen()->grabWindow(0, panel->x(), panel->y(), 8, 8).toImage()
                               .convertToFormat(QImage::Format_RGB32) == corner;
                }, 10000));
            }
            visualcheck::keepScreen(QStringLiteral("control_panels_at_right_edge"));
            window()->move(before);
        } else if (!docked) {
            QCOMPARE(more()->x(), g.right() + 1);
            QCOMPARE(more()->geometry().bottom() + 1,
                     moreButton->mapToGlobal(QPoint(0, 0)).y() + moreButton->height());
            const auto table = apps->findChild<QTableWidget*>();
            QTRY_VERIFY_WITH_TIMEOUT(table->rowCount() > 0, 10000);
            visualcheck::keepPicture(window(), QStringLiteral("control_input_strip"));
            visualcheck::keepScreen(QStringLiteral("control_screen_portrait_panels"));
            visualcheck::keepPicture(apps, QStringLiteral("control_app_list"));
            visualcheck::keepPicture(phrases, QStringLiteral("control_phrases"));
            visualcheck::keepPicture(more(), QStringLiteral("control_more_buttons"));
            VERIFY_LOOKS_RIGHT(window());
        } else {
            QCOMPARE(more()->x(), g.right() + 1);
        }
        window()->disableMove(false);
        click(part("btn_tTop"));
        click(part("btn_shortMsg"));
        click(part("btn_app"));
        QVERIFY(!apps->isVisible() && !phrases->isVisible() && !more()->isVisible());
        click(part("btn_key"));
        waitForPortrait();
        QCOMPARE(part("btn_key")->title(), QStringLiteral("输入"));
        QVERIFY2(settleOnScreen(), qPrintable(notShownAsAsked()));
    }

    void sizePopupResizesEveryWindowAndSecondaryCloses()
    {
        ControlWindowDialog* second = f.openSecondary(d2);
        QTRY_COMPARE_WITH_TIMEOUT(second->size(), sizeByRule(false), 10000);
        QVERIFY(second->isVisible());
        QCOMPARE(bar(second)->titleText, QStringLiteral("----[phone-9]")); // the stored text of "no group"
        QVERIFY(!part<MyCheckBox>("check_same", second)->isVisible());
        visualcheck::keepPicture(second, QStringLiteral("control_secondary"));
        visualcheck::keepScreen(QStringLiteral("control_screen_main_and_secondary"));
        VERIFY_LOOKS_RIGHT(second);
        click(part("btn_form"));
        auto* popup = window()->findChild<PWindowSizeFix*>();
        QVERIFY(popup);
        emit popup->sizeChanged(0);
        QTRY_COMPARE(window()->size(), sizeByRule(false, false, 0));
        QTRY_COMPARE(second->size(), sizeByRule(false, false, 0));
        emit popup->sizeChanged(50);
        waitForPortrait();
        popup->close();

        QSignalSpy closed(second, &ControlWindowDialog::closeSig);
        const QPointer<ControlWindowDialog> guard(second);
        bar(second)->buttons[2].action();
        QCOMPARE(closed.value(0).value(0).toString(), d2);
        QTRY_VERIFY_WITH_TIMEOUT(!guard, 15000);
        QVERIFY(!f.tile(d2)->isInControl());
    }

    void steppingBetweenPhones()
    {
        QStringList order;
        auto record = [&order](const QString& what) { order << what; };
        const auto c1 = connect(window(), &ControlWindowDialog::hasControlPhoneSig, this,
                                [record](bool has) { record(has ? QStringLiteral("took") : QStringLiteral("released")); });
        const auto c2 = connect(window(), &ControlWindowDialog::ControlIDChanged, this,
                                [record](QString, QString newId) { record(newId); });
        emit more()->sigNext();
        QTRY_COMPARE_WITH_TIMEOUT(window()->controlPhoneId(), d1, 10000);
        // The main window's handler, connected first, takes the new phone within ControlIDChanged.
        const QStringList expected{QStringLiteral("released"), QStringLiteral("took"), d1};
        QVERIFY2(order.mid(0, 3) == expected, qPrintable(order.join(QLatin1Char(','))));
        disconnect(c1);
        disconnect(c2);
        emit more()->sigNext();
        QTRY_COMPARE_WITH_TIMEOUT(window()->controlPhoneId(), d2, 10000);
        QStringList shown;
        answerNext(&shown, closeBox);
        emit more()->sigNext();
        QTRY_VERIFY(shown.contains(QStringLiteral("已经是最后一台！")));
        QCOMPARE(window()->controlPhoneId(), d2);

        f.setChecked(d1, false);
        emit more()->sigLast();
        QTRY_COMPARE_WITH_TIMEOUT(window()->controlPhoneId(), d0, 10000);
        shown.clear();
        answerNext(&shown, closeBox);
        emit more()->sigLast();
        QTRY_VERIFY(shown.contains(QStringLiteral("已经是第一台！")));
        f.setChecked(d1, true);
        f.streamDevice(d1);
        f.tile(d1)->pSetVisable(false);
        emit more()->sigNext();
        QTRY_COMPARE_WITH_TIMEOUT(window()->controlPhoneId(), d2, 10000);
        f.tile(d1)->pSetVisable(true);
    }

    void closing()
    {
        QSignalSpy closed(window(), &ControlWindowDialog::closeSig);
        QTest::keyClick(window(), Qt::Key_Escape);
        QVERIFY(window()->isVisible());
        bar()->buttons[2].action();
        QVERIFY(!window()->isVisible());
        QCOMPARE(closed.value(0).value(0).toString(), d0);
        QVERIFY(!window()->hasControlPhone());
        QVERIFY(!f.tile(d0)->isInControl());
        holdInMain(d0);
        QVERIFY(window()->isVisible());
        f.tile(d0)->closeControl();
        QVERIFY(!window()->isVisible());
        QVERIFY(!f.tile(d0)->isInControl());
    }

    void newPhoneDialogEndsItsWaitEveryWay_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("result");
        QTest::newRow("escape") << "escape" << int(NewPhoneDlg::Closed);
        QTest::newRow("title bar close") << "close" << int(NewPhoneDlg::Closed);
        QTest::newRow("random model") << "rand" << int(NewPhoneDlg::RandomModel);
        QTest::newRow("specified model") << "spec" << int(NewPhoneDlg::SpecifiedModel);
    }

    void newPhoneDialogEndsItsWaitEveryWay()
    {
        QFETCH(QString, how);
        QFETCH(int, result);
        bool rescued = false;
        answerNext(nullptr, [how, &rescued](QWidget* dlg) {
            visualcheck::keepPicture(dlg, QStringLiteral("new_phone_dialog"));
            QVERIFY(visualcheck::faults(dlg).isEmpty());
            // Should the answer not end the wait, this ends it later and the test fails.
            QPointer<QWidget> guard(dlg);
            QTimer::singleShot(10000, [guard, &rescued] {
                if (guard) {
                    rescued = true;
                    guard->close();
                }
            });
            if (how == QLatin1String("escape"))
                QTest::keyClick(dlg, Qt::Key_Escape);
            else if (how == QLatin1String("close"))
                dlg->findChild<TitleBar*>()->buttons[2].action();
            else if (how == QLatin1String("rand"))
                click(dlg->findChild<QPushButton*>(QStringLiteral("btn_rand")));
            else
                QMetaObject::invokeMethod(dlg, "onSpecClicked");
        });
        QCOMPARE(NewPhoneDlg::ask(window(), QStringLiteral("一键新机"), QStringLiteral("是否确定随机更换云手机品牌型号？")),
                 result);
        QVERIFY(!rescued);
    }

    void withoutAPhoneNothingDestructiveIsSent()
    {
        ControlWindowDialog empty(nullptr, false);
        empty.show();
        QVERIFY(empty.controlPhoneId().isEmpty());
        const int idlePool = QThreadPool::globalInstance()->activeThreadCount();
        answerNext(nullptr, pressOk);
        click(part("btn_reboot", &empty));
        answerNext(nullptr, pressOk);
        click(part("btn_file", &empty));
        answerNext(nullptr, [](QWidget* dlg) { click(dlg->findChild<QPushButton*>(QStringLiteral("btn_rand"))); });
        click(part("btn_trans", &empty));
        QTRY_COMPARE_WITH_TIMEOUT(QThreadPool::globalInstance()->activeThreadCount(), idlePool, 10000);
        for (const QString& path : {restartPath, resetPath, newPath})
            QVERIFY2(f.service.requests(path).isEmpty(), qPrintable(path));
    }

    // The service may take its time over an app operation; the window keeps running meanwhile.
    void appOperationLeavesTheGuiThreadFree()
    {
        QSemaphore gate;
        std::atomic_bool opened{false};
        f.service.setRoute("POST", appOpsPath, [&gate, &opened](const ServiceRequest&) {
            opened = gate.tryAcquire(1, 10000);
            return ServiceReply::json(QString(), QStringLiteral("操作成功"));
        });
        emit window()->findChild<AppList*>()->AppOpsSig(2, QStringLiteral("com.example.stop"));
        gate.release();
        QTRY_COMPARE_WITH_TIMEOUT(f.service.requests(appOpsPath).size(), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(opened, 15000);
        AssetRoutes::install(f.service);
    }

    // Every task of a secondary window waits on a held route while the window goes: no crash, no box. The
    // client makes one call at a time: the app operation's, which waits longest before it gives up, goes first
    // and waits at the service until the window is gone; the others wait behind it. Every call is refused: the
    // reboot is asked three times, the others once.
    void secondaryWindowGoneWhileItsTasksWait()
    {
        const QMap<QString, int> calls{{restartPath, 3}, {resetPath, 1}, {newPath, 1}, {appOpsPath, 1}, {shotPath, 1}};
        const QStringList paths = calls.keys();
        for (const QString& path : paths) {
            f.service.holdReplies(path);
            f.service.setRoute("POST", path, [](const ServiceRequest&) {
                return ServiceReply::json(QStringLiteral("拒绝"), QJsonValue());
            });
        }
        ControlWindowDialog* second = f.openSecondary(d2);
        QTRY_VERIFY_WITH_TIMEOUT(second->isVisible(), 15000);
        // The registry's endless reconnect worker holds a pool thread for good.
        const int idlePool = QThreadPool::globalInstance()->activeThreadCount();
        emit second->findChild<AppList*>()->AppOpsSig(1, QStringLiteral("com.example.start"));
        QTRY_COMPARE_WITH_TIMEOUT(f.service.requests(appOpsPath).size(), 1, 10000);
        answerNext(nullptr, pressOk);
        click(part("btn_reboot", second));
        answerNext(nullptr, pressOk);
        click(part("btn_file", second));
        answerNext(nullptr, [](QWidget* dlg) { click(dlg->findChild<QPushButton*>(QStringLiteral("btn_rand"))); });
        click(part("btn_trans", second));
        {
            // The screenshot hint, when this run has not shown it yet; the driver ends with the click.
            QObject hintDriver;
            onModal(&hintDriver, closeBox);
            click(part("btn_jpg", second));
        }
        emit more(second)->sigSwipeUp();
        click(part("btn_clockwise", second));
        const QPointer<ControlWindowDialog> guard(second);
        bar(second)->buttons[2].action();
        QTRY_VERIFY_WITH_TIMEOUT(!guard, 15000);
        for (const QString& path : paths)
            f.service.releaseReplies(path);
        for (const QString& path : paths)
            QTRY_COMPARE_WITH_TIMEOUT(f.service.requests(path).size(), calls[path], 10000);
        // Each task posts its answer before it ends; the answers then run here.
        QTRY_COMPARE_WITH_TIMEOUT(QThreadPool::globalInstance()->activeThreadCount(), idlePool, 30000);
        QCoreApplication::processEvents();
        QVERIFY(!QApplication::activeModalWidget());
        for (const QString& path : paths)
            QCOMPARE(f.service.requests(path).size(), calls[path]);
        AssetRoutes::install(f.service);
    }
};

int main(int argc, char** argv)
{
    // "set.ini", "set_cloud.ini" and "setting.ini" are read from the working directory.
    QTemporaryDir home;
    QDir::setCurrent(home.path());
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
    QApplication app(argc, argv);
    TestControlWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_controlwindow.moc"
