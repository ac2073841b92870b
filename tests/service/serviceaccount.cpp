/*
 * Holds the data and switches that shape the service's answers for the demo account. Accessors of
 * this state lock one mutex for their own duration, and getters return copies, so a caller works
 * on a snapshot. Reading groups() and writing back with setGroups() can therefore lose a change
 * made in between; addGroup(), renameGroup() and removeGroup() avoid that by doing the whole step
 * under one lock.
 */
#include "serviceaccount.h"

#include <QMutexLocker>

#include <algorithm>

QString ServiceAccount::demoUser()
{
    return QStringLiteral("demo");
}

QString ServiceAccount::demoPassword()
{
    return QStringLiteral("demo123");
}

void ServiceAccount::setRefreshAnswer(RefreshAnswer answer)
{
    QMutexLocker lock(&m_mutex);
    m_refreshAnswer = answer;
}

ServiceAccount::RefreshAnswer ServiceAccount::refreshAnswer() const
{
    QMutexLocker lock(&m_mutex);
    return m_refreshAnswer;
}

void ServiceAccount::setGroups(const Groups& groups)
{
    QMutexLocker lock(&m_mutex);
    m_groups = groups;
}

ServiceAccount::Groups ServiceAccount::groups() const
{
    QMutexLocker lock(&m_mutex);
    return m_groups;
}

void ServiceAccount::setConfig(const QString& key, const QString& value)
{
    QMutexLocker lock(&m_mutex);
    m_config.insert(key, value);
}

QString ServiceAccount::config(const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    // A key that was never set gives a null string, so isEmpty() cannot tell it from one set to
    // empty text.
    return m_config.value(key);
}

int ServiceAccount::addGroup(const QString& name)
{
    QMutexLocker lock(&m_mutex);
    int id = 0;
    for (const auto& group : qAsConst(m_groups))
        id = qMax(id, group.first);
    // One above the highest id: 1 and 2 give 3, an empty list gives 1. Removing the highest group
    // frees its id for the next one.
    m_groups.append({++id, name});
    return id;
}

bool ServiceAccount::renameGroup(int id, const QString& name)
{
    QMutexLocker lock(&m_mutex);
    for (auto& group : m_groups) {
        // Only the first group with the id is renamed, while removeGroup() drops each one that has
        // it.
        if (group.first == id) {
            group.second = name;
            return true;
        }
    }
    return false;
}

bool ServiceAccount::removeGroup(int id)
{
    QMutexLocker lock(&m_mutex);
    const int before = m_groups.size();
    m_groups.erase(std::remove_if(m_groups.begin(), m_groups.end(), [id](const auto& group) { return group.first == id; }),
                   m_groups.end());
    return m_groups.size() != before;
}

void ServiceAccount::setGroupRefusal(const QString& text)
{
    QMutexLocker lock(&m_mutex);
    // Only stored: the group methods above do not check it, so their caller has to ask
    // groupRefusal() first.
    m_groupRefusal = text;
}

QString ServiceAccount::groupRefusal() const
{
    QMutexLocker lock(&m_mutex);
    return m_groupRefusal;
}

void ServiceAccount::setTutorCode(bool present)
{
    QMutexLocker lock(&m_mutex);
    m_tutorCode = present;
}

bool ServiceAccount::tutorCode() const
{
    QMutexLocker lock(&m_mutex);
    return m_tutorCode;
}

void ServiceAccount::setOversizedTutorPicture(bool oversized)
{
    QMutexLocker lock(&m_mutex);
    m_oversizedTutorPicture = oversized;
}

bool ServiceAccount::oversizedTutorPicture() const
{
    QMutexLocker lock(&m_mutex);
    return m_oversizedTutorPicture;
}

void ServiceAccount::setAnnouncement(const QString& title, const QString& content)
{
    QMutexLocker lock(&m_mutex);
    // Both texts change under one lock, so a reader never gets a new title with old content.
    m_announcement = {title, content};
}

QPair<QString, QString> ServiceAccount::announcement() const
{
    QMutexLocker lock(&m_mutex);
    return m_announcement;
}
