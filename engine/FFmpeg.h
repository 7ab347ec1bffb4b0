// The run side of the transcoding core: the transcoding loop, hooks, preview and progress
// report of one conversion task, run on its own worker thread or in the caller's.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "BoundedQueue.h"
#include "FFmpegOpt.h"
#include "FormatConverter.h"
#include "FrameHook.h"
#include "ravel/EngineBitmap.h"
#include "ravel/HookData.h"

namespace ravel {

class TPreviewer;
class TSDLLoader;

struct TProgressData {
    int OutputGroup = 0;   // -1 on the final report
    int64_t Duration = -1; // µs, expected total
    int64_t Position = 0;  // µs
    int64_t OutputBytes = 0;
    float Bitrate = -1; // kbit/s
    float Quality = -1;
    int FramesPerSecond = -1;
    int Frames = -1;
};

struct TVideoHookData {
    TEngineBitmap* Bitmap = nullptr;
    int64_t PTS = 0; // µs
    int Frames = 0;
    bool Update = true;
    bool StopHook = false;
};

enum TPreviewFlag : int { pfWindow = 1, pfBitmap = 2 };

// FFmpegFilters.cpp: what an input stream decodes to before its first frame, and what a frame is.
TFrameParams StreamFrameParams(const TInputStream* ist);
TFrameParams FrameParamsOf(const AVFrame* frame, AVMediaType type);
std::string FrameParamsText(const TFrameParams& p);

class TCustomFFmpeg : public TCustomFFmpegOpt {
public:
    TCustomFFmpeg();
    ~TCustomFFmpeg() override;

    // Callbacks the owner installs; each may stay empty. They run on the task's thread.
    std::function<void(const TProgressData&)> OnProgress;
    std::function<void(const TEngineBitmap&, int64_t pts, int frame)> OnPreviewBitmap;
    std::function<void(TVideoHookData&)> OnVideoInputHook, OnVideoOutputHook;
    std::function<void(TFrameHookData&)> OnFrameInputHook, OnFrameOutputHook;
    std::function<void(const TAudioHookData&)> OnAudioInputHook, OnAudioOutputHook;
    std::function<void()> OnTerminate;

    void SetPreviewFlags(int flags);
    int PreviewFlags() const { return previewFlags_; }
    // The SDL the built-in preview window draws through (null: no window).
    void SetPreviewSDL(TSDLLoader* sdl) { previewSdl_ = sdl; }
    void SetHookBitsPerPixel(int bits) override;

    // Ends the task like Fail, from any of its threads, without touching what the task's
    // thread owns: the text reaches the task as the exception's.
    [[noreturn]] static void ThreadFail(const std::string& message);

    // Runs the task: threaded on a worker thread (returns at once), else in the caller.
    void Start(bool threaded, int niceness = 0);
    // Asks the run to stop; with wait, returns once it has ended.
    void Stop(bool wait);
    // Waits until the run has ended (main thread: serves synchronised calls meanwhile).
    void WaitFinished();
    // A task never started ends here, its end run in the caller (no thread of its own);
    // false when it has started or its end is already on its way.
    bool EndUnstarted();

    bool Working() const { return working_; }
    bool Ended() const { return ended_; }
    bool Completed() const { return completed_; }
    bool Failed() const { return failed_; }

protected:
    int AddFrameHook(const std::string& arg) override;

private:
    void RunSteps();
    void EndStep();
    void Transcode();
    int TranscodeInit();
    int CheckCopiedStreams();
    int OpenDecoders();
    int InitStreamCopy(TOutputStream* ost);
    int InitEncoder(TOutputStream* ost);
    void SetUpSubtitleEncoder(TOutputStream* ost);
    int SetUpVideoEncoder(TOutputStream* ost);
    void SetUpAudioEncoder(TOutputStream* ost);
    int OpenPassLog(TOutputStream* ost);
    int InitBitstreamFilters(TOutputStream* ost);
    int WriteHeaders();
    void LogStreamMapping();
    int TranscodeStep();
    void FlushAll();
    void CloseCodecs();
    void FreeRunState();

