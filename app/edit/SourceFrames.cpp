/*
 * Decodes a video one picture at a time into a single 24-bit bitmap that is replaced by the next.
 * Open must succeed before Seek or Next gives anything; both go through DecodeOne, which sets the
 * picture together with its time. The end of the video is remembered, and DecodeOne then refuses
 * until Seek or Close clears it. Decoder exceptions in these calls come back as false.
 */
#include "edit/SourceFrames.h"

#include <algorithm>
#include <cstring>

#include "core/PictureGeometry.h"
#include "edit/PictureEffects.h"
#include "platform/AppPaths.h"

namespace {

// A seek lands on the key frame before the time; at most this many pictures are decoded to
// reach the time itself.
constexpr int kMaxSeekFrames = 600;

} // namespace

bool TSourceFrames::LoadLibraries() {
    return decoder_.LibrariesLoaded() ||
           decoder_.LoadLibraries((platform::ProgramFolder() + QStringLiteral("Data/")).toStdString());
}

bool TSourceFrames::Open(const QString& path) {
    Close();
    try {
        if (!decoder_.LoadFile(path.toStdString()) || decoder_.VideoStreams() <= 0) {
            decoder_.CloseFile();
            return false;
        }
        decoder_.SetBitsPerPixel(24);
        ravel::TFileStreamInfo file;
        if (decoder_.GetFileStreamInfo(file) && file.Duration > 0)
            durationUs_ = file.Duration;
        ravel::TVideoStreamInfo video;
        if (decoder_.GetVideoStreamInfo(-1, video)) {
            if (durationUs_ <= 0 && video.DurationUs > 0)
                durationUs_ = video.DurationUs;
            // Turns the rate into a picture's length in µs: 25/1 gives 40000, 30000/1001 about
            // 33367.
            if (video.FrameRate.num > 0 && video.FrameRate.den > 0)
                frameUs_ = 1e6 * video.FrameRate.den / video.FrameRate.num;
        }
    } catch (const std::exception&) {
        decoder_.CloseFile();
        return false;
    }
    open_ = true;
    return true;
}

void TSourceFrames::Close() {
    if (open_)
        decoder_.CloseFile();
    open_ = false;
    atEnd_ = false;
    durationUs_ = 0;
    picture_ = TFastBitmap();
    pictureTimeUs_ = 0;
}

bool TSourceFrames::DecodeOne() {
    if (!open_ || atEnd_)
        return false;
    try {
        // A read that asks to be tried again is tried a few times before it counts as the end.
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (decoder_.Decode()) {
                ravel::TEngineBitmap bitmap;
                if (!decoder_.CopyToBitmap(bitmap) || bitmap.Empty())
                    return false;
                if (picture_.Width() != bitmap.Width || picture_.Height() != bitmap.Height)
                    picture_ = TFastBitmap(bitmap.Width, bitmap.Height);
                // Copied row by row, so the two bitmaps need not pad their rows alike; three bytes
                // a pixel relies on the 24 bits asked for in Open.
                for (int y = 0; y < bitmap.Height; ++y)
                    std::memcpy(picture_.Row(y), bitmap.Row(y), size_t(3 * bitmap.Width));
                if (QuarterTurns(turn_) != 0)
                    picture_ = effects::Rotate(picture_, turn_);
                const qint64 t = decoder_.FrameTime();
                // A picture without a timestamp follows the one before it by a frame: after 80000
                // at 25 pictures a second it counts as 120000.
                pictureTimeUs_ = t == ravel::kNoTimestamp ? pictureTimeUs_ + qint64(frameUs_) : t;
                return true;
            }
            if (decoder_.LastError().find("eof") != std::string::npos)
                break;
        }
    } catch (const std::exception&) {
    }
    atEnd_ = true;
    return false;
}

bool TSourceFrames::Next() {
    return DecodeOne();
}

bool TSourceFrames::Seek(qint64 us) {
    if (!open_)
        return false;
    atEnd_ = false;
    try {
        decoder_.Seek(1 /* backward */, std::max<qint64>(us, 0));
    } catch (const std::exception&) {
        return false;
    }
    // Half a frame's slack: the picture shown at us counts as being there.
    const qint64 target = us - qint64(frameUs_ / 2);
    bool any = false;
    for (int i = 0; i < kMaxSeekFrames; ++i) {
        if (!DecodeOne())
            return any;
        any = true;
        // At 25 pictures a second a seek to 1000000 has the target 980000: the picture at 960000
        // is passed over and the one at 1000000 accepted. If the video ends first, the last
        // picture decoded stays and still counts as found.
        if (pictureTimeUs_ >= target)
            return true;
    }
    return any;
}
