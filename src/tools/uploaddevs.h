#pragma once
// The file-transfer tool: uploads the chosen files to the user's cloud storage, then has the service push
// them to the chosen phones (installing APKs when asked) and follows every phone. The main window makes
// one at a time, without parent, deleted on close; the job's tasks outlive it when they must (UploadJob).

#include "uploadrules.h"

#include <QDialog>
#include <QMap>
#include <QSharedPointer>
#include <QStringList>

#include <memory>

class PMiniItem;
class QGraphicsScene;
class QGraphicsTextItem;
class QTimer;
class UploadJob;

namespace Device {
class DevicePhone;
}

namespace Ui {
class UploadDevs;
}

class UploadDevs : public QDialog {
    Q_OBJECT
public:
    explicit UploadDevs(QWidget* parent = nullptr);
    // Does not wait for the tasks: they see Failed, queued ones are dropped, an upload under way stops and its
    // files are reported as interrupted, and the job goes when the last task lets it go.
    ~UploadDevs() override;

    // The process end: stops the tasks of every dialog, also of those already gone, and waits for them at
    // most `waitMs`.
    static bool stopAllJobs(int waitMs);
    // The tasks' one-second waits (MD5 retries, polling), for tests.
    void setWaitMs(int ms);
    // The modal box of showMsg; without a parent for a job whose dialog has gone.
    static void showMessageBox(QWidget* parent, const QString& msg, int timeout = -1);

    WorkState workState() const;
    int currentFilter = 0;
    bool autoInstall = true;

signals:
    void workStateChanged(WorkState state);
    void startworksignal(bool continueWork);

public slots:
    void setWorkState(WorkState state);
    void setType(UpType type, QStringList fileList, QString id = "");
    void startwork(bool continueWork = false);
    void startworkslot(bool continueWork = false);
    void onlyUpload(QStringList fileList);
    void on_pushButton_clicked();
    void on_btn_continue_clicked();
    void onCloudUploadProgress(QString file, qlonglong bytesSent, qlonglong bytesTotal, qlonglong startMSecs);
    void onUploadProgress(QString dev, qlonglong bytesSent, qlonglong bytesTotal);
    void onUploadStateChanged(QString dev, int state);
    void showMsg(QString msg, int timeout = -1);
    void setTileError(QString dev, QString text);
    void closeEvent(QCloseEvent* event) override;
    void setFileList(QStringList fileList);
    void setInfo();
    void setBtnText(WorkState state);

private slots:
    void devNumClicked(int type, bool checked);

protected:
    bool eventFilter(QObject* obj, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

    // ---- uploaddevs.cpp: window, buttons' looks, count tiles, filter, bubble, auto-install ----
private:
    void setUpTitle();
    void setUpCountTiles();
    void setUpAutoInstall();
    void showAutoInstall(bool on);
    void showBubble(const QPoint& viewPos);
    void clearTileErrors();
    void setCounters(int total, int success, int failed, int transferring);
    // The table of the files, or of the notice, with the icon before each row.
    static QString iconTable(const QString& icon, const QString& tableStyle, const QStringList& rowsHtml);

    Ui::UploadDevs* ui;
    QGraphicsScene* scene;
    QGraphicsTextItem* bubble = nullptr; // made on the first click; the scene owns it
    QTimer* bubbleTimer;

    // ---- uploaddevs_run.cpp: the job's set-up, runs and end ----
private:
    void rebuildTiles();
    // Refuses, with a message naming them, files that would share one upload name.
    bool refuseClashingNames(const QStringList& files);
    void startRun(bool continueWork);
    UploadRun runPlan(bool continueWork, const QStringList& deviceIds) const;

    std::shared_ptr<UploadJob> job;
    bool continueWork = false;
    UpType type = UpTransfer;
    QStringList fileList;
    QList<QSharedPointer<Device::DevicePhone>> jobDevices;
    QStringList deviceIds;
    QMap<QString, PMiniItem*> tilesById; // the scene owns the tiles
    QList<PMiniItem*> tiles;
    int expectedRecords = 0; // the phones of the push phase, taken when it starts

    // ---- uploaddevs_progress.cpp: per-phone progress, the run's end, the upload bar ----
private:
    void countTileStates();
};
