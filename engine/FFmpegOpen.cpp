// Opening inputs and outputs: the tool's input opening, output creation, stream selection
// and mapping, metadata and chapters, "-target", and the set-up of joining.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
}

#include "AVCodecStubs.h"
#include "AVFilterStubs.h"
#include "AVFormatStubs.h"
#include "AVUtilStubs.h"
#include "FFmpegLog.h"
#include "FFmpegOpt.h"
#include <sys/stat.h>

namespace ravel {
namespace {

// Opens the inputs and outputs of a transcoding task, filling inputFiles_, inputStreams_,
// outputFiles_ and outputStreams_ for the run. Inputs must be opened before the outputs that use
// them, because mapping, metadata, chapters and joining look them up by index. Each successful
// OpenInput or OpenOutput is recorded in openCalls_, so CloseOpening can free everything and
// ReopenOpening can replay the calls in order. FFmpeg polls the two interrupt callbacks during
// blocking I/O; they compare readClock_ and writeClock_, set around each blocking open, with the
// timeouts. INT64_MAX in a clock means that nothing is being timed.
int ReadInterruptCallback(void* opaque) {
    auto* self = static_cast<TCustomFFmpegOpt*>(opaque);
    // A stop is tested before the clock, so it breaks a read even when no timeout is set or no
    // timed operation is under way.
    if (self->stopRequested_) {
        EngineLog(AV_LOG_INFO, "reading/writing broken\n");
        return 1;
    }
    // INT64_MAX marks an idle clock, and a timeout of zero or less means no limit. Both leave
    // without an interrupt.
    int64_t clock = self->readClock_;
    int timeout = self->Settings().read_timeout_ms;
    if (clock == INT64_MAX || timeout <= 0)
        return 0;
    // The clock is in microseconds and the setting in milliseconds: 5000 ms allows 5000000. The
    // cast comes before the multiplication, since a long timeout times 1000 would overflow an int.
    // A clock of 0 makes the difference the whole time since 1970, which exceeds every int number
    // of milliseconds, so zeroing the clock breaks the read at the next poll.
    if (ff::av_gettime() - clock <= static_cast<int64_t>(timeout) * 1000)
        return 0;
    EngineLog(AV_LOG_INFO, clock == 0 ? "connecting/reading canceled\n" : "connecting/reading timeout\n");
    return 1;
}

// Returns 1 to make FFmpeg abandon a blocking write, 0 to let it go on. OpenOutputNow stores it in
// each output's context, with the same clock convention as the read side but a different answer to
// a stop request.
int WriteInterruptCallback(void* opaque) {
    auto* self = static_cast<TCustomFFmpegOpt*>(opaque);
    int64_t clock = self->writeClock_;
    // A stopped task still writes its end, so a stop breaks only a write that stalls.
    if (self->stopRequested_ && clock != INT64_MAX && clock != 0 && ff::av_gettime() - clock > 1000000) {
        EngineLog(AV_LOG_INFO, "reading/writing broken\n");
        return 1;
    }
    // The configured timeout holds whether or not a stop was requested. With a stop pending, the
    // one-second test above has already had its say.
    int timeout = self->Settings().write_timeout_ms;
    if (clock == INT64_MAX || timeout <= 0)
        return 0;
    if (ff::av_gettime() - clock <= static_cast<int64_t>(timeout) * 1000)
        return 0;
    EngineLog(AV_LOG_INFO, clock == 0 ? "connecting/writing canceled\n" : "connecting/writing timeout\n");
    return 1;
}

// The value of the last entry whose specifier matches st ("" matches every stream).
const std::string* MatchPerStream(const std::vector<TSpecifierOpt>& list, AVFormatContext* s, AVStream* st) {
    // The whole list is walked, so later entries win: with "-c copy -c:v libx264" a video stream
    // matches both and gets libx264, while the reverse order gives it "copy". The result points
    // into the list and is valid only while the list is unchanged. Null means that no entry
    // matches, which callers take as option not given.
    const std::string* found = nullptr;
    for (const auto& e : list) {
        int r = ff::avformat_match_stream_specifier(s, st, e.specifier.c_str());
        if (r > 0)
            found = &e.value;
        else if (r < 0)
            throw FFmpegException(Format("Invalid stream specifier: %s.", e.specifier.c_str()));
    }
    return found;
}

// The last entry written for a media type ("v", "a", "s", "d") without any other specifier.
const std::string* MatchPerType(const std::vector<TSpecifierOpt>& list, const char* type) {
    // The specifier is compared as plain text, so asking for "v" finds "-c:v" but neither "-c" nor
    // "-c:v:0". That makes it usable before any stream exists, when MatchPerStream has nothing to
    // match against.
    const std::string* found = nullptr;
    for (const auto& e : list)
        if (e.specifier == type)
            found = &e.value;
    return found;
}

// Resolves a name in two steps, first as the name of an encoder or decoder, then as the name of a
// codec. It returns a codec of the wanted media type or throws, so callers use the result without
// a null check.
const AVCodec* FindCodecOrDie(const std::string& name, AVMediaType type, bool encoder) {
    const char* kind = encoder ? "encoder" : "decoder";
    const AVCodec* c = encoder ? ff::avcodec_find_encoder_by_name(name.c_str())
                               : ff::avcodec_find_decoder_by_name(name.c_str());
    if (!c) {
        // A codec name such as "h264" need not be the name of an encoder. Its descriptor gives the
        // codec id, and FFmpeg's default encoder or decoder for that id is taken. The verbose
        // message tells which one was picked.
        if (const AVCodecDescriptor* d = ff::avcodec_descriptor_get_by_name(name.c_str())) {
            c = encoder ? ff::avcodec_find_encoder(d->id) : ff::avcodec_find_decoder(d->id);
            if (c)
                EngineLog(AV_LOG_VERBOSE, "Matched %s '%s' for codec '%s'.\n", kind, c->name, d->name);
        }
    }
    if (!c) {
        std::string msg = Format("Unknown %s '%s'", kind, name.c_str());
        EngineLog(AV_LOG_FATAL, "%s\n", msg.c_str());
        throw FFmpegException(msg);
    }
    // Catches a codec applied to the wrong kind of stream, for example "-c:a libx264", before a
    // context is allocated for it.
    if (c->type != type) {
        std::string msg = Format("Invalid %s type '%s'", kind, name.c_str());
        EngineLog(AV_LOG_FATAL, "%s\n", msg.c_str());
        throw FFmpegException(msg);
    }
    return c;
}

// Tells whether a demuxer has a private option of this name. A null format, or one without private
// options, has none.
bool HasPrivOption(const AVInputFormat* f, const char* name) {
    if (!f || !f->priv_class)
        return false;
    // No demuxer instance exists yet. With AV_OPT_SEARCH_FAKE_OBJ the search needs only something
    // that starts with a class pointer, and the address of this local variable serves as that.
    const AVClass* c = f->priv_class;
    return ff::av_opt_find(&c, name, nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ) != nullptr;
}

// The same lookup for a muxer, used before "preload" is put among an output's options.
bool HasPrivOption(const AVOutputFormat* f, const char* name) {
    if (!f || !f->priv_class)
        return false;
    const AVClass* c = f->priv_class;
    return ff::av_opt_find(&c, name, nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ) != nullptr;
}

// Closes a format context's I/O the way it was opened.
void CloseIO(AVFormatContext* ctx, AVIOContext*& custom) {
    // A null custom means that there is nothing of this kind to close. The context's pb is cleared
    // first, so that it does not keep pointing at I/O that is gone when the context is freed
    // later.
    if (custom) {
        if (ctx)
            ctx->pb = nullptr;
        CloseProtocolIO(&custom);
    }
}

// The file on disk a name stands for; empty for URLs and names served by the engine.
std::string LocalPath(const std::string& name) {
    // Protocols served by the engine are looked up before FFmpeg's own, the same precedence the
    // opening code uses.
    if (FindProtocolForUrl(name.c_str()))
        return "";
    // FFmpeg reports "file" for plain paths as well as for names with the "file:" prefix. Other
    // protocols, and names it cannot place, give the empty result.
    const char* proto = ff::avio_find_protocol_name(name.c_str());
    if (!proto || std::strcmp(proto, "file") != 0)
        return "";
    // "file:/tmp/a.mp4" becomes "/tmp/a.mp4". The result goes to stat and std::filesystem, which
    // know nothing of the prefix.
    return name.rfind("file:", 0) == 0 ? name.substr(5) : name;
}

} // namespace

// Releases everything the open calls built and leaves the lists empty. Stream records go before
// the format contexts, because they hold AVStream pointers owned by those contexts. openCalls_ is
// left alone, which is what makes a replay possible.
void TCustomFFmpegOpt::FreeOpening() {
    for (auto& ost : outputStreams_) {
        // Copies made by JoinSetup name the first group's stream as their owner. Only a stream
        // that owns itself frees the encoder and the bitstream filters, so that shared ones are
        // not freed once per group.
        if (ost->owner == ost.get()) {
            ff::avcodec_free_context(&ost->enc_ctx);
            for (AVBSFContext*& b : ost->bsfs)
                ff::av_bsf_free(&b);
        }
        // The dictionaries are separate copies in each record, joined ones included, so they are
        // freed whoever the owner is.
        ff::av_dict_free(&ost->encoder_opts);
        ff::av_dict_free(&ost->sws_dict);
        ff::av_dict_free(&ost->swr_dict);
        if (ost->logfile)
            std::fclose(ost->logfile);
    }
    outputStreams_.clear();
    // Passing false keeps empty files on disk here. CloseOpening removes the ones it may remove
    // afterwards.
    for (auto& of : outputFiles_)
        CloseOutputFile(*of, false);
    outputFiles_.clear();
    for (auto& ist : inputStreams_) {
        ff::avcodec_free_context(&ist->dec_ctx);
        ff::av_dict_free(&ist->decoder_opts);
        // held_sub holds allocated data only while the flag is set; freeing it at other times
        // would work on contents that were never filled in.
        if (ist->held_sub_valid)
            ff::avsubtitle_free(&ist->held_sub);
    }
    inputStreams_.clear();
    for (auto& f : inputFiles_) {
        // Custom I/O is not closed by avformat_close_input, so its pointer is kept aside and
        // closed after the demuxer that was using it.
        if (f->customIO) {
            AVIOContext* io = f->customIO;
            ff::avformat_close_input(&f->ctx);
            CloseProtocolIO(&io);
        } else {
            ff::avformat_close_input(&f->ctx);
        }
    }
    inputFiles_.clear();
    // These entries refer to inputs by index, and after the clear above such an index would mean a
    // different input.
    pendingDumps_.clear();
    for (auto& g : complexGraphs_)
        ff::avfilter_graph_free(&g->graph);
    complexGraphs_.clear();
    filterComplex_.clear();
    if (progressAvio_)
        ff::avio_closep(&progressAvio_);
    if (vstatsFile_) {
        std::fclose(vstatsFile_);
        vstatsFile_ = nullptr;
    }
}

// Closes one output and frees its context. It may be called again on the same record, since a null
// ctx returns at once. deleteWhenEmpty is for failed openings, which should not leave a zero-byte
// file behind.
void TCustomFFmpegOpt::CloseOutputFile(TOutputFile& of, bool deleteWhenEmpty) {
    if (!of.ctx)
        return;
    // Muxers with AVFMT_NOFILE do their own I/O, so pb is not ours to close. The I/O is closed
    // before the context because pb is reached through it.
    if (!(of.ctx->oformat->flags & AVFMT_NOFILE)) {
        if (of.customIO)
            CloseIO(of.ctx, of.customIO);
        else if (of.ctx->pb)
            ff::avio_closep(&of.ctx->pb);
    }
    ff::avformat_free_context(of.ctx);
    of.ctx = nullptr;
    ff::av_dict_free(&of.opts);
    // opened_file is set only when avio_open2 succeeded for this record, so a file that this
    // output never opened is not touched. A file with any content stays, and errors from the file
    // system are ignored.
    if (deleteWhenEmpty && of.opened_file) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(of.fileName, ec) &&
            std::filesystem::file_size(of.fileName, ec) == 0)
            std::filesystem::remove(of.fileName, ec);
    }
}

// ------------------------------------------------------------------------------------
// Inputs.

