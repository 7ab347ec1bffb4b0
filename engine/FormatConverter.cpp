/*
 * Converts between a picture and the Bitmap member, using one packed pixel format that
 * SetBitsPixel selects. Both directions copy rows when the frame already has that format and
 * otherwise go through a swscale context, one per direction, kept between calls and freed in the
 * destructor. Bitmap must still hold the selected depth when it is written back, because its
 * pixels are read as pixFmt_.
 */
#include "FormatConverter.h"

#include <cstring>

extern "C" {
#include <libswscale/swscale.h>
}

#include "AVUtilStubs.h"
#include "SwScaleStubs.h"
#include "ravel/EngineError.h"

namespace ravel {

TFormatConverter::TFormatConverter() = default;

TFormatConverter::~TFormatConverter() {
    if (toRGB_)
        ff::sws_freeContext(toRGB_);
    if (fromRGB_)
        ff::sws_freeContext(fromRGB_);
}

void TFormatConverter::SetBitsPixel(int bits) {
    switch (bits) {
    case 8:
        pixFmt_ = AV_PIX_FMT_BGR8;
        break;
    case 15:
        pixFmt_ = AV_PIX_FMT_BGR555LE;
        break;
    case 16:
        pixFmt_ = AV_PIX_FMT_BGR565LE;
        break;
    case 24:
        pixFmt_ = AV_PIX_FMT_BGR24;
        break;
    case 32:
        pixFmt_ = AV_PIX_FMT_BGRA;
        break;
    default:
        // Thrown before either field changes, so the earlier depth stays in force.
        throw EngineError(Format("Invalid BitsPixel %d", bits));
    }
    bits_ = bits;
}

bool TFormatConverter::PictureToBitmap(const AVFrame* frame) {
    int w = frame->width, h = frame->height;
    // Reallocated only when size or depth changes, so pictures of equal size reuse the same
    // pixels.
    if (Bitmap.Width != w || Bitmap.Height != h || Bitmap.BitsPerPixel != bits_)
        Bitmap.Allocate(w, h, bits_);
    if (frame->format == pixFmt_) {
        // Only visible bytes are copied, as both sides may pad their rows: 100 pixels at 24 bits
        // give 300 bytes, whatever the strides.
        int rowBytes = ff::av_image_get_linesize(pixFmt_, w, 0);
        for (int y = 0; y < h; ++y)
            std::memcpy(Bitmap.Row(y), frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0],
                        static_cast<std::size_t>(rowBytes));
        return true;
    }
    // Returns the same context while the parameters match, else frees it and builds another, so
    // the result must replace the old pointer.
    toRGB_ = ff::sws_getCachedContext(toRGB_, w, h, static_cast<AVPixelFormat>(frame->format), w, h, pixFmt_,
                                      SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!toRGB_) {
        lastError_ = "Cannot initialize the toRGB conversion context";
        return false;
    }
    uint8_t* dst[4] = {Bitmap.Pixels.data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {Bitmap.Stride, 0, 0, 0};
    ff::sws_scale(toRGB_, frame->data, frame->linesize, 0, h, dst, dstStride);
    return true;
}

bool TFormatConverter::BitmapToPicture(AVFrame* frame) {
    int w = frame->width, h = frame->height;
    // Nothing is scaled to fit: the frame dictates the size and a mismatch leaves it untouched.
    if (Bitmap.Width != w || Bitmap.Height != h) {
        lastError_ = "bitmap size differs from the picture";
        return false;
    }
    if (frame->format == pixFmt_) {
        int rowBytes = ff::av_image_get_linesize(pixFmt_, w, 0);
        for (int y = 0; y < h; ++y)
            std::memcpy(frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0], Bitmap.Row(y),
                        static_cast<std::size_t>(rowBytes));
        return true;
    }
    fromRGB_ =
        ff::sws_getCachedContext(fromRGB_, w, h, pixFmt_, w, h, static_cast<AVPixelFormat>(frame->format),
                                 SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!fromRGB_) {
        lastError_ = "Cannot initialize the fromRGB conversion context";
        return false;
    }
    // The bitmap formats are packed, so only plane 0 is filled.
    const uint8_t* src[4] = {Bitmap.Pixels.data(), nullptr, nullptr, nullptr};
    int srcStride[4] = {Bitmap.Stride, 0, 0, 0};
    ff::sws_scale(fromRGB_, src, srcStride, 0, h, frame->data, frame->linesize);
    return true;
}

} // namespace ravel
