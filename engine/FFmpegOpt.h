// The option side of the transcoding core: one object per conversion task that parses
// option strings in the command-line tool's syntax and opens inputs and outputs. Every
// setting the tool keeps process-wide lives in the object, so tasks run side by side.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include "FFUtils.h"
#include "ravel/EngineError.h"
#include "ravel/FFLoad.h"
#include "ravel/ErrorText.h"

struct SwsContext;
struct SwrContext;

namespace ravel {

// The longest time an option may name, in microseconds (about 140 years): added to a file's
// timestamps, it cannot overflow.
constexpr int64_t kMaxTimeUs = INT64_C(1) << 52;

// A condition that would end the command-line tool: ends only the task.
class FFmpegException : public EngineError {
public:
    using EngineError::EngineError;
};

// The tool's option flags.
enum TOptionFlag : int {
    OPT_HAS_ARG = 0x1,
    OPT_BOOL = 0x2,
    OPT_EXPERT = 0x4,
    OPT_STRING = 0x8,
    OPT_VIDEO = 0x10,
    OPT_AUDIO = 0x20,
    OPT_INT = 0x80,
    OPT_FLOAT = 0x100,
    OPT_SUBTITLE = 0x200,
    OPT_INT64 = 0x400,
    OPT_EXIT = 0x800,
    OPT_DATA = 0x1000,
    OPT_PERFILE = 0x2000,
    OPT_OFFSET = 0x4000,
    OPT_SPEC = 0x8000,
    OPT_TIME = 0x10000,
    OPT_DOUBLE = 0x20000,
};

struct TSpecifierOpt {
    std::string specifier;
    std::string value;
};

struct TStreamMap {
    bool disabled = false;
    int file_index = -1;
    int stream_index = -1;
    std::string linklabel; // "[label]" of a complex filter graph output
};

// The tool's per-file option context: one per input or output being opened.
struct TOptionsContext {
    int64_t start_time = AV_NOPTS_VALUE;
    int64_t recording_time = INT64_MAX;
    int64_t stop_time = INT64_MAX;
    int64_t limit_filesize = 0;
    int64_t input_ts_offset = 0;
    int64_t timestamp = AV_NOPTS_VALUE;
    float mux_preload = 0.0f;
    float mux_max_delay = 0.7f;
    int rate_emu = 0;
    int shortest = 0;
    int video_disable = 0, audio_disable = 0, subtitle_disable = 0, data_disable = 0;
    int chapters_input_file = INT32_MAX;
    std::string format;
    std::string timestamp_text;

    std::vector<TSpecifierOpt> codec_names, audio_channels, audio_sample_rate, frame_rates, frame_sizes,
        frame_pix_fmts, sample_fmts, channel_layouts, ts_scale, max_frames, bitstream_filters, codec_tags,
        qscale, forced_key_frames, frame_aspect_ratios, filters, copy_initial_nonkeyframes, copy_prior_start,
        top_field_first, intra_matrices, inter_matrices, pass, passlogfiles, dump_attachment, rc_overrides,
        force_fps, reinit_filters, fix_sub_duration, metadata_map, metadata;
    std::vector<TStreamMap> stream_maps;
    std::vector<std::string> attachments;
    std::vector<std::pair<int, int>> streamid; // output stream index → id
    struct TChannelMap {
        int file = -1, stream = -1, channel = -1; // channel -1: a silent channel
        int ofile = -1, ostream = -1;
    };
    std::vector<TChannelMap> channel_maps;
};

class TCustomFFmpegOpt;

using TOptionHandler = int (TCustomFFmpegOpt::*)(TOptionsContext* o, const std::string& opt,
                                                 const std::string& arg);

// The object's global settings (the tool's process-wide variables).
struct TFFmpegSettings {
    float audio_drift_threshold = 0.1f;
    float dts_delta_threshold = 10.0f;
    float dts_error_threshold = 3600.0f * 30.0f;
    int audio_volume = 256;
    int audio_sync_method = 0;
    int video_sync_method = -1; // auto
    int do_deinterlace = 0;
    int do_pkt_dump = 0, do_hex_dump = 0;
    int copy_ts = 0;
    int copy_tb = -1;
    int exit_on_error = 0;
    int print_stats = 1;
    int qp_hist = 0;
    int frame_bits_per_raw_sample = 0;
    int intra_only = 0;
    int file_overwrite = 0, no_file_overwrite = 0;
    int video_discard = 0;
    int intra_dc_precision = 8;
    int do_psnr = 0;
    int input_sync = 0;
    int do_benchmark = 0;
    int strict = 1;
    int32_t read_timeout_ms = 30000;
    int32_t write_timeout_ms = 30000;
    int64_t progress_interval_us = 500000;
    int64_t preview_interval_us = 100000;
    bool pipeline = true; // false: decoders and encoders run on the task's thread
    std::string vstats_filename;
};

using TOptionTarget =
    std::variant<std::monostate, TOptionHandler, int TFFmpegSettings::*, float TFFmpegSettings::*,
                 std::string TOptionsContext::*, int TOptionsContext::*, int64_t TOptionsContext::*,
                 float TOptionsContext::*, std::vector<TSpecifierOpt> TOptionsContext::*>;

struct TOptionDef {
    const char* name;
    int flags;
    TOptionTarget target;
    const char* help;
    const char* argname;
};

// The option store: the AVOption sets collected by RouteOption and the parse result.
class TFFOptions {
public:
    struct TEntry {
        const TOptionDef* def;
        std::string name; // as written, stream specifier included
        std::string arg;
    };
    TFFOptions();
    ~TFFOptions();
    TFFOptions(const TFFOptions&) = delete;
    TFFOptions& operator=(const TFFOptions&) = delete;

