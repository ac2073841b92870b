// The upload and install commands against the test service: the file dialog and "lastPath", the one upload
// dialog replaced by the next (also while its upload runs), the storage-only upload of the notice server's
// "upload", the install refused for a phone under maintenance, and the whole road from the upload command to
// an APK on every phone.

#include "boxanswerer.h"
#include "gltestmain.h"
#include "mainwindowfixture.h"
#include "modaldriver.h"
#include "qttranslation.h"
#include "visualcheck.h"
#include "devicestate.h"
#include "httpapiclient.h"
#include "phonefarm.h"
#include "serviceapps.h"
#include "servicedevices.h"
#include "serviceuploads.h"
#include "uploadhost.h"
#include "uploaddevs.h"
#include "wsnotice.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTreeView>

using namespace mainwindowfixture;

namespace {

constexpr int phoneCount = 4;

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Chooses `names` (in the folder the dialog shows) and accepts; `shownFolder` gets the folder it opened in.
void chooseIn(QWidget* modal, const QStringList& names, QString* shownFolder)
{
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    QVERIFY(dialog);
    if (shownFolder)
        *shownFolder = dialog->directory().absolutePath();
    QStringList quoted;
    for (const QString& name : names)
        quoted << QLatin1Char('"') + name + QLatin1Char('"');
    dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(quoted.join(QLatin1Char(' ')));
    QMetaObject::invokeMethod(dialog, "accept");
}

QString lastPath()
{
    return QSettings(QStringLiteral("set_cloud.ini"), QSettings::IniFormat).value(QStringLiteral("lastPath")).toString();
}

UploadDevs* shownUploadDialog()
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<UploadDevs*>(top); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

} // namespace

class TestMainWindowUpload : public QObject {
    Q_OBJECT
    Fixture f;
    std::unique_ptr<MainWindow> window;
    QStringList ids;
    QTemporaryDir files;

    void selectAll()
    {
        for (const QString& id : ids)
            listRow(id)->pSetSelected(true);
    }

    // Runs `command` and answers the file dialog with `names`; false when no dialog opened.
    bool answerFileDialog(const std::function<void()>& command, const QStringList& names,
                          QString* shownFolder = nullptr)
    {
        bool opened = false;
        QObject driver; // a driver that found no dialog stops here, with the locals it uses
        onModal(&driver, [&](QWidget* modal) {
            opened = true;
            if (!names.isEmpty()) {
                chooseIn(modal, names, shownFolder);
                return;
            }
            if (shownFolder)
                *shownFolder = qobject_cast<QFileDialog*>(modal)->directory().absolutePath();
            modal->close();
        });
        command();
        return opened;
    }

private slots:
    void initTestCase()
    {
        f.start();
        qputenv("ORVANTA_STORAGE_REGION_URL", f.service.tlsBaseUrl().toUtf8());
        for (int i = 0; i < phoneCount; ++i) {
            const QString phone = QStringLiteral("VMUP%1").arg(i + 1);
            QCOMPARE(f.service.phones().addPhone(phone, QSize(360, 640), 10), phone);
            ids << f.service.devices().addPhoneDevice(phone, QStringLiteral("云手机%1").arg(i + 1), i + 1);
        }
        writeFile(files.filePath(QStringLiteral("notes.txt")), "notes");
        writeFile(files.filePath(QStringLiteral("Game Box.apk")), QByteArray(300 * 1024, 'a'));
        writeFile(files.filePath(QStringLiteral("backup.zip")), QByteArray(445926, 'z')); // "435.47 KiB"
    }

    void init()
    {
        f.prepare();
        window = signedInWindow();
        window->show();
        waitForRows(ids);
        f.service.clearRequests();
    }

    void cleanup() { window.reset(); }

    // No listed phone: no file dialog. A chosen folder becomes "lastPath", where the next choice opens; the
    // next upload's dialog replaces the open one.
    void uploadRemembersTheFolderAndReplacesTheDialog()
    {
        window->findChild<QLineEdit*>(QStringLiteral("lineEdit"))->setText(QStringLiteral("no such phone"));
        QMetaObject::invokeMethod(window.get(), "applySearchFilters");
        QTRY_VERIFY(Device::DeviceManager::instance()->getDeviceList(FilterVisibleOperable).isEmpty());
        QVERIFY(!answerFileDialog([this] { window->uploadFilesSlot(); }, {}));
        window->findChild<QLineEdit*>(QStringLiteral("lineEdit"))->clear();
        QMetaObject::invokeMethod(window.get(), "applySearchFilters");
        QTRY_COMPARE(Device::DeviceManager::instance()->getDeviceList(FilterVisibleOperable).size(), phoneCount);

        selectAll();
        QSettings(QStringLiteral("set_cloud.ini"), QSettings::IniFormat)
            .setValue(QStringLiteral("lastPath"), files.path());
        QString shown;
        QVERIFY(answerFileDialog([this] { window->uploadFilesSlot(); }, {QStringLiteral("notes.txt")}, &shown));
        QCOMPARE(shown, QDir(files.path()).absolutePath());
        QPointer<UploadDevs> first = shownUploadDialog();
        QVERIFY(first);
        QCOMPARE(first->windowTitle(), QStringLiteral("文件传输"));
        QCOMPARE(lastPath(), QDir(files.path()).absolutePath());

        QVERIFY(answerFileDialog([this] { window->uploadFiles(ids.first(), window.get()); },
                                 {QStringLiteral("notes.txt"), QStringLiteral("Game Box.apk")}));
        QTRY_VERIFY(!first);
        QVERIFY(shownUploadDialog());
    }