    // FFmpegRun.cpp
    TOutputStream* ChooseOutput();
    int ProcessInput(int file_index);
    int ProcessPacket(TInputStream* ist, AVPacket* pkt, bool eof);
    int DecodeAndDrain(TInputStream* ist, AVPacket* pkt, bool eof);
    int TakeDecodedFrame(TInputStream* ist, AVFrame* frame, int frames);
    bool PrepareVideoFrame(TInputStream* ist, AVFrame* frame, int frames);
    bool PrepareAudioFrame(TInputStream* ist, AVFrame* frame);
    void DecodeError(TInputStream* ist, int ret);
    int DecodeSubtitle(TInputStream* ist, AVPacket* pkt);
    void EmitSubtitle(TInputStream* ist, AVSubtitle& sub, int64_t pts);
    void FlushHeldSubtitle(TInputStream* ist);
    int SendFrameToFilters(TInputStream* ist, AVFrame* frame);
    int RebuildFilters(TOutputStream* ost, const TFrameParams& params);
    int RebuildComplexGraph(TComplexGraph& g, TInputStream* ist, const TFrameParams& params);
    void SetSinkFrameSize(TOutputStream* ost);
    int ReapFilters(TOutputStream* ost, bool flush);
    void DoVideoOut(TOutputStream* ost, AVFrame* frame);
    void DoAudioOut(TOutputStream* ost, AVFrame* frame);
    void WritePacket(TOutputStream* ost, AVPacket* pkt, bool bsf = true);
    void DoStreamCopy(TInputStream* ist, TOutputStream* ost, const AVPacket* pkt);
    void FinishOutputStream(TOutputStream* ost);
    void CloseOutputStreamsOfInput(int file_index);
    void SwitchJoinGroup(int next_group);
    bool NeedOutput();
    int64_t WrittenBytes(const TOutputFile& of);
    void ProcessInputEof(int file_index, int readError);
    void NoteReadPosition(TInputFile& f, const AVPacket* pkt, AVRational tb);
    void CheckInputEnd(const TInputFile& f, int readError);
    int64_t StatedLength(const TInputFile& f) const;
    // A stream stopped early through an error: the task ends failed once what was written is
    // finished. The first such text is the task's error text.
    void StreamFailed(const std::string& text);
    void FlushEncoders();
    int64_t OutputTimeUs(const TOutputStream* ost) const;

    // FFmpegEncoderThread.cpp: one thread per encoder, fed in frame order by the task's thread.
    struct TEncodeJob {
        AVFrame* frame = nullptr;             // a reference of its own
        int64_t syncOpts = 0, frameNumber = 0; // the stream's counters when it was given
        bool flush = false;                   // the end: the encoder gives what it holds
        TEncodeJob() = default;
        TEncodeJob(TEncodeJob&& o) noexcept;
        TEncodeJob& operator=(TEncodeJob&& o) noexcept;
        ~TEncodeJob();
    };
    struct TEncoderThread {
        explicit TEncoderThread(TOutputStream* o);
        TOutputStream* const owner;
        TBoundedQueue<TEncodeJob> queue;
        std::thread thread;
        int64_t submitted = 0; // the task's thread only
        std::mutex lock;       // guards the fields below
        std::condition_variable doneCond;
        int64_t done = 0;
        bool failed = false, ended = false;
        std::string failure;
    };
    bool PipelineWanted() const;
    void StartEncoderThreads();
    void EncoderThreadMain(TEncoderThread& t);
    TEncoderThread* EncoderThreadOf(const TOutputStream* owner);
    [[noreturn]] void ThrowEncoderFailure(TEncoderThread& t);
    void SubmitFrame(TOutputStream* ost, AVFrame* frame);
    void DrainEncoderThreads();
    void FinishEncoderThreads();
    void StopEncoderThreads();
    void EncodeFrame(TOutputStream* owner, AVFrame* frame, AVPacket* pkt, int64_t syncOpts, int64_t frameNumber);
    void WriteVideoStats(TOutputStream* ost, const AVPacket* pkt, int pictType, int64_t syncOpts,
                         int64_t frameNumber);

    // FFmpegDecoderThread.cpp: one thread per decoded audio or video stream.
    struct TDecoded {
        AVFrame* frame = nullptr; // a frame, or with end or error none
        int frames = 0;           // the decoder's count of frames given, this one included
        bool end = false;         // the end of the stream
        int error = 0;            // the decoder cannot go on
        TDecoded() = default;
        TDecoded(TDecoded&& o) noexcept;
        TDecoded& operator=(TDecoded&& o) noexcept {
            std::swap(frame, o.frame);
            frames = o.frames;
            end = o.end;
            error = o.error;
            return *this;
        }
        ~TDecoded();
    };
    struct TDecoderThread {
        explicit TDecoderThread(TInputStream* i);
        ~TDecoderThread();
        TInputStream* const ist;
        const std::size_t frameLimit;
        std::thread thread;
        std::mutex lock; // guards the fields below
        std::condition_variable cond;
        std::deque<AVPacket*> packets; // for the decoder; null: the end of the stream
        std::deque<TDecoded> frames;   // for the task's thread
        bool closing = false, failed = false, ended = false;
        std::string failure;
    };
    void StartDecoderThreads();
    void DecoderThreadMain(TDecoderThread& t);
    TDecoderThread* DecoderThreadOf(const TInputStream* ist);
    bool GiveDecoded(TDecoderThread& t, TDecoded&& item);
    bool TakeDecoded(TDecoderThread& t, TDecoded& item, bool wait);
    int RunDecoded(TDecoderThread& t, TDecoded& item);
    int DrainDecoded(TDecoderThread& t, bool untilEnd);
    int SendToDecoder(TDecoderThread& t, const AVPacket* pkt, bool eof);
    void DropQueuedPackets();
    void StopDecoderThreads();
    int Decode(TInputStream* ist, AVPacket* pkt, bool eof);

