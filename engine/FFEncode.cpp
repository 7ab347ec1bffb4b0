/*
 * Keeps the encoder's list of conversion tasks, runs them one after another or several at once,
 * and hands their events to the application. AddTask creates a task whose callbacks lead back into
 * the component, AddInput and SetOutput complete it, and StartTask starts the run, in which a task
 * that ends starts the next. Terminate events run in the caller or on a delivery thread, and the
 * event for the end of the run waits until those of the tasks were handled. runLock_ guards the
 * run's counters, deliveryLock_ the event queue. Thread-local marks let Stop recognise a call from
 * inside a handler, where waiting would block on itself.
 */
#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

#include "EncoderTask.h"
#include "FFmpegLog.h"
#include "MemoryProtocol.h"
#include "UnicodeProtocol.h"
#include "ravel/EngineError.h"
#include "ravel/FFDecode.h"
#include "ravel/FFLoad.h"
#include "ravel/MemoryAccess.h"
#include "ravel/Synchronize.h"
#include <malloc.h>
#include <sys/resource.h>

namespace ravel {
namespace {

// Terminate handlers running on this thread (a handler may call Stop or ClearTasks, which
// must not wait for its own delivery).
thread_local int tlsDeliveryDepth = 0;
// Set for the whole life of the delivery thread, while the depth above rises and falls with each
// handler.
thread_local bool tlsDeliveryThread = false;

// Tasks whose progress, preview or hook handler runs on this thread: the task waits for
// that handler, so Stop(true) called from it must not wait for the task.
thread_local std::vector<const TFFmpeg*> tlsHandling;

// Marks a task as being handled for the length of a scope. The marks form a stack because a
// handler may itself serve another task's event on the same thread. A copy would remove two
// entries for one added, hence no copying.
struct THandling {
    explicit THandling(const TFFmpeg* task) { tlsHandling.push_back(task); }
    ~THandling() { tlsHandling.pop_back(); }
    THandling(const THandling&) = delete;
    THandling& operator=(const THandling&) = delete;
};

bool HandlingOnThisThread(const TFFmpeg* task) {
    return std::find(tlsHandling.begin(), tlsHandling.end(), task) != tlsHandling.end();
}

// 100 ms, which limits each task to about ten delivered pictures per second.
constexpr std::int64_t kPreviewGapUs = 100000;

// Steady clock: a change of the system time cannot upset the gap between previews. The values are
// good for differences, not as a date.
std::int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The casts matter: isspace is undefined for negative char values, which bytes of UTF-8 names can
// be. A text of blanks alone gives an empty one.
std::string Trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The hook and join switches in the spelling the option parser knows, whatever case the
// caller wrote them in. Adjacent switches share their blank.
std::string NormaliseOutputOptions(const std::string& options) {
    static const char* const kNames[] = {" -AudioInputHook ",
                                         " -AudioOutputHook ",
                                         " -VideoInputHook ",
                                         " -VideoOutputHook ",
                                         " -FrameInputHook ",
                                         " -FrameOutputHook ",
                                         " -Join "};
    // The names carry their blanks so that whole words match; padding the text makes this work for
    // the first and last word too.
    std::string text = " " + options + " ";
    for (const char* name : kNames) {
        const std::string proper = name;
        const std::string wanted = Lower(proper);
        std::string lower = Lower(text);
        std::size_t pos = 0;
        // Both spellings have the same length, so positions found in lower stay right for text
        // without refreshing it. The search resumes on the closing blank: in " -join -join " the
        // first match is at 0 and the second at 6, the blank they share.
        while ((pos = lower.find(wanted, pos)) != std::string::npos) {
            text.replace(pos, proper.size(), proper);
            pos += proper.size() - 1;
        }
    }
    return Trim(text);
}

// Handler exceptions must not end a task: they are logged instead.
void Guarded(const char* event, const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        EngineLog(AV_LOG_ERROR, "Error occurs %s event: %s\n", event, e.what());
    } catch (...) {
        EngineLog(AV_LOG_ERROR, "Error occurs %s event: unknown exception\n", event);
    }
}

} // namespace

