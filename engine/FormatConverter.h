// Picture ↔ bitmap conversion for the video hooks and the preview: a decoded picture
// becomes a TEngineBitmap of 8, 15, 16, 24 or 32 bits and can be written back.
#pragma once

#include <string>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "ravel/EngineBitmap.h"

struct SwsContext;

namespace ravel {

class TFormatConverter {
public:
    TFormatConverter();
    ~TFormatConverter();
    TFormatConverter(const TFormatConverter&) = delete;
    TFormatConverter& operator=(const TFormatConverter&) = delete;

    // 8, 15, 16, 24 or 32; anything else throws EngineError "Invalid BitsPixel %d".
    void SetBitsPixel(int bits);
    int BitsPixel() const { return bits_; }
    // Whether freeing this needs the scaler library.
    bool HoldsScalers() const { return toRGB_ || fromRGB_; }
    AVPixelFormat PixelFormat() const { return pixFmt_; }

    // Fills Bitmap from frame (top-down rows). False with LastError() set.
    bool PictureToBitmap(const AVFrame* frame);
    // Writes Bitmap back into frame (same size). False with LastError() set.
    bool BitmapToPicture(AVFrame* frame);

    TEngineBitmap Bitmap;
    const std::string& LastError() const { return lastError_; }

private:
    int bits_ = 32;
    AVPixelFormat pixFmt_ = AV_PIX_FMT_BGRA;
    SwsContext* toRGB_ = nullptr;
    SwsContext* fromRGB_ = nullptr;
    std::string lastError_;
};

} // namespace ravel
