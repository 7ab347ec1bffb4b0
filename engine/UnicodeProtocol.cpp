/*
 * Translates file names between the engine and FFmpeg and supplies file-descriptor routines for
 * the "unicode" protocol. ToEngineFileName and FromEngineFileName treat only names with a known
 * image extension specially, and add or strip the prefix only once RegisterUnicodeProtocol has
 * succeeded. When FFmpeg opens a prefixed name, UnicodeOpen strips the prefix again and hands out
 * a handle that the read, write and seek routines use until UnicodeClose frees it.
 */
#include "UnicodeProtocol.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
}

#include "FFUtils.h"

namespace ravel {
namespace {

constexpr const char kWrapPrefix[] = "unicode:utf8:";
// sizeof counts the terminating zero as well, hence the minus 1.
constexpr std::size_t kWrapPrefixLength = sizeof kWrapPrefix - 1; // 13
// Each scheme stands between colons so that IsUrl matches whole words only: ":http:" is found,
// ":htt:" is not.
constexpr const char kUrlSchemes[] = ":unicode:stream:gopher:http:pipe:rtp:tcp:udp:";

// Holds the result of the last RegisterUnicodeProtocol; atomic because names may be translated on
// other threads.
std::atomic<bool> gProtocolRegistered{false};

struct TImageExtension {
    const char* extension;
    AVCodecID codec;
};

// image2's extension table, in its order: the first match decides.
const TImageExtension kImageExtensions[] = {
    {"jpeg", AV_CODEC_ID_MJPEG},
    {"jpg", AV_CODEC_ID_MJPEG},
    {"jps", AV_CODEC_ID_MJPEG},
    {"ljpg", AV_CODEC_ID_LJPEG},
    {"jls", AV_CODEC_ID_JPEGLS},
    {"png", AV_CODEC_ID_PNG},
    {"pns", AV_CODEC_ID_PNG},
    {"mng", AV_CODEC_ID_PNG},
    {"ppm", AV_CODEC_ID_PPM},
    {"pnm", AV_CODEC_ID_PPM},
    {"pgm", AV_CODEC_ID_PGM},
    {"pgmyuv", AV_CODEC_ID_PGMYUV},
    {"pbm", AV_CODEC_ID_PBM},
    {"pam", AV_CODEC_ID_PAM},
    {"mpg1-img", AV_CODEC_ID_MPEG1VIDEO},
    {"mpg2-img", AV_CODEC_ID_MPEG2VIDEO},
    {"mpg4-img", AV_CODEC_ID_MPEG4},
    {"ffv1-img", AV_CODEC_ID_FFV1},
    {"y", AV_CODEC_ID_RAWVIDEO},
    {"raw", AV_CODEC_ID_RAWVIDEO},
    {"bmp", AV_CODEC_ID_BMP},
    {"gif", AV_CODEC_ID_GIF},
    {"tga", AV_CODEC_ID_TARGA},
    {"tiff", AV_CODEC_ID_TIFF},
    {"tif", AV_CODEC_ID_TIFF},
    {"sgi", AV_CODEC_ID_SGI},
    {"ptx", AV_CODEC_ID_PTX},
    {"pcx", AV_CODEC_ID_PCX},
    {"pix", AV_CODEC_ID_BRENDER_PIX},
    {"sun", AV_CODEC_ID_SUNRAST},
    {"ras", AV_CODEC_ID_SUNRAST},
    {"rs", AV_CODEC_ID_SUNRAST},
    {"im1", AV_CODEC_ID_SUNRAST},
    {"im8", AV_CODEC_ID_SUNRAST},
    {"im24", AV_CODEC_ID_SUNRAST},
    {"im32", AV_CODEC_ID_SUNRAST},
    {"sunras", AV_CODEC_ID_SUNRAST},
    {"j2c", AV_CODEC_ID_JPEG2000},
    {"j2k", AV_CODEC_ID_JPEG2000},
    {"jp2", AV_CODEC_ID_JPEG2000},
    {"jpc", AV_CODEC_ID_JPEG2000},
    {"dpx", AV_CODEC_ID_DPX},
    {"exr", AV_CODEC_ID_EXR},
    {"pic", AV_CODEC_ID_PICTOR},
    {"yuv10", AV_CODEC_ID_V210X},
    {"xbm", AV_CODEC_ID_XBM},
    {"xface", AV_CODEC_ID_XFACE},
    {"xwd", AV_CODEC_ID_XWD},
};

// ASCII-only, like av_strcasecmp: the locale must not change what an extension matches.
bool EqualsIgnoringCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        char ca = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a - 'A' + 'a') : *a;
        char cb = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b - 'A' + 'a') : *b;
        if (ca != cb)
            return false;
    }
    // The loop ends with the shorter string, so equality here means that both ended: "jpe" does
    // not match "jpeg".
    return *a == *b;
}

// The system's 8-bit code page is UTF-8: conversion to and from it keeps every byte.
std::string WideToCodePage(const std::string& wide) {
    return wide;
}
std::string CodePageToWide(const std::string& narrow) {
    return narrow;
}

// Takes the text before the first colon as the scheme. The comparison is case-sensitive, and an
// empty scheme gives "::", which the list does not contain.
bool IsUrl(const std::string& name) {
    std::size_t colon = name.find(':');
    if (colon == std::string::npos)
        return false;
    std::string scheme = ":" + name.substr(0, colon) + ":";
    return std::strstr(kUrlSchemes, scheme.c_str()) != nullptr;
}

