// The encoder component: a list of conversion tasks (one transcoder each, with its inputs
// and outputs given as file names plus option strings in the FFmpeg tool's syntax), run
// several at a time on worker threads, with progress, preview, hook and end events.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ravel/EngineBitmap.h"
#include "ravel/FFBaseComponent.h"
#include "ravel/HookData.h"

struct AVFormatContext;

namespace ravel {

class TFFDecoder;
class TFFmpeg;
class TSDLLoader;
class TMemoryAccessAdapter;
struct TProgressData;
struct TVideoHookData;

struct TInputOptions {
    std::string FileName; // UTF-8; when empty, the call's file name is copied into it
    std::string Options;  // e.g. " -f mpegts -ss 10"
    std::string Presets;  // key=value lines
    std::int32_t Reserved1 = 0;
    std::int32_t Reserved2 = 0;
};

struct TOutputOptions {
    std::string FileName;
    std::string Options;
    std::string Presets;
    bool AudioInputHook = false;
    bool AudioOutputHook = false;
    bool VideoInputHook = false;
    bool VideoOutputHook = false;
    std::int32_t HookBitsPixel = 32; // 8, 15, 16, 24 or 32
    bool FrameInputHook = false;
    bool FrameOutputHook = false;
    bool Join = false; // join every input of the task into this one output
    std::int32_t Reserved1 = 0;
    std::int32_t Reserved2 = 0;
};

// The event records live in the component and are valid only during the handler's call.
struct TProgressInfo {
    std::int32_t TaskIndex = 0;
    std::int32_t OutputGroup = 0; // -1 in the task's final report
    std::int32_t Frames = -1;
    std::int32_t FramesPerSecond = -1;
    float Quality = -1;
    float Bitrate = -1; // kbit/s
    std::int64_t OutputBytes = 0;
    std::int64_t Position = 0;  // µs
    std::int64_t Duration = -1; // µs, expected total, -1 unknown
};

struct TTerminateInfo {
    std::int32_t TaskIndex = 0; // -1: the whole run has ended
    bool Completed = false;
    bool Failed = false;
    std::string ErrorText;
};

struct TPreviewInfo {
    std::int32_t TaskIndex = 0;
    const TEngineBitmap* Bitmap = nullptr; // owned by the component
    std::int32_t Frames = 0;
    std::int64_t PTS = 0; // µs
};

struct THookInfo {
    std::int32_t TaskIndex = 0;
    TEngineBitmap* Bitmap = nullptr; // HookBitsPixel bits, owned by the component
    std::int32_t Frames = 0;
    std::int64_t PTS = 0;  // µs
    bool Update = true;    // in/out: write the bitmap back into the frame
    bool StopHook = false; // in/out: no further calls for this task
};

enum TThreadPriority : int { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

// The niceness a worker of that priority runs at: idle 19 … highest the lowest value this
// user may set (RLIMIT_NICE).
int NicenessOf(TThreadPriority priority);

class TCustomEncoder;
using TProgressEvent = std::function<void(TCustomEncoder& Sender, TProgressInfo& AProgressInfo)>;
using TTerminateEvent = std::function<void(TCustomEncoder& Sender, const TTerminateInfo& ATerminateInfo)>;
using TPreviewBitmapEvent = std::function<void(TCustomEncoder& Sender, const TPreviewInfo& APreviewInfo)>;
using TVideoHookEvent = std::function<void(TCustomEncoder& Sender, THookInfo& AHookInfo)>;
using TAudioHookEvent =
    std::function<void(TCustomEncoder& Sender, int ATaskIndex, const TAudioHookData& AData)>;
using TFrameHookEvent =
    std::function<void(TCustomEncoder& Sender, int ATaskIndex, TFrameHookData& AHookInfo)>;
using TEncoderBeforeFindStreamInfoEvent =
    std::function<void(TCustomEncoder& Sender, AVFormatContext* AFormatContext)>;

class TCustomEncoder : public TFFBaseComponent {
public:
    TCustomEncoder();
    ~TCustomEncoder() override;
    TCustomEncoder(const TCustomEncoder&) = delete;
    TCustomEncoder& operator=(const TCustomEncoder&) = delete;

