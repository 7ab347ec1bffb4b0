// The player's play thread (its SDL events: picture allocation, refresh, redraw, quit), the
// refresh thread, picture timing against the master clock, the position report, and the
// event thread that delivers positions and states to the host.
#include <cinttypes>
#include <cstring>

#include "AVUtilStubs.h"
#include "FFPlayCore.h"
#include "FFmpegLog.h"
#include "ravel/Synchronize.h"

namespace ravel {
namespace {

// Position events are posted for changes above this (µs).
constexpr std::int64_t kPositionStep = 20000;

void VideoModeFailed(const std::string& why) {
    EngineLog(AV_LOG_ERROR, "SDL: could not set video mode.\n");
    EngineLog(AV_LOG_ERROR, "%s\n", why.c_str());
}

} // namespace

// Rounds to the nearest microsecond and takes off the file's start time when it is known: 12.5 s
// with fileStart at 2000000 gives 10500000. The result is negative for times before the start, so
// UpdatePosition clamps it.
std::int64_t TPlayback::ToPosition(double seconds) const {
    std::int64_t us = std::llrint(seconds * 1000000.0);
    if (fileStart != AV_NOPTS_VALUE)
        us -= fileStart;
    return us;
}

// The pointer and the generation mark the event as this playback's, so PlayLoop can skip
// leftovers. wakeCount grows under wakeLock even when SDL refuses the event. Because PlayLoop
// compares the count with the last one it saw, a push that lands between its look at the SDL queue
// and its wait still wakes it.
bool TPlayback::Push(int kind) {
    SDL_Event ev{};
    ev.type = eventBase + static_cast<Uint32>(kind);
    ev.user.data1 = this;
    ev.user.code = generation;
    bool pushed = sdl.SDL_PushEvent(&ev) > 0;
    {
        std::lock_guard<std::mutex> g(wakeLock);
        ++wakeCount;
    }
    wakeCond.notify_all();
    return pushed;
}

int TPlayback::RefreshThreadMain(void* self) {
    auto* pb = static_cast<TPlayback*>(self);
    while (!pb->abortRequest) {
        // While paused, ticks go out only if something has asked for a picture or a redraw.
        bool wanted = !pb->paused || pb->forceRefresh || pb->seekWhilePaused || pb->step || pb->stepRequest;
        if (!pb->refreshPending && wanted) {
            // Set before the push: the play thread may handle the event and clear the flag before
            // Push returns, and setting it afterwards would then block every later refresh. A
            // failed push takes it back, so the next tick tries again.
            pb->refreshPending = true;
            if (!pb->Push(pekRefresh))
                pb->refreshPending = false;
        }
        // Sound alone needs no picture timing: a slower tick keeps the position going.
        bool soundOnly = pb->videoStream < 0 && pb->audioStream >= 0;
        pb->sdl.SDL_Delay(soundOnly ? 20 : 5);
    }
    return 0;
}

TSyncType TPlayback::MasterSyncType() const {
    // Without an audio stream the audio clock has nothing to drive it, so the external clock takes
    // over; UpdateVideoPts keeps that one close to the pictures.
    if (syncType == syncAudioMaster && audioStream < 0)
        return syncExternalClock;
    return syncType;
}

double TPlayback::MasterClock() const {
    switch (MasterSyncType()) {
    case syncVideoMaster:
        return vidclk.Get();
    case syncAudioMaster:
        return audclk.Get();
    default:
        return extclk.Get();
    }
}

// Stretches or shortens the wait before the next picture to pull the video clock towards the
// master. The tolerance is the picture's own delay, at least 0.01 s. With a delay of 0.04, video
// 0.06 behind gives 0 (show at once), and video 0.05 ahead gives 0.08. A long delay of 0.2 with
// video 0.25 ahead grows by the exact difference to 0.45, since doubling would be too coarse
// there.
double TPlayback::TargetDelay(double delay) const {
    if (MasterSyncType() == syncVideoMaster)
        return delay;
    double diff = vidclk.Get() - MasterClock();
    double threshold = delay > kSyncThresholdMin ? delay : kSyncThresholdMin;
    // An unset clock gives NaN, and a gap of 10 s or more is taken as no usable relation between
    // the clocks; both leave the delay as it is.
    if (!std::isnan(diff) && std::fabs(diff) < kNoSyncThreshold) {
        if (diff <= -threshold)
            delay = delay + diff > 0 ? delay + diff : 0;
        else if (diff >= threshold && delay > kFrameDupThreshold)
            delay = delay + diff;
        else if (diff >= threshold)
            delay = 2 * delay;
    }
    return delay;
}

double TPlayback::FrameDuration(const TFrame* vp, const TFrame* nextvp) const {
    // Pictures on either side of a flush have unrelated timestamps. The 0 returned for them lets
    // the first picture after a seek appear without a wait.
    if (vp->serial == nextvp->serial) {
        double duration = nextvp->pts - vp->pts;
        // A missing, backward or implausibly large step between timestamps falls back on the
        // duration stored with the picture.
        if (std::isnan(duration) || duration <= 0 || duration > maxFrameDuration)
            return vp->duration;
        return duration;
    }
    return 0.0;
}

void TPlayback::UpdateVideoPts(double pts, int serial) {
    vidclk.Set(pts, serial);
    extclk.SyncTo(vidclk);
}

void TPlayback::TogglePause() {
    if (paused) {
        // The picture clock goes on from where it stood, not by the time spent paused.
        frameTimer += NowSeconds() - vidclk.LastUpdated();
        vidclk.Set(vidclk.Get(), vidclk.Serial());
    }
    // Each clock is set to its own reading before the paused flags change, so it carries on from
    // that value without a jump.
    extclk.Set(extclk.Get(), extclk.Serial());
    bool now = !paused;
    paused = now;
    audclk.SetPaused(now);
    vidclk.SetPaused(now);
    extclk.SetPaused(now);
}

void TPlayback::StepToNextFrame() {
    // Only leaves a request: VideoRefresh picks it up on the play thread, which does the
    // unpausing. The refresh thread watches this flag too, so the request is served while paused.
    stepRequest = true;
}

void TPlayback::Display(TFrame* vp) {
    // Counted once per picture however often it is redrawn, and before the return below, so that a
    // seek waiting for its first picture also ends when nothing is drawn.
    if (!vp->counted) {
        vp->counted = true;
        ++owner.framesShown_;
        pictureShown = true; // told once it is on the screen and the position follows it
        pictureShownSerial = vp->serial;
    }
    if (!out || !out->Ready() || owner.DisableDisplay)
        return;
    std::string error;
    if (!vp->uploaded) {
        if (!out->Upload(vp->frame, error))
            EngineLog(AV_LOG_ERROR, "SDL_CreateYUVOverlay() error: %s\n", error.c_str());
        // Set after a failed upload as well, so redraws of the same picture do not repeat the
        // attempt and the log entry. A new renderer clears it in HandleEvent.
        vp->uploaded = true;
    }
    int w = 0, h = 0;
    out->OutputSize(w, h);
    lastRect = CalculateDisplayRect(w, h, vp->width, vp->height, vp->sar, owner.aspectRatio_);
    SDL_Texture* overlay = nullptr;
    DrawSubtitle(vp, overlay);
    out->Present(lastRect, overlay);
}

void TPlayback::VideoRefresh() {
    // Stepping resumes playback for the length of one picture; the loop below pauses again once
    // that picture is taken.
    if (stepRequest.exchange(false)) {
        if (paused)
            TogglePause();
        step = true;
    }
    if (seekWhilePaused && owner.seekDone_.IsSet())
        seekWhilePaused = false;
    if (videoStream >= 0) {
        for (;;) {
            if (pictq.Remaining() == 0)
                break;
            TFrame* lastvp = pictq.PeekLast();
            TFrame* vp = pictq.Peek();
            // Pictures decoded before the latest flush are discarded here, ahead of the pause
            // check, so a seek clears them while paused too.
            if (vp->serial != videoq.Serial()) {
                pictq.Next();
                continue;
            }
            // The first picture of a new serial starts its timing from now, not from the schedule
            // of the old position.
            if (lastvp->serial != vp->serial)
                frameTimer = NowSeconds();
            if (paused)
                break;
            double delay = TargetDelay(FrameDuration(lastvp, vp));
            double time = NowSeconds();
            if (time < frameTimer + delay)
                break;
            // The timer advances by the ideal delay, not to the current time, so small lateness
            // does not add up. From 50.00 with a delay of 0.04, a tick at 50.03 waits, and one at
            // 50.05 moves the timer to 50.04. A tick at 50.30 would be 0.26 behind, over the 0.1
            // limit, so the timer restarts at 50.30.
            frameTimer += delay;
            if (delay > 0 && time - frameTimer > kSyncThresholdMax)
                frameTimer = time;
            if (!std::isnan(vp->pts))
                UpdateVideoPts(vp->pts, vp->serial);
            if (pictq.Remaining() > 1) {
                TFrame* nextvp = pictq.PeekNext();
                double duration = FrameDuration(vp, nextvp);
                // The picture is dropped when its successor is already due: timer 50.04, duration
                // 0.04 and time 50.09 pass 50.08. This needs a successor in the queue, so the last
                // one queued is still shown. A step shows its picture even if late.
                if (!step && MasterSyncType() != syncVideoMaster && time > frameTimer + duration) {
                    ++frameDropsLate;
                    pictq.Next();
                    continue;
                }
            }
            pictq.Next();
            forceRefresh = true;
            if (step && !paused) {
                TogglePause();
                step = false;
            }
            break;
        }
        // The last frame may be one a seek's flush skipped, never shown: it stays off the screen.
        if (forceRefresh && pictq.Shown() && pictq.PeekLast()->serial == videoq.Serial())
            Display(pictq.PeekLast());
    } else if (forceRefresh && out && out->Ready() && !owner.DisableDisplay) {
        out->PresentEmpty();
    }
    forceRefresh = false;
}

void TPlayback::CheckEndOfPlay() {
    if (!eof || endOfPlay)
        return;
    // Finished is compared with the queue's current serial, so an end reached before a seek's
    // flush does not count for the packets after it. An absent stream counts as done.
    bool audioDone = audioStream < 0 || auddec.Finished() == audioq.Serial();
    bool videoDone = videoStream < 0 || (viddec.Finished() == videoq.Serial() && pictq.Remaining() == 0);
    if (!audioDone || !videoDone)
        return;
    endOfPlay = true;
    // A seek that found nothing more to show is done as well.
    owner.firstFrameShown_.Set();
    // A step that ran into the end gets no picture to complete it in VideoRefresh, so the pause is
    // restored here.
    if (step) {
        step = false;
        if (!paused)
            TogglePause();
    }
}

// Runs on the play thread inside HandleEvent, with the player's state lock held by PlayLoop.
// Action 2 jumps back and plays on, 3 pauses in place, and 4 pauses first and then goes back to
// the range's start, or to 0 without one.
void TPlayback::RunEndAction() {
    auto seekBack = [&] {
        if (rangeStart != AV_NOPTS_VALUE)
            owner.SeekLocked(0, rangeStart);
        else
            owner.SeekLocked(kSeekAny, 0);
    };
    auto pause = [&] {
        if (!paused) {
            TogglePause();
            owner.PostState(psPause);
        }
    };
    switch (endAction) {
    case 1:
        owner.StopPlayback(false, false);
        break;
    case 2:
        seekBack();
        break;
    case 3:
        pause();
        break;
    case 4:
        pause();
        seekBack();
        break;
    default:
        break;
    }
}

void TPlayback::UpdatePosition() {
    // Comes first, since the fallback for an unset clock and the end report below depend on an
    // up-to-date endOfPlay.
    CheckEndOfPlay();
    if (isImage || (videoStream < 0 && audioStream < 0))
        return;
    double clock = videoStream < 0 ? audclk.Get() : vidclk.Get();
    std::int64_t pos;
    if (!std::isnan(clock))
        pos = ToPosition(clock);
    else if (endOfPlay && fileDuration > 0)
        pos = fileDuration; // nothing was left to play after a seek to the end
    else
        return;
    if (pos < 0)
        pos = 0;
    if (fileDuration > 0 && pos >= fileDuration)
        pos = fileDuration;
    owner.currentPosition_ = pos;
    std::int64_t last = owner.lastReported_;
    // currentPosition_ follows each tick, but the host hears only of moves above 20 ms in either
    // direction: after 1000000, a position of 1020000 stays quiet and 1020001 is posted.
    if (last == AV_NOPTS_VALUE || std::llabs(pos - last) > kPositionStep) {
        owner.lastReported_ = pos;
        owner.PostPosition(pos);
    }
    // The exchange lets psEnd through once, after the final position has been posted.
    if (endOfPlay && !endReported.exchange(true))
        owner.PostState(psEnd);
    if (playLength != AV_NOPTS_VALUE && !rangeActionDone) {
        std::int64_t end = rangeStart != AV_NOPTS_VALUE ? rangeStart + playLength : playLength;
        if (pos > end) {
            // Marked before the action runs, so the ticks that follow do not start it again. With
            // a range start of 10000000 and a length of 5000000, it fires at the first position
            // above 15000000.
            rangeActionDone = true;
            RunEndAction();
        }
    }
}

void TPlayback::HandleEvent(int kind) {
    switch (kind) {
    case pekAllocate:
        // The texture follows the picture's size when it is uploaded.
        forceRefresh = true;
        break;
    case pekRedraw:
        if (followHost.exchange(false) && out) {
            std::string error;
            // On true the renderer was replaced and its textures are gone, so the picture on
            // screen and the waiting subtitle are marked for a new upload.
            if (out->FollowHostWindow(error)) {
                subTexture = nullptr; // went with the old renderer
                subTextureW = subTextureH = 0;
                if (!out->Ready())
                    VideoModeFailed(error);
                if (pictq.Shown())
                    pictq.PeekLast()->uploaded = false;
                if (subpq.Remaining() > 0)
                    subpq.Peek()->uploaded = false;
            }
        }
        forceRefresh = true;
        break;
    case pekRefresh:
        VideoRefresh();
        // Follows VideoRefresh so that the position reflects the picture just shown before
        // firstFrameShown_ releases anyone waiting.
        UpdatePosition();
        // A seek with waiting returns now: its picture is shown and CurrentPosition is its.
        // A picture from before the seek's flush must not end that wait.
        if (pictureShown) {
            pictureShown = false;
            if (videoStream < 0 || pictureShownSerial == videoq.Serial())
                owner.firstFrameShown_.Set();
        }
        // Cleared last, which keeps the refresh thread from queueing another refresh while this
        // one is being served.
        refreshPending = false;
        break;
    default:
        break;
    }
}

int TPlayback::PlayThreadMain(void* self) {
    static_cast<TPlayback*>(self)->PlayLoop();
    return 0;
}

void TPlayback::PlayLoop() {
    {
        std::lock_guard<std::recursive_mutex> g(owner.stateLock_);
        playThreadId = std::this_thread::get_id();
    }
    if (displayOn) {
        out = std::make_unique<TSdlVideoOutput>(sdl);
        const char* driver = sdl.SDL_GetCurrentVideoDriver();
        bool dummy = driver && std::strcmp(driver, "dummy") == 0;
        // The size comes from the owner's screen settings, else from the picture rounded down to
        // even numbers (853 becomes 852), else 640x480.
        int w = owner.ScreenWidth, h = owner.ScreenHeight;
        if (w <= 0 || h <= 0) {
            w = owner.pictureWidth_ & ~1;
            h = owner.pictureHeight_ & ~1;
        }
        if (w <= 0 || h <= 0) {
            w = 640;
            h = 480;
        }
        // Offscreen there is no native window to wrap: the picture goes into a hidden one.
        std::uintptr_t target = dummy ? 0 : window;
        std::uint32_t flags = dummy || window ? SDL_WINDOW_HIDDEN : SDL_WINDOW_RESIZABLE;
        std::string error;
        if (!out->Create(target, "FFPlayer", w, h, flags, error)) {
            VideoModeFailed(error);
            // Playback goes on without a window: Display and VideoRefresh check for a null out,
            // while sound, timing and position reports continue.
            out.reset();
        } else {
            if (window && owner.ScreenWidth == 0 && owner.ScreenHeight == 0) {
                int ow = 0, oh = 0;
                out->OutputSize(ow, oh);
                owner.ScreenWidth = ow;
                owner.ScreenHeight = oh;
            }
            out->PresentEmpty();
        }
    }
    loopEntered = true;
    owner.PostState(psPlay);

    std::uint64_t seen = 0;
    try {
        while (!quitRequested) {
            SDL_Event ev{};
            int n = sdl.SDL_PeepEvents(&ev, 1, SDL_GETEVENT, eventBase, eventBase + pekCount - 1);
            if (n <= 0) {
                std::unique_lock<std::mutex> g(wakeLock);
                // The time limit makes the loop look at quitRequested at least about every 100 ms,
                // even if the quit event could not be pushed.
                wakeCond.wait_for(g, std::chrono::milliseconds(100), [&] { return wakeCount != seen; });
                seen = wakeCount;
                continue;
            }
            // The pointer alone is not enough, because a new playback may be allocated at the
            // address of an earlier one.
            if (ev.user.data1 != this || ev.user.code != generation)
                continue; // left over from an earlier playback
            int kind = static_cast<int>(ev.type - eventBase);
            if (kind == pekQuit)
                break;
            // Taken per event and released between events, so that host calls needing the state
            // lock get their turn.
            std::lock_guard<std::recursive_mutex> g(owner.stateLock_);
            HandleEvent(kind);
        }
    } catch (const std::exception& e) {
        // An exception ends the loop but not the thread's duties: CleanUp still runs, so the stop
        // is still reported.
        EngineLog(AV_LOG_FATAL, "PlayThread Exception: %s\n", e.what());
    }
    CleanUp();
}

void TPlayback::CleanUp() {
    {
        std::lock_guard<std::recursive_mutex> g(owner.stateLock_);
        closing = true;
    }
    // Joins the other threads with the state lock released, so one that needs it to finish can
    // still get it.
    StopThreads();
    // The texture belongs to the renderer inside out and has to go before it.
    if (subTexture)
        sdl.SDL_DestroyTexture(subTexture);
    subTexture = nullptr;
    out.reset();
    owner.ResetPerOpen();
    // Wakes a caller still waiting for a seek that will not be served any more. playbackDone_
    // comes last, once everything here is released and psStop is posted.
    owner.seekDone_.Set();
    owner.PostState(psStop);
    owner.playbackDone_.Set();
}

// ------------------------------------------------------------------------------------
// The host's side: event queue, event thread, states and positions.

void TCustomPlayer::PostState(TPlayState state) {
    // The state changes at once for callers that ask, while the handler hears of it later from the
    // event thread.
    playState_ = state;
    if (OnState)
        events_->Post(TPlayerEventQueue::ekState, state);
    else if (state == psStop)
        events_->Post(TPlayerEventQueue::ekEnd, 0);
}

void TCustomPlayer::PostPosition(std::int64_t pts) {
    if (OnPosition)
        events_->Post(TPlayerEventQueue::ekPosition, pts);
}

// Exceptions from host handlers are logged and stop here, so a failing handler does not end the
// event thread.
void TCustomPlayer::Raise(const std::function<void()>& call) {
    try {
        if (TriggerEventInMainThread)
            Synchronize(call);
        else
            call();
    } catch (const std::exception& e) {
        EngineLog(AV_LOG_ERROR, "%s\n", e.what());
    } catch (...) {
        EngineLog(AV_LOG_ERROR, "an event handler failed\n");
    }
}

void TCustomPlayer::EventThreadMain() {
    bool stopDelivered = false;
    for (;;) {
        TPlayerEventQueue::TEntry e;
        // Entries are taken before Terminated is looked at, so what was already queued is still
        // worked through after Terminate.
        if (events_->Take(e)) {
            if (e.Kind == TPlayerEventQueue::ekPosition) {
                if (deliver_ && OnPosition)
                    Raise([&] {
                        if (deliver_) // the component may be going away meanwhile
                            OnPosition(*this, e.Value);
                    });
            } else if (e.Kind == TPlayerEventQueue::ekState) {
                auto state = static_cast<TPlayState>(e.Value);
                if (deliver_ && OnState)
                    Raise([&] {
                        if (deliver_)
                            OnState(*this, state);
                    });
                // psStop ends the thread, and entries behind it are not delivered.
                if (state == psStop) {
                    stopDelivered = true;
                    break;
                }
            } else {
                break;
            }
            continue;
        }
        if (events_->Terminated())
            break;
        events_->Wait(100);
    }
    // When the loop ended through Terminate or an end entry, the handler still gets its psStop,
    // unless delivery has been switched off.
    if (!stopDelivered && deliver_ && OnState)
        Raise([&] {
            if (deliver_)
                OnState(*this, psStop);
        });
    eventThreadEnded_ = true;
}

} // namespace ravel
