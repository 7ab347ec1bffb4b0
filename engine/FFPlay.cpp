// TCustomPlayer: the component's operations. The playback itself lives in FFPlay*.cpp.
#include "ravel/FFPlay.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "AVFormatStubs.h"
#include "AVUtilStubs.h"
#include "FFPlayCore.h"
#include "FFmpegLog.h"
#include "FormatConverter.h"
#include "ravel/EngineError.h"
#include "ravel/FFLoad.h"
#include "ravel/Synchronize.h"
#include "ravel/libsdl.h"

namespace ravel {
namespace {

// Null means no preference: StartSdl then sets no audio hint and leaves the choice to SDL.
const char* AudioDriverName(TAudioDriver d) {
    switch (d) {
    case adPulseAudio:
        return "pulseaudio";
    case adALSA:
        return "alsa";
    case adPipeWire:
        return "pipewire";
    default:
        return nullptr;
    }
}

const char* VideoDriverName(TVideoDriver d) {
    switch (d) {
    case vdX11:
        return "x11";
    case vdDummy:
        return "dummy";
    default:
        return PreferredVideoDriver();
    }
}

} // namespace

// ------------------------------------------------------------------------------------
// Manual events.

void TCustomPlayer::TFlag::Set() {
    // The flag stays set until Reset and wakes nobody; waiting threads poll IsSet through
    // WaitServing.
    std::lock_guard<std::mutex> g(lock_);
    set_ = true;
}

void TCustomPlayer::TFlag::Reset() {
    std::lock_guard<std::mutex> g(lock_);
    set_ = false;
}

bool TCustomPlayer::TFlag::IsSet() const {
    std::lock_guard<std::mutex> g(lock_);
    return set_;
}

// ------------------------------------------------------------------------------------

TCustomPlayer::TCustomPlayer(TSDLLoader* sdl)
    : sdl_(sdl), decoder_(std::make_unique<TFFDecoder>()),
      hookConverter_(std::make_unique<TFormatConverter>()), events_(std::make_unique<TPlayerEventQueue>()) {
    // With no loader passed in, the player owns one; sdl_ is the pointer used in both cases.
    if (!sdl_) {
        ownSdl_ = std::make_unique<TSDLLoader>();
        sdl_ = ownSdl_.get();
    }
}

TCustomPlayer::~TCustomPlayer() {
    // Cleared before the stop. The playback is then ended and reaped before the event thread is
    // told to finish, so the thread outlives the playback that feeds it.
    deliver_ = false;
    StopPlayback(true, false);
    EndEventThread();
    // The libraries went first: scalers cannot be freed through them, so they stay.
    if (!FFLoader().LibsLoaded(PlayerLibs) && hookConverter_->HoldsScalers())
        (void)hookConverter_.release();
}

bool TCustomPlayer::LibrariesLoaded() const {
    return FFLoader().LibsLoaded(PlayerLibs) && SdlLoaded();
}

bool TCustomPlayer::LoadLibraries(const std::string& folder, bool withSdl) {
    TFFLoader& loader = FFLoader();
    // Affects only libraries that are not loaded yet, since the loader keeps the ones it already
    // has open.
    loader.SetLibraryPath(folder);
    if (!loader.LoadLibs(PlayerLibs)) {
        SetLastError(loader.LastErrorMessage());
        return false;
    }
    decoder_->Options().Reset();
    return !withSdl || LoadSdl(folder, "libSDL2-2.0.so.0");
}

bool TCustomPlayer::SdlLoaded() const {
    return sdl_->SDLLoaded();
}

bool TCustomPlayer::LoadSdl(const std::string& folder, const std::string& fileName) {
    if (sdl_->LoadSDL(folder, fileName))
        return true;
    SetLastError(sdl_->LastError());
    return false;
}

std::string TCustomPlayer::LastError() const {
    std::lock_guard<std::mutex> g(errorLock_);
    return lastError_;
}

void TCustomPlayer::SetLastError(const std::string& text) {
    std::lock_guard<std::mutex> g(errorLock_);
    lastError_ = text;
}

std::string TCustomPlayer::AudioDriverInUse() const {
    std::lock_guard<std::recursive_mutex> g(stateLock_);
    // Empty when there is no playback, when it is closing, or when it has no audio device open.
    return playback_ && !playback_->closing && playback_->audioDev ? playback_->audioDriver : std::string();
}

void TCustomPlayer::SetAspectRatio(float value) {
    // exchange returns the old value, so setting the same ratio again causes no redraw.
    if (aspectRatio_.exchange(value) == value)
        return;
    std::lock_guard<std::recursive_mutex> g(stateLock_);
    if (playback_ && !playback_->closing) {
        playback_->forceRefresh = true;
        playback_->Push(pekRedraw);
    }
}

void TCustomPlayer::SetAudioVolume(int value) {
    // Clamped to 0..SDL_MIX_MAXVOLUME, which is 128: -5 becomes 0 and 200 becomes 128.
    audioVolume_ = value < 0 ? 0 : (value > SDL_MIX_MAXVOLUME ? SDL_MIX_MAXVOLUME : value);
}

void TCustomPlayer::SetHookBitsPerPixel(int bits) {
    std::lock_guard<std::mutex> g(hookLock_);
    hookConverter_->SetBitsPixel(bits);
}

// Polls done() every stepMs until it is true or the time is up; a negative timeout waits without
// limit. done() is tested first, so a condition that already holds returns true even with timeout
// 0. Handlers may run during the wait, so callers must look at the player's state again afterwards
// and must not hold stateLock_ while waiting.
bool TCustomPlayer::WaitServing(const std::function<bool()>& done, int timeoutMs, int stepMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const bool main = IsMainThread();
    while (!done()) {
        if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline)
            return false;
        // Other threads may be blocked on a call they queued for the main thread. If the main
        // thread merely slept here, neither side could go on.
        if (main)
            CheckSynchronize(stepMs);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
    }
    return true;
}

