/*
 * Drives the memory protocol, which lets FFmpeg read and write streams named by a number in the
 * URL. Tests call the protocol's Open, Read, Write, Seek and Close directly, or go through an
 * AVIOContext, a demuxer or a whole conversion. The stream behind a number is either a published
 * TMemoryStream or an adapter whose events a ByteServer or small lambdas answer. By default those
 * events run on the main thread, so a test that reads on a worker must keep serving the queue
 * until the worker ends.
 */
#include "MemoryProtocol.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "AVCodecStubs.h"
#include "AVFormatStubs.h"
#include "FFUtils.h"
#include "FFmpeg.h"
#include "TestMedia.h"
#include "ravel/EngineError.h"
#include "ravel/FFLoad.h"
#include "ravel/Synchronize.h"

using namespace ravel;

namespace {

class MemoryProtocolTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(FFLoader().LoadLibs(EncoderLibs)) << FFLoader().LastErrorMessage();
        ASSERT_TRUE(RegisterMemoryProtocol(false));
    }
    static const TURLProtocol& Memory() {
        // The lookup needs just a URL with the right scheme; stream 1 does not have to exist.
        const TURLProtocol* p = FindProtocolForUrl("memory:1");
        EXPECT_NE(p, nullptr);
        return *p;
    }
};

// Serves bytes through the adapter's events, counting them; the handlers also note
// whether they ran on the main thread.
struct ByteServer {
    std::vector<std::uint8_t> bytes;
    // Shared by both handlers: a read advances it, a seek sets it, and tests compare it after an
    // operation.
    std::int64_t position = 0;
    int seeks = 0;
    // Atomic because the handlers may run on a worker while the test's own thread owns the object.
    std::atomic<int> offMainThread{0};

    // The handlers capture this server's address, so it has to stay in place for as long as the
    // adapter raises reads or seeks. OnOpen and OnClose are left alone for the tests to set.
    void Attach(TMemoryAccessAdapter& maa) {
        maa.OnRead() = [this](TCustomEventStream&, void* buf, int count) {
            offMainThread += IsMainThread() ? 0 : 1;
            // Clips the request to what is left: with 5000 bytes and position 4990, a request for
            // 16 gives 10. At the end it gives 0.
            int n = static_cast<int>(std::min<std::int64_t>(count, std::int64_t(bytes.size()) - position));
            std::memcpy(buf, bytes.data() + position, static_cast<std::size_t>(n));
            position += n;
            return n;
        };
        maa.OnSeek() = [this](TCustomEventStream&, std::int64_t offset, int origin) -> std::int64_t {
            offMainThread += IsMainThread() ? 0 : 1;
            ++seeks;
            // An origin that is neither soBeginning nor soCurrent counts from the end.
            std::int64_t base = origin == soBeginning ? 0
                                : origin == soCurrent ? position
                                                      : std::int64_t(bytes.size());
            // Landing exactly on the end is allowed, one byte further is not. A refused seek
            // leaves the position as it was.
            if (base + offset < 0 || base + offset > std::int64_t(bytes.size()))
                return -1;
            return position = base + offset;
        };
    }
};