// With a soft limit of 30 the lowest niceness is -10: tpHigher gives -5, tpHighest -10. With a
// limit of 20 or less the priorities above normal stay at 0, as the system would refuse anything
// lower.
int NicenessOf(TThreadPriority priority) {
    // The lowest niceness this user may set: 20 - RLIMIT_NICE, never below -20.
    int lowest = 0;
    rlimit rl{};
    if (::getrlimit(RLIMIT_NICE, &rl) == 0) {
        if (rl.rlim_cur == RLIM_INFINITY || rl.rlim_cur >= 40)
            lowest = -20;
        else if (rl.rlim_cur > 20)
            lowest = 20 - static_cast<int>(rl.rlim_cur);
    }
    switch (priority) {
    case tpIdle:
        return 19;
    case tpLowest:
        return 15;
    case tpLower:
        return 10;
    case tpNormal:
        return 0;
    case tpHigher:
        return lowest / 2;
    case tpHighest:
    case tpTimeCritical:
        return lowest;
    }
    return 0;
}

// ------------------------------------------------------------------------------------
// One task.

TFFmpeg::TFFmpeg() = default;

TFFmpeg::~TFFmpeg() {
    // The callbacks point into the owner: none may run while the task goes.
    OnTerminate = nullptr;
    // A task that never ran is ended directly, a started one is stopped. The remaining handlers
    // are cleared after this, because a run still going could call them.
    if (!EndUnstarted())
        Stop(true);
    OnProgress = nullptr;
    OnPreviewBitmap = nullptr;
    OnVideoInputHook = OnVideoOutputHook = nullptr;
    OnFrameInputHook = OnFrameOutputHook = nullptr;
    OnAudioInputHook = OnAudioOutputHook = nullptr;
    OnBeforeFindStreamInfo = nullptr;
    // The decoders are attached to contexts that closing frees, so they let go first.
    DetachDecoders();
    CloseOpening(); // a task that never ran leaves no empty output behind
}

// Decoders[i] belongs to inputFiles_[i]. Starting at the current size adds decoders just for
// inputs that came later, and an input without a context still gets an entry so that the numbering
// holds.
void TFFmpeg::AttachDecoders() {
    for (std::size_t i = Decoders.size(); i < inputFiles_.size(); ++i) {
        auto decoder = std::make_unique<TFFDecoder>();
        if (inputFiles_[i]->ctx)
            decoder->AttachFormatContext(inputFiles_[i]->ctx);
        Decoders.push_back(std::move(decoder));
    }
}

// The closed decoders stay in the list, and AttachDecoders does not attach them anew. HoldOpen
// therefore clears the list as well, so that fresh ones are made after reopening.
void TFFmpeg::DetachDecoders() {
    for (auto& d : Decoders)
        if (d->FileLoaded())
            d->CloseFile();
}

// ------------------------------------------------------------------------------------
// The component: tasks.

TCustomEncoder::TCustomEncoder() = default;

TCustomEncoder::~TCustomEncoder() {
    Stop(true);
    tasks_.clear();
    {
        // Set under the lock, or the delivery thread could test the flag just before and then
        // sleep through the notification.
        std::lock_guard<std::mutex> l(deliveryLock_);
        deliveryQuit_ = true;
    }
    deliveryCond_.notify_all();
    if (deliveryThread_.joinable()) {
        // A thread cannot join itself, which would happen when a handler running on the delivery
        // thread destroys the component.
        if (deliveryThread_.get_id() == std::this_thread::get_id())
            deliveryThread_.detach(); // a handler of this component ends it
        else
            deliveryThread_.join();
    }
}

bool TCustomEncoder::LibrariesLoaded() const {
    return FFLoader().LibsLoaded(EncoderStartLibs);
}

bool TCustomEncoder::LoadLibraries(const std::string& folder) {
    TFFLoader& loader = FFLoader();
    loader.SetLibraryPath(folder);
    if (!loader.LoadLibs(EncoderStartLibs)) {
        lastErrorMessage_ = loader.LastErrorMessage();
        return false;
    }
    return true;
}

// RunEnded leaves working_ set, so after a run ClearTasks has to come before the list can be
// changed or started again.
void TCustomEncoder::CheckIdle(const char* operation) const {
    if (working_)
        throw EngineError(Format("Cannot %s while working.", operation));
}

TFFmpeg* TCustomEncoder::Task(int taskIndex) const {
    if (taskIndex < 0 || taskIndex >= static_cast<int>(tasks_.size()))
        return nullptr;
    return tasks_[static_cast<std::size_t>(taskIndex)].get();
}

// Reads the stored index instead of searching. AddTask and RemoveTask keep it equal to the
// position in tasks_.
int TCustomEncoder::TaskIndexOf(const TFFmpeg* task) const {
    return task->Index;
}