    static void ResetInputOptions(TInputOptions& options) { options = TInputOptions(); }
    static void ResetOutputOptions(TOutputOptions& options) { options = TOutputOptions(); }

    bool LibrariesLoaded() const;
    // Loads the encoder set from folder (empty: the system's copies).
    bool LoadLibraries(const std::string& folder);

    // Task index ≥ 0, or a negative number with LastErrorMessage set. Throws EngineError
    // "Cannot AddTask while working." during a run. The input is probed and its options checked
    // now; the task that was built before lets go of its files, which it opens again when it
    // starts (or when a call on it needs them), unless it reads a stream, a pipe or a protocol.
    int AddTask(const std::string& fileName, const TInputOptions* options = nullptr);
    // Reads the adapter's event stream: "memory:%d:%s" with its identity and name.
    int AddStreamTask(TMemoryAccessAdapter& stream, const std::string& name,
                      const TInputOptions* options = nullptr);
    int AddInput(int taskIndex, const std::string& fileName, const TInputOptions* options = nullptr);
    int SetOutput(int taskIndex, const std::string& fileName, const TOutputOptions* options = nullptr);
    TOutputOptions GetOutputOptions(int taskIndex, int outputIndex) const;
    int TaskCount() const;
    void RemoveTask(int taskIndex); // later tasks move up one index
    void ClearTasks();

    // count > 0: at most count tasks at once on worker threads, each end starting the next;
    // else every task in the caller, one after another.
    void StartTask(int count);
    // Nothing more is started, running tasks are asked to stop and never-started ones end.
    // With wait: returns once every task has ended and its end event has been delivered
    // (on the main thread the synchronisation queue is served meanwhile). Called from a
    // handler of a running task, it does not wait for that task, which ends once the
    // handler has returned.
    void Stop(bool wait);

    // Set by StartTask and kept after the run has ended, until ClearTasks: tasks are not
    // reused, a new run starts with ClearTasks and new tasks.
    bool Working() const { return working_; }
    // The run has ended or was asked to stop (ClearTasks is allowed again).
    bool Stopped() const { return stopRequested_; }
    const std::string& LastErrorMessage() const { return lastErrorMessage_; }
    // The task's own error text (empty for a bad index).
    std::string TaskErrorText(int taskIndex) const;
    // The probing decoder of a task's input while the task has not run (null otherwise). A
    // queued task holds no files: asking opens its inputs again, until another task is built.
    TFFDecoder* InputDecoder(int taskIndex, int inputIndex) const;

    bool Preview() const { return preview_; }
    void SetPreview(bool value);
    // The SDL the Preview window draws through; without one Preview shows nothing. Set it
    // before adding tasks.
    void SetPreviewSDL(TSDLLoader* sdl) { previewSdl_ = sdl; }
    bool PreviewBitmap() const { return previewBitmap_; }
    void SetPreviewBitmap(bool value);
    int ProgressInterval() const { return progressInterval_; }
    void SetProgressInterval(int ms) { progressInterval_ = ms <= 100 ? 100 : ms; }
    TThreadPriority ThreadPriority = tpNormal;
    std::atomic<bool> TriggerEventInMainThread{true};

