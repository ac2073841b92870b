#pragma once

#include <QByteArray>
#include <QSize>

// A PNG of `size`, 8-bit gray, every pixel black, made without ever holding the picture: its rows are one long
// run of zero bytes, which the compressed stream spells as repeats of one byte. 20000 x 20000 takes about
// 2.4 MiB, and a decoder that trusts its header needs 400 MB or more for it.
QByteArray blankPicture(const QSize& size);
