/*
 * Keeps a map of phones, each with an event loop on its own thread, and forwards calls to them by
 * id. A phone enters the map only once it listens, so each entry has a port. One mutex guards the
 * map and is held through each forwarded call, so a phone cannot be removed while it is in use. An
 * unknown id is no error: setters do nothing and getters return an empty value or zero.
 */
#include "phonefarm.h"

#include "simphone.h"

#include <QGuiApplication>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QThread>

namespace {

QString randomKey()
{
    quint32 words[4];
    // Four 32-bit words are 16 bytes, hence 32 hex digits, none of them a comma that would split
    // the connection string.
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
}

bool usable(const QString& id, QSize size, int fps)
{
    return id.startsWith(QLatin1String("VM")) && !id.contains(QLatin1Char(',')) && size.width() > 0
        && size.height() > 0 && size.width() <= SimPhone::maxSide && size.height() <= SimPhone::maxSide && fps > 0
        && fps <= SimPhone::maxFps && qobject_cast<QGuiApplication*>(QCoreApplication::instance());
}

} // namespace

// A phone and its thread; the phone is deleted on that thread when it ends.
struct PhoneFarm::Running {
    PhoneInfo info;
    SimPhone* phone = nullptr;
    QThread thread;

    ~Running()
    {
        // Ending the loop emits finished, which triggers the phone's deleteLater. The wait is
        // needed because a QThread must not be destroyed while it runs.
        thread.quit();
        thread.wait();
    }
};

PhoneFarm::PhoneFarm() = default;

PhoneFarm::~PhoneFarm()
{
    QMutexLocker lock(&m_mutex);
    m_phones.clear();
}

QString PhoneFarm::addPhone(const QString& id, QSize size, int fps)
{
    if (!usable(id, size, fps))
        return QString();
    QMutexLocker lock(&m_mutex);
    // Checked under the same lock as the insertion, so two simultaneous calls cannot both enter
    // one id.
    if (m_phones.count(id))
        return QString();
    auto running = std::make_unique<Running>();
    running->info.id = id;
    running->info.host = QStringLiteral("127.0.0.1");
    running->info.key = randomKey();
    running->phone = new SimPhone(id, running->info.key, size, fps);
    running->phone->moveToThread(&running->thread);
    QObject::connect(&running->thread, &QThread::finished, running->phone, &QObject::deleteLater);
    running->thread.setObjectName(QStringLiteral("phone ") + id);
    running->thread.start();
    SimPhone* phone = running->phone;
    // Runs listen() on the phone's thread while this one waits, which keeps the reference to
    // running valid and the port ready to read afterwards. The thread must have been started, or
    // the wait would never end.
    QMetaObject::invokeMethod(
        phone, [phone, &running] { running->info.port = phone->listen(); }, Qt::BlockingQueuedConnection);
    // Returning destroys running, which stops the thread and deletes the phone.
    if (running->info.port == 0)
        return QString();
    m_phones.emplace(id, std::move(running));
    return id;
}

void PhoneFarm::removePhone(const QString& id)
{
    QMutexLocker lock(&m_mutex);
    // Waits for the phone's thread to end with the mutex held, so other farm calls wait too.
    m_phones.erase(id);
}

PhoneInfo PhoneFarm::phone(const QString& id) const
{
    QMutexLocker lock(&m_mutex);
    const Running* running = find(id);
    return running ? running->info : PhoneInfo();
}

QList<PhoneInput> PhoneFarm::journal(const QString& id) const
{
    QMutexLocker lock(&m_mutex);
    const Running* running = find(id);
    return running ? running->phone->journal() : QList<PhoneInput>();
}

QList<PhoneInput> PhoneFarm::journal(const QString& id, const QString& kind) const
{
    QList<PhoneInput> found;
    // Filters a copy without the lock. Taking m_mutex here would deadlock: the other overload
    // locks it, and it is not recursive.
    for (const PhoneInput& input : journal(id))
        if (input.kind == kind)
            found.append(input);
    return found;
}

void PhoneFarm::clearJournal(const QString& id)
{
    QMutexLocker lock(&m_mutex);
    if (const Running* running = find(id))
        running->phone->clearJournal();
}

void PhoneFarm::setFault(const QString& id, Fault fault)
{
    QMutexLocker lock(&m_mutex);
    if (const Running* running = find(id))
        running->phone->setFault(fault);
}

void PhoneFarm::setRotation(const QString& id, int rotation)
{
    QMutexLocker lock(&m_mutex);
    if (const Running* running = find(id))
        running->phone->setRotation(rotation);
}

void PhoneFarm::sendClipboard(const QString& id, const QString& text)
{
    QMutexLocker lock(&m_mutex);
    if (const Running* running = find(id))
        running->phone->sendClipboard(text);
}

int PhoneFarm::connectionCount(const QString& id) const
{
    QMutexLocker lock(&m_mutex);
    const Running* running = find(id);
    return running ? running->phone->connectionCount() : 0;
}

int PhoneFarm::loginsReceived(const QString& id) const
{
    QMutexLocker lock(&m_mutex);
    const Running* running = find(id);
    return running ? running->phone->loginsReceived() : 0;
}

QSize PhoneFarm::frameSize(const QString& id) const
{
    QMutexLocker lock(&m_mutex);
    const Running* running = find(id);
    return running ? running->phone->frameSize() : QSize();
}

int PhoneFarm::fps(const QString& id) const
{
    QMutexLocker lock(&m_mutex);
    const Running* running = find(id);
    return running ? running->phone->fps() : 0;
}

quint64 PhoneFarm::framesSent() const
{
    QMutexLocker lock(&m_mutex);
    quint64 total = 0;
    // Counts only phones still in the farm, so the total can drop when one is removed.
    for (const auto& entry : m_phones)
        total += entry.second->phone->framesSent();
    return total;
}

const PhoneFarm::Running* PhoneFarm::find(const QString& id) const
{
    const auto found = m_phones.find(id);
    // The pointer is good only until the caller releases m_mutex; after that removePhone() may
    // destroy the entry.
    return found == m_phones.end() ? nullptr : found->second.get();
}

QImage PhoneFarm::currentPicture(const QString& id) const
{
    QMutexLocker lock(&m_mutex);
    const Running* running = find(id);
    return running ? running->phone->currentPicture() : QImage();
}
