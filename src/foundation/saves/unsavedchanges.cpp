/*
 * Keeps a process-wide registry of savers and runs them together with one saver for each settings
 * file that has pending changes. Objects add and remove their saver; saveAll copies the list, runs
 * it on a pool and collects what the user must hear, which notice turns into text.
 */
#include "unsavedchanges.h"

#include "settingsfile.h"

#include <QFileInfo>
#include <QMap>
#include <QMutex>
#include <QReadWriteLock>
#include <QThreadPool>

#include <algorithm>

namespace {

struct Registry {
    QMutex mutex; // savers and lastId
    QMap<quint64, UnsavedChanges::Saver> savers;
    quint64 lastId = 0;
    QReadWriteLock running; // read while saveAll runs the savers; a registration ends once none does
};

Registry& registry()
{
    static Registry made;
    return made;
}

// One saver per settings file whose changes wait, then every registered one.
QList<UnsavedChanges::Saver> everySaver()
{
    QList<UnsavedChanges::Saver> savers;
    // A null change makes changeSettings write only what is pending.
    for (const QString& file : settingsFilesWithPendingChanges())
        savers << [file](int lockWaitMs) { return QList<SaveResult>{changeSettings(file, nullptr, lockWaitMs)}; };
    QMutexLocker lock(&registry().mutex);
    return savers + registry().savers.values();
}

} // namespace

UnsavedChanges::UnsavedChanges(Saver saver)
{
    QMutexLocker lock(&registry().mutex);
    id = ++registry().lastId;
    registry().savers.insert(id, std::move(saver));
}

UnsavedChanges::~UnsavedChanges()
{
    // Taken before the mutex and held through the removal, so a saver never outlives its holder.
    // Destroying the object inside a saver that saveAll runs would deadlock.
    QWriteLocker noneRunning(&registry().running);
    QMutexLocker lock(&registry().mutex);
    registry().savers.remove(id);
}

QList<SaveResult> UnsavedChanges::saveAll(int lockWaitMs)
{
    QReadLocker running(&registry().running);
    const QList<Saver> savers = everySaver();
    QMutex toldMutex;
    QList<SaveResult> told;
    QThreadPool pool;
    // One thread per saver: three waits of 5000 ms end after about 5 seconds, not 15.
    pool.setMaxThreadCount(qMax(1, savers.size()));
    for (const Saver& saver : savers) {
        pool.start([&, saver] {
            for (const SaveResult& result : saver(lockWaitMs)) {
                QMutexLocker lock(&toldMutex);
                if (!result || !result.notice.isEmpty())
                    told << result;
            }
        });
    }
    // The tasks use toldMutex and told by reference, so they must end before these locals go.
    pool.waitForDone();
    const auto byFile = [](const SaveResult& a, const SaveResult& b) {
        return QFileInfo(a.path).absoluteFilePath() < QFileInfo(b.path).absoluteFilePath();
    };
    std::sort(told.begin(), told.end(), byFile);
    return told;
}

QString UnsavedChanges::notice(const QList<SaveResult>& told)
{
    QStringList failed{QStringLiteral("以下文件中的更改未能保存，退出后将会丢失：")};
    QStringList notices;
    for (const SaveResult& result : told)
        (result ? notices : failed) << result.message();
    // Only the heading is there, so nothing failed.
    if (failed.size() == 1)
        failed.clear();
    return (failed + notices).join(QLatin1Char('\n'));
}
