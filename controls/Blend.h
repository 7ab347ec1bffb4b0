// Cross-fading of two equally sized frames through a table of products i * j / 256.
#pragma once

#include <QImage>

namespace skin {

// table(i, j) = (i * j) >> 8 for i in 0..255 and j in -255..255 (arithmetic shift, so the
// result is truncated toward negative infinity).
int BlendProduct(int level, int delta);

// Every byte b of start becomes b + table(level, t - b), t being the byte of target at the
// same place. Both images are taken as ARGB32 premultiplied; the result has that format.
// Level 0 gives start, 255 gives target within one step of a byte.
QImage BlendFrames(const QImage& target, const QImage& start, int level);

// Frame index of a strip of four equal frames side by side, as an ARGB32 premultiplied image.
QImage StripFrame(const QImage& strip, int index);

} // namespace skin
