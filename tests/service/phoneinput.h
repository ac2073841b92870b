#pragma once

#include <QString>
#include <QVariantList>

// One input a simulated phone received, with its decoded values:
//   touch           action, then x, y, force of each pointer
//   key             action, key code
//   text            the text
//   location        longitude, latitude, altitude, floor, horizontal accuracy, vertical accuracy, speed,
//                   direction, timestamp text
//   gyro, accel     x, y, z
//   keyboardParams  type, value
//   activeKeyboard  type, active
//   videoLevel      encode type, resolution level, width, height, quality, bitrate, fps
//   screenCast      play type
// Integers are ints, floats are doubles.
struct PhoneInput {
    QString kind;
    QVariantList values;
    qint64 timeMs = 0;
    qint64 timeUs = 0; // arrival, µs since the epoch (CLOCK_REALTIME), comparable across processes
};
