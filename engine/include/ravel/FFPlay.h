// The player component: plays a media file or URL inside a window the host owns (given as
// its native window id), in a window of its own, or without any picture, through SDL2 and
// the FFmpeg libraries loaded at run time. The host drives it from one thread (the main
// thread); its events come back through the synchronisation queue, its hooks run on the
// player's own threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "ravel/EngineBitmap.h"
#include "ravel/FFBaseComponent.h"
#include "ravel/FFDecode.h"
#include "ravel/HookData.h"

struct AVFormatContext;
struct SDL_Thread;

namespace ravel {

class TSDLLoader;
class TFormatConverter;
struct TPlayback;
class TPlayerEventQueue;

enum TPlayState : int { psPlay, psPause, psResume, psStep, psStop, psEnd };

// The SDL drivers asked for when the player starts SDL. Default: SDL's own choice for audio;
// for video X11 when a display is there, else SDL's "dummy" driver (offscreen).
enum TAudioDriver : int { adDefault, adPulseAudio, adALSA, adPipeWire };
enum TVideoDriver : int { vdDefault, vdX11, vdDummy };

// Seek flags (the libraries' AVSEEK_FLAG_* values).
constexpr int kSeekBackward = 1;
constexpr int kSeekByte = 2;
constexpr int kSeekAny = 4;
constexpr int kSeekFrame = 8;

class TCustomPlayer;
// ADuration: µs, -1 unknown, 0 for a single picture; the frame size is -1/-1 without video.
// The handler may change the surface size (AScreenWidth/AScreenHeight).
using TFileOpenEvent = std::function<void(TCustomPlayer& Sender, std::int64_t ADuration, int AFrameWidth,
                                          int AFrameHeight, int& AScreenWidth, int& AScreenHeight)>;
// APTS: the playing position in µs from the start of the file.
using TPositionEvent = std::function<void(TCustomPlayer& Sender, std::int64_t APTS)>;
using TPlayStateEvent = std::function<void(TCustomPlayer& Sender, TPlayState APlayState)>;
// SDL's audio thread: signed 16-bit interleaved samples as they go to the device.
using TPlayerAudioHookEvent =
    std::function<void(TCustomPlayer& Sender, std::int64_t APTS, const std::uint8_t* ASample, int ASize,
                       int ASampleRate, int AChannels)>;
// The video decoding thread: the picture as a bitmap; left true, AUpdate writes it back.
using TPlayerVideoHookEvent =
    std::function<void(TCustomPlayer& Sender, TEngineBitmap& ABitmap, std::int64_t APTS, bool& AUpdate)>;
// The video decoding thread: the picture's own planes (writable), PTS in µs.
using TPlayerFrameHookEvent = std::function<void(TCustomPlayer& Sender, const TFrameHookData& AFrame)>;
// The read thread, after the input is opened and before stream probing.
using TPlayerBeforeFindStreamInfoEvent =
    std::function<void(TCustomPlayer& Sender, AVFormatContext* AFormatContext)>;

class TCustomPlayer : public TFFBaseComponent {
public:
    // sdl: the host's loader; SDL keeps process-wide state, so the program shares one loader
    // (and the player never calls SDL_Quit). Null: the player has a loader of its own,
    // filled by LoadSdl.
    explicit TCustomPlayer(TSDLLoader* sdl = nullptr);
    ~TCustomPlayer() override;
    TCustomPlayer(const TCustomPlayer&) = delete;
    TCustomPlayer& operator=(const TCustomPlayer&) = delete;

    // The player set of FFmpeg libraries and SDL.
    bool LibrariesLoaded() const;
    bool LoadLibraries(const std::string& folder, bool withSdl);
    bool SdlLoaded() const;
    bool LoadSdl(const std::string& folder, const std::string& fileName);

    // fileName: UTF-8 path or URL ("memory:%d:…" included). window: the host's native
    // window id (an X11 window), 0 for a window of the player's own. Returns once the file
    // is open and playing (or paused on its first picture); false with LastError set.
    bool Open(const std::string& fileName, std::uintptr_t window, bool startPaused);
    // Ends playback. Without wait it returns at once; with wait once the playback's threads
    // have ended and psStop is posted (the synchronisation queue is served meanwhile).
    void Stop(bool wait);
    void Pause();
    void Resume();
    // True when nothing is open or playback is paused.
    bool IsPaused() const;
    // flags: kSeek*; target in µs from the start of the file, or bytes with kSeekByte.
    // With wait: returns once the seek is done and, with video, its first picture shown.
    void Seek(int flags, bool wait, std::int64_t target);
    // False with LastError set when refused; -1 disables subtitles.
    bool SelectAudioStream(int index);
    bool SelectSubtitleStream(int index);
    // 8, 15, 16, 24 or 32: the bitmaps of OnVideoHook.
    void SetHookBitsPerPixel(int bits);
    // The host window was moved or resized: the picture follows it.
    void RefreshDisplay();

    // > 0: the display aspect as given; 0: the picture's own; < 0: the window's (stretch).
    float AspectRatio() const { return aspectRatio_; }
    void SetAspectRatio(float value);
    // 0..128: 128 plays samples unchanged, 0 writes silence.
    int AudioVolume() const { return audioVolume_; }
    void SetAudioVolume(int value);

    TAudioDriver AudioDriver = adDefault;
    TVideoDriver VideoDriver = vdDefault;
    bool DisableAudio = false;
    bool DisableVideo = false;
    // No video output at all: no video stream is opened (SDL's video is not even started);
    // set while playing, pictures stop being drawn until it is cleared.
    std::atomic<bool> DisableDisplay{false};
    std::atomic<bool> Mute{false};
    std::atomic<bool> AudioHook{false};
    std::atomic<bool> VideoHook{false};
    std::atomic<bool> FrameHook{false};
    // Size of the player's own window; with a host window both 0 take its size at open.
    std::atomic<int> ScreenWidth{0}, ScreenHeight{0};
    bool TriggerEventInMainThread = true;

