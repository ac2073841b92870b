// The wiring step: the device registry and the process-wide workers over the form's views, the scanner's
// reports, the synchronisation switches, the wall's view flags and the main control window.
#include "mainwindow.h"

#include "appoptions.h"
#include "clientworkers.h"
#include "controlwindowdialog.h"
#include "devicemanager.h"
#include "fpsdeal.h"
#include "savenotices.h"
#include "scanthread.h"
#include "setting.h"
#include "ui_mainwindow.h"
#include "wsnotice.h"

#include <QDebug>
#include <QIcon>

void MainWindow::initConnect()
{
    PListView* list = form->graphicsView_list;
    // The first scan's end turns refreshing back on.
    list->setRefreshEnabled(false);
    reloading = true;
    loadGroups();
    ClientWorkers::createRegistry(list, form->graphicsView_table);
    ClientWorkers::startClipboardHistory();
    WSNotice::instance()->start();
    connect(WSNotice::instance(), &WSNotice::uploadSig, this, [this] { uploadFiles(QStringLiteral("sp"), this); });
    ClientWorkers::startMaker();
    connectScanner();
    ClientWorkers::startScanning();
    connect(WSNotice::instance(), &WSNotice::updateSig, this, &MainWindow::refreshCloudDevices, Qt::QueuedConnection);
    bindSameSwitches();
    bindGroupSwitch();
    bindWallFlags();
    connectWallAndControl();
    connectPages();
}

void MainWindow::connectScanner()
{
    ScanThread* scanner = ScanThread::instance();
    Device::DeviceManager* registry = Device::DeviceManager::instance();
    ScanThread::connectToRegistry(scanner, registry);
    connect(scanner, &ScanThread::refreshCloudPhoneNumSig, this, &MainWindow::refreshCloudPhoneNum,
            Qt::QueuedConnection);
    connect(scanner, &ScanThread::finshedScan, this, &MainWindow::finishedScan, Qt::QueuedConnection);

    connect(registry, &Device::DeviceManager::updateDevNums, this, &MainWindow::updateDevNums);
    connect(registry, &Device::DeviceManager::groupNumChanged, this, &MainWindow::scheduleGroupCounts,
            Qt::QueuedConnection);
    connect(registry, &Device::DeviceManager::itemUpdateReq, this, &MainWindow::itemUpdateReq);
    connect(registry, &Device::DeviceManager::selectedAll, form->checkBox_all, &QCheckBox::setChecked);
    connect(registry, &Device::DeviceManager::hideControlDialog, this, &MainWindow::hideControlWindowOf);
}

// The switch "SB_Same" and the main control window's "同步" box show whether mouse and keys both go to all
// selected phones.
void MainWindow::showSameState()
{
    const bool same = settingDialog->same_mouse.get() && settingDialog->same_key.get();
    form->SB_Same->setValue(same);
    mainControl->setSameChecked(same);
}

void MainWindow::bindSameSwitches()
{
    showSameState();
    connect(&settingDialog->same_mouse, &BoolOption::valueChanged, this, &MainWindow::showSameState);
    const auto setSame = [this](bool on) {
        settingDialog->same_key.set(on);
        settingDialog->same_mouse.set(on);
        // When same_mouse already had the value, nothing above told the other switch.
        showSameState();
    };
    connect(form->SB_Same, &SwitchButton::statusChanged, this, setSame);
    connect(mainControl, &ControlWindowDialog::CheckStateChanged, this, setSame);
    form->graphicsView_table->setOnlySelected(false);
    connect(&AppOptions::instance().cb_ControlTop, &BoolOption::valueChanged, this, &MainWindow::applyControlTop);
}

