#pragma once
// Rules the control window applies that need no widget: swipe end points, the information line's texts,
// the title and the network delay.

#include <QString>
#include <QtGlobal>

struct SwipeLine {
    float x1, y1, x2, y2; // normalised picture coordinates, start to end
};

// `rotation`: the user's turn in degrees; `screenRotation`: the phone's own rotation (quarter turns) stored
// with the picture; `direction`: "up", "down", "left" or "right" (anything else counts as "up").
SwipeLine swipeEndpoints(int rotation, int screenRotation, const QString& direction);

// "%1天%2时%3分" of the time left until `expireSecs` (seconds since the epoch) at `nowMs`; 0天0时0分 once past.
QString remainingTimeText(qint64 expireSecs, qint64 nowMs);

// The quality name of "cBox_main_p_cloud"; values outside 0..3 show as the number itself.
QString qualityName(int quality);

// "group[name]", filled in one pass so a "%1" in either part shows as typed.
QString controlTitle(const QString& group, const QString& name);

// The "delayTime" of the stream's play information in ms; 0 when it is absent or no number.
int delayFromPlayInfo(const QString& info);
