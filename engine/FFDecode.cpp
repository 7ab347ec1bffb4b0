/*
 * Opens media through run-time bound FFmpeg functions and answers questions about the file and its
 * streams. LoadLibraries has to succeed first. LoadFile then opens a context the decoder owns,
 * while AttachFormatContext borrows one from the caller; both end in ComputeSummary, which caches
 * the size, the stream counts and the first stream of each kind. The stream queries use those
 * cached indexes to resolve -1. Failures are returned as false or null, with the text kept in
 * lastError_ by Report, and blockStart_ carries the timing that InterruptCallback checks during
 * blocking calls.
 */
#include "ravel/FFDecode.h"

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "AVCodecStubs.h"
#include "AVFormatStubs.h"
#include "AVUtilStubs.h"
#include "FFDecodeText.h"
#include "FFUtils.h"
#include "UnicodeProtocol.h"
#include "ravel/EngineError.h"
#include "ravel/ErrorText.h"
#include "ravel/FFLoad.h"
#include "ravel/FFLog.h"
#include "ravel/Synchronize.h"
#include <sys/stat.h>

namespace ravel {
namespace {

// A steady clock, so changing the system time cannot trigger or delay a timeout.
std::int64_t NowUs() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string MetadataValue(AVDictionary* dict, const char* key) {
    AVDictionaryEntry* e = ff::av_dict_get(dict, key, nullptr, 0);
    return e && e->value ? std::string(e->value) : std::string();
}

// The whole value must be a number within 32 bits; a track tag of "3/12" gives 0, the same as a
// missing tag.
std::int32_t MetadataNumber(AVDictionary* dict, const char* key) {
    std::string text = MetadataValue(dict, key);
    if (text.empty())
        return 0;
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    if (!end || *end != '\0' || value > INT32_MAX || value < INT32_MIN)
        return 0;
    return static_cast<std::int32_t>(value);
}

std::int32_t ClampBitRate(std::int64_t rate) {
    return rate > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(rate);
}

// Converts from stream ticks: 45000 at a time base of 1/90000 becomes 500000.
std::int64_t ToMicroseconds(std::int64_t value, AVRational tb) {
    return ff::av_rescale_q(value, tb, AVRational{1, AV_TIME_BASE});
}

// Accepts regular files only, as the size reported for a pipe, device or directory says nothing
// about media length.
bool FileSizeOnDisk(const std::string& name, std::int64_t& size) {
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    size = static_cast<std::int64_t>(st.st_size);
    return true;
}

} // namespace

// av_dict_free also nulls the pointer, so calling this repeatedly does no harm.
void TDecoderOptions::Reset() {
    ff::av_dict_free(&Format);
    ff::av_dict_free(&Codec);
    ff::av_dict_free(&Scaler);
}

TCustomDecoder::TCustomDecoder() = default;

// The FFmpeg calls go through pointers that exist only while the libraries are loaded, hence the
// test before each step. The context is closed before the custom I/O it may still be using.
TCustomDecoder::~TCustomDecoder() {
    if (ic_ && owned_ && FFLoader().LibsLoaded(DecoderLibs))
        ff::avformat_close_input(&ic_);
    if (customIO_ && FFLoader().LibsLoaded(DecoderLibs))
        CloseProtocolIO(&customIO_);
    if (FFLoader().LibsLoaded(DecoderLibs))
        options_.Reset();
}

// The folder must be set before loading, and the protocol is registered only once the libraries
// are there. Returns false with the loader's message in lastError_ on failure.
bool TCustomDecoder::LoadLibraries(const std::string& folder) {
    TFFLoader& loader = FFLoader();
    loader.SetLibraryPath(folder);
    if (!loader.LoadLibs(DecoderLibs)) {
        lastError_ = loader.LastErrorMessage();
        return false;
    }
    RegisterUnicodeProtocol();
    return true;
}

bool TCustomDecoder::LibrariesLoaded() const {
    return FFLoader().LibsLoaded(DecoderLibs);
}

void TCustomDecoder::CheckLibs() const {
    FFLoader().CheckLibsLoaded(DecoderLibs);
}

void TCustomDecoder::Report(int level, const std::string& text) {
    // Lower levels are more severe. Warnings also land in lastError_, so a successful load can
    // leave text there; the return value is what tells success from failure.
    if (level <= kDecoderLogInfo)
        lastError_ = text;
    DefaultLogger().Log(this, LogLevelFromFF(level), text);
}

std::string TCustomDecoder::MethodPrefix(const char* method) const {
    return Format("%s.%s: ", className_.c_str(), method);
}

// Starts the timeout clock. A stored 0 stands for a cancellation, which only a new operation may
// replace. The compare-and-exchange gives up if another thread changed the value after it was
// read, so a cancellation arriving in between is kept.
void TCustomDecoder::StartBlockingCall(bool newOperation) {
    std::int64_t current = blockStart_;
    if (newOperation || current != 0)
        blockStart_.compare_exchange_strong(current, NowUs());
}

// FFmpeg calls this during blocking I/O and aborts the operation when it returns 1. ReadTimeout is
// in milliseconds: 5000 lets a call run for 5000000 microseconds. A timeout of zero or less, or a
// start of INT64_MAX, means no interruption.
int TCustomDecoder::InterruptCallback(void* opaque) {
    auto* self = static_cast<TCustomDecoder*>(opaque);
    std::int64_t start = self->blockStart_;
    if (self->ReadTimeout <= 0 || start == INT64_MAX)
        return 0;
    if (NowUs() - start <= static_cast<std::int64_t>(self->ReadTimeout) * 1000)
        return 0;
    self->Report(kDecoderLogInfo, start == 0 ? "connecting/reading canceled" : "connecting/reading timeout");
    return 1;
}

// Closes the current file first, so a failed load leaves nothing open. options_ is emptied on
// success and on failure alike, so options apply to a single load and must be set again for the
// next.
bool TCustomDecoder::LoadFile(const std::string& fileName, const std::string& formatName) {
    CheckLibs();
    CloseFile();

    const AVInputFormat* format = nullptr;
    if (!formatName.empty()) {
        format = ff::av_find_input_format(formatName.c_str());
        if (!format) {
            Report(kDecoderLogError, Format("Unknown input format: %s", formatName.c_str()));
            options_.Reset();
            CloseFile();
            return false;
        }
    }

    ic_ = ff::avformat_alloc_context();
    if (!ic_) {
        Report(kDecoderLogError, FormatError(fileName, AVERROR(ENOMEM)));
        options_.Reset();
        return false;
    }
    // Installed before opening, so that connecting is already covered by the timeout.
    ic_->interrupt_callback.callback = InterruptCallback;
    ic_->interrupt_callback.opaque = this;
    owned_ = true;
    StartBlockingCall(true);

    std::string engineName = ToEngineFileName(fileName);
    // Names of the engine's own protocols ("memory:…") are read through its protocol table, as
    // the transcoding core reads them.
    if (const TURLProtocol* proto = FindProtocolForUrl(engineName.c_str())) {
        int rc = OpenProtocolIO(&customIO_, engineName.c_str(), AVIO_FLAG_READ, *proto);
        if (rc < 0) {
            Report(kDecoderLogError, FormatError(engineName, rc));
            options_.Reset();
            CloseFile();
            return false;
        }
        ic_->pb = customIO_;
        // Tells FFmpeg that pb belongs to the caller: avformat_close_input then leaves it alone,
        // and CloseFile releases customIO_ itself.
        ic_->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
    int rc = ff::avformat_open_input(&ic_, engineName.c_str(), format, &options_.Format);
    if (rc < 0) {
        // avformat_open_input frees the context on failure.
        ic_ = nullptr;
        Report(kDecoderLogError, FormatError(engineName, rc));
        options_.Reset();
        CloseFile();
        return false;
    }
    const AVDictionaryEntry* left = nullptr;
    // avformat_open_input removes the options it used, so what remains was not recognised. The
    // empty key with AV_DICT_IGNORE_SUFFIX steps through every entry.
    while ((left = ff::av_dict_get(options_.Format, "", left, AV_DICT_IGNORE_SUFFIX)))
        Report(kDecoderLogWarning, Format("Option %s not found, ignored.", left->key));

    ic_->flags |= AVFMT_FLAG_NONBLOCK;

    if (OnBeforeFindStreamInfo) {
        AVFormatContext* ic = ic_;
        if (TriggerEventInMainThread)
            Synchronize([this, ic] { OnBeforeFindStreamInfo(*this, ic); });
        else
            OnBeforeFindStreamInfo(*this, ic);
    }

    // Counted after the event, since its handler may have changed the context. FFmpeg expects one
    // dictionary slot for each stream present when probing starts.
    unsigned count = ic_->nb_streams;
    std::vector<AVDictionary*> perStream(count, nullptr);
    for (unsigned i = 0; i < count; ++i)
        perStream[i] = DecoderCodecOptions(options_.Codec, ic_, ic_->streams[i]);
    // Gives probing its own full timeout but leaves an earlier cancellation standing.
    StartBlockingCall(false);
    rc = ff::avformat_find_stream_info(ic_, count ? perStream.data() : nullptr);
    // The dictionaries stay ours after the call, so they are freed before the result is tested.
    for (AVDictionary*& d : perStream)
        ff::av_dict_free(&d);
    if (rc < 0) {
        Report(kDecoderLogError, Format("%s: could not find codec parameters", fileName.c_str()));
        options_.Reset();
        CloseFile();
        return false;
    }
    // Probing may have run to the end of the input; clearing the marks lets later reads start
    // afresh.
    if (ic_->pb) {
        ic_->pb->eof_reached = 0;
        ic_->pb->error = 0;
    }
    // The summary comes first so that AfterLoad can rely on the counts.
    ComputeSummary();
    AfterLoad();
    options_.Reset();
    formatName_ = formatName;
    return true;
}

// Closes an owned context but merely forgets a borrowed one. The custom I/O goes after the context
// that reads through it, and the final ComputeSummary, with no context left, sets the cached
// values back to -1.
void TCustomDecoder::CloseFile() {
    formatName_.clear();
    if (ic_) {
        if (owned_)
            ff::avformat_close_input(&ic_);
        ic_ = nullptr;
    }
    CloseProtocolIO(&customIO_);
    owned_ = false;
    ComputeSummary();
}

// Borrows ic without taking ownership, so the caller must keep it alive until this decoder closes
// or attaches something else. Passing the context already in use returns at once and keeps the old
// summary, even if knownSize differs.
void TCustomDecoder::AttachFormatContext(AVFormatContext* ic, std::int64_t knownSize) {
    CheckLibs();
    if (ic == ic_)
        return;
    CloseFile();
    ic_ = ic;
    owned_ = false;
    ComputeSummary(knownSize);
}

void TCustomDecoder::ComputeSummary(std::int64_t knownSize) {
    // -1 stands for no file, while 0 means a loaded file with none of that kind or of unknown
    // size.
    fileSize_ = -1;
    streamCount_ = programCount_ = -1;
    audioStreams_ = videoStreams_ = subtitleStreams_ = -1;
    firstAudioStream_ = firstVideoStream_ = firstSubtitleStream_ = -1;
    if (!ic_)
        return;
    if (ic_->iformat && (ic_->iformat->flags & AVFMT_NOFILE)) {
        fileSize_ = 0;
    } else {
        // A size given by the caller wins over asking the I/O layer. If the result is 0 or an
        // error, as with unseekable input, the size on disk is tried next.
        std::int64_t size = knownSize >= 0 ? knownSize : ic_->pb ? ff::avio_size(ic_->pb) : 0;
        fileSize_ = size < 0 ? 0 : size;
        std::int64_t onDisk = 0;
        if (fileSize_ == 0 && ic_->url && FileSizeOnDisk(FromEngineFileName(ic_->url), onDisk))
            fileSize_ = onDisk;
    }
    streamCount_ = static_cast<int>(ic_->nb_streams);
    programCount_ = static_cast<int>(ic_->nb_programs);
    audioStreams_ = videoStreams_ = subtitleStreams_ = 0;
    for (int i = 0; i < streamCount_; ++i) {
        // For streams ordered audio, video, audio this gives two audio streams with the first at
        // 0, and one video stream at 1. Kinds that do not occur keep a first index of -1.
        switch (ic_->streams[i]->codecpar->codec_type) {
        case AVMEDIA_TYPE_VIDEO:
            if (videoStreams_++ == 0)
                firstVideoStream_ = i;
            break;
        case AVMEDIA_TYPE_AUDIO:
            if (audioStreams_++ == 0)
                firstAudioStream_ = i;
            break;
        case AVMEDIA_TYPE_SUBTITLE:
            if (subtitleStreams_++ == 0)
                firstSubtitleStream_ = i;
            break;
        default:
            break;
        }
    }
}

// Reports a missing file as a warning but a bad index as an error; both set lastError_.
bool TCustomDecoder::CheckStreamIndex(int index) {
    if (!ic_) {
        Report(kDecoderLogWarning, "file not loaded.");
        return false;
    }
    if (index < 0 || index >= static_cast<int>(ic_->nb_streams)) {
        Report(kDecoderLogError, Format("stream index #%d is invalid.", index));
        return false;
    }
    return true;
}

bool TCustomDecoder::IsStreamOfType(int index, int type) {
    CheckLibs();
    return CheckStreamIndex(index) && ic_->streams[index]->codecpar->codec_type == type;
}

bool TCustomDecoder::IsAudioStream(int index) {
    return IsStreamOfType(index, AVMEDIA_TYPE_AUDIO);
}
bool TCustomDecoder::IsVideoStream(int index) {
    return IsStreamOfType(index, AVMEDIA_TYPE_VIDEO);
}
bool TCustomDecoder::IsSubtitleStream(int index) {
    return IsStreamOfType(index, AVMEDIA_TYPE_SUBTITLE);
}

bool TCustomDecoder::GetFileStreamInfo(TFileStreamInfo& info) {
    CheckLibs();
    // Cleared before the check, so a failed call leaves a default record and not old data.
    info = TFileStreamInfo{};
    if (!ic_) {
        Report(kDecoderLogWarning, "file not loaded.");
        return false;
    }
    info.StartTime = ic_->start_time;
    // Container times are in AV_TIME_BASE units, which are microseconds; an unknown duration
    // becomes -1.
    info.Duration = ic_->duration == AV_NOPTS_VALUE ? -1 : ic_->duration;
    info.BitRate = ClampBitRate(ic_->bit_rate);
    info.Year = MetadataNumber(ic_->metadata, "year");
    info.Track = MetadataNumber(ic_->metadata, "track");
    info.Title = MetadataValue(ic_->metadata, "title");
    info.Author = MetadataValue(ic_->metadata, "author");
    info.Copyright = MetadataValue(ic_->metadata, "copyright");
    info.Comment = MetadataValue(ic_->metadata, "comment");
    info.Album = MetadataValue(ic_->metadata, "album");
    info.Genre = MetadataValue(ic_->metadata, "genre");
    return true;
}

namespace {

// What the video and audio records share: language, codec text, times and bit rate.
template <typename Info> void FillCommon(Info& info, AVStream* st) {
    info.Language = MetadataValue(st->metadata, "language");
    info.CodecName = CodecDescription(st);
    info.BitRate = ClampBitRate(st->codecpar->bit_rate);
    // Unknown times stay at -1 in both units.
    if (st->start_time != AV_NOPTS_VALUE) {
        info.StartTime = st->start_time;
        info.StartTimeUs = ToMicroseconds(st->start_time, st->time_base);
    }
    if (st->duration != AV_NOPTS_VALUE) {
        info.Duration = st->duration;
        info.DurationUs = ToMicroseconds(st->duration, st->time_base);
    }
}

} // namespace

// Resolves a caller's index, where -1 means the first stream of the kind, and checks range and
// type. The returned stream belongs to the context and is valid only while that stays open; null
// means the reason has been reported.
AVStream* TCustomDecoder::QueriedStream(int index, int first, int type, const char* kind) {
    CheckLibs();
    if (!ic_) {
        Report(kDecoderLogWarning, "file not loaded.");
        return nullptr;
    }
    if (index == -1) {
        if (first < 0) {
            Report(kDecoderLogError, Format("no %s stream.", kind));
            return nullptr;
        }
        index = first;
    }
    if (index < 0 || index >= static_cast<int>(ic_->nb_streams)) {
        Report(kDecoderLogError, Format("stream index #%d is invalid.", index));
        return nullptr;
    }
    AVStream* st = ic_->streams[index];
    if (st->codecpar->codec_type != type) {
        Report(kDecoderLogError, Format("stream #%d is not %s stream.", index, kind));
        return nullptr;
    }
    return st;
}

bool TCustomDecoder::GetVideoStreamInfo(int index, TVideoStreamInfo& info) {
    info = TVideoStreamInfo{};
    AVStream* st = QueriedStream(index, firstVideoStream_, AVMEDIA_TYPE_VIDEO, "video");
    if (!st)
        return false;
    const AVCodecParameters* par = st->codecpar;
    FillCommon(info, st);
    info.Height = par->height;
    info.Width = par->width;
    // The container's aspect ratio takes precedence over the codec's. A zero denominator is
    // replaced by 0/1 so that av_q2d does not divide by zero.
    AVRational sar = st->sample_aspect_ratio.num ? st->sample_aspect_ratio : par->sample_aspect_ratio;
    if (sar.den == 0)
        sar = AVRational{0, 1};
    info.SampleAspectRatio = FromAV(sar);
    info.PixelAspect = static_cast<float>(av_q2d(sar));
    if (sar.num != 0) {
        int num = 0, den = 0;
        // For 720 by 576 with pixels of 16:15 this reduces 11520/8640 to 4:3. The products are
        // widened to 64 bits before multiplying.
        ff::av_reduce(&num, &den, static_cast<std::int64_t>(par->width) * sar.num,
                      static_cast<std::int64_t>(par->height) * sar.den, 1024 * 1024);
        info.DisplayAspectRatio = TRational{num, den};
        // A height of 0 leaves den at 0, which is reported as -1.
        info.DisplayAspect = den ? static_cast<float>(info.DisplayAspectRatio.ToDouble()) : -1.0f;
    }
    info.PixFmt = par->format;
    info.FrameRate =
        FromAV((st->avg_frame_rate.num && st->avg_frame_rate.den) ? st->avg_frame_rate : st->r_frame_rate);
    // The display matrix turns counterclockwise; phones store portrait video turned on its side.
    size_t matrixSize = 0;
    // Both side data functions are tested before use; without them, or with fewer than nine matrix
    // values, Rotation keeps its default.
    if (const uint8_t* matrix = ff::av_stream_get_side_data
                                    ? ff::av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &matrixSize)
                                    : nullptr;
        matrix && matrixSize >= 9 * sizeof(int32_t) && ff::av_display_rotation_get) {
        const double ccw = ff::av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
        // A matrix that cannot be inverted yields NaN, which must not reach lround.
        if (std::isfinite(ccw)) {
            // Rounds to the nearest quarter turn, flips the direction and brings it into 0 to 270:
            // -90 becomes 90, and 90 becomes -90 and then 270.
            const int cw = ((-static_cast<int>(std::lround(ccw / 90)) * 90) % 360 + 360) % 360;
            info.Rotation = cw;
        }
    }
    return true;
}

// An index of -1 selects the first audio stream, and a failed call leaves info at its defaults.
bool TCustomDecoder::GetAudioStreamInfo(int index, TAudioStreamInfo& info) {
    info = TAudioStreamInfo{};
    AVStream* st = QueriedStream(index, firstAudioStream_, AVMEDIA_TYPE_AUDIO, "audio");
    if (!st)
        return false;
    const AVCodecParameters* par = st->codecpar;
    FillCommon(info, st);
    info.Channels = par->ch_layout.nb_channels;
    info.SampleRate = par->sample_rate;
    info.SampleFormat = par->format;
    return true;
}

} // namespace ravel
