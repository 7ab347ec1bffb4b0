/*
 * Draws pictures into an SDL window: Create makes or wraps the window and gives it a renderer,
 * Upload brings a frame into a streaming texture, and Present or PresentEmpty puts the result on
 * screen. Frames that are not planar 4:2:0 pass through a cached swscale context and a reused
 * frame on their way to the texture. Texture, renderer and window are torn down together, so after
 * FollowHostWindow has rebuilt them there is no picture until the next Upload.
 * CalculateDisplayRect is plain arithmetic and touches none of that state.
 */
#include "SdlVideoOutput.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "AVUtilStubs.h"
#include "SwScaleStubs.h"
#include "ravel/EngineError.h"

namespace ravel {

TDisplayRect CalculateDisplayRect(int surfaceW, int surfaceH, int picW, int picH, AVRational sar,
                                  float aspectRatio) {
    double aspect;
    if (aspectRatio > 0) {
        aspect = aspectRatio;
    } else if (aspectRatio < 0) {
        aspect = surfaceH > 0 ? static_cast<double>(surfaceW) / surfaceH : 1.0;
    } else {
        double s = sar.num > 0 && sar.den > 0 ? static_cast<double>(sar.num) / sar.den : 1.0;
        aspect = picW > 0 && picH > 0 ? picW * s / picH : 1.0;
    }
    // A surface of zero width makes the aspect 0 when its own shape is asked for; 1.0 keeps the
    // division by aspect below defined.
    if (!(aspect > 0))
        aspect = 1.0;
    int height = surfaceH;
    // Clearing the lowest bit makes the width even: a 1280×720 picture on a 1000×480 surface gives
    // 853.33, then 853, then 852, and x becomes 74. On a 641×480 surface 852 is too wide, so the
    // width is 641, the height 360 and y 60.
    int width = static_cast<int>(std::floor(height * aspect)) & ~1;
    if (width > surfaceW) {
        width = surfaceW;
        height = static_cast<int>(std::floor(width / aspect)) & ~1;
    }
    TDisplayRect r;
    r.w = width < 1 ? 1 : width;
    r.h = height < 1 ? 1 : height;
    r.x = (surfaceW - r.w) / 2;
    r.y = (surfaceH - r.h) / 2;
    return r;
}

const char* PreferredVideoDriver() {
    const char* qpa = std::getenv("QT_QPA_PLATFORM");
    const char* display = std::getenv("DISPLAY");
    // An empty DISPLAY counts as none, and an offscreen Qt wins even when DISPLAY is set.
    if (!display || !*display || (qpa && std::strcmp(qpa, "offscreen") == 0))
        return "dummy";
    return "x11";
}

TSdlVideoOutput::~TSdlVideoOutput() {
    // Destroy leaves the conversion context and frame alone, so that they outlive a rebuild; they
    // are released only here.
    Destroy();
    if (convert_)
        ff::sws_freeContext(convert_);
    ff::av_frame_free(&converted_);
}

bool TSdlVideoOutput::Create(std::uintptr_t foreign, const char* title, int w, int h,
                             std::uint32_t windowFlags, std::string& error) {
    // Drops what an earlier Create made, so the object can be created again in place.
    Destroy();
    foreign_ = foreign;
    if (foreign) {
        window_ = sdl_.SDL_CreateWindowFrom(reinterpret_cast<const void*>(foreign));
    } else {
        window_ = sdl_.SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        w > 0 ? w : 640, h > 0 ? h : 480, windowFlags);
    }
    if (!window_) {
        error = sdl_.SDL_GetError();
        return false;
    }
    // The size at wrapping time, which FollowHostWindow later compares with a fresh reading.
    if (foreign)
        sdl_.SDL_GetWindowSize(window_, &hostW_, &hostH_);
    return CreateRenderer(error);
}

bool TSdlVideoOutput::CreateRenderer(std::string& error) {
    // Linear scaling looks better than SDL's default nearest-pixel for a scaled picture.
    sdl_.SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    renderer_ = sdl_.SDL_CreateRenderer(window_, -1, 0);
    if (!renderer_) {
        // The message is copied before Destroy, whose own SDL calls could replace it.
        error = sdl_.SDL_GetError();
        Destroy();
        return false;
    }
    return true;
}

void TSdlVideoOutput::Destroy() {
    // The order matters: destroying a renderer frees its textures too, so the texture goes first,
    // and the window goes last. Each pointer is nulled, which makes a second call, such as the
    // destructor's after a failed Create, do nothing.
    if (texture_)
        sdl_.SDL_DestroyTexture(texture_);
    texture_ = nullptr;
    textureW_ = textureH_ = 0;
    hasPicture_ = false;
    if (renderer_)
        sdl_.SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
    if (window_)
        sdl_.SDL_DestroyWindow(window_); // a wrapped window stays: SDL destroys only its own
    window_ = nullptr;
}

