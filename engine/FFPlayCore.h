// The player's playback core: one TPlayback per open file, with its packet queues, decoders,
// picture and subtitle queues, clocks, the audio output and the threads that run them:
//   read thread      demultiplexes into the packet queues, serves seeks (FFPlayRead.cpp)
//   video thread     decodes, filters, hooks and queues pictures (FFPlayVideo.cpp)
//   subtitle thread  decodes subtitles into their queue (FFPlaySubtitle.cpp)
//   SDL audio thread decodes and plays audio; its clock is the master (FFPlayAudio.cpp)
//   refresh thread   asks the play thread for a refresh every few ms (FFPlayEvents.cpp)
//   play thread      owns the picture surface: draws, keeps time, reports (FFPlayEvents.cpp)
#pragma once

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include "SdlVideoOutput.h"
#include "ravel/FFPlay.h"
#include "ravel/libsdl.h"

namespace ravel {

// The player's SDL event kinds, offsets from its registered base.
enum TPlayerEventKind : int { pekAllocate = 0, pekRefresh = 1, pekQuit = 2, pekRedraw = 3, pekCount = 4 };

// Entries waiting for the event thread. Consecutive position entries share one slot (only
// the latest position waits); state entries are never dropped or merged.
class TPlayerEventQueue {
public:
    enum TKind : int { ekPosition = 1, ekState = 2, ekEnd = 3 };
    struct TEntry {
        int Kind = 0;
        std::int64_t Value = 0;
    };
    void Post(int kind, std::int64_t value);
    // False when the queue is empty.
    bool Take(TEntry& entry);
    // Waits up to ms for an entry or for Terminate.
    void Wait(int ms);
    void Terminate();
    bool Terminated() const;
    void Reset(); // empty, not terminated
    int Size() const;

private:
    mutable std::mutex lock_;
    std::condition_variable cond_;
    std::deque<TEntry> entries_;
    bool terminated_ = false;
};

constexpr int kPacketNodeOverhead = 80; // bytes a queued packet counts beyond its data
constexpr int kMaxQueueSize = 15 * 1024 * 1024;
constexpr int kMinFrames = 5;
constexpr int kPictureQueueSize = 4;
constexpr int kSubtitleQueueSize = 4;
constexpr int kSampleQueueSize = 9;
constexpr double kSyncThresholdMin = 0.01;
constexpr double kSyncThresholdMax = 0.1;
constexpr double kFrameDupThreshold = 0.1;
constexpr double kNoSyncThreshold = 10.0;
constexpr int kAudioBufferSamples = 1024;

// Packets of one stream between the read thread and its decoder. The serial grows with
// every flush (a seek point), so a decoder knows which packets and frames are stale.
class TPacketQueue {
public:
    ~TPacketQueue();
    int Put(AVPacket* pkt); // takes the packet's reference; <0 when aborted
    int PutEmpty(int streamIndex);
    void Flush();
    void Start();
    void Abort();
    // 1 a packet, 0 none (only without block), -1 aborted.
    int Get(AVPacket* pkt, bool block, int* serial);
    int Serial() const { return serial_; }
    const std::atomic<int>* SerialPtr() const { return &serial_; }
    int Packets() const;
    int Bytes() const;
    bool Aborted() const;

private:
    struct TNode {
        AVPacket* pkt;
        int serial;
    };
    mutable std::mutex lock_;
    std::condition_variable cond_;
    std::deque<TNode> nodes_;
    int bytes_ = 0;
    std::int64_t duration_ = 0;
    bool abort_ = true;
    std::atomic<int> serial_{0}; // written under lock_, read by the decoders and clocks
};

struct TFrame {
    AVFrame* frame = nullptr;
    AVSubtitle sub{};
    bool hasSub = false;
    int serial = 0;
    double pts = NAN;
    double duration = 0;
    std::int64_t pos = -1;
    int width = 0, height = 0, format = -1;
    AVRational sar{0, 1};
    bool uploaded = false; // in the texture
    bool counted = false;  // counted as shown
};

// Decoded pictures, subtitles or audio frames waiting to be shown or played.
class TFrameQueue {
public:
    ~TFrameQueue();
    bool Init(TPacketQueue* pktq, int maxSize, bool keepLast);
    void Signal();
    TFrame* Peek();
    TFrame* PeekNext();
    TFrame* PeekLast();
    // Waits for a free slot; null when the packet queue was aborted.
    TFrame* PeekWritable();
    // Waits for a queued entry; null when aborted.
    TFrame* PeekReadable();
    void Push();
    void Next();
    int Remaining();
    bool Shown() const { return rindexShown_ != 0; }
    std::mutex& Lock() { return lock_; }

private:
    static void Unref(TFrame& f);
    TFrame queue_[kSampleQueueSize];
    int rindex_ = 0, windex_ = 0, size_ = 0, maxSize_ = 0;
    bool keepLast_ = false;
    int rindexShown_ = 0;
    std::mutex lock_;
    std::condition_variable cond_;
    TPacketQueue* pktq_ = nullptr;
};

// One stream's decoder: packets in, frames (or subtitles) out.
class TStreamDecoder {
public:
    ~TStreamDecoder();
    bool Init(AVCodecContext* avctx, TPacketQueue* queue, std::condition_variable* emptyQueue,
              std::mutex* emptyQueueLock);
    // 1 a frame or subtitle, 0 the stream ended, -1 aborted. Without block, -2 when no packet
    // is queued right now.
    int Decode(AVFrame* frame, AVSubtitle* sub, bool block = true);
    void Destroy();
    void Abort(TFrameQueue* fq);
    AVCodecContext* Context() const { return avctx_; }
    int PacketSerial() const { return pktSerial_; }
    int Finished() const { return finished_; }
    // Decoding errors since the last call.
    int TakeErrors() { return errors_.exchange(0); }
    void SetStartPts(std::int64_t pts, AVRational tb) {
        startPts_ = pts;
        startPtsTb_ = tb;
    }
    SDL_Thread* thread = nullptr;

private:
    AVPacket* pkt_ = nullptr;
    TPacketQueue* queue_ = nullptr;
    AVCodecContext* avctx_ = nullptr;
    int pktSerial_ = -1;
    std::atomic<int> finished_{0};
    std::atomic<int> errors_{0};
    bool packetPending_ = false;
    std::condition_variable* emptyQueue_ = nullptr;
    std::mutex* emptyQueueLock_ = nullptr;
    std::int64_t startPts_ = AV_NOPTS_VALUE;
    AVRational startPtsTb_{0, 1};
    std::int64_t nextPts_ = AV_NOPTS_VALUE;
    AVRational nextPtsTb_{0, 1};
};

// A clock: a time that runs on from where it was last set, until paused.
class TClock {
public:
    void Init(const std::atomic<int>* queueSerial);
    double Get() const;
    void SetAt(double pts, int serial, double time);
    void Set(double pts, int serial);
    void SetPaused(bool paused) { paused_ = paused; }
    double LastUpdated() const { return lastUpdated_; }
    int Serial() const { return serial_; }
    double Pts() const { return pts_; }
    // Follows slave when this clock is unset or drifted more than kNoSyncThreshold away.
    void SyncTo(const TClock& slave);

private:
    std::atomic<double> pts_{NAN};
    std::atomic<double> ptsDrift_{0};
    std::atomic<double> lastUpdated_{0};
    std::atomic<int> serial_{-1};
    std::atomic<bool> paused_{false};
    const std::atomic<int>* queueSerial_ = nullptr;
};

struct TAudioParams {
    int freq = 0;
    AVChannelLayout chLayout{};
    AVSampleFormat fmt = AV_SAMPLE_FMT_NONE;
    int frameSize = 0;
    int bytesPerSec = 0;
};

double NowSeconds(); // the relative wall clock

enum TSyncType : int { syncAudioMaster, syncVideoMaster, syncExternalClock };

struct TPlayback {
    TPlayback(TCustomPlayer& owner, TSDLLoader& sdl);
    ~TPlayback();

