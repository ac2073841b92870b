// The real main window's title area over the test service: the contact labels packed from the right, the
// tutor's card under the pointer, the account texts of the title bar, the cover picture, the presses on the
// labels and the announcement shown once the window is visible.

#include "gltestmain.h"
#include "accountroutes.h"
#include "appoptions.h"
#include "contactwx.h"
#include "coverwidget2.h"
#include "globals.h"
#include "imagebutton.h"
#include "mainwindowfixture.h"
#include "modaldriver.h"
#include "mymessagebox.h"
#include "onlincontact.h"
#include "pictextlabel.h"
#include "serviceaccount.h"
#include "titlebar.h"
#include "visualcheck.h"

#include <QCursor>
#include <QLabel>
#include <QSignalSpy>
#include <QTimer>

using namespace mainwindowfixture;

namespace {

const QString demoName = QStringLiteral("测试用户");

QLabel* contactLabel(QWidget* window, const char* name)
{
    return window->findChild<QLabel*>(QLatin1String(name), Qt::FindDirectChildrenOnly);
}

TitleBar* titleOf(QWidget* window)
{
    return window->findChild<TitleBar*>(QStringLiteral("CTitleBar"));
}

// With ORV_SHOT_DIR set, `area` of the window goes there as <name>.png.
void keepArea(QWidget* window, const QRect& area, const QString& name)
{
    const QString dir = qEnvironmentVariable("ORV_SHOT_DIR");
    if (!dir.isEmpty())
        window->grab(area).save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

// The pointer over `widget`'s centre, or far from every label.
void pointAt(QWidget* widget)
{
    QCursor::setPos(widget->mapToGlobal(widget->rect().center()));
}

void pointAway(QWidget* window)
{
    QCursor::setPos(window->mapToGlobal(QPoint(window->width() / 2, window->height() / 2)));
}

} // namespace

class TestMainWindowContact : public QObject {
    Q_OBJECT
    Fixture fixture;

    // A window shown at 1400 x 900 whose account data has arrived.
    std::unique_ptr<MainWindow> shownWindow()
    {
        auto window = signedInWindow();
        window->resize(1400, 900);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            return nullptr;
        return window;
    }

    static bool accountArrived(QWidget* window) { return titleOf(window)->accountText == demoName; }

private slots:
    void initTestCase()
    {
        fixture.start();
        AppOptions::instance().rb_main_float.set(true); // the window stays hidden until a test shows it
    }

    void init() { fixture.prepare(); }

    void cleanup()
    {
        fixture.service.account().setTutorCode(true);
        fixture.service.account().setAnnouncement(QString(), QString());
        QCursor::setPos(5, 1075);
    }

    void labelsTitleAndCover()
    {
        AppOptions::instance().qqGroup.set(QStringLiteral("123456789"));
        auto window = shownWindow();
        QVERIFY(window);
        QTRY_VERIFY_WITH_TIMEOUT(accountArrived(window.get()), 15000);
        TitleBar* title = titleOf(window.get());
        QCOMPARE(title->idText, QStringLiteral("1001"));
        QCOMPARE(title->websiteText, productSiteDomain());

        // From the title bar's buttons leftwards, 36 px high at y 0: 1400 - 138 - 80 = 1182 for the tutor.
        const char* const order[] = {"tutorLabel", "serviceLabel", "speakerLabel", "qqGroupLabel"};
        const int widths[] = {80, 215, 100, 160};
        int right = 1400 - 138;
        for (int i = 0; i < 4; ++i) {
            QLabel* label = contactLabel(window.get(), order[i]);
            QVERIFY2(label, order[i]);
            QVERIFY(label->isVisible());
            QVERIFY(label->width() >= widths[i]);
            QCOMPARE(label->geometry(), QRect(right - label->width(), 0, label->width(), 36));
            QVERIFY(label->styleSheet().contains(QStringLiteral("#f6f6f6")));
            right -= label->width();
        }
        QCOMPARE(contactLabel(window.get(), "tutorLabel")->x(), 1182);
        QCOMPARE(contactLabel(window.get(), "tutorLabel")->text(), QStringLiteral("专属导师"));
        QCOMPARE(contactLabel(window.get(), "qqGroupLabel")->text(), QStringLiteral("QQ交流群:123456789"));
        QVERIFY(qobject_cast<PicTextLabel*>(contactLabel(window.get(), "serviceLabel")));
        // A picture label draws its caption beside the picture's square, in what is left of its width: whole.
        const QPair<const char*, QString> captions[] = {{"serviceLabel", QStringLiteral("点我联系24小时在线客服")},
                                                         {"speakerLabel", QStringLiteral("系统公告")}};
        for (const auto& [name, caption] : captions) {
            QLabel* label = contactLabel(window.get(), name);
            QVERIFY2(visualcheck::textFits(caption, QFont(QStringLiteral("仿宋"), 12),
                                           QSizeF(label->width() - label->height(), label->height())),
                     name);
        }
        QCOMPARE(contactLabel(window.get(), "speakerLabel")->textInteractionFlags(), Qt::TextBrowserInteraction);
        QVERIFY(contactLabel(window.get(), "speakerLabel")->openExternalLinks());

        // Wider, the labels follow the right edge.
        window->resize(1600, 900);
        QTRY_COMPARE(contactLabel(window.get(), "tutorLabel")->x(), 1600 - 138 - 80);

        // The account may claim a free phone: the cover offers it.
        auto* cover = window->findChild<CoverWidget2*>();
        auto* button = cover->findChild<ImageButton*>(QStringLiteral("widget"));
        const QImage shown = button->grab().toImage();
        cover->setClaimFreeProduct(false);
        QVERIFY(button->grab().toImage() != shown);
        cover->setClaimFreeProduct(true);
        QCOMPARE(button->grab().toImage(), shown);
    }

