// The order and name dialog under Xvfb: what the fields take, confirming with Return from either field or
// the button, cancelling, placement at the pointer, and how it looks.

#include "orderedit.h"
#include "typing.h"
#include "visualcheck.h"

#include <QCursor>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

// Exercises the dialog through its real widgets, looked up by object name, and reads the outcome
// back through order(), name() and result(). The setters fill the fields, while the getters return
// only what a confirmation has taken, so the tests check both sides separately. Each test builds
// its own dialog, so no text or result carries over, but the pointer is shared by the whole
// screen, and the tests that depend on it set it first.
class TestOrderEdit : public QObject {
    Q_OBJECT

    static QLineEdit* field(OrderEdit& dialog, const QString& name) { return dialog.findChild<QLineEdit*>(name); }

private slots:
    void typing_data()
    {
        QTest::addColumn<QString>("fieldName");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        const QString order = QStringLiteral("lineEdit_order");
        const QString name = QStringLiteral("lineEdit_name");
        QTest::newRow("order: a typo's letter is not taken") << order << "12a" << "12";
        QTest::newRow("order: letters, signs and spaces are not taken") << order << "a1 -2+b3" << "123";
        // Sixty characters are typed so that the input runs past the limit: the first 47 stay and
        // the other 13 are dropped.
        QTest::newRow("order: at most 47 digits") << order << QString(60, QLatin1Char('9')) << QString(47, QLatin1Char('9'));
        QTest::newRow("name: any text") << name << QStringLiteral("&=+ 中文%") << QStringLiteral("&=+ 中文%");
        QTest::newRow("name: at most 47 characters") << name << QString(60, QLatin1Char('x')) << QString(47, QLatin1Char('x'));
    }

    void typing()
    {
        QFETCH(QString, fieldName);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        OrderEdit dialog(nullptr);
        QLineEdit* edit = field(dialog, fieldName);
        showFocused(dialog, edit);
        typeText(edit, typed);
        QCOMPARE(edit->text(), shown);
    }

    void confirming_data()
    {
        // Each value is the object name of the widget that confirms, so the test can look it up
        // directly.
        QTest::addColumn<QString>("how");
        QTest::newRow("Return in the order field") << "lineEdit_order";
        QTest::newRow("Return in the name field") << "lineEdit_name";
        QTest::newRow("the button") << "btn_ok";
    }

    // The texts are taken as they are at the confirmation; before it they read empty.
    void confirming()
    {
        QFETCH(QString, how);
        OrderEdit dialog(nullptr);
        dialog.setOrder(QStringLiteral("7"));
        dialog.setName(QStringLiteral("云手机"));
        QLineEdit* name = field(dialog, QStringLiteral("lineEdit_name"));
        showFocused(dialog, name);
        QTest::keyClicks(name, QStringLiteral("A"));
        // The fields already hold "7" and "云手机A" here, yet the getter is still empty, which shows
        // that it does not read the field live.
        QCOMPARE(dialog.order(), QString());
        if (how == QLatin1String("btn_ok"))
            QTest::mouseClick(dialog.findChild<QPushButton*>(how), Qt::LeftButton);
        else
            QTest::keyClick(field(dialog, how), Qt::Key_Return);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.order(), QStringLiteral("7"));
        QCOMPARE(dialog.name(), QStringLiteral("云手机A"));
    }

    void cancelling()
    {
        OrderEdit dialog(nullptr);
        dialog.setOrder(QStringLiteral("7"));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("btn_cancle")), Qt::LeftButton);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(dialog.isHidden());
        // The "7" given to setOrder never comes back: cancelling takes no text, so a caller cannot
        // mistake it for a confirmed order.
        QCOMPARE(dialog.order(), QString());
    }

    // At the pointer; moved up and left by its size where it would leave the screen.
    void placedAtThePointer_data()
    {
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<QPoint>("expected");
        // The two axes are judged separately. With the dialog's 377 x 327, a pointer at (1800,
        // 1000) gives (1423, 673), while at (100, 1000) only y changes, giving (100, 673).
        QTest::newRow("room") << QPoint(100, 120) << QPoint(100, 120);
        QTest::newRow("bottom right") << QPoint(1800, 1000) << QPoint(1800 - 377, 1000 - 327);
        QTest::newRow("bottom") << QPoint(100, 1000) << QPoint(100, 1000 - 327);
    }

    void placedAtThePointer()
    {
        QFETCH(QPoint, pointer);
        QFETCH(QPoint, expected);
        QCursor::setPos(pointer);
        // The pointer must have arrived before the dialog is created, or the dialog could be
        // placed at the old position.
        QTRY_COMPARE(QCursor::pos(), pointer);
        OrderEdit dialog(nullptr);
        dialog.show();
        QCOMPARE(dialog.pos(), expected);
    }

    void looksRight()
    {
        QCursor::setPos(200, 200);
        OrderEdit dialog(nullptr);
        dialog.setOrder(QStringLiteral("12"));
        dialog.setName(QStringLiteral("游戏手机 12"));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("修改设备序号与名称"));
        // The placement rows subtract this same size, so a change to it must be made there too.
        QCOMPARE(dialog.size(), QSize(377, 327));
        visualcheck::keepPicture(&dialog, QStringLiteral("orderedit"));
        VERIFY_LOOKS_RIGHT(&dialog);
    }
};

QTEST_MAIN(TestOrderEdit)
#include "tst_orderedit.moc"
