// Windows that belong to another window: above it in the X server's stacking with the focus once shown, also
// over a window kept on top, a modal one, one whose owner changes while it is shown; a window of its own the
// user opens comes forward; the boxes of a window show one after the other.

#include "gltestmain.h"
#include "boxqueue.h"
#include "ownedwindows.h"
#include "screenframe.h"

#include <QApplication>
#include <QPointer>
#include <QWindow>
#include <QtTest>

#include <memory>

namespace {

// A frameless top-level window as the client's are, with a title for the stacking's messages.
std::unique_ptr<QWidget> newWindow(const QString& title, QWidget* parent = nullptr,
                                   Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint)
{
    auto window = std::make_unique<QWidget>(parent, flags);
    window->setWindowTitle(title);
    window->resize(400, 300);
    return window;
}

void showAt(QWidget* window, QPoint at)
{
    window->move(at);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
}

// `box` stands above `owner` and has the focus, as the X server tells.
void expectInFront(QWidget* box, QWidget* owner)
{
    QTRY_VERIFY_STACKED_ABOVE(box, owner);
    QTRY_VERIFY2_WITH_TIMEOUT(QApplication::activeWindow() == box, qPrintable(screenframe::stacking()), 10000);
}

} // namespace

class TestOwnedWindows : public QObject {
    Q_OBJECT

private slots:
    // The owner in use, another window of the client active meanwhile: the box opens above its owner, over
    // the other window, with the focus. Its owner may stay on top, the box may be modal.
    void aBoxOpensAboveItsOwnerWithTheFocus_data()
    {
        QTest::addColumn<bool>("ownerOnTop");
        QTest::addColumn<bool>("modal");
        QTest::newRow("plain") << false << false;
        QTest::newRow("owner kept on top") << true << false;
        QTest::newRow("modal") << false << true;
        QTest::newRow("modal over an owner kept on top") << true << true;
    }