    // FFmpegFilters.cpp
    int ConfigureFilters(TOutputStream* ost);
    int ConfigureComplexGraph(TComplexGraph& g);
    int InputFileOf(const TOutputStream* ost) const;
    void FreeFilters(TOutputStream* ost);
    int PushToStages(TOutputStream* ost, AVFrame* frame, std::size_t from);
    int VideoChain(TOutputStream* ost, std::vector<std::string>& parts);
    std::string AudioChain(TOutputStream* ost);
    int BuildFilterStages(TOutputStream* ost, const std::vector<std::string>& parts);

    // FFmpeg.cpp: hooks, preview, report
    void PreProcessVideoFrame(TInputStream* ist, AVFrame* frame, int frames);
    AVFrame* PostProcessVideoFrame(TOutputStream* ost, AVFrame* frame);
    void RunVideoHook(std::function<void(TVideoHookData&)>& hook, TFormatConverter& conv, AVFrame* frame,
                      int frames);
    void RunFrameHook(std::function<void(TFrameHookData&)>& hook, AVFrame* frame, int64_t pts, int frames);
    void PreviewStep(AVFrame* frame, int frames, bool converted);
    void ShowPreviewWindow(const AVFrame* frame); // the preview lock not held
    void ClosePreviewWindow();
    void Report(bool final);
    void WriteProgressBlock(const std::vector<TOutputStream*>& range, int frames, int fps, int64_t total_size,
                            int64_t pts, int64_t dup, int64_t drop, bool final);
    void LogSummary(int64_t total_size);
    std::string QualityItems(TOutputStream* ost, float q, bool final);

    std::atomic<bool> working_{false}, ended_{false}, completed_{false}, failed_{false};
    std::atomic<bool> endScheduled_{false}; // a Stop before Start handed the end to worker_
    std::mutex runLock_;
    std::condition_variable runCond_;
    bool runFinished_ = true;
    std::thread worker_;

    int currentGroup_ = 0;
    int windowFirst_ = 0, windowLast_ = -1; // active output streams
    int64_t startTime_ = 0;
    int64_t lastReportTime_ = -1;
    int64_t lastPreviewTime_ = 0;
    int previewFlags_ = 0;
    TSDLLoader* previewSdl_ = nullptr;
    std::unique_ptr<TPreviewer> previewer_; // main thread only
    bool previewFlagsChanged_ = false;
    bool videoInputHookOn_ = true, videoOutputHookOn_ = true;
    TFormatConverter inputConverter_, outputConverter_;
    AVFrame* inputWork_ = nullptr;
    AVFrame* outputWork_ = nullptr;
    AVPacket* pkt_ = nullptr;       // the packet read
    AVPacket* encodePkt_ = nullptr; // what an encoder without a thread of its own gives
    std::vector<std::unique_ptr<TEncoderThread>> encoderThreads_; // the task's thread starts and joins them
    std::vector<std::unique_ptr<TDecoderThread>> decoderThreads_; // likewise
    // The muxers and their I/O, and the statistics the encoder threads write beside them
    // (error, error_sum, error_known, data_size, packets_written, last_mux_dts).
    std::mutex muxLock_;
    AVFrame* decodedFrame_ = nullptr;
    AVFrame* filteredFrame_ = nullptr;
    std::unique_ptr<TFrameHookList> frameHooks_;
    int64_t lastDupDrop_ = 0;
    bool initialised_ = false;
    std::vector<TOutputStream*> active_; // the output streams being written (a join group)
    std::string streamFailure_;          // worker thread only
    int64_t qpHistogram_[52] = {};       // -qphist: the quantisers the reports saw
};

} // namespace ravel
