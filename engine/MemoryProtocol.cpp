/*
 * Connects FFmpeg's URL callbacks to streams published under a number. Opening a URL parses the
 * number, looks the stream up and creates a handle that owns a reference to it; reading, writing
 * and seeking go through that handle until closing deletes it. Exceptions from a stream are caught
 * at this border and, except on closing, become -1.
 */
#include "MemoryProtocol.h"

#include <climits>

#include "FFUtils.h"
#include "IdentityRegistry.h"
#include "ravel/EngineError.h"

namespace ravel {
namespace {

// Built on first use, so other static objects may publish streams during start-up.
TIdentityRegistry<TStream>& Streams() {
    static TIdentityRegistry<TStream> registry;
    return registry;
}

// One open URL. The shared pointer keeps the stream alive until the URL closes, even when
// its owner withdraws it meanwhile.
struct TMemoryOpen {
    TMemoryURLContext context;
    std::shared_ptr<TStream> stream;
    // Points into the object that stream owns, so it is valid only as long as stream is held.
    TCustomEventStream* events; // stream as an event stream, or null
    int flags;
};

std::string Trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    // Control characters count as blanks too. Without the unsigned cast, bytes above 127 could be
    // negative and would be trimmed as well.
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ')
        --e;
    return s.substr(b, e - b);
}

// The routines below are called from FFmpeg's C code: nothing may escape them.
int MemoryOpen(void** handle, const char* url, int flags) {
    try {
        std::string text = Trim(url ? url : "");
        std::int64_t identity = 0;
        std::string privateData;
        // The range check comes before the cast to int, so a large number cannot wrap round to
        // another stream's identity.
        if (!ParseMemoryUrl(text, identity, privateData) || identity <= 0 || identity > INT_MAX)
            return -1;
        std::shared_ptr<TStream> stream = Streams().Find(static_cast<int>(identity));
        if (!stream)
            return -1;
        auto open = std::make_unique<TMemoryOpen>(TMemoryOpen{
            {text, flags, false}, stream, dynamic_cast<TCustomEventStream*>(stream.get()), flags});
        // The context sits in the heap object, so its address stays valid after release() hands
        // that object to the caller. If the open is refused, the unique_ptr frees it and no close
        // event follows.
        if (open->events && open->events->Open(&open->context, privateData, flags) != 0)
            return -1;
        *handle = open.release();
        return 0;
    } catch (...) {
        return -1;
    }
}

int MemoryRead(void* handle, std::uint8_t* buf, int size) {
    auto* open = static_cast<TMemoryOpen*>(handle);
    if (open->flags != AVIO_FLAG_READ && open->flags != AVIO_FLAG_READ_WRITE)
        return -1;
    try {
        return open->stream->Read(buf, size);
    } catch (...) {
        return -1;
    }
}

int MemoryWrite(void* handle, const std::uint8_t* buf, int size) {
    auto* open = static_cast<TMemoryOpen*>(handle);
    if (open->flags != AVIO_FLAG_WRITE && open->flags != AVIO_FLAG_READ_WRITE)
        return -1;
    try {
        return open->stream->Write(buf, size);
    } catch (...) {
        return -1;
    }
}

std::int64_t MemorySeek(void* handle, std::int64_t pos, int whence) {
    auto* open = static_cast<TMemoryOpen*>(handle);
    // A stream marked as streamed refuses the size query as well, since that is answered by
    // seeking.
    if (open->context.IsStreamed)
        return -1;
    try {
        if (whence == AVSEEK_SIZE)
            return open->stream->Size();
        return open->stream->Seek(pos, whence);
    } catch (...) {
        return -1;
    }
}

bool MemoryIsStreamed(void* handle) {
    return static_cast<TMemoryOpen*>(handle)->context.IsStreamed;
}

int MemoryClose(void* handle) {
    auto* open = static_cast<TMemoryOpen*>(handle);
    try {
        if (open->events)
            open->events->Close();
    } catch (...) {
    }
    // Drops this URL's reference, which may destroy the stream, so the close event has to come
    // first.
    delete open;
    return 0;
}

} // namespace

// The text before the first colon is not checked. "memory:17:a:b" gives 17 and "a:b"; without a
// second colon privateData is empty. On failure identity is unchanged, but privateData has already
// been overwritten.
bool ParseMemoryUrl(const std::string& url, std::int64_t& identity, std::string& privateData) {
    std::size_t first = url.find(':');
    if (first == std::string::npos)
        return false;
    std::size_t second = url.find(':', first + 1);
    std::string number =
        url.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    privateData = second == std::string::npos ? std::string() : url.substr(second + 1);
    return ParseDecimal(number, identity);
}

// The registry keeps only a weak reference, so the caller must hold on to the stream.
int PublishStream(std::shared_ptr<TStream> stream) {
    return Streams().Publish(stream);
}

void WithdrawStream(int identity) {
    Streams().Withdraw(identity);
}

std::shared_ptr<TStream> FindPublishedStream(int identity) {
    return Streams().Find(identity);
}

bool RegisterMemoryProtocol(bool quiet) {
    TURLProtocol protocol;
    protocol.Name = "memory";
    protocol.Open = MemoryOpen;
    protocol.Read = MemoryRead;
    protocol.Write = MemoryWrite;
    protocol.Seek = MemorySeek;
    protocol.Close = MemoryClose;
    protocol.IsStreamed = MemoryIsStreamed;
    if (RegisterProtocolOnce(protocol))
        return true;
    if (!quiet)
        throw EngineError(
            "Failed to register memory protocol. It requires several private APIs of ffmpeg libraries.");
    return false;
}

} // namespace ravel