std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The standard Adler-32 sum, written out so that packets can be compared with ffprobe's data_hash.
// The single byte 5 gives a = 6 and b = 6, so 0x00060006; no data gives 1.
std::uint32_t Adler32(const std::uint8_t* data, int size) {
    std::uint32_t a = 1, b = 0;
    for (int i = 0; i < size; ++i) {
        a = (a + data[i]) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

// The rest must bring its own colon: MemoryUrl(12, ":title") gives "memory:12:title".
std::string MemoryUrl(int identity, const std::string& rest = "") {
    return "memory:" + std::to_string(identity) + rest;
}

} // namespace

// The split is at the first colon after the identity, so later colons stay in the private data:
// "memory:7:a:b" gives 7 and "a:b". The twenty-digit number does not fit 64 bits and has to be
// refused rather than wrapped.
TEST_F(MemoryProtocolTest, UrlSplitsIntoIdentityAndPrivateData) {
    struct Case {
        const char* url;
        bool ok;
        std::int64_t identity;
        const char* privateData;
    } cases[] = {
        {"memory:12", true, 12, ""},
        {"memory:12:", true, 12, ""},
        {"memory:12:PrivateData - ", true, 12, "PrivateData - "},
        {"memory:7:a:b", true, 7, "a:b"},
        {"memory:", false, 0, ""},
        {"memory:abc:x", false, 0, "x"},
        {"memory:12x", false, 0, ""},
        {"memory:99999999999999999999", false, 0, ""},
    };
    for (const Case& c : cases) {
        std::int64_t identity = 0;
        std::string privateData;
        EXPECT_EQ(ParseMemoryUrl(c.url, identity, privateData), c.ok) << c.url;
        // For a refused URL the identity is left unchecked, but the private data is still
        // compared: "memory:abc:x" fails and yet yields "x".
        if (c.ok) {
            EXPECT_EQ(identity, c.identity) << c.url;
        }
        EXPECT_EQ(privateData, c.privateData) << c.url;
    }
}

TEST_F(MemoryProtocolTest, RefusesIdentitiesThatNameNoLiveStream) {
    int stale;
    {
        // The adapter dies at the end of this block, which leaves a number that was valid a moment
        // ago.
        TMemoryAccessAdapter gone;
        stale = gone.Identity();
    }
    auto plain = std::make_shared<TMemoryStream>();
    int withdrawn = PublishStream(plain);
    // The stream object itself is still alive through plain; withdrawing alone must make its
    // number unusable.
    WithdrawStream(withdrawn);
    TMemoryAccessAdapter live;
    int opens = 0;
    live.OnOpen() = [&](TCustomEventStream&, TMemoryURLContext*, const std::string&, int) {
        // Counts the call and accepts the open in one expression, since the incremented count is
        // above 0.
        return ++opens > 0;
    };

    // The last URL holds 2^32 + 1, which would turn into identity 1 if it were cut to 32 bits. The
    // one before it is a number far above the live stream's, not yet given out.
    for (std::string url :
         {std::string("memory:0"), std::string("memory:abc"), std::string("memory:-3"), MemoryUrl(stale),
          MemoryUrl(withdrawn), MemoryUrl(live.Identity() + 1000), std::string("memory:4294967297")}) {
        void* handle = nullptr;
        EXPECT_EQ(Memory().Open(&handle, url.c_str(), AVIO_FLAG_READ), -1) << url;
        AVIOContext* pb = nullptr;
        // The same refusal seen through AVIO: a negative result and a context pointer that stays
        // null.
        EXPECT_LT(OpenProtocolIO(&pb, url.c_str(), AVIO_FLAG_READ, Memory()), 0) << url;
        EXPECT_EQ(pb, nullptr);
    }
    // No refused URL may have reached the live adapter's handler. The open that follows proves the
    // handler does work, and that blanks around a URL are ignored.
    EXPECT_EQ(opens, 0);
    void* handle = nullptr;
    ASSERT_EQ(Memory().Open(&handle, ("  " + MemoryUrl(live.Identity()) + " ").c_str(), AVIO_FLAG_READ), 0);
    EXPECT_EQ(opens, 1);
    Memory().Close(handle);
}

TEST_F(MemoryProtocolTest, OpenEventGetsPrivateDataFlagsAndCanRefuse) {
    TMemoryAccessAdapter maa;
    std::string seenData;
    int seenFlags = 0;
    // The handler captures answer by reference, so changing it later turns the same handler from
    // accepting into refusing.
    bool answer = true, closed = false;
    maa.OnOpen() = [&](TCustomEventStream& s, TMemoryURLContext* c, const std::string& data, int flags) {
        seenData = data;
        seenFlags = flags;
        // The stream must already carry its context and private data when the event is raised, so
        // a handler can use either source.
        EXPECT_EQ(c, s.URLContext());
        EXPECT_EQ(data, s.PrivateData());
        return answer;
    };
    maa.OnClose() = [&](TCustomEventStream&) { closed = true; };

    void* handle = nullptr;
    // Flags 3 is read and write together. The path contains a colon of its own, which must survive
    // the split.
    ASSERT_EQ(Memory().Open(&handle, MemoryUrl(maa.Identity(), ":C:/cache/TempData1.Dat").c_str(), 3), 0);
    EXPECT_EQ(seenData, "C:/cache/TempData1.Dat");
    EXPECT_EQ(seenFlags, 3);
    EXPECT_TRUE(maa.Stream().Opened());
    Memory().Close(handle);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(maa.Stream().Opened());

    // Reusable: the next open raises the event again, without private data this time.
    ASSERT_EQ(Memory().Open(&handle, MemoryUrl(maa.Identity()).c_str(), 1), 0);
    EXPECT_EQ(seenData, "");
    Memory().Close(handle);

    answer = false;
    EXPECT_EQ(Memory().Open(&handle, MemoryUrl(maa.Identity()).c_str(), 1), -1);
    EXPECT_FALSE(maa.Stream().Opened());
    EXPECT_EQ(maa.Stream().URLContext(), nullptr); // the failed open's context is gone
}

TEST_F(MemoryProtocolTest, OperationsHonourOpenFlagsAndMissingEvents) {
    TMemoryAccessAdapter maa;
    // Both handlers just return the count, so 16 shows that the call reached the handler and -1
    // that the open flags ruled it out.
    maa.OnRead() = [](TCustomEventStream&, void*, int count) { return count; };
    maa.OnWrite() = [](TCustomEventStream&, const void*, int count) { return count; };
    std::uint8_t buf[16] = {};
    struct Case {
        int flags, read, write;
    } cases[] = {{AVIO_FLAG_READ, 16, -1}, {AVIO_FLAG_WRITE, -1, 16}, {AVIO_FLAG_READ_WRITE, 16, 16}};
    for (const Case& c : cases) {
        void* handle = nullptr;
        ASSERT_EQ(Memory().Open(&handle, MemoryUrl(maa.Identity()).c_str(), c.flags), 0); // no OnOpen: fine
        EXPECT_EQ(Memory().Read(handle, buf, 16), c.read) << c.flags;
        EXPECT_EQ(Memory().Write(handle, buf, 16), c.write) << c.flags;
        Memory().Close(handle);
    }
    // With the handlers removed, operations fail even though the flags allow them. Seek had no
    // handler from the start.
    maa.OnRead() = nullptr;
    maa.OnWrite() = nullptr;
    void* handle = nullptr;
    ASSERT_EQ(Memory().Open(&handle, MemoryUrl(maa.Identity()).c_str(), AVIO_FLAG_READ_WRITE), 0);
    EXPECT_EQ(Memory().Read(handle, buf, 16), -1);
    EXPECT_EQ(Memory().Write(handle, buf, 16), -1);
    EXPECT_EQ(Memory().Seek(handle, 0, SEEK_SET), -1);
    Memory().Close(handle);
}

TEST_F(MemoryProtocolTest, SizeQueryIsThreeSeeksAndKeepsThePosition) {
    TMemoryAccessAdapter maa;
    ByteServer server;
    server.bytes.resize(5000);
    server.Attach(maa);
    void* handle = nullptr;
    ASSERT_EQ(Memory().Open(&handle, MemoryUrl(maa.Identity()).c_str(), AVIO_FLAG_READ), 0);
    EXPECT_EQ(Memory().Seek(handle, 1234, SEEK_SET), 1234);
    // Clears the count after the positioning seek, so that it covers the size query alone.
    server.seeks = 0;
    EXPECT_EQ(Memory().Seek(handle, 0, AVSEEK_SIZE), 5000);
    EXPECT_EQ(server.seeks, 3);
    // The handler's position moves during the query and must be put back, or the next read would
    // start at the wrong byte.
    EXPECT_EQ(server.position, 1234);
    Memory().Close(handle);
}

TEST_F(MemoryProtocolTest, PlainMemoryStreamOpensWithoutEvents) {
    auto plain = std::make_shared<TMemoryStream>(std::vector<std::uint8_t>{1, 2, 3, 4, 5});
    int id = PublishStream(plain);
    AVIOContext* pb = nullptr;
    // This stream has no open event to receive the private data, so ":ignored" must not stop the
    // open.
    ASSERT_EQ(OpenProtocolIO(&pb, MemoryUrl(id, ":ignored").c_str(), AVIO_FLAG_READ, Memory()), 0);
    EXPECT_EQ(ff::avio_size(pb), 5);
    std::uint8_t got[8] = {};
    // Asking for 8 bytes of a 5-byte stream is a short read, not an error.
    EXPECT_EQ(ff::avio_read(pb, got, 8), 5);
    EXPECT_EQ(got[4], 5);
    CloseProtocolIO(&pb);

    ASSERT_EQ(OpenProtocolIO(&pb, MemoryUrl(id).c_str(), AVIO_FLAG_WRITE, Memory()), 0);
    // Moves to the end first so that the write appends: 5 + 2 bytes make 7, with 'y' at index 6.
    // Without it the write would start at the front.
    ff::avio_seek(pb, 0, SEEK_END);
    ff::avio_write(pb, reinterpret_cast<const unsigned char*>("xy"), 2);
    // avio_write fills a buffer, so the stream's data is checked only after the close has flushed
    // it.
    CloseProtocolIO(&pb);
    EXPECT_EQ(plain->Data().size(), 7u);
    EXPECT_EQ(plain->Data()[6], 'y');
    WithdrawStream(id);
}

TEST_F(MemoryProtocolTest, StreamMarkedStreamedIsNotSeekable) {
    TMemoryAccessAdapter maa;
    ByteServer server;
    server.bytes.resize(100);
    server.Attach(maa);
    // Set after Attach, which leaves OnOpen free. The handler marks the context while the open is
    // still running, in time for the AVIOContext to be set up as unseekable.
    maa.OnOpen() = [](TCustomEventStream&, TMemoryURLContext* c, const std::string&, int) {
        c->IsStreamed = true;
        return true;
    };
    AVIOContext* pb = nullptr;
    ASSERT_EQ(OpenProtocolIO(&pb, MemoryUrl(maa.Identity()).c_str(), AVIO_FLAG_READ, Memory()), 0);
    EXPECT_EQ(pb->seekable, 0);
    EXPECT_LT(ff::avio_size(pb), 0);
    // The seek handler is attached and would answer, so a count of 0 shows that the streamed mark
    // keeps AVIO from asking.
    EXPECT_EQ(server.seeks, 0);
    CloseProtocolIO(&pb);
}

// The engine reads on a worker while the main thread serves the events; what it demuxes
// from the stream is what ffprobe sees in the file.
TEST_F(MemoryProtocolTest, InputServedByEventsDemuxesLikeTheFile) {
    std::string file =
        test::MakeMedia("maa_source.mp4", "-f lavfi -i testsrc2=size=160x120:rate=25:duration=2 "
                                          "-f lavfi -i sine=frequency=440:duration=2 "
                                          "-c:v mpeg4 -c:a aac -shortest");
    // Every packet's stream, time, size and data, as ffprobe reads them from the file.
    std::string expected = test::RunCommand("ffprobe -v error -show_data_hash adler32 -show_entries "
                                            "packet=stream_index,pts,size,data_hash -of default=nw=1:nk=1 " +
                                            test::ShellQuote(file));
    ASSERT_FALSE(expected.empty());

    TMemoryAccessAdapter maa;
    ByteServer server;
    server.bytes = ReadFile(file);
    server.Attach(maa);
    std::string opened;
    bool closed = false;
    maa.OnOpen() = [&](TCustomEventStream&, TMemoryURLContext*, const std::string& data, int) {
        opened = data;
        return true;
    };
    maa.OnClose() = [&](TCustomEventStream&) { closed = true; };

    std::string got, error;
    // The only variable the main thread reads while the worker runs, hence atomic. The strings got
    // and error are read after the join.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        AVIOContext* pb = nullptr;
        std::string url = MemoryUrl(maa.Identity(), ":title");
        int rc = OpenProtocolIO(&pb, url.c_str(), AVIO_FLAG_READ, *FindProtocolForUrl(url.c_str()));
        AVFormatContext* ic = ff::avformat_alloc_context();
        if (rc == 0) {
            // The context must be in place before avformat_open_input, which then reads through it
            // instead of opening the URL itself.
            ic->pb = pb;
            rc = ff::avformat_open_input(&ic, url.c_str(), nullptr, nullptr);
        }
        if (rc == 0 && (rc = ff::avformat_find_stream_info(ic, nullptr)) >= 0) {
            std::ostringstream out;
            AVPacket* pkt = ff::av_packet_alloc();
            while (ff::av_read_frame(ic, pkt) >= 0) {
                char hash[32];
                std::snprintf(hash, sizeof hash, "adler32:%08x", Adler32(pkt->data, pkt->size));
                // Same fields, order and line breaks as the ffprobe output above, so the two texts
                // can be compared whole.
                out << pkt->stream_index << "\n" << pkt->pts << "\n" << pkt->size << "\n" << hash << "\n";
                ff::av_packet_unref(pkt);
            }
            ff::av_packet_free(&pkt);
            got = out.str();
        }
        if (rc < 0)
            error = "open failed " + std::to_string(rc);
        // avformat_open_input frees the context and nulls the pointer when it fails, and this call
        // accepts null. It does not close an AVIOContext supplied by the caller, so that is closed
        // separately afterwards.
        ff::avformat_close_input(&ic);
        CloseProtocolIO(&pb);
        done = true;
    });
    // The worker blocks in each synchronised event until this thread runs the handler; a plain
    // join here would deadlock.
    while (!done)
        CheckSynchronize(20);
    worker.join();
    // Runs anything still queued after the last round, before the results are checked.
    CheckSynchronize();

    ASSERT_EQ(error, "");
    EXPECT_EQ(opened, "title");
    EXPECT_TRUE(closed);
    EXPECT_EQ(server.offMainThread, 0);
    EXPECT_EQ(got, expected);
}