void MainWindow::bindWallFlags()
{
    AppOptions& options = AppOptions::instance();
    PhonePanel* wall = form->graphicsView_table;
    // Read once: the settings dialog says this one takes effect after a restart.
    wall->setKeepSelected(options.cb_main_selected.get());
    wall->setTrans2(options.cb_trans2.get());
    connect(&options.cb_trans2, &BoolOption::valueChanged, wall, &PhonePanel::setTrans2);
    wall->setDisplayInput(options.cb_displayInput.get());
    connect(&options.cb_displayInput, &BoolOption::valueChanged, wall, &PhonePanel::setDisplayInput);
    wall->setDiectOP(options.cb_directOp.get());
    connect(&options.cb_directOp, &BoolOption::valueChanged, wall, &PhonePanel::setDiectOP);
    wall->setControlMouse(settingDialog->same_mouse.get());
    connect(&settingDialog->same_mouse, &BoolOption::valueChanged, wall, &PhonePanel::setControlMouse);
    wall->setControlKey(settingDialog->same_key.get());
    connect(&settingDialog->same_key, &BoolOption::valueChanged, wall, &PhonePanel::setControlKey);
}

void MainWindow::connectWallAndControl()
{
    AppOptions& options = AppOptions::instance();
    PhonePanel* wall = form->graphicsView_table;
    connect(wall, &PhonePanel::installAPK, this, &MainWindow::installAPK);
    connect(mainControl, &ControlWindowDialog::installAPK, this, &MainWindow::installAPK);
    connect(mainControl, &ControlWindowDialog::uploadFile, this, &MainWindow::uploadFiles);
    connect(mainControl, &ControlWindowDialog::PasteSig, this, &MainWindow::PasteSlot);
    connect(mainControl, &ControlWindowDialog::ControlIDChanged, this, &MainWindow::ControlIDChangedSlot);
    connect(mainControl, &ControlWindowDialog::horizonChangedSig, wall, &PhonePanel::setHorizon);
    connect(form->pushButton_trans, &QPushButton::clicked, wall, [wall] { wall->setHorizon(!wall->horizon()); });
    connect(form->pushButton_size, &QPushButton::clicked, this, &MainWindow::fixSize);
    connect(wall, &PhonePanel::horizonChanged, this, [this](bool landscape) {
        form->pushButton_trans->setIcon(QIcon(landscape ? QStringLiteral(":/resource/btn/btn_trans_tov.png")
                                                        : QStringLiteral(":/resource/btn/btn_trans_toh.png")));
        SaveNotices::tell(this, AppOptions::instance().showHorizon.set(landscape));
    });
    wall->setHorizon(options.showHorizon.get());
    connect(form->graphicsView_list, &PListView::displayCorver, this, &MainWindow::placeWallCover);
    connect(form->graphicsView_list, &PGraphicsView::clearSelectedSig, this, &MainWindow::NotSelectAll);
    connect(wall, &PhonePanel::clearSelectedSig, this, &MainWindow::NotSelectAll);

    connect(&options.hs_min_cloud, &IntOption::valueChanged, wall, &PhonePanel::setZoom);
    connect(settingDialog, &Setting::pasteSig, mainControl, &ControlWindowDialog::paste);
    connect(settingDialog, &Setting::pasteSig, wall, &PhonePanel::paste);
    wall->setZoom(options.hs_min_cloud.get());

    FpsDeal* fps = FpsDeal::instance();
    fps->min_p_changed(options.cBox_min_p_cloud.get());
    // Both live as long as the process: one connection however many windows are built.
    connect(&options.cBox_min_p_cloud, &IntOption::valueChanged, fps, &FpsDeal::min_p_changed,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    connect(wall, &PhonePanel::ViewItemsCountChanged, fps, &FpsDeal::ViewItemsChanged, Qt::QueuedConnection);
    connectFrame();
    connectToolStrip();
    connect(&options.cBox_min_f_cloud, &IntOption::valueChanged, this, &MainWindow::warnOfHighFps);
}

void MainWindow::warnOfHighFps(int level)
{
    if (level != 3)
        return;
    SHowMassage(QStringLiteral("  您当前选择的FPS过高，可能会造成屏幕卡顿或不流畅，\r\n  如遇以上情况时可以切换回低FPS解决；                "
                               "\r\n\r\n  选择一个适合您电脑的清晰度和FPS会给您带来\r\n  更流畅的体验！"),
                QStringLiteral("提示"), 999999);
}
