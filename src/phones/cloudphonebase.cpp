/*
 * Keeps the state that every kind of connection shares, with each access under the one mutex. That
 * mutex is not recursive, so code holding it must not call these accessors.
 */
#include "cloudphonebase.h"

namespace CloudPhoneBaseSpace {

CloudPhoneBase::CloudPhoneBase(QObject* parent) : QObject(parent) {}

void CloudPhoneBase::setControl(bool control)
{
    QMutexLocker lock(&mutex);
    control_ = control;
}

bool CloudPhoneBase::getControl()
{
    QMutexLocker lock(&mutex);
    return control_;
}

QSize CloudPhoneBase::size()
{
    QMutexLocker lock(&mutex);
    return size_;
}

void CloudPhoneBase::resize(QSize s)
{
    QMutexLocker lock(&mutex);
    size_ = s;
}

void CloudPhoneBase::setAllowRender(bool allow)
{
    QMutexLocker lock(&mutex);
    allowRender_ = allow;
}

bool CloudPhoneBase::getAllowRender()
{
    QMutexLocker lock(&mutex);
    // Control wins: while it is on, this is true even after setAllowRender(false).
    return control_ || allowRender_;
}

void CloudPhoneBase::setToken(const QString& token)
{
    // No lock here, as setParam() takes it and a second lock on the same thread would hang.
    setParam(QStringLiteral("token"), token);
}

QString CloudPhoneBase::getToken()
{
    return getParam(QStringLiteral("token"));
}

void CloudPhoneBase::setParam(const QString& key, const QString& value)
{
    QMutexLocker lock(&mutex);
    params_[key] = value;
}

QString CloudPhoneBase::getParam(const QString& key)
{
    QMutexLocker lock(&mutex);
    return params_[key]; // inserts an empty entry for a missing key
}

CloudPhoneType CloudPhoneBase::getPhoneType()
{
    QMutexLocker lock(&mutex);
    return phoneType_;
}

void CloudPhoneBase::setPhoneType(CloudPhoneType phoneType)
{
    QMutexLocker lock(&mutex);
    phoneType_ = phoneType;
}

} // namespace CloudPhoneBaseSpace