// ------------------------------------------------------------------------------------
// SDL start-up.

bool TCustomPlayer::StartSdl(std::uintptr_t window, std::uint32_t& flags) {
    TSDLLoader& sdl = Sdl();
    flags = 0;
    // flags lists just the subsystems started so far, so a failure gives back those and no others.
    // The message is formatted first, because quitting a subsystem could replace the SDL error
    // text that what points to.
    auto fail = [&](const char* what) {
        std::string error = Format("Could not initialize SDL with ScreenHandle(%lu): %s",
                                   static_cast<unsigned long>(window), what);
        SetLastError(error);
        EngineLog(AV_LOG_ERROR, "%s\n", error.c_str());
        if (flags)
            sdl.QuitSubSystem(flags);
        flags = 0;
        return false;
    };
    // SDL must not take over the program's Ctrl+C and termination signals.
    sdl.SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (sdl.InitSubSystem(SDL_INIT_EVENTS) != 0)
        return fail(sdl.SDL_GetError());
    flags |= SDL_INIT_EVENTS;
    if (!DisableDisplay) {
        // Hints of normal priority: SDL_VIDEODRIVER in the environment still wins.
        sdl.SDL_SetHint(SDL_HINT_VIDEODRIVER, VideoDriverName(VideoDriver));
        if (sdl.InitSubSystem(SDL_INIT_VIDEO) != 0)
            return fail(sdl.SDL_GetError());
        flags |= SDL_INIT_VIDEO;
        const char* driver = sdl.SDL_GetCurrentVideoDriver();
        EngineLog(AV_LOG_DEBUG, "using video driver: %s\n", driver ? driver : "");
    }
    if (!DisableAudio) {
        if (const char* name = AudioDriverName(AudioDriver))
            sdl.SDL_SetHint(SDL_HINT_AUDIODRIVER, name);
        std::string why;
        // Unlike video, audio may fail without failing the start: the dummy driver is tried next,
        // and if that fails too SDL_INIT_AUDIO stays out of flags and Open plays without sound.
        if (sdl.InitSubSystem(SDL_INIT_AUDIO) == 0) {
            flags |= SDL_INIT_AUDIO;
        } else {
            EngineLog(AV_LOG_WARNING, "SDL audio: %s\n", sdl.SDL_GetError());
            if (sdl.InitDummyAudio(why))
                flags |= SDL_INIT_AUDIO;
            else
                EngineLog(AV_LOG_ERROR, "SDL audio: %s\n", why.c_str());
        }
        if (flags & SDL_INIT_AUDIO) {
            const char* driver = sdl.SDL_GetCurrentAudioDriver();
            EngineLog(AV_LOG_DEBUG, "using audio driver: %s\n", driver ? driver : "");
        }
    }
    // Kinds nobody here reads; ignored kinds do not pile up in SDL's shared queue.
    for (Uint32 kind : {SDL_MOUSEMOTION, SDL_SYSWMEVENT, SDL_AUDIODEVICEADDED, SDL_AUDIODEVICEREMOVED})
        sdl.SDL_EventState(kind, SDL_IGNORE);
    // Done once per player. SDL hands out pekCount consecutive kinds starting at base, which is
    // why Open can flush eventBase_ through eventBase_ + pekCount - 1. User kinds start well above
    // zero, so zero can stand for not registered.
    if (!eventBase_) {
        Uint32 base = sdl.SDL_RegisterEvents(pekCount);
        if (base == static_cast<Uint32>(-1))
            return fail("no SDL event kinds left to register");
        eventBase_ = base;
    }
    return true;
}

