// A phone's order number and name edited from the phones' menu of a signed-in main window over two streaming
// phones of the test service: the body the service decodes, the registry, list row, tile and service row
// after a success, the wall laid out again after the pause, a refusal, an order that is no number, Cancel.

#include "gltestmain.h"
#include "appoptions.h"
#include "devicemanager.h"
#include "groupsfixture.h"
#include "mainwindowfixture.h"
#include "menuchoices.h"
#include "modaldriver.h"
#include "phone.h"
#include "phonefarm.h"
#include "phonepanel.h"
#include "plistitem.h"
#include "servicedevices.h"
#include "typing.h"
#include "visualcheck.h"

#include <QCursor>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

using namespace mainwindowfixture;

namespace {

const QString routePath = QStringLiteral("/api/user/changeDevicesName");

// The entry of this text, chosen as a click in the open menu would choose it.
void pick(MenuChoices& choices, const QString& text)
{
    QAction* action = choices.find(text);
    QVERIFY2(action, qPrintable(text));
    action->activate(QAction::Trigger);
    choices.choose(action);
}

// How the dialog is confirmed: Return in one of its fields or its button.
enum class Confirm { ReturnInOrder, ReturnInName, Button, Cancel };

} // namespace

class TestMainWindowOrder : public QObject {
    Q_OBJECT
    Fixture f;
    std::unique_ptr<MainWindow> window;
    QStringList ids;

    QSharedPointer<Device::DevicePhone> device(int index) { return MainWindow::deviceById(ids.at(index)); }
    std::shared_ptr<Phone> tile(int index) { return Device::DeviceManager::instance()->getPhone(ids.at(index)); }

    QJsonObject serviceRow(int index)
    {
        for (const QJsonValue& row : f.service.devices().rows()) {
            if (row.toObject().value(QStringLiteral("DevicesID")).toString() == ids.at(index))
                return row.toObject();
        }
        return {};
    }

    // Opens the dialog from the phone's menu and types into it: a null text leaves a field as it is, any other
    // replaces it keystroke by keystroke.
    void edit(int index, const QString& order, const QString& name, Confirm how)
    {
        onModal(this, [order, name, how](QWidget* modal) {
            auto* orderField = modal->findChild<QLineEdit*>(QStringLiteral("lineEdit_order"));
            auto* nameField = modal->findChild<QLineEdit*>(QStringLiteral("lineEdit_name"));
            for (auto [field, text] : {std::pair(orderField, order), std::pair(nameField, name)}) {
                if (text.isNull())
                    continue;
                field->clear();
                typeText(field, text);
            }
            QVERIFY(QTest::qWaitForWindowExposed(modal));
            QCOMPARE(modal->pos(), QCursor::pos());
            visualcheck::keepScreen(QStringLiteral("orderedit-at-pointer"));
            if (how == Confirm::ReturnInOrder)
                QTest::keyClick(orderField, Qt::Key_Return);
            else if (how == Confirm::ReturnInName)
                QTest::keyClick(nameField, Qt::Key_Return);
            else
                QTest::mouseClick(modal->findChild<QPushButton*>(how == Confirm::Button ? "btn_ok" : "btn_cancle"),
                                  Qt::LeftButton);
        });
        pick(*window->singleMenu(ids.at(index), true), QStringLiteral("修改序号与名称"));
    }

private slots:
    void initTestCase()
    {
        f.start();
        f.addStreamingPhones(2, ids);
        f.prepare();
        AppOptions::instance().rb_main_float.set(true);
        window = signedInWindow();
        showWithCheckedTiles(*window, ids);
    }

    void cleanupTestCase() { window.reset(); }

    void init() { f.service.clearRequests(); }

    void editing_data()
    {
        QTest::addColumn<QString>("order");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("how");
        QTest::addColumn<QString>("sentOrder");
        QTest::addColumn<QString>("sentName");
        QTest::newRow("a name of &=+, a space and Chinese; the button")
            << "7" << QStringLiteral("&=+ 中文") << int(Confirm::Button) << "7" << QStringLiteral("&=+ 中文");
        QTest::newRow("an empty name; Return in the name field") << "3" << "" << int(Confirm::ReturnInName) << "3" << "";
        QTest::newRow("a typo's letter is not taken; Return in the order field")
            << "12a" << QStringLiteral("甲") << int(Confirm::ReturnInOrder) << "12" << QStringLiteral("甲");
        QTest::newRow("unchanged values are sent all the same")
            << QString() << QString() << int(Confirm::Button) << "12" << QStringLiteral("甲");
    }

