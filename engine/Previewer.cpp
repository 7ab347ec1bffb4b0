/*
 * Shows frames in a small always-on-top window with the time as its title. The window and SDL's
 * subsystems are set up at the first frame shown, and the window is created again when the frame
 * size changes. Once the user closes it or set-up fails, closed_ stays set and later frames are
 * refused.
 */
#include "Previewer.h"

#include <cstdio>
#include <string>

#include "FFmpegLog.h"
#include "SdlVideoOutput.h"
#include "ravel/libsdl.h"

namespace ravel {
namespace {

SDL_HitTestResult SDLCALL DragAnywhere(SDL_Window*, const SDL_Point*, void*) {
    return SDL_HITTEST_DRAGGABLE;
}

// Gives hours, minutes, seconds and milliseconds: 3725042000 becomes "01:02:05.042". Negative
// times show as zero.
std::string Caption(std::int64_t us) {
    if (us < 0)
        us = 0;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.2d:%.2d:%.2d.%.3d", static_cast<int>(us / 3600000000LL),
                  static_cast<int>(us / 60000000 % 60), static_cast<int>(us / 1000000 % 60),
                  static_cast<int>(us / 1000 % 1000));
    return buf;
}

} // namespace

TPreviewer::TPreviewer(TSDLLoader& sdl) : sdl_(sdl) {}

TPreviewer::~TPreviewer() {
    Close();
}

std::uint32_t TPreviewer::WindowId() const {
    return out_ && out_->Window() ? sdl_.SDL_GetWindowID(out_->Window()) : 0;
}

// Empties the queue of window events in batches of 16, even after a close was found, so none are
// left for the next frame.
bool TPreviewer::UserClosed() {
    sdl_.SDL_PumpEvents();
    SDL_Event events[16];
    const std::uint32_t id = WindowId();
    bool closed = false;
    int n;
    // Window events nobody else reads; the player's picture does not depend on them.
    while ((n = sdl_.SDL_PeepEvents(events, 16, SDL_GETEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT)) > 0)
        for (int i = 0; i < n; ++i)
            if (events[i].window.windowID == id && events[i].window.event == SDL_WINDOWEVENT_CLOSE)
                closed = true;
    sdl_.SDL_FlushEvent(SDL_QUIT); // SDL's "last window closed", meant for nobody here
    return closed;
}

bool TPreviewer::Show(const AVFrame* frame, std::int64_t ptsUs) {
    if (closed_ || !frame || !sdl_.SDLLoaded())
        return false;
    if (out_ && UserClosed()) {
        Close();
        closed_ = true;
        return false;
    }
    if (!out_ || frame->width != width_ || frame->height != height_) {
        if (!out_) {
            // Hints go first because SDL reads them while the subsystem starts.
            sdl_.SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
            sdl_.SDL_SetHint(SDL_HINT_VIDEODRIVER, PreferredVideoDriver());
            if (sdl_.InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
                EngineLog(AV_LOG_ERROR, "preview window: %s\n", sdl_.SDL_GetError());
                closed_ = true;
                return false;
            }
            // Recorded only after success, so Close never quits a subsystem that was not started
            // here.
            subsystems_ = SDL_INIT_VIDEO | SDL_INIT_EVENTS;
            out_ = std::make_unique<TSdlVideoOutput>(sdl_);
        }
        std::string error;
        if (!out_->Create(0, Caption(ptsUs).c_str(), frame->width, frame->height,
                          SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_UTILITY, error)) {
            EngineLog(AV_LOG_ERROR, "preview window: %s\n", error.c_str());
            Close();
            closed_ = true;
            return false;
        }
        width_ = frame->width;
        height_ = frame->height;
        // Makes the whole picture area a handle for dragging the window.
        sdl_.SDL_SetWindowHitTest(out_->Window(), &DragAnywhere, nullptr);
    }
    sdl_.SDL_SetWindowTitle(out_->Window(), Caption(ptsUs).c_str());
    std::string error;
    if (!out_->Upload(frame, error)) {
        EngineLog(AV_LOG_ERROR, "preview window: %s\n", error.c_str());
        // A failed upload loses only this picture; true keeps the preview going.
        return true;
    }
    TDisplayRect rect;
    rect.w = frame->width;
    rect.h = frame->height;
    out_->Present(rect);
    return true;
}

// The window has to go before the video subsystem it belongs to. Calling this again does nothing
// more, as subsystems_ is then 0.
void TPreviewer::Close() {
    out_.reset();
    width_ = height_ = 0;
    if (subsystems_)
        sdl_.QuitSubSystem(subsystems_);
    subsystems_ = 0;
}

} // namespace ravel
