/*
 * Sends one wheel turn to all target phones as an opening touch, evenly spaced moves and a closing
 * touch. The shared state's busy flag admits one swipe at a time and stays set through the closing
 * pause. The calling thread sleeps between steps.
 */
#include "wheelswipe.h"

#include "phone.h"
#include "savenotices.h"
#include "settingssaver.h"

#include <QMutexLocker>
#include <QSettings>
#include <QThread>

WheelSettings WheelSettings::read(const QString& file)
{
    const QSettings ini(file, QSettings::IniFormat);
    WheelSettings s;
    // Text that is no number converts to 0 and so gives 1 step; 14 applies only when the key is
    // missing.
    s.steps = qBound(1, ini.value(QStringLiteral("wheelTimes"), 14).toInt(), 100);
    s.pauseMs = qBound(0, ini.value(QStringLiteral("wheelDelay"), 120).toInt(), 5000);
    s.stepSize = float(qBound(1, ini.value(QStringLiteral("wheelOffset"), 23).toInt(), 500) / 1000.0);
    SaveNotices::report(SettingsSaver::shared()->saveUntold(
        file, [steps = s.steps](QSettings& settings) { settings.setValue(QStringLiteral("testTimes"), steps); }));
    return s;
}

void runWheelSwipe(const std::shared_ptr<WheelState>& state, const QList<std::shared_ptr<Phone>>& targets,
                   QPointF start, int delta)
{
    const int direction = wheelDirection(delta);
    bool idle = false;
    // Direction is tested first, so a zero delta never takes the flag.
    if (direction == 0 || !state->busy.compare_exchange_strong(idle, true))
        return;
    {
        QMutexLocker lock(&state->pointLock);
        state->point = start;
    }
    const float x = float(start.x());
    float y = float(start.y());
    for (const auto& phone : targets)
        phone->cloudTouch(x, y, 1025);
    QThread::msleep(15);
    for (int i = 0; i < state->settings.steps; ++i) {
        // With the defaults, 14 steps of 0.023 move the finger 0.322 of the height.
        y += float(direction) * state->settings.stepSize;
        for (const auto& phone : targets)
            phone->cloudTouchMove(x, y, 0, 0);
        QThread::msleep(10);
    }
    for (const auto& phone : targets)
        phone->cloudTouch(x, y, 1026);
    QThread::msleep(ulong(state->settings.pauseMs));
    state->busy = false;
}
