/* The interface of a frame-hook module ("-vhook path args..."): a shared object that
 * exports these three functions by name and sees every decoded picture of a conversion.
 *
 *   int  Configure(void** ctx, int argc, char* argv[]);   argv[0] is the module path; 0 = ok
 *   void Process(void* ctx, FrameHookPicture* picture, int pix_fmt, int width, int height,
 *                int64_t pts);                              may change the picture in place
 *   void Release(void* ctx);                                at the end of the conversion
 *
 * Process is required; Configure is required when arguments follow the path (without it
 * ctx is NULL); Release is optional. pix_fmt is an AVPixelFormat of the engine's FFmpeg,
 * pts the picture's time in microseconds. Calls come from the conversion's thread. */
#ifndef RAVEL_FRAME_HOOK_MODULE_H
#define RAVEL_FRAME_HOOK_MODULE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FrameHookPicture {
    uint8_t* data[4];
    int linesize[4];
} FrameHookPicture;

typedef int (*FrameHookConfigureFn)(void** ctx, int argc, char* argv[]);
typedef void (*FrameHookProcessFn)(void* ctx, FrameHookPicture* picture, int pix_fmt, int width, int height,
                                   int64_t pts);
typedef void (*FrameHookReleaseFn)(void* ctx);

#ifdef __cplusplus
}
#endif

#endif
