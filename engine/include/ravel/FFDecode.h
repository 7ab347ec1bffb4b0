// The decoder component: opens a media file, tells what it holds (records and a multi-line
// text), decodes pictures of one video stream, converts the last one into a bitmap, seeks.
// One instance is used by one thread at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVDictionary;
struct AVFormatContext;
struct AVIOContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwsContext;

#include "ravel/EngineBitmap.h"
#include "ravel/FFBaseComponent.h"
#include "ravel/Rational.h"

namespace ravel {

// A time or position the file does not tell (the libraries' "no timestamp").
constexpr std::int64_t kNoTimestamp = INT64_MIN;

// Engine log levels of the decoder's messages (FFmpeg's numbers).
constexpr int kDecoderLogError = 16;
constexpr int kDecoderLogWarning = 24;
constexpr int kDecoderLogInfo = 32;
constexpr int kDecoderLogDebug = 48;

struct TFileStreamInfo {
    std::int64_t StartTime = kNoTimestamp; // microseconds
    std::int64_t Duration = -1;            // microseconds, -1 unknown
    std::int32_t BitRate = -1;
    std::int32_t Year = -1;
    std::int32_t Track = -1;
    std::string Title, Author, Copyright, Comment, Album, Genre;
};

struct TVideoStreamInfo {
    std::string Language;
    std::string CodecName;
    std::int64_t StartTime = -1;   // stream time-base units
    std::int64_t StartTimeUs = -1; // -1 when unknown
    std::int64_t Duration = -1;
    std::int64_t DurationUs = -1;
    std::int32_t BitRate = -1;
    std::int32_t Height = -1;
    std::int32_t Width = -1;
    float PixelAspect = -1.0f;
    float DisplayAspect = -1.0f;
    TRational SampleAspectRatio{0, 1};
    TRational DisplayAspectRatio{0, 1};
    std::int32_t PixFmt = -1; // AVPixelFormat
    TRational FrameRate{0, 1};
    std::int32_t Rotation = 0; // 0, 90, 180 or 270: degrees clockwise the picture turns for display
};

struct TAudioStreamInfo {
    std::string Language;
    std::string CodecName;
    std::int64_t StartTime = -1;
    std::int64_t StartTimeUs = -1;
    std::int64_t Duration = -1;
    std::int64_t DurationUs = -1;
    std::int32_t BitRate = -1;
    std::int32_t Channels = -1;
    std::int32_t SampleRate = -1;
    std::int32_t SampleFormat = -1; // AVSampleFormat
};

// Format, codec and scaler options that the next open uses; cleared after every open attempt.
struct TDecoderOptions {
    AVDictionary* Format = nullptr;
    AVDictionary* Codec = nullptr;  // "name" or "name:stream specifier", "v"/"a"/"s" prefixes honoured
    AVDictionary* Scaler = nullptr; // "sws_flags"
    void Reset();
};

class TCustomDecoder;
using TBeforeFindStreamInfoEvent = std::function<void(TCustomDecoder& sender, AVFormatContext* ic)>;

class TCustomDecoder : public TFFBaseComponent {
public:
    TCustomDecoder();
    ~TCustomDecoder() override;
    TCustomDecoder(const TCustomDecoder&) = delete;
    TCustomDecoder& operator=(const TCustomDecoder&) = delete;

    // Runs OnBeforeFindStreamInfo on the main thread (the caller waits) when set.
    bool TriggerEventInMainThread = true;
    TBeforeFindStreamInfoEvent OnBeforeFindStreamInfo;
    // Time-out of one blocking read in milliseconds; 0 or less switches it off.
    int ReadTimeout = 30000;

    // The decoder set of libraries from folder (empty: the system's copies).
    bool LoadLibraries(const std::string& folder);
    bool LibrariesLoaded() const;

    // fileName is UTF-8; formatName forces an input format (empty: probe).
    bool LoadFile(const std::string& fileName, const std::string& formatName = "");
    virtual void CloseFile();
    // Takes over a context opened elsewhere, read-only: it is neither closed nor seeked here.
    // knownSize: the input's size in bytes as its owner read it (-1: asked here, which is only
    // safe while no other thread reads the context).
    void AttachFormatContext(AVFormatContext* ic, std::int64_t knownSize = -1);
    // Makes the running blocking call give up ("connecting/reading canceled").
    void AbortBlockingCall() { blockStart_ = 0; }

    TDecoderOptions& Options() { return options_; }
    AVFormatContext* FormatContext() const { return ic_; }
    bool FileLoaded() const { return ic_ != nullptr; }
    const std::string& ForcedFormatName() const { return formatName_; }
    const std::string& LastError() const { return lastError_; }

    std::int64_t FileSize() const { return fileSize_; }
    int StreamCount() const { return streamCount_; }
    int ProgramCount() const { return programCount_; }
    int AudioStreams() const { return audioStreams_; }
    int VideoStreams() const { return videoStreams_; }
    int SubtitleStreams() const { return subtitleStreams_; }
    int FirstAudioStream() const { return firstAudioStream_; }
    int FirstVideoStream() const { return firstVideoStream_; }
    int FirstSubtitleStream() const { return firstSubtitleStream_; }

    bool IsAudioStream(int index);
    bool IsVideoStream(int index);
    bool IsSubtitleStream(int index);

