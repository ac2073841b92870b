#include "clientworkers.h"

#include "clipmonitor.h"
#include "devicemanager.h"
#include "devicepool.h"
#include "makedevphone.h"
#include "pimagescache.h"
#include "scanthread.h"
#include "thumbnaillookup.h"
#include "uploaddevs.h"

#include <QCoreApplication>
#include <QDebug>
#include <QThread>
#include <QThreadPool>

namespace ClientWorkers {

namespace {

QThread* makerThread = nullptr;
bool lastStopClean = true;
bool clipboardPolled = false; // the monitor is made by its first use: none before the poll started

constexpr int thumbnailPauseMs = 300;

bool report(bool stopped, const char* worker)
{
    if (!stopped)
        qWarning().noquote() << QStringLiteral("%1 did not stop in time").arg(QLatin1String(worker));
    return stopped;
}

// Brings the maker back to the GUI thread and ends its thread, once the slots already queued there (a device
// slot may still be waiting) have run.
bool stopMaker(int waitMs)
{
    if (!makerThread)
        return true;
    MakeDevPhone* maker = MakeDevPhone::instance();
    QThread* home = QCoreApplication::instance()->thread();
    QMetaObject::invokeMethod(maker, [maker, home] {
        maker->moveToThread(home);
        QThread::currentThread()->quit();
    }, Qt::QueuedConnection);
    if (!makerThread->wait(ulong(waitMs)))
        return false;
    delete makerThread;
    makerThread = nullptr;
    return true;
}

} // namespace

void createRegistry(PListView* list, PhonePanel* wall)
{
    Device::DeviceManager::create(list, wall);
}

void startMaker()
{
    if (makerThread)
        return;
    makerThread = new QThread;
    makerThread->setObjectName(QStringLiteral("MakeDevPhone"));
    MakeDevPhone* maker = MakeDevPhone::instance();
    maker->moveToThread(makerThread);
    MakeDevPhone::connectToRegistry(maker, Device::DeviceManager::instance());
    makerThread->start(QThread::InheritPriority);
}

void startScanning()
{
    ScanThread::instance()->startScan();
    PImagesCache* cache = PImagesCache::instance();
    cache->setDeviceLookup(Device::thumbnailLookup(Device::DeviceManager::instance()));
    cache->start(thumbnailPauseMs);
}

void startClipboardHistory()
{
    clipboardPolled = true;
    ClipMonitor::instance()->startPolling();
}

bool stopClipboardHistory(int waitMs)
{
    return report(!clipboardPolled || ClipMonitor::instance()->stop(waitMs), "clipboard history");
}

bool stop(int waitMs)
{
    Device::DeviceManager* registry = Device::DeviceManager::instance();
    bool clean = stopClipboardHistory(waitMs);
    clean = report(ScanThread::instance()->stopScan(ulong(waitMs)), "scanner") && clean;
    clean = report(PImagesCache::instance()->stop(waitMs), "thumbnail cache") && clean;
    PImagesCache::instance()->setDeviceLookup({});
    if (registry)
        clean = report(registry->stopReconnectWorker(waitMs), "reconnect worker") && clean;
    // Stream starts and cast reports still queued are moot now.
    devicePool()->clear();
    clean = report(devicePool()->waitForDone(waitMs), "device pool") && clean;
    clean = report(stopMaker(waitMs), "device maker") && clean;
    // The maker's last slots may have started device tasks.
    clean = report(devicePool()->waitForDone(waitMs), "device pool") && clean;
    clean = report(QThreadPool::globalInstance()->waitForDone(waitMs), "global pool") && clean;
    // Transfer tasks, also of dialogs already gone, may still wait for the service.
    clean = report(UploadDevs::stopAllJobs(waitMs), "upload jobs") && clean;
    if (clean) {
        Device::DeviceManager::destroy();
        // Switching the devices off may have left tasks behind.
        clean = report(devicePool()->waitForDone(waitMs), "device pool");
    }
    lastStopClean = clean;
    return clean;
}

bool stoppedCleanly()
{
    return lastStopClean;
}

} // namespace ClientWorkers
