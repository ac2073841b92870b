#include "savenotices.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMutex>
#include <QSet>

namespace {

QMutex mutex;
SaveNotices::Teller installed;
QSet<QString> failing; // the files told of that have not been saved since
bool ending = false;

// Whether the outcome is a failure the user has not been told of yet, or a save with a notice (told once: the
// save that has one does what it tells of).
bool untold(const SaveResult& result)
{
    if (result.path.isEmpty())
        return false; // nothing needed saving: nothing is known of the file
    const QString file = QFileInfo(result.path).absoluteFilePath();
    QMutexLocker lock(&mutex);
    if (result.saved) {
        failing.remove(file);
        return installed && !result.notice.isEmpty();
    }
    if (!installed || ending || failing.contains(file))
        return false;
    failing.insert(file);
    return true;
}

} // namespace

namespace SaveNotices {

void install(Teller teller)
{
    QMutexLocker lock(&mutex);
    installed = std::move(teller);
    ending = false;
}

void tell(QWidget* window, const SaveResult& result)
{
    if (untold(result))
        installed(window, result.message());
}

void stopTelling()
{
    QMutexLocker lock(&mutex);
    ending = true;
}

void report(const SaveResult& result)
{
    if (!untold(result) || !QCoreApplication::instance())
        return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [text = result.message()] {
            QMutexLocker lock(&mutex);
            if (ending || !installed) // reported before the client began to end: the end's box tells it
                return;
            lock.unlock();
            installed(nullptr, text);
        },
        Qt::QueuedConnection);
}

} // namespace SaveNotices
