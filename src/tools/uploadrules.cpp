/*
 * Works out from plain values what the transfer dialog and the job's tasks decide and show. File
 * paths become upload names, which are also what the clash check compares and the reports list. A
 * phone's record starts in freshProgress, is updated by the tasks and is read back by phoneValue
 * for its progress and by endOfRun for the outcome of the whole run. Only TileFlow carries
 * anything from one call to the next: the position of the next tile.
 */
#include "uploadrules.h"

#include "plainfilename.h"

#include <QDebug>
#include <QFileInfo>
#include <QHash>

bool isIdleState(WorkState state)
{
    return state == Idle || state == Failed || state == Done;
}

QString uploadName(const QString& path)
{
    // "dir/a.tar.gz" gives "a" and "tar.gz", joined again to "a.tar.gz". The dot is added even
    // without a suffix, so "README" goes into plainFileName as "README.".
    const QFileInfo info(path);
    return plainFileName(info.baseName() + QLatin1Char('.') + info.completeSuffix());
}

QStringList clashingFiles(const QStringList& files)
{
    // The names are counted first, so the first of two clashing files is listed too: "a/x.txt" and
    // "b/x.txt" both appear. A path given twice clashes with itself.
    QHash<QString, int> uses;
    for (const QString& file : files)
        ++uses[uploadName(file)];
    QStringList clashing;
    for (const QString& file : files) {
        if (uses.value(uploadName(file)) > 1)
            clashing << file;
    }
    return clashing;
}

QString interruptedFilesText(const QStringList& names)
{
    return QStringLiteral("以下文件的上传已中断：") + names.join(QStringLiteral("、"));
}

QString onlyUploadReport(const QStringList& failed, const QStringList& interrupted)
{
    QStringList lines;
    if (!failed.isEmpty())
        lines << QStringLiteral("以下文件未能上传：") + failed.join(QStringLiteral("、"));
    if (!interrupted.isEmpty())
        lines << interruptedFilesText(interrupted);
    return lines.isEmpty() ? QStringLiteral("上传成功") : lines.join(QLatin1Char('\n'));
}

int batchCount(int idCount)
{
    // Rounds up: 50 ids make 1 batch, 51 make 2, and 0 make none.
    return (idCount + pushBatchSize - 1) / pushBatchSize;
}

QStringList batchIds(const QStringList& ids, int index)
{
    return ids.mid(index * pushBatchSize, pushBatchSize);
}

QString formatByteSize(qint64 bytes)
{
    constexpr qint64 kib = 1024;
    constexpr qint64 mib = kib * 1024;
    constexpr qint64 gib = mib * 1024;
    if (bytes < kib)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < mib)
        return QString::number(double(bytes) / kib, 'f', 1) + QStringLiteral(" KB");
    if (bytes < gib)
        return QString::number(double(bytes) / mib, 'f', 2) + QStringLiteral(" MB");
    return QString::number(double(bytes) / gib, 'f', 2) + QStringLiteral(" GB");
}

QString speedText(qint64 bytesSent, qint64 elapsedMs)
{
    if (bytesSent <= 0 || elapsedMs <= 0)
        return QString();
    // Bytes per millisecond turned into MiB per second: 524288 bytes in 1000 ms are 0.5, shown as
    // 512.00KB/s, and 2097152 bytes are shown as 2.00MB/s.
    const double mibPerSecond = double(bytesSent) * 1000 / 1024 / 1024 / double(elapsedMs);
    if (mibPerSecond < 1)
        return QStringLiteral("速率: ") + QString::number(mibPerSecond * 1024, 'f', 2) + QStringLiteral("KB/s");
    return QStringLiteral("速率: ") + QString::number(mibPerSecond, 'f', 2) + QStringLiteral("MB/s");
}

int cloudPercent(qint64 bytesSent, qint64 bytesTotal)
{
    // Multiplying before the integer division keeps the fraction: 1 of 3 bytes gives 33, where
    // dividing first would give 0.
    return bytesTotal > 0 ? int(bytesSent * 100 / bytesTotal) : 0;
}

QString cloudProgressText(int fileCount, int fileIndex, qint64 bytesSent, qint64 bytesTotal, const QString& speed)
{
    if (fileCount < 2)
        return QStringLiteral("(%3 进度: %1/%2)").arg(formatByteSize(bytesSent), formatByteSize(bytesTotal), speed);
    // All the values go into one arg() call, which fills the markers in a single pass, so a
    // percent sign in an inserted text is not taken for a marker.
    return QStringLiteral("(文件%1: %4 进度: %2/%3)")
        .arg(QString::number(fileIndex + 1), formatByteSize(bytesSent), formatByteSize(bytesTotal), speed);
}

QString tileErrorText(const QString& text)
{
    if (text.contains(QLatin1String("INSTALL"), Qt::CaseInsensitive))
        return QStringLiteral("文件上传成功，但安装失败，可尝试在云手机Download目录手动安装");
    return text;
}

QString tileOrderText(int order)
{
    // 7 becomes "07", while 123 keeps its three digits.
    return QStringLiteral("%1").arg(order, 2, 10, QLatin1Char('0'));
}

UploadDeviceProgress freshProgress(const QString& deviceId, int fileCount)
{
    UploadDeviceProgress record;
    record.deviceId = deviceId;
    record.fileDone = QByteArray(fileCount, 0);
    record.fileStates = QVector<int>(fileCount, 1);
    return record;
}

double phoneValue(const UploadDeviceProgress& record)
{
    const int files = record.fileDone.size();
    if (files == 0)
        return 0;
    double sum = 0;
    // With three files, the first delivered and the second current at 50 percent, the sum is 100 +
    // 50 + 0 and the value 50.
    for (int i = 0; i < files; ++i) {
        if (record.fileDone[i] == 1)
            sum += 100;
        else if (i == record.currentFile)
            sum += record.percent;
    }
    return sum / files;
}

// One file in transit on any phone is enough to keep the run open. Without records the loop finds
// nothing failed and the result is Done.
std::optional<WorkState> endOfRun(const QMap<QString, UploadDeviceProgress>& records, WorkState now)
{
    bool anyFailed = false;
    for (const UploadDeviceProgress& record : records) {
        for (int state : record.fileStates) {
            if (state != 2 && state != 3) {
                qDebug().noquote() << "working state :" << state;
                return std::nullopt;
            }
        }
        anyFailed = anyFailed || record.state == 3;
    }
    if (!anyFailed)
        return Done;
    return now == Interrupting ? Interrupted : Failed;
}

QPointF TileFlow::place(const QSizeF& tile)
{
    const QPointF at(nextX, nextY);
    nextX += tile.width() + 5;
    // The break is decided in advance with this tile's width, so it suits tiles of equal size. At
    // a width of 100 they start at 5, 110 and so on up to 740; the next would begin at 845 and end
    // at 945, so it opens a new row.
    if (nextX + tile.width() > 935) {
        nextX = 5;
        nextY += tile.height() + 5;
    }
    return at;
}

qreal tileSceneHeight(qreal finalY)
{
    // The limit itself still fits: 279 gives 279, while 285 gives 365.
    return finalY <= 279 ? 279 : finalY + 80;
}
