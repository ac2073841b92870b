#include "clipmonitor.h"

#include "clipboardreader.h"
#include "savenotices.h"
#include "wholefile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDebug>
#include <QFile>

namespace {

// Whatever was copied, passwords included: only the owner may read it.
constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// "clipdata.dat.damaged-20240501-142233", with a number added when that name is taken.
QString asideName(const QString& fileName)
{
    const QString stamped = fileName + QStringLiteral(".damaged-")
                            + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = stamped;
    for (int n = 2; QFile::exists(name); ++n)
        name = stamped + QLatin1Char('-') + QString::number(n);
    return name;
}

} // namespace

ClipMonitor* ClipMonitor::instance()
{
    static ClipMonitor* const monitor = new ClipMonitor;
    return monitor;
}

ClipMonitor::ClipMonitor(const QString& fileName) : fileName(fileName), reader(new ClipboardReader)
{
    qRegisterMetaType<ClipData>("ClipData");
    qRegisterMetaType<QList<ClipData>>("QList<ClipData>");
    readFromFile();
}

ClipMonitor::~ClipMonitor()
{
    stop(readWaitMs);
    delete reader; // drops a read still queued for it
}

void ClipMonitor::addText(QString text)
{
    QMutexLocker lock(&historyMutex);
    if (ClipHistory::add(entries, text))
        saveToFile();
    emit listUpdated(entries);
}

QList<ClipData> ClipMonitor::history()
{
    QMutexLocker lock(&historyMutex);
    return entries;
}

QList<ClipData> ClipMonitor::deleteItem(QString text)
{
    QMutexLocker lock(&historyMutex);
    ClipHistory::remove(entries, text);
    saveToFile();
    return announce();
}

QList<ClipData> ClipMonitor::setLockState(QString text, bool locked)
{
    QMutexLocker lock(&historyMutex);
    if (ClipHistory::setLocked(entries, text, locked))
        saveToFile();
    return announce();
}

void ClipMonitor::clear()
{
    QMutexLocker lock(&historyMutex);
    entries.clear();
    saveToFile();
    announce();
}

QList<ClipData> ClipMonitor::announce()
{
    emit listUpdated(entries);
    return entries;
}

bool ClipMonitor::saveToFile()
{
    const SaveResult saved =
        mayOverwrite ? saveWholeFile(fileName, ClipHistory::serialize(entries), ownerOnly)
                     : saveFailed(fileName, QStringLiteral("原有文件无法读取，也无法另存一份，为保留它而不再写入"));
    SaveNotices::report(saved);
    return saved.saved;
}

void ClipMonitor::readFromFile()
{
    QMutexLocker lock(&historyMutex);
    entries.clear();
    QFile file(fileName);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        keepAside(QStringLiteral("cannot be read (%1)").arg(file.errorString()));
        return;
    }
    const ClipHistory::Loaded loaded = ClipHistory::parse(file);
    file.close();
    entries = loaded.entries;
    // Rewritten at once from what was kept, so the damage is met and reported only once.
    if (loaded.damagedAt >= 0
        && keepAside(QStringLiteral("is damaged at byte %1 (intact entries kept: %2)")
                         .arg(loaded.damagedAt)
                         .arg(entries.size())))
        saveToFile();
}

bool ClipMonitor::keepAside(const QString& problem)
{
    const QString copy = asideName(fileName);
    bool kept = QFile::copy(fileName, copy);
    if (kept && !QFile::setPermissions(copy, ownerOnly)) {
        QFile::remove(copy);
        kept = false;
    }
    mayOverwrite = kept;
    if (kept)
        qWarning().noquote() << fileName << problem + QStringLiteral("; the file is kept as") << copy;
    else
        qWarning().noquote() << fileName
                             << problem + QStringLiteral("; no copy of it could be made, so it is not written over");
    return kept;
}

void ClipMonitor::startPolling()
{
    if (isRunning())
        return;
    {
        QMutexLocker lock(&pollMutex);
        stopping = false;
    }
    start(QThread::InheritPriority);
}

bool ClipMonitor::stop(int waitMs)
{
    {
        QMutexLocker lock(&pollMutex);
        stopping = true;
        pollWake.wakeAll();
    }
    requestInterruption();
    return wait(QDeadlineTimer(waitMs));
}

bool ClipMonitor::readPending()
{
    QMutexLocker lock(&pollMutex);
    return waitingForAnswer;
}

bool ClipMonitor::pauseUntil(const QDeadlineTimer& deadline)
{
    while (!stopping && !deadline.hasExpired())
        pollWake.wait(&pollMutex, deadline);
    return !stopping;
}

std::optional<QString> ClipMonitor::readClipboard()
{
    QMutexLocker lock(&pollMutex);
    const quint64 serial = ++readSerial;
    answer.reset();
    QMetaObject::invokeMethod(reader, [this, serial] {
        const QString text = reader->currentText();
        QMutexLocker answerLock(&pollMutex);
        if (serial != readSerial)
            return; // a poll that gave up; the reader keeps the text for the next
        answer = text;
        pollWake.wakeAll();
    }, Qt::QueuedConnection);
    const QDeadlineTimer deadline(readWaitMs);
    waitingForAnswer = true;
    while (!stopping && !answer && !deadline.hasExpired())
        pollWake.wait(&pollMutex, deadline);
    waitingForAnswer = false;
    return stopping ? std::nullopt : answer;
}

void ClipMonitor::run()
{
    QString lastSeen;
    while (!isInterruptionRequested()) {
        const std::optional<QString> text = readClipboard();
        if (text && !text->isEmpty() && *text != lastSeen) {
            lastSeen = *text;
            // Never the text: it may be a password.
            qDebug().noquote() << "ClipMonitor::run() textChanged:" << lastSeen.size() << "characters";
            addText(lastSeen);
        }
        emit polled();
        QMutexLocker lock(&pollMutex);
        if (!pauseUntil(QDeadlineTimer(pollIntervalMs)))
            return;
    }
}