    void Init();
    void Free();
    void Reset();
    void FinishGroup();
    void MergeCurrentIntoGroup();
    // 0, AVERROR_OPTION_NOT_FOUND or another negative code; error text in *error.
    int RouteOption(const std::string& name, const std::string& value, std::string* error);

    int sws_flags = 4; // bicubic
    // Current sets, filled while tokens are read.
    AVDictionary* format_opts = nullptr;
    AVDictionary* codec_opts = nullptr;
    SwsContext* sws_opts = nullptr;
    SwrContext* swr_opts = nullptr;
    // The parse result.
    std::vector<TEntry> global_group, file_group;
    AVDictionary* group_format_opts = nullptr;
    AVDictionary* group_codec_opts = nullptr;
    SwsContext* group_sws_opts = nullptr;
    SwrContext* group_swr_opts = nullptr;
    AVDictionary* group_sws_dict = nullptr; // "sws_flags" and scaler options, as text
    AVDictionary* sws_dict = nullptr;
    AVDictionary* swr_dict = nullptr;
    AVDictionary* group_swr_dict = nullptr;
};

// Codec options meant for one stream: specifiers matched, type prefixes honoured.
AVDictionary* FilterCodecOpts(AVDictionary* opts, AVCodecID codec_id, AVFormatContext* s, AVStream* st,
                              const AVCodec* codec);

// A number in an option value as the parser checked it (decimal, "0x"/"$" hex); 0 when none.
int64_t OptionNumber(const std::string& text);

// "-intra_matrix"/"-inter_matrix": 64 comma-separated coefficients, each 1 to 255.
bool ParseMatrixCoeffs(const std::string& text, uint16_t coeffs[64], std::string& error);
// "-rc_override": start,end,q items separated by "/" (q > 0 a quantiser, else -q percent).
bool ParseRcOverrides(const std::string& text, std::vector<RcOverride>& overrides, std::string& error);

// Tokenises by the Microsoft C run-time rules for command-line arguments.
std::vector<std::string> TokenizeOptions(const std::string& text);

// ------------------------------------------------------------------------------------
// Opening state: inputs, outputs and their streams.

class TOutputStream;
struct TComplexGraph;

// What the frames entering a filter graph look like: the graph is built for them, and frames
// that differ (a new size, rate or channel layout mid-stream) have it built again.
struct TFrameParams {
    bool known = false;
    int width = 0, height = 0, format = -1; // video; format is the pixel or sample format
    AVRational sar{0, 1};
    int sample_rate = 0; // audio
    std::string layout;  // audio, as libavfilter writes it ("stereo", "5.1(side)", "3 channels")
    // A frame that a graph built for these parameters cannot take as it is.
    bool Differs(const TFrameParams& frame) const {
        return format != frame.format || width != frame.width || height != frame.height ||
               sample_rate != frame.sample_rate || layout != frame.layout;
    }
};

struct TInputFile {
    AVFormatContext* ctx = nullptr;
    AVIOContext* customIO = nullptr; // a registered protocol's I/O, closed with the file
    std::string fileName;
    int ist_index = 0; // first stream in inputStreams
    int nb_streams = 0;
    int64_t ts_offset = 0;  // AV_TIME_BASE
    int64_t join_shift = 0; // where this input starts in a joined output, AV_TIME_BASE
    int64_t start_time = AV_NOPTS_VALUE;
    int64_t recording_time = INT64_MAX;
    int64_t duration = AV_NOPTS_VALUE; // AV_TIME_BASE, of the file
    bool eof = false;
    bool eagain = false;
    bool rate_emu = false;
    int64_t start_wall = 0;
    // How far reading got, to tell a source that ends early from one that is complete.
    int64_t ts_origin = 0;            // -itsoffset: where the input's start lands, AV_TIME_BASE
    int64_t last_ts = AV_NOPTS_VALUE; // end of the furthest packet read (offset timeline)
    bool duration_declared = false;   // the container states its length (not an estimate)
    std::string local_path;           // the file on disk; empty for URLs and engine-served inputs
    bool engine_served = false;       // -f waveinput: any negative read is its normal end
    int64_t size_at_open = -1;
};

struct TInputStream {
    int file_index = 0;
    AVStream* st = nullptr;
    bool discard = true;
    bool decoding_needed = false;
    const AVCodec* dec = nullptr;
    AVCodecContext* dec_ctx = nullptr;
    AVDictionary* decoder_opts = nullptr;
    double ts_scale = 1.0;
    AVRational framerate{0, 1};
    int64_t next_dts = AV_NOPTS_VALUE; // AV_TIME_BASE
    int64_t next_pts = AV_NOPTS_VALUE; // stream time base, for frames without time
    bool saw_first_ts = false;
    bool eof_sent = false;
    int64_t filter_in_rescale_delta_last = AV_NOPTS_VALUE;
    int last_sample_rate = 0;      // of the last audio frame: a new rate restarts the rescaling
    int reinit_filters = -1;       // -reinit_filter: 0 keeps the graphs when frames change
    bool fix_sub_duration = false; // -fix_sub_duration: a subtitle ends where the next begins
    AVSubtitle held_sub{};         // the subtitle waiting for the next one (worker thread)
    int64_t held_sub_pts = 0;      // AV_TIME_BASE
    bool held_sub_valid = false;
    std::vector<TOutputStream*> outputs; // consumers, current group only
};

struct TOutputFile {
    AVFormatContext* ctx = nullptr;
    AVIOContext* customIO = nullptr;
    AVDictionary* opts = nullptr; // muxer options
    std::string fileName;
    int ost_index = 0;
    int nb_streams = 0;
    int64_t recording_time = INT64_MAX; // AV_TIME_BASE
    int64_t start_time = AV_NOPTS_VALUE;
    int64_t limit_filesize = 0;
    bool shortest = false;
    bool header_written = false;
    bool opened_file = false; // the file was created by us (delete when left empty)
    bool was_absent = false;  // nothing was at the name before the opening created the file
};

// One output stream. When joining, each group of inputs has its own records that share
// the muxer stream and encoder of the group-0 record (owner).
class TOutputStream {
public:
    int file_index = 0;
    int index = 0; // stream index in the muxer
    int group = 0;
    TOutputStream* owner = this;
    TInputStream* ist = nullptr;
    AVStream* st = nullptr;
    AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
    const AVCodec* enc = nullptr;
    AVCodecContext* enc_ctx = nullptr;
    AVDictionary* encoder_opts = nullptr;
    AVDictionary* sws_dict = nullptr;
    AVDictionary* swr_dict = nullptr;
    bool stream_copy = false;
    bool encoding_needed = false;
    bool encoder_opened = false;
    bool finished = false;
    bool flushed = false;

