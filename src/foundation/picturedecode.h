#pragma once
// Pictures from elsewhere are decoded only in the formats the service sends (PNG, JPEG, GIF), told by their
// content, and only when their header announces a sensible size. The format is checked before anything else is
// read: a container such as an icon file announces one size and may hold a picture of another, and a vector
// picture may name further files; neither is read at all. A file of a megabyte can announce a picture that takes
// gigabytes once decoded.

#include <QByteArray>
#include <QImage>
#include <QSize>

// No phone screen, code or icon the client downloads has a longer side.
constexpr int maxDownloadedPictureSide = 8192;

// The size the picture in `bytes` decodes to, from its header; invalid when it is none, or in another format.
QSize downloadedPictureSize(const QByteArray& bytes);

// The picture in `bytes`, scaled into `box` while it is decoded (kept whole when `box` is empty); null when it
// is no picture in an accepted format or announces a side longer than `maxSide`, which is then never decoded.
QImage decodePicture(const QByteArray& bytes, int maxSide, const QSize& box = QSize());