    TCustomPlayer& owner;
    TSDLLoader& sdl;
    std::string fileName;      // as given (UTF-8)
    std::uintptr_t window = 0; // host window, 0: own window
    bool displayOn = false;    // pictures are drawn (SDL video started)
    bool audioOn = false;      // SDL audio started
    std::uint32_t eventBase = 0;
    int generation = 0; // tells this playback's SDL events from an earlier one's

    // ---- Opening (read thread reports to Open)
    std::mutex openLock;
    std::condition_variable openCond;
    int openResult = 0; // 0 pending, 1 open, -1 failed
    std::int64_t inputSize = -1; // bytes, read by the read thread before it goes on
    std::string openError;
    AVDictionary* formatOptions = nullptr; // copies of the option set, owned here
    AVDictionary* codecOptions = nullptr;
    AVDictionary* scalerOptions = nullptr;
    std::int64_t startTimeWanted = AV_NOPTS_VALUE;
    std::string forcedCodec[3]; // video, audio, subtitle
    std::string videoFilters;
    bool deinterlace = false;
    bool disableAudio = false, disableVideo = false;

    // ---- Input (read thread; fixed once open)
    AVFormatContext* ic = nullptr;
    AVIOContext* customIO = nullptr;
    bool realtime = false;
    bool infiniteBuffer = false;
    bool seekByBytes = false;
    bool isImage = false; // "image2": single pictures
    double maxFrameDuration = 3600;
    std::int64_t fileStart = AV_NOPTS_VALUE; // µs
    std::int64_t fileDuration = AV_NOPTS_VALUE;
    double frameRateHint = 0; // of the video stream, for the seek-to-start rule

