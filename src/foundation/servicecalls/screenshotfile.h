#pragma once
// Naming and saving a phone's screenshot, shared by the control window and the wall's batch screenshots.
// The name is fixed on the GUI thread (phone name, "ed_jpg"); a worker then downloads and writes.

#include <QByteArray>
#include <QDateTime>
#include <QString>

// "<name>_yyyyMMdd_hhmmss_zzz.png" with ":" and "." (and anything a file name cannot hold: separators,
// control and reserved characters) turned into "_", so no name starts with a dot or climbs out of a folder.
QString screenshotFileName(const QString& phoneName, const QDateTime& time);

// The absolute path of that file inside `folder`, which is made when missing; empty when it cannot be.
QString screenshotFilePath(const QString& folder, const QString& phoneName, const QDateTime& time);

// What of a downloaded `body` is kept as a screenshot: the picture as checked for every downloaded picture
// (verifiedPictureBytes(): a PNG loses the chunks drawing does not need); empty when it is no PNG, JPEG or
// GIF, longer than maxDownloadedPictureSide on a side, or a PNG whose pixel data inflates past its header's need.
QByteArray screenshotPicture(const QByteArray& body);

// Any thread: the picture at `url` (http or https; an https address never redirects to http; TLS verified),
// as screenshotPicture() keeps it. Empty for a transfer error, a status other than 2xx, an empty or cut-off
// body or one screenshotPicture() refuses.
QByteArray downloadScreenshot(const QString& url, int timeoutMs = 30000);

// Any thread: downloads `url` and writes it to `path` whole or not at all; false leaves no file.
bool saveScreenshot(const QString& url, const QString& path, int timeoutMs = 30000);