bool TSdlVideoOutput::FollowHostWindow(std::string& error) {
    if (!foreign_ || !window_)
        return false;
    // A second wrapper reads the window's attributes afresh; it costs no renderer.
    SDL_Window* probe = sdl_.SDL_CreateWindowFrom(reinterpret_cast<const void*>(foreign_));
    if (!probe)
        return false;
    int w = 0, h = 0;
    sdl_.SDL_GetWindowSize(probe, &w, &h);
    sdl_.SDL_DestroyWindow(probe);
    if (w == hostW_ && h == hostH_)
        return false;
    std::uintptr_t foreign = foreign_;
    Destroy();
    Create(foreign, nullptr, 0, 0, 0, error); // Ready() tells whether it worked
    return true;
}

void TSdlVideoOutput::OutputSize(int& w, int& h) const {
    w = h = 0;
    if (renderer_)
        sdl_.SDL_GetRendererOutputSize(renderer_, &w, &h);
}

bool TSdlVideoOutput::Upload(const AVFrame* frame, std::string& error) {
    if (!renderer_ || !frame || frame->width <= 0 || frame->height <= 0)
        return false;
    const AVFrame* src = frame;
    // A negative linesize means rows stored bottom up; such a frame takes the conversion path,
    // which writes them top down with positive strides.
    bool planar420 = (frame->format == AV_PIX_FMT_YUV420P || frame->format == AV_PIX_FMT_YUVJ420P) &&
                     frame->linesize[0] > 0 && frame->linesize[1] > 0 && frame->linesize[2] > 0;
    if (!planar420) {
        // Returns the same context while the sizes and format stay the same, else frees it and
        // makes another, so the old pointer must be overwritten even by null.
        convert_ = ff::sws_getCachedContext(
            convert_, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
            frame->height, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (!convert_) {
            error = "Cannot initialize the conversion context";
            return false;
        }
        if (!converted_)
            converted_ = ff::av_frame_alloc();
        // The buffer is reused while the size holds. The unref after a failed allocation also
        // resets the width and height, so the next Upload tries again.
        if (converted_->width != frame->width || converted_->height != frame->height) {
            ff::av_frame_unref(converted_);
            converted_->format = AV_PIX_FMT_YUV420P;
            converted_->width = frame->width;
            converted_->height = frame->height;
            if (ff::av_frame_get_buffer(converted_, 0) < 0) {
                ff::av_frame_unref(converted_);
                error = "Cannot allocate the converted picture";
                return false;
            }
        }
        ff::sws_scale(convert_, frame->data, frame->linesize, 0, frame->height, converted_->data,
                      converted_->linesize);
        src = converted_;
    }
    if (!texture_ || textureW_ != src->width || textureH_ != src->height) {
        if (texture_)
            sdl_.SDL_DestroyTexture(texture_);
        texture_ = sdl_.SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_IYUV, SDL_TEXTUREACCESS_STREAMING,
                                          src->width, src->height);
        // Zero sizes after a failure keep the fields in step with the missing texture.
        textureW_ = texture_ ? src->width : 0;
        textureH_ = texture_ ? src->height : 0;
        // A new texture has no defined contents, so HasPicture stays false until the update below
        // succeeds.
        hasPicture_ = false;
        if (!texture_) {
            error = sdl_.SDL_GetError();
            return false;
        }
    }
    if (sdl_.SDL_UpdateYUVTexture(texture_, nullptr, src->data[0], src->linesize[0], src->data[1],
                                  src->linesize[1], src->data[2], src->linesize[2]) != 0) {
        error = sdl_.SDL_GetError();
        return false;
    }
    hasPicture_ = true;
    return true;
}

void TSdlVideoOutput::Present(const TDisplayRect& rect, SDL_Texture* overlay) {
    if (!renderer_)
        return;
    // The back buffer is undefined after a present, so the borders are filled every time.
    sdl_.SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    sdl_.SDL_RenderClear(renderer_);
    SDL_Rect dst{rect.x, rect.y, rect.w, rect.h};
    // Without a picture only the background and the overlay are drawn; the overlay comes second to
    // lie on top.
    if (HasPicture())
        sdl_.SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
    if (overlay)
        sdl_.SDL_RenderCopy(renderer_, overlay, nullptr, &dst);
    sdl_.SDL_RenderPresent(renderer_);
}

void TSdlVideoOutput::PresentEmpty() {
    if (!renderer_)
        return;
    sdl_.SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    sdl_.SDL_RenderClear(renderer_);
    sdl_.SDL_RenderPresent(renderer_);
}

} // namespace ravel
