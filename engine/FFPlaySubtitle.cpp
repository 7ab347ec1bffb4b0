// The player's subtitle thread, and the drawing of picture subtitles over the video.
// Text subtitles are decoded and passed over: the program draws its own cues.
#include <cstring>

#include "AVCodecStubs.h"
#include "AVUtilStubs.h"
#include "FFPlayCore.h"
#include "FFmpegLog.h"
#include "SwScaleStubs.h"

namespace ravel {

// Thread entry point: self must be the TPlayback whose loop is to run.
int TPlayback::SubtitleThreadMain(void* self) {
    return static_cast<TPlayback*>(self)->SubtitleLoop();
}

// Decodes straight into the free slot of subpq. Until Push the slot is not part of the queue, so a
// subtitle that isn't wanted costs nothing more than freeing it. The loop ends when no slot is
// handed out or the decoder returns a negative code.
int TPlayback::SubtitleLoop() {
    for (;;) {
        TFrame* sp = subpq.PeekWritable();
        if (!sp)
            return 0;
        int got = subdec.Decode(nullptr, &sp->sub);
        if (got < 0)
            break;
        if (got == 0)
            continue;
        // In an AVSubtitle format 0 means graphics. Text is freed at once, since it is never
        // pushed and so never reaches DrawSubtitle.
        if (sp->sub.format == 0) {
            sp->hasSub = true;
            // AVSubtitle counts in AV_TIME_BASE units, so 2500000 becomes 2.5 seconds; a missing
            // timestamp counts as 0.
            sp->pts = sp->sub.pts != AV_NOPTS_VALUE ? static_cast<double>(sp->sub.pts) / AV_TIME_BASE : 0;
            sp->serial = subdec.PacketSerial();
            sp->width = subdec.Context()->width;
            sp->height = subdec.Context()->height;
            // Slots are used again: a flag left true would make DrawSubtitle show the texture of
            // an earlier subtitle.
            sp->uploaded = false;
            subpq.Push();
        } else {
            ff::avsubtitle_free(&sp->sub);
        }
    }
    return 0;
}

// Drops the subtitles whose time is over and returns, through overlay, the texture of the
// one to show with picture vp (null for none).
void TPlayback::DrawSubtitle(TFrame* vp, SDL_Texture*& overlay) {
    overlay = nullptr;
    if (subtitleStream < 0 || !out || !out->Ready())
        return;
    const double now = vidclk.Pts();
    while (subpq.Remaining() > 0) {
        TFrame* sp = subpq.Peek();
        TFrame* sp2 = subpq.Remaining() > 1 ? subpq.PeekNext() : nullptr;
        // Display times are milliseconds relative to the subtitle's own pts. With pts 10 and
        // end_display_time 3000 the head goes once the clock passes 13, or already past 12 if the
        // next one has pts 12 and start 0. A serial that differs from the packet queue's drops it
        // whatever the time.
        if (sp->serial != subtitleq.Serial() || now > sp->pts + sp->sub.end_display_time / 1000.0 ||
            (sp2 && now > sp2->pts + sp2->sub.start_display_time / 1000.0))
            subpq.Next();
        else
            break;
    }
    if (subpq.Remaining() == 0)
        return;
    TFrame* sp = subpq.Peek();
    // Not due yet: it stays queued, and overlay stays null for this picture.
    if (vp->pts < sp->pts + sp->sub.start_display_time / 1000.0)
        return;
    if (!sp->uploaded) {
        int w = sp->width > 0 ? sp->width : vp->width;
        int h = sp->height > 0 ? sp->height : vp->height;
        if (!subTexture || subTextureW != w || subTextureH != h) {
            if (subTexture)
                sdl.SDL_DestroyTexture(subTexture);
            subTexture = sdl.SDL_CreateTexture(out->Renderer(), SDL_PIXELFORMAT_ARGB8888,
                                               SDL_TEXTUREACCESS_STREAMING, w, h);
            // Zero sizes go with a null texture, so the next call tries to create it again.
            subTextureW = subTexture ? w : 0;
            subTextureH = subTexture ? h : 0;
            if (!subTexture)
                return;
            sdl.SDL_SetTextureBlendMode(subTexture, SDL_BLENDMODE_BLEND);
        }
        void* pixels = nullptr;
        int pitch = 0;
        if (sdl.SDL_LockTexture(subTexture, nullptr, &pixels, &pitch) != 0)
            return;
        // Zero is fully transparent in ARGB. Rows are cleared one by one because pitch may be
        // larger than width * 4.
        for (int y = 0; y < subTextureH; ++y)
            std::memset(static_cast<std::uint8_t*>(pixels) + static_cast<std::size_t>(y) * pitch, 0,
                        static_cast<std::size_t>(subTextureW) * 4);
        for (unsigned i = 0; i < sp->sub.num_rects; ++i) {
            AVSubtitleRect* r = sp->sub.rects[i];
            if (r->type != SUBTITLE_BITMAP || r->w <= 0 || r->h <= 0)
                continue;
            int x = r->x < 0 ? 0 : r->x, y = r->y < 0 ? 0 : r->y;
            // Cuts the rectangle at the right edge: x 700 and width 100 on a 720 wide texture
            // leave 20 columns.
            int rw = x + r->w > subTextureW ? subTextureW - x : r->w;
            int rh = y + r->h > subTextureH ? subTextureH - y : r->h;
            if (rw <= 0 || rh <= 0)
                continue;
            // Both sizes are equal, so this only turns palette indexes into 32-bit pixels; the
            // context is kept for the next rectangle.
            subConvert = ff::sws_getCachedContext(subConvert, rw, rh, AV_PIX_FMT_PAL8, rw, rh,
                                                  AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
            if (!subConvert)
                continue;
            std::uint8_t* dst[] = {static_cast<std::uint8_t*>(pixels) + static_cast<std::size_t>(y) * pitch +
                                   x * 4};
            int dstPitch[] = {pitch};
            ff::sws_scale(subConvert, r->data, r->linesize, 0, rh, dst, dstPitch);
        }
        sdl.SDL_UnlockTexture(subTexture);
        // Set only after a full upload; the early returns above leave it false, so a later call
        // tries again.
        sp->uploaded = true;
    }
    overlay = subTexture;
}

} // namespace ravel
