// A picture surface through SDL2: a window (the host's native window wrapped by
// SDL_CreateWindowFrom, or one of its own), its renderer and an IYUV texture fed with
// SDL_UpdateYUVTexture. The player draws through it on its play thread, the encoder's
// preview window on the main thread; an object is used by one thread only, the one that
// created it (renderers and textures belong to it).
#pragma once

#include <cstdint>
#include <string>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/rational.h>
}

#include "ravel/libsdl.h"

struct SwsContext;

namespace ravel {

struct TDisplayRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const TDisplayRect&) const = default;
};

// Where a picture of picW×picH (sample aspect sar) goes inside a surface: aspectRatio > 0
// is the display aspect, 0 the picture's own (a sample aspect of 0 or less counts as 1),
// < 0 the surface's. The height fills the surface, the width follows rounded down to even;
// when that is too wide the width fills and the height follows. Centred, at least 1×1.
TDisplayRect CalculateDisplayRect(int surfaceW, int surfaceH, int picW, int picH, AVRational sar,
                                  float aspectRatio);

// The video driver the player and the preview window ask SDL for: SDL_VIDEODRIVER from the
// environment when set (SDL itself prefers it), else "dummy" without an X display or under
// QT_QPA_PLATFORM=offscreen, else "x11" (SDL_CreateWindowFrom needs X11).
const char* PreferredVideoDriver();

class TSdlVideoOutput {
public:
    explicit TSdlVideoOutput(TSDLLoader& sdl) : sdl_(sdl) {}
    ~TSdlVideoOutput();
    TSdlVideoOutput(const TSdlVideoOutput&) = delete;
    TSdlVideoOutput& operator=(const TSdlVideoOutput&) = delete;

    // foreign != 0: draws into that native window (never destroyed here). Else a window of
    // its own, w×h with SDL window flags. False with error set.
    bool Create(std::uintptr_t foreign, const char* title, int w, int h, std::uint32_t windowFlags,
                std::string& error);
    void Destroy();
    bool Ready() const { return renderer_ != nullptr; }
    SDL_Window* Window() const { return window_; }
    SDL_Renderer* Renderer() const { return renderer_; }
    bool Foreign() const { return foreign_ != 0; }

    // SDL does not follow the size of a window it did not create: this reads it afresh and,
    // when it changed, builds window, renderer and texture again. True when rebuilt (the
    // picture must be uploaded again).
    bool FollowHostWindow(std::string& error);
    void OutputSize(int& w, int& h) const;

    // Copies a picture into the texture (its size follows the picture). Planar 4:2:0 goes
    // straight in; any other layout is converted first.
    bool Upload(const AVFrame* frame, std::string& error);
    bool HasPicture() const { return texture_ != nullptr && hasPicture_; }
    // Background, the picture in rect (when uploaded), an optional overlay over the same
    // rect, then shown.
    void Present(const TDisplayRect& rect, SDL_Texture* overlay = nullptr);
    // Only the background (nothing to show yet).
    void PresentEmpty();

private:
    bool CreateRenderer(std::string& error);

    TSDLLoader& sdl_;
    std::uintptr_t foreign_ = 0;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int textureW_ = 0, textureH_ = 0;
    bool hasPicture_ = false;
    int hostW_ = 0, hostH_ = 0;
    SwsContext* convert_ = nullptr;
    AVFrame* converted_ = nullptr;
};

} // namespace ravel
