/*
 * Tests for the "unicode" URL protocol and the file name helpers around it. The first test is a
 * pure table check, while the other two register the protocol before relying on it. The last one
 * fetches the protocol's function table by URL and drives open, seek, read, write and close
 * directly on a real file with a non-ASCII name, so its steps build on each other's file contents.
 */
#include "UnicodeProtocol.h"

#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "FFUtils.h"
#include "TestMedia.h"

using namespace ravel;

TEST(UnicodeProtocol, ImageExtensions) {
    struct Case {
        const char* name;
        AVCodecID codec;
    };
    // Matching ignores case and needs the whole extension: "x.Jps" is found, but "x.pngx" is not.
    // A dot in a directory name does not count, and AV_CODEC_ID_NONE means "not an image".
    const Case cases[] = {
        {"/a/b/frame.png", AV_CODEC_ID_PNG},
        {"FRAME.JPEG", AV_CODEC_ID_MJPEG},
        {"x.Jps", AV_CODEC_ID_MJPEG},
        {"x.ljpg", AV_CODEC_ID_LJPEG},
        {"x.pgmyuv", AV_CODEC_ID_PGMYUV},
        {"x.mpg2-img", AV_CODEC_ID_MPEG2VIDEO},
        {"x.y", AV_CODEC_ID_RAWVIDEO},
        {"x.tif", AV_CODEC_ID_TIFF},
        {"x.pix", AV_CODEC_ID_BRENDER_PIX},
        {"x.im24", AV_CODEC_ID_SUNRAST},
        {"x.jpc", AV_CODEC_ID_JPEG2000},
        {"x.yuv10", AV_CODEC_ID_V210X},
        {"x.xwd", AV_CODEC_ID_XWD},
        {"img%03d.bmp", AV_CODEC_ID_BMP},
        {"movie.mp4", AV_CODEC_ID_NONE},
        {"archive.png.gz", AV_CODEC_ID_NONE}, // only the last extension counts
        {"dir.png/file", AV_CODEC_ID_NONE},
        {"noextension", AV_CODEC_ID_NONE},
        {"trailingdot.", AV_CODEC_ID_NONE},
        {"x.pngx", AV_CODEC_ID_NONE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsImageFileName(c.name), c.codec) << c.name;
}

TEST(UnicodeProtocol, NamesPassThroughBothWays) {
    ASSERT_TRUE(RegisterUnicodeProtocol());
    ASSERT_TRUE(UnicodeProtocolRegistered());
    const char* names[] = {
        "/tmp/plain.mp4",    "/tmp/Ünïcødé 视频.mkv", "/tmp/bilder/Größe_%03d.png",
        "http://host/a.png", "udp://x:1234",          "C:relative.jpg",
    };
    for (const char* name : names) {
        EXPECT_EQ(ToEngineFileName(name), name);
        EXPECT_EQ(FromEngineFileName(ToEngineFileName(name)), name);
    }
    // A wrapped image name (made where the code page cannot spell it) unwraps to the path;
    // other names are never unwrapped.
    EXPECT_EQ(FromEngineFileName("unicode:utf8:/tmp/€.png"), "/tmp/€.png");
    // The wrapper is the same as above; only the .mp4 extension differs, and that keeps the prefix
    // in place.
    EXPECT_EQ(FromEngineFileName("unicode:utf8:/tmp/€.mp4"), "unicode:utf8:/tmp/€.mp4");
}

TEST(UnicodeProtocol, ReadsWritesAndSeeksAFile) {
    // When all tests share one process this is a repeated registration, which must also report
    // success.
    ASSERT_TRUE(RegisterUnicodeProtocol());
    std::string dir = test::FreshDir("unicode_protocol");
    // The name is appended without a separator, so dir has to end in one.
    std::string path = dir + "ファイル ä.bin";
    {
        // The inner scope closes the stream, flushing all ten bytes before the protocol opens the
        // file.
        std::ofstream out(path, std::ios::binary);
        out << "0123456789";
    }
    std::string url = "unicode:utf8:" + path;
    const TURLProtocol* protocol = FindProtocolForUrl(url.c_str());
    ASSERT_NE(protocol, nullptr);
    EXPECT_EQ(protocol->Name, "unicode");

    void* handle = nullptr;
    ASSERT_EQ(protocol->Open(&handle, url.c_str(), AVIO_FLAG_READ), 0);
    EXPECT_EQ(protocol->Seek(handle, 0, AVSEEK_SIZE), 10);
    EXPECT_EQ(protocol->Seek(handle, 4, SEEK_SET), 4);
    std::uint8_t buf[16] = {};
    EXPECT_EQ(protocol->Read(handle, buf, 3), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 3), "456");
    // Two back from the end of 10 bytes is offset 8, so the 16-byte read below gets just "89" and
    // returns 2. The read after that returns 0 at end of file, not an error code.
    EXPECT_EQ(protocol->Seek(handle, -2, SEEK_END), 8);
    EXPECT_EQ(protocol->Read(handle, buf, 16), 2);
    EXPECT_EQ(protocol->Read(handle, buf, 16), 0);
    EXPECT_EQ(protocol->Write(handle, buf, 1), -1); // opened for reading only
    EXPECT_EQ(protocol->Close(handle), 0);

    // Writing starts a new, empty file.
    ASSERT_EQ(protocol->Open(&handle, url.c_str(), AVIO_FLAG_WRITE), 0);
    EXPECT_EQ(protocol->Seek(handle, 0, AVSEEK_SIZE), 0);
    EXPECT_EQ(protocol->Write(handle, reinterpret_cast<const std::uint8_t*>("abc"), 3), 3);
    EXPECT_EQ(protocol->Close(handle), 0);
    // Read-write mode also empties the file: the three bytes just written are gone and the size is
    // 0 again.
    ASSERT_EQ(protocol->Open(&handle, url.c_str(), AVIO_FLAG_READ_WRITE), 0);
    EXPECT_EQ(protocol->Seek(handle, 0, AVSEEK_SIZE), 0);
    EXPECT_EQ(protocol->Close(handle), 0);

    std::string missing = "unicode:utf8:" + dir + "nicht da.bin";
    // A failed open returns the negated errno value instead of a plain -1, so callers can tell a
    // missing file from other failures.
    EXPECT_EQ(protocol->Open(&handle, missing.c_str(), AVIO_FLAG_READ), AVERROR(ENOENT));
}
