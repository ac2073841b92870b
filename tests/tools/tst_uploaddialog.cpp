// The transfer dialog's window without the service: the tiles' rows and filters, the buttons by state, the
// upload bar's texts, the failure texts and their bubble, the auto-install switch and texts shown as text.
#include "devnum.h"
#include "logcapture.h"
#include "pminiitem.h"
#include "switchbutton.h"
#include "uploaddevs.h"
#include "uploadrules.h"
#include "uploadphones.h"
#include "visualcheck.h"

#include <QGraphicsView>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Searches the whole scene, which can also hold the bubble, so the cast comes first and the id is
// read only from a tile. Returns null when no tile has the id.
PMiniItem* tileOf(UploadDevs& dialog, const QString& id)
{
    const auto items = dialog.findChild<QGraphicsView*>(QStringLiteral("graphicsView"))->scene()->items();
    for (QGraphicsItem* item : items) {
        if (auto* tile = dynamic_cast<PMiniItem*>(item); tile && tile->id() == id)
            return tile;
    }
    return nullptr;
}

// The click goes to the viewport because a scroll area receives its mouse events there.
// mapFromScene turns the scene point into viewport pixels, so the tests can give places in tile
// coordinates whatever the view's alignment or scroll position. The point has to lie in the
// visible part of the scene.
void clickOnScene(UploadDevs& dialog, const QPointF& scenePos)
{
    auto* view = dialog.findChild<QGraphicsView*>(QStringLiteral("graphicsView"));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->mapFromScene(scenePos));
}

// Takes the first QGraphicsTextItem in the scene for the bubble, which holds only as long as no
// other item of that class is listed before it. Returns null when there is none, so the callers
// test the pointer before they ask for its visibility.
QGraphicsTextItem* bubbleOf(UploadDevs& dialog)
{
    const auto items = dialog.findChild<QGraphicsView*>(QStringLiteral("graphicsView"))->scene()->items();
    for (QGraphicsItem* item : items) {
        if (auto* text = dynamic_cast<QGraphicsTextItem*>(item))
            return text;
    }
    return nullptr;
}

} // namespace

// QtTest calls init and cleanup around each data row, not just around each test function, so a row
// starts with its own phones, its own dialog and no settings file from the row before.
class TestUploadDialog : public QObject {
    Q_OBJECT
    QTemporaryDir folder;
    // Declared before the dialog so that it is destroyed after it, the same order that cleanup
    // uses.
    std::unique_ptr<UploadPhones> phones;
    std::unique_ptr<UploadDevs> dialog;

    DevNum* count(const char* name) { return dialog->findChild<DevNum*>(QLatin1String(name)); }
    QPushButton* button(const char* name) { return dialog->findChild<QPushButton*>(QLatin1String(name)); }

    // Selects the phones before the dialog gets its files, so the tiles exist when the caller
    // looks for them. The wait for the exposed window matters to the tests that follow: a child's
    // isVisible is true only inside a shown window, and simulated clicks need a laid-out view. A
    // failed QVERIFY here ends this helper and marks the test as failed, but the caller still runs
    // on.
    void open(int phoneCount, const QStringList& files = {QStringLiteral("/tmp/a.apk")})
    {
        phones->addSelected(phoneCount);
        dialog->setType(UpType(0), files);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    }

private slots:
    void initTestCase() { QVERIFY(QDir::setCurrent(folder.path())); } // "set_cloud.ini" is read where the client runs

    void init()
    {
        // Has to come before the dialog is built, since autoInstallKept leaves a file here that
        // would preset the next dialog's switch.
        QFile::remove(QStringLiteral("set_cloud.ini"));
        phones = std::make_unique<UploadPhones>();
        dialog = std::make_unique<UploadDevs>();
    }

    void cleanup()
    {
        dialog.reset();
        phones.reset();
    }

    // A tile is 30 by 60 with a gap of 5, so columns are 35 apart and rows 65. Tile 26 stands at 5
    // + 25 * 35 = 880, tile 27 wraps to y = 5 + 65 = 70, and tile 130, the last of the fifth row,
    // has y = 5 + 4 * 65 = 265. The scene keeps its height of 279 for the small counts and grows
    // to 410 for five rows.
    void tileRows_data()
    {
        QTest::addColumn<int>("phoneCount");
        QTest::addColumn<int>("tile");
        QTest::addColumn<QPointF>("position");
        QTest::addColumn<qreal>("sceneHeight");
        QTest::newRow("first tile") << 1 << 1 << QPointF(5, 5) << 279.0;
        QTest::newRow("26 fill the first row") << 26 << 26 << QPointF(880, 5) << 279.0;
        QTest::newRow("27th starts the second row") << 27 << 27 << QPointF(5, 70) << 279.0;
        QTest::newRow("130 make five rows") << 130 << 130 << QPointF(880, 265) << 410.0;
    }

