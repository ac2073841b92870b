/*
 * Names the screenshot file after the held phone and the current time, and leaves download and
 * writing to free functions.
 */
#include "controlwindowqopengl.h"

#include "appoptions.h"
#include "phone.h"
#include "screenshotfile.h"

QString ControlWindowQOpenGL::screenshotPath() const
{
    if (!phone)
        return QString();
    return screenshotFilePath(AppOptions::instance().ed_jpg.get(), phone->name(), QDateTime::currentDateTime());
}

bool ControlWindowQOpenGL::saveScreenshot(const QString& url, const QString& path)
{
    // The leading :: is essential: without it the name finds this member, which would call itself
    // endlessly.
    return ::saveScreenshot(url, path);
}

QByteArray ControlWindowQOpenGL::downloadImage(QString url)
{
    return downloadScreenshot(url);
}

bool ControlWindowQOpenGL::screenshot(QString url)
{
    return saveScreenshot(url, screenshotPath());
}
