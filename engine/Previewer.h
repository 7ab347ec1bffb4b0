// The encoder's own preview window: a small always-on-top window showing the pictures of a
// running conversion at their own size, top-left, with their time in the caption; dragged
// by any point. Drawn through SDL2 like the player. Created, drawn and closed on the main
// thread only (a worker goes through Synchronize).
#pragma once

#include <cstdint>
#include <memory>

extern "C" {
#include <libavutil/frame.h>
}

namespace ravel {

class TSDLLoader;
class TSdlVideoOutput;

class TPreviewer {
public:
    explicit TPreviewer(TSDLLoader& sdl);
    ~TPreviewer();
    TPreviewer(const TPreviewer&) = delete;
    TPreviewer& operator=(const TPreviewer&) = delete;

    // Shows frame (ptsUs: its time); the window opens on the first call. False once the
    // user has closed the window: it is not shown again.
    bool Show(const AVFrame* frame, std::int64_t ptsUs);
    void Close();
    bool Closed() const { return closed_; }
    // SDL's id of the window (0 while none is open).
    std::uint32_t WindowId() const;

private:
    bool UserClosed();

    TSDLLoader& sdl_;
    std::unique_ptr<TSdlVideoOutput> out_;
    std::uint32_t subsystems_ = 0;
    bool closed_ = false;
    int width_ = 0, height_ = 0;
};

} // namespace ravel