    // Assign before StartTask; they are not guarded.
    TProgressEvent OnProgress;
    TTerminateEvent OnTerminate;
    TPreviewBitmapEvent OnPreviewBitmap;
    TVideoHookEvent OnVideoInputHook, OnVideoOutputHook;
    TAudioHookEvent OnAudioInputHook, OnAudioOutputHook;
    TFrameHookEvent OnFrameInputHook, OnFrameOutputHook;
    TEncoderBeforeFindStreamInfoEvent OnBeforeFindStreamInfo;

private:
    std::unique_ptr<TFFmpeg> NewTask();
    void CheckIdle(const char* operation) const;
    TFFmpeg* Task(int taskIndex) const; // null for a bad index
    int TaskIndexOf(const TFFmpeg* task) const; // kept in the task: events cost the same for any list
    int OpenInputOf(TFFmpeg& task, const std::string& fileName, const TInputOptions* options);
    // The task being built keeps its opening (the next call on it reads it); every other task
    // not yet run is closed and holds only its option records until it starts.
    void HoldOpen(TFFmpeg* task) const;
    // HoldOpen, and the task's closed opening made again: false with LastErrorMessage set.
    bool OpenAgain(TFFmpeg& task) const;
    void RouteHooks(TFFmpeg& task, const TOutputOptions& out);
    void RaiseVideoHook(TFFmpeg* task, bool input, TVideoHookData& data);
    void RaisePreview(TFFmpeg* task, const TEngineBitmap& bitmap, int64_t pts, int frame);
    void RaiseProgress(TFFmpeg* task, const TProgressData& data);
    // Runs event on the main thread when so configured.
    void Raise(const std::function<void()>& event);
    // Calls handler with the event's record: on the main thread a copy of its own (the main
    // thread runs one handler at a time, and no worker lock is held while it waits), else
    // the component's record under the kind's lock.
    template <class Rec, class Fn>
    void RaiseRecord(std::mutex& lock, Rec& shared, const Rec& record, Fn handler);
    // Waits for pred (under deliveryLock_); the main thread serves the synchronisation queue.
    void WaitDelivery(const std::function<bool()>& pred);

    bool StartNext(); // false when nothing was left to start
    void TaskEnded(TFFmpeg* task);
    void RunEnded();
    // Queues a terminate event for the delivery thread (or delivers it here); runEnd waits
    // for every task's event.
    void DeliverTerminate(const TTerminateInfo& info, bool runEnd, bool viaThread);
    void WaitDeliveries();
    void DeliveryLoop();

    std::vector<std::unique_ptr<TFFmpeg>> tasks_; // main thread changes it, never during a run
    mutable TFFmpeg* open_ = nullptr;             // main thread: the one task holding its opening
    mutable std::string lastErrorMessage_;
    bool preview_ = false, previewBitmap_ = false;
    TSDLLoader* previewSdl_ = nullptr;
    int progressInterval_ = 500;

    // Run state, under runLock_ (recursive: a task that cannot start ends inside its Start).
    mutable std::recursive_mutex runLock_;
    std::atomic<bool> working_{false};
    bool threaded_ = false;
    std::atomic<bool> stopRequested_{false};
    int next_ = 0, remaining_ = 0, ended_ = 0;
    bool runEndRaised_ = false;
    std::thread::id syncRunThread_; // the caller of a run without worker threads

    // Terminate deliveries in flight, and per-task ones done in this run (deliveryLock_).
    std::mutex deliveryLock_;
    std::condition_variable deliveryCond_;
    int deliveriesPending_ = 0;
    int taskEventsDelivered_ = 0;
    // One thread delivers the events of threaded runs, in the order they came; a wait inside
    // a delivery runs the queued ones itself (the thread may be waiting for it).
    std::deque<std::function<void()>> deliveryQueue_;
    std::thread deliveryThread_;
    bool deliveryQuit_ = false;

    // One lock per event kind: the record is filled and the handler runs under it.
    std::mutex progressLock_, previewLock_, terminateLock_, videoHookLock_, audioHookLock_, frameHookLock_,
        findStreamInfoLock_;
    TProgressInfo progressInfo_;
    TPreviewInfo previewInfo_;
    TTerminateInfo terminateInfo_;
    THookInfo hookInfo_;
};

class TFFEncoder : public TCustomEncoder {};

} // namespace ravel
