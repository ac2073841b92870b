#include "mainwindow.h"

#include "clientprocess.h"
#include "globals.h"
#include "mainprogram.h"
#include "mymessagebox.h"
#include "processcontrol.h"
#include "rawfiles.h"
#include "textroom.h"
#include "updatehosts.h"
#include "ui_mainwindow.h"
#include "updateworker.h"
#include "workingfiles.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QThreadPool>
#include <QTimer>

namespace {

QString inApplicationFolder(const QString& name)
{
    return QDir::toNativeSeparators(QDir::currentPath() + QLatin1Char('/') + name);
}

// Unattended runs (tests, scripts) have the failure box close by itself after ORVANTA_UPDATE_BOX_MS.
int failureBoxCloseMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("ORVANTA_UPDATE_BOX_MS", &ok);
    return ok && ms > 0 ? ms : -1;
}

QString argumentText(const char* argument)
{
    // The client passes every argument as Unicode; on Linux that is UTF-8, whatever the locale says.
    return QString::fromUtf8(argument);
}

} // namespace

MainWindow::MainWindow(int argc, char** argv, QWidget* parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
{
    ui->setupUi(this);
    growTextsToFont(this);
    setUpTitleBar();
    ui->horizontalSlider->setValue(0);
    ui->horizontalSlider->setFocusPolicy(Qt::NoFocus);
    // The slider only shows progress: a drag must not move it.
    ui->horizontalSlider->setAttribute(Qt::WA_TransparentForMouseEvents);
    setWindowIcon(QIcon(QStringLiteral(":/resource/ico/logo.ico")));
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint);
    QDir::setCurrent(QCoreApplication::applicationDirPath());
    validArguments = readArguments(argc, argv);
    if (!validArguments)
        qDebug() << "Invalid number of arguments";
}

MainWindow::~MainWindow()
{
    // The worker talks to this window: it stops (a rename phase in progress ends first) before the window goes.
    finishUpdate();
    delete ui;
}

bool MainWindow::finishUpdate()
{
    if (!worker)
        return false;
    worker->cancel();
    QThreadPool::globalInstance()->waitForDone();
    return worker->installed();
}

void MainWindow::setUpTitleBar()
{
    TitleBar* title = ui->title;
    title->parentWindow = this;
    title->locked = true;
    title->fixedColors = TitleBarColors{QColor(0x45, 0x8B, 0x74), QColor(Qt::white), QColor(0xF5, 0x6C, 0x6C)};
    title->initControlBtn(ICON_MIN, ICON_MAX, ICON_MAX_TO_MIN, ICON_CLOSE, nullptr);
    title->titleText = QStringLiteral("在线更新");
    title->update();
    title->resize(width() - 2, 39);
}

bool MainWindow::readArguments(int argc, char** argv)
{
    if (argc != 5 && argc != 6)
        return false;
    downloadUrl = argumentText(argv[1]);
    currentVersionText = argumentText(argv[2]);
    latestVersionText = argumentText(argv[3]);
    mainProcessId = argumentText(argv[4]).toLongLong();
    const QString name = argc == 6 ? argumentText(argv[5]) : QString();
    // The name only ever selects a file in the application folder; with any other no process is ended.
    if (!name.isEmpty() && !isPlainFileName(name)) {
        qDebug() << "Ignored a main program name that is not a plain file name";
        mainProcessId = 0;
    } else {
        mainExeName = name;
    }
    ui->label_now->setText(currentVersionText);
    ui->label_lastest->setText(latestVersionText);
    return true;
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (std::exchange(updateStarted, true))
        return;
    QTimer::singleShot(1000, this, &MainWindow::startUpdateProcess);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // At once, so nothing more is written after the window went; the worker is waited for once the loop is over.
    if (worker)
        worker->cancel();
    qDebug() << "Update window closed";
    QMainWindow::closeEvent(event);
}

void MainWindow::startUpdateProcess()
{
    // The client names the hosts a release may come from; an address elsewhere is not even asked for.
    if (!isAllowedArchiveAddress(downloadUrl, updateHostsFromEnvironment())) {
        qDebug() << "Archive address refused: not https on a host the client named";
        onWorkerError(QStringLiteral("下载文件失败！"));
        return;
    }
    const QString appDir = QDir::currentPath();
    // Taken before the client is ended: an updater that cannot have the installation ends nothing.
    auto lock = std::make_shared<orv::files::FolderLock>(QFile::encodeName(appDir).toStdString());
    if (!lock->held()) {
        onWorkerError(QStringLiteral("另一个更新程序正在安装，请稍后再试。"));
        return;
    }
    std::shared_ptr<ProcessHandle> client =
        mainProcessId > 0 ? ClientProcess::end(mainProcessId, appDir, mainExeName) : nullptr;
    archivePath = inApplicationFolder(WorkingFiles::archive);
    archiverPath = inApplicationFolder(programFileName(QStringLiteral("7z")));
    if (!QFile::exists(archiverPath)) {
        onWorkerError(programFileName(QStringLiteral("7z")) + QStringLiteral(" 不存在！"));
        return;
    }
    extractDir = inApplicationFolder(WorkingFiles::extractFolder);
    worker = std::make_shared<UpdateWorker>(
        this, UpdateJob{downloadUrl, appDir, archivePath, extractDir, archiverPath, mainExeName, hooks},
        std::move(client), std::move(lock));
    QThreadPool::globalInstance()->start([worker = worker] { worker->runUpdateWorker(); });
}

void MainWindow::onDownloadProgress(int progress)
{
    ui->horizontalSlider->setValue(progress);
}

void MainWindow::onCopyProgress(int progress)
{
    ui->horizontalSlider->setValue(progress);
}

void MainWindow::onWorkerFinished()
{
    qDebug() << "Update installed";
    QApplication::quit();
}

void MainWindow::onWorkerError(const QString& message)
{
    qDebug().noquote() << "Update failed:" << message;
    MyMessageBox::showMyMessageBox(this, QStringLiteral("失败"), message, 1, 0, true, failureBoxCloseMs());
    QApplication::quit();
}
