/*
 * Searches headers and form fields in arrival order: with repeated names the single lookups return
 * the first value, and an absent name gives the same empty result as an empty value.
 */
#include "servicerequest.h"

QByteArray ServiceRequest::header(const QByteArray& name) const
{
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

QString ServiceRequest::field(const QString& key) const
{
    for (const auto& f : form) {
        if (f.first == key)
            return f.second;
    }
    return {};
}

QStringList ServiceRequest::fields(const QString& key) const
{
    QStringList values;
    for (const auto& f : form) {
        if (f.first == key)
            values.append(f.second);
    }
    return values;
}
