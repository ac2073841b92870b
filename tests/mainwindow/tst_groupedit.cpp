// The group dialog under Xvfb: key capture in the key field, confirming and cancelling, placement at the
// pointer, and how it looks.

#include "groupedit.h"
#include "typing.h"
#include "visualcheck.h"


#include <QApplication>
#include <QCursor>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

// Sends key and mouse events to real GroupEdit dialogs and reads the outcome back through their
// getters, result code, position and size. A test builds its own parentless dialog, so no dialog
// state passes from one to the next. The mouse pointer is the exception: it outlives a test and
// decides where a dialog opens, so the tests that care about placement set it before show().
class TestGroupEdit : public QObject {
    Q_OBJECT

    static QLineEdit* field(GroupEdit& dialog, const char* name)
    {
        // Found by object name, so the strings passed in must match the names inside the dialog;
        // findChild returns null when none does.
        return dialog.findChild<QLineEdit*>(QLatin1String(name));
    }

private slots:
    void keyCapture_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("captured");
        const int ctrlAlt = int(Qt::ControlModifier | Qt::AltModifier);
        QTest::newRow("Ctrl+Alt+1") << int(Qt::Key_1) << ctrlAlt << "Ctrl+Alt+1";
        QTest::newRow("Shift+F5") << int(Qt::Key_F5) << int(Qt::ShiftModifier) << "Shift+F5";
        QTest::newRow("Meta+G") << int(Qt::Key_G) << int(Qt::MetaModifier) << "Meta+G";
        QTest::newRow("plain F8") << int(Qt::Key_F8) << 0 << "F8";
        QTest::newRow("Return is a key, not a confirmation") << int(Qt::Key_Return) << 0 << "Return";
        // With the keypad flag kept, QKeySequence would write a "Num+" part; the row expects the
        // flag dropped and Ctrl kept.
        QTest::newRow("keypad digit without its keypad flag") << int(Qt::Key_5) << int(Qt::ControlModifier | Qt::KeypadModifier)
                                                              << "Ctrl+5";
        QTest::newRow("Backspace empties") << int(Qt::Key_Backspace) << 0 << "";
        QTest::newRow("Delete empties") << int(Qt::Key_Delete) << 0 << "";
        // The modifier flag comes along with its own key, as in a real press, and must not leave a
        // half-finished "Shift+" behind.
        QTest::newRow("Shift alone empties") << int(Qt::Key_Shift) << int(Qt::ShiftModifier) << "";
        QTest::newRow("Control alone empties") << int(Qt::Key_Control) << int(Qt::ControlModifier) << "";
        QTest::newRow("Alt alone empties") << int(Qt::Key_Alt) << int(Qt::AltModifier) << "";
        QTest::newRow("Meta alone empties") << int(Qt::Key_Meta) << int(Qt::MetaModifier) << "";
        QTest::newRow("Super_L empties") << int(Qt::Key_Super_L) << 0 << "";
        QTest::newRow("Super_R empties") << int(Qt::Key_Super_R) << 0 << "";
    }

    void keyCapture()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, captured);
        GroupEdit dialog(nullptr);
        // A preset key, so that an empty result proves the press cleared the field and was not
        // merely ignored.
        dialog.setKey(QStringLiteral("Ctrl+Alt+Q"));
        QSignalSpy accepted(&dialog, &QDialog::accepted);
        QLineEdit* keyField = field(dialog, "lineEdit_key");
        showFocused(dialog, keyField);
        QTest::keyClick(keyField, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(dialog.key(), captured);
        // Return would normally trigger a dialog's default button; a count of zero shows the key
        // field consumed it.
        QCOMPARE(accepted.count(), 0);
    }

    // Outside the key field, and while it has no focus, keys are typed as usual.
    void otherFieldsType()
    {
        GroupEdit dialog(nullptr);
        QLineEdit* name = field(dialog, "lineEdit_name");
        showFocused(dialog, name);
        QTest::keyClicks(name, QStringLiteral("ab"));
        QCOMPARE(dialog.name(), QStringLiteral("ab"));
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
        // Handed straight to the filter while the name field has the focus; false means the event
        // goes on to its widget uncaptured.
        QVERIFY(!dialog.eventFilter(field(dialog, "lineEdit_key"), &press));
        QCOMPARE(dialog.key(), QString());
    }

    void confirmAndCancel()
    {
        GroupEdit confirmed(nullptr);
        QLineEdit* name = field(confirmed, "lineEdit_name");
        showFocused(confirmed, name);
        confirmed.setName(QStringLiteral("组"));
        QTest::keyClick(name, Qt::Key_Return);
        QCOMPARE(confirmed.result(), int(QDialog::Accepted));
        QCOMPARE(confirmed.name(), QStringLiteral("组"));

        GroupEdit cancelled(nullptr);
        cancelled.show();
        QVERIFY(QTest::qWaitForWindowExposed(&cancelled));
        QTest::mouseClick(cancelled.findChild<QPushButton*>(QStringLiteral("btn_cancle")), Qt::LeftButton);
        // A new QDialog's result is already 0, which equals Rejected, so it is the hidden window
        // that proves the click closed it.
        QCOMPARE(cancelled.result(), int(QDialog::Rejected));
        QVERIFY(cancelled.isHidden());

        cancelled.disableName(true);
        QVERIFY(!field(cancelled, "lineEdit_name")->isEnabled());
    }

    // At the pointer; moved up and left by its size where it would leave the screen.
    void placedAtThePointer_data()
    {
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<QPoint>("expected");
        QTest::newRow("room") << QPoint(100, 120) << QPoint(100, 120);
        // Each axis moves on its own and by the full dialog size, giving (1421, 683) here; in the
        // next row 100 + 317 fits the height, so only x changes. The same 379 x 317 is checked in
        // looksRight.
        QTest::newRow("bottom right") << QPoint(1800, 1000) << QPoint(1800 - 379, 1000 - 317);
        QTest::newRow("right") << QPoint(1800, 100) << QPoint(1800 - 379, 100);
    }

    void placedAtThePointer()
    {
        QFETCH(QPoint, pointer);
        QFETCH(QPoint, expected);
        QCursor::setPos(pointer);
        // The pointer must have arrived before the dialog is shown, since its position is compared
        // straight after show().
        QTRY_COMPARE(QCursor::pos(), pointer);
        GroupEdit dialog(nullptr);
        dialog.show();
        QCOMPARE(dialog.pos(), expected);
    }

    void looksRight()
    {
        // Moves the pointer away from the right edge, where the last placement row left it.
        QCursor::setPos(200, 200);
        GroupEdit dialog(nullptr);
        dialog.setAddTitle();
        dialog.setName(QStringLiteral("游戏组"));
        dialog.setKey(QStringLiteral("Ctrl+Alt+1"));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("添加分组名称与快捷键"));
        QCOMPARE(dialog.size(), QSize(379, 317));
        // Taken before the check below, so a failure there cannot skip the picture.
        visualcheck::keepPicture(&dialog, QStringLiteral("groupedit"));
        VERIFY_LOOKS_RIGHT(&dialog);
    }
};

QTEST_MAIN(TestGroupEdit)
#include "tst_groupedit.moc"