// The initial seek of an input with "-ss"; returns where the input starts (AV_TIME_BASE).
int64_t TCustomFFmpegOpt::SeekToStart(const TOptionsContext& o, AVFormatContext* ic,
                                      const std::string& fileName) {
    // Positions given by the user count from the beginning of the material, while the demuxer's
    // may start elsewhere. With "-ss 10" and a file starting at 1.4 s, the timestamp is 11.4 s.
    // Without "-ss" it is just the file's own start.
    int64_t timestamp = o.start_time == AV_NOPTS_VALUE ? 0 : o.start_time;
    if (ic->start_time != AV_NOPTS_VALUE)
        timestamp = SatAdd(timestamp, ic->start_time);
    // Without "-ss", or with "-ss 0", no seek is made, so inputs that cannot seek still open.
    if (o.start_time != AV_NOPTS_VALUE && o.start_time != 0) {
        int64_t seek = timestamp;
        // Formats flagged AVFMT_SEEK_TO_PTS seek by presentation time and need no correction.
        if (!(ic->iformat->flags & AVFMT_SEEK_TO_PTS)) {
            // seeking by dts lands a little late: step back as the tool's successors do
            bool dts_heuristic = false;
            for (unsigned i = 0; i < ic->nb_streams; ++i)
                if (ic->streams[i]->codecpar->video_delay)
                    dts_heuristic = true;
            // The step is 3 * 1000000 / 23 = 130434 microseconds, about 0.13 s. It changes only
            // the seek target; the returned timestamp stays at the requested position.
            if (dts_heuristic)
                seek -= 3 * AV_TIME_BASE / 23;
        }
        // The clock runs only around the blocking call, so that the read timeout applies to the
        // seek and not to the work between calls.
        readClock_ = ff::av_gettime();
        // Any position up to the target is acceptable and none after it, since max equals the
        // target. The seek therefore lands at or before the wanted place. A failure is only a
        // warning, and the input is still used.
        int r = ff::avformat_seek_file(ic, -1, INT64_MIN, seek, seek, 0);
        readClock_ = INT64_MAX;
        if (r < 0)
            EngineLog(AV_LOG_WARNING, "%s: could not seek to position %0.3f\n", fileName.c_str(),
                      static_cast<double>(timestamp) / AV_TIME_BASE);
    }
    return timestamp;
}

// One record per stream of the input being opened (the next input index).
void TCustomFFmpegOpt::AddInputStreams(const TOptionsContext& o, AVFormatContext* ic) {
    for (unsigned i = 0; i < ic->nb_streams; ++i) {
        AVStream* st = ic->streams[i];
        auto ist = std::make_unique<TInputStream>();
        // The input itself is not in inputFiles_ yet, so the present size is the index it is about
        // to get. OpenInputNow must append it after this call and add no other input in between.
        ist->file_index = static_cast<int>(inputFiles_.size());
        ist->st = st;
        // The demuxer drops each stream until something uses it. NewOutputStream,
        // BindComplexGraphs and JoinSetup switch the ones they pick back to AVDISCARD_DEFAULT.
        st->discard = AVDISCARD_ALL;
        if (const std::string* v = MatchPerStream(o.reinit_filters, ic, st))
            ist->reinit_filters = static_cast<int>(OptionNumber(*v));
        if (const std::string* v = MatchPerStream(o.fix_sub_duration, ic, st))
            ist->fix_sub_duration = OptionNumber(*v) != 0;
        if (const std::string* v = MatchPerStream(o.ts_scale, ic, st))
            ist->ts_scale = std::strtod(v->c_str(), nullptr);
        // A decoder named by the user must exist and fit the stream's type, or the opening fails.
        // The default lookup may return null, which is accepted here because the stream may be
        // copied or left unused.
        if (const std::string* c = MatchPerStream(o.codec_names, ic, st))
            ist->dec = FindCodecOrDie(*c, st->codecpar->codec_type, false);
        else
            ist->dec = ff::avcodec_find_decoder(st->codecpar->codec_id);
        // Without a decoder the options are filtered by the stream's codec id alone.
        ist->decoder_opts = FilterCodecOpts(
            options_.group_codec_opts, ist->dec ? ist->dec->id : st->codecpar->codec_id, ic, st, ist->dec);
        if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
            // The rate guessed from the container and the stream is the starting value. A matching
            // "-r" then replaces it, and an unreadable one fails the opening.
            ist->framerate = ff::av_guess_frame_rate(ic, st, nullptr);
            if (const std::string* r = MatchPerStream(o.frame_rates, ic, st))
                if (ff::av_parse_video_rate(&ist->framerate, r->c_str()) < 0)
                    Fail(Format("Error parsing framerate %s.", r->c_str()));
        }
        inputStreams_.push_back(std::move(ist));
    }
}

// Raw demuxers take the stream parameters as options of their own; an engine-served format
// takes the audio ones.
void TCustomFFmpegOpt::AddStreamParameterOptions(const TOptionsContext& o, const AVInputFormat* fmt,
                                                 bool custom, AVDictionary** format_opts) {
    const struct {
        const std::vector<TSpecifierOpt>& list;
        const char* option;
        bool custom;
    } streamParams[] = {
        {o.audio_sample_rate, "sample_rate", true}, {o.audio_channels, "channels", true},
        {o.sample_fmts, "sample_fmt", true},        {o.frame_rates, "framerate", false},
        {o.frame_sizes, "video_size", false},       {o.frame_pix_fmts, "pixel_format", false},
    };
    for (const auto& p : streamParams) {
        // Only entries without a specifier count, because the values describe the input as a whole
        // and are needed before its streams are known.
        const std::string* v = MatchPerType(p.list, "");
        // An option is passed on only when the demuxer has it. For example "-ar 48000" becomes
        // sample_rate=48000 for a raw PCM demuxer and is left out for one without that option;
        // otherwise it would remain after the open and be reported as not found. For an
        // engine-served format there is no demuxer class to ask, so the flag in the table decides.
        if (v && ((custom && p.custom) || HasPrivOption(fmt, p.option)))
            ff::av_dict_set(format_opts, p.option, v->c_str(), 0);
    }
}

// Opens one input and returns its index, or a negative error with errorText_ set by most paths;
// invalid option values are thrown instead. Until the end the context and its I/O belong to the
// locals, and each way out goes through cleanup.
int TCustomFFmpegOpt::OpenInputNow(const std::string& fileName, const std::string& options,
                                   const std::string& presets) {
    readInterrupt_.callback = ReadInterruptCallback;
    readInterrupt_.opaque = this;
    writeInterrupt_.callback = WriteInterruptCallback;
    writeInterrupt_.opaque = this;
    // Cleared so that text from an earlier call is not taken for this one's.
    errorText_.clear();
    TOptionsContext o;
    int ret = ParseOptions(&o, options, "input file", presets);
    if (ret < 0) {
        options_.Reset();
        return ret;
    }
    AVFormatContext* ic = nullptr;
    AVIOContext* customIO = nullptr;
    AVDictionary* format_opts = nullptr;
    // The streams this call adds start here, so the handler at the end can remove exactly those.
    const std::size_t firstStream = inputStreams_.size();
    // Gives back whatever the locals still own and resets the option parser. The demuxer is closed
    // before the custom I/O it reads from. After a successful open both pointers are null, and
    // only the dictionary and the parser state are left to handle.
    auto cleanup = [&]() {
        if (customIO) {
            ff::avformat_close_input(&ic);
            CloseProtocolIO(&customIO);
        } else if (ic) {
            ff::avformat_close_input(&ic);
        }
        ff::av_dict_free(&format_opts);
        options_.Reset();
    };
    try {
        const AVInputFormat* fmt = nullptr;
        const TCustomInputOpener* custom = nullptr;
        if (!o.format.empty()) {
            // The engine's own formats take precedence over FFmpeg's demuxers of the same name.
            custom = FindCustomInputFormat(o.format);
            if (!custom) {
                fmt = ff::av_find_input_format(o.format.c_str());
                // The device libraries are loaded only when a format name is unknown without them.
                // If they were loaded already, a second lookup could not find more.
                if (!fmt && !FFLoader().LibsLoaded(DeviceLibs)) {
                    NeedLibraries(DeviceLibs); // capture devices and lavfi
                    fmt = ff::av_find_input_format(o.format.c_str());
                }
                if (!fmt) {
                    errorText_ = Format("Unknown input format: \"%s\"", o.format.c_str());
                    EngineLog(AV_LOG_FATAL, "%s\n", errorText_.c_str());
                    cleanup();
                    return AVERROR(EINVAL);
                }
            }
        }
        // The open call consumes the entries it recognises, so it is given a copy and the parser's
        // group stays intact.
        ff::av_dict_copy(&format_opts, options_.group_format_opts, 0);
        AddStreamParameterOptions(o, fmt, custom != nullptr, &format_opts);

        ic = ff::avformat_alloc_context();
        if (!ic)
            Fail(FormatError(fileName, AVERROR(ENOMEM)));
        // Must be set before the open call, which may already block in a connect or a read.
        ic->interrupt_callback = readInterrupt_;
        ic->flags |= AVFMT_FLAG_NONBLOCK;
        // A decoder forced for a whole type is told to the demuxer before opening, so that probing
        // uses it too. Entries with a finer specifier, such as "v:0", wait until the streams are
        // known in AddInputStreams.
        if (const std::string* c = MatchPerType(o.codec_names, "v"))
            ic->video_codec_id = FindCodecOrDie(*c, AVMEDIA_TYPE_VIDEO, false)->id;
        if (const std::string* c = MatchPerType(o.codec_names, "a"))
            ic->audio_codec_id = FindCodecOrDie(*c, AVMEDIA_TYPE_AUDIO, false)->id;
        if (const std::string* c = MatchPerType(o.codec_names, "s"))
            ic->subtitle_codec_id = FindCodecOrDie(*c, AVMEDIA_TYPE_SUBTITLE, false)->id;

        if (!custom) {
            // Names with an engine protocol get their I/O here. The flag tells FFmpeg that pb is
            // not its own, so avformat_close_input leaves it for cleanup or FreeOpening.
            if (const TURLProtocol* proto = FindProtocolForUrl(fileName.c_str())) {
                ret = OpenProtocolIO(&customIO, fileName.c_str(), AVIO_FLAG_READ, *proto);
                if (ret < 0) {
                    errorText_ = FormatError(fileName, ret);
                    EngineLog(AV_LOG_FATAL, "%s\n", errorText_.c_str());
                    cleanup();
                    return ret;
                }
                ic->pb = customIO;
                ic->flags |= AVFMT_FLAG_CUSTOM_IO;
            }
        }
        // Starts the read timeout for the connection and the header. It is switched off again
        // right after the call, on success and failure alike.
        readClock_ = ff::av_gettime();
        if (custom)
            ret = (*custom)(&ic, fileName.c_str(), &format_opts);
        else
            ret = ff::avformat_open_input(&ic, fileName.c_str(), fmt, &format_opts);
        readClock_ = INT64_MAX;
        if (ret < 0) {
            errorText_ = FormatError(fileName, ret);
            EngineLog(AV_LOG_FATAL, "%s\n", errorText_.c_str());
            ic = nullptr; // freed by the failed open
            cleanup();
            return ret;
        }
        // What is still in the dictionary was recognised by nobody. In strict mode the first such
        // option fails the opening; otherwise the message is kept in errorText_ and the input
        // opens all the same, so a non-empty errorText_ does not by itself mean failure.
        if (const AVDictionaryEntry* t = ff::av_dict_get(format_opts, "", nullptr, AV_DICT_IGNORE_SUFFIX)) {
            std::string msg = Format("Option %s not found.", t->key);
            if (settings_.strict)
                Fail(msg);
            errorText_ = msg;
        }
        // The hook runs after the header is read and before analysis, the last point at which it
        // can still influence how the streams are probed.
        if (OnBeforeFindStreamInfo)
            OnBeforeFindStreamInfo(ic);

        // Stream analysis with each stream's codec options.
        std::vector<AVDictionary*> streamOpts(ic->nb_streams, nullptr);
        // One dictionary per stream, in stream order, as avformat_find_stream_info expects. The
        // decoder is not chosen yet, so null is passed and the codec id decides. Analysis may find
        // further streams; these have no entry.
        for (unsigned i = 0; i < ic->nb_streams; ++i)
            streamOpts[i] = FilterCodecOpts(options_.group_codec_opts, ic->streams[i]->codecpar->codec_id, ic,
                                            ic->streams[i], nullptr);
        readClock_ = ff::av_gettime();
        ret = ff::avformat_find_stream_info(ic, streamOpts.empty() ? nullptr : streamOpts.data());
        readClock_ = INT64_MAX;
        // Freed before the result is looked at, so the failure path below has nothing more to
        // release.
        for (AVDictionary*& d : streamOpts)
            ff::av_dict_free(&d);
        if (ret < 0) {
            errorText_ = Format("%s: could not find codec parameters", fileName.c_str());
            EngineLog(AV_LOG_FATAL, "%s\n", errorText_.c_str());
            cleanup();
            return ret;
        }

        // The seek comes after analysis, which reads ahead from the start of the input and fills
        // in start_time and video_delay that the seek depends on.
        int64_t timestamp = SeekToStart(o, ic, fileName);

        auto f = std::make_unique<TInputFile>();
        f->ctx = ic;
        f->customIO = customIO;
        f->fileName = fileName;
        // Stream i of this input is inputStreams_[ist_index + i]. This holds because
        // AddInputStreams, called further down, appends one record for each stream in order.
        f->ist_index = static_cast<int>(inputStreams_.size());
        f->nb_streams = static_cast<int>(ic->nb_streams);
        // Moves the requested start to zero and then adds the user's own offset. With a start of
        // 11.4 s and an offset of 2 s the result is -9.4 s. With copy_ts the timestamps are kept,
        // and only the 2 s is added.
        f->ts_offset = SatSub(o.input_ts_offset, settings_.copy_ts ? 0 : timestamp);
        f->start_time = o.start_time;
        f->recording_time = o.recording_time;
        f->rate_emu = o.rate_emu != 0;
        f->ts_origin = o.input_ts_offset;
        // True when FFmpeg took the duration from the streams' own declarations rather than from
        // timestamps or an estimate based on the bit rate.
        f->duration_declared = ic->duration_estimation_method == AVFMT_DURATION_FROM_STREAM;
        f->engine_served = custom != nullptr;
        // Path and size are recorded for disk files only. CheckOutputTarget uses the path to
        // recognise an output that is an input, and CanCloseOpening needs it to be non-empty.
        if (!custom) {
            f->local_path = LocalPath(fileName);
            if (!f->local_path.empty() && ic->pb)
                f->size_at_open = ff::avio_size(ic->pb);
        }
        if (ic->duration > 0) {
            // The expected length after "-ss" and "-t". A 60 s file with "-ss 10 -t 30" gives 50
            // s, then 30 s. A start beyond the end gives 0 and not a negative length.
            int64_t d = SatSub(ic->duration, o.start_time == AV_NOPTS_VALUE ? 0 : o.start_time);
            if (o.recording_time != INT64_MAX && o.recording_time < d)
                d = o.recording_time;
            if (d < 0)
                d = 0;
            f->duration = d;
            longestInputDuration_ = std::max(longestInputDuration_, d);
        }

        AddInputStreams(o, ic);
        // Each request is tried on each attachment stream, so one request may write several files.
        // The index passed is the one this input will get below.
        for (const auto& d : o.dump_attachment)
            for (unsigned i = 0; i < ic->nb_streams; ++i)
                if (ic->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_ATTACHMENT &&
                    ff::avformat_match_stream_specifier(ic, ic->streams[i], d.specifier.c_str()) > 0)
                    DumpAttachment(ic->streams[i], d.value, static_cast<int>(inputFiles_.size()));
        if (!replaying_) // told once, when the task was added
            ff::av_dump_format(ic, static_cast<int>(inputFiles_.size()), fileName.c_str(), 0);
        inputFiles_.push_back(std::move(f));
        // inputFiles_ owns the context and its I/O from here on. Without clearing the locals,
        // cleanup would close an input that is in use.
        ic = nullptr;
        customIO = nullptr;
        cleanup();
        return static_cast<int>(inputFiles_.size()) - 1;
    } catch (...) {
        // The records point into the context, so they are dropped before cleanup closes it.
        DropInputStreamsFrom(firstStream);
        // Postponed dumps of the failed input carry an index that the next input will get, and
        // they would otherwise be written from the wrong file.
        std::erase_if(pendingDumps_, [this](const TPendingDump& d) {
            return d.file_index == static_cast<int>(inputFiles_.size());
        });
        cleanup();
        throw;
    }
}