int TCustomEncoder::TaskCount() const {
    return static_cast<int>(tasks_.size());
}

std::string TCustomEncoder::TaskErrorText(int taskIndex) const {
    TFFmpeg* t = Task(taskIndex);
    return t ? t->ErrorText() : std::string();
}

// When idle this may reopen the task's files, which closes those of the task held open before and
// destroys its decoders; pointers returned for that task are then invalid. During a run nothing is
// opened, and a decoder that was detached gives null.
TFFDecoder* TCustomEncoder::InputDecoder(int taskIndex, int inputIndex) const {
    TFFmpeg* t = Task(taskIndex);
    if (!t || inputIndex < 0 || inputIndex >= t->InputCount())
        return nullptr;
    if (!working_) {
        if (!OpenAgain(*t))
            return nullptr;
        t->AttachDecoders();
    }
    if (inputIndex >= static_cast<int>(t->Decoders.size()))
        return nullptr;
    TFFDecoder* d = t->Decoders[static_cast<std::size_t>(inputIndex)].get();
    return d->FileLoaded() ? d : nullptr;
}

std::unique_ptr<TFFmpeg> TCustomEncoder::NewTask() {
    auto task = std::make_unique<TFFmpeg>();
    TFFmpeg* t = task.get();
    t->InitOptionTable();
    // The raw pointer stays good because the callback is stored in the task itself, and moving the
    // unique_ptr into tasks_ does not move the task.
    t->OnProgress = [this, t](const TProgressData& d) { RaiseProgress(t, d); };
    t->OnPreviewBitmap = [this, t](const TEngineBitmap& b, int64_t pts, int frame) {
        RaisePreview(t, b, pts, frame);
    };
    t->OnTerminate = [this, t] { TaskEnded(t); };
    t->OnBeforeFindStreamInfo = [this](AVFormatContext* ic) {
        if (!OnBeforeFindStreamInfo)
            return;
        // Tasks on several threads can get here at once. The main thread takes them one by one;
        // without the hand-off the lock does that.
        if (TriggerEventInMainThread) {
            Synchronize([&] { OnBeforeFindStreamInfo(*this, ic); });
            return;
        }
        std::lock_guard<std::mutex> g(findStreamInfoLock_);
        OnBeforeFindStreamInfo(*this, ic);
    };
    t->SetPreviewSDL(previewSdl_);
    t->SetPreviewFlags((preview_ ? pfWindow : 0) | (previewBitmap_ ? pfBitmap : 0));
    return task;
}

// A file name in the options wins over fileName. The record is stored before the opening and taken
// back on an error code or exception, so Inputs matches the inputs that were opened.
int TCustomEncoder::OpenInputOf(TFFmpeg& task, const std::string& fileName, const TInputOptions* options) {
    TInputOptions rec = options ? *options : TInputOptions();
    if (rec.FileName.empty())
        rec.FileName = fileName;
    task.Inputs.push_back(rec);
    int ret;
    try {
        ret = task.OpenInput(ToEngineFileName(rec.FileName), rec.Options, rec.Presets);
    } catch (...) {
        task.Inputs.pop_back();
        throw;
    }
    if (ret < 0) {
        task.Inputs.pop_back();
        lastErrorMessage_ = task.ErrorText().empty() ? FormatError(rec.FileName, ret) : task.ErrorText();
        return ret;
    }
    return ret;
}

// While the list is being built, one task at a time is held open, which limits the open files of a
// long list. Null holds none. The decoders go before CloseOpening, since they use its contexts.
void TCustomEncoder::HoldOpen(TFFmpeg* task) const {
    if (open_ && open_ != task && open_->CanCloseOpening()) {
        open_->DetachDecoders();
        open_->Decoders.clear();
        open_->CloseOpening();
        // The probe's frame buffers were freed between the small records every queued task
        // keeps; without giving those pages back, a long list would hold them all.
        ::malloc_trim(0);
    }
    open_ = task;
}

// Exceptions are turned into false with lastErrorMessage_ set, so const callers such as
// InputDecoder can simply return null.
bool TCustomEncoder::OpenAgain(TFFmpeg& task) const {
    HoldOpen(&task);
    try {
        int ret = task.ReopenOpening();
        if (ret >= 0)
            return true;
        lastErrorMessage_ =
            task.ErrorText().empty() ? FormatError("Cannot open the task again", ret) : task.ErrorText();
    } catch (const std::exception& e) {
        lastErrorMessage_ = e.what();
    }
    return false;
}