TEST_F(MemoryProtocolTest, EventsRunOnTheCallingThreadWhenNotSynchronised) {
    TMemoryAccessAdapter maa;
    // Switches the adapter to raising events directly on whichever thread uses the stream.
    maa.SetTriggerEventInMainThread(false);
    ByteServer server;
    server.bytes.resize(10);
    server.Attach(maa);
    std::thread worker([&] {
        void* handle = nullptr;
        ASSERT_EQ(Memory().Open(&handle, MemoryUrl(maa.Identity()).c_str(), AVIO_FLAG_READ), 0);
        std::uint8_t buf[10];
        EXPECT_EQ(Memory().Read(handle, buf, 10), 10);
        Memory().Close(handle);
    });
    worker.join(); // no queue served: a synchronised event would hang here
    // Attach counts reads and seeks only, so the open and the close add nothing and the one read
    // gives 1.
    EXPECT_EQ(server.offMainThread, 1);
}

TEST_F(MemoryProtocolTest, HandlerExceptionsBecomeErrors) {
    TMemoryAccessAdapter maa;
    // A throw must not cross FFmpeg's C code. For an open it has to look like a refusal: -1,
    // stream not opened, no context left behind.
    maa.OnOpen() = [](TCustomEventStream&, TMemoryURLContext*, const std::string&, int) -> bool {
        throw EngineError("no disc");
    };
    void* handle = nullptr;
    EXPECT_EQ(Memory().Open(&handle, MemoryUrl(maa.Identity()).c_str(), AVIO_FLAG_READ), -1);
    EXPECT_FALSE(maa.Stream().Opened());
    EXPECT_EQ(maa.Stream().URLContext(), nullptr);
    // Without the throwing handler the open succeeds, so the second half can test a throw from a
    // read.
    maa.OnOpen() = nullptr;
    maa.OnRead() = [](TCustomEventStream&, void*, int) -> int { throw EngineError("read error"); };
    ASSERT_EQ(Memory().Open(&handle, MemoryUrl(maa.Identity()).c_str(), AVIO_FLAG_READ), 0);
    std::uint8_t buf[4];
    EXPECT_EQ(Memory().Read(handle, buf, 4), -1);
    Memory().Close(handle);
}