// Stream records of an input whose opening failed: they must not outlive its streams.
void TCustomFFmpegOpt::DropInputStreamsFrom(std::size_t first) {
    // Frees what the records hold themselves; the AVStream belongs to the format context, which
    // the caller closes afterwards.
    for (std::size_t i = first; i < inputStreams_.size(); ++i) {
        ff::avcodec_free_context(&inputStreams_[i]->dec_ctx);
        ff::av_dict_free(&inputStreams_[i]->decoder_opts);
    }
    if (first < inputStreams_.size())
        inputStreams_.resize(first);
}

// ------------------------------------------------------------------------------------
// Output streams.

TOutputStream* TCustomFFmpegOpt::NewOutputStream(TOptionsContext* o, AVFormatContext* oc, AVMediaType type,
                                                 int source_index, int file_index) {
    AVStream* st = ff::avformat_new_stream(oc, nullptr);
    if (!st)
        Fail("Could not alloc stream.");
    // Owned by the list at once, so a failure below frees what was allocated so far.
    outputStreams_.push_back(std::make_unique<TOutputStream>());
    // The list holds pointers to separate objects, so this address stays valid when later streams
    // make the list grow.
    TOutputStream* ost = outputStreams_.back().get();
    ost->file_index = file_index;
    ost->index = st->index;
    ost->st = st;
    ost->type = type;
    // Set before the options are matched, because a specifier such as "v" or "a:0" is tested
    // against this type. Matched earlier, "-c:v" would not find the stream.
    st->codecpar->codec_type = type;
    // Ids are given by output stream index. If an index occurs twice, the later entry stays.
    for (auto& [idx, id] : o->streamid)
        if (idx == st->index)
            st->id = id;

    // Encoder choice.
    const std::string* codecName = MatchPerStream(o->codec_names, oc, st);
    // Three cases: no codec given takes the output format's default, "copy" passes packets
    // through, and any other name must be an encoder of this type.
    if (!codecName) {
        AVCodecID id = ff::av_guess_codec(oc->oformat, nullptr, oc->url, nullptr, type);
        ost->enc = ff::avcodec_find_encoder(id);
        // Data and attachment streams may go without an encoder; other types fail here, with the
        // codec's name in the message.
        if (!ost->enc && type != AVMEDIA_TYPE_DATA && type != AVMEDIA_TYPE_ATTACHMENT)
            Fail(Format("Encoder (codec %s) not found for output stream #%d:%d", ff::avcodec_get_name(id),
                        file_index, st->index));
    } else if (*codecName == "copy") {
        ost->stream_copy = true;
    } else {
        ost->enc = FindCodecOrDie(*codecName, type, true);
    }
    // Data without an encoder can only be passed through.
    if (type == AVMEDIA_TYPE_DATA && !ost->stream_copy && !ost->enc)
        ost->stream_copy = true;
    // A context is made for copied streams too, with a null encoder, so the option code below can
    // write to it without asking which case it has.
    ost->enc_ctx = ff::avcodec_alloc_context3(ost->enc);
    if (!ost->enc_ctx)
        Fail("Error allocating the encoding context.");
    ost->enc_ctx->codec_type = type;
    ost->encoder_opts = FilterCodecOpts(options_.group_codec_opts, ost->enc ? ost->enc->id : AV_CODEC_ID_NONE,
                                        oc, st, ost->enc);
    ff::av_dict_copy(&ost->sws_dict, options_.group_sws_dict, 0);
    ff::av_dict_copy(&ost->swr_dict, options_.group_swr_dict, 0);

    if (const std::string* v = MatchPerStream(o->max_frames, oc, st))
        ost->max_frames = std::max<int64_t>(0, OptionNumber(*v)); // fewer than none is none
    if (const std::string* v = MatchPerStream(o->qscale, oc, st)) {
        double q = std::strtod(v->c_str(), nullptr);
        if (q >= 0) {
            ost->qscale = q;
            ost->enc_ctx->flags |= AV_CODEC_FLAG_QSCALE;
            // Encoders take the quality in lambda units, and FF_QP2LAMBDA is 118: a scale of 5
            // becomes 590. Negative values are ignored and leave rate control as it was.
            ost->enc_ctx->global_quality = static_cast<int>(FF_QP2LAMBDA * q);
        }
    }
    if (const std::string* v = MatchPerStream(o->bitstream_filters, oc, st))
        ost->bsf_names = *v;
    if (const std::string* v = MatchPerStream(o->codec_tags, oc, st)) {
        char* end = nullptr;
        // The tag may be a number in any base that strtoul recognises or a text of four
        // characters. Zero, or anything left after the digits, makes it text.
        unsigned long tag = std::strtoul(v->c_str(), &end, 0);
        if (!tag || *end) {
            // Four zero bytes are appended so that a shorter text can be read as four characters.
            // The first character goes into the lowest byte, as FFmpeg's MKTAG does: "avc1"
            // becomes 0x31637661. Characters beyond the fourth are ignored.
            std::string s = *v + std::string(4, '\0');
            tag = static_cast<unsigned long>(static_cast<unsigned char>(s[0])) |
                  (static_cast<unsigned long>(static_cast<unsigned char>(s[1])) << 8) |
                  (static_cast<unsigned long>(static_cast<unsigned char>(s[2])) << 16) |
                  (static_cast<unsigned long>(static_cast<unsigned char>(s[3])) << 24);
        }
        ost->codec_tag = static_cast<uint32_t>(tag);
    }
    // Such formats keep codec headers in the file header, so the encoder must deliver them as
    // extradata instead of repeating them in the packets.
    if (oc->oformat->flags & AVFMT_GLOBALHEADER)
        ost->enc_ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (const std::string* v = MatchPerStream(o->copy_initial_nonkeyframes, oc, st))
        ost->copy_initial_nonkeyframes = OptionNumber(*v) != 0;
    if (const std::string* v = MatchPerStream(o->copy_prior_start, oc, st))
        ost->copy_prior_start = OptionNumber(*v) > 0;

    if (type == AVMEDIA_TYPE_VIDEO)
        SetVideoOptions(o, oc, st, ost);
    else if (type == AVMEDIA_TYPE_AUDIO)
        SetAudioOptions(o, oc, st, ost, source_index, file_index);

    // A negative index means that the stream is fed by a complex graph; ost->ist then stays unset.
    // Otherwise the source is marked as used, which also takes it out of the choice for unlabelled
    // graph inputs.
    if (source_index >= 0) {
        TInputStream* ist = inputStreams_[source_index].get();
        ost->ist = ist;
        ist->discard = false;
        ist->st->discard = AVDISCARD_DEFAULT;
        // Set but not cleared here: when one output copies a stream and another encodes it, the
        // source must still be decoded.
        if (!ost->stream_copy && type != AVMEDIA_TYPE_ATTACHMENT)
            ist->decoding_needed = true;
    }
    ost->encoding_needed = !ost->stream_copy;
    if (ost->encoding_needed && (type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO))
        NeedLibraries(FilterLibs); // every encoded picture and sound goes through a filter graph
    return ost;
}

