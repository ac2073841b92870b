/*
 * Drives the phrase panel through its widgets and compares the table with what reaches
 * set_cloud.ini in a temporary working directory. The slots run in declaration order and share one
 * process and one file, so each starts from the phrases the one before left: 在吗 after fileCases,
 * 在吗？ after the edit, then three phrases, then 新的. Helpers that answer a modal box are armed
 * before the action that raises it, because the checks right after that action expect the box to
 * be gone.
 */
#include "modaldriver.h"
#include "phrasestore.h"
#include "shortmsg.h"
#include "visualcheck.h"

#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include <memory>

class TestShortMsg : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

    // The widgets are found by object name: if one is renamed in the panel, findChild returns null
    // here and the helpers built on it break.
    static QTableWidget* table(ShortMsg& panel) { return panel.findChild<QTableWidget*>(QStringLiteral("tableWidget")); }
    static QTextEdit* editor(ShortMsg& panel) { return panel.findChild<QTextEdit*>(QStringLiteral("textEdit")); }
    static QPushButton* button(ShortMsg& panel, const char* name)
    {
        return panel.findChild<QPushButton*>(QLatin1String(name));
    }

    // The phrases in order; a row whose number cell is not its 1-based number is marked.
    static QStringList shown(ShortMsg& panel)
    {
        QStringList phrases;
        for (int row = 0; row < table(panel)->rowCount(); ++row) {
            // Row 0 must carry "1", row 1 "2". The mark on a wrong number makes the list
            // comparison fail, so each check of the phrases also checks the numbering, for
            // instance after a row was deleted.
            const bool numbered = table(panel)->item(row, 0)->text() == QString::number(row + 1);
            phrases << (numbered ? QString() : QStringLiteral("misnumbered: ")) + table(panel)->item(row, 1)->text();
        }
        return phrases;
    }

    static QVariant stored(const QString& key)
    {
        // The relative file name resolves against the working directory, which initTestCase has
        // moved into `dir`.
        return QSettings(QStringLiteral("set_cloud.ini"), QSettings::IniFormat).value(QStringLiteral("ShortMsg/") + key);
    }

    // Answers the next box with its first button ("确定") or by closing it.
    void answerNextBox(QObject* context, bool confirm)
    {
        // When confirming finds no visible 确定 button, the box is closed instead of being left
        // open.
        onModal(context, [confirm](QWidget* modal) {
            for (QPushButton* candidate : modal->findChildren<QPushButton*>()) {
                if (confirm && candidate->text() == QStringLiteral("确定") && candidate->isVisible()) {
                    candidate->click();
                    // The click may already have ended the box, so close() must not follow it.
                    return;
                }
            }
            modal->close();
        });
    }

    void rightClickRow(ShortMsg& panel, int row)
    {
        // A negative row leaves the selection as the caller set it.
        if (row >= 0)
            table(panel)->selectRow(row);
        // The point is the same whether or not a row is selected, so the selection is what tells
        // the panel which phrase is meant.
        emit table(panel)->customContextMenuRequested(QPoint(5, 5));
    }

    // The view takes a double click only on the cell its press went to.
    static void doubleClickCell(ShortMsg& panel, int row, int column)
    {
        QTableWidget* view = table(panel);
        // visualRect is in viewport coordinates, which is why the clicks go to the viewport and
        // not to the table itself.
        const QPoint centre = view->visualRect(view->model()->index(row, column)).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, centre);
    }

    static void type(ShortMsg& panel, const QString& text)
    {
        // Whether the text is added or replaces a phrase depends on the panel's mode: btn_add
        // before this call adds, a double click on a row edits that row.
        editor(panel)->setPlainText(text);
        button(panel, "btn_create")->click();
    }

    std::unique_ptr<ShortMsg> shownPanel()
    {
        auto panel = std::make_unique<ShortMsg>();
        panel->show();
        // A panel that is not exposed in time is only reported; the slot goes on with it.
        if (!QTest::qWaitForWindowExposed(panel.get()))
            qWarning("panel not exposed");
        return panel;
    }