    // From the options.
    AVRational frame_rate{0, 1};
    bool force_fps = false;
    int64_t max_frames = INT64_MAX;
    double qscale = -1;
    std::string avfilter; // -vf / -af chain
    std::string forced_keyframes;
    std::vector<int64_t> forced_kf_times; // µs of the output, ascending
    std::size_t forced_kf_index = 0;
    float frame_aspect_ratio = 0;
    int width = 0, height = 0; // -s
    AVPixelFormat pix_fmt = AV_PIX_FMT_NONE;
    int sample_rate = 0, channels = 0;
    AVSampleFormat sample_fmt = AV_SAMPLE_FMT_NONE;
    uint64_t channel_layout = 0;
    uint32_t codec_tag = 0;
    bool copy_initial_nonkeyframes = false;
    bool copy_prior_start = false;
    std::vector<AVBSFContext*> bsfs;
    std::string bsf_names;
    int top_field_first = -1;
    std::vector<int> channel_map; // -map_channel: source channel per output channel, -1 silent

    // Filtering (encoded streams): source → libavfilter parts with native filters between.
    struct TFilterStage {
        AVFilterGraph* graph = nullptr;
        AVFilterContext* src = nullptr;
        AVFilterContext* sink = nullptr;
    };
    std::vector<TFilterStage> stages;
    std::vector<std::unique_ptr<TNativeVideoFilter>> natives; // between stages[i] and stages[i+1]
    bool filter_configured = false;
    TFrameParams filter_in; // what the graph was built for
    bool even_size = false; // an odd picture is cut to this even size for the encoder
    int even_size_w = 0, even_size_h = 0;
    TComplexGraph* complex = nullptr; // fed by this graph's output complexOut instead of ist
    int complexOut = -1;