    // False (records at their defaults) with LastError set when the query fails.
    bool GetFileStreamInfo(TFileStreamInfo& info);
    bool GetVideoStreamInfo(int index, TVideoStreamInfo& info); // -1: the first video stream
    bool GetAudioStreamInfo(int index, TAudioStreamInfo& info); // -1: the first audio stream

    // Lines joined by "\r\n"; empty with a warning when no file is open.
    std::string FileInfoText();

protected:
    // Stores text as LastError (error, warning, info) and hands it to the engine logger.
    void Report(int level, const std::string& text);
    void Trace(const std::string& text) { Report(kDecoderLogDebug, text); }
    void SetLastError(const std::string& text) { lastError_ = text; }
    std::string MethodPrefix(const char* method) const;
    void CheckLibs() const;
    // A new operation starts the clock afresh; a restart inside one keeps a cancel in force.
    void StartBlockingCall(bool newOperation);
    // An error for a bad index, a warning when no file is open.
    bool CheckStreamIndex(int index);
    bool IsStreamOfType(int index, int mediaType);
    // The stream a record query is about (-1: the first of that kind), or null with the
    // reason reported: no file open, no such stream, a stream of another kind.
    AVStream* QueriedStream(int index, int first, int mediaType, const char* kind);
    virtual void AfterLoad() {}

    AVFormatContext* ic_ = nullptr;
    bool owned_ = false;
    AVIOContext* customIO_ = nullptr; // a registered protocol's I/O ("memory:"), closed after ic_
    std::string className_ = "TCustomDecoder";

private:
    static int InterruptCallback(void* opaque);
    void ComputeSummary(std::int64_t knownSize = -1);
    void StreamInfoLine(std::string& out, int index);

    TDecoderOptions options_;
    std::string lastError_;
    std::string formatName_;
    // Microseconds of the steady clock; INT64_MAX: none, 0: cancelled (from any thread).
    std::atomic<std::int64_t> blockStart_{INT64_MAX};

    std::int64_t fileSize_ = -1;
    int streamCount_ = -1;
    int programCount_ = -1;
    int audioStreams_ = -1;
    int videoStreams_ = -1;
    int subtitleStreams_ = -1;
    int firstAudioStream_ = -1;
    int firstVideoStream_ = -1;
    int firstSubtitleStream_ = -1;
};

class TFFDecoder : public TCustomDecoder {
public:
    TFFDecoder();
    ~TFFDecoder() override;

    void CloseFile() override;

    // Video stream index, -1: the current one, else the first video stream. True when a
    // new picture is ready.
    bool Decode(int streamIndex = -1);
    // The last picture converted to the chosen depth, top row first.
    bool CopyToBitmap(TEngineBitmap& bitmap);
    // 8, 15, 16, 24 or 32; anything else throws EngineError "Invalid BitsPixel %d".
    void SetBitsPerPixel(int bits);
    int BitsPerPixel() const { return bitsPerPixel_; }

    // flags: AVSEEK_FLAG_BACKWARD (1), AVSEEK_FLAG_BYTE (2); position in microseconds
    // (relative to the stream start) or bytes.
    bool Seek(int flags, std::int64_t position);

    int FrameWidth() const { return frameWidth_; }
    int FrameHeight() const { return frameHeight_; }
    int FramePixFmt() const { return framePixFmt_; }
    bool FrameInterlaced() const { return frameInterlaced_; }
    bool FrameKeyFrame() const { return frameKeyFrame_; }
    // Microseconds from the stream start, kNoTimestamp when unknown.
    std::int64_t FrameTime() const { return frameTime_; }
    bool PictureReady() const { return pictureReady_; }
    // The last decoded picture in its own pixel format (null when none).
    const AVFrame* Picture() const { return pictureReady_ ? picture_ : nullptr; }
    int CurrentStream() const { return currentStream_; }
    bool Deinterlace = false;
    int ScalerFlags = 4; // SWS_BICUBIC
    // Threads of the picture decoder (0: the codec chooses). One gives a single picture soonest:
    // frame threads hold pictures back and cost more to start than a thumbnail takes.
    int DecoderThreads = 1;

protected:
    void AfterLoad() override;

private:
    void ResetPictureState();
    bool OpenStreamDecoder(int index);
    void CloseStreamDecoder();
    void StorePicture(AVFrame* frame);
    bool DeinterlaceInPlace(AVFrame* frame);
    bool IsStillImageFormat() const;

    int currentStream_ = -1;
    int openStream_ = -1;
    TRational frameRate_{0, 0};
    bool draining_ = false; // the demuxer ended; the decoder is being flushed
    bool ended_ = false;    // nothing more will come until Seek or LoadFile
    int drainReadError_ = 0;
    AVCodecContext* codec_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;   // receives from the decoder
    AVFrame* picture_ = nullptr; // the last picture
    bool pictureReady_ = false;
    int frameWidth_ = -1;
    int frameHeight_ = -1;
    int framePixFmt_ = -1;
    bool frameInterlaced_ = false;
    bool frameKeyFrame_ = false;
    std::int64_t frameTime_ = kNoTimestamp;
    std::int64_t previousFrameTime_ = kNoTimestamp;

    // Picture converter: kept while size and format stay.
    SwsContext* sws_ = nullptr;
    std::vector<std::uint8_t> deinterlaceBuffer_;
    TEngineBitmap converted_;
    int bitsPerPixel_ = 32;
};

} // namespace ravel
