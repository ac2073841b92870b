/*
 * Drives a PComboBox whose popup rows are check boxes: row 0 stands for all groups, the added
 * groups follow from row 1. The tests change the selection by clicking boxes, activating rows or
 * passing a text, then compare the boxes, the text in the line edit and the string sent by
 * selectionChange. The last tests cover clearing, the popup's height and which mouse presses open
 * it.
 */
#include "pcombobox.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QtTest>

namespace {

const QString allGroups = QStringLiteral("全部分组");

// The box at index i belongs to row i. The list is read afresh at each call, so it stays right
// after rows are added or cleared. It relies on the combo's view being a QListWidget with a check
// box set on each row.
QVector<QCheckBox*> boxes(PComboBox& combo)
{
    auto* list = qobject_cast<QListWidget*>(combo.view());
    QVector<QCheckBox*> result;
    for (int row = 0; row < list->count(); ++row)
        result << qobject_cast<QCheckBox*>(list->itemWidget(list->item(row)));
    return result;
}

// Row 0 already exists in a new combo, so the first text added here becomes row 1.
void fill(PComboBox& combo, const QStringList& rows)
{
    for (const QString& row : rows)
        combo.addItem(row);
}

QVector<bool> checkStates(PComboBox& combo)
{
    QVector<bool> states;
    for (QCheckBox* box : boxes(combo))
        states << box->isChecked();
    return states;
}

} // namespace

class TestPComboBox : public QObject {
    Q_OBJECT

private slots:
    void clickAnnounces_data()
    {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QList<int>>("clicks");
        // What the line edit shows and what is announced differ for one group: 未分组 is shown under
        // its own name but announced as noGroup. The count in brackets appears in neither.
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("announced");
        const QStringList groups{QStringLiteral("A(2)"), QStringLiteral("未分组(1)")};
        QTest::newRow("no group alone") << groups << QList<int>{2} << QStringLiteral("未分组") << QStringLiteral("noGroup");
        // Once both groups are checked, the name of row 0 replaces the list of names.
        QTest::newRow("every group") << groups << QList<int>{1, 2} << allGroups << allGroups;
        // The same box is clicked twice, so the selection ends empty, yet both clicks are
        // announced.
        QTest::newRow("none left") << groups << QList<int>{1, 1} << QString() << QString();
        QTest::newRow("blank before the count is trimmed")
            << QStringList{QStringLiteral("B (4)"), QStringLiteral("C")} << QList<int>{1} << QStringLiteral("B") << QStringLiteral("B");
        QTest::newRow("name starting with 未分组 keeps its name")
            << QStringList{QStringLiteral("未分组二(3)"), QStringLiteral("C")} << QList<int>{1}
            << QStringLiteral("未分组二") << QStringLiteral("未分组二");
        // Row 3 is clicked before row 1, but the names come out in row order, joined by
        // semicolons.
        QTest::newRow("two of three in row order")
            << QStringList{QStringLiteral("A(1)"), QStringLiteral("B(2)"), QStringLiteral("未分组(3)")} << QList<int>{3, 1}
            << QStringLiteral("A;未分组") << QStringLiteral("A;noGroup");
    }

    void clickAnnounces()
    {
        QFETCH(QStringList, rows);
        QFETCH(QList<int>, clicks);
        QFETCH(QString, shown);
        QFETCH(QString, announced);
        PComboBox combo;
        fill(combo, rows);
        QSignalSpy spy(&combo, &PComboBox::selectionChange);
        for (int row : clicks)
            boxes(combo)[row]->click();
        // One signal for each click, even where the click also changes the box of row 0, as the
        // second one in "every group" does.
        QCOMPARE(spy.count(), clicks.size());
        QCOMPARE(spy.last().at(0).toString(), announced);
        QCOMPARE(combo.currentSelection(), announced);
        QCOMPARE(combo.lineEdit()->text(), shown);
        QCOMPARE(combo.lineEdit()->toolTip(), shown);
        QCOMPARE(boxes(combo)[0]->isChecked(), announced == allGroups);
    }

    void emptyLineShowsPlaceholder()
    {
        PComboBox combo;
        fill(combo, {QStringLiteral("A")});
        QCOMPARE(combo.lineEdit()->placeholderText(), QStringLiteral("请选中要显示的分组"));
        QVERIFY(combo.lineEdit()->isReadOnly());
    }

