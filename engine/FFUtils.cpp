/*
 * Keeps process-wide tables of URL protocols, input openers and native video filters, wraps a
 * protocol's routines in an AVIOContext, and picks the options for one decoder out of a shared
 * dictionary. One mutex guards the tables; the first entry under a name stays and none is removed
 * here, so pointers from the Find functions stay valid after the lock is released. For I/O,
 * OpenProtocolIO attaches a small state object to the context, the packet callbacks reach the
 * protocol through it, and CloseProtocolIO takes both down.
 */
#include "FFUtils.h"

#include <cstring>
#include <list>
#include <map>
#include <mutex>

#include "AVCodecStubs.h"
#include "AVFormatStubs.h"
#include "AVUtilStubs.h"

namespace ravel {
namespace {

std::mutex gProtocolLock;
std::list<TURLProtocol> gProtocols;                             // list: entries never move once registered
std::map<std::string, TCustomInputOpener> gInputFormats;        // guarded by gProtocolLock
std::map<std::string, TNativeVideoFilterFactory> gVideoFilters; // guarded by gProtocolLock

// The opaque value of an AVIOContext. It owns the open handle but only borrows the protocol, which
// must outlive the context.
struct ProtocolIO {
    const TURLProtocol* protocol;
    void* handle;
};

int ReadPacket(void* opaque, std::uint8_t* buf, int size) {
    auto* io = static_cast<ProtocolIO*>(opaque);
    int n = io->protocol->Read(io->handle, buf, size);
    // FFmpeg expects AVERROR_EOF at the end of the data, while a protocol's Read may report it as
    // 0.
    return n == 0 ? AVERROR_EOF : n;
}

int WritePacket(void* opaque, std::uint8_t* buf, int size) {
    auto* io = static_cast<ProtocolIO*>(opaque);
    return io->protocol->Write(io->handle, buf, size);
}

std::int64_t SeekPacket(void* opaque, std::int64_t pos, int whence) {
    auto* io = static_cast<ProtocolIO*>(opaque);
    // FFmpeg may add the AVSEEK_FORCE bit to whence; without it the routine sees a plain origin or
    // AVSEEK_SIZE.
    return io->protocol->Seek(io->handle, pos, whence & ~AVSEEK_FORCE);
}

} // namespace

bool RegisterProtocolOnce(const TURLProtocol& protocol) {
    std::lock_guard<std::mutex> g(gProtocolLock);
    for (const TURLProtocol& p : gProtocols)
        if (p.Name == protocol.Name)
            return true;
    gProtocols.push_back(protocol);
    return true;
}

const TURLProtocol* FindProtocolForUrl(const char* url) {
    if (!url)
        return nullptr;
    const char* colon = std::strchr(url, ':');
    if (!colon)
        return nullptr;
    // The scheme is all that precedes the first colon, compared with case: "memory:clip" looks up
    // "memory".
    std::string scheme(url, static_cast<std::size_t>(colon - url));
    std::lock_guard<std::mutex> g(gProtocolLock);
    for (const TURLProtocol& p : gProtocols)
        if (p.Name == scheme)
            return &p;
    return nullptr;
}

// Leaves *pb null on failure. The address of protocol is stored, so pass a table entry or another
// object that lives until CloseProtocolIO.
int OpenProtocolIO(AVIOContext** pb, const char* url, int flags, const TURLProtocol& protocol) {
    *pb = nullptr;
    auto* io = new ProtocolIO{&protocol, nullptr};
    int rc = protocol.Open(&io->handle, url, flags);
    if (rc < 0) {
        delete io;
        return rc;
    }
    constexpr int kBufferSize = 32768;
    auto* buffer = static_cast<unsigned char*>(ff::av_malloc(kBufferSize));
    bool writing = (flags & AVIO_FLAG_WRITE) != 0;
    AVIOContext* ctx =
        ff::avio_alloc_context(buffer, kBufferSize, writing ? 1 : 0, io, protocol.Read ? ReadPacket : nullptr,
                               protocol.Write ? WritePacket : nullptr, protocol.Seek ? SeekPacket : nullptr);
    if (!ctx) {
        ff::av_free(buffer);
        protocol.Close(io->handle);
        delete io;
        return AVERROR(ENOMEM);
    }
    bool streamed = protocol.IsStreamed && protocol.IsStreamed(io->handle);
    // Seeking needs both a Seek routine and a handle that is not reported as streamed.
    ctx->seekable = protocol.Seek && !streamed ? AVIO_SEEKABLE_NORMAL : 0;
    *pb = ctx;
    return 0;
}

void CloseProtocolIO(AVIOContext** pb) {
    if (!pb || !*pb)
        return;
    AVIOContext* ctx = *pb;
    // Must come first: pending output is written through WritePacket, which still needs the state
    // object and the open handle.
    ff::avio_flush(ctx);
    auto* io = static_cast<ProtocolIO*>(ctx->opaque);
    if (io) {
        if (io->protocol->Close)
            io->protocol->Close(io->handle);
        delete io;
    }
    // Freed through the context, since FFmpeg may have replaced the buffer it was given, and
    // avio_context_free does not release it.
    ff::av_freep(&ctx->buffer);
    ff::avio_context_free(pb);
}

void RegisterCustomInputFormat(const std::string& name, TCustomInputOpener opener) {
    std::lock_guard<std::mutex> g(gProtocolLock);
    gInputFormats.emplace(name, std::move(opener)); // the first registration stays
}

const TCustomInputOpener* FindCustomInputFormat(const std::string& name) {
    std::lock_guard<std::mutex> g(gProtocolLock);
    auto it = gInputFormats.find(name);
    // Map entries do not move when others are added, so the address can be used outside the lock.
    return it == gInputFormats.end() ? nullptr : &it->second;
}

void RegisterNativeVideoFilter(const std::string& name, TNativeVideoFilterFactory factory) {
    std::lock_guard<std::mutex> g(gProtocolLock);
    gVideoFilters.emplace(name, std::move(factory));
}

std::unique_ptr<TNativeVideoFilter> CreateNativeVideoFilter(const std::string& name) {
    TNativeVideoFilterFactory factory;
    {
        std::lock_guard<std::mutex> g(gProtocolLock);
        auto it = gVideoFilters.find(name);
        if (it == gVideoFilters.end())
            return nullptr;
        // Copied so that the factory runs without the lock; it may then use these tables itself
        // without a deadlock.
        factory = it->second;
    }
    return factory();
}

// The codec options meant for stream st: the entries whose name is a decoding option of
// its kind (with an optional "v"/"a"/"s" prefix) and whose specifier, when given, matches.
AVDictionary* DecoderCodecOptions(AVDictionary* all, AVFormatContext* ic, AVStream* st) {
    AVDictionary* out = nullptr;
    const AVCodec* codec = ff::avcodec_find_decoder(st->codecpar->codec_id);
    int typeFlag = 0;
    char prefix = 0;
    switch (st->codecpar->codec_type) {
    case AVMEDIA_TYPE_VIDEO:
        typeFlag = AV_OPT_FLAG_VIDEO_PARAM;
        prefix = 'v';
        break;
    case AVMEDIA_TYPE_AUDIO:
        typeFlag = AV_OPT_FLAG_AUDIO_PARAM;
        prefix = 'a';
        break;
    case AVMEDIA_TYPE_SUBTITLE:
        typeFlag = AV_OPT_FLAG_SUBTITLE_PARAM;
        prefix = 's';
        break;
    default:
        break;
    }
    const AVClass* cc = ff::avcodec_get_class();
    const AVDictionaryEntry* e = nullptr;
    // An empty key with AV_DICT_IGNORE_SUFFIX matches each entry, so this walks the whole
    // dictionary.
    while ((e = ff::av_dict_get(all, "", e, AV_DICT_IGNORE_SUFFIX))) {
        std::string key = e->key;
        std::string name = key;
        if (auto colon = key.find(':'); colon != std::string::npos) {
            // For "threads:v" the specifier is "v". Zero means another stream and a negative value
            // a bad specifier; both skip the entry.
            int match = ff::avformat_match_stream_specifier(ic, st, key.c_str() + colon + 1);
            if (match <= 0)
                continue;
            name = key.substr(0, colon);
        }
        int flags = AV_OPT_FLAG_DECODING_PARAM | typeFlag;
        auto known = [&](const std::string& n) {
            // Looks in the general codec options first, then in the decoder's private ones. The
            // fake object flag is needed because only a class pointer is given, not a real
            // context.
            if (ff::av_opt_find(&cc, n.c_str(), nullptr, flags, AV_OPT_SEARCH_FAKE_OBJ))
                return true;
            const AVClass* pc = codec ? codec->priv_class : nullptr;
            return pc && ff::av_opt_find(&pc, n.c_str(), nullptr, flags, AV_OPT_SEARCH_FAKE_OBJ);
        };
        // The full name is tried before the prefix is removed, so an option that really starts
        // with that letter keeps its name. For video, "vthreads" is not an option but "threads"
        // is, so it is stored as "threads".
        if (known(name))
            ff::av_dict_set(&out, name.c_str(), e->value, 0);
        else if (prefix && name.size() > 1 && name[0] == prefix && known(name.substr(1)))
            ff::av_dict_set(&out, name.c_str() + 1, e->value, 0);
    }
    return out;
}

} // namespace ravel