    // Timing (owner's record is authoritative).
    int64_t sync_opts = 0;    // next frame's pts in encoder time base
    int64_t frame_number = 0; // frames handed to the encoder / copied packets
    int64_t packets_written = 0;
    int64_t last_mux_dts = AV_NOPTS_VALUE;
    std::atomic<int64_t> cur_time_us{AV_NOPTS_VALUE}; // end of the last written packet, µs of the output
    int64_t first_pts = AV_NOPTS_VALUE;
    int64_t data_size = 0;
    std::atomic<double> quality{-1}; // written by the encoder's thread
    uint64_t error[3] = {}, error_sum[3] = {}; // squared errors: the last picture's, all pictures'
    bool error_known = false;
    bool got_output = false;
    int64_t nb_dup = 0, nb_drop = 0;
    bool seen_keyframe = false;
    std::string logfile_prefix;
    FILE* logfile = nullptr;
};

// A -filter_complex graph: its labelled or unlabelled input and output pads, bound to
// input streams and output streams at output opening, built at transcode start.
struct TComplexGraph {
    std::string desc;
    AVFilterGraph* graph = nullptr;
    struct TIn {
        std::string label;
        AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
        TInputStream* ist = nullptr;
        AVFilterContext* src = nullptr;
        TFrameParams params; // what the source was built for
    };
    struct TOut {
        std::string label;
        AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
        TOutputStream* ost = nullptr;
        AVFilterContext* sink = nullptr;
    };
    std::vector<TIn> ins;
    std::vector<TOut> outs;
};

class TCustomFFmpegOpt {
public:
    TCustomFFmpegOpt();
    virtual ~TCustomFFmpegOpt();
    TCustomFFmpegOpt(const TCustomFFmpegOpt&) = delete;
    TCustomFFmpegOpt& operator=(const TCustomFFmpegOpt&) = delete;

    void InitOptionTable();
    static const std::vector<TOptionDef>& OptionTable();
    static const TOptionDef* FindOption(const std::string& name);

    // 0 or a negative AVERROR code with ErrorText() set.
    int ParseOptions(TOptionsContext* o, const std::string& options, const std::string& context,
                     const std::string& presets = "");
    // Input index ≥ 0, or a negative code with ErrorText() set.
    int OpenInput(const std::string& fileName, const std::string& options, const std::string& presets = "");
    int OpenOutput(const std::string& fileName, const std::string& options, const std::string& presets = "",
                   bool join = false);

    const std::string& ErrorText() const { return errorText_; }
    TFFmpegSettings& Settings() { return settings_; }
    bool Joining() const { return join_; }
    int64_t ExpectedDuration() const { return expectedDuration_; }
    int InputCount() const;
    int OutputCount() const;

