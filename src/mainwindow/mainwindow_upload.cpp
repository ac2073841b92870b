// The commands that choose files on the computer and hand them to the one upload dialog: upload to the
// selected phones, to one phone, to the cloud storage only ("sp"), and APK installation.
#include "mainwindow.h"

#include "devicemanager.h"
#include "devicestate.h"
#include "savenotices.h"
#include "screenplacement.h"
#include "settingssaver.h"
#include "uploaddevs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QSettings>
#include <QTreeView>

namespace {

const QString cloudSettingsFile = QStringLiteral("set_cloud.ini");
const QString lastPathKey = QStringLiteral("lastPath");
const QString onlyUploadId = QStringLiteral("sp");
// Of the file dialog's detail list.
constexpr int sizeColumn = 1;
constexpr int dateColumn = 3;

// The size and date columns in the dialog's own language: the file system model writes them in the system's
// ("5 bytes").
class LocalFigures : public QIdentityProxyModel {
public:
    LocalFigures(const QLocale& locale, QObject* parent) : QIdentityProxyModel(parent), locale(locale) {}

    QVariant data(const QModelIndex& index, int role) const override
    {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (!files || role != Qt::DisplayRole)
            return QIdentityProxyModel::data(index, role);
        const QModelIndex file = mapToSource(index);
        if (index.column() == dateColumn)
            return locale.toString(files->lastModified(file), QLocale::ShortFormat);
        if (index.column() == sizeColumn && !files->isDir(file))
            return locale.formattedDataSize(files->size(file));
        return QIdentityProxyModel::data(index, role);
    }

private:
    const QLocale locale;
};

// Qt sizes the size and date columns for samples shorter than their texts in our font ("435.47 KiB"): they
// follow their texts instead, and once a folder is listed the dialog grows (within its screen) to show every
// column without scrolling.
void showColumnsWhole(QFileDialog& dialog, QTreeView* view)
{
    QHeaderView* header = view->header();
    for (int column : {sizeColumn, dateColumn})
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    auto* files = dialog.findChild<QFileSystemModel*>();
    if (!files)
        return;
    QObject::connect(files, &QFileSystemModel::directoryLoaded, &dialog, [&dialog, view, header] {
        for (int column : {sizeColumn, dateColumn})
            view->resizeColumnToContents(column);
        const int missing = header->length() - view->viewport()->width();
        if (missing <= 0)
            return;
        const QRect room = availableGeometryAt(dialog.frameGeometry().center());
        dialog.resize(qMin(dialog.width() + missing, room.width()), dialog.height());
        dialog.move(clampInside(dialog.frameGeometry(), room));
    }, Qt::QueuedConnection);
}

// The chosen files, empty when the user cancelled. The dialog opens in `folder` (the working folder when
// empty); after a choice `folder` is the folder it ended in.
QStringList chooseFiles(QWidget* parent, QString& folder)
{
    QFileDialog dialog(parent);
    // Our own dialog: the labels and the style below apply to it, whatever desktop runs.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // Sizes and dates in the client's language, for this dialog alone: the rest of the process keeps the system's forms.
    dialog.setLocale(QLocale(QLocale::Chinese, QLocale::China));
    dialog.setProxyModel(new LocalFigures(dialog.locale(), &dialog));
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
    if (auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView")))
        showColumnsWhole(dialog, view);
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
    QString folder = QSettings(cloudSettingsFile, QSettings::IniFormat).value(lastPathKey).toString();
    const QStringList files = chooseFiles(parent, folder);
    if (files.isEmpty())
        return;
    SaveNotices::tell(parent, SettingsSaver::shared()->saveUntold(
                                  cloudSettingsFile, [folder](QSettings& settings) { settings.setValue(lastPathKey, folder); }));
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
