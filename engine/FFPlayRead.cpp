// The player's read thread: opening the input, choosing and opening the streams,
// demultiplexing into the packet queues, serving seeks.
#include <cinttypes>
#include <cstring>
#include <thread>

#include "AVCodecStubs.h"
#include "AVFilterStubs.h"
#include "AVFormatStubs.h"
#include "AVUtilStubs.h"
#include "FFPlayCore.h"
#include "FFUtils.h"
#include "FFmpegLog.h"
#include "SwResampleStubs.h"
#include "SwScaleStubs.h"
#include "UnicodeProtocol.h"
#include "ravel/EngineError.h"
#include "ravel/ErrorText.h"
#include "ravel/Synchronize.h"

namespace ravel {
namespace {

// Opening, probing and reading may block this long before they give up.
constexpr std::int64_t kReadTimeoutUs = 30000000;

// A string shorter than the prefix compares as different, so no length check is needed.
bool StartsWith(const std::string& s, const char* prefix) {
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// Live sources are recognised by the demuxer's name or the start of the address. OpenInput then
// lifts the queue limit for them.
bool IsRealtime(const AVFormatContext* ic, const std::string& url) {
    const char* name = ic->iformat ? ic->iformat->name : "";
    return !std::strcmp(name, "rtp") || !std::strcmp(name, "rtsp") || !std::strcmp(name, "sdp") ||
           StartsWith(url, "rtp:") || StartsWith(url, "udp:");
}

} // namespace

// The video and audio clocks watch their packet queue's serial and become invalid when it is
// flushed. The external clock has no queue, so it stays valid across a flush.
TPlayback::TPlayback(TCustomPlayer& o, TSDLLoader& s) : owner(o), sdl(s) {
    pictq.Init(&videoq, kPictureQueueSize, true);
    subpq.Init(&subtitleq, kSubtitleQueueSize, false);
    vidclk.Init(videoq.SerialPtr());
    audclk.Init(audioq.SerialPtr());
    extclk.Init(nullptr);
}

// Nothing here waits for a thread, so StopThreads must have run first. The input is closed last,
// after the objects built from its streams.
TPlayback::~TPlayback() {
    ff::av_dict_free(&formatOptions);
    ff::av_dict_free(&codecOptions);
    ff::av_dict_free(&scalerOptions);
    ff::av_frame_free(&audioFrame);
    ff::av_freep(&audioBuf1);
    ff::swr_free(&swr);
    ff::av_channel_layout_uninit(&audioSrc.chLayout);
    ff::av_channel_layout_uninit(&audioTgt.chLayout);
    if (toYuv)
        ff::sws_freeContext(toYuv);
    if (subConvert)
        ff::sws_freeContext(subConvert);
    ff::avfilter_graph_free(&graph);
    CloseInput();
}

// The library calls this again and again while it blocks in opening, probing, seeking or reading;
// a result of 1 makes the blocked call give up. That is how StopThreads gets a read thread out of
// a stalled connection.
int TPlayback::Interrupt(void* self) {
    auto* pb = static_cast<TPlayback*>(self);
    if (pb->abortRequest || pb->owner.openAbort_) {
        // The exchange lets only the first call write the log line, as the library may ask many
        // more times before it returns.
        if (!pb->interruptLogged.exchange(true))
            EngineLog(AV_LOG_INFO, "connecting/reading canceled\n");
        return 1;
    }
    std::int64_t start = pb->blockStart;
    // INT64_MAX means that no timed call is running. With a start of 5000000 the call is given up
    // once the timer passes 35000000, which is 30 seconds later.
    if (start != INT64_MAX && ff::av_gettime_relative() - start > kReadTimeoutUs) {
        if (!pb->interruptLogged.exchange(true))
            EngineLog(AV_LOG_INFO, "connecting/reading timeout\n");
        return 1;
    }
    return 0;
}

bool TPlayback::StartRead(std::string& error) {
    readThread = sdl.SDL_CreateThread(&TPlayback::ReadThreadMain, "read", this);
    if (!readThread) {
        error = "SDL_CreateThread() failed.";
        EngineLog(AV_LOG_FATAL, "%s %s\n", error.c_str(), sdl.SDL_GetError());
        return false;
    }
    return true;
}

// Opens the input, publishes the result and then goes on reading in the same thread. After a
// failed open the thread ends at once, with the reason left in openError.
int TPlayback::ReadThreadMain(void* self) {
    auto* pb = static_cast<TPlayback*>(self);
    bool ok = pb->OpenInput();
    // The size is read here, before this thread reads on: the main thread must not touch the
    // input while it is being read.
    if (ok)
        pb->inputSize = pb->ic->pb && !(pb->ic->iformat->flags & AVFMT_NOFILE) ? ff::avio_size(pb->ic->pb) : 0;
    {
        // The result is set under the lock, so that a thread waiting on openCond cannot check it,
        // miss the change and then sleep through the notification.
        std::lock_guard<std::mutex> g(pb->openLock);
        pb->openResult = ok ? 1 : -1;
    }
    pb->openCond.notify_all();
    if (!ok)
        return 0;
    return pb->ReadLoop();
}

// Runs on the read thread. Failures go through the local fail, which stores the text in openError
// and logs it. What was opened up to then stays in ic and customIO for CloseInput to release.
bool TPlayback::OpenInput() {
    auto fail = [&](const std::string& text) {
        openError = text;
        EngineLog(AV_LOG_ERROR, "%s\n", text.c_str());
        return false;
    };
    ic = ff::avformat_alloc_context();
    if (!ic)
        return fail(FormatError(fileName, AVERROR(ENOMEM)));
    // The callback must be in place before the open, because connecting is itself a step that can
    // block.
    ic->interrupt_callback.callback = &TPlayback::Interrupt;
    ic->interrupt_callback.opaque = this;

    const std::string engineName = ToEngineFileName(fileName);
    if (const TURLProtocol* proto = FindProtocolForUrl(engineName.c_str())) {
        int rc = OpenProtocolIO(&customIO, engineName.c_str(), AVIO_FLAG_READ, *proto);
        if (rc < 0) {
            ff::avformat_free_context(ic);
            ic = nullptr;
            return fail(FormatError(fileName, rc));
        }
        ic->pb = customIO;
        // The flag tells the library that the I/O context is not its own, so closing the input
        // leaves it alone and CloseInput closes customIO separately.
        ic->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
    blockStart = ff::av_gettime_relative();
    int rc = ff::avformat_open_input(&ic, engineName.c_str(), nullptr, &formatOptions);
    blockStart = INT64_MAX;
    if (rc < 0) {
        ic = nullptr; // freed by the failed open
        return fail(FormatError(fileName, rc));
    }
    // Opening removes the options it recognised from the dictionary, so whatever is left was not
    // known to the demuxer.
    for (const AVDictionaryEntry* e = nullptr;
         (e = ff::av_dict_get(formatOptions, "", e, AV_DICT_IGNORE_SUFFIX));)
        EngineLog(AV_LOG_WARNING, "Option %s not found, ignored.\n", e->key);

    if (owner.OnBeforeFindStreamInfo) {
        AVFormatContext* ctx = ic;
        auto call = [this, ctx] { owner.OnBeforeFindStreamInfo(owner, ctx); };
        try {
            // The handler runs on the main thread if the owner asks for that, and this thread
            // waits for it. An exception from the handler is logged and the open goes on.
            if (owner.TriggerEventInMainThread)
                Synchronize(call);
            else
                call();
        } catch (const std::exception& e) {
            EngineLog(AV_LOG_ERROR, "OnBeforeFindStreamInfo: %s\n", e.what());
        }
    }

    // Probing may open decoders, so each stream gets its own set of codec options. They are freed
    // by walking the vector and not nb_streams, because probing can add streams.
    std::vector<AVDictionary*> perStream(ic->nb_streams, nullptr);
    for (unsigned i = 0; i < ic->nb_streams; ++i)
        perStream[i] = DecoderCodecOptions(codecOptions, ic, ic->streams[i]);
    blockStart = ff::av_gettime_relative();
    rc = ff::avformat_find_stream_info(ic, perStream.empty() ? nullptr : perStream.data());
    blockStart = INT64_MAX;
    for (AVDictionary*& d : perStream)
        ff::av_dict_free(&d);
    if (rc < 0)
        return fail(Format("%s: could not find codec parameters", fileName.c_str()));
    // Probing may have run into the end of a short file. The flag is cleared so that ReadLoop does
    // not take an early read error for the end.
    if (ic->pb)
        ic->pb->eof_reached = 0;

    const char* formatName = ic->iformat->name;
    // Byte positions are preferred for formats whose timestamps may jump, since a time does not
    // name a single place there. The format must also allow byte seeks, and ogg is left out.
    seekByBytes = !(ic->iformat->flags & AVFMT_NO_BYTE_SEEK) && (ic->iformat->flags & AVFMT_TS_DISCONT) &&
                  std::strcmp(formatName, "ogg") != 0;
    maxFrameDuration = (ic->iformat->flags & AVFMT_TS_DISCONT) ? 10.0 : 3600.0;
    isImage = std::strcmp(formatName, "image2") == 0;
    fileStart = ic->start_time;
    fileDuration = ic->duration;

    if (startTimeWanted != AV_NOPTS_VALUE) {
        // The wanted time counts from the beginning of the file, but streams need not begin at 0:
        // 5000000 wanted with a start time of 1400000 seeks to 6400000. If the seek fails,
        // playback just starts without it.
        std::int64_t ts = startTimeWanted;
        if (ic->start_time != AV_NOPTS_VALUE)
            ts += ic->start_time;
        if (ff::avformat_seek_file(ic, -1, INT64_MIN, ts, INT64_MAX, 0) < 0)
            EngineLog(AV_LOG_WARNING, "%s: could not seek to position %0.3f\n", fileName.c_str(),
                      static_cast<double>(ts) / AV_TIME_BASE);
    }

    realtime = IsRealtime(ic, fileName);
    // All streams are discarded at first; OpenComponent switches on the ones that are really
    // opened, so the demuxer can skip the rest.
    for (unsigned i = 0; i < ic->nb_streams; ++i)
        ic->streams[i]->discard = AVDISCARD_ALL;
    int video = -1, audio = -1, subtitle = -1;
    if (!disableVideo)
        video = ff::av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    // Passing the video stream makes the search prefer audio that belongs to the same program.
    // Subtitles are matched to the audio in the same way, or to the video if there is no audio.
    if (!disableAudio)
        audio = ff::av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, -1, video, nullptr, 0);
    if (!disableVideo)
        subtitle =
            ff::av_find_best_stream(ic, AVMEDIA_TYPE_SUBTITLE, -1, audio >= 0 ? audio : video, nullptr, 0);
    if (video >= 0) {
        AVStream* st = ic->streams[video];
        AVRational fr = ff::av_guess_frame_rate(ic, st, nullptr);
        // A rate of 30000/1001 gives about 29.97; 0 stands for an unknown rate and also avoids a
        // division by zero.
        frameRateHint = fr.num > 0 && fr.den > 0 ? av_q2d(fr) : 0;
    }

    std::string error;
    // A stream that cannot be opened does not stop the others: a file with a broken audio track
    // still plays its picture. Only when neither audio nor video opened does the whole open fail.
    if (audio >= 0)
        OpenComponent(audio, error);
    if (video >= 0)
        OpenComponent(video, error);
    if (subtitle >= 0)
        OpenComponent(subtitle, error);
    if (audioStream < 0 && videoStream < 0)
        return fail(Format("%s: could not open codecs, no stream to play.", fileName.c_str()));
    if (realtime)
        infiniteBuffer = true;
    return true;
}

// Opens the decoder for one stream and starts whatever consumes its packets. Until a
// TStreamDecoder accepts it, avctx belongs to this function and each early exit has to free it.
bool TPlayback::OpenComponent(int streamIndex, std::string& error) {
    if (streamIndex < 0 || streamIndex >= static_cast<int>(ic->nb_streams))
        return false;
    AVStream* st = ic->streams[streamIndex];
    AVCodecContext* avctx = ff::avcodec_alloc_context3(nullptr);
    if (!avctx) {
        error = "av_mallocz() failed.";
        return false;
    }
    AVDictionary* opts = nullptr;
    auto fail = [&](const std::string& text) {
        error = text;
        EngineLog(AV_LOG_ERROR, "%s\n", text.c_str());
        ff::av_dict_free(&opts);
        ff::avcodec_free_context(&avctx);
        return false;
    };
    if (ff::avcodec_parameters_to_context(avctx, st->codecpar) < 0)
        return fail("avcodec_open2() failed.");
    // Decode converts audio timestamps from this time base, so it must be set before the first
    // frame comes out.
    avctx->pkt_timebase = st->time_base;

    const AVCodec* codec = ff::avcodec_find_decoder(avctx->codec_id);
    const std::string* forced = nullptr;
    switch (avctx->codec_type) {
    case AVMEDIA_TYPE_VIDEO:
        forced = &forcedCodec[0];
        break;
    case AVMEDIA_TYPE_AUDIO:
        forced = &forcedCodec[1];
        break;
    case AVMEDIA_TYPE_SUBTITLE:
        forced = &forcedCodec[2];
        break;
    default:
        return fail("the stream type is invalid.");
    }
    // A decoder chosen by name replaces the one found by id. If the name is unknown the open fails
    // and does not fall back to the default decoder.
    if (forced && !forced->empty())
        codec = ff::avcodec_find_decoder_by_name(forced->c_str());
    if (!codec) {
        if (forced && !forced->empty())
            return fail(Format("No codec could be found with name \"%s\"", forced->c_str()));
        return fail(Format("No codec could be found with id %d", static_cast<int>(avctx->codec_id)));
    }
    avctx->codec_id = codec->id;
    opts = DecoderCodecOptions(codecOptions, ic, st);
    if (const AVDictionaryEntry* e = ff::av_dict_get(opts, "lowres", nullptr, 0)) {
        int lowres = std::atoi(e->value);
        // A request beyond what the decoder can do is lowered and not refused: 3 with a maximum of
        // 2 becomes 2.
        if (lowres > codec->max_lowres) {
            EngineLog(AV_LOG_WARNING, "The maximum value for lowres supported by the decoder is %d\n",
                      codec->max_lowres);
            ff::av_dict_set_int(&opts, "lowres", codec->max_lowres, 0);
        }
    }
    avctx->error_concealment = 3;
    if (!ff::av_dict_get(opts, "threads", nullptr, 0)) {
        // Each frame thread holds a picture back: a few threads decode a preview in real time
        // and show its first picture soonest.
        unsigned cores = std::thread::hardware_concurrency();
        // A core count of 0 means it is unknown and gives one thread; 2 cores give 2 threads and
        // 16 cores give 4. A thread count set in the options is left as it is.
        ff::av_dict_set_int(&opts, "threads", cores == 0 ? 1 : (cores < 4 ? cores : 4), 0);
    }
    if (ff::avcodec_open2(avctx, codec, &opts) < 0)
        return fail("avcodec_open2() failed.");
    for (const AVDictionaryEntry* e = nullptr; (e = ff::av_dict_get(opts, "", e, AV_DICT_IGNORE_SUFFIX));)
        EngineLog(AV_LOG_ERROR, "Option %s not found.\n", e->key);
    ff::av_dict_free(&opts);

    // ReadLoop queues the end packets only while eof is false, so clearing it lets the newly
    // opened stream get its own end packet.
    eof = false;
    st->discard = AVDISCARD_DEFAULT;
    switch (avctx->codec_type) {
    case AVMEDIA_TYPE_AUDIO: {
        if (avctx->sample_rate <= 0 || avctx->ch_layout.nb_channels <= 0) {
            EngineLog(AV_LOG_ERROR, "Invalid sample rate or channel count!\n");
            return fail("the audio stream is invalid.");
        }
        AVChannelLayout layout{};
        ff::av_channel_layout_copy(&layout, &avctx->ch_layout);
        // The result is the size of the device buffer, or negative on failure. The layout passed
        // in is a temporary copy and is released in both cases.
        int rc = OpenAudio(&layout, avctx->sample_rate, error);
        ff::av_channel_layout_uninit(&layout);
        if (rc < 0) {
            st->discard = AVDISCARD_ALL;
            ff::avcodec_free_context(&avctx);
            return false;
        }
        audioHwBufSize = rc;
        ff::av_channel_layout_uninit(&audioSrc.chLayout);
        audioSrc.freq = audioTgt.freq;
        audioSrc.fmt = audioTgt.fmt;
        ff::av_channel_layout_copy(&audioSrc.chLayout, &audioTgt.chLayout);
        audioBufSize = 0;
        audioBufIndex = 0;
        audioClock = NAN;
        audioSt = st;
        if (!auddec.Init(avctx, &audioq, &continueRead, &continueReadLock)) {
            ff::avcodec_free_context(&avctx);
            return false;
        }
        // Such formats give no reliable timestamps after a seek, so the decoder gets the stream's
        // start time. Decode falls back on it when frames carry no timestamp after a flush.
        if ((ic->iformat->flags & (AVFMT_NOBINSEARCH | AVFMT_NOGENSEARCH | AVFMT_NO_BYTE_SEEK)) &&
            !ic->iformat->read_seek)
            auddec.SetStartPts(st->start_time, st->time_base);
        // The queue is started and the stream index set before the device is unpaused, so the
        // first callback does not meet an aborted queue.
        audioq.Start();
        audioStream = streamIndex;
        sdl.SDL_PauseAudioDevice(audioDev, 0);
        break;
    }
    case AVMEDIA_TYPE_VIDEO:
        videoSt = st;
        if (!StartDecoder(viddec, videoq, videoStream, streamIndex, avctx, &TPlayback::VideoThreadMain,
                          "video", error))
            return false;
        // Asks ReadLoop to queue the attached picture, if the stream is just a cover image; for
        // ordinary video the request has no effect.
        queueAttachmentsReq = true;
        break;
    case AVMEDIA_TYPE_SUBTITLE:
        subtitleSt = st;
        if (!StartDecoder(subdec, subtitleq, subtitleStream, streamIndex, avctx,
                          &TPlayback::SubtitleThreadMain, "subtitle", error))
            return false;
        break;
    default:
        break;
    }
    return true;
}

// Takes over avctx whatever the result: it is freed here if Init fails, and by Destroy if the
// thread cannot be created. The caller must not free it again.
bool TPlayback::StartDecoder(TStreamDecoder& dec, TPacketQueue& queue, std::atomic<int>& index,
                             int streamIndex, AVCodecContext* avctx, SDL_ThreadFunction run, const char* name,
                             std::string& error) {
    if (!dec.Init(avctx, &queue, &continueRead, &continueReadLock)) {
        AVCodecContext* ctx = avctx;
        ff::avcodec_free_context(&ctx);
        error = "av_mallocz() failed.";
        return false;
    }
    // Start comes before the thread is created; otherwise the thread's first Get could find the
    // queue aborted and end at once.
    queue.Start();
    index = streamIndex;
    dec.thread = sdl.SDL_CreateThread(run, name, this);
    if (!dec.thread) {
        error = "SDL_CreateThread() failed.";
        EngineLog(AV_LOG_ERROR, "%s\n", error.c_str());
        index = -1;
        dec.Destroy();
        return false;
    }
    return true;
}

// The order matters: abort the queue, wait for the consumer to end, and only then destroy the
// decoder it was using. Flushing last drops the packets left over. An index of -1 returns at once,
// so streams that were not opened may be passed.
void TPlayback::CloseComponent(int streamIndex) {
    if (!ic || streamIndex < 0 || streamIndex >= static_cast<int>(ic->nb_streams))
        return;
    AVStream* st = ic->streams[streamIndex];
    switch (st->codecpar->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
        // Audio has no decoder thread to wait for here; the device callback is the consumer. No
        // frame queue needs a signal, hence the null.
        auddec.Abort(nullptr);
        if (audioDev) {
            sdl.SDL_CloseAudioDevice(audioDev); // waits for the callback to return
            audioDev = 0;
        }
        auddec.Destroy();
        audioq.Flush();
        ff::swr_free(&swr);
        ff::av_freep(&audioBuf1);
        audioBuf1Size = 0;
        audioBuf = nullptr;
        audioStream = -1;
        audioSt = nullptr;
        break;
    case AVMEDIA_TYPE_VIDEO:
        // Passing the picture queue also wakes a decoder thread that waits for a free slot;
        // without the signal it would notice the abort only at its next time-out.
        viddec.Abort(&pictq);
        if (viddec.thread)
            sdl.SDL_WaitThread(viddec.thread, nullptr);
        viddec.thread = nullptr;
        viddec.Destroy();
        videoq.Flush();
        videoStream = -1;
        videoSt = nullptr;
        break;
    case AVMEDIA_TYPE_SUBTITLE:
        subdec.Abort(&subpq);
        if (subdec.thread)
            sdl.SDL_WaitThread(subdec.thread, nullptr);
        subdec.thread = nullptr;
        subdec.Destroy();
        subtitleq.Flush();
        subtitleStream = -1;
        subtitleSt = nullptr;
        break;
    default:
        break;
    }
    st->discard = AVDISCARD_ALL;
}

// Full means that the queues together exceed the byte limit, or that no stream needs more packets.
// A stream that is absent, aborted or only a cover picture counts as supplied, so it cannot keep
// the reader going for ever.
bool TPlayback::QueuesFull() const {
    auto satisfied = [](const TPacketQueue& q, int stream, const AVStream* st) {
        return stream < 0 || q.Aborted() || (st && (st->disposition & AV_DISPOSITION_ATTACHED_PIC)) ||
               q.Packets() > kMinFrames;
    };
    if (audioq.Bytes() + videoq.Bytes() + subtitleq.Bytes() > kMaxQueueSize)
        return true;
    return satisfied(audioq, audioStream, audioSt) && satisfied(videoq, videoStream, videoSt) &&
           satisfied(subtitleq, subtitleStream, subtitleSt);
}

// Runs on the read thread, the one that uses ic. The request is copied under the lock and the lock
// released, so the thread asking for a seek is not held up by slow input.
void TPlayback::ServeSeek() {
    std::int64_t target;
    int flags;
    {
        std::lock_guard<std::mutex> g(seekLock);
        if (!seekReq)
            return;
        target = seekPos;
        flags = seekFlags;
    }
    blockStart = ff::av_gettime_relative();
    int rc = ff::avformat_seek_file(ic, -1, INT64_MIN, target, INT64_MAX, flags);
    if (rc < 0) {
        // Once more the other way: a byte position from a time or a time from a byte
        // position, in proportion to the file's size and duration.
        std::int64_t size = ic->pb ? ff::avio_size(ic->pb) : -1;
        if (size > 0 && ic->duration > 0) {
            // With 1000 bytes and 60 seconds, byte 250 becomes 15 seconds, to which the start time
            // is added. The other way round the start time is taken off first, and 15 seconds
            // become byte 250. The flag is flipped to match.
            std::int64_t other =
                (flags & AVSEEK_FLAG_BYTE)
                    ? ff::av_rescale(target, ic->duration, size) +
                          (ic->start_time != AV_NOPTS_VALUE ? ic->start_time : 0)
                    : ff::av_rescale(target - (ic->start_time != AV_NOPTS_VALUE ? ic->start_time : 0), size,
                                     ic->duration);
            rc = ff::avformat_seek_file(ic, -1, INT64_MIN, other, INT64_MAX, flags ^ AVSEEK_FLAG_BYTE);
        }
    }
    blockStart = INT64_MAX;
    if (rc < 0) {
        EngineLog(AV_LOG_ERROR, "%s: error while seeking\n", fileName.c_str());
    } else {
        // Flushing happens only after a successful seek, so a failed one leaves the queued packets
        // playing on. The raised serials make the decoders drop what they still hold from the old
        // position.
        if (audioStream >= 0)
            audioq.Flush();
        if (subtitleStream >= 0)
            subtitleq.Flush();
        if (videoStream >= 0)
            videoq.Flush();
        // A byte position says nothing about the time, so the external clock becomes invalid.
        // Otherwise the target is turned into seconds: 12500000 gives 12.5.
        if (flags & AVSEEK_FLAG_BYTE)
            extclk.Set(NAN, 0);
        else
            extclk.Set(static_cast<double>(target) / AV_TIME_BASE, 0);
        owner.firstFrameShown_.Reset();
    }
    {
        // The request is cleared after a failure too, otherwise the loop would repeat the same
        // failing seek for ever.
        std::lock_guard<std::mutex> g(seekLock);
        seekReq = false;
    }
    queueAttachmentsReq = true;
    eof = false;
    endOfPlay = false;
    endReported = false;
    rangeActionDone = false;
    // Set for a failed seek as well, so that a thread waiting for the seek does not hang.
    owner.seekDone_.Set();
    // While paused no new picture would appear by itself, so one step shows the picture at the new
    // position.
    if (paused && videoStream >= 0 && rc >= 0)
        StepToNextFrame();
}

// Each round handles pausing, a seek, the attached picture and full queues before it reads a
// single packet. It keeps running at the end of the input, so that a later seek can still be
// served.
int TPlayback::ReadLoop() {
    AVPacket* pkt = ff::av_packet_alloc();
    if (!pkt) {
        readFailed = true;
        Push(pekQuit);
        return 0;
    }
    bool reportedEnd = false, reportedError = false;
    const bool pausedOnlySleep =
        !std::strcmp(ic->iformat->name, "rtsp") || (ic->pb && StartsWith(fileName, "mmsh:"));
    while (!abortRequest) {
        // The demuxer is told only when the state changes, since for a network stream each call
        // may send a command to the server.
        if (paused != lastPaused) {
            lastPaused = paused;
            if (lastPaused)
                ff::av_read_pause(ic);
            else
                ff::av_read_play(ic);
        }
        // For these sources nothing is read while paused. Seeks wait as well, because the check
        // for them comes further down.
        if (paused && pausedOnlySleep) {
            sdl.SDL_Delay(10);
            continue;
        }
        {
            bool pending;
            {
                std::lock_guard<std::mutex> g(seekLock);
                pending = seekReq;
            }
            if (pending) {
                ServeSeek();
                reportedEnd = false;
            }
        }
        // The exchange reads and clears the request in one step, so a request made meanwhile is
        // not lost.
        if (queueAttachmentsReq.exchange(false)) {
            AVStream* st = videoSt;
            if (st && (st->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
                // Put empties the packet it is given, so a clone is queued and the stream's own
                // picture stays available for the next seek. The empty packet after it makes the
                // decoder hand the picture out without waiting for more data.
                AVPacket* copy = ff::av_packet_clone(&st->attached_pic);
                if (copy) {
                    videoq.Put(copy);
                    ff::av_packet_free(&copy);
                    videoq.PutEmpty(videoStream);
                }
            }
        }
        if (!infiniteBuffer && QueuesFull()) {
            // A decoder wakes this wait once its queue runs low; the time-out is a fallback.
            std::unique_lock<std::mutex> g(continueReadLock);
            continueRead.wait_for(g, std::chrono::milliseconds(50));
            continue;
        }
        blockStart = ff::av_gettime_relative();
        int rc = ff::av_read_frame(ic, pkt);
        blockStart = INT64_MAX;
        if (rc < 0) {
            bool ioError = ic->pb && ic->pb->error;
            // No data at the moment is not the end: wait briefly and try again without queueing
            // end packets.
            if (rc == AVERROR(EAGAIN)) {
                sdl.SDL_Delay(10);
                continue;
            }
            // The eof flag makes sure that the end packets go out once and not on every failed
            // read. They make the decoders drain their last frames.
            if (!eof) {
                if (rc == AVERROR_EOF || (ic->pb && ff::avio_feof(ic->pb))) {
                    if (!reportedEnd && !isImage)
                        EngineLog(AV_LOG_INFO, "reach end of file: %s\n", fileName.c_str());
                    reportedEnd = true;
                } else if (!reportedError) {
                    // Read errors count as the end of the input.
                    EngineLog(AV_LOG_ERROR, "error #%d while reading file: %s\n", rc, fileName.c_str());
                    reportedError = true;
                }
                if (videoStream >= 0)
                    videoq.PutEmpty(videoStream);
                if (audioStream >= 0)
                    audioq.PutEmpty(audioStream);
                if (subtitleStream >= 0)
                    subtitleq.PutEmpty(subtitleStream);
                eof = true;
            }
            // A real I/O error ends the thread. AVERROR_EXIT is left out because that is how a
            // read stopped by Interrupt reports itself.
            if (ioError && rc != AVERROR_EOF && rc != AVERROR_EXIT) {
                EngineLog(AV_LOG_ERROR, "connecting/reading broken\n");
                readFailed = true;
                break;
            }
            std::unique_lock<std::mutex> g(continueReadLock);
            // The short wait keeps the loop from spinning at the end of the input while still
            // letting it notice a seek or an abort soon.
            continueRead.wait_for(g, std::chrono::milliseconds(10));
            continue;
        }
        eof = false;
        // StopThreads closes the components under this same lock, so a stream index cannot change
        // while the packet is being handed to its queue.
        std::lock_guard<std::mutex> g(componentLock);
        if (pkt->stream_index == audioStream)
            audioq.Put(pkt);
        else if (pkt->stream_index == videoStream && videoSt &&
                 !(videoSt->disposition & AV_DISPOSITION_ATTACHED_PIC))
            videoq.Put(pkt);
        else if (pkt->stream_index == subtitleStream)
            subtitleq.Put(pkt);
        else
            ff::av_packet_unref(pkt);
    }
    ff::av_packet_free(&pkt);
    // Only a failure is reported with an event. When the loop ends because of abortRequest,
    // whoever stopped it already knows.
    if (readFailed)
        Push(pekQuit);
    return 0;
}

// The abort flag comes first, because Interrupt and the loops look at it once they are woken. The
// read and refresh threads must be gone before the components are closed, since they use the same
// streams and queues.
void TPlayback::StopThreads() {
    abortRequest = true;
    { std::lock_guard<std::mutex> g(continueReadLock); }
    // Taking and releasing the lock before notifying ensures that a thread about to wait is either
    // already asleep or will see the flag.
    continueRead.notify_all();
    { std::lock_guard<std::mutex> g(openLock); }
    openCond.notify_all();
    if (readThread)
        sdl.SDL_WaitThread(readThread, nullptr);
    readThread = nullptr;
    if (refreshThread)
        sdl.SDL_WaitThread(refreshThread, nullptr);
    refreshThread = nullptr;
    // After a failed open ic may be null and there is nothing to close. The decoder threads are
    // ended inside CloseComponent.
    if (ic) {
        std::lock_guard<std::mutex> g(componentLock);
        CloseComponent(audioStream);
        CloseComponent(videoStream);
        CloseComponent(subtitleStream);
    }
}

// The format context goes first because it still refers to the custom I/O context, which must
// outlive it.
void TPlayback::CloseInput() {
    if (ic)
        ff::avformat_close_input(&ic);
    ic = nullptr;
    CloseProtocolIO(&customIO);
}

} // namespace ravel
