#pragma once
// The file-transfer tool's states, records and the rules it applies without a widget: upload names,
// push batches, progress texts, the failure text of a phone, tile placement and the end of a run.

#include <QByteArray>
#include <QMap>
#include <QMetaType>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

enum WorkState { Idle = 0, Working = 1, Interrupting = 2, Interrupted = 3, Failed = 4, Done = 5 };
Q_DECLARE_METATYPE(WorkState)

// The kind of job; the only one is 0, transfer to phones.
enum UpType { UpTransfer = 0 };

// One phone of the running push phase.
struct UploadDeviceProgress {
    QString deviceId;
    int currentFile = 0;
    double percent = 0; // of the current file
    int state = 1;      // 1 in transit, 2 every file delivered, 3 at least one file failed
    QByteArray fileDone;     // per file: 1 delivered, 0 not (yet)
    QVector<int> fileStates; // per file: 1 in transit, 2 delivered, 3 failed
};

// What one run works on, copied for its tasks.
struct UploadRun {
    int number = 0;
    bool continueWork = false;
    bool autoInstall = true;
    QStringList files;
    QStringList deviceIds; // the phones the push phase serves
};

// Idle, Failed and Done; Interrupted is not idle.
bool isIdleState(WorkState state);

// Base name, a dot and the complete suffix, reduced to a plain file name (no separator, no "..", no
// leading dot); the name the service and the object storage know the file by.
QString uploadName(const QString& path);
// The files that share their upload name with another file of the list, in list order.
QStringList clashingFiles(const QStringList& files);
// What the user is told of files, by their upload names, that a stop left without upload.
QString interruptedFilesText(const QStringList& names);
// The end of an upload-only job: "上传成功" when nothing failed or was interrupted, else a line for each.
QString onlyUploadReport(const QStringList& failed, const QStringList& interrupted);

constexpr int pushBatchSize = 50;
int batchCount(int idCount);
// The ids of batch `index`: positions index * 50 up to, not including, (index + 1) * 50.
QStringList batchIds(const QStringList& ids, int index);

// "1023 B", "1.5 KB", "1.00 MB", "2.00 GB".
QString formatByteSize(qint64 bytes);
// "速率: …KB/s" or "速率: …MB/s"; empty until bytes were sent over a measurable time.
QString speedText(qint64 bytesSent, qint64 elapsedMs);
// 0 when the total is not positive.
int cloudPercent(qint64 bytesSent, qint64 bytesTotal);
// The progress bar's right-hand text; `fileIndex` counts from 0.
QString cloudProgressText(int fileCount, int fileIndex, qint64 bytesSent, qint64 bytesTotal, const QString& speed);

// What a failed phone's bubble says: an install failure (INSTALL in any case) becomes the advice to
// install by hand, anything else stays as the service sent it.
QString tileErrorText(const QString& text);
// The phone's order number with at least two digits.
QString tileOrderText(int order);

// A new record: every file in transit.
UploadDeviceProgress freshProgress(const QString& deviceId, int fileCount);
// Mean over the files: 100 when delivered, the current file's percent, else 0; 0 without files.
double phoneValue(const UploadDeviceProgress& record);
// The run's end once every phone has every file delivered or failed: Done when none failed, else
// Interrupted when the user is interrupting, else Failed; nullopt while a file is in transit, which is logged
// ("working state : " and the file's state).
std::optional<WorkState> endOfRun(const QMap<QString, UploadDeviceProgress>& records, WorkState now);

// Places tiles in rows inside the scene's width: from (5, 5), 5 apart, a new row when a tile would pass 935.
class TileFlow {
public:
    QPointF place(const QSizeF& tile);
    qreal y() const { return nextY; }

private:
    qreal nextX = 5;
    qreal nextY = 5;
};
// The scene's height after the last row began at `finalY`: 279 while that fits, else finalY + 80.
qreal tileSceneHeight(qreal finalY);
