#pragma once
// Addresses of the service's pages: values are percent-encoded as they go in, and logged addresses mask the token.

#include <QString>
#include <QStringList>

// `value` percent-encoded for a query value ("&", "#", "%" and "+" included).
QString addressValue(const QString& value);
// Device ids, each percent-encoded, joined with "," (which the pages split on).
QString addressIds(const QString& ids);
// `pattern` with %1, %2, … replaced by `values` in one pass, so a value holding "%2" stays as it is.
QString fillRoute(const QString& pattern, const QStringList& values);
// Whole seconds since 1970-01-01 UTC, as the pages' "t" key carries them.
QString currentSeconds();