    // The card follows the pointer over the tutor's label, under it with its picture; without a tutor code
    // there is neither label nor card.
    void tutorCard_data()
    {
        QTest::addColumn<bool>("tutorCode");
        QTest::newRow("tutor code") << true;
        QTest::newRow("no tutor code") << false;
    }

    void tutorCard()
    {
        QFETCH(bool, tutorCode);
        fixture.service.account().setTutorCode(tutorCode);
        auto window = shownWindow();
        QVERIFY(window);
        QTRY_VERIFY_WITH_TIMEOUT(accountArrived(window.get()), 15000);
        QLabel* tutor = contactLabel(window.get(), "tutorLabel");
        auto* card = window->findChild<ContactWX*>();
        QLabel* service = contactLabel(window.get(), "serviceLabel");
        if (!tutorCode) {
            QVERIFY(!tutor);
            QVERIFY(!card);
            QVERIFY(service->width() >= 215);
            QCOMPARE(service->x(), 1400 - 138 - service->width());
            return;
        }
        QVERIFY(tutor && card);
        QVERIFY(card->isHidden());
        QCOMPARE(card->entries().size(), 1);
        QCOMPARE(card->entries().first().name, QStringLiteral("微信扫码添加专属导师"));
        QTRY_VERIFY_WITH_TIMEOUT(!card->entries().first().image.isNull(), 15000);

        pointAt(tutor);
        QTRY_VERIFY_WITH_TIMEOUT(card->isVisible(), 10000);
        QCOMPARE(card->pos(), QPoint(tutor->x(), 36));
        QCOMPARE(card->width(), 183);
        QWidget* onTop = window->childAt(card->geometry().center());
        QVERIFY(onTop == card || card->isAncestorOf(onTop));
        VERIFY_LOOKS_RIGHT(window.get());
        keepArea(window.get(), QRect(0, 0, 1400, 260), QStringLiteral("title_area_with_tutor_card"));

        pointAway(window.get());
        QTRY_VERIFY_WITH_TIMEOUT(card->isHidden(), 10000);
    }

    void pointingHandOverThePageLabels()
    {
        auto window = shownWindow();
        QVERIFY(window);
        for (const char* name : {"serviceLabel", "speakerLabel"}) {
            pointAt(contactLabel(window.get(), name));
            QTRY_COMPARE_WITH_TIMEOUT(window->cursor().shape(), Qt::PointingHandCursor, 10000);
            pointAway(window.get());
            QTRY_COMPARE_WITH_TIMEOUT(window->cursor().shape(), Qt::ArrowCursor, 10000);
        }
    }

    // A left press opens its page: the customer-service chat in its own popup, the announcement of the product
    // site in the home popup. A right press opens nothing.
    void pressesOnTheLabels_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("opened");  // the path the popup's address holds; empty: no popup
        QTest::newRow("left on the service label") << "serviceLabel" << int(Qt::LeftButton) << "/static/kf.html";
        QTest::newRow("left on the announcement label") << "speakerLabel" << int(Qt::LeftButton) << "/announcement.html";
        QTest::newRow("right on the service label") << "serviceLabel" << int(Qt::RightButton) << "";
        QTest::newRow("right on the announcement label") << "speakerLabel" << int(Qt::RightButton) << "";
    }

    void pressesOnTheLabels()
    {
        QFETCH(QString, label);
        QFETCH(int, button);
        QFETCH(QString, opened);
        auto window = shownWindow();
        QVERIFY(window);
        QLabel* pressed = contactLabel(window.get(), qPrintable(label));
        QTest::mousePress(pressed, Qt::MouseButton(button), {}, QPoint(20, 18));
        QTest::mouseRelease(pressed, Qt::MouseButton(button), {}, QPoint(20, 18));
        OnlinContact* contact = window->contactPopup();
        OnlinContact* home = window->pagePopup();
        if (opened.isEmpty()) {
            QVERIFY(!contact->isVisible() && !home->isVisible());
            return;
        }
        OnlinContact* popup = label == QLatin1String("serviceLabel") ? contact : home;
        QVERIFY(popup->isVisible());
        QCOMPARE(QUrl(popup->storedUrl()).path(), opened);
        if (popup == home) {
            QVERIFY(popup->storedUrl().startsWith(productSiteOrigin() + opened));
            QCOMPARE(popup->windowTitle(), QStringLiteral("系统公告"));
            QCOMPARE(popup->size(), QSize(1024, 670));
        }
    }