int TCustomEncoder::AddTask(const std::string& fileName, const TInputOptions* options) {
    // Outside the try block: a call during a run throws, while later failures return a negative
    // value and set lastErrorMessage_.
    CheckIdle("AddTask");
    try {
        FFLoader().CheckLibsLoaded(EncoderStartLibs);
        HoldOpen(nullptr); // the task built before is complete: it lets go of its files
        std::unique_ptr<TFFmpeg> task = NewTask();
        int ret = OpenInputOf(*task, fileName, options);
        // The task is not in the list yet, so leaving here destroys it and existing indexes do not
        // change.
        if (ret < 0)
            return ret;
        task->Index = static_cast<int>(tasks_.size());
        tasks_.push_back(std::move(task));
        // Left open for the AddInput and SetOutput calls that usually follow.
        open_ = tasks_.back().get();
        return static_cast<int>(tasks_.size()) - 1;
    } catch (const std::exception& e) {
        lastErrorMessage_ = e.what();
        return -1;
    }
}

int TCustomEncoder::AddStreamTask(TMemoryAccessAdapter& stream, const std::string& name,
                                  const TInputOptions* options) {
    CheckIdle("AddTask");
    RegisterMemoryProtocol(true);
    // Identity 7 and the name "clip.mp4" give "memory:7:clip.mp4". This replaces any file name in
    // the options, since the stream is found by its number.
    std::string url = Format("memory:%d:%s", stream.Identity(), name.c_str());
    TInputOptions rec = options ? *options : TInputOptions();
    rec.FileName = url;
    return AddTask(url, &rec);
}

int TCustomEncoder::AddInput(int taskIndex, const std::string& fileName, const TInputOptions* options) {
    CheckIdle("AddInput");
    try {
        FFLoader().CheckLibsLoaded(EncoderStartLibs);
        TFFmpeg* t = Task(taskIndex);
        if (!t)
            throw EngineError(Format("Invalid task index %d", taskIndex));
        if (!OpenAgain(*t))
            return -1;
        int ret = OpenInputOf(*t, fileName, options);
        return ret < 0 ? ret : static_cast<int>(t->Inputs.size()) - 1;
    } catch (const std::exception& e) {
        lastErrorMessage_ = e.what();
        return -1;
    }
}

// Adds handlers and removes none, so an output that asks for no hooks leaves those of an earlier
// output in place.
void TCustomEncoder::RouteHooks(TFFmpeg& task, const TOutputOptions& out) {
    TFFmpeg* t = &task;
    if (out.VideoInputHook)
        t->OnVideoInputHook = [this, t](TVideoHookData& d) { RaiseVideoHook(t, true, d); };
    if (out.VideoOutputHook)
        t->OnVideoOutputHook = [this, t](TVideoHookData& d) { RaiseVideoHook(t, false, d); };
    // The event is looked up at each call, so the application may set or clear it after SetOutput.
    // Audio and frame hooks run directly on the calling thread, whatever TriggerEventInMainThread
    // says, and the lock keeps two tasks out of the same kind of handler.
    auto audio = [this, t](TAudioHookEvent TCustomEncoder::*event) {
        return [this, t, event](const TAudioHookData& d) {
            std::lock_guard<std::mutex> g(audioHookLock_);
            if (this->*event)
                (this->*event)(*this, TaskIndexOf(t), d);
        };
    };
    auto frame = [this, t](TFrameHookEvent TCustomEncoder::*event) {
        return [this, t, event](TFrameHookData& d) {
            std::lock_guard<std::mutex> g(frameHookLock_);
            if (this->*event)
                (this->*event)(*this, TaskIndexOf(t), d);
        };
    };
    if (out.AudioInputHook)
        t->OnAudioInputHook = audio(&TCustomEncoder::OnAudioInputHook);
    if (out.AudioOutputHook)
        t->OnAudioOutputHook = audio(&TCustomEncoder::OnAudioOutputHook);
    if (out.FrameInputHook)
        t->OnFrameInputHook = frame(&TCustomEncoder::OnFrameInputHook);
    if (out.FrameOutputHook)
        t->OnFrameOutputHook = frame(&TCustomEncoder::OnFrameOutputHook);
}

