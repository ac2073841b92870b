#pragma once
// The modal picker of the apps a batch start, stop or uninstall acts on: the installed apps of up to six of
// the operable selected phones in one table, searched and ticked, the ticked ones shown as removable chips.

#include <QDialog>
#include <QImage>
#include <QMap>
#include <QPair>
#include <QPixmap>
#include <QString>
#include <QStringList>

class FetchPool;
class QModelIndex;
class QStandardItemModel;
namespace Ui {
class PSelectAPPDlgClass;
}

// Package -> (app name, icon) as a fetch decodes it off the GUI thread; pixmaps are made on the GUI thread.
using AppImages = QMap<QString, QPair<QString, QImage>>;
Q_DECLARE_METATYPE(AppImages)

class PSelectAPPDlg : public QDialog {
    Q_OBJECT
public:
    // Any other value manages apps. Starting takes one app; the others take up to 5.
    enum OperationType { StartApp = 1, StopApp = 2, UninstallApp = 3, ClearApp = 4 };

    PSelectAPPDlg(OperationType type, QWidget* parent);
    // Returns at once: fetches still queued are dropped, running ones end unseen.
    ~PSelectAPPDlg() override;

public slots:
    void setOperationType(OperationType type);
    // Empties the table and asks the service again for the first six operable selected phones; the number
    // of phones asked (0: none selected, the table is kept).
    int updateAppList(bool force = false);
    QStringList getSelectedPkgs();

signals:
    // On the GUI thread, once per answered (or failed) fetch.
    void appListUpdated(QString deviceId, AppImages appList);

private slots:
    void on_lineEditSearch_textChanged(QString text);
    void on_btnAllApps_clicked();
    void onCellClicked(QModelIndex index);
    void on_btnCancel_clicked();
    void on_btnAction_clicked();
    void on_btnRefresh_clicked();
    void onTagClosed(QString pkg);
    void onAppListReceived(QString deviceId, AppImages appList);

private:
    void setUpTitleBar();
    void setUpTable();
    void connectControls();
    void applyOperationType();
    void refreshTags();
    void setTicked(int row, bool ticked);
    void forget(const QString& pkg);
    int rowOfPackage(const QString& pkg) const;
    void appendRow(const QString& pkg, const QString& name, const QPixmap& icon);

    // ---- pselectappdlg_fetch.cpp ----
    // On a pool thread.
    static AppImages fetchDeviceApps(const QString& deviceId, bool force);
    void startFetch(const QString& deviceId, bool force);

    Ui::PSelectAPPDlgClass* ui;
    QStandardItemModel* appModel;
    FetchPool* fetchPool;
    OperationType operationType;
    QMap<QString, int> pkgRows; // selected package -> its row in appModel
    QStringList selectedPkgs;   // in the order of selection
    QMap<QString, QPair<QString, QPixmap>> knownApps;
};