    // The announcement waits for the window: a tick each second while it is hidden, the box on the first
    // tick after it is shown. A title without content gives nothing to wait for.
    void announcement_data()
    {
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("content");
        QTest::newRow("title and content") << QStringLiteral("系统公告") << QStringLiteral("本周六凌晨 2 点维护 30 分钟。");
        QTest::newRow("title without content") << QStringLiteral("系统公告") << QString();
        QTest::newRow("content without title") << QString() << QStringLiteral("维护通知");
    }

    void announcement()
    {
        QFETCH(QString, heading);
        QFETCH(QString, content);
        fixture.service.account().setAnnouncement(heading, content);
        auto window = signedInWindow();
        QTRY_VERIFY_WITH_TIMEOUT(accountArrived(window.get()), 15000);
        auto* timer = window->findChild<QTimer*>(QStringLiteral("noticeTimer"));
        if (heading.isEmpty() || content.isEmpty()) {
            QVERIFY(!timer);
            return;
        }
        QVERIFY(timer);
        QCOMPARE(timer->interval(), 1000);
        QSignalSpy ticks(timer, &QTimer::timeout);
        QVERIFY(ticks.wait(5000));
        QVERIFY(ticks.wait(5000));
        QVERIFY(timer->isActive()); // still hidden: the next tick is due
        QVERIFY(!QApplication::activeModalWidget());

        QString shownTitle;
        QString shownText;
        bool centredOverWindow = false;
        onModal(this, [&](QWidget* modal) {
            auto* box = qobject_cast<MyMessageBox*>(modal);
            QVERIFY(box);
            shownTitle = box->windowTitle();
            shownText = box->findChild<QLabel*>(QStringLiteral("MessageContent"))->text();
            centredOverWindow = qAbs(box->geometry().center().x() - window->geometry().center().x()) <= 2;
            box->grab(); // the title bar takes the box's width in its first painting
            keepArea(box, box->rect(), QStringLiteral("announcement_box"));
            box->close();
        });
        const int ticksBeforeShown = ticks.count();
        window->show();
        QTRY_VERIFY_WITH_TIMEOUT(!shownText.isEmpty(), 10000);
        QCOMPARE(ticks.count(), ticksBeforeShown + 1);
        QCOMPARE(shownTitle, heading);
        QCOMPARE(shownText, content);
        QVERIFY(centredOverWindow);
        QVERIFY(!timer->isActive()); // shown once
    }

    // The service's title and text are shown as they are: markup in them loads nothing, neither a local file
    // nor anything else.
    void announcementMarkupStaysText()
    {
        QImage magenta(80, 80, QImage::Format_RGB32);
        magenta.fill(QColor(255, 0, 255));
        const QString file = QDir::current().absoluteFilePath(QStringLiteral("local.png"));
        QVERIFY(magenta.save(file));
        const QString image = QStringLiteral("<img src=\"%1\" width=\"80\" height=\"80\">")
                                  .arg(QUrl::fromLocalFile(file).toString());
        const QString heading = image + QStringLiteral("系统公告");
        const QString content = QStringLiteral("<b>维护</b>") + image;
        fixture.service.account().setAnnouncement(heading, content);

        QString shownText;
        int magentaPixels = -1;
        onModal(this, [&](QWidget* modal) {
            auto* box = qobject_cast<MyMessageBox*>(modal);
            QVERIFY(box);
            shownText = box->findChild<QLabel*>(QStringLiteral("MessageContent"))->text();
            QVERIFY(QTest::qWaitForWindowExposed(box)); // the title bar laid out as the user sees it
            const QImage shown = box->grab().toImage().convertToFormat(QImage::Format_RGB32);
            magentaPixels = 0;
            for (int y = 0; y < shown.height(); ++y) {
                for (int x = 0; x < shown.width(); ++x)
                    magentaPixels += shown.pixel(x, y) == magenta.pixel(0, 0) ? 1 : 0;
            }
            keepArea(box, box->rect(), QStringLiteral("announcement_markup_box"));
            box->close();
        });
        auto window = shownWindow();
        QVERIFY(window);
        QTRY_VERIFY_WITH_TIMEOUT(!shownText.isEmpty(), 15000);
        QCOMPARE(shownText, content);
        QCOMPARE(magentaPixels, 0);
    }
};

ORV_GL_TEST_MAIN(TestMainWindowContact)
#include "tst_mainwindowcontact.moc"