int TCustomEncoder::SetOutput(int taskIndex, const std::string& fileName, const TOutputOptions* options) {
    CheckIdle("SetOutput");
    TFFmpeg* t = nullptr;
    bool stored = false;
    try {
        FFLoader().CheckLibsLoaded(EncoderStartLibs);
        t = Task(taskIndex);
        if (!t)
            throw EngineError(Format("Invalid task index %d", taskIndex));
        if (!OpenAgain(*t))
            return -1;
        TOutputOptions rec = options ? *options : TOutputOptions();
        if (rec.FileName.empty())
            rec.FileName = fileName;
        rec.Options = NormaliseOutputOptions(rec.Options);
        t->Outputs.push_back(rec);
        // Tells the catch block whether a record was pushed; without it a failure before this
        // point would remove the record of an earlier output.
        stored = true;
        RouteHooks(*t, rec);
        t->SetHookBitsPerPixel(rec.HookBitsPixel);
        int ret = t->OpenOutput(ToEngineFileName(rec.FileName), rec.Options, rec.Presets, rec.Join);
        if (ret < 0) {
            lastErrorMessage_ = t->ErrorText().empty() ? FormatError(rec.FileName, ret) : t->ErrorText();
            t->Outputs.pop_back();
            return ret;
        }
        return static_cast<int>(t->Outputs.size()) - 1;
    } catch (const std::exception& e) {
        // The task's own text goes first when there is one, with the exception's message on the
        // next line.
        lastErrorMessage_.clear();
        if (t && !t->ErrorText().empty())
            lastErrorMessage_ = t->ErrorText() + "\n";
        lastErrorMessage_ += e.what();
        if (stored)
            t->Outputs.pop_back();
        return -1;
    }
}

TOutputOptions TCustomEncoder::GetOutputOptions(int taskIndex, int outputIndex) const {
    TFFmpeg* t = Task(taskIndex);
    if (!t || outputIndex < 0 || outputIndex >= static_cast<int>(t->Outputs.size()))
        return TOutputOptions();
    return t->Outputs[static_cast<std::size_t>(outputIndex)];
}

void TCustomEncoder::RemoveTask(int taskIndex) {
    CheckIdle("RemoveTask");
    if (TFFmpeg* t = Task(taskIndex)) {
        // Cleared before the erase, or HoldOpen would later work on a destroyed task.
        if (open_ == t)
            open_ = nullptr;
        tasks_.erase(tasks_.begin() + taskIndex);
        // The tasks behind the gap move up: removing 1 from four tasks turns 2 and 3 into 1 and 2.
        for (std::size_t i = static_cast<std::size_t>(taskIndex); i < tasks_.size(); ++i)
            tasks_[i]->Index = static_cast<int>(i);
    }
}

void TCustomEncoder::ClearTasks() {
    // Allowed once Stop was called or the run has ended, as both set stopRequested_.
    if (working_ && !stopRequested_)
        throw EngineError("Cannot ClearTasks while working.");
    Stop(true);
    open_ = nullptr;
    tasks_.clear();
    lastErrorMessage_.clear();
    // Taken after Stop: ending tasks need this lock in TaskEnded, so holding it while waiting for
    // them would deadlock.
    std::lock_guard<std::recursive_mutex> g(runLock_);
    working_ = false;
    stopRequested_ = false;
    threaded_ = false;
    next_ = remaining_ = ended_ = 0;
}

// NewTask reads the stored value for later tasks; the existing ones have just this bit changed and
// keep their bitmap flag.
void TCustomEncoder::SetPreview(bool value) {
    preview_ = value;
    for (auto& t : tasks_)
        t->SetPreviewFlags(value ? (t->PreviewFlags() | pfWindow) : (t->PreviewFlags() & ~pfWindow));
}

void TCustomEncoder::SetPreviewBitmap(bool value) {
    previewBitmap_ = value;
    for (auto& t : tasks_)
        t->SetPreviewFlags(value ? (t->PreviewFlags() | pfBitmap) : (t->PreviewFlags() & ~pfBitmap));
}

// ------------------------------------------------------------------------------------
// Events.

void TCustomEncoder::Raise(const std::function<void()>& event) {
    if (TriggerEventInMainThread)
        Synchronize(event);
    else
        event();
}