    void withoutGroupsEverythingIsSelected()
    {
        PComboBox combo;
        combo.clearItems();
        QCOMPARE(boxes(combo).size(), 1);
        QSignalSpy spy(&combo, &PComboBox::selectionChange);
        // With no group left there is nothing to check, but the call still announces all groups
        // once.
        combo.setSelectAll();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.last().at(0).toString(), allGroups);
    }

    void allRowBoxChecksAndClears()
    {
        PComboBox combo;
        fill(combo, {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
        QSignalSpy spy(&combo, &PComboBox::selectionChange);
        boxes(combo)[0]->click();
        QCOMPARE(checkStates(combo), (QVector<bool>{true, true, true, true}));
        QCOMPARE(spy.last().at(0).toString(), allGroups);
        boxes(combo)[0]->click();
        QCOMPARE(checkStates(combo), (QVector<bool>{false, false, false, false}));
        // Three groups flipped by two clicks on row 0 make 6 signals: each group announces its own
        // change, and the last signal carries the final state.
        QCOMPARE(spy.count(), 6);
        QCOMPARE(spy.last().at(0).toString(), QString());
    }

    void activatingAllRowFlipsEveryGroup()
    {
        PComboBox combo;
        fill(combo, {QStringLiteral("A"), QStringLiteral("B")});
        combo.setSelectAll();
        QSignalSpy spy(&combo, &PComboBox::selectionChange);
        // Emitting the signal stands for the user choosing the row itself rather than its box.
        // Both groups were checked, so both are cleared, with one signal each.
        emit combo.activated(0);
        QCOMPARE(checkStates(combo), (QVector<bool>{false, false, false}));
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.last().at(0).toString(), QString());
        // Row 2 is B, as row 0 is the all row and A is row 1. Here just that group flips.
        emit combo.activated(2);
        QCOMPARE(checkStates(combo), (QVector<bool>{false, false, true}));
        QCOMPARE(spy.last().at(0).toString(), QStringLiteral("B"));
    }

    void setSelectionText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVector<bool>>("checked");
        QTest::addColumn<QString>("announced");
        QTest::addColumn<QString>("shown");
        // Rows: "全部分组", "A(3)", "未分组(1)", "B (4)", "未分组二(2)".
        QTest::newRow("counts are ignored") << QStringLiteral("A;noGroup") << QVector<bool>{false, true, true, false, false}
                                            << QStringLiteral("A;noGroup") << QStringLiteral("A;未分组");
        QTest::newRow("all groups") << allGroups << QVector<bool>{true, true, true, true, true} << allGroups << allGroups;
        // The row reads "B (4)"; count and blank are dropped before the names are compared, so
        // plain B finds it.
        QTest::newRow("trimmed like a click") << QStringLiteral("B") << QVector<bool>{false, false, false, true, false}
                                              << QStringLiteral("B") << QStringLiteral("B");
        // This name begins with 未分组 but must match as a whole, so neither the no-group row is
        // checked nor noGroup announced.
        QTest::newRow("no-group key only as a whole name")
            << QStringLiteral("未分组二") << QVector<bool>{false, false, false, false, true} << QStringLiteral("未分组二")
            << QStringLiteral("未分组二");
        // Neither the order of the names nor the semicolon at the end matters; naming all four
        // groups also checks row 0.
        QTest::newRow("naming every group") << QStringLiteral("B;noGroup;A;未分组二;") << QVector<bool>{true, true, true, true, true}
                                            << allGroups << allGroups;
        QTest::newRow("nothing") << QString() << QVector<bool>{false, false, false, false, false} << QString() << QString();
    }

    void setSelectionText()
    {
        QFETCH(QString, text);
        QFETCH(QVector<bool>, checked);
        QFETCH(QString, announced);
        QFETCH(QString, shown);
        PComboBox combo;
        fill(combo, {QStringLiteral("A(3)"), QStringLiteral("未分组(1)"), QStringLiteral("B (4)"), QStringLiteral("未分组二(2)")});
        // Group A is checked beforehand to show that the text replaces the old selection instead
        // of adding to it: the row for "B" expects A unchecked. The spy is created afterwards, so
        // this click is not counted.
        boxes(combo)[1]->click();
        QSignalSpy spy(&combo, &PComboBox::selectionChange);
        combo.setSelectionText(text);
        QCOMPARE(checkStates(combo), checked);
        // The whole text makes one signal, however many boxes change, unlike a click on row 0.
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.last().at(0).toString(), announced);
        QCOMPARE(combo.lineEdit()->text(), shown);
    }

    void clearKeepsAllRow()
    {
        PComboBox combo;
        fill(combo, {QStringLiteral("A"), QStringLiteral("B")});
        boxes(combo)[1]->click();
        combo.clearItems();
        QCOMPARE(boxes(combo).size(), 1);
        QCOMPARE(boxes(combo)[0]->text(), allGroups);
        QCOMPARE(combo.currentSelection(), QString());
        QVERIFY(combo.lineEdit()->text().isEmpty());
        // Adding after a clear must continue behind the all row that was kept, which gives two
        // rows.
        fill(combo, {QStringLiteral("C")});
        QCOMPARE(boxes(combo).size(), 2);
    }

    void popupHeightIsCapped_data()
    {
        QTest::addColumn<int>("rows");
        QTest::newRow("10 rows") << 10;
        QTest::newRow("25 rows") << 25;
    }

    void popupHeightIsCapped()
    {
        QFETCH(int, rows);
        PComboBox combo;
        // Starts at 1 because the all row counts too: 10 rows are that one and 9 groups.
        for (int group = 1; group < rows; ++group)
            combo.addItem(QStringLiteral("G%1").arg(group));
        combo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&combo));
        QTest::mouseClick(combo.lineEdit(), Qt::LeftButton);
        QTRY_VERIFY(combo.view()->isVisible());
        // The height of a row depends on style and font, so it is measured. With rows of 20 px, 10
        // of them would give 200, while 25 would need 500 and be held at 342.
        const int rowHeight = combo.view()->visualRect(combo.model()->index(0, 0)).height();
        QCOMPARE(combo.view()->height(), std::min(rows * rowHeight, 342));
    }

    void onlyLeftPressOpensPopup()
    {
        PComboBox combo;
        fill(combo, {QStringLiteral("A")});
        combo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&combo));
        QTest::mouseClick(combo.lineEdit(), Qt::RightButton);
        QVERIFY(!combo.view()->isVisible());
        // Disabled, the combo must ignore even the left button, which opens the popup in the test
        // above.
        combo.setEnabled(false);
        QTest::mouseClick(combo.lineEdit(), Qt::LeftButton);
        QVERIFY(!combo.view()->isVisible());
    }
};

QTEST_MAIN(TestPComboBox)
#include "tst_pcombobox.moc"