    // Where playback starts (µs, kNoTimestamp: the beginning), and the play range: when the
    // position passes StartTime + PlayLength, EndAction runs (1 stop, 2 seek back and play
    // on, 3 pause, 4 pause and seek back). All three return to their defaults when
    // playback ends, except during the stop that Open performs itself.
    std::atomic<std::int64_t> StartTime{kNoTimestamp};
    std::atomic<std::int64_t> PlayLength{kNoTimestamp};
    std::atomic<int> EndAction{4};
    // A libavfilter chain run on every picture (empty: none), and decoders forced by name.
    std::string VideoFilters;
    std::string ForcedVideoCodec, ForcedAudioCodec, ForcedSubtitleCodec;
    bool Deinterlace = false;

    // µs; kNoTimestamp when nothing was computed since the last open.
    std::int64_t CurrentPosition() const { return currentPosition_; }
    TPlayState PlayState() const { return playState_; }
    int PictureWidth() const { return pictureWidth_; }
    int PictureHeight() const { return pictureHeight_; }
    std::string LastError() const;
    // Pictures presented since the last open (drawn, or passed when nothing is drawn).
    int FramesShown() const { return framesShown_; }
    // SDL's audio driver of the current playback ("" without audio).
    std::string AudioDriverInUse() const;

    // Stream information of the open file (main thread; valid from OnFileOpen until the
    // next Open or the end of the playback's clean-up).
    TFFDecoder& Decoder() { return *decoder_; }
    // Format, codec and scaler options of the next Open; emptied after it.
    TDecoderOptions& Options() { return decoder_->Options(); }

    TFileOpenEvent OnFileOpen;
    TPositionEvent OnPosition;
    TPlayStateEvent OnState;
    TPlayerAudioHookEvent OnAudioHook;
    TPlayerVideoHookEvent OnVideoHook;
    TPlayerFrameHookEvent OnFrameHook;
    TPlayerBeforeFindStreamInfoEvent OnBeforeFindStreamInfo;

private:
    friend struct TPlayback;

    class TFlag { // a manual event
    public:
        explicit TFlag(bool set) : set_(set) {}
        void Set();
        void Reset();
        bool IsSet() const;

    private:
        mutable std::mutex lock_;
        bool set_;
    };

    TSDLLoader& Sdl() const { return *sdl_; }
    void SetLastError(const std::string& text);
    void StopPlayback(bool wait, bool keepRange);
    void Reap(bool keepRange); // joins the ended play thread, frees the playback (caller's thread)
    bool OnPlayThread() const;
    void EndEventThread();
    void ResetPerOpen(); // the play thread, as its playback ends
    // Waits until done() (checked every stepMs) while serving the synchronisation queue on
    // the main thread.
    bool WaitServing(const std::function<bool()>& done, int timeoutMs, int stepMs = 2);
    bool StartSdl(std::uintptr_t window, std::uint32_t& flags);
    void PostState(TPlayState state);
    void PostPosition(std::int64_t pts);
    void EventThreadMain();
    void Raise(const std::function<void()>& call);
    void TogglePause(bool toPaused, bool post);
    // The state lock held.
    void SeekLocked(int flags, std::int64_t target);
    bool SelectStream(int mediaType, int index);

    std::unique_ptr<TSDLLoader> ownSdl_;
    TSDLLoader* sdl_;
    std::unique_ptr<TFFDecoder> decoder_;
    std::unique_ptr<TFormatConverter> hookConverter_;
    std::mutex hookLock_; // the converter's bit depth against the video thread

    std::atomic<float> aspectRatio_{0};
    std::atomic<int> audioVolume_{128};

    // Current playback: set and freed by the caller's thread under stateLock_; the play
    // thread and the API calls use it under stateLock_ until its clean-up starts.
    mutable std::recursive_mutex stateLock_;
    std::unique_ptr<TPlayback> playback_;
    SDL_Thread* playThread_ = nullptr;
    std::uint32_t sdlFlags_ = 0;       // the subsystems the playback holds
    std::uint32_t eventBase_ = 0;      // first of the player's registered SDL event kinds
    int generation_ = 0;               // numbers the playbacks, so stale SDL events are known
    std::atomic<bool> opening_{false}; // Open runs (refuses a nested Open)
    std::atomic<bool> openAbort_{false};
    // The play range an open took (reset at the end only when the host left it alone).
    std::int64_t openedStartTime_ = kNoTimestamp, openedPlayLength_ = kNoTimestamp;
    int openedEndAction_ = 4;

    TFlag seekDone_{true}, firstFrameShown_{true}, playbackDone_{true};

    std::unique_ptr<TPlayerEventQueue> events_;
    std::thread eventThread_;
    std::atomic<bool> eventThreadEnded_{true};
    std::atomic<bool> deliver_{true};

    std::atomic<std::int64_t> currentPosition_{kNoTimestamp};
    std::atomic<std::int64_t> lastReported_{kNoTimestamp};
    std::atomic<TPlayState> playState_{psStop};
    std::atomic<int> pictureWidth_{0}, pictureHeight_{0};
    std::atomic<int> framesShown_{0};
    mutable std::mutex errorLock_;
    std::string lastError_;
};

class TFFPlayer : public TCustomPlayer {
public:
    using TCustomPlayer::TCustomPlayer;
};

} // namespace ravel