// The video options of a new stream: rate, size, aspect, format, key frames, matrices, rate
// control, filters and passes.
void TCustomFFmpegOpt::SetVideoOptions(TOptionsContext* o, AVFormatContext* oc, AVStream* st,
                                       TOutputStream* ost) {
    if (const std::string* v = MatchPerStream(o->frame_rates, oc, st))
        if (ff::av_parse_video_rate(&ost->frame_rate, v->c_str()) < 0)
            Fail(Format("Invalid framerate value: %s", v->c_str()));
    if (const std::string* v = MatchPerStream(o->frame_sizes, oc, st))
        if (ff::av_parse_video_size(&ost->width, &ost->height, v->c_str()) < 0)
            Fail(Format("Invalid frame size: %s.", v->c_str()));
    if (const std::string* v = MatchPerStream(o->frame_aspect_ratios, oc, st)) {
        AVRational q;
        // "16:9" gives 16/9, stored as about 1.778. Zero and negative ratios are refused although
        // they can be parsed, because the display shape could not be worked out from them.
        if (ff::av_parse_ratio(&q, v->c_str(), 255, 0, nullptr) < 0 || q.num <= 0 || q.den <= 0)
            Fail(Format("Invalid aspect ratio: %s", v->c_str()));
        ost->frame_aspect_ratio = static_cast<float>(av_q2d(q));
    }
    if (const std::string* v = MatchPerStream(o->frame_pix_fmts, oc, st)) {
        ost->pix_fmt = ff::av_get_pix_fmt(v->c_str());
        if (ost->pix_fmt == AV_PIX_FMT_NONE)
            Fail(Format("Unknown pixel format requested: %s.", v->c_str()));
    }
    if (const std::string* v = MatchPerStream(o->force_fps, oc, st))
        ost->force_fps = OptionNumber(*v) != 0;
    if (const std::string* v = MatchPerStream(o->top_field_first, oc, st))
        ost->top_field_first = static_cast<int>(OptionNumber(*v));
    if (const std::string* v = MatchPerStream(o->forced_key_frames, oc, st)) {
        ost->forced_keyframes = *v;
        std::size_t pos = 0;
        // Splits at the commas: "0,5.5,10" gives 0, 5500000 and 10000000 microseconds. The bound
        // includes the end position, so an empty string or a trailing comma yields one more, empty
        // field that is handed to the parser instead of being skipped.
        while (pos <= v->size()) {
            std::size_t comma = v->find(',', pos);
            std::string t = v->substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
            pos = comma == std::string::npos ? v->size() + 1 : comma + 1;
            int64_t us;
            if (ff::av_parse_time(&us, t.c_str(), 1) < 0)
                Fail(Format("Invalid duration specification for force_key_frames: %s", t.c_str()));
            ost->forced_kf_times.push_back(us);
        }
        // The list may be written in any order; sorted, it can be walked once as the time
        // advances.
        std::sort(ost->forced_kf_times.begin(), ost->forced_kf_times.end());
    }
    // Quantiser matrices: 64 comma-separated coefficients.
    auto matrix = [&](const std::vector<TSpecifierOpt>& list, uint16_t*& target) {
        // Without a matching entry the target stays null and the encoder uses its default matrix.
        const std::string* v = MatchPerStream(list, oc, st);
        if (!v)
            return;
        uint16_t coeffs[64];
        std::string error;
        if (!ParseMatrixCoeffs(*v, coeffs, error))
            Fail(error);
        // The encoder context frees its matrices with av_free, so they must come from FFmpeg's
        // allocator and not from new. Both matrices are handled by this one helper.
        target = static_cast<uint16_t*>(ff::av_mallocz(sizeof coeffs));
        if (!target)
            Fail("Could not allocate a quantiser matrix.");
        std::memcpy(target, coeffs, sizeof coeffs);
    };
    matrix(o->intra_matrices, ost->enc_ctx->intra_matrix);
    matrix(o->inter_matrices, ost->enc_ctx->inter_matrix);
    if (const std::string* v = MatchPerStream(o->rc_overrides, oc, st)) {
        std::vector<RcOverride> overrides;
        std::string error;
        if (!ParseRcOverrides(*v, overrides, error))
            Fail(error);
        // As with the matrices, the array passes to the encoder context and is released with it.
        // The vector dies at the end of this block, so its storage could not be handed over.
        auto* arr = static_cast<RcOverride*>(ff::av_malloc_array(overrides.size(), sizeof(RcOverride)));
        if (!arr)
            Fail("Could not allocate memory for rc_override.");
        std::copy(overrides.begin(), overrides.end(), arr);
        ost->enc_ctx->rc_override = arr;
        ost->enc_ctx->rc_override_count = static_cast<int>(overrides.size());
    }
    if (const std::string* v = MatchPerStream(o->filters, oc, st))
        ost->avfilter = *v;
    if (const std::string* v = MatchPerStream(o->pass, oc, st)) {
        // The value is a set of bits: 1 is the first pass, 2 the second, and 3 sets both flags.
        int64_t pass = OptionNumber(*v);
        if (pass & 1)
            ost->enc_ctx->flags |= AV_CODEC_FLAG_PASS1;
        if (pass & 2)
            ost->enc_ctx->flags |= AV_CODEC_FLAG_PASS2;
    }
    if (const std::string* v = MatchPerStream(o->passlogfiles, oc, st))
        ost->logfile_prefix = *v;
    // libx264 keeps its statistics in a file of its own, by default in the working folder
    // where two tasks would share it: it gets the stream's log name, as the other encoders do.
    if ((ost->enc_ctx->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2)) && ost->enc &&
        std::strcmp(ost->enc->name, "libx264") == 0) {
        // For stream 0 without a prefix the name is "ffencoder2pass-0.log". The index keeps the
        // streams of one output apart, and AV_DICT_DONT_OVERWRITE lets a "stats" option given by
        // the user stand.
        const std::string prefix = ost->logfile_prefix.empty() ? "ffencoder2pass" : ost->logfile_prefix;
        ff::av_dict_set(&ost->encoder_opts, "stats", Format("%s-%d.log", prefix.c_str(), ost->index).c_str(),
                        AV_DICT_DONT_OVERWRITE);
    }
    // A group size of 0 makes each picture a key picture.
    if (settings_.intra_only)
        ost->enc_ctx->gop_size = 0;
    if (settings_.frame_bits_per_raw_sample)
        ost->enc_ctx->bits_per_raw_sample = settings_.frame_bits_per_raw_sample;
    // The setting counts bits from 8, while the encoder's field counts from 0: a setting of 10 is
    // stored as 2.
    ost->enc_ctx->intra_dc_precision = settings_.intra_dc_precision - 8;
    if (settings_.do_psnr)
        ost->enc_ctx->flags |= AV_CODEC_FLAG_PSNR;
}

// The audio options of a new stream: channels, rate, format, channel map and layout, filters.
void TCustomFFmpegOpt::SetAudioOptions(TOptionsContext* o, AVFormatContext* oc, AVStream* st,
                                       TOutputStream* ost, int source_index, int file_index) {
    if (const std::string* v = MatchPerStream(o->audio_channels, oc, st))
        ost->channels = static_cast<int>(OptionNumber(*v));
    if (const std::string* v = MatchPerStream(o->audio_sample_rate, oc, st))
        ost->sample_rate = static_cast<int>(OptionNumber(*v));
    if (const std::string* v = MatchPerStream(o->sample_fmts, oc, st)) {
        ost->sample_fmt = ff::av_get_sample_fmt(v->c_str());
        if (ost->sample_fmt == AV_SAMPLE_FMT_NONE)
            Fail(Format("Invalid sample format '%s'", v->c_str()));
    }
    // Channel maps name a source stream, so they do not apply to a stream fed by a complex graph.
    if (source_index >= 0) {
        const TInputStream* src = inputStreams_[source_index].get();
        // Collects, in the order written, the entries for this source and this output; -1 in ofile
        // or ostream accepts any. An entry with channel -1 names no source and therefore matches
        // whichever stream is used. Entries for channel 1 and then 0 give the map {1, 0}, which
        // swaps a stereo pair.
        for (const auto& m : o->channel_maps)
            if ((m.channel == -1 || (m.file == src->file_index && m.stream == src->st->index)) &&
                (m.ofile == -1 || m.ofile == file_index) && (m.ostream == -1 || m.ostream == st->index))
                ost->channel_map.push_back(m.channel);
        // An explicit channel count wins; otherwise the map's length decides, so the two-entry map
        // above gives 2 channels.
        if (!ost->channel_map.empty() && !ost->channels)
            ost->channels = static_cast<int>(ost->channel_map.size());
    }
    if (const std::string* v = MatchPerStream(o->channel_layouts, oc, st)) {
        AVChannelLayout l{};
        // Only layouts in native order have a mask to store: "stereo" gives 3, front left and
        // front right. With a name that cannot be parsed, or a layout of another order,
        // channel_layout stays as it was.
        if (ff::av_channel_layout_from_string(&l, v->c_str()) == 0 && l.order == AV_CHANNEL_ORDER_NATIVE)
            ost->channel_layout = l.u.mask;
        // Needed in either case, since some layouts carry an allocated channel map.
        ff::av_channel_layout_uninit(&l);
    }
    if (const std::string* v = MatchPerStream(o->filters, oc, st))
        ost->avfilter = *v;
}

