// The location commands of a signed-in main window over three streaming phones of the test service: the
// operations menu's "批量修改GPS" and a control window's "btn_gps" run the location dialog, a place is clicked
// in its page, and the phones the command covers receive the location in their journals.

#include "controlwindowdialog.h"
#include "freeport.h"
#include "gltestmain.h"
#include "gpsfrom.h"
#include "mainwindowfixture.h"
#include "menuchoices.h"
#include "modaldriver.h"
#include "pagetools.h"
#include "phone.h"
#include "phonefarm.h"
#include "servicedevices.h"
#include "wsnotice.h"

#include <QPushButton>
#include <QWebEngineView>
#include <QWebSocket>

using namespace mainwindowfixture;

namespace {

// 上海 · 外滩 of the page's own places.
constexpr float placeLng = 121.490317f;
constexpr float placeLat = 31.236305f;

QVariant run(GPSFrom* dialog, const QString& script)
{
    return pagetools::evaluate(dialog->webView()->page(), script);
}

// In the shown dialog: the place clicked in the page through the server, then "确认修改".
void pickPlaceAndAccept(GPSFrom* dialog)
{
    QTRY_VERIFY_WITH_TIMEOUT(run(dialog, "document.querySelectorAll('#places button').length").toInt() > 0, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(WSNotice::instance()->findChildren<QWebSocket*>().size(), 1, 30000);
    const QVariantList centre =
        run(dialog, "(function () { var b = Array.prototype.find.call(document.querySelectorAll('#places button'),"
                    " function (b) { return b.dataset.name === '上海 · 外滩'; });"
                    " var r = b.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()")
            .toList();
    QCOMPARE(centre.size(), 2);
    QTest::mouseClick(dialog->webView()->focusProxy(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(qRound(centre.at(0).toDouble()), qRound(centre.at(1).toDouble())));
    auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("pushButton_ok"));
    QTRY_VERIFY_WITH_TIMEOUT(ok->isEnabled(), 30000);
    QTest::mouseClick(ok, Qt::LeftButton);
}

} // namespace

class TestMainWindowLocation : public QObject {
    Q_OBJECT
    Fixture f;
    std::unique_ptr<MainWindow> window;
    QStringList phoneIds;
    QStringList deviceIds;

    // Runs the dialog's part once it shows modally; on a failure the dialog is closed, so its exec ends.
    void pickWhenShown()
    {
        onModal(this, [](QWidget* modal) {
            auto* dialog = qobject_cast<GPSFrom*>(modal);
            QVERIFY(dialog);
            pickPlaceAndAccept(dialog);
            if (QTest::currentTestFailed())
                modal->close();
        });
    }

    QList<PhoneInput> locations(int phone)
    {
        return f.service.phones().journal(phoneIds.at(phone), QStringLiteral("location"));
    }

    // The phones of `expected` (indexes) received the place, the others nothing.
    void expectLocations(const QList<int>& expected)
    {
        for (int i : expected) {
            QTRY_COMPARE_WITH_TIMEOUT(locations(i).size(), 1, 20000);
            const QVariantList values = locations(i).first().values;
            QCOMPARE(float(values.at(0).toDouble()), placeLng);
            QCOMPARE(float(values.at(1).toDouble()), placeLat);
        }
        // A marker sent to each other phone after the command arrives alone: the command sent it nothing.
        for (int i = 0; i < phoneIds.size(); ++i) {
            if (expected.contains(i))
                continue;
            tileOf(deviceIds.at(i))->control_pos(1.5f, 2.5f);
            QTRY_VERIFY_WITH_TIMEOUT(!locations(i).isEmpty(), 20000);
            QCOMPARE(locations(i).size(), 1);
            QCOMPARE(locations(i).first().values.at(0).toDouble(), 1.5);
        }
    }

private slots:
    void initTestCase()
    {
        // Before the window, which then finds the server listening and keeps this port.
        QVERIFY(WSNotice::instance()->start(freePort()));
        f.start();
        f.addStreamingPhones(3, deviceIds, &phoneIds);
        f.prepare();
        window = signedInWindow();
        showWithCheckedTiles(*window, deviceIds);
    }

    void init()
    {
        for (const QString& phone : qAsConst(phoneIds))
            f.service.phones().clearJournal(phone);
        QTRY_VERIFY_WITH_TIMEOUT(WSNotice::instance()->findChildren<QWebSocket*>().isEmpty(), 30000);
    }

    void cleanupTestCase() { window.reset(); }

    // The first two phones selected: the menu entry sends the place to both, not to the third.
    void operationsMenuCommand()
    {
        for (int i = 0; i < deviceIds.size(); ++i)
            listRow(deviceIds.at(i))->pSetSelected(i < 2);
        const std::unique_ptr<MenuChoices> choices = window->operatesMenu();
        QAction* entry = choices->find(QStringLiteral("批量修改GPS"));
        QVERIFY(entry);
        pickWhenShown();
        choices->choose(entry);
        expectLocations({0, 1});
        QVERIFY(window->findChildren<GPSFrom*>().isEmpty());
    }

    // A secondary control window over the third phone, input to its own phone only.
    void controlWindowButton()
    {
        QMetaObject::invokeMethod(window.get(), "mulitActSlot", Q_ARG(QString, deviceIds.at(2)), Q_ARG(bool, true));
        const QPointer<ControlWindowDialog> control = window->secondaryWindows().value(deviceIds.at(2));
        QVERIFY(control);
        QTRY_COMPARE(control->controlPhoneId(), deviceIds.at(2));
        QWidget* button = control->findChild<QWidget*>(QStringLiteral("btn_gps"));
        QVERIFY(button && button->isEnabled());
        pickWhenShown();
        QVERIFY(QMetaObject::invokeMethod(button, "clicked"));
        expectLocations({2});
        QVERIFY(control->findChildren<GPSFrom*>().isEmpty());
        QMetaObject::invokeMethod(window.get(), "arrangeSecondaryWindows", Q_ARG(int, 5));
    }
};

ORV_GL_TEST_MAIN(TestMainWindowLocation)
#include "tst_mainwindowlocation.moc"