    // Qt's own texts in Chinese, as main() loads them, sizes and dates in the Chinese form, and every size and
    // date of the list shown whole, without scrolling, in a dialog on the screen.
    void fileDialogSpeaksChineseAndShowsItsColumnsWhole()
    {
        QVERIFY(installQtTranslation());
        selectAll();
        QSettings(QStringLiteral("set_cloud.ini"), QSettings::IniFormat)
            .setValue(QStringLiteral("lastPath"), files.path());
        QStringList headers;
        QString fileType;
        QStringList cutTexts; // the size and date texts wider than their columns or outside the list
        QStringList dates;
        QStringList sizes;
        bool listed = false;
        QRect dialogArea;
        QObject driver;
        onModal(&driver, [&](QWidget* modal) {
            auto* view = modal->findChild<QTreeView*>(QStringLiteral("treeView"));
            QAbstractItemModel* model = view->model();
            listed = QTest::qWaitFor([&] { return model->rowCount(view->rootIndex()) == 3; }, 10000);
            const auto cut = [&] {
                QStringList found;
                for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
                    for (int column : {1, 3}) {
                        const QModelIndex cell = model->index(row, column, view->rootIndex());
                        const QRect shown = view->visualRect(cell);
                        if (shown.width() < view->sizeHintForIndex(cell).width()
                            || !view->viewport()->rect().contains(shown))
                            found << cell.data().toString();
                    }
                }
                return found;
            };
            // The columns follow the rows' texts once they are listed.
            (void)QTest::qWaitFor([&] { return cut().isEmpty(); }, 5000);
            cutTexts = cut();
            for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
                dates << model->index(row, 3, view->rootIndex()).data().toString();
                sizes << model->index(row, 1, view->rootIndex()).data().toString();
            }
            for (int column = 0; column < 4; ++column)
                headers << model->headerData(column, Qt::Horizontal).toString();
            fileType = modal->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))->currentText();
            dialogArea = modal->frameGeometry();
            for (QWidget* top : QApplication::topLevelWidgets()) { // for the picture: every window painted
                if (top->isVisible() && QTest::qWaitForWindowExposed(top))
                    top->repaint();
            }
            visualcheck::keepScreen(QStringLiteral("file_dialog"));
            modal->close();
        });
        window->uploadFilesSlot();
        QVERIFY(listed);
        QCOMPARE(headers, (QStringList{"名称", "体积", "类型", "修改日期"}));
        QCOMPARE(fileType, QStringLiteral("所有文件 (*)"));
        QCOMPARE(cutTexts, QStringList());
        const QRegularExpression chineseDate(QStringLiteral("^\\d{4}/\\d{1,2}/\\d{1,2} (上午|下午)\\d{1,2}:\\d{2}$"));
        sizes.sort();
        QCOMPARE(sizes, (QStringList{"300.00 KiB", "435.47 KiB", "5 字节"}));
        QCOMPARE(dates.size(), 3);
        for (const QString& date : qAsConst(dates))
            QVERIFY2(chineseDate.match(date).hasMatch(), qPrintable(date));
        QVERIFY(QGuiApplication::primaryScreen()->availableGeometry().contains(dialogArea));
    }

    // The install opens in the working folder and leaves "lastPath" alone; a phone under maintenance takes none.
    void installStartsInTheWorkingFolder()
    {
        QString shown;
        QVERIFY(answerFileDialog([this] { window->installAPK(ids.first()); }, {}, &shown));
        QCOMPARE(shown, QDir::currentPath());
        QVERIFY(lastPath().isEmpty());

        QSharedPointer<Device::DevicePhone> device;
        QVERIFY(Device::DeviceManager::instance()->getDeviceById(ids.last(), device));
        device->setDeviceState(DeviceMaintenance);
        QVERIFY(!answerFileDialog([this] { window->installAPK(ids.last()); }, {}));
    }

    // "upload" from the notice server: the chosen files go to the storage only, without a shown dialog.
    void noticeUploadGoesToTheStorageOnly()
    {
        QString message;
        QSettings(QStringLiteral("set_cloud.ini"), QSettings::IniFormat)
            .setValue(QStringLiteral("lastPath"), files.path());
        onModal(this, [this, &message](QWidget* modal) {
            chooseIn(modal, {QStringLiteral("notes.txt")}, nullptr);
            onModal(this, [&message](QWidget* box) {
                message = box->findChild<QLabel*>(QStringLiteral("MessageContent"))->text();
                box->close();
            });
        });
        emit WSNotice::instance()->uploadSig();
        QTRY_COMPARE_WITH_TIMEOUT(message, QStringLiteral("上传成功"), 30000);
        QVERIFY(!shownUploadDialog());
        QVERIFY(f.service.uploads().storedObject(QStringLiteral("notes.txt")).size >= 0);
        QVERIFY(f.service.requests(QStringLiteral("/api/upload/v2/UploadToMobile")).isEmpty());
    }

    // The notice server's "upload" replaces a dialog whose upload runs, its second part held by the host: the
    // first upload ends and names its file as interrupted, the second goes up; the first never reaches storage.
    void replacingARunningUploadInterruptsIt_data()
    {
        QTest::addColumn<bool>("transfer"); // the first dialog transfers to the phones, else to the storage only
        QTest::newRow("storage only replaced") << false;
        QTest::newRow("transfer replaced") << true;
    }

    void replacingARunningUploadInterruptsIt()
    {
        QFETCH(bool, transfer);
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).section(QLatin1Char(' '), 0, 0);
        const QString first = QStringLiteral("big-%1.bin").arg(tag);
        const QString second = QStringLiteral("after-%1.txt").arg(tag);
        QFile big(files.filePath(first));
        QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(5 * 1024 * 1024)); // 2 MiB parts: 2, 2, 1
        big.close();
        writeFile(files.filePath(second), second.toUtf8());
        QSettings(QStringLiteral("set_cloud.ini"), QSettings::IniFormat)
            .setValue(QStringLiteral("lastPath"), files.path());
        f.service.uploadHost().setPartFault(2, UploadHost::PartFault::Stall, 1);
        BoxAnswerer boxes;
        const auto noticeUpload = [] { emit WSNotice::instance()->uploadSig(); };
        if (transfer) {
            selectAll();
            QVERIFY(answerFileDialog([this] { window->uploadFilesSlot(); }, {first}));
            QVERIFY(shownUploadDialog());
            QTest::mouseClick(shownUploadDialog()->findChild<QPushButton*>(QStringLiteral("pushButton")),
                              Qt::LeftButton);
        } else {
            QVERIFY(answerFileDialog(noticeUpload, {first}));
        }
        QTRY_VERIFY_WITH_TIMEOUT(UploadHost::partNumbers(f.service.requests()).contains(2), 30000);

        QVERIFY(answerFileDialog(noticeUpload, {second}));
        QTRY_COMPARE_WITH_TIMEOUT(boxes.texts.size(), 2, 30000);
        QVERIFY2(boxes.texts.contains(QStringLiteral("以下文件的上传已中断：") + first), qPrintable(boxes.texts.join('|')));
        QVERIFY2(boxes.texts.contains(QStringLiteral("上传成功")), qPrintable(boxes.texts.join('|')));
        QVERIFY(f.service.uploads().storedObject(second).size > 0);
        QCOMPARE(f.service.uploads().storedObject(first).size, qint64(-1));
        QVERIFY(!shownUploadDialog());
    }

    // The upload command on every phone with an APK: with auto-install each phone's app list holds its app.
    void apkReachesEveryPhone()
    {
        selectAll();
        QSettings(QStringLiteral("set_cloud.ini"), QSettings::IniFormat)
            .setValue(QStringLiteral("lastPath"), files.path());
        QVERIFY(answerFileDialog([this] { window->uploadFilesSlot(); }, {QStringLiteral("Game Box.apk")}));
        UploadDevs* dialog = shownUploadDialog();
        QVERIFY(dialog);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("pushButton")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(dialog->findChild<QPushButton*>(QStringLiteral("pushButton"))->text(),
                                  QStringLiteral("完成传输"), 60000);
        const ServiceApps::App app = ServiceApps::appFromApk(QStringLiteral("Game Box.apk"));
        for (const QString& id : qAsConst(ids)) {
            QString list;
            QVERIFY(HttpApiClient::instance()->getAppList(id, QStringLiteral("1"), list));
            QVERIFY2(list.contains(app.package), qPrintable(id));
            QCOMPARE(f.service.devices().receivedFiles(id), QStringList{QStringLiteral("Game Box.apk")});
        }
    }
};

ORV_GL_TEST_MAIN(TestMainWindowUpload)
#include "tst_mainwindowupload.moc"
