// Shared engine routines. The protocol table: FFmpeg of this generation no longer lets a
// program register URL protocols, so the engine keeps its own table and opens a URL whose
// scheme is registered ("memory:…") through a custom AVIOContext calling the routines.
#pragma once

#include <cstdint>
#include <string>

extern "C" {
#include <libavformat/avio.h>
}

namespace ravel {

struct TURLProtocol {
    std::string Name; // the scheme, without ':'
    // Opens url (the whole URL, scheme included) with AVIO_FLAG_READ/WRITE flags.
    // Returns 0 and sets *handle, or a negative AVERROR code.
    int (*Open)(void** handle, const char* url, int flags) = nullptr;
    int (*Read)(void* handle, std::uint8_t* buf, int size) = nullptr;        // bytes, 0/AVERROR_EOF at end, <0 error
    int (*Write)(void* handle, const std::uint8_t* buf, int size) = nullptr; // bytes or <0
    std::int64_t (*Seek)(void* handle, std::int64_t pos, int whence) = nullptr; // whence may be AVSEEK_SIZE
    int (*Close)(void* handle) = nullptr;
};

// Registers protocol unless one of the same name is there already (that one is kept).
// True once a protocol of that name is in the table.
bool RegisterProtocolOnce(const TURLProtocol& protocol);

// The registered protocol whose scheme starts url ("name:"), or null.
const TURLProtocol* FindProtocolForUrl(const char* url);

// Opens url through protocol as an AVIOContext (buffered, seekable when Seek is given).
// Returns 0 or a negative AVERROR code. Close with CloseProtocolIO.
int OpenProtocolIO(AVIOContext** pb, const char* url, int flags, const TURLProtocol& protocol);
void CloseProtocolIO(AVIOContext** pb);

} // namespace ravel