// On the main thread each event gets a record of its own and no lock is held during the hand-off.
// The lambda captures by reference, so it needs Synchronize to return after the handler has run.
// Without the hand-off the shared record is used under the lock, and the next event overwrites it.
template <class Rec, class Fn>
void TCustomEncoder::RaiseRecord(std::mutex& lock, Rec& shared, const Rec& record, Fn handler) {
    if (TriggerEventInMainThread) {
        Synchronize([&] {
            Rec own = record;
            handler(own);
        });
        return;
    }
    std::lock_guard<std::mutex> g(lock);
    shared = record;
    handler(shared);
}

void TCustomEncoder::RaiseProgress(TFFmpeg* task, const TProgressData& d) {
    if (!OnProgress)
        return;
    TProgressInfo info;
    info.TaskIndex = TaskIndexOf(task);
    info.OutputGroup = d.OutputGroup;
    info.Frames = d.Frames;
    info.FramesPerSecond = d.FramesPerSecond;
    info.Quality = d.Quality;
    info.Bitrate = d.Bitrate;
    info.OutputBytes = d.OutputBytes;
    info.Position = d.Position;
    info.Duration = d.Duration;
    // The THandling mark is set inside the innermost lambda, so it lands on the thread that runs
    // the handler, which with the hand-off is not the task's thread.
    Guarded("Progress", [&] {
        RaiseRecord(progressLock_, progressInfo_, info, [&](TProgressInfo& rec) {
            THandling handling(task);
            OnProgress(*this, rec);
        });
    });
}

void TCustomEncoder::RaisePreview(TFFmpeg* task, const TEngineBitmap& bitmap, int64_t pts, int frame) {
    if (!OnPreviewBitmap)
        return;
    TPreviewInfo info;
    info.TaskIndex = TaskIndexOf(task);
    // Borrowed from the caller: a handler that needs the picture later has to copy it.
    info.Bitmap = &bitmap;
    info.Frames = frame;
    info.PTS = pts;
    // The task throttles where the frame is taken; the gap is kept where the handler runs too,
    // since the hand-off to the main thread may bunch two pictures together.
    Guarded("PreviewBitmap", [&] {
        RaiseRecord(previewLock_, previewInfo_, info, [&](TPreviewInfo& rec) {
            // Zero means nothing delivered yet. After a delivery at 5000000 a picture at 5060000
            // is dropped, and one at 5100000 passes.
            std::int64_t now = NowUs();
            if (task->lastPreviewDelivered && now - task->lastPreviewDelivered < kPreviewGapUs)
                return;
            task->lastPreviewDelivered = now;
            THandling handling(task);
            OnPreviewBitmap(*this, rec);
        });
    });
}

void TCustomEncoder::RaiseVideoHook(TFFmpeg* task, bool input, TVideoHookData& d) {
    std::lock_guard<std::mutex> g(videoHookLock_);
    const TVideoHookEvent& event = input ? OnVideoInputHook : OnVideoOutputHook;
    // Without a handler the task is told to leave the frame alone and to stop calling the hook.
    if (!event) {
        d.Update = false;
        d.StopHook = true;
        return;
    }
    hookInfo_.TaskIndex = TaskIndexOf(task);
    hookInfo_.Bitmap = d.Bitmap;
    hookInfo_.Frames = d.Frames;
    hookInfo_.PTS = d.PTS;
    // The defaults count when the handler sets nothing: its picture is taken over and the hook
    // goes on.
    hookInfo_.Update = true;
    hookInfo_.StopHook = false;
    THandling handling(task);
    try {
        event(*this, hookInfo_);
    } catch (const std::exception&) {
        throw; // the task logs it and leaves the frame as it was
    } catch (...) {
        throw EngineError("unknown exception");
    }
    // Reached on a normal return only; after an exception d keeps the values it came with.
    d.Update = hookInfo_.Update;
    d.StopHook = hookInfo_.StopHook;
}

// ------------------------------------------------------------------------------------
// The run.

void TCustomEncoder::StartTask(int count) {
    // A count of zero or less runs the tasks one after another in the calling thread; a positive
    // one is the number running at the same time. With count 2 and five tasks, 0 and 1 start here
    // and TaskEnded starts the others as places fall free.
    CheckIdle("StartTask");
    open_ = nullptr; // the one still open runs as it is, the others open when they start
    {
        std::lock_guard<std::recursive_mutex> g(runLock_);
        remaining_ = static_cast<int>(tasks_.size());
        next_ = 0;
        ended_ = 0;
        runEndRaised_ = false;
        stopRequested_ = false;
        threaded_ = count > 0;
        working_ = true;
        syncRunThread_ = std::this_thread::get_id();
        // deliveryLock_ is taken while runLock_ is held; code that needs both must keep this order
        // or risk a deadlock.
        std::lock_guard<std::mutex> d(deliveryLock_);
        taskEventsDelivered_ = 0;
    }
    // An empty list still gives its event for the end of the run, which no task could raise.
    if (tasks_.empty()) {
        RunEnded();
        return;
    }
    while (StartNext()) {
        if (threaded_ && --count < 1)
            break;
    }
}

