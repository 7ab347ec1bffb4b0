// A small GIF89a writer: one global palette of up to 256 colours picked by popularity from
// the frames, LZW-compressed frames, looping forever.
#pragma once

#include <QImage>
#include <QString>
#include <vector>

namespace art {

struct GifFrame {
    QImage image;    // opaque; every frame the same size
    int delayCs = 5; // hundredths of a second
};

bool WriteGif(const QString& path, const std::vector<GifFrame>& frames);

// The LZW code stream of one frame's indices (minimum code size 8), before sub-blocking.
std::vector<unsigned char> LzwEncode(const std::vector<unsigned char>& indices);

} // namespace art