// Picks at most one video, one audio and one subtitle stream from the inputs first_input to
// last_input, both included. A type is considered when it is not disabled and either the format
// has a default codec for it or the user named one for that type. Streams are created in the order
// video, audio, subtitle, which fixes their indexes in the output.
void TCustomFFmpegOpt::ChooseAutomaticStreams(TOptionsContext* o, AVFormatContext* oc, int file_index,
                                              int first_input, int last_input) {
    auto forced = [&](const char* t) { return MatchPerType(o->codec_names, t) != nullptr; };
    if (!o->video_disable && (oc->oformat->video_codec != AV_CODEC_ID_NONE || forced("v"))) {
        int best = -1;
        int64_t area = 0;
        for (int f = first_input; f <= last_input; ++f) {
            const TInputFile& in = *inputFiles_[f];
            for (int i = 0; i < in.nb_streams; ++i) {
                AVStream* st = in.ctx->streams[i];
                if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
                    continue;
                // The largest picture wins. A cover image counts as 1 whatever its size, so a
                // 640x360 video with 230400 beats a 3000x3000 cover, yet the cover is still used
                // when it is all there is.
                int64_t a = (st->disposition & AV_DISPOSITION_ATTACHED_PIC)
                                ? 1
                                : static_cast<int64_t>(st->codecpar->width) * st->codecpar->height;
                // The comparison is strict, so the first of equals stays. The test on best lets a
                // stream of unknown size, with area 0, be chosen when nothing better has been
                // seen.
                if (a > area || best < 0) {
                    area = a;
                    best = in.ist_index + i;
                }
            }
        }
        if (best >= 0)
            NewOutputStream(o, oc, AVMEDIA_TYPE_VIDEO, best, file_index);
    }
    if (!o->audio_disable && (oc->oformat->audio_codec != AV_CODEC_ID_NONE || forced("a"))) {
        int best = -1, channels = 0;
        for (int f = first_input; f <= last_input; ++f) {
            const TInputFile& in = *inputFiles_[f];
            for (int i = 0; i < in.nb_streams; ++i) {
                AVStream* st = in.ctx->streams[i];
                if (st->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
                    continue;
                // The most channels win, and among equals the first. A stream with an unknown
                // count of 0 can still be chosen if it is the first audio stream seen.
                if (st->codecpar->ch_layout.nb_channels > channels || best < 0) {
                    channels = st->codecpar->ch_layout.nb_channels;
                    best = in.ist_index + i;
                }
            }
        }
        if (best >= 0)
            NewOutputStream(o, oc, AVMEDIA_TYPE_AUDIO, best, file_index);
    }
    if (!o->subtitle_disable && (oc->oformat->subtitle_codec != AV_CODEC_ID_NONE || forced("s"))) {
        for (int f = first_input; f <= last_input; ++f) {
            const TInputFile& in = *inputFiles_[f];
            bool done = false;
            for (int i = 0; i < in.nb_streams && !done; ++i)
                if (in.ctx->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE) {
                    // An unknown descriptor on either side lets the stream through, and so does a
                    // subtitle codec named by the user. Otherwise both codecs must agree on being
                    // text: subrip passes for a format whose default is a text codec, a DVD bitmap
                    // subtitle does not.
                    const AVCodecDescriptor* d =
                        ff::avcodec_descriptor_get(in.ctx->streams[i]->codecpar->codec_id);
                    const AVCodecDescriptor* od = ff::avcodec_descriptor_get(oc->oformat->subtitle_codec);
                    // text to text or bitmap to bitmap only, as the encoders allow
                    bool ok = forced("s") || !d || !od ||
                              ((d->props & AV_CODEC_PROP_TEXT_SUB) == (od->props & AV_CODEC_PROP_TEXT_SUB));
                    if (ok) {
                        NewOutputStream(o, oc, AVMEDIA_TYPE_SUBTITLE, in.ist_index + i, file_index);
                        done = true;
                    }
                }
            // One subtitle stream is enough for the whole output, not one per input.
            if (done)
                break;
        }
    }
}

// ------------------------------------------------------------------------------------
// Attachments.

void TCustomFFmpegOpt::AddAttachment(AVFormatContext* oc, const std::string& path, int file_index) {
    // A file of the disk, and one a container can hold: not a device or pipe that never ends.
    constexpr std::size_t kMaxAttachment = 64 * 1024 * 1024;
    // The kind and size are checked by name before the file is opened, since merely opening a pipe
    // could block. stat follows links, so a link to a regular file is accepted.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        Fail(Format("Could not open attachment file %s.", path.c_str()));
    if (!S_ISREG(info.st_mode))
        Fail(Format("Attachment %s is not a regular file.", path.c_str()));
    if (static_cast<uint64_t>(info.st_size) > kMaxAttachment)
        Fail(Format("Attachment %s is larger than 64 MiB.", path.c_str()));
    std::ifstream in(path, std::ios::binary);
    if (!in)
        Fail(Format("Could not open attachment file %s.", path.c_str()));
    // One byte more than the limit is asked for. If that byte arrives, the file grew after the
    // size check, and this shows without reading the rest of it.
    std::string data(kMaxAttachment + 1, '\0');
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    // A file shorter than the buffer ends the read with eof and fail set, which is the normal
    // case. Only bad means a real read error.
    if (in.bad())
        Fail(Format("Error reading attachment file %s.", path.c_str()));
    data.resize(static_cast<std::size_t>(in.gcount()));
    if (data.size() > kMaxAttachment) // it grew since
        Fail(Format("Attachment %s is larger than 64 MiB.", path.c_str()));
    // The stream is added after all checks of the file, so a refused attachment adds none to the
    // context.
    AVStream* st = ff::avformat_new_stream(oc, nullptr);
    if (!st)
        Fail("Could not alloc stream.");
    st->codecpar->codec_type = AVMEDIA_TYPE_ATTACHMENT;
    // The content travels as the stream's extradata, which is released with the stream's
    // parameters and so must come from FFmpeg's allocator. The zeroed padding is required because
    // FFmpeg's parsers may read past the end.
    st->codecpar->extradata =
        static_cast<uint8_t*>(ff::av_mallocz(data.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!st->codecpar->extradata)
        Fail("Could not alloc the attachment.");
    std::memcpy(st->codecpar->extradata, data.data(), data.size());
    st->codecpar->extradata_size = static_cast<int>(data.size());
    // Only the last part of the path is stored, so "/home/me/font.ttf" is written into the
    // container as "font.ttf".
    ff::av_dict_set(&st->metadata, "filename", std::filesystem::path(path).filename().c_str(), 0);
    // No encoder context is made and ist stays unset. JoinSetup recognises attachments by that
    // missing source and does not repeat them for each input.
    auto ost = std::make_unique<TOutputStream>();
    ost->file_index = file_index;
    ost->index = st->index;
    ost->st = st;
    ost->type = AVMEDIA_TYPE_ATTACHMENT;
    ost->stream_copy = true;
    ost->finished = true; // nothing to write beyond the header
    outputStreams_.push_back(std::move(ost));
}

// Writes an attachment at once when the user gave a name. Otherwise it only notes the stream,
// because the folder is not known until an output is opened.
void TCustomFFmpegOpt::DumpAttachment(AVStream* st, const std::string& name, int file_index) {
    // Keeps CanCloseOpening from allowing a replay, which would write the attachments a second
    // time.
    dumpsAttachments_ = true;
    if (!st->codecpar->extradata_size)
        Fail(Format("No extradata to dump in stream #%d:%d.", file_index, st->index));
    if (!name.empty()) {
        WriteAttachment(st, name);
        return;
    }
    const AVDictionaryEntry* e = ff::av_dict_get(st->metadata, "filename", nullptr, 0);
    if (!e)
        Fail(Format("No filename specified and no 'filename' tag in stream #%d:%d.", file_index, st->index));
    // The file's own tag names a file, never a place: a plain name, written beside the output.
    std::string tag = e->value;
    if (tag.empty() || tag == "." || tag == ".." || tag.find('/') != std::string::npos)
        Fail(Format("The 'filename' tag \"%s\" of stream #%d:%d is not a plain file name.", tag.c_str(),
                    file_index, st->index));
    // Indexes are stored and not the stream pointer: the input is still being opened, and if that
    // fails its entries are found and removed by file index.
    pendingDumps_.push_back({file_index, st->index, tag});
}

// The attachments named by their own tags, once the first output tells the folder.
void TCustomFFmpegOpt::DumpPendingAttachments(const std::string& outputName) {
    // Called after each output is opened. The first call deals with the entries one way or the
    // other, so later outputs find nothing left to do.
    if (pendingDumps_.empty())
        return;
    // A URL or an engine-served name has no folder to write into, so the dumps are given up with a
    // warning and the task goes on.
    std::string path = LocalPath(outputName);
    if (path.empty()) {
        EngineLog(AV_LOG_WARNING, "Attachments are not dumped: the output %s is not a folder's file.\n",
                  outputName.c_str());
        pendingDumps_.clear();
        return;
    }
    std::string folder = std::filesystem::path(path).parent_path().string();
    // The list is emptied before the first write, so if a write throws, a later output does not
    // start the same dumps again.
    auto dumps = std::move(pendingDumps_);
    pendingDumps_.clear();
    // An output "out/a.mkv" puts a tag "font.ttf" at "out/font.ttf". An output name without a
    // folder leaves the plain name, relative to the working folder.
    for (const TPendingDump& d : dumps)
        WriteAttachment(inputFiles_[d.file_index]->ctx->streams[d.stream_index],
                        folder.empty() ? d.name : folder + "/" + d.name);
}

// Writes a stream's extradata to disk as it is. An existing file is kept unless overwriting is on,
// and that counts as a notice and not a failure.
void TCustomFFmpegOpt::WriteAttachment(AVStream* st, const std::string& fileName) {
    std::error_code ec;
    if (std::filesystem::exists(fileName, ec) && !settings_.file_overwrite) {
        EngineLog(AV_LOG_WARNING, "File \"%s\" already exists. Ignore.\n", fileName.c_str());
        return;
    }
    std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
    // A failed open leaves the stream in its failed state, where write does nothing. The check
    // below therefore reports that case too.
    out.write(reinterpret_cast<const char*>(st->codecpar->extradata), st->codecpar->extradata_size);
    if (!out)
        Fail(Format("Could not open file %s for writing.", fileName.c_str()));
}

// ------------------------------------------------------------------------------------
// Opening held off until the run.

int TCustomFFmpegOpt::OpenInput(const std::string& fileName, const std::string& options,
                                const std::string& presets) {
    // If the opening is closed, the earlier calls are replayed first. Otherwise the new input
    // would get index 0 instead of the number that follows the earlier inputs.
    if (int r = ReopenOpening(); r < 0)
        return r;
    int ret = OpenInputNow(fileName, options, presets);
    // Only successful calls are recorded, so a failed attempt is not repeated at the replay. The
    // two flags say that this is not an output and not a join.
    if (ret >= 0)
        openCalls_.push_back({false, fileName, options, presets, false});
    return ret;
}

// The counterpart of OpenInput, recorded in the same list. The shared list keeps the order of
// inputs and outputs, which matters because an output's mapping depends on the inputs opened
// before it.
int TCustomFFmpegOpt::OpenOutput(const std::string& fileName, const std::string& options,
                                 const std::string& presets, bool join) {
    if (int r = ReopenOpening(); r < 0)
        return r;
    int ret = OpenOutputNow(fileName, options, presets, join);
    if (ret >= 0)
        openCalls_.push_back({true, fileName, options, presets, join});
    return ret;
}

// While the opening is closed the file lists are empty, so the number is taken from the recorded
// calls. Callers get the same answer in both states.
int TCustomFFmpegOpt::InputCount() const {
    if (!openingClosed_)
        return static_cast<int>(inputFiles_.size());
    return static_cast<int>(
        std::count_if(openCalls_.begin(), openCalls_.end(), [](const TOpenCall& c) { return !c.output; }));
}

// Works as InputCount does, for the recorded outputs.
int TCustomFFmpegOpt::OutputCount() const {
    if (!openingClosed_)
        return static_cast<int>(outputFiles_.size());
    return static_cast<int>(
        std::count_if(openCalls_.begin(), openCalls_.end(), [](const TOpenCall& c) { return c.output; }));
}

// Says whether the opening can be undone now and repeated later with the same effect. That rules
// out network and engine-served sources, custom I/O, and side effects such as dumped attachments
// or open progress and statistics files.
bool TCustomFFmpegOpt::CanCloseOpening() const {
    if (openingClosed_)
        return true;
    if (openCalls_.empty() || progressAvio_ || vstatsFile_ || hookModulesPresent_ || dumpsAttachments_)
        return false;
    // An input must be an ordinary file of the disk, which can be opened a second time from its
    // start.
    for (const auto& f : inputFiles_)
        if (f->local_path.empty() || f->engine_served || f->customIO)
            return false;
    for (const auto& of : outputFiles_) {
        if (of->customIO || !of->ctx)
            return false;
        // An output needs a disk path only if a file is opened for it. Muxers that do their own
        // I/O pass.
        if (!(of->ctx->oformat->flags & AVFMT_NOFILE) && LocalPath(of->fileName).empty())
            return false;
    }
    return true;
}

// Frees contexts and file handles of a task that waits, leaving only its recorded calls. It does
// nothing when the opening is already closed or cannot be repeated.
void TCustomFFmpegOpt::CloseOpening() {
    if (openingClosed_ || !CanCloseOpening())
        return;
    // Names are collected before FreeOpening destroys the records. Only files that were absent
    // before and created by the opening qualify; an output that existed earlier is left in place.
    std::vector<std::string> created;
    for (const auto& of : outputFiles_)
        if (of->opened_file && of->was_absent)
            created.push_back(LocalPath(of->fileName));
    FreeOpening();
    for (const std::string& path : created) {
        std::error_code ec;
        // The empty file has to go, because at the replay CheckOutputTarget would find it and,
        // without "-y", refuse the task because of its own file. The size is checked so that
        // content written in the meantime is not lost.
        if (std::filesystem::is_regular_file(path, ec) && std::filesystem::file_size(path, ec) == 0)
            std::filesystem::remove(path, ec);
    }
    // Back to the values of a fresh task. If join_ stayed set, the replay of a joining output
    // would be refused as a second join.
    join_ = false;
    streamsPerGroup_ = 0;
    expectedDuration_ = -1;
    longestInputDuration_ = 0;
    options_.Free(); // the parser's scaler and resampler sets: made again by ReopenOpening
    openingClosed_ = true;
}

// Replays the recorded calls through the "Now" functions, which do not record, so openCalls_ does
// not grow while it is walked. Returns 0 when open, or a negative error. After a failure or an
// exception the opening is closed again with the calls kept, so another attempt is possible.
int TCustomFFmpegOpt::ReopenOpening() {
    if (!openingClosed_)
        return 0;
    openingClosed_ = false;
    // Keeps the format descriptions from being logged a second time.
    replaying_ = true;
    // Undoes options_.Free() of CloseOpening and must come before the first call is parsed.
    options_.Init();
    int ret = 0;
    try {
        for (const TOpenCall& c : openCalls_) {
            ret = c.output ? OpenOutputNow(c.fileName, c.options, c.presets, c.join)
                           : OpenInputNow(c.fileName, c.options, c.presets);
            if (ret < 0)
                break;
        }
    } catch (...) {
        // The files opened before the failing call are released as well, so the task is never left
        // half open.
        replaying_ = false;
        FreeOpening();
        join_ = false;
        openingClosed_ = true;
        throw;
    }
    replaying_ = false;
    if (ret < 0) {
        // Some failures return a code without a text. OpenForRun throws with errorText_, so one is
        // made up here.
        if (errorText_.empty())
            errorText_ = FormatError("Cannot open the task again", ret);
        FreeOpening();
        join_ = false;
        openingClosed_ = true;
        return ret;
    }
    return 0;
}

// Makes sure that the files are open before the run. False means that the opening failed while a
// stop was requested, which is no error; other failures are thrown with the text of the replay.
bool TCustomFFmpegOpt::OpenForRun() {
    if (!openingClosed_)
        return true;
    int ret = ReopenOpening();
    if (ret >= 0)
        return true;
    if (stopRequested_)
        return false;
    throw FFmpegException(errorText_);
}

// ------------------------------------------------------------------------------------
// Complex filter graphs.

int TCustomFFmpegOpt::BindComplexGraphs() {
    // Must come before the first avfilter call, since the filter libraries are loaded on demand.
    NeedLibraries(FilterLibs);
    for (const std::string& desc : filterComplex_) {
        auto g = std::make_unique<TComplexGraph>();
        g->desc = desc;
        // This graph serves only to learn the open pads and their media types and is freed at
        // once. The description is kept in g->desc.
        AVFilterGraph* tmp = ff::avfilter_graph_alloc();
        AVFilterInOut* ins = nullptr;
        AVFilterInOut* outs = nullptr;
        int ret = tmp ? ff::avfilter_graph_parse2(tmp, desc.c_str(), &ins, &outs) : AVERROR(ENOMEM);
        if (ret >= 0) {
            // Label and type are copied because the lists and the filters they point to are freed
            // below. An unlabelled pad gets an empty label.
            for (AVFilterInOut* c = ins; c; c = c->next)
                g->ins.push_back({c->name ? c->name : "",
                                  ff::avfilter_pad_get_type(c->filter_ctx->input_pads, c->pad_idx), nullptr,
                                  nullptr});
            for (AVFilterInOut* c = outs; c; c = c->next)
                g->outs.push_back({c->name ? c->name : "",
                                   ff::avfilter_pad_get_type(c->filter_ctx->output_pads, c->pad_idx), nullptr,
                                   nullptr});
        }
        // The lists and the graph are freed before the result is tested, so success and failure
        // share the same release.
        ff::avfilter_inout_free(&ins);
        ff::avfilter_inout_free(&outs);
        ff::avfilter_graph_free(&tmp);
        if (ret < 0)
            return ret;
        for (std::size_t k = 0; k < g->ins.size(); ++k) {
            TComplexGraph::TIn& in = g->ins[k];
            TInputStream* ist = nullptr;
            if (!in.label.empty()) {
                char* end = nullptr;
                // A label starts with the input's number: "1:a:0" gives file 1 and the specifier
                // "a:0", and plain "0" gives file 0 with an empty specifier that matches any
                // stream. A label that does not begin with a number leaves end at its start and is
                // refused.
                long file = std::strtol(in.label.c_str(), &end, 0);
                if (end == in.label.c_str() || file < 0 || file >= static_cast<long>(inputFiles_.size()))
                    Fail(Format("Invalid file index %ld in filtergraph description %s.", file, desc.c_str()));
                const char* spec = *end == ':' ? end + 1 : end;
                const TInputFile& f = *inputFiles_[file];
                for (int i = 0; i < f.nb_streams && !ist; ++i)
                    if (f.ctx->streams[i]->codecpar->codec_type == in.type &&
                        ff::avformat_match_stream_specifier(f.ctx, f.ctx->streams[i], spec) > 0)
                        ist = inputStreams_[f.ist_index + i].get();
                if (!ist)
                    Fail(Format("Stream specifier '%s' in filtergraph description %s matches no streams.",
                                spec, desc.c_str()));
            } else {
                // An unlabelled pad takes the first stream of its type that nobody uses yet, over
                // all inputs in order. Clearing discard below marks it as taken, so two such pads
                // get two different streams.
                for (auto& candidate : inputStreams_)
                    if (candidate->st->codecpar->codec_type == in.type && candidate->discard) {
                        ist = candidate.get();
                        break;
                    }
                if (!ist)
                    Fail(Format("Cannot find a matching stream for unlabeled input pad %d in filtergraph %s",
                                static_cast<int>(k), desc.c_str()));
            }
            in.ist = ist;
            ist->discard = false;
            // A filter works on decoded frames, so the source is decoded even if other outputs
            // only copy it.
            ist->decoding_needed = true;
            ist->st->discard = AVDISCARD_DEFAULT;
        }
        complexGraphs_.push_back(std::move(g));
    }
    // The descriptions are used up. OpenOutputNow binds only when this list is not empty, so later
    // outputs share the graphs already bound instead of building them again.
    filterComplex_.clear();
    return 0;
}

// Creates an output stream fed by one output pad and links the two. Setting pad.ost marks the pad
// as used, and MapOutputStreams does not offer it again.
void TCustomFFmpegOpt::BindComplexOutput(TOptionsContext* o, AVFormatContext* oc, TComplexGraph& g, int out,
                                         int file_index) {
    TComplexGraph::TOut& pad = g.outs[out];
    if (pad.type != AVMEDIA_TYPE_VIDEO && pad.type != AVMEDIA_TYPE_AUDIO)
        Fail("Only video and audio filters are supported currently.");
    TOutputStream* ost = NewOutputStream(o, oc, pad.type, -1, file_index);
    // Known only after NewOutputStream has matched the codec options. The stream just created is
    // released by OpenOutputNow when the failure reaches it.
    if (ost->stream_copy)
        Fail(Format("Streamcopy requested for output stream %d:%d, which is fed from a complex filtergraph. "
                    "Filtering and streamcopy cannot be used together.",
                    file_index, ost->index));
    // The address stays good because complexGraphs_ holds each graph as a separate object.
    ost->complex = &g;
    ost->complexOut = out;
    pad.ost = ost;
}

// ------------------------------------------------------------------------------------
// Outputs.

// Streams of a new output: unlabelled complex-graph outputs first, then the maps or the
// automatic choice.
void TCustomFFmpegOpt::MapOutputStreams(TOptionsContext& o, AVFormatContext* oc, int file_index,
                                        bool joining) {
    // Unlabelled outputs of complex graphs go to the first output file that is opened.
    bool complexType[AVMEDIA_TYPE_NB] = {};
    for (auto& g : complexGraphs_)
        for (std::size_t k = 0; k < g->outs.size(); ++k) {
            TComplexGraph::TOut& out = g->outs[k];
            // Skips pads that already have a stream, so a second output file does not get them
            // again, and labelled ones, which need an explicit map.
            if (out.ost || !out.label.empty())
                continue;
            BindComplexOutput(&o, oc, *g, static_cast<int>(k), file_index);
            if (out.type >= 0 && out.type < AVMEDIA_TYPE_NB)
                complexType[out.type] = true;
        }
    if (o.stream_maps.empty()) {
        // A graph that already supplies video or audio replaces the automatic choice of that type.
        // Otherwise the output would get the filtered stream and a source stream beside it.
        if (complexType[AVMEDIA_TYPE_VIDEO])
            o.video_disable = 1;
        if (complexType[AVMEDIA_TYPE_AUDIO])
            o.audio_disable = 1;
        // When joining, only input 0 is searched. Its streams form the first group, and JoinSetup
        // finds the matching ones in the other inputs.
        ChooseAutomaticStreams(&o, oc, file_index, 0, joining ? 0 : static_cast<int>(inputFiles_.size()) - 1);
    } else {
        for (const TStreamMap& m : o.stream_maps) {
            if (m.disabled)
                continue;
            // A label refers to a graph output and not to an input stream. Each pad can be taken
            // once, so mapping the same label twice fails.
            if (!m.linklabel.empty()) {
                bool bound = false;
                for (auto& g : complexGraphs_)
                    for (std::size_t k = 0; k < g->outs.size() && !bound; ++k)
                        if (!g->outs[k].ost && g->outs[k].label == m.linklabel) {
                            BindComplexOutput(&o, oc, *g, static_cast<int>(k), file_index);
                            bound = true;
                        }
                if (!bound)
                    Fail(Format("Output with label '%s' does not exist in any defined filter graph, or was "
                                "already used elsewhere.",
                                m.linklabel.c_str()));
                continue;
            }
            // Both indexes are checked before they are used, because the sum of ist_index and
            // stream_index would otherwise reach into the next input's streams or beyond the list.
            if (m.file_index < 0 || m.file_index >= static_cast<int>(inputFiles_.size()) ||
                m.stream_index < 0 || m.stream_index >= inputFiles_[m.file_index]->nb_streams)
                Fail(Format("Invalid stream map to #%d:%d.", m.file_index, m.stream_index));
            TInputStream* ist = inputStreams_[inputFiles_[m.file_index]->ist_index + m.stream_index].get();
            AVMediaType t = ist->st->codecpar->codec_type;
            // A disabled type wins over an explicit map: the entry is passed over without an
            // error.
            if ((t == AVMEDIA_TYPE_VIDEO && o.video_disable) ||
                (t == AVMEDIA_TYPE_AUDIO && o.audio_disable) ||
                (t == AVMEDIA_TYPE_SUBTITLE && o.subtitle_disable) ||
                (t == AVMEDIA_TYPE_DATA && o.data_disable))
                continue;
            if (t != AVMEDIA_TYPE_VIDEO && t != AVMEDIA_TYPE_AUDIO && t != AVMEDIA_TYPE_SUBTITLE &&
                t != AVMEDIA_TYPE_DATA)
                Fail(Format("Cannot map stream #%d:%d - unsupported type.", m.file_index, m.stream_index));
            NewOutputStream(&o, oc, t, inputFiles_[m.file_index]->ist_index + m.stream_index, file_index);
        }
    }
}

// Global metadata and each stream's from the inputs, unless told otherwise, then -metadata.
void TCustomFFmpegOpt::CopyOutputMetadata(const TOptionsContext& o, AVFormatContext* oc,
                                          std::size_t firstNewStream) {
    bool globalManual = false, streamsManual = false;
    // Without "-map_metadata" the global tags come from the first input.
    int globalFrom = 0;
    for (const auto& mm : o.metadata_map) {
        std::string v = mm.value;
        // A value that starts with "-1" switches off the copying of global and stream tags alike.
        // Any other value names the input for the global tags, and the last entry decides which.
        // Stream copying, once switched off, stays off.
        if (v.rfind("-1", 0) == 0) {
            globalManual = streamsManual = true;
            globalFrom = -1;
        } else {
            long from = std::strtol(v.c_str(), nullptr, 10);
            // A number that does not fit becomes INT_MAX, which is beyond the last input, so the
            // range test below copies nothing.
            globalFrom = from < 0 || from > INT_MAX ? INT_MAX : static_cast<int>(from);
            globalManual = true;
        }
    }
    if (globalFrom >= 0 && globalFrom < static_cast<int>(inputFiles_.size())) {
        ff::av_dict_copy(&oc->metadata, inputFiles_[globalFrom]->ctx->metadata, AV_DICT_DONT_OVERWRITE);
        // A null value deletes the key. These tags describe the source file and not the one being
        // made. They are removed before the "-metadata" entries are applied, so the user can still
        // set them.
        ff::av_dict_set(&oc->metadata, "duration", nullptr, 0);
        ff::av_dict_set(&oc->metadata, "creation_time", nullptr, 0);
        ff::av_dict_set(&oc->metadata, "company_name", nullptr, 0);
        ff::av_dict_set(&oc->metadata, "product_name", nullptr, 0);
        ff::av_dict_set(&oc->metadata, "product_version", nullptr, 0);
    }
    (void)globalManual;
    // Starts at the streams of this output. Those without a source, from complex graphs or
    // attachments, have no tags to take over.
    if (!streamsManual)
        for (std::size_t i = firstNewStream; i < outputStreams_.size(); ++i) {
            TOutputStream* ost = outputStreams_[i].get();
            if (ost->ist) {
                ff::av_dict_copy(&ost->st->metadata, ost->ist->st->metadata, AV_DICT_DONT_OVERWRITE);
                // The tag names the encoder that made the source, which is no longer true once the
                // stream is encoded again.
                if (!ost->stream_copy)
                    ff::av_dict_set(&ost->st->metadata, "encoder", nullptr, 0);
            }
        }
    for (const auto& md : o.metadata) {
        // Only the first '=' separates: "title=a=b" sets title to "a=b". A value without one is an
        // error.
        std::size_t eq = md.value.find('=');
        if (eq == std::string::npos)
            Fail(Format("No '=' character in metadata string %s.", md.value.c_str()));
        std::string key = md.value.substr(0, eq), val = md.value.substr(eq + 1);
        // "title=" gives a null value, which removes the tag. This is how the user drops one that
        // was copied above.
        const char* v = val.empty() ? nullptr : val.c_str();
        if (md.specifier.empty() || md.specifier == "g") {
            ff::av_dict_set(&oc->metadata, key.c_str(), v, 0);
        } else if (md.specifier[0] == 's') {
            // Cuts off "s:": "s:a:0" leaves "a:0". A plain "s" leaves an empty specifier and sets
            // the tag on all streams of the output.
            std::string spec = md.specifier.size() > 2 ? md.specifier.substr(2) : "";
            for (unsigned j = 0; j < oc->nb_streams; ++j)
                if (ff::avformat_match_stream_specifier(oc, oc->streams[j], spec.c_str()) > 0)
                    ff::av_dict_set(&oc->streams[j]->metadata, key.c_str(), v, 0);
        } else if (md.specifier[0] == 'c' || md.specifier[0] == 'p') {
            EngineLog(AV_LOG_WARNING, "Metadata of chapters and programs is not written: %s\n",
                      md.value.c_str());
        } else {
            Fail(Format("Invalid metadata specifier %s.", md.specifier.c_str()));
        }
    }
}

void TCustomFFmpegOpt::CopyChapters(const TOptionsContext& o, AVFormatContext* oc, bool joining) {
    // Chapters from the first input that has them.
    int chapFrom = o.chapters_input_file;
    // INT32_MAX stands for not given. A negative number from the user passes through and switches
    // chapters off.
    if (chapFrom == INT32_MAX) {
        chapFrom = -1;
        for (std::size_t i = 0; i < inputFiles_.size(); ++i)
            if (inputFiles_[i]->ctx->nb_chapters) {
                chapFrom = static_cast<int>(i);
                break;
            }
    } else if (chapFrom >= static_cast<int>(inputFiles_.size())) {
        Fail(Format("Invalid input file index %d in chapter mapping.", chapFrom));
    }
    // A joined output gets no chapters, since their times would cover just one of the inputs.
    if (chapFrom >= 0 && !joining) {
        const TInputFile& in = *inputFiles_[chapFrom];
        // tsOff is the point on the input's time line that becomes zero in the output. With "-ss
        // 10" on an input starting at 0, ts_offset is -10 s and tsOff is 10 s. With an output
        // limit of 8 s, rt is the end point, 18 s.
        int64_t tsOff = SatSub(o.start_time == AV_NOPTS_VALUE ? 0 : o.start_time, in.ts_offset);
        int64_t rt = o.recording_time == INT64_MAX ? INT64_MAX : SatAdd(o.recording_time, tsOff);
        for (unsigned i = 0; i < in.ctx->nb_chapters; ++i) {
            const AVChapter* c = in.ctx->chapters[i];
            int64_t start = ff::av_rescale_q(c->start, c->time_base, AV_TIME_BASE_Q);
            int64_t end = ff::av_rescale_q(c->end, c->time_base, AV_TIME_BASE_Q);
            // Chapters that end before the output begins are passed over. The first one that
            // starts after its end stops the loop, which relies on chapters being in order of
            // time.
            if (end < tsOff)
                continue;
            if (rt != INT64_MAX && start > rt)
                break;
            auto** chapters = static_cast<AVChapter**>(
                ff::av_realloc_f(oc->chapters, oc->nb_chapters + 1, sizeof(AVChapter*)));
            if (!chapters)
                break;
            oc->chapters = chapters;
            auto* oc2 = static_cast<AVChapter*>(ff::av_mallocz(sizeof(AVChapter)));
            if (!oc2)
                break;
            oc2->id = c->id;
            oc2->time_base = c->time_base;
            // Moves the times by tsOff in the chapter's own time base. In the example a chapter
            // from 5 to 20 s would start at -5 s and is cut to 0, and it ends at 10 s.
            oc2->start =
                std::max<int64_t>(0, SatSub(c->start, ff::av_rescale_q(tsOff, AV_TIME_BASE_Q, c->time_base)));
            oc2->end = SatSub(c->end, ff::av_rescale_q(tsOff, AV_TIME_BASE_Q, c->time_base));
            // Cuts the end to the length of the output: with the 8 s limit, 10 s becomes 8 s.
            if (rt != INT64_MAX)
                oc2->end =
                    std::min(oc2->end, ff::av_rescale_q(SatSub(rt, tsOff), AV_TIME_BASE_Q, c->time_base));
            ff::av_dict_copy(&oc2->metadata, c->metadata, 0);
            oc->chapters[oc->nb_chapters++] = oc2;
        }
    }
}

// As the tool: an existing file is replaced only with -y, and never one that is an input (also
// through a link or a "file:" name), which would be destroyed while it is read.
int TCustomFFmpegOpt::CheckOutputTarget(const std::string& fileName) {
    // The two settings contradict each other, and the call fails before the disk is looked at.
    if (settings_.file_overwrite && settings_.no_file_overwrite) {
        errorText_ = "Error, both -y and -n supplied. Exiting.";
        return AVERROR(EINVAL);
    }
    std::string path = LocalPath(fileName);
    struct stat out {};
    // stat also fails for a name that does not exist, so both cases count as nothing to protect.
    // Any later problem shows when the file is opened.
    if (path.empty() || ::stat(path.c_str(), &out) != 0)
        return 0; // not a file of the disk, or nothing there yet
    if (!settings_.file_overwrite) {
        errorText_ = Format("File '%s' already exists. Exiting.", fileName.c_str());
        return AVERROR(EEXIST);
    }
    // Reached only with overwriting on. Device and inode identify the file itself, so links and
    // differently written paths to an input are recognised where comparing names would miss them.
    for (std::size_t i = 0; i < inputFiles_.size(); ++i) {
        struct stat in {};
        const std::string& p = inputFiles_[i]->local_path;
        if (!p.empty() && ::stat(p.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino) {
            errorText_ =
                Format("Output %s same as Input #%d - exiting", fileName.c_str(), static_cast<int>(i));
            return AVERROR(EINVAL);
        }
    }
    return 0;
}

// Opens one output and returns its index, or a negative error; invalid option values are thrown.
// All inputs it draws on must be open by now. Until the record is appended to outputFiles_,
// failOutput undoes whatever this call has added.
int TCustomFFmpegOpt::OpenOutputNow(const std::string& fileName, const std::string& options,
                                    const std::string& presets, bool join) {
    readInterrupt_.callback = ReadInterruptCallback;
    readInterrupt_.opaque = this;
    writeInterrupt_.callback = WriteInterruptCallback;
    writeInterrupt_.opaque = this;
    errorText_.clear();
    TOptionsContext o;
    int ret = ParseOptions(&o, options, "output file", presets);
    if (ret < 0) {
        options_.Reset();
        return ret;
    }
    // A joining output must be the only one. It is refused when another output exists, and once
    // join_ is set no further output is accepted.
    if (join_ || (join && inputFiles_.size() > 1 && !outputFiles_.empty())) {
        errorText_ = "Cannot join more than one output file.";
        EngineLog(AV_LOG_ERROR, "%s\n", errorText_.c_str());
        options_.Reset();
        return AVERROR(EINVAL);
    }
    // Joining needs at least two inputs; with one, the request is treated as an ordinary output.
    bool joining = join && inputFiles_.size() > 1;
    // Graphs are bound now because their labels refer to inputs, which have been opened by this
    // point. Joining and complex graphs cannot be combined.
    if (!filterComplex_.empty() || (joining && !complexGraphs_.empty())) {
        ret = joining ? AVERROR(ENOSYS) : BindComplexGraphs();
        if (ret < 0) {
            errorText_ = "Error configuring filters.";
            EngineLog(AV_LOG_FATAL, "%s\n", errorText_.c_str());
            options_.Reset();
            return ret;
        }
    }
    const std::size_t firstNewStream = outputStreams_.size();
    auto of = std::make_unique<TOutputFile>();
    of->fileName = fileName;
    int file_index = static_cast<int>(outputFiles_.size());
    of->ost_index = static_cast<int>(outputStreams_.size());
    // Removes this call's streams and its context and hands the code back, so it can be used in a
    // return statement. The file is deleted only if this call opened it and it is still empty.
    auto failOutput = [&](int code) {
        for (std::size_t i = firstNewStream; i < outputStreams_.size(); ++i) {
            ff::avcodec_free_context(&outputStreams_[i]->enc_ctx);
            ff::av_dict_free(&outputStreams_[i]->encoder_opts);
            ff::av_dict_free(&outputStreams_[i]->sws_dict);
            ff::av_dict_free(&outputStreams_[i]->swr_dict);
        }
        outputStreams_.resize(firstNewStream);
        CloseOutputFile(*of, true);
        options_.Reset();
        return code;
    };
    try {
        AVFormatContext* oc = nullptr;
        // An output written under a temporary name "x.mp4.part" (renamed by the caller once the
        // task succeeded) is of the format its final name tells.
        std::string formatName = fileName;
        // "x.mp4.part" is judged as "x.mp4". The size test leaves a file named just ".part" alone.
        // The shortened name serves only the guess; the file is still created under the name
        // given.
        if (formatName.size() > 5 && formatName.compare(formatName.size() - 5, 5, ".part") == 0)
            formatName.resize(formatName.size() - 5);
        const AVOutputFormat* guessed =
            o.format.empty() ? ff::av_guess_format(nullptr, formatName.c_str(), nullptr) : nullptr;
        ret = ff::avformat_alloc_output_context2(&oc, guessed, o.format.empty() ? nullptr : o.format.c_str(),
                                                 fileName.c_str());
        // The format may be an output device, whose library is not loaded yet. One more attempt is
        // made after loading it, and only for a format named by the user.
        if ((ret < 0 || !oc) && !o.format.empty() && !FFLoader().LibsLoaded(DeviceLibs)) {
            NeedLibraries(DeviceLibs); // output devices
            ret = ff::avformat_alloc_output_context2(&oc, nullptr, o.format.c_str(), fileName.c_str());
        }
        if (ret < 0 || !oc) {
            if (!o.format.empty())
                errorText_ =
                    Format("Requested output format '%s' is not a suitable output format", o.format.c_str());
            else
                errorText_ = Format("Unable to find a suitable output format for '%s'", fileName.c_str());
            EngineLog(AV_LOG_FATAL, "%s\n", errorText_.c_str());
            return failOutput(ret < 0 ? ret : AVERROR(EINVAL));
        }
        // From here failOutput frees the context through the record.
        of->ctx = oc;
        oc->interrupt_callback = writeInterrupt_;
        // A copy, because avio_open2 below takes out the entries it uses. The remaining ones stay
        // with the output.
        ff::av_dict_copy(&of->opts, options_.group_format_opts, 0);

        // The order matters: mapped streams come first and get the lowest indexes, attachments
        // follow, and the tags are applied once all streams exist, since their specifiers are
        // matched against them.
        MapOutputStreams(o, oc, file_index, joining);
        for (const std::string& path : o.attachments)
            AddAttachment(oc, path, file_index);
        of->nb_streams = static_cast<int>(outputStreams_.size() - firstNewStream);

        CopyOutputMetadata(o, oc, firstNewStream);
        CopyChapters(o, oc, joining);
        // Formats that write a numbered series need a pattern in the name, such as "img%03d.png".
        if (oc->oformat->flags & AVFMT_NEEDNUMBER) {
            if (!ff::av_filename_number_test(fileName.c_str())) {
                errorText_ = FormatError(fileName, AVERROR(EINVAL));
                EngineLog(AV_LOG_FATAL, "%s\n", errorText_.c_str());
                return failOutput(AVERROR(EINVAL));
            }
        }
        if (!(oc->oformat->flags & AVFMT_NOFILE)) {
            // Must come before the file is opened for writing, since that truncates it.
            if ((ret = CheckOutputTarget(fileName)) < 0) {
                EngineLog(AV_LOG_FATAL, "%s\n", errorText_.c_str());
                return failOutput(ret);
            }
            // Times the opening for the write timeout; reset below for success and failure alike.
            writeClock_ = ff::av_gettime();
            if (const TURLProtocol* proto = FindProtocolForUrl(fileName.c_str())) {
                ret = OpenProtocolIO(&of->customIO, fileName.c_str(), AVIO_FLAG_WRITE, *proto);
                if (ret >= 0)
                    oc->pb = of->customIO;
            } else {
                struct stat before {};
                const std::string path = LocalPath(fileName);
                // Recorded before avio_open2 creates the file. CloseOpening relies on it to tell a
                // file the task made from one that was there before.
                of->was_absent = !path.empty() && ::stat(path.c_str(), &before) != 0;
                ret = ff::avio_open2(&oc->pb, fileName.c_str(), AVIO_FLAG_WRITE, &oc->interrupt_callback,
                                     &of->opts);
                of->opened_file = ret >= 0;
            }
            writeClock_ = INT64_MAX;
            if (ret < 0) {
                errorText_ = FormatError(fileName, ret);
                EngineLog(AV_LOG_FATAL, "%s\n", errorText_.c_str());
                return failOutput(ret);
            }
        }
        // Passed only to muxers that have the option, converted from seconds to microseconds.
        if (o.mux_preload > 0 && HasPrivOption(oc->oformat, "preload"))
            ff::av_dict_set_int(&of->opts, "preload", static_cast<int64_t>(o.mux_preload * AV_TIME_BASE), 0);
        oc->max_delay = static_cast<int>(o.mux_max_delay * AV_TIME_BASE);
        of->recording_time = o.recording_time;
        of->start_time = o.start_time;
        of->limit_filesize = o.limit_filesize;
        of->shortest = o.shortest != 0;
        // With several outputs the longest limit counts, because the task lasts until the last of
        // them is finished.
        if (o.recording_time != INT64_MAX)
            expectedDuration_ = std::max(expectedDuration_, o.recording_time);
        // The record moves into the list and the local pointer becomes null. The context stays
        // valid and is still used through oc.
        outputFiles_.push_back(std::move(of));
        if (!replaying_)
            ff::av_dump_format(oc, file_index, fileName.c_str(), 1);
        DumpPendingAttachments(fileName);
    } catch (...) {
        // Null once the list owns the record. failOutput then must not run, since it works on that
        // pointer.
        if (of) {
            failOutput(0);
        }
        throw;
    }
    if (joining) {
        TOptionsContext& oref = o;
        // Comes after the output is in the list, because JoinSetup looks it up by index and
        // appends further stream records behind its own.
        ret = JoinSetup(&oref, file_index);
        options_.Reset();
        if (ret < 0)
            return -1;
        // Set only after the set-up succeeded; from now on further outputs are refused.
        join_ = true;
        return file_index;
    }
    options_.Reset();
    return file_index;
}

// Builds one group of stream records for each further input, all writing into the streams of the
// first group. With 3 inputs and 2 mapped streams there are 6 records, of which 4 are made here.
// If an input lacks a matching stream, all outputs are closed and -1 is returned.
int TCustomFFmpegOpt::JoinSetup(TOptionsContext* o, int output_index) {
    TOutputFile& of = *outputFiles_[output_index];
    streamsPerGroup_ = of.nb_streams;
    // Plain pointers are enough: the list grows below, but the records themselves do not move.
    std::vector<TOutputStream*> group0;
    for (int i = 0; i < of.nb_streams; ++i)
        group0.push_back(outputStreams_[of.ost_index + i].get());
    bool ok = streamsPerGroup_ > 0;
    for (std::size_t n = 1; n < inputFiles_.size() && ok; ++n) {
        const TInputFile& in = *inputFiles_[n];
        for (TOutputStream* base : group0) {
            if (!base->ist)
                continue; // an attachment: written once, with the header
            auto copy = std::make_unique<TOutputStream>();
            // The copy shares the output index and the AVStream of its base, so the packets of all
            // inputs end up in the same stream of the file.
            copy->file_index = base->file_index;
            copy->index = base->index;
            copy->group = static_cast<int>(n);
            // Marks the record as a copy, so that the code releasing streams leaves the encoder to
            // the base.
            copy->owner = base;
            copy->st = base->st;
            copy->type = base->type;
            copy->enc = base->enc;
            copy->stream_copy = base->stream_copy;
            copy->encoding_needed = base->encoding_needed;
            copy->avfilter = base->avfilter;
            copy->frame_rate = base->frame_rate;
            copy->width = base->width;
            copy->height = base->height;
            copy->pix_fmt = base->pix_fmt;
            copy->sample_rate = base->sample_rate;
            copy->channels = base->channels;
            copy->sample_fmt = base->sample_fmt;
            copy->channel_layout = base->channel_layout;
            copy->max_frames = base->max_frames;
            copy->frame_aspect_ratio = base->frame_aspect_ratio;
            // Each record frees its own dictionaries, so the entries are copied and not shared.
            ff::av_dict_copy(&copy->sws_dict, base->sws_dict, 0);
            ff::av_dict_copy(&copy->swr_dict, base->swr_dict, 0);
            // The source: the same stream index as mapped, or the automatic choice in input n.
            int source = -1;
            if (base->ist && !o->stream_maps.empty()) {
                // With explicit maps the other inputs must have the same layout: if stream 1 of
                // input 0 was mapped as audio, stream 1 of each other input must exist and be
                // audio.
                int idx = base->ist->st->index;
                if (idx < in.nb_streams && in.ctx->streams[idx]->codecpar->codec_type == base->type)
                    source = in.ist_index + idx;
            } else if (base->ist) {
                // Starts below zero so that a stream with score 0 can be chosen. The scoring
                // follows ChooseAutomaticStreams: picture area with covers as 1, then channel
                // count, the first of equals winning. Subtitles all score 0, and the first one
                // ends the search.
                int64_t bestScore = -1;
                for (int i = 0; i < in.nb_streams; ++i) {
                    AVStream* st = in.ctx->streams[i];
                    if (st->codecpar->codec_type != base->type)
                        continue;
                    int64_t score = 0;
                    if (base->type == AVMEDIA_TYPE_VIDEO)
                        score = (st->disposition & AV_DISPOSITION_ATTACHED_PIC)
                                    ? 1
                                    : static_cast<int64_t>(st->codecpar->width) * st->codecpar->height;
                    else if (base->type == AVMEDIA_TYPE_AUDIO)
                        score = st->codecpar->ch_layout.nb_channels;
                    if (score > bestScore) {
                        bestScore = score;
                        source = in.ist_index + i;
                        if (base->type == AVMEDIA_TYPE_SUBTITLE)
                            break;
                    }
                }
            }
            // One missing counterpart makes the whole join impossible; ok also ends the outer
            // loop.
            if (source < 0) {
                ok = false;
                break;
            }
            TInputStream* ist = inputStreams_[source].get();
            copy->ist = ist;
            ist->discard = false;
            ist->st->discard = AVDISCARD_DEFAULT;
            if (!copy->stream_copy)
                ist->decoding_needed = true;
            outputStreams_.push_back(std::move(copy));
        }
    }
    if (!ok) {
        errorText_ = "Cannot join files with diffrent steams state";
        EngineLog(AV_LOG_ERROR, "%s\n", errorText_.c_str());
        // Nothing of the output is kept. The file just created is removed if it is still empty.
        for (auto& f : outputFiles_)
            CloseOutputFile(*f, true);
        for (auto& ost : outputStreams_) {
            if (ost->owner == ost.get())
                ff::avcodec_free_context(&ost->enc_ctx);
            ff::av_dict_free(&ost->encoder_opts);
            ff::av_dict_free(&ost->sws_dict);
            ff::av_dict_free(&ost->swr_dict);
        }
        outputStreams_.clear();
        outputFiles_.clear();
        join_ = false;
        streamsPerGroup_ = 0;
        return -1;
    }
    // The joined length is the sum of the inputs: 60 s and 30 s give 90 s. Inputs of unknown
    // length are left out of the sum, and -1 stands for not known at all.
    int64_t sum = 0;
    for (const auto& f : inputFiles_)
        if (f->duration != AV_NOPTS_VALUE && f->duration > 0)
            sum += f->duration;
    expectedDuration_ = sum > 0 ? sum : -1;
    return 0;
}

// ------------------------------------------------------------------------------------
// "-target": the tool's presets for VCD, SVCD, DVD and DV.

namespace {

// One setting of a preset: an option of the table, or an AVOption the user's own value
// overrides. A value of kNormRate stands for the norm's frame rate.
struct TTargetSetting {
    // False sends the setting through ParseOption, as if it had been written on the command line;
    // true sends it to the codec and format options through RouteOption.
    bool routed;
    const char* name;
    const char* pal;
    const char* ntsc; // also film
};

struct TTargetPreset {
    const char* name;
    bool prefix; // "dv" stands for every name that starts with it
    std::vector<TTargetSetting> settings;
    float muxPreload; // seconds; negative: left as it is
};

constexpr const char* kNormRate = "@rate";

const std::vector<TTargetPreset>& TargetPresets() {
    // Built at the first call and kept until the process ends, so the pointers that
    // FindTargetPreset returns stay valid.
    static const std::vector<TTargetPreset> presets = {
        {"vcd",
         false,
         {{false, "codec:v", "mpeg1video", "mpeg1video"},
          {false, "codec:a", "mp2", "mp2"},
          {false, "f", "vcd", "vcd"},
          {false, "s", "352x288", "352x240"},
          {false, "r", kNormRate, kNormRate},
          {true, "g", "15", "18"},
          {true, "b:v", "1150000", "1150000"},
          {true, "maxrate", "1150000", "1150000"},
          {true, "minrate", "1150000", "1150000"},
          {true, "bufsize", "327680", "327680"},
          {true, "b:a", "224000", "224000"},
          {false, "ar", "44100", "44100"},
          {false, "ac", "2", "2"},
          {true, "packetsize", "2324", "2324"},
          {true, "muxrate", "1411200", "1411200"}},
         (36000 + 3 * 1200) / 90000.0f},
        {"svcd",
         false,
         {{false, "codec:v", "mpeg2video", "mpeg2video"},
          {false, "codec:a", "mp2", "mp2"},
          {false, "f", "svcd", "svcd"},
          {false, "s", "480x576", "480x480"},
          {false, "r", kNormRate, kNormRate},
          {false, "pix_fmt", "yuv420p", "yuv420p"},
          {true, "g", "15", "18"},
          {true, "b:v", "2040000", "2040000"},
          {true, "maxrate", "2516000", "2516000"},
          {true, "minrate", "0", "0"},
          {true, "bufsize", "1835008", "1835008"},
          {true, "scan_offset", "1", "1"},
          {true, "b:a", "224000", "224000"},
          {false, "ar", "44100", "44100"},
          {true, "packetsize", "2324", "2324"}},
         -1},
        {"dvd",
         false,
         {{false, "codec:v", "mpeg2video", "mpeg2video"},
          {false, "codec:a", "ac3", "ac3"},
          {false, "f", "dvd", "dvd"},
          {false, "s", "720x576", "720x480"},
          {false, "r", kNormRate, kNormRate},
          {false, "pix_fmt", "yuv420p", "yuv420p"},
          {true, "g", "15", "18"},
          {true, "b:v", "6000000", "6000000"},
          {true, "maxrate", "9000000", "9000000"},
          {true, "minrate", "0", "0"},
          {true, "bufsize", "1835008", "1835008"},
          {true, "packetsize", "2048", "2048"},
          {true, "muxrate", "10080000", "10080000"},
          {true, "b:a", "448000", "448000"},
          {false, "ar", "48000", "48000"}},
         -1},
        {"dv50",
         false,
         {{false, "f", "dv", "dv"},
          {false, "s", "720x576", "720x480"},
          {false, "pix_fmt", "yuv422p", "yuv422p"},
          {false, "r", kNormRate, kNormRate},
          {false, "ar", "48000", "48000"},
          {false, "ac", "2", "2"}},
         -1},
        {"dv",
         true,
         {{false, "f", "dv", "dv"},
          {false, "s", "720x576", "720x480"},
          {false, "pix_fmt", "yuv420p", "yuv411p"},
          {false, "r", kNormRate, kNormRate},
          {false, "ar", "48000", "48000"},
          {false, "ac", "2", "2"}},
         -1},
    };
    return presets;
}

const TTargetPreset* FindTargetPreset(const std::string& name) {
    // Exact names go first, because "dv50" also begins with "dv" and would otherwise get the wrong
    // preset. Names such as "dv25" reach the second loop and take "dv".
    for (const TTargetPreset& p : TargetPresets())
        if (!p.prefix && name == p.name)
            return &p;
    for (const TTargetPreset& p : TargetPresets())
        if (p.prefix && name.rfind(p.name, 0) == 0)
            return &p;
    return nullptr;
}

} // namespace

// Expands one target name into many options. The norm comes from a prefix or from the inputs, so
// without a prefix the inputs must be open already.
int TCustomFFmpegOpt::OptTarget(TOptionsContext* o, const std::string&, const std::string& argIn) {
    // The order matches frame_rates, which is indexed by this value. UNKNOWN has no entry there
    // and must be ruled out before the settings are applied.
    enum { PAL, NTSC, FILM, UNKNOWN } norm = UNKNOWN;
    static const char* const frame_rates[] = {"25", "30000/1001", "24000/1001"};
    std::string arg = argIn;
    // "pal-dvd" sets the norm and leaves "dvd" for the preset lookup.
    if (arg.rfind("pal-", 0) == 0) {
        norm = PAL;
        arg.erase(0, 4);
    } else if (arg.rfind("ntsc-", 0) == 0) {
        norm = NTSC;
        arg.erase(0, 5);
    } else if (arg.rfind("film-", 0) == 0) {
        norm = FILM;
        arg.erase(0, 5);
    } else {
        // Guess from the inputs' frame rates.
        for (const auto& ist : inputStreams_) {
            if (ist->st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
                continue;
            // The average rate is preferred; the base rate serves when no average is known.
            // Streams with neither are passed over.
            AVRational r = ist->st->avg_frame_rate.num ? ist->st->avg_frame_rate : ist->st->r_frame_rate;
            if (!r.num || !r.den)
                continue;
            // Rounded to thousandths, so that fractions compare as integers: 30000/1001 gives
            // 29970 and 24000/1001 gives 23976. Both lead to NTSC, so film is chosen only by its
            // prefix. The first video stream with one of these rates decides.
            int fr = static_cast<int>(std::lrint(av_q2d(r) * 1000));
            if (fr == 25000)
                norm = PAL;
            else if (fr == 29970 || fr == 23976)
                norm = NTSC;
            if (norm != UNKNOWN)
                break;
        }
        if (norm != UNKNOWN)
            EngineLog(AV_LOG_INFO, "Assuming %s for target.\n", norm == PAL ? "PAL" : "NTSC");
    }
    if (norm == UNKNOWN) {
        std::string msg = "Could not determine norm (PAL/NTSC/NTSC-Film) for target.\n"
                          "Please prefix target with \"pal-\", \"ntsc-\" or \"film-\",\n"
                          "or set a framerate with \"-r xxx\".";
        Fail(msg);
    }
    const TTargetPreset* preset = FindTargetPreset(arg);
    // The message shows the name as it was given, prefix included. The loop below uses preset
    // without a test, so Fail must not return.
    if (!preset)
        Fail(Format("Unknown target: %s", argIn.c_str()));
    for (const TTargetSetting& s : preset->settings) {
        // Film shares the NTSC column, for example 720x480 for "dvd", and differs only in the
        // frame rate.
        std::string value = norm == PAL ? s.pal : s.ntsc;
        // Compares the text and not the pointer. The placeholder becomes "25", "30000/1001" or
        // "24000/1001" according to the norm.
        if (value == kNormRate)
            value = frame_rates[norm];
        if (!s.routed) {
            ParseOption(o, s.name, value);
            continue;
        }
        // An AVOption the user wrote himself wins over the target's value.
        if (ff::av_dict_get(options_.group_codec_opts, s.name, nullptr, 0) ||
            ff::av_dict_get(options_.group_format_opts, s.name, nullptr, 0))
            continue;
        std::string err;
        options_.RouteOption(s.name, value, &err);
    }
    // Only "vcd" sets it: (36000 + 3600) / 90000 = 0.44 s. OpenOutputNow passes it on to muxers
    // that have a preload option.
    if (preset->muxPreload >= 0)
        o->mux_preload = preset->muxPreload;
    return 0;
}

} // namespace ravel