bool TCustomEncoder::StartNext() {
    std::unique_lock<std::recursive_mutex> g(runLock_);
    // Stop sets remaining_ to zero under the same lock, so after it no further task is picked.
    if (remaining_ <= 0 || next_ >= static_cast<int>(tasks_.size()))
        return false;
    TFFmpeg* t = tasks_[static_cast<std::size_t>(next_)].get();
    --remaining_;
    ++next_;
    // Milliseconds to microseconds: 500 becomes 500000.
    t->Settings().progress_interval_us = static_cast<int64_t>(progressInterval_) * 1000;
    t->DetachDecoders();
    if (threaded_) {
        // Under the lock: Stop must see a picked task either not yet picked or started.
        t->Start(true, NicenessOf(ThreadPriority));
    } else {
        // Start(false) runs the conversion in this thread; with the lock held, Stop from another
        // thread would block until it was over.
        g.unlock();
        t->Start(false);
    }
    return true;
}

void TCustomEncoder::TaskEnded(TFFmpeg* task) {
    TTerminateInfo info;
    info.TaskIndex = TaskIndexOf(task);
    info.Completed = task->Completed();
    info.Failed = task->Failed();
    info.ErrorText = task->ErrorText();
    bool viaThread;
    {
        std::lock_guard<std::recursive_mutex> g(runLock_);
        // In a synchronous run the handler is called right here in the caller; in a threaded run,
        // or outside a run, the event is queued.
        viaThread = threaded_ || !working_;
    }
    // Comes before the task is counted as ended, so in a threaded run the events of all tasks are
    // in the queue ahead of the one for the end of the run.
    DeliverTerminate(info, false, viaThread);
    bool runEnd = false, startNext = false;
    {
        std::lock_guard<std::recursive_mutex> g(runLock_);
        ++ended_;
        // The last task to be counted raises the end of the run, and runEndRaised_ keeps that to
        // one time. After Stop, StartNext may still be called but finds nothing remaining.
        if (remaining_ <= 0 && ended_ >= static_cast<int>(tasks_.size())) {
            runEnd = !runEndRaised_;
            runEndRaised_ = true;
        } else if (threaded_) {
            startNext = true;
        }
    }
    if (runEnd)
        RunEnded();
    else if (startNext)
        StartNext();
}

void TCustomEncoder::RunEnded() {
    bool viaThread;
    {
        std::lock_guard<std::recursive_mutex> g(runLock_);
        // Marks the run as over, which lets ClearTasks through although working_ is still set.
        stopRequested_ = true;
        viaThread = threaded_;
    }
    TTerminateInfo info;
    // An index of -1 tells the handler that the whole run has ended and not a single task.
    info.TaskIndex = -1;
    info.Completed = true;
    DeliverTerminate(info, true, viaThread);
}

void TCustomEncoder::DeliverTerminate(const TTerminateInfo& info, bool runEnd, bool viaThread) {
    // Copied now, because a handler may clear the list before the queued event runs.
    const int taskCount = static_cast<int>(tasks_.size());
    auto deliver = [this, info, runEnd, taskCount] {
        if (runEnd)
            WaitDelivery([&] { return taskEventsDelivered_ >= taskCount; });
        if (OnTerminate) {
            Guarded("Terminate", [&] {
                RaiseRecord(terminateLock_, terminateInfo_, info, [&](TTerminateInfo& rec) {
                    // Counted inside the hand-off, on the thread that runs the handler, because
                    // WaitDelivery and WaitDeliveries read it there. The catch restores it when
                    // the handler throws.
                    ++tlsDeliveryDepth;
                    try {
                        OnTerminate(*this, rec);
                    } catch (...) {
                        --tlsDeliveryDepth;
                        throw;
                    }
                    --tlsDeliveryDepth;
                });
            });
        }
        {
            // Reached with no handler set and after one has thrown too, since Guarded swallows
            // exceptions; otherwise waiters would never see their counts met.
            std::lock_guard<std::mutex> l(deliveryLock_);
            if (!runEnd)
                ++taskEventsDelivered_;
            --deliveriesPending_;
        }
        // Two wake-ups: the condition reaches waiting threads, the other call the main thread,
        // which waits in ServeSynchronizeUntil.
        deliveryCond_.notify_all();
        WakeSynchronizeWait();
    };
    {
        std::lock_guard<std::mutex> l(deliveryLock_);
        ++deliveriesPending_;
        if (viaThread) {
            deliveryQueue_.push_back(std::move(deliver));
            // Started with the first queued event and kept until the component is destroyed.
            if (!deliveryThread_.joinable())
                deliveryThread_ = std::thread([this] { DeliveryLoop(); });
        }
    }
    if (viaThread) {
        deliveryCond_.notify_all();
        WakeSynchronizeWait();
    } else {
        deliver();
    }
}