bool NeedsProtocol(const std::string& name) {
    if (IsUrl(name))
        return false;
    // A name needs wrapping when the round trip changes it. Both conversions return their argument
    // here, so the result is false for every name.
    return CodePageToWide(WideToCodePage(name)) != name;
}

// --- the protocol's routines over a file descriptor ---

struct TUnicodeFile {
    // Owned by the handle from UnicodeOpen until UnicodeClose.
    int fd;
};

int UnicodeOpen(void** handle, const char* url, int flags) {
    // Skip "unicode:" and "utf8:": the rest is the path.
    const char* path = url;
    // Each round moves past one colon: "unicode:utf8:/a/b.png" becomes "utf8:/a/b.png", then
    // "/a/b.png". Later colons stay part of the path; with fewer than two, path ends up null.
    for (int colons = 0; colons < 2 && path; ++colons) {
        path = std::strchr(path, ':');
        if (path)
            ++path;
    }
    if (!path)
        return AVERROR(ENOENT);
    int mode;
    // The read-write flag is the read and write bits together, so it is tested whole and first;
    // the write test alone would also accept it and open the file write-only.
    if ((flags & AVIO_FLAG_READ_WRITE) == AVIO_FLAG_READ_WRITE)
        mode = O_RDWR | O_CREAT | O_TRUNC;
    else if (flags & AVIO_FLAG_WRITE)
        mode = O_WRONLY | O_CREAT | O_TRUNC;
    else
        mode = O_RDONLY;
    // O_CLOEXEC keeps the descriptor from leaking into programs the process starts.
    int fd = ::open(path, mode | O_CLOEXEC, 0644);
    if (fd < 0)
        return AVERROR(ENOENT);
    *handle = new TUnicodeFile{fd};
    return 0;
}

int UnicodeRead(void* handle, std::uint8_t* buf, int size) {
    ssize_t n;
    // A signal arriving before any byte was read is no error, so the read is repeated. A short
    // count is returned as it is.
    do
        n = ::read(static_cast<TUnicodeFile*>(handle)->fd, buf, static_cast<std::size_t>(size));
    while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : static_cast<int>(n);
}

int UnicodeWrite(void* handle, const std::uint8_t* buf, int size) {
    ssize_t n;
    // Retried like the read; a partial write returns the number of bytes taken.
    do
        n = ::write(static_cast<TUnicodeFile*>(handle)->fd, buf, static_cast<std::size_t>(size));
    while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : static_cast<int>(n);
}

std::int64_t UnicodeSeek(void* handle, std::int64_t pos, int whence) {
    int fd = static_cast<TUnicodeFile*>(handle)->fd;
    // FFmpeg asks for the file size this way; fstat answers without moving the position.
    if (whence == AVSEEK_SIZE) {
        struct stat st {};
        return ::fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
    }
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END)
        return -1;
    off_t result = ::lseek(fd, static_cast<off_t>(pos), whence);
    return result < 0 ? -1 : static_cast<std::int64_t>(result);
}

int UnicodeClose(void* handle) {
    auto* file = static_cast<TUnicodeFile*>(handle);
    // The descriptor and the handle are gone after this even when close reports an error, so the
    // handle must not be used again.
    int rc = ::close(file->fd);
    delete file;
    return rc < 0 ? -1 : 0;
}

} // namespace

std::string ToEngineFileName(const std::string& wideName) {
    if (IsImageFileName(wideName) != AV_CODEC_ID_NONE) {
        if (gProtocolRegistered && NeedsProtocol(wideName))
            return kWrapPrefix + wideName;
        return WideToCodePage(wideName);
    }
    return wideName;
}

std::string FromEngineFileName(const std::string& engineName) {
    if (IsImageFileName(engineName) != AV_CODEC_ID_NONE) {
        // The size must exceed the prefix, so the bare prefix with no name behind it is not cut
        // down to nothing.
        if (gProtocolRegistered && engineName.size() > kWrapPrefixLength &&
            engineName.compare(0, kWrapPrefixLength, kWrapPrefix) == 0)
            return engineName.substr(kWrapPrefixLength);
        return CodePageToWide(engineName);
    }
    return engineName;
}

AVCodecID IsImageFileName(const std::string& name) {
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return AV_CODEC_ID_NONE;
    // Only the text after the last dot counts: "a.tar.png" gives "png". A trailing dot leaves an
    // empty extension, which matches no row.
    const char* extension = name.c_str() + dot + 1;
    for (const TImageExtension& row : kImageExtensions)
        if (EqualsIgnoringCase(extension, row.extension))
            return row.codec;
    return AV_CODEC_ID_NONE;
}

bool RegisterUnicodeProtocol() {
    TURLProtocol protocol;
    protocol.Name = "unicode";
    protocol.Open = UnicodeOpen;
    protocol.Read = UnicodeRead;
    protocol.Write = UnicodeWrite;
    protocol.Seek = UnicodeSeek;
    protocol.Close = UnicodeClose;
    bool ok = RegisterProtocolOnce(protocol);
    // From here on the two name translations may wrap and unwrap; after a failed registration they
    // leave the prefix alone.
    gProtocolRegistered = ok;
    return ok;
}

bool UnicodeProtocolRegistered() {
    return gProtocolRegistered;
}

} // namespace ravel
