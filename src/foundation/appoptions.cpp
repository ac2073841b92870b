/*
 * Holds the single options object and finds the desktop path that ed_jpg and ed_mp4 default to.
 */
#include "appoptions.h"

#include <QStandardPaths>

AppOptions& AppOptions::instance()
{
    static AppOptions options;
    return options;
}

QString AppOptions::desktopFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}