private slots:
    // The store reads the file once per process: the file is there before the first panel.
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(QDir::setCurrent(dir.path()));
        QSettings settings(QStringLiteral("set_cloud.ini"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("ShortMsg/count"), 2);
        settings.setValue(QStringLiteral("ShortMsg/0"), QStringLiteral("你好"));
        settings.setValue(QStringLiteral("ShortMsg/1"), QStringLiteral("在吗"));
        // Key 2 lies outside the count of 2, which covers keys 0 and 1, so it must neither be
        // shown nor be touched by a later save.
        settings.setValue(QStringLiteral("ShortMsg/2"), QStringLiteral("旧的"));
    }

    void fileCases()
    {
        auto panel = shownPanel();
        QCOMPARE(shown(*panel), (QStringList{"你好", "在吗"}));
        QObject driver;
        answerNextBox(&driver, true);
        // Deleting row 0 moves 在吗 from key 1 to key 0 and lowers the count from 2 to 1.
        rightClickRow(*panel, 0);
        QCOMPARE(shown(*panel), QStringList{"在吗"});
        QCOMPARE(stored(QStringLiteral("count")).toInt(), 1);
        QCOMPARE(stored(QStringLiteral("0")).toString(), QStringLiteral("在吗"));
        QCOMPARE(stored(QStringLiteral("1")).toString(), QStringLiteral("在吗")); // beyond the count: untouched
        QCOMPARE(stored(QStringLiteral("2")).toString(), QStringLiteral("旧的"));
    }

    void clickCopiesAndHandsOver()
    {
        auto panel = shownPanel();
        QSignalSpy handed(panel.get(), &ShortMsg::ShortMsgChanged);
        // The phrase must come from column 1 of the clicked row, not from the clicked cell, whose
        // text is "1".
        emit table(*panel)->itemClicked(table(*panel)->item(0, 0)); // the number cell
        QCOMPARE(handed.count(), 1);
        QCOMPARE(handed.first().first().toString(), QStringLiteral("在吗"));
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("在吗"));
    }

    void editorOpensOnTheNumberCell()
    {
        auto panel = shownPanel();
        doubleClickCell(*panel, 0, 0);
        QCOMPARE(editor(*panel)->toPlainText(), QStringLiteral("在吗"));
        QCOMPARE(button(*panel, "btn_create")->text(), QStringLiteral("确定修改"));
        QCOMPARE(panel->width(), 445);
        visualcheck::keepPicture(panel.get(), QStringLiteral("shortmsg-editor"));
        VERIFY_LOOKS_RIGHT(panel.get());
        type(*panel, QString()); // empty: nothing changes
        QCOMPARE(shown(*panel), QStringList{"在吗"});
        // The empty confirmation must have left the panel editing row 0: had it fallen back to
        // creating, this would give two phrases instead of one.
        type(*panel, QStringLiteral("在吗？"));
        QCOMPARE(shown(*panel), QStringList{"在吗？"});
        button(*panel, "btn_cancle")->click();
        QCOMPARE(panel->width(), 220);
        QCOMPARE(panel->windowTitle(), QStringLiteral("快捷话术"));
        VERIFY_LOOKS_RIGHT(panel.get());
    }

    void rightClickWithoutSelectionResetsTheEditor()
    {
        auto panel = shownPanel();
        doubleClickCell(*panel, 0, 1);
        QCOMPARE(button(*panel, "btn_create")->text(), QStringLiteral("确定修改"));
        // The editor is still in edit mode here; the right click without a row has to bring it
        // back to creating and delete nothing.
        table(*panel)->clearSelection();
        QObject driver;
        answerNextBox(&driver, true); // none is expected
        rightClickRow(*panel, -1);
        QCOMPARE(button(*panel, "btn_create")->text(), QStringLiteral("创建话术"));
        QCOMPARE(shown(*panel), QStringList{"在吗？"});
    }

    void twoPanelsKeepEveryPhrase()
    {
        auto first = shownPanel();
        // Both panels exist before either adds. If the second saved from a list of its own taken
        // at this point, 甲 would be lost.
        auto second = shownPanel();
        button(*first, "btn_add")->click();
        type(*first, QStringLiteral("甲"));
        button(*second, "btn_add")->click();
        type(*second, QStringLiteral("乙"));
        const QStringList all{"在吗？", "甲", "乙"};
        QCOMPARE(shown(*first), all);
        QCOMPARE(shown(*second), all);
        QCOMPARE(stored(QStringLiteral("count")).toInt(), 3);
        QCOMPARE(stored(QStringLiteral("2")).toString(), QStringLiteral("乙"));
    }

    void confirmationAfterClearingAdds()
    {
        auto panel = shownPanel();
        // Edit mode now points at row 1, which the clearing removes. The text typed afterwards
        // must become a new phrase and not be written to that vanished row.
        doubleClickCell(*panel, 1, 1);
        QObject driver;
        answerNextBox(&driver, true);
        button(*panel, "btn_clear")->click();
        QCOMPARE(shown(*panel), QStringList());
        QCOMPARE(stored(QStringLiteral("count")).toInt(), 0);
        type(*panel, QStringLiteral("新的"));
        QCOMPARE(shown(*panel), QStringList{"新的"});
    }

    void cancelledClearKeepsThePhrases()
    {
        auto panel = shownPanel();
        QObject driver;
        // Closing the box without 确定 counts as a refusal, so the phrase left by the previous slot
        // stays.
        answerNextBox(&driver, false);
        button(*panel, "btn_clear")->click();
        QCOMPARE(shown(*panel), QStringList{"新的"});
    }
};

QTEST_MAIN(TestShortMsg)
#include "tst_shortmsg.moc"
