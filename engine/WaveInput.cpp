/*
 * Feeds PCM audio from an application's callbacks to FFmpeg through a custom demuxer.
 * TWaveInputAdapter::Create publishes an adapter under a number, and that number in decimal is the
 * URL given to OpenWaveInput. ReadHeader looks the adapter up, checks the options and describes
 * one audio stream; ReadPacket then has OnReadWaveData fill each packet, and ReadClose lets the
 * adapter go. RegisterWaveInput must run first, since it fills in the format that OpenWaveInput
 * uses.
 */
#include "ravel/WaveInput.h"

#include <climits>
#include <cstddef>
#include <new>
#include <string>

#include "AVCodecStubs.h"
#include "AVFormatStubs.h"
#include "AVUtilStubs.h"
#include "FFUtils.h"
#include "IdentityRegistry.h"
#include "ravel/EngineError.h"

// The demuxer is our own AVInputFormat handed straight to avformat_open_input: that is
// what gives the packets their fixed size (1024 sample frames), the microsecond time base
// and the timestamps computed from the bytes delivered, which FFmpeg's raw PCM demuxer
// would choose differently.

namespace ravel {

// Gives the demuxer callbacks below their way to the adapter's waveInfo_.
struct TWaveInputAccess {
    static void SetWaveInfo(TWaveInputAdapter& adapter, PInputWaveInfo info) { adapter.waveInfo_ = info; }
};

namespace {

// Maps the published numbers to live adapters; built on first use, so the order of static
// initialisation does not matter.
TIdentityRegistry<TWaveInputAdapter>& Adapters() {
    static TIdentityRegistry<TWaveInputAdapter> registry;
    return registry;
}

constexpr int kMicroseconds = 1000000;
constexpr int kSamplesPerPacket = 1024;

// Private record of one open input, allocated and zeroed by libavformat. The options
// come first after the class pointer's slot as libavutil's option code expects.
struct TWaveInputPriv {
    const AVClass* avClass;
    TInputWaveInfo info;
    int sampleRate;
    int channels;
    char* sampleFormat;
    std::shared_ptr<TWaveInputAdapter>* adapter; // held while the input is open
    int ended;                                   // the adapter said the data is over
};

const AVOption kOptions[] = {
    {"sample_rate",
     "set audio sampling rate (in Hz)",
     offsetof(TWaveInputPriv, sampleRate),
     AV_OPT_TYPE_INT,
     {.i64 = 44100},
     0,
     INT_MAX,
     AV_OPT_FLAG_DECODING_PARAM,
     nullptr},
    {"channels",
     "set number of audio channels",
     offsetof(TWaveInputPriv, channels),
     AV_OPT_TYPE_INT,
     {.i64 = 2},
     0,
     INT_MAX,
     AV_OPT_FLAG_DECODING_PARAM,
     nullptr},
    {"sample_fmt",
     "set sample format",
     offsetof(TWaveInputPriv, sampleFormat),
     AV_OPT_TYPE_STRING,
     {.str = "s16"},
     0,
     0,
     AV_OPT_FLAG_DECODING_PARAM,
     nullptr},
    {nullptr, nullptr, 0, AV_OPT_TYPE_INT, {.i64 = 0}, 0, 0, 0, nullptr},
};

const char* ItemName(void* ctx) {
    // The pointer is null while libavutil is not bound, hence the fixed name as a fallback.
    return ff::av_default_item_name ? ff::av_default_item_name(ctx) : "WaveInputFormat";
}

AVClass gClass{};
AVInputFormat gFormat{};

void ReleaseAdapter(TWaveInputPriv* p) {
    if (!p->adapter)
        return;
    // The info lies inside the private record, which libavformat frees after closing, so the
    // adapter's pointer to it is cleared first. Deleting the held shared_ptr may then destroy the
    // adapter, if this was the last reference.
    TWaveInputAccess::SetWaveInfo(**p->adapter, nullptr);
    delete p->adapter;
    p->adapter = nullptr;
}

struct TSampleFormat {
    const char* name;
    int bits;
    AVCodecID codec;
    AVSampleFormat format;
};
constexpr TSampleFormat kSampleFormats[] = {
    {"u8", 8, AV_CODEC_ID_PCM_U8, AV_SAMPLE_FMT_U8},
    {"s16", 16, AV_CODEC_ID_PCM_S16LE, AV_SAMPLE_FMT_S16},
    {"s32", 32, AV_CODEC_ID_PCM_S32LE, AV_SAMPLE_FMT_S32},
};

int ReadHeader(AVFormatContext* s) {
    auto* p = static_cast<TWaveInputPriv*>(s->priv_data);
    // libavformat only zeroes the memory and runs no constructor, so the object is constructed in
    // place.
    new (&p->info) TInputWaveInfo();

    std::string name = std::string(s->url ? s->url : "").substr(0, 1024);
    std::int64_t identity = 0;
    if (!ParseDecimal(name, identity)) {
        ff::av_log(s, AV_LOG_ERROR,
                   "Could not parse WaveInputAdapter: \"%s\", it should be address of WaveInputAdapter\n",
                   name.c_str());
        return AVERROR(EINVAL);
    }
    // The range is checked before the cast to int; otherwise 4294967297 could wrap round to 1 and
    // find another adapter. The shared_ptr keeps the adapter alive from here on.
    std::shared_ptr<TWaveInputAdapter> adapter =
        identity > 0 && identity <= INT_MAX ? Adapters().Find(static_cast<int>(identity)) : nullptr;
    if (!adapter) {
        ff::av_log(s, AV_LOG_ERROR, "Invalid WaveInputAdapter\n");
        return AVERROR(EINVAL);
    }

    const char* text = p->sampleFormat && *p->sampleFormat ? p->sampleFormat : "s16";
    const TSampleFormat* format = nullptr;
    for (const TSampleFormat& f : kSampleFormats)
        if (std::string(text) == f.name)
            format = &f;
    if (!format) {
        ff::av_log(s, AV_LOG_ERROR, "Invalid sample format: \"%s\", it should be u8, s16 or s32\n", text);
        return AVERROR(EINVAL);
    }
    if (p->sampleRate <= 0) {
        ff::av_log(s, AV_LOG_ERROR, "Invalid sample rate %d\n", p->sampleRate);
        return AVERROR(EINVAL);
    }
    // A packet must fit an int; so many channels cannot be served.
    std::int64_t frameBits = std::int64_t(format->bits) * p->channels;
    // The product is worked out in 64 bits, so it cannot wrap before the comparison. With s16,
    // 524287 channels still pass (1073739776 bytes a packet) and 524288 are refused.
    if (p->channels <= 0 || frameBits / 8 * kSamplesPerPacket > INT_MAX / 2) {
        ff::av_log(s, AV_LOG_ERROR, "Invalid channels %d\n", p->channels);
        return AVERROR(EINVAL);
    }

    AVStream* st = ff::avformat_new_stream(s, nullptr);
    if (!st)
        return AVERROR(ENOMEM);
    AVCodecParameters* par = st->codecpar;
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->codec_id = format->codec;
    par->format = format->format;
    par->sample_rate = p->sampleRate;
    ff::av_channel_layout_default(&par->ch_layout, p->channels);
    par->bits_per_coded_sample = ff::av_get_bits_per_sample(format->codec);
    // The size in the table must agree with libavcodec's, because the block size and timestamps
    // are computed from the table.
    if (par->bits_per_coded_sample <= 0 || par->bits_per_coded_sample != format->bits)
        return AVERROR_BUG;
    // One sample frame in bytes: s16 stereo has 32 bits, so 4 bytes, which makes a packet of 4096
    // bytes and, at 44100 Hz, a bit rate of 1411200.
    par->block_align = frameBits < 8 ? 1 : static_cast<int>(frameBits / 8);
    par->bit_rate = std::int64_t(p->sampleRate) * frameBits;
    st->time_base = AVRational{1, kMicroseconds};
    st->pts_wrap_bits = 64;

    TInputWaveInfo& info = p->info;
    info.PacketSize = par->block_align * kSamplesPerPacket;
    info.SampleRate = p->sampleRate;
    info.BitsPerSample = format->bits;
    info.Channels = p->channels;
    info.Codec = format->codec;
    info.SampleFormat = format->format;
    info.SampleFormatText = text;
    info.Adapter = adapter.get();

    // The reference sits on the heap because the record is freed as plain memory, with no
    // destructor run. It is stored only after the checks above, so their early returns have
    // nothing to release.
    p->adapter = new std::shared_ptr<TWaveInputAdapter>(adapter);
    TWaveInputAccess::SetWaveInfo(*adapter, &info);
    // The caller is C code, which an exception must not cross, so it becomes an error code.
    // libavformat does not call read_close after a failed header here, so the adapter is released
    // at once.
    try {
        if (adapter->OnReadHeader)
            adapter->OnReadHeader(*adapter);
    } catch (const std::exception& e) {
        ff::av_log(s, AV_LOG_ERROR, "%s\n", e.what());
        ReleaseAdapter(p);
        return AVERROR_EXTERNAL;
    }
    return 0;
}

std::int64_t PtsOf(const TInputWaveInfo& info, std::int64_t bytes) {
    // Turns a byte count into microseconds, rounded down. The first division is exact for 1, 2 and
    // 4 bytes a sample. For s16 stereo at 44100 Hz, 4096 bytes give 500000 * 4096 / 88200 = 23219.
    return (kMicroseconds / (info.BitsPerSample / 8)) * bytes /
           (std::int64_t(info.SampleRate) * info.Channels);
}

int ReadPacket(AVFormatContext* s, AVPacket* pkt) {
    auto* p = static_cast<TWaveInputPriv*>(s->priv_data);
    if (p->ended || !p->adapter)
        return AVERROR_EOF;
    TWaveInputAdapter& adapter = **p->adapter;
    TInputWaveInfo& info = p->info;
    if (ff::av_new_packet(pkt, info.PacketSize) < 0)
        return AVERROR(ENOMEM);
    // The count and the time are set before the callback, so the adapter sees the values of the
    // packet it is about to fill.
    ++info.PacketCount;
    info.Pts = PtsOf(info, info.TotalBytes);
    pkt->pts = pkt->dts = info.Pts;
    pkt->stream_index = 0;

    // Stays -1 when no OnReadWaveData is set, which ends the input below.
    int n = -1;
    try {
        if (adapter.OnReadWaveData)
            n = adapter.OnReadWaveData(adapter, pkt->data, &info);
    } catch (const std::exception& e) {
        ff::av_log(s, AV_LOG_ERROR, "%s\n", e.what());
        n = AVERROR_EXTERNAL;
    }
    if (n < 0) {
        ff::av_log(s, AV_LOG_INFO, "reading wave data return %d\n", n);
        ff::av_packet_unref(pkt);
        // Ended for good: libavformat retries EAGAIN, and the adapter is not asked again.
        p->ended = 1;
        // Both retry codes become end of file, while other errors reach the caller once; later
        // calls return end of file.
        return n == AVERROR(EAGAIN) || n == FFERRTAG('R', 'E', 'D', 'O') ? AVERROR_EOF : n;
    }
    if (n > info.PacketSize) {
        ff::av_log(s, AV_LOG_ERROR, "wave data of %d bytes overflows the packet of %d\n", n, info.PacketSize);
        ff::av_packet_unref(pkt);
        p->ended = 1;
        return AVERROR_BUG;
    }
    info.TotalBytes += n;
    ff::av_shrink_packet(pkt, n);
    // The difference of two rounded times, so each packet ends exactly where the next begins: with
    // 4096 bytes each, the first lasts 23219 and the second 23220, ending at 46439.
    pkt->duration = PtsOf(info, info.TotalBytes) - info.Pts;
    pkt->flags |= AV_PKT_FLAG_KEY;
    return n;
}

int ReadClose(AVFormatContext* s) {
    auto* p = static_cast<TWaveInputPriv*>(s->priv_data);
    if (p->adapter) {
        TWaveInputAdapter& adapter = **p->adapter;
        try {
            // The callback runs while the adapter still has its wave info; the release below
            // follows even when a standard exception is thrown.
            if (adapter.OnReadClose)
                adapter.OnReadClose(adapter);
        } catch (const std::exception& e) {
            ff::av_log(s, AV_LOG_ERROR, "%s\n", e.what());
        }
    }
    ReleaseAdapter(p);
    return 0;
}

} // namespace

std::shared_ptr<TWaveInputAdapter> TWaveInputAdapter::Create() {
    std::shared_ptr<TWaveInputAdapter> adapter(new TWaveInputAdapter());
    // This number, written in decimal, is what ReadHeader expects as the URL.
    adapter->identity_ = Adapters().Publish(adapter);
    return adapter;
}

TWaveInputAdapter::~TWaveInputAdapter() {
    Adapters().Withdraw(identity_);
}

int OpenWaveInput(AVFormatContext** ic, const char* url, AVDictionary** options) {
    // read_header stays null until RegisterWaveInput has filled the format, so it serves as the
    // sign of registration.
    if (!gFormat.read_header)
        return AVERROR_DEMUXER_NOT_FOUND;
    return ff::avformat_open_input(ic, url, &gFormat, options);
}

void RegisterWaveInput() {
    if (!ff::av_default_item_name || !ff::avformat_open_input || !ff::avformat_new_stream)
        throw EngineError("RegisterWaveInput: the libraries are not loaded");
    // A second call leaves the shared class and format untouched, as open inputs may be using
    // them.
    if (FindCustomInputFormat("waveinput"))
        return;
    gClass.class_name = "WaveInputFormat";
    gClass.item_name = ItemName;
    gClass.option = kOptions;
    gClass.version = LIBAVUTIL_VERSION_INT;
    gClass.category = AV_CLASS_CATEGORY_DEMUXER;

    gFormat.name = "waveinput";
    gFormat.long_name = "Wave input";
    // Tells libavformat to open no file for the URL, which is only an adapter's number.
    gFormat.flags = AVFMT_NOFILE;
    gFormat.priv_class = &gClass;
    // The amount libavformat allocates for the private record of each input.
    gFormat.priv_data_size = sizeof(TWaveInputPriv);
    gFormat.read_header = ReadHeader;
    gFormat.read_packet = ReadPacket;
    gFormat.read_close = ReadClose;
    RegisterCustomInputFormat("waveinput", OpenWaveInput);
}

} // namespace ravel