void TCustomEncoder::DeliveryLoop() {
    tlsDeliveryThread = true;
    std::unique_lock<std::mutex> l(deliveryLock_);
    for (;;) {
        deliveryCond_.wait(l, [this] { return deliveryQuit_ || !deliveryQueue_.empty(); });
        // Tested after the wait instead of the quit flag, so events still queued at the end are
        // delivered before the thread leaves.
        if (deliveryQueue_.empty())
            return;
        std::function<void()> deliver = std::move(deliveryQueue_.front());
        deliveryQueue_.pop_front();
        // Released for the call, because the event itself takes this lock and its handler may
        // queue further events.
        l.unlock();
        deliver();
        l.lock();
    }
}

// pred is called with deliveryLock_ held, so it may read the counters but must not take that lock.
void TCustomEncoder::WaitDelivery(const std::function<bool()>& pred) {
    const bool mainThread = IsMainThread();
    // Inside a delivery the delivery thread may be waiting for this one: queued events run here.
    auto runsQueued = [this] {
        return (tlsDeliveryDepth > 0 || tlsDeliveryThread) && !deliveryQueue_.empty();
    };
    for (;;) {
        std::function<void()> deliver;
        {
            std::unique_lock<std::mutex> l(deliveryLock_);
            // The main thread must not sleep on the condition: a handler handed to it would never
            // run, and the delivery waited for would never finish. It serves such calls further
            // down instead.
            if (!mainThread)
                deliveryCond_.wait(l, [&] { return pred() || runsQueued(); });
            if (pred())
                return;
            if (runsQueued()) {
                deliver = std::move(deliveryQueue_.front());
                deliveryQueue_.pop_front();
            }
        }
        if (deliver) {
            deliver();
            continue;
        }
        ServeSynchronizeUntil([&] {
            std::lock_guard<std::mutex> l(deliveryLock_);
            return pred() || runsQueued();
        });
    }
}

void TCustomEncoder::WaitDeliveries() {
    // Deliveries this thread is inside of cannot end before it returns. Called from one Terminate
    // handler, the depth is 1 and the wait is over when one delivery is pending.
    const int own = tlsDeliveryDepth;
    WaitDelivery([&] { return deliveriesPending_ <= own; });
}

void TCustomEncoder::Stop(bool wait) {
    std::vector<TFFmpeg*> tasks;
    bool waitTasks = wait;
    {
        std::lock_guard<std::recursive_mutex> g(runLock_);
        remaining_ = 0;
        if (working_) {
            // Collected under the lock but waited for after its release, since a task that ends
            // needs runLock_ in TaskEnded.
            for (auto& t : tasks_)
                tasks.push_back(t.get());
            // A synchronous run cannot be waited for from inside itself.
            if (!threaded_ && syncRunThread_ == std::this_thread::get_id())
                waitTasks = false;
            // Tasks never started end here, their events queued for the delivery thread; a
            // run in the caller ends them on threads of their own (its events are not queued).
            for (TFFmpeg* t : tasks)
                if (!threaded_ || !t->EndUnstarted())
                    t->Stop(false);
            stopRequested_ = true;
        }
    }
    bool inHandler = false;
    if (waitTasks)
        for (TFFmpeg* t : tasks) {
            if (HandlingOnThisThread(t))
                inHandler = true; // that task ends once its handler has returned
            else
                t->WaitFinished();
        }
    // Skipped inside a handler of a task: its Terminate event cannot come before that handler has
    // returned.
    if (wait && !inHandler)
        WaitDeliveries();
}

} // namespace ravel
