#pragma once
// When the expiry reminder opens: a phone counts as expiring with fewer than 7 whole days left, and the user
// may have asked for quiet until a date.

#include <QDateTime>
#include <QString>

// Whole days left, truncated toward zero, below 7. A phone without an expiration time (0) has expired.
bool expiresWithinWeek(qint64 expirationSecs, qint64 nowSecs);

// `quietUntil` ("yyyy-MM-dd", empty or unreadable for none): the reminder is due unless `now` is still
// before that date's local midnight.
bool reminderDue(const QString& quietUntil, const QDateTime& now);