    void aBoxOpensAboveItsOwnerWithTheFocus()
    {
        QFETCH(bool, ownerOnTop);
        QFETCH(bool, modal);
        Qt::WindowFlags ownerFlags = Qt::Window | Qt::FramelessWindowHint;
        if (ownerOnTop)
            ownerFlags |= Qt::WindowStaysOnTopHint;
        const auto owner = newWindow(QStringLiteral("owner"), nullptr, ownerFlags);
        showAt(owner.get(), QPoint(100, 100));
        const auto other = newWindow(QStringLiteral("other"));
        showAt(other.get(), QPoint(300, 200));
        other->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), other.get());

        const auto box = newWindow(QStringLiteral("box"), owner.get());
        belongTo(box.get(), owner.get());
        QCOMPARE(box->windowType(), Qt::Dialog);
        QVERIFY(box->windowFlags() & Qt::FramelessWindowHint);
        if (modal)
            box->setWindowModality(Qt::WindowModal);
        showAt(box.get(), QPoint(150, 150));
        QCOMPARE(box->windowHandle()->transientParent(), owner->windowHandle());
        expectInFront(box.get(), owner.get());
        QTRY_VERIFY_STACKED_ABOVE(box.get(), other.get());
    }

    // Named owner of a shown box, another window keeps it above itself; raised, the first owner does not
    // cover it. A window manager keeps that order: without one nothing does.
    void aShownBoxFollowsItsNewOwner()
    {
        if (!screenframe::underWindowManager())
            QSKIP("without a window manager nothing keeps a window above another that is raised later");
        const auto first = newWindow(QStringLiteral("first owner"));
        showAt(first.get(), QPoint(100, 100));
        const auto second = newWindow(QStringLiteral("second owner"));
        showAt(second.get(), QPoint(200, 150));
        const auto box = newWindow(QStringLiteral("box"), first.get());
        belongTo(box.get(), first.get());
        showAt(box.get(), QPoint(250, 200));
        expectInFront(box.get(), first.get());

        belongTo(box.get(), second.get());
        QCOMPARE(box->windowHandle()->transientParent(), second->windowHandle());
        second->raise();
        second->activateWindow();
        QTRY_VERIFY_STACKED_ABOVE(box.get(), second.get());
        first->raise();
        first->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), first.get());
        QTRY_VERIFY_STACKED_ABOVE(first.get(), second.get());
        QTRY_VERIFY_STACKED_ABOVE(box.get(), second.get());
    }

    // A window of its own (no parent, no owner) opened while another window has the focus comes forward with
    // the focus, each time it is shown.
    void aWindowOfItsOwnComesForward()
    {
        const auto main = newWindow(QStringLiteral("main"));
        showAt(main.get(), QPoint(0, 0));
        const auto own = newWindow(QStringLiteral("own"));
        comeForwardWhenShown(own.get());
        QCOMPARE(own->windowType(), Qt::Window);
        for (int showing = 0; showing < 2; ++showing) {
            main->activateWindow();
            QTRY_COMPARE(QApplication::activeWindow(), main.get());
            showAt(own.get(), QPoint(100, 50));
            expectInFront(own.get(), main.get());
            own->hide();
        }
    }

    // A box waits while another box of its window, or of a window that belongs to it, waits for an answer, and
    // opens once that one closed; minimised, that one still waits. Boxes of another window do not hold it back.
    void boxesOfOneWindowShowOneAfterTheOther()
    {
        const auto owner = newWindow(QStringLiteral("owner"));
        showAt(owner.get(), QPoint(0, 0));
        const auto dialog = newWindow(QStringLiteral("dialog"), owner.get());
        belongTo(dialog.get(), owner.get());
        showAt(dialog.get(), QPoint(40, 40));
        const auto stranger = newWindow(QStringLiteral("stranger"));
        const auto strangersBox = newWindow(QStringLiteral("stranger's box"), stranger.get());
        belongTo(strangersBox.get(), stranger.get());
        BoxQueue::openInTurn(strangersBox.get());
        QVERIFY(strangersBox->isVisible());

        const auto first = newWindow(QStringLiteral("first"), owner.get());
        const auto second = newWindow(QStringLiteral("second"), dialog.get());
        belongTo(first.get(), owner.get());
        belongTo(second.get(), dialog.get());
        BoxQueue::openInTurn(first.get());
        QVERIFY(first->isVisible());
        BoxQueue::openInTurn(second.get());
        QVERIFY(BoxQueue::waitsForTurn(second.get()));
        first->showMinimized();
        QCoreApplication::processEvents();
        QVERIFY(!second->isVisible());

        first->close();
        // Some window managers (openbox) minimise a box's whole window with it; the next box then waits until the
        // user brings the window back.
        QTRY_VERIFY_WITH_TIMEOUT(second->isVisible() || dialog->isMinimized() || owner->isMinimized(), 15000);
        if (!second->isVisible()) {
            owner->showNormal();
            dialog->showNormal();
        }
        QTRY_VERIFY_WITH_TIMEOUT(second->isVisible(), 15000);
        QVERIFY(!BoxQueue::waitsForTurn(second.get()));
        second->close();
        strangersBox->close();
    }

    // A box waiting for a window that goes is dropped with it.
    void aWaitingBoxGoesWithItsWindow()
    {
        auto owner = newWindow(QStringLiteral("owner"));
        owner->show();
        auto* open = newWindow(QStringLiteral("open"), owner.get()).release(); // deleted with its parent
        auto* waiting = newWindow(QStringLiteral("waiting"), owner.get()).release();
        belongTo(open, owner.get());
        belongTo(waiting, owner.get());
        BoxQueue::openInTurn(open);
        BoxQueue::openInTurn(waiting);
        const QPointer<QWidget> gone(waiting);
        owner.reset(); // its open box closes as it goes
        QCoreApplication::processEvents();
        QVERIFY(!gone);
    }
};

ORV_GL_TEST_MAIN(TestOwnedWindows)
#include "tst_ownedwindows.moc"