    void tileRows()
    {
        QFETCH(int, phoneCount);
        QFETCH(int, tile);
        QFETCH(QPointF, position);
        QFETCH(qreal, sceneHeight);
        open(phoneCount);
        // The number is padded to four digits, so 27 looks for "UP0027".
        PMiniItem* item = tileOf(*dialog, QStringLiteral("UP%1").arg(tile, 4, 10, QLatin1Char('0')));
        QVERIFY(item);
        QCOMPARE(item->pos(), position);
        QCOMPARE(item->boundingRect(), QRectF(0, 0, 30, 60));
        QCOMPARE(dialog->findChild<QGraphicsView*>(QStringLiteral("graphicsView"))->sceneRect(),
                 QRectF(0, 0, 940, sceneHeight));
        QCOMPARE(count("label_total")->num(), phoneCount);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("文件传输"));
    }

    // UP0005 is idle and belongs to none of the three state filters, so only the total shows it.
    void filters_data()
    {
        QTest::addColumn<QString>("countTile");
        QTest::addColumn<QStringList>("shown"); // in place order
        // States: UP0001 success, UP0002 failed, UP0003 transferring, UP0004 success, UP0005 idle.
        QTest::newRow("total") << "label_total" << QStringList{"UP0001", "UP0002", "UP0003", "UP0004", "UP0005"};
        QTest::newRow("success") << "label_success" << QStringList{"UP0001", "UP0004"};
        QTest::newRow("failed") << "label_failed" << QStringList{"UP0002"};
        QTest::newRow("transferring") << "label_transfering" << QStringList{"UP0003"};
    }

    // Gives five tiles known states, clicks one count tile and checks three things: which tiles
    // stay visible, that the visible ones close up without gaps, and that the clicked count tile
    // is the only checked one.
    void filters()
    {
        QFETCH(QString, countTile);
        QFETCH(QStringList, shown);
        open(5);
        // Index i is the state of phone i + 1, matching the list of states in the data function.
        const int states[] = {2, 3, 1, 2, 0};
        for (int i = 0; i < 5; ++i)
            tileOf(*dialog, QStringLiteral("UP%1").arg(i + 1, 4, 10, QLatin1Char('0')))->setState(states[i]);
        // The bytes made by qPrintable live until the end of this statement, which is long enough
        // because count only uses the name for its lookup.
        DevNum* clicked = count(qPrintable(countTile));
        QSignalSpy clicks(clicked, &DevNum::clicked);
        for (int round = 0; round < 2; ++round) { // clicking it again shows the same
            QTest::mouseClick(clicked, Qt::LeftButton);
            QCOMPARE(clicks.size(), round + 1);
            // A fresh flow for each round, advanced only for visible tiles. With the success
            // filter UP0001 takes the first place and UP0004 the second, as if the two hidden
            // tiles between them did not exist.
            TileFlow flow;
            for (int i = 0; i < 5; ++i) {
                const QString id = QStringLiteral("UP%1").arg(i + 1, 4, 10, QLatin1Char('0'));
                PMiniItem* tile = tileOf(*dialog, id);
                QCOMPARE(tile->isVisible(), shown.contains(id));
                if (tile->isVisible())
                    QCOMPARE(tile->pos(), flow.place(QSizeF(30, 60)));
            }
            // Compares pointers, so it proves both that the clicked tile is checked and that the
            // other three are not.
            for (const char* name : {"label_total", "label_success", "label_failed", "label_transfering"})
                QCOMPARE(count(name)->isChecked(), count(name) == clicked);
        }
    }

    // The continue button shows only after a run that ended interrupted or failed. The main button
    // is disabled only while an interrupt is under way, and the bar stays up during that time
    // because the run has not ended yet.
    void buttonsFollowState_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("mainText");
        QTest::addColumn<bool>("continueShown");
        QTest::addColumn<bool>("mainEnabled");
        QTest::addColumn<bool>("barShown");
        QTest::newRow("idle") << int(Idle) << "开始传输" << false << true << false;
        QTest::newRow("working") << int(Working) << "中断传输" << false << true << true;
        QTest::newRow("interrupting") << int(Interrupting) << "正在中断传输..." << false << false << true;
        QTest::newRow("interrupted") << int(Interrupted) << "全部重传" << true << true << false;
        QTest::newRow("failed") << int(Failed) << "全部重传" << true << true << false;
        QTest::newRow("done") << int(Done) << "完成传输" << false << true << false;
    }

    void buttonsFollowState()
    {
        QFETCH(int, state);
        QFETCH(QString, mainText);
        QFETCH(bool, continueShown);
        QFETCH(bool, mainEnabled);
        QFETCH(bool, barShown);
        open(1);
        // Goes through Working first, so the rows that expect a hidden bar or a changed text check
        // a real transition and not the look of a newly opened dialog. The idle row thereby checks
        // the way back to the start.
        dialog->setWorkState(Working);
        dialog->setWorkState(WorkState(state));
        QCOMPARE(button("pushButton")->text(), mainText);
        QCOMPARE(button("btn_continue")->isVisible(), continueShown);
        QCOMPARE(button("btn_continue")->text(), QStringLiteral("继续传输"));
        QCOMPARE(button("pushButton")->isEnabled(), mainEnabled);
        QCOMPARE(dialog->findChild<QProgressBar*>(QStringLiteral("progressBar"))->isVisible(), barShown);
        VERIFY_LOOKS_RIGHT(dialog.get());
    }

    // The percentage drops its fraction: 512 of 1023 is 50.05 and gives 50, and a total of 0 gives
    // 0 instead of a division. The speed is missing when no byte was sent or no time has passed.
    // It stops at MB/s, so 3 GB in one second reads 3072.00MB/s while the sizes change to GB. The
    // file number appears only with more than one file.
    void progressTexts_data()
    {
        QTest::addColumn<qlonglong>("sent");
        QTest::addColumn<qlonglong>("total");
        QTest::addColumn<qlonglong>("elapsedMs");
        QTest::addColumn<int>("files");
        QTest::addColumn<int>("percent");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing to send") << 0LL << 0LL << 100LL << 1 << 0 << "( 进度: 0 B/0 B)";
        QTest::newRow("bytes, no time yet") << 512LL << 1023LL << 0LL << 1 << 50 << "( 进度: 512 B/1023 B)";
        QTest::newRow("kilobytes") << 1536LL << 3072LL << 1000LL << 1 << 50 << "(速率: 1.50KB/s 进度: 1.5 KB/3.0 KB)";
        QTest::newRow("megabytes") << 1048576LL << 4194304LL << 500LL << 1 << 25
                                   << "(速率: 2.00MB/s 进度: 1.00 MB/4.00 MB)";
        QTest::newRow("gigabytes, second file") << 3221225472LL << 4294967296LL << 1000LL << 2 << 75
                                                << "(文件1: 速率: 3072.00MB/s 进度: 3.00 GB/4.00 GB)";
    }

    void progressTexts()
    {
        QFETCH(qlonglong, sent);
        QFETCH(qlonglong, total);
        QFETCH(qlonglong, elapsedMs);
        QFETCH(int, files);
        QFETCH(int, percent);
        QFETCH(QString, text);
        QCOMPARE(cloudPercent(sent, total), percent);
        // The 0 is the file's index; the text counts from 1, which is why the row with two files
        // expects "文件1".
        QCOMPARE(cloudProgressText(files, 0, sent, total, speedText(sent, elapsedMs)), text);
        QStringList list;
        for (int i = 0; i < files; ++i)
            list << QStringLiteral("/tmp/f%1.bin").arg(i);
        open(1, list);
        // Reports progress to a dialog that was not set to Working, so the report itself has to
        // bring the bar up. Only the bar's value is compared, as a speed measured against the real
        // clock would differ from run to run.
        dialog->onCloudUploadProgress(list.first(), sent, total, QDateTime::currentMSecsSinceEpoch() - 1000);
        auto* bar = dialog->findChild<QProgressBar*>(QStringLiteral("progressBar"));
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->value(), percent);
    }

    // The first three results contain "install" in upper, lower and mixed case, and all give the
    // same fixed advice. The other results are expected back unchanged.
    void errorTexts_data()
    {
        QTest::addColumn<QString>("taskResult");
        QTest::addColumn<QString>("shown");
        const QString install = QStringLiteral("文件上传成功，但安装失败，可尝试在云手机Download目录手动安装");
        QTest::newRow("install failure") << "INSTALL_FAILED_INSUFFICIENT_STORAGE" << install;
        QTest::newRow("install in lower case") << "pm install failed" << install;
        QTest::newRow("mixed case") << "Failure [Install_parse_failed]" << install;
        QTest::newRow("other failure") << "设备离线" << "设备离线";
        QTest::newRow("markup stays text") << "<b>离线</b>" << "<b>离线</b>";
    }

    // Follows the text from the task's result to the tile's data and on to the bubble that a click
    // on the tile opens.
    void errorTexts()
    {
        QFETCH(QString, taskResult);
        QFETCH(QString, shown);
        open(1);
        dialog->setTileError(QStringLiteral("UP0001"), taskResult);
        PMiniItem* tile = tileOf(*dialog, QStringLiteral("UP0001"));
        QCOMPARE(tile->data(PMiniItem::errorData).toString(), shown);
        QCOMPARE(tile->data(PMiniItem::idData).toString(), QStringLiteral("UP0001"));
        // The point (15, 20) lies inside the 30 by 60 tile, on its vertical centre line.
        clickOnScene(*dialog, tile->pos() + QPointF(15, 20));
        QGraphicsTextItem* bubble = bubbleOf(*dialog);
        QVERIFY(bubble && bubble->isVisible());
        // toPlainText gives the tags back only if the text was set as plain text. Set as HTML,
        // "<b>离线</b>" would come back as "离线".
        QCOMPARE(bubble->toPlainText(), shown);
    }

    // A tile without an error shows its id. The 104th tile ends at x = 910 and y = 260, close to
    // the scene's edges at 940 and 279, so a bubble that simply opened right of or below the click
    // could run out of the scene.
    void bubbleShowsIdAndStaysInsideScene()
    {
        open(104); // four rows: the last tile sits at the bottom-right corner of the 279 high scene
        PMiniItem* last = tileOf(*dialog, QStringLiteral("UP0104"));
        QCOMPARE(last->pos(), QPointF(880, 200));
        // (28, 58) is two units from the tile's right and bottom edges, the point of the tile that
        // leaves the bubble the least room.
        clickOnScene(*dialog, last->pos() + QPointF(28, 58));
        QGraphicsTextItem* bubble = bubbleOf(*dialog);
        QVERIFY(bubble && bubble->isVisible());
        QCOMPARE(bubble->toPlainText(), QStringLiteral("UP0104"));
        const QRectF scene = dialog->findChild<QGraphicsView*>(QStringLiteral("graphicsView"))->sceneRect();
        QVERIFY2(scene.contains(bubble->sceneBoundingRect()), "the bubble sticks out of the scene");
        clickOnScene(*dialog, QPointF(935, 275)); // beside every tile
        QVERIFY(!bubble->isVisible());
    }

    // The label holds HTML, because it embeds an icon, so a path must be escaped before it goes
    // in. The name has both tags and a ready-made "&amp;", whose ampersand has to be escaped once
    // more to be shown as typed.
    void filesShownAsText()
    {
        const QString path = QStringLiteral("/tmp/<i>x</i>&amp;.apk");
        open(1, {path});
        const QString html = dialog->findChild<QLabel*>(QStringLiteral("lb_path"))->text();
        QVERIFY(html.contains(path.toHtmlEscaped()));
        // Without this check a label that held the escaped path and also the raw one would pass.
        QVERIFY(!html.contains(path));
        QVERIFY(html.contains(QStringLiteral("data:image/png;base64,")));
        QVERIFY(dialog->findChild<QLabel*>(QStringLiteral("lb_Info"))->text().contains(QStringLiteral("速度极快！")));
    }

    // Covers both directions: the stored value sets the switch of a new dialog, and each click on
    // the switch writes the value back.
    void autoInstallKept()
    {
        // The temporary QSettings is destroyed at the end of the statement, which writes the file
        // before the next line builds a dialog.
        QSettings(QStringLiteral("set_cloud.ini"), QSettings::IniFormat).setValue(QStringLiteral("autoInstall"), false);
        // Replaces the dialog from init, which was built while there was no settings file.
        dialog = std::make_unique<UploadDevs>();
        open(1);
        auto* label = dialog->findChild<QLabel*>(QStringLiteral("label_autoInstall"));
        auto* toggle = dialog->findChild<SwitchButton*>(QStringLiteral("widget_autoInstall"));
        QVERIFY(!dialog->autoInstall);
        QVERIFY(!toggle->getChecked());
        QCOMPARE(label->text(), QStringLiteral("已关闭"));
        // The switch starts off, so the first click has to turn it on and the second off again.
        for (const bool on : {true, false}) {
            QTest::mouseClick(toggle, Qt::LeftButton);
            QCOMPARE(dialog->autoInstall, on);
            QCOMPARE(label->text(), on ? QStringLiteral("已开启") : QStringLiteral("已关闭"));
            QCOMPARE(QSettings(QStringLiteral("set_cloud.ini"), QSettings::IniFormat)
                         .value(QStringLiteral("autoInstall")).toBool(), on);
        }
    }

    // "README" gets a dot at its end, but "_profile" gets none although its only dot was replaced.
    // In "a..b.txt" just the second of the two dots changes, and each reserved character becomes
    // one underscore, so "a\b:c?.apk" turns into "a_b_c_.apk".
    void uploadNames_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "/data/app.apk" << "app.apk";
        QTest::newRow("no dot gets one") << "/data/README" << "README.";
        QTest::newRow("double suffix kept") << "/data/pack.tar.gz" << "pack.tar.gz";
        QTest::newRow("leading dot") << "/data/.profile" << "_profile";
        QTest::newRow("two dots in a row") << "/data/a..b.txt" << "a._b.txt";
        QTest::newRow("separators and reserved") << "/data/a\\b:c?.apk" << "a_b_c_.apk";
        QTest::newRow("chinese") << "/数据/游戏 安装包.apk" << "游戏 安装包.apk";
    }

    void uploadNames()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QCOMPARE(uploadName(path), name);
    }

    // A batch holds at most 50 ids; no phones means no batch at all, not one empty batch.
    void batches_data()
    {
        QTest::addColumn<int>("phones");
        QTest::addColumn<QList<int>>("sizes");
        QTest::newRow("50 make one") << 50 << QList<int>{50};
        QTest::newRow("51 make two") << 51 << QList<int>{50, 1};
        QTest::newRow("none") << 0 << QList<int>{};
    }

    void batches()
    {
        QFETCH(int, phones);
        QFETCH(QList<int>, sizes);
        QStringList ids;
        for (int i = 0; i < phones; ++i)
            ids << QString::number(i);
        QCOMPARE(batchCount(phones), sizes.size());
        QStringList joined;
        for (int b = 0; b < sizes.size(); ++b) {
            QCOMPARE(batchIds(ids, b).size(), sizes[b]);
            joined << batchIds(ids, b);
        }
        // The joined batches must equal the input, so no id is lost, repeated or moved.
        QCOMPARE(joined, ids);
    }

    // Per phone: its state and its files' states ("2 3"); the run's end, and the log line of a file in transit.
    void endOfRun_data()
    {
        QTest::addColumn<QStringList>("phones");
        QTest::addColumn<int>("now");
        QTest::addColumn<int>("end"); // -1: not yet
        QTest::addColumn<QString>("logged");
        QTest::newRow("all delivered") << QStringList{"2:2 2", "2:2"} << int(Working) << int(Done) << "";
        QTest::newRow("one failed") << QStringList{"2:2 2", "3:2 3"} << int(Working) << int(Failed) << "";
        QTest::newRow("one failed while interrupting") << QStringList{"3:3"} << int(Interrupting) << int(Interrupted) << "";
        QTest::newRow("a file in transit") << QStringList{"2:2 2", "1:2 1"} << int(Working) << -1 << "working state : 1";
        QTest::newRow("no phones") << QStringList{} << int(Working) << int(Done) << "";
    }

    // Builds one record per phone from strings such as "3:2 3": the phone's state is 3, its first
    // file has state 2 and its second state 3. A failure while interrupting ends as Interrupted,
    // not Failed, and an empty set of records counts as Done.
    void endOfRun()
    {
        QFETCH(QStringList, phones);
        QFETCH(int, now);
        QFETCH(int, end);
        QFETCH(QString, logged);
        QMap<QString, UploadDeviceProgress> records;
        for (int i = 0; i < phones.size(); ++i) {
            UploadDeviceProgress record = freshProgress(QString::number(i), 0);
            record.state = phones[i].section(QLatin1Char(':'), 0, 0).toInt();
            for (const QString& file : phones[i].section(QLatin1Char(':'), 1).split(QLatin1Char(' ')))
                record.fileStates << file.toInt();
            records.insert(record.deviceId, record);
        }
        logcapture::clear();
        // The handler is swapped only around the one call, so the captured lines come from it
        // alone and QtTest's own handler is back before the comparisons.
        const QtMessageHandler previous = qInstallMessageHandler(logcapture::handler);
        // The leading :: is needed because this test method has the same name and would hide the
        // free function.
        const std::optional<WorkState> result = ::endOfRun(records, WorkState(now));
        qInstallMessageHandler(previous);
        // An empty result means the run goes on; -1 stands for it in the data table.
        QCOMPARE(result ? int(*result) : -1, end);
        QCOMPARE(logcapture::lines(), logged.isEmpty() ? QStringList() : QStringList{logged});
    }
};

QTEST_MAIN(TestUploadDialog)
#include "tst_uploaddialog.moc"
