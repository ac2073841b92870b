#include "serviceaccount.h"

#include <QMutexLocker>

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
    return m_config.value(key);
}