    // A queued task holds no files: its opening is closed and the successful OpenInput and
    // OpenOutput calls are made again when it runs. Only an opening that touches nothing but
    // files on disk can be closed; a stream, a pipe, a protocol or a side effect keeps it open.
    bool CanCloseOpening() const;
    // Frees inputs, outputs, streams and codecs; an output file the opening created and left
    // empty is removed.
    void CloseOpening();
    bool OpeningClosed() const { return openingClosed_; }
    // 0, or a negative code with ErrorText() set (may throw FFmpegException like the calls).
    int ReopenOpening();

    // The owner may install it: runs after an input is opened, before stream analysis.
    std::function<void(AVFormatContext*)> OnBeforeFindStreamInfo;

    // The parser's last-error text, one per thread (a parse runs on one thread).
    static std::string& LastParseError();

protected:
    // The run's first step: the closed opening made again; false when a stop broke it off.
    // Throws FFmpegException with the opening's message when it fails.
    bool OpenForRun();

    virtual int AddFrameHook(const std::string& arg) = 0;
    virtual void SetHookBitsPerPixel(int bits) = 0;

    // Option writing.
    int WriteOption(TOptionsContext* o, const TOptionDef& po, const std::string& opt, const std::string& arg);
    int ParseOption(TOptionsContext* o, const std::string& opt, const std::string& arg);
    int ApplyGroup(TOptionsContext* o, const std::vector<TFFOptions::TEntry>& group, const std::string& name);
    int SplitCommandLine(const std::vector<std::string>& tokens);
    int ParsePresets(TOptionsContext* o, const std::string& presets);
    void Fail(const std::string& message); // logs at fatal and throws FFmpegException
    // Loads the device or filter libraries the task turns out to need; Fail()s with the
    // loader's message when they cannot be loaded.
    void NeedLibraries(TLibrarySet set);

    // Handlers of the option table.
    int OptIgnored(TOptionsContext*, const std::string&, const std::string&);
    int OptRefused(TOptionsContext*, const std::string&, const std::string&);
    int OptNoEffect(TOptionsContext*, const std::string&, const std::string&);
    int OptIsync(TOptionsContext*, const std::string&, const std::string&);
    int OptLoglevel(TOptionsContext*, const std::string&, const std::string&);
    int OptMap(TOptionsContext*, const std::string&, const std::string&);
    int OptMapChannel(TOptionsContext*, const std::string&, const std::string&);
    int OptMetadata(TOptionsContext*, const std::string&, const std::string&);
    int OptRecordingTimestamp(TOptionsContext*, const std::string&, const std::string&);
    int OptTarget(TOptionsContext*, const std::string&, const std::string&);
    int OptAlias(TOptionsContext*, const std::string&, const std::string&);
    int OptVsync(TOptionsContext*, const std::string&, const std::string&);
    int OptQscale(TOptionsContext*, const std::string&, const std::string&);
    int OptProfile(TOptionsContext*, const std::string&, const std::string&);
    int OptFilterComplex(TOptionsContext*, const std::string&, const std::string&);
    int OptAttach(TOptionsContext*, const std::string&, const std::string&);
    int OptRemovedCrop(TOptionsContext*, const std::string&, const std::string&);
    int OptRemovedPad(TOptionsContext*, const std::string&, const std::string&);
    int OptSameq(TOptionsContext*, const std::string&, const std::string&);
    int OptTimecode(TOptionsContext*, const std::string&, const std::string&);
    int OptVstats(TOptionsContext*, const std::string&, const std::string&);
    int OptVstatsFile(TOptionsContext*, const std::string&, const std::string&);
    int OptStreamid(TOptionsContext*, const std::string&, const std::string&);
    int OptBitrate(TOptionsContext*, const std::string&, const std::string&);
    int OptChannelLayout(TOptionsContext*, const std::string&, const std::string&);
    int OptDeinterlace(TOptionsContext*, const std::string&, const std::string&);
    int OptProgress(TOptionsContext*, const std::string&, const std::string&);
    int OptVideoChannel(TOptionsContext*, const std::string&, const std::string&);
    int OptVideoStandard(TOptionsContext*, const std::string&, const std::string&);
    int OptMaxAlloc(TOptionsContext*, const std::string&, const std::string&);
    int OptCpuflags(TOptionsContext*, const std::string&, const std::string&);
    int OptTimeSeconds(TOptionsContext*, const std::string&, const std::string&);
    int OptVhook(TOptionsContext*, const std::string&, const std::string&);
    int OptHookBits(TOptionsContext*, const std::string&, const std::string&);
    int OptPresetFile(TOptionsContext*, const std::string&, const std::string&);