    void editing()
    {
        QFETCH(QString, order);
        QFETCH(QString, name);
        QFETCH(int, how);
        QFETCH(QString, sentOrder);
        QFETCH(QString, sentName);
        QSignalSpy rowName(listRow(ids.at(0)).data(), &PListItem::nameChanged);
        QSignalSpy rowOrder(listRow(ids.at(0)).data(), &PListItem::orderChanged);
        const bool changes = device(0)->getName() != sentName || device(0)->getOrder() != sentOrder.toInt();
        QCursor::setPos(600, 400);
        edit(0, order, name, Confirm(how));

        QTRY_COMPARE(f.service.requests(routePath).size(), 1);
        const QList<QPair<QString, QString>> expected{{"token", f.service.validToken()},
                                                      {"devicesID", ids.at(0)},
                                                      {"name", sentName},
                                                      {"ordinalNumber", sentOrder}};
        QCOMPARE(f.service.requests(routePath).first().form, expected);
        QTRY_COMPARE(device(0)->getName(), sentName);
        QTRY_COMPARE(device(0)->getOrder(), sentOrder.toInt());
        QCOMPARE(tile(0)->name(), sentName);
        QCOMPARE(tile(0)->order(), sentOrder.toInt());
        if (changes)
            QVERIFY(rowName.count() + rowOrder.count() > 0);
        QCOMPARE(serviceRow(0).value(QStringLiteral("Name")).toString(), sentName);
        QCOMPARE(serviceRow(0).value(QStringLiteral("OrdinalNumber")).toInt(), sentOrder.toInt());
    }

    // The wall sorts by number once the pause after the change is over; the pause holds nothing meanwhile.
    void theWallFollowsAfterThePause()
    {
        QVERIFY(tile(0)->order() > 0);
        bool pausing = false;
        QMetaObject::Connection seen = connect(listRow(ids.at(1)).data(), &PListItem::orderChanged, this, [&] {
            // Right after the registry has the new number, once the change has returned to the event loop.
            QMetaObject::invokeMethod(
                this,
                [&] {
                    auto* pause = window->findChild<QTimer*>(QStringLiteral("orderRelayoutTimer"));
                    pausing = pause && pause->isActive();
                },
                Qt::QueuedConnection);
        });
        edit(1, QStringLiteral("0"), QString(), Confirm::Button);
        QTRY_COMPARE(device(1)->getOrder(), 0);
        QTRY_VERIFY(pausing);
        disconnect(seen);
        QTRY_COMPARE(tile(1)->pos(), QPointF(0, 0));
        QVERIFY(tile(0)->pos() != QPointF(0, 0));
    }

    // Cancelled, or a number field left empty: nothing goes to the service (the next edit is the first call).
    void nothingSent_data()
    {
        QTest::addColumn<QString>("order");
        QTest::addColumn<int>("how");
        QTest::addColumn<QString>("notice");
        QTest::newRow("cancelled") << "5" << int(Confirm::Cancel) << QString();
        QTest::newRow("an empty number") << "" << int(Confirm::Button) << QStringLiteral("手机序号须为整数");
        QTest::newRow("a number beyond int") << "99999999999" << int(Confirm::Button) << QStringLiteral("手机序号须为整数");
    }

    void nothingSent()
    {
        QFETCH(QString, order);
        QFETCH(int, how);
        QFETCH(QString, notice);
        groupsfixture::NoticeWatcher notices;
        const QString nameBefore = device(0)->getName();
        edit(0, order, QStringLiteral("不该保存"), Confirm(how));
        QCOMPARE(notices.shown, notice.isEmpty() ? QStringList() : QStringList{QStringLiteral("提示: ") + notice});
        // A number of its own for each row: the registry has it once this edit's answer is in.
        static int next = 40;
        ++next;
        edit(0, QString::number(next), QString(), Confirm::Button);
        QTRY_COMPARE(device(0)->getOrder(), next);
        QCOMPARE(f.service.requests(routePath).size(), 1);
        QCOMPARE(device(0)->getName(), nameBefore);
    }

    // Last: the route refuses from here on.
    void aRefusalIsToldAndChangesNothing()
    {
        f.service.setRoute("POST", routePath, [](const ServiceRequest&) {
            return ServiceReply::json(QStringLiteral("名称含有不允许的字"), QJsonValue());
        });
        groupsfixture::NoticeWatcher notices;
        const QString nameBefore = device(0)->getName();
        const int orderBefore = device(0)->getOrder();
        edit(0, QStringLiteral("33"), QStringLiteral("新名字"), Confirm::Button);
        QTRY_COMPARE(notices.shown, QStringList{QStringLiteral("提示: 名称含有不允许的字")});
        QCOMPARE(device(0)->getName(), nameBefore);
        QCOMPARE(device(0)->getOrder(), orderBefore);
        QCOMPARE(tile(0)->name(), nameBefore);
    }
};

ORV_GL_TEST_MAIN(TestMainWindowOrder)
#include "tst_mainwindoworder.moc"
