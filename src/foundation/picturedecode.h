#pragma once
// Pictures from elsewhere are decoded only when their header announces a sensible size: a file of a megabyte
// can announce a picture that takes gigabytes once decoded.

#include <QByteArray>
#include <QImage>
#include <QSize>

// No phone screen, code or icon the client downloads has a longer side.
constexpr int maxDownloadedPictureSide = 8192;

// The picture in `bytes`, scaled into `box` while it is decoded (kept whole when `box` is empty); null when it
// is no picture or announces a side longer than `maxSide`, which is then never decoded.
QImage decodePicture(const QByteArray& bytes, int maxSide, const QSize& box = QSize());
