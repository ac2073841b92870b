// The commands that choose files on the computer and hand them to the one upload dialog: upload to the
// selected phones, to one phone, to the cloud storage only ("sp"), and APK installation.
#include "mainwindow.h"

#include "devicemanager.h"
#include "devicestate.h"
#include "uploaddevs.h"

#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QSettings>
#include <QTreeView>

namespace {

const QString cloudSettingsFile = QStringLiteral("set_cloud.ini");
const QString lastPathKey = QStringLiteral("lastPath");
const QString onlyUploadId = QStringLiteral("sp");
// Of the file dialog's detail list.
constexpr int sizeColumn = 1;
constexpr int dateColumn = 3;

// The chosen files, empty when the user cancelled. The dialog opens in `folder` (the working folder when
// empty); after a choice `folder` is the folder it ended in.
QStringList chooseFiles(QWidget* parent, QString& folder)
{
    QFileDialog dialog(parent);
    // Our own dialog: the labels and the style below apply to it, whatever desktop runs.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setWindowTitle(QStringLiteral("选择文件"));
    dialog.setDirectory(folder.isEmpty() ? QDir::currentPath() : folder);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.setStyleSheet(QStringLiteral("QPushButton { min-height: 25px; }"));
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("  打开  "));
    dialog.setLabelText(QFileDialog::Reject, QStringLiteral("  取消  "));
    dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("  文件位置  "));
    dialog.setLabelText(QFileDialog::FileName, QStringLiteral("  文件名  "));
    dialog.setLabelText(QFileDialog::FileType, QStringLiteral("  文件类型  "));
    // Qt sizes the size and date columns for samples shorter than their texts in our font ("435.47 KiB"):
    // they follow their texts instead.
    if (auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        for (int column : {sizeColumn, dateColumn})
            view->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    if (dialog.exec() != QDialog::Accepted)
        return {};
    folder = dialog.directory().absolutePath();
    return dialog.selectedFiles();
}

// Phones under maintenance or exchange, and devices gone from the account, take no installation.
bool takesNoInstall(const QString& id)
{
    const QSharedPointer<Device::DevicePhone> device = MainWindow::deviceById(id);
    return device && (device->getDeviceState() & (DeviceMaintenance | DeviceExchanging | DeviceGone));
}

} // namespace

void MainWindow::uploadFilesSlot()
{
    uploadFiles(QString(), this);
}

void MainWindow::uploadFiles(QString id, QWidget* parent)
{
    if (selectedIds(FilterVisibleOperable).isEmpty())
        return;
    QSettings settings(cloudSettingsFile, QSettings::IniFormat);
    QString folder = settings.value(lastPathKey).toString();
    const QStringList files = chooseFiles(parent, folder);
    if (files.isEmpty())
        return;
    settings.setValue(lastPathKey, folder);
    settings.sync();
    openUploadDialog(files, id);
}

void MainWindow::installAPK(QString id)
{
    if (!id.isEmpty() && takesNoInstall(id))
        return;
    QString folder;
    const QStringList files = chooseFiles(this, folder);
    if (!files.isEmpty())
        openUploadDialog(files, id);
}

void MainWindow::openUploadDialog(const QStringList& files, const QString& id)
{
    // The old dialog's teardown ends its work without waiting for the service.
    delete uploadDialog.data();
    uploadDialog = new UploadDevs;
    uploadDialog->setAttribute(Qt::WA_DeleteOnClose);
    if (id == onlyUploadId) {
        uploadDialog->onlyUpload(files);
        return;
    }
    uploadDialog->setType(UpType(0), files, id);
    uploadDialog->show();
}
