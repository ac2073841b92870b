#pragma once
// One item of the service's screenshot-address reply, with the JSON keys as field names.

#include <QString>
#include <QtGlobal>

struct ScreenshotUrlInfo {
    QString Device;
    QString TaskId;
    int TaskStatus = 0; // 1: the picture is ready
    QString StatusDesc;
    QString Url;           // empty while there is no picture
    qint64 ExpireTime = 0; // end of the address's validity, ms since the epoch; 0: the service gave none
};