// ------------------------------------------------------------------------------------
// Open.

bool TCustomPlayer::Open(const std::string& fileName, std::uintptr_t window, bool startPaused) {
    if (opening_) {
        // A handler running inside Open's wait asked for another file.
        SetLastError("Open refused: another file is being opened.");
        EngineLog(AV_LOG_ERROR, "Open refused: another file is being opened.\n");
        return false;
    }
    if (!FFLoader().LibsLoaded(PlayerLibs)) {
        SetLastError("LibAV not loaded.");
        return false;
    }
    if (!SdlLoaded()) {
        SetLastError("SDL not loaded.");
        return false;
    }
    // Set after the refusals above, so a refused nested call leaves the running Open's flag and
    // options alone. From here on, the guard's destructor clears both on each return path.
    opening_ = true;
    struct TOpening {
        TCustomPlayer& p;
        ~TOpening() {
            p.opening_ = false;
            p.decoder_->Options().Reset(); // the option set serves one open
        }
    } opening{*this};
    openAbort_ = false;
    SetLastError("");

    bool stopped;
    {
        std::lock_guard<std::recursive_mutex> g(stateLock_);
        stopped = playback_ != nullptr;
    }
    // keepRange is true so that the forced codecs the caller chose for the new file survive the
    // reaping of the old one; they are read further down. It also keeps this call from setting
    // openAbort_ on its own Open.
    StopPlayback(true, true);
    EndEventThread();
    events_->Reset();
    lastReported_ = kNoTimestamp;
    if (stopped && IsMainThread()) {
        // Let what the stopped playback left for the main thread run first.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        CheckSynchronize();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A handler that ran during the waits above may have called Stop. There was no playback left
    // to stop, so StopPlayback recorded the request here.
    if (openAbort_)
        return false;

    // These subsystem references belong to this call until sdlFlags_ takes them over; each failure
    // before that must give them back.
    std::uint32_t flags = 0;
    if (!StartSdl(window, flags))
        return false;

    auto pb = std::make_unique<TPlayback>(*this, Sdl());
    pb->fileName = fileName;
    pb->window = window;
    pb->displayOn = (flags & SDL_INIT_VIDEO) != 0;
    pb->audioOn = (flags & SDL_INIT_AUDIO) != 0;
    pb->eventBase = eventBase_;
    pb->generation = ++generation_;
    // Player events a finished playback left behind in SDL's queue.
    Sdl().SDL_FlushEvents(eventBase_, eventBase_ + pekCount - 1);
    // Audio is also disabled when StartSdl could not bring up even the dummy driver.
    pb->disableAudio = DisableAudio || !pb->audioOn;
    pb->disableVideo = DisableVideo || DisableDisplay;
    pb->startTimeWanted = StartTime;
    // The opened copies remember what this file was started with, so ResetPerOpen can tell a value
    // the host has changed since from one that has been used up.
    pb->rangeStart = openedStartTime_ = StartTime;
    pb->playLength = openedPlayLength_ = PlayLength;
    pb->endAction = openedEndAction_ = EndAction;
    pb->forcedCodec[0] = ForcedVideoCodec;
    pb->forcedCodec[1] = ForcedAudioCodec;
    pb->forcedCodec[2] = ForcedSubtitleCodec;
    pb->videoFilters = VideoFilters;
    pb->deinterlace = Deinterlace;
    // av_dict_copy duplicates the entries, so the reset at the end of Open cannot disturb the
    // dictionaries of the running playback.
    TDecoderOptions& options = decoder_->Options();
    ff::av_dict_copy(&pb->formatOptions, options.Format, 0);
    ff::av_dict_copy(&pb->codecOptions, options.Codec, 0);
    ff::av_dict_copy(&pb->scalerOptions, options.Scaler, 0);
    if (startPaused) {
        // Paused on the first picture: one step shows it.
        pb->paused = true;
        // All three clocks are paused along with the playback, so none of them runs on while the
        // first picture stands still.
        pb->audclk.SetPaused(true);
        pb->vidclk.SetPaused(true);
        pb->extclk.SetPaused(true);
        pb->stepRequest = true;
    }
    currentPosition_ = kNoTimestamp;
    pictureWidth_ = pictureHeight_ = 0;
    framesShown_ = 0;
    // Seek and first-picture flags start out set: nothing is pending yet, and Pause, Resume or a
    // waiting Seek would otherwise wait for an event nobody has asked for.
    seekDone_.Set();
    firstFrameShown_.Set();
    playbackDone_.Reset();

    std::string error;
    bool started = pb->StartRead(error);
    if (started) {
        TPlayback* p = pb.get();
        // Waits without limit, serving the main thread meanwhile, until openResult is no longer 0.
        // The raw pointer is enough because pb stays alive in this function throughout the wait.
        WaitServing(
            [p] {
                std::lock_guard<std::mutex> g(p->openLock);
                return p->openResult != 0;
            },
            -1);
    }
    // A Stop made by a handler during the wait arrives as openAbort_ even if the file opened well,
    // and ends in the same cleanup as an error.
    if (!started || pb->openResult < 0 || openAbort_) {
        SetLastError(!started ? error : (pb->openError.empty() ? "Open aborted." : pb->openError));
        // Threads stop before the input they use is closed, the playback goes before the SDL
        // subsystems it uses, and playbackDone_ is set last.
        pb->StopThreads();
        pb->CloseInput();
        pb.reset();
        Sdl().QuitSubSystem(flags);
        playbackDone_.Set();
        return false;
    }

    // Stays valid after pb is moved into playback_, since the move changes the owner and not the
    // object.
    TPlayback* p = pb.get();
    // The decoder only shares this context. The failure path below and Reap both detach it before
    // CloseInput runs.
    decoder_->AttachFormatContext(p->ic, p->inputSize);
    p->refreshThread = Sdl().SDL_CreateThread(&TPlayback::RefreshThreadMain, "refresh", p);
    if (!p->refreshThread) {
        SetLastError("SDL_CreateThread() failed.");
        EngineLog(AV_LOG_FATAL, "SDL_CreateThread() failed.\n");
        decoder_->AttachFormatContext(nullptr);
        pb->StopThreads();
        pb->CloseInput();
        pb.reset();
        Sdl().QuitSubSystem(flags);
        playbackDone_.Set();
        return false;
    }
    {
        // Up to this point Stop, Pause and Seek see no playback. From the move on they act on this
        // one, and Reap becomes responsible for the SDL flags.
        std::lock_guard<std::recursive_mutex> g(stateLock_);
        playback_ = std::move(pb);
        sdlFlags_ = flags;
    }

    // File open: its duration (0 for a single picture), its frame size, and the surface
    // size the handler may change.
    std::int64_t duration = p->isImage ? 0 : (p->fileDuration == AV_NOPTS_VALUE ? -1 : p->fileDuration);
    // -1 for both sizes tells the handler that there is no video stream.
    int frameW = -1, frameH = -1;
    if (p->videoSt) {
        frameW = p->videoSt->codecpar->width;
        frameH = p->videoSt->codecpar->height;
    }
    if (OnFileOpen) {
        // The handler gets the sizes by reference and may change them. They are written back
        // before the play thread is created, so playback starts with the result.
        int sw = ScreenWidth, sh = ScreenHeight;
        Raise([&] { OnFileOpen(*this, duration, frameW, frameH, sw, sh); });
        ScreenWidth = sw;
        ScreenHeight = sh;
    }

    // Cleared before the thread starts: a true left from the previous playback would end
    // EndEventThread's wait at once and leave the main thread in a blocking join.
    eventThreadEnded_ = false;
    eventThread_ = std::thread([this] { EventThreadMain(); });
    // An SDL thread: SDL frees what it keeps per thread (its error text) when it ends.
    playThread_ = Sdl().SDL_CreateThread(&TPlayback::PlayThreadMain, "play", p);
    if (!playThread_) {
        EngineLog(AV_LOG_FATAL, "SDL_CreateThread() failed.\n");
        SetLastError("SDL_CreateThread() failed.");
        // No play thread exists to do the cleanup, so it happens here. Reap skips the thread wait
        // because playThread_ is null; the event thread stays up until the next Open or the
        // destructor ends it.
        p->CleanUp();
        Reap(true);
        return false;
    }
    // Returns once the play loop is running or the playback is already closing, so calls made
    // right after Open meet a loop that handles them.
    WaitServing([p] { return p->loopEntered.load() || p->closing.load(); }, -1);
    return true;
}

// ------------------------------------------------------------------------------------
// Stop and the end of a playback.

void TCustomPlayer::StopPlayback(bool wait, bool keepRange) {
    bool exists;
    {
        std::lock_guard<std::recursive_mutex> g(stateLock_);
        exists = playback_ != nullptr;
        // A playback that has already finished gets no quit event but is still reaped below when
        // the caller waits. Pending steps are cleared before the quit is requested.
        if (exists && !playbackDone_.IsSet()) {
            playback_->step = false;
            playback_->stepRequest = false;
            playback_->quitRequested = true;
            playback_->Push(pekQuit);
        }
    }
    if (!exists) {
        lastReported_ = kNoTimestamp;
        // While Open is still loading, the new playback is not in playback_ yet, so this flag is
        // the only way to reach it. Open itself passes keepRange true and so never aborts itself.
        if (opening_ && !keepRange) // a handler stops the file Open is opening
            openAbort_ = true;
        return;
    }
    // The play thread cannot wait for its own end or join itself, so a Stop made on it only
    // requests the quit. A later waiting stop, the next Open or the destructor does the reaping.
    if (!wait || OnPlayThread())
        return;
    WaitServing([this] { return playbackDone_.IsSet(); }, -1);
    Reap(keepRange);
}

void TCustomPlayer::Reap(bool keepRange) {
    // Waits for the thread to end and frees its SDL object, so nothing runs on the playback when
    // it is destroyed below.
    if (playThread_)
        Sdl().SDL_WaitThread(playThread_, nullptr);
    playThread_ = nullptr;
    std::unique_ptr<TPlayback> done;
    {
        std::lock_guard<std::recursive_mutex> g(stateLock_);
        // Moved out under the lock and destroyed outside it: other threads see either the whole
        // playback or none, and are not held up while the input closes.
        done = std::move(playback_);
    }
    // Detaches only if the decoder still refers to this playback's context, before CloseInput
    // makes that pointer stale.
    if (decoder_->FormatContext() && done && decoder_->FormatContext() == done->ic)
        decoder_->AttachFormatContext(nullptr);
    if (done) {
        done->CloseInput();
        done.reset();
        // Comes after the playback is destroyed, because it still uses SDL until then.
        Sdl().QuitSubSystem(sdlFlags_);
        sdlFlags_ = 0;
    }
    if (!keepRange) {
        ForcedVideoCodec.clear();
        ForcedAudioCodec.clear();
        ForcedSubtitleCodec.clear();
    }
}

void TCustomPlayer::ResetPerOpen() {
    currentPosition_ = kNoTimestamp;
    pictureWidth_ = pictureHeight_ = 0;
    // While a new file is being opened the range fields already belong to it, and Open reads them
    // only after the old playback has stopped. Resetting them here would lose the new range.
    if (!opening_) {
        // Back to the defaults, unless the host has set a new range since.
        std::int64_t v = openedStartTime_;
        // Resets only an unchanged value. If the file was opened with 5000000 and the host has
        // since set 8000000, the exchange fails and 8000000 stays. A failed exchange also
        // overwrites v, so it is loaded again for each field.
        StartTime.compare_exchange_strong(v, kNoTimestamp);
        v = openedPlayLength_;
        PlayLength.compare_exchange_strong(v, kNoTimestamp);
        int a = openedEndAction_;
        EndAction.compare_exchange_strong(a, 4);
    }
}

void TCustomPlayer::EndEventThread() {
    if (!eventThread_.joinable())
        return;
    events_->Terminate();
    // The event thread may be waiting for the main thread to run a handler, so its end is awaited
    // while serving such calls. The join after it then has next to nothing left to wait for.
    WaitServing([this] { return eventThreadEnded_.load(); }, -1);
    eventThread_.join();
}

bool TCustomPlayer::OnPlayThread() const {
    std::lock_guard<std::recursive_mutex> g(stateLock_);
    // Compares with the id stored in the playback; false when there is no playback.
    return playback_ && playback_->playThreadId == std::this_thread::get_id();
}

void TCustomPlayer::Stop(bool wait) {
    StopPlayback(wait, false);
}

// ------------------------------------------------------------------------------------
// Pause, resume, seek.

void TCustomPlayer::TogglePause(bool toPaused, bool post) {
    std::lock_guard<std::recursive_mutex> g(stateLock_);
    // Asking for the state already in force does nothing, so no second pause or resume notice is
    // posted.
    if (!playback_ || playback_->closing || playback_->paused == toPaused)
        return;
    playback_->TogglePause();
    // A pending single step is dropped, otherwise it could act after the state the caller has just
    // chosen.
    playback_->step = false;
    playback_->stepRequest = false;
    if (post)
        PostState(toPaused ? psPause : psResume);
}

void TCustomPlayer::Pause() {
    bool video;
    {
        std::lock_guard<std::recursive_mutex> g(stateLock_);
        if (!playback_ || playback_->closing || playback_->paused)
            return;
        // Read under the lock and kept, because the waits below run without stateLock_ so that
        // other threads can go on using the playback.
        video = playback_->videoStream >= 0;
    }
    // Lets a running seek, and then the first picture, finish before pausing. Each wait gives up
    // after 250 ms, so Pause is held up for about half a second at most and then pauses anyway.
    WaitServing([this] { return seekDone_.IsSet(); }, 250);
    if (video)
        WaitServing([this] { return firstFrameShown_.IsSet(); }, 250);
    // The playback may have ended or been paused during the waits; TogglePause checks again under
    // the lock.
    TogglePause(true, true);
}

void TCustomPlayer::Resume() {
    {
        std::lock_guard<std::recursive_mutex> g(stateLock_);
        if (!playback_ || playback_->closing || !playback_->paused)
            return;
    }
    WaitServing([this] { return seekDone_.IsSet(); }, 250);
    TogglePause(false, true);
}

bool TCustomPlayer::IsPaused() const {
    std::lock_guard<std::recursive_mutex> g(stateLock_);
    // No playback, or one that is closing, counts as paused.
    return !playback_ || playback_->closing || playback_->paused;
}

// Must be called with stateLock_ held, which keeps playback_ alive throughout.
void TCustomPlayer::SeekLocked(int flags, std::int64_t target) {
    TPlayback* pb = playback_.get();
    if (!pb || pb->closing || target == kNoTimestamp)
        return;
    // Time targets count from the start of the file and are shifted by its own start time; byte
    // targets pass unchanged. With a duration of 10000000 and a start of 500000, a request for
    // 12000000 is clamped to 10000000 and becomes 10500000. A request for 0 at 25 frames per
    // second becomes 500000 - 20000 = 480000.
    if (!(flags & kSeekByte)) {
        const std::int64_t requested = target;
        if (pb->fileDuration > 0 && target > pb->fileDuration)
            target = pb->fileDuration;
        const std::int64_t start = pb->fileStart != AV_NOPTS_VALUE ? pb->fileStart : 0;
        target += start;
        // Half a frame before the first picture, so that rounding cannot skip it.
        if (requested == 0)
            target = start - (pb->frameRateHint > 0 ? std::llrint(500000.0 / pb->frameRateHint) : 0);
    }
    {
        std::lock_guard<std::mutex> g(pb->seekLock);
        // The new target is dropped, not queued. A Seek that waits then waits for the request
        // already under way.
        if (pb->seekReq)
            return; // one request at a time
        // Reset under seekLock before the request becomes visible, so the reader cannot finish it
        // and set the flag only for this line to clear it again.
        seekDone_.Reset();
        pb->seekReq = true;
        pb->seekPos = target;
        pb->seekFlags = flags & 0xF;
    }
    pb->seekWhilePaused = pb->paused.load();
    { std::lock_guard<std::mutex> g(pb->continueReadLock); }
    // continueReadLock was taken and released just before this. A reader that tests for work under
    // that lock is therefore either already waiting or will see the request, and the wake-up is
    // not lost between its test and its wait.
    pb->continueRead.notify_all();
}

void TCustomPlayer::Seek(int flags, bool wait, std::int64_t target) {
    bool video;
    {
        std::lock_guard<std::recursive_mutex> g(stateLock_);
        if (!playback_ || playback_->closing || target == kNoTimestamp)
            return;
        video = playback_->videoStream >= 0;
        SeekLocked(flags, target);
    }
    if (!wait)
        return;
    // The end of the playback also ends the wait, since a stopped file will never complete the
    // seek. Without video there is no picture to wait for.
    WaitServing(
        [&] { return playbackDone_.IsSet() || (seekDone_.IsSet() && (!video || firstFrameShown_.IsSet())); },
        -1);
}

// ------------------------------------------------------------------------------------
// Stream switches and the display.

bool TCustomPlayer::SelectAudioStream(int index) {
    return SelectStream(AVMEDIA_TYPE_AUDIO, index);
}

bool TCustomPlayer::SelectSubtitleStream(int index) {
    return SelectStream(AVMEDIA_TYPE_SUBTITLE, index);
}

bool TCustomPlayer::SelectStream(int mediaType, int index) {
    std::lock_guard<std::recursive_mutex> g(stateLock_);
    auto refuse = [&](const char* text) {
        SetLastError(text);
        EngineLog(AV_LOG_ERROR, "%s\n", text);
        return false;
    };
    TPlayback* pb = playback_.get();
    if (!pb || pb->closing || !pb->ic)
        return refuse("the current stream is invalid.");
    const bool audio = mediaType == AVMEDIA_TYPE_AUDIO;
    const int current = audio ? pb->audioStream.load() : pb->subtitleStream.load();
    // Subtitles may be off (-1) and be switched on; audio must be playing to be switched.
    if (audio && current < 0)
        return refuse("the current stream is invalid.");
    // A negative index switches subtitles off and succeeds even if they were off already. For
    // audio it falls through to the range check and is refused.
    if (!audio && index < 0) {
        if (current >= 0) {
            std::lock_guard<std::mutex> c(pb->componentLock);
            pb->CloseComponent(current);
        }
        return true;
    }
    if (index < 0 || index >= static_cast<int>(pb->ic->nb_streams))
        return refuse("the stream index is invalid.");
    // Everything is checked before the current stream is touched, so a refused index leaves
    // playback as it was.
    const AVCodecParameters* par = pb->ic->streams[index]->codecpar;
    if (par->codec_type != AVMEDIA_TYPE_AUDIO && par->codec_type != AVMEDIA_TYPE_VIDEO &&
        par->codec_type != AVMEDIA_TYPE_SUBTITLE)
        return refuse("the stream type is invalid.");
    if (par->codec_type != mediaType)
        return refuse("the stream type is not matched.");
    if (audio && (par->sample_rate <= 0 || par->ch_layout.nb_channels <= 0))
        return refuse("the audio stream is invalid.");
    if (index == current)
        return true;
    // Taken after stateLock_, the same order as in the branch above; keep to it, as the reverse
    // order could deadlock. The old component is closed before the new one opens, both under this
    // lock.
    std::lock_guard<std::mutex> c(pb->componentLock);
    if (current >= 0)
        pb->CloseComponent(current);
    std::string error;
    if (!pb->OpenComponent(index, error)) {
        SetLastError(error);
        if (current >= 0) {
            std::string ignored;
            // Even when the old stream comes back the call returns false, and a second error is
            // discarded so that LastError tells why the requested stream failed.
            pb->OpenComponent(current, ignored); // back to what played before
        }
        return false;
    }
    return true;
}

void TCustomPlayer::RefreshDisplay() {
    std::lock_guard<std::recursive_mutex> g(stateLock_);
    // Without a video subsystem there is nothing to redraw. The flags are set before the event is
    // pushed, so the loop finds them when it handles the redraw.
    if (!playback_ || playback_->closing || !playback_->displayOn)
        return;
    playback_->followHost = true;
    playback_->forceRefresh = true;
    playback_->Push(pekRedraw);
}

} // namespace ravel
