/*
 * Pure calculations and texts for the control window: results depend on the arguments alone, with
 * no state kept between calls.
 */
#include "controlwindowrules.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

const SwipeLine swipeRows[4] = {
    {0.5f, 0.7f, 0.5f, 0.3f}, // up
    {0.5f, 0.3f, 0.5f, 0.7f}, // down
    {0.7f, 0.5f, 0.3f, 0.5f}, // left
    {0.3f, 0.5f, 0.7f, 0.5f}, // right
};

// Row by quadrant and direction (up, down, left, right).
const int rowFor[4][4] = {{0, 1, 2, 3}, {2, 3, 1, 0}, {1, 0, 3, 2}, {3, 2, 0, 1}};

int directionIndex(const QString& direction)
{
    if (direction == QLatin1String("down"))
        return 1;
    if (direction == QLatin1String("left"))
        return 2;
    if (direction == QLatin1String("right"))
        return 3;
    return 0;
}

} // namespace

SwipeLine swipeEndpoints(int rotation, int screenRotation, const QString& direction)
{
    // Both turns merge into one quadrant that picks the table row. A turn of 90 with screen
    // rotation 0 gives q = 1, so "up" uses row 2 and runs from x 0.7 to 0.3; with screen rotation
    // 1 the sum is 360, q = 0, and "up" stays up.
    int a = (rotation + 270 * screenRotation) % 360;
    if (a < 0)
        a += 360;
    int q = a / 90;
    if (q > 3)
        q = 0;
    return swipeRows[rowFor[q][directionIndex(direction)]];
}

QString remainingTimeText(qint64 expireSecs, qint64 nowMs)
{
    // Seconds against milliseconds, hence the division. With 90061 seconds left the text is
    // 1天1时1分.
    const qint64 secs = qMax<qint64>(0, expireSecs - nowMs / 1000);
    return QStringLiteral("%1天%2时%3分").arg(secs / 86400).arg((secs % 86400) / 3600).arg((secs % 3600) / 60);
}

QString qualityName(int quality)
{
    static const QString names[] = {QStringLiteral("低"), QStringLiteral("中"), QStringLiteral("高"),
                                    QStringLiteral("超高")};
    if (quality < 0 || quality > 3)
        return QString::number(quality);
    return names[quality];
}

QString controlTitle(const QString& group, const QString& name)
{
    return QStringLiteral("%2[%1]").arg(name, group);
}

int delayFromPlayInfo(const QString& info)
{
    // Text that is not a JSON object yields an empty object here, and so 0.
    return QJsonDocument::fromJson(info.toUtf8()).object().value(QStringLiteral("delayTime")).toInt(0);
}