    // ---- Control, shared across threads
    std::atomic<bool> abortRequest{false};
    std::atomic<bool> paused{false};
    bool lastPaused = false; // read thread
    std::atomic<bool> step{false};
    std::atomic<bool> forceRefresh{false};
    bool pictureShown = false; // play thread: Display showed a new picture in this refresh
    int pictureShownSerial = 0; // play thread: the queue serial of that picture
    std::atomic<bool> seekWhilePaused{false};
    std::atomic<bool> refreshPending{false};
    std::atomic<bool> redrawPending{false};
    std::atomic<bool> followHost{false};
    std::atomic<bool> closing{false};
    std::mutex seekLock;
    bool seekReq = false;
    std::int64_t seekPos = 0;
    int seekFlags = 0;
    std::atomic<bool> queueAttachmentsReq{false};
    std::atomic<bool> eof{false};             // the demultiplexer reached the end
    std::atomic<bool> endOfPlay{false};       // everything decoded was shown and played
    std::atomic<bool> endReported{false};     // psEnd posted since the last seek
    std::atomic<bool> rangeActionDone{false}; // the play range's end action ran
    std::atomic<bool> stepRequest{false};     // show one picture while paused (play thread)
    std::atomic<bool> interruptLogged{false};
    std::atomic<std::int64_t> blockStart{INT64_MAX}; // µs of the running blocking call
    std::atomic<bool> readFailed{false};
    std::mutex continueReadLock;
    std::condition_variable continueRead;

    // ---- Streams. The indexes change under componentLock (the read thread dispatches
    // packets under it too); the other threads read them.
    std::mutex componentLock;
    std::atomic<int> videoStream{-1}, audioStream{-1}, subtitleStream{-1};
    AVStream* videoSt = nullptr;
    AVStream* audioSt = nullptr;
    AVStream* subtitleSt = nullptr;
    TPacketQueue videoq, audioq, subtitleq;
    TFrameQueue pictq, subpq;
    TStreamDecoder viddec, auddec, subdec;
    TClock audclk, vidclk, extclk;
    TSyncType syncType = syncAudioMaster;

    // ---- Audio (the SDL audio thread, once the device runs)
    SDL_AudioDeviceID audioDev = 0;
    std::string audioDriver;
    TAudioParams audioSrc, audioTgt;
    SwrContext* swr = nullptr;
    AVFrame* audioFrame = nullptr;
    std::uint8_t* audioBuf = nullptr;
    unsigned audioBufSize = 0;
    std::uint8_t* audioBuf1 = nullptr;
    unsigned audioBuf1Size = 0;
    int audioBufIndex = 0;
    int audioWriteBufSize = 0;
    int audioHwBufSize = 0;
    double audioClock = NAN;
    int audioClockSerial = -1;
    std::int64_t audioCallbackTime = 0;
    std::int64_t audioChunkPts = AV_NOPTS_VALUE; // µs from the start, of the current chunk
    bool audioDecodeFailed = false;