    // Opening helpers (FFmpegOpen.cpp).
    int64_t SeekToStart(const TOptionsContext& o, AVFormatContext* ic, const std::string& fileName);
    void AddInputStreams(const TOptionsContext& o, AVFormatContext* ic);
    void DropInputStreamsFrom(std::size_t first);
    void AddStreamParameterOptions(const TOptionsContext& o, const AVInputFormat* fmt, bool custom,
                                   AVDictionary** format_opts);
    TOutputStream* NewOutputStream(TOptionsContext* o, AVFormatContext* oc, AVMediaType type,
                                   int source_index, int file_index);
    void SetVideoOptions(TOptionsContext* o, AVFormatContext* oc, AVStream* st, TOutputStream* ost);
    void SetAudioOptions(TOptionsContext* o, AVFormatContext* oc, AVStream* st, TOutputStream* ost,
                         int source_index, int file_index);
    void CloseOutputFile(TOutputFile& of, bool deleteWhenEmpty);
    int JoinSetup(TOptionsContext* o, int output_index);
    void ChooseAutomaticStreams(TOptionsContext* o, AVFormatContext* oc, int file_index, int first_input,
                                int last_input);
    void FreeOpening();      // inputs, outputs and streams
    int BindComplexGraphs(); // FFmpegOpen.cpp: pads of new -filter_complex graphs to input streams
    void AddAttachment(AVFormatContext* oc, const std::string& path, int file_index);
    void DumpAttachment(AVStream* st, const std::string& name, int file_index);
    void DumpPendingAttachments(const std::string& outputName);
    void WriteAttachment(AVStream* st, const std::string& fileName);
    int CheckOutputTarget(const std::string& fileName);
    void BindComplexOutput(TOptionsContext* o, AVFormatContext* oc, TComplexGraph& g, int out,
                           int file_index);
    void MapOutputStreams(TOptionsContext& o, AVFormatContext* oc, int file_index, bool joining);
    void CopyOutputMetadata(const TOptionsContext& o, AVFormatContext* oc, std::size_t firstNewStream);
    void CopyChapters(const TOptionsContext& o, AVFormatContext* oc, bool joining);

public:
    // Clocks of the current blocking read / write (µs of the wall clock, INT64_MAX none).
    std::atomic<int64_t> readClock_{INT64_MAX};
    std::atomic<int64_t> writeClock_{INT64_MAX};
    std::atomic<bool> stopRequested_{false};

protected:
    TFFmpegSettings settings_;
    TFFOptions options_;
    std::string errorText_;
    bool tableBuilt_ = false;

    std::vector<std::unique_ptr<TInputFile>> inputFiles_;
    std::vector<std::unique_ptr<TInputStream>> inputStreams_;
    std::vector<std::unique_ptr<TOutputFile>> outputFiles_;
    std::vector<std::unique_ptr<TOutputStream>> outputStreams_;
    std::vector<std::string> filterComplex_; // descriptions not yet bound
    std::vector<std::unique_ptr<TComplexGraph>> complexGraphs_;
    bool join_ = false;
    int streamsPerGroup_ = 0;
    int64_t expectedDuration_ = -1;
    int64_t longestInputDuration_ = 0;
    bool hookModulesPresent_ = false;
    AVIOContext* progressAvio_ = nullptr;
    FILE* vstatsFile_ = nullptr;
    struct TPendingDump {
        int file_index, stream_index;
        std::string name; // the attachment's own tag, a plain file name
    };
    std::vector<TPendingDump> pendingDumps_; // written beside the first output
    AVIOInterruptCB readInterrupt_{};
    AVIOInterruptCB writeInterrupt_{};

private:
    int OpenInputNow(const std::string& fileName, const std::string& options, const std::string& presets);
    int OpenOutputNow(const std::string& fileName, const std::string& options, const std::string& presets,
                      bool join);
    struct TOpenCall {
        bool output;
        std::string fileName, options, presets;
        bool join;
    };
    std::vector<TOpenCall> openCalls_; // the calls that succeeded, in order
    bool openingClosed_ = false;
    bool replaying_ = false;
    bool dumpsAttachments_ = false; // -dump_attachment writes files while opening
};

} // namespace ravel
