/*
 * Judges expiry by whole days left and quiet by local midnight.
 */
#include "expiryrule.h"

namespace {

constexpr qint64 secondsPerDay = 86400;
constexpr int reminderDays = 7;

} // namespace

bool expiresWithinWeek(qint64 expirationSecs, qint64 nowSecs)
{
    // 604799 seconds left make 6 days, true; 604800 make 7, false.
    return int((expirationSecs - nowSecs) / secondsPerDay) < reminderDays;
}

bool reminderDue(const QString& quietUntil, const QDateTime& now)
{
    const QDate date = QDate::fromString(quietUntil, QStringLiteral("yyyy-MM-dd"));
    return !date.isValid() || now >= QDateTime(date, QTime(0, 0));
}