// A conversion reads the title through the adapter ("memory:%d:%s", as AddStreamTask
// names it) on its worker thread while the main thread serves the events.
TEST_F(MemoryProtocolTest, ConversionReadsAnInputServedByEvents) {
    std::string file =
        test::MakeMedia("maa_source.mp4", "-f lavfi -i testsrc2=size=160x120:rate=25:duration=2 "
                                          "-f lavfi -i sine=frequency=440:duration=2 "
                                          "-c:v mpeg4 -c:a aac -shortest");
    TMemoryAccessAdapter maa;
    ByteServer server;
    server.bytes = ReadFile(file);
    server.Attach(maa);
    std::string out = test::FreshDir("maa_conversion") + "copy.mkv";
    TCustomFFmpeg task;
    ASSERT_GE(task.OpenInput(MemoryUrl(maa.Identity(), ":title"), ""), 0) << task.ErrorText();
    ASSERT_GE(task.OpenOutput(out, "-vcodec mpeg4 -acodec copy"), 0) << task.ErrorText();
    task.Start(true);
    // The handlers can run only on this thread, so the wait itself has to serve the event queue;
    // otherwise the conversion would never get its data.
    task.WaitFinished();
    ASSERT_TRUE(task.Completed()) << task.ErrorText();
    EXPECT_FALSE(task.Failed()) << task.ErrorText();
    EXPECT_EQ(server.offMainThread, 0);
    // The audio stream has no width or height, so it adds just its codec name after the three
    // video lines.
    EXPECT_EQ(test::Probe(out, "stream=codec_name,width,height"), "mpeg4\n160\n120\naac");
    // Counts decoded frames rather than trusting the header: 25 per second for 2 seconds is 50.
    EXPECT_EQ(test::RunCommand("ffprobe -v error -count_frames -select_streams v -show_entries "
                               "stream=nb_read_frames -of csv=p=0 " +
                               test::ShellQuote(out)),
              "50\n");
}