    // ---- Video (video thread)
    AVFilterGraph* graph = nullptr;
    AVFilterContext* filterIn = nullptr;
    AVFilterContext* filterOut = nullptr;
    int lastW = 0, lastH = 0, lastFormat = -2, lastSerial = -1;
    int frameNumber = 0;
    SwsContext* toYuv = nullptr;

    // ---- Play thread
    std::unique_ptr<TSdlVideoOutput> out;
    double frameTimer = 0;
    int frameDropsLate = 0;
    TDisplayRect lastRect;
    SDL_Texture* subTexture = nullptr;
    int subTextureW = 0, subTextureH = 0;
    SwsContext* subConvert = nullptr;

    SDL_Thread* readThread = nullptr;
    SDL_Thread* refreshThread = nullptr;

    // ---- The play thread's wake-up: its SDL events, and the quit request
    std::atomic<bool> quitRequested{false};
    std::thread::id playThreadId; // under the player's state lock
    std::atomic<bool> loopEntered{false};
    std::mutex wakeLock;
    std::condition_variable wakeCond;
    std::uint64_t wakeCount = 0; // wakeLock

    // ---- The play range, as it was at open
    std::int64_t rangeStart = AV_NOPTS_VALUE;
    std::int64_t playLength = AV_NOPTS_VALUE;
    int endAction = 4;

    // FFPlayRead.cpp
    bool StartRead(std::string& error); // starts the read thread
    static int ReadThreadMain(void* self);
    int ReadLoop();
    bool OpenInput();
    bool OpenComponent(int streamIndex, std::string& error);
    void CloseComponent(int streamIndex);
    // Starts the decoding thread of a video or subtitle stream; the context is taken over.
    bool StartDecoder(TStreamDecoder& dec, TPacketQueue& queue, std::atomic<int>& index, int streamIndex,
                      AVCodecContext* avctx, SDL_ThreadFunction run, const char* name, std::string& error);
    void CloseInput(); // the caller's thread, after the play thread ended
    void ServeSeek();
    bool QueuesFull() const;
    static int Interrupt(void* self);
    void StopThreads(); // aborts and joins every thread but the play thread

    // FFPlayVideo.cpp
    static int VideoThreadMain(void* self);
    int VideoLoop();
    int ConfigureVideoFilters(const AVFrame* frame);
    int QueuePicture(AVFrame* src, double pts, double duration, std::int64_t pos, int serial);
    void RunHooks(AVFrame* frame, double pts);

    // FFPlayAudio.cpp
    int OpenAudio(AVChannelLayout* wantedLayout, int wantedRate, std::string& error);
    static void SDLCALL AudioCallback(void* self, Uint8* stream, int len);
    int AudioDecodeFrame();

    // FFPlaySubtitle.cpp
    static int SubtitleThreadMain(void* self);
    int SubtitleLoop();
    void DrawSubtitle(TFrame* vp, SDL_Texture*& overlay);

    // FFPlayEvents.cpp
    static int PlayThreadMain(void* self);
    void PlayLoop(); // the play thread
    void CleanUp();  // the play thread, at its end
    void HandleEvent(int kind);
    void RunEndAction();
    static int RefreshThreadMain(void* self);
    void VideoRefresh();
    void Display(TFrame* vp);
    void UpdatePosition();
    double MasterClock() const;
    TSyncType MasterSyncType() const;
    double TargetDelay(double delay) const;
    double FrameDuration(const TFrame* vp, const TFrame* nextvp) const;
    void UpdateVideoPts(double pts, int serial);
    void CheckEndOfPlay();
    void TogglePause();
    void StepToNextFrame();
    bool Push(int kind);
    std::int64_t ToPosition(double seconds) const; // µs from the start of the file
};

} // namespace ravel
