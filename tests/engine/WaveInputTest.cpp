/*
 * Feeds raw PCM from callbacks into FFmpeg through the "waveinput" custom input and checks what
 * comes out: stream parameters, packet times, refusals, lifetime and finished WAV files. An input
 * is named by the adapter's Identity() as decimal text, so a test creates an adapter, opens that
 * text, and from then on reading packets calls back into the adapter's events. The libraries have
 * to be loaded and the input registered before the first open, which the fixture does once for the
 * suite. Closing the input fires OnReadClose and lets go of the adapter.
 */
#include "ravel/WaveInput.h"

#include <cstring>

#include <gtest/gtest.h>

#include "AVCodecStubs.h"
#include "AVFormatStubs.h"
#include "FFUtils.h"
#include "FFmpeg.h"
#include "LogCapture.h"
#include "TestMedia.h"
#include "ravel/FFLoad.h"

using namespace ravel;

namespace {

class WaveInputTest : public ::testing::Test {
protected:
    // GoogleTest runs this once, before the first test of the suite. A failed load stops here with
    // the loader's message, before anything is registered.
    static void SetUpTestSuite() {
        ASSERT_TRUE(FFLoader().LoadLibs(EncoderLibs)) << FFLoader().LastErrorMessage();
        RegisterWaveInput();
        RegisterWaveInput(); // a second registration changes nothing
    }

    // Opens "-f waveinput -ar rate -ac channels -sample_fmt fmt" on name through the table.
    static int Open(AVFormatContext** ic, const std::string& name, int rate, int channels, const char* fmt) {
        // Looking the opener up by name also shows that the registration in SetUpTestSuite put it
        // in the table.
        const TCustomInputOpener* opener = FindCustomInputFormat("waveinput");
        EXPECT_NE(opener, nullptr);
        AVDictionary* options = nullptr;
        ff::av_dict_set_int(&options, "sample_rate", rate, 0);
        ff::av_dict_set_int(&options, "channels", channels, 0);
        // A null fmt leaves sample_fmt out altogether, so the opener has to fall back on its own
        // default.
        if (fmt)
            ff::av_dict_set(&options, "sample_fmt", fmt, 0);
        // A foreign option serves as a marker: a successful open removes the options it knows, so
        // this has to be the single entry left, handed back rather than swallowed.
        ff::av_dict_set(&options, "not_ours", "1", 0);
        int rc = (*opener)(ic, name.c_str(), &options);
        if (rc >= 0) { // what the opener understood is gone from the dictionary
            EXPECT_EQ(ff::av_dict_count(options), 1);
            EXPECT_NE(ff::av_dict_get(options, "not_ours", nullptr, 0), nullptr);
        }
        // The opener receives the address of options and may change the pointer, so the same
        // variable is freed after success and failure alike.
        ff::av_dict_free(&options);
        return rc;
    }
};

// Produces a byte ramp (so the decoded data can be checked) up to a total, then ends.
struct WaveSource {
    // The lambdas set in the constructor capture this, so a WaveSource must not be copied or moved
    // and has to outlive an input opened on it: the open input keeps the adapter, and with it the
    // lambdas, alive.
    std::shared_ptr<TWaveInputAdapter> adapter = TWaveInputAdapter::Create();
    std::int64_t total = 0;
    // Bytes handed out so far, which is also the position in the ramp: byte k of the stream is k &
    // 0xFF, whichever packet it falls in.
    std::int64_t served = 0;
    int calls = 0, headers = 0, closes = 0;
    std::vector<std::int64_t> ptsSeen;

    explicit WaveSource(std::int64_t bytes) : total(bytes) {
        // The wave info has to be in place by the time the header event fires; after the input
        // closes it is null again.
        adapter->OnReadHeader = [this](TWaveInputAdapter& a) {
            ++headers;
            EXPECT_NE(a.WaveInfo(), nullptr);
        };
        adapter->OnReadClose = [this](TWaveInputAdapter&) { ++closes; };
        adapter->OnReadWaveData = [this](TWaveInputAdapter& a, std::uint8_t* data, PInputWaveInfo info) {
            ++calls;
            EXPECT_EQ(info, a.WaveInfo());
            EXPECT_EQ(info->Adapter, &a);
            // calls was raised just above, so PacketCount includes the request being served, while
            // TotalBytes does not: on the second s16 stereo packet they are 2 and 4096.
            EXPECT_EQ(info->PacketCount, calls);
            EXPECT_EQ(info->TotalBytes, served);
            ptsSeen.push_back(info->Pts);
            // The last packet is cut to what remains, and with nothing left, or a total of 0 from
            // the start, -1 ends the input. The minimum is taken in 64 bits before it is narrowed
            // to int.
            int n = static_cast<int>(std::min<std::int64_t>(info->PacketSize, total - served));
            if (n <= 0)
                return -1;
            for (int i = 0; i < n; ++i)
                data[i] = static_cast<std::uint8_t>((served + i) & 0xFF);
            served += n;
            return n;
        };
    }
    std::string Name() const { return std::to_string(adapter->Identity()); }
};

} // namespace

// In every case a packet holds 1024 sample frames, so packetSize is 1024 * blockAlign and bitRate
// is rate * blockAlign * 8. For s32 with 6 channels that is 4 * 6 = 24 bytes a block, 24576 a
// packet and 48000 * 24 * 8 = 9216000 bits a second.
TEST_F(WaveInputTest, StreamShapeFollowsTheSampleFormat) {
    struct Case {
        const char* fmt;
        int channels, rate;
        AVCodecID codec;
        int blockAlign, packetSize;
        // secondPts is the length of the first packet in microseconds, rounded down: 1024 *
        // 1000000 / 44100 = 23219.95 gives 23219. Only the rate decides it, so mono and stereo at
        // 44100 agree.
        std::int64_t bitRate, secondPts;
    } cases[] = {
        {"s16", 2, 44100, AV_CODEC_ID_PCM_S16LE, 4, 4096, 1411200, 23219},
        {"s32", 6, 48000, AV_CODEC_ID_PCM_S32LE, 24, 24576, 9216000, 21333},
        {"u8", 1, 8000, AV_CODEC_ID_PCM_U8, 1, 1024, 64000, 128000},
        {nullptr, 2, 22050, AV_CODEC_ID_PCM_S16LE, 4, 4096, 705600, 46439}, // default s16
        {"", 1, 44100, AV_CODEC_ID_PCM_S16LE, 2, 2048, 705600, 23219},      // no value: s16
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fmt ? c.fmt : "(default)");
        // 1 MiB is far more than the two packets read below, at most 24576 bytes each, so the end
        // of the data cannot shorten them.
        WaveSource source(1 << 20);
        AVFormatContext* ic = nullptr;
        ASSERT_EQ(Open(&ic, source.Name(), c.rate, c.channels, c.fmt), 0);
        ASSERT_EQ(ic->nb_streams, 1u);
        // These values are there from opening alone; avformat_find_stream_info has not run to fill
        // them in.
        const AVCodecParameters* par = ic->streams[0]->codecpar;
        EXPECT_EQ(par->codec_type, AVMEDIA_TYPE_AUDIO);
        EXPECT_EQ(par->codec_id, c.codec);
        EXPECT_EQ(par->block_align, c.blockAlign);
        EXPECT_EQ(par->bit_rate, c.bitRate);
        EXPECT_EQ(par->sample_rate, c.rate);
        EXPECT_EQ(par->ch_layout.nb_channels, c.channels);
        EXPECT_EQ(ic->streams[0]->time_base.den, 1000000);
        EXPECT_EQ(source.adapter->WaveInfo()->PacketSize, c.packetSize);
        EXPECT_EQ(source.headers, 1);

        AVPacket* pkt = ff::av_packet_alloc();
        ASSERT_EQ(ff::av_read_frame(ic, pkt), 0);
        EXPECT_EQ(pkt->size, c.packetSize);
        EXPECT_EQ(pkt->pts, 0);
        ff::av_packet_unref(pkt);
        ASSERT_EQ(ff::av_read_frame(ic, pkt), 0);
        EXPECT_EQ(pkt->pts, c.secondPts);
        EXPECT_EQ(pkt->dts, c.secondPts);
        ff::av_packet_free(&pkt);
        ff::avformat_close_input(&ic);
        EXPECT_EQ(source.closes, 1);
        EXPECT_EQ(source.adapter->WaveInfo(), nullptr);
    }
}

// Five seconds of CD audio, read the way a conversion reads it: stream analysis first,
// then every packet, decoded.
TEST_F(WaveInputTest, FiveSecondsOfStereoDecodeToFiveSeconds) {
    test::LogCapture log;
    // 882000 bytes, which makes 215 packets of 4096 and a last one of 1360.
    const std::int64_t bytes = 5 * 44100 * 4;
    WaveSource source(bytes);
    AVFormatContext* ic = nullptr;
    ASSERT_EQ(Open(&ic, source.Name(), 44100, 2, "s16"), 0);
    // Stream analysis may read packets ahead and queue them. av_read_frame hands the queued ones
    // out first, so the loop below still starts at the first byte.
    ASSERT_GE(ff::avformat_find_stream_info(ic, nullptr), 0);

    const AVCodec* codec = ff::avcodec_find_decoder(ic->streams[0]->codecpar->codec_id);
    AVCodecContext* dec = ff::avcodec_alloc_context3(codec);
    ff::avcodec_parameters_to_context(dec, ic->streams[0]->codecpar);
    ASSERT_EQ(ff::avcodec_open2(dec, codec, nullptr), 0);

    AVPacket* pkt = ff::av_packet_alloc();
    AVFrame* frame = ff::av_frame_alloc();
    std::vector<int> sizes;
    std::int64_t samples = 0, end = 0, offset = 0;
    bool rampIntact = true;
    int rc;
    while ((rc = ff::av_read_frame(ic, pkt)) >= 0) {
        // The expected time comes from the byte offset, not from adding up durations, so rounding
        // does not pile up. 500000 / 88200 is 1000000 / 176400 bytes a second, halved: offset 8192
        // gives 46439, where twice 23219 would give 46438.
        EXPECT_EQ(pkt->pts, 500000 * offset / 88200) << "packet " << sizes.size();
        sizes.push_back(pkt->size);
        offset += pkt->size;
        end = pkt->pts + pkt->duration;
        ASSERT_EQ(ff::avcodec_send_packet(dec, pkt), 0);
        ff::av_packet_unref(pkt);
        // A packet may yield several frames, so the decoder is emptied before the next packet is
        // sent.
        while (ff::avcodec_receive_frame(dec, frame) == 0) {
            const std::uint8_t* d = frame->data[0];
            // s16 is interleaved, so data[0] holds both channels, 4 bytes a sample frame. The ramp
            // repeats every 256 bytes and a full packet is 16 * 256, so a whole lost packet would
            // not show here; the pts and the sample total catch that.
            for (int i = 0; i < frame->nb_samples * 4; ++i)
                rampIntact &= d[i] == static_cast<std::uint8_t>((samples * 4 + i) & 0xFF);
            samples += frame->nb_samples;
        }
    }
    EXPECT_EQ(rc, -1); // the adapter's own result ends the input
    int callsAtEnd = source.calls;
    EXPECT_LT(ff::av_read_frame(ic, pkt), 0);
    EXPECT_EQ(source.calls, callsAtEnd); // not asked again after the end

    ASSERT_EQ(sizes.size(), 216u);
    EXPECT_EQ(std::count(sizes.begin(), sizes.end(), 4096), 215);
    EXPECT_EQ(sizes.back(), 882000 - 215 * 4096);
    EXPECT_EQ(samples, 5 * 44100);
    EXPECT_TRUE(rampIntact);
    // The last pts and duration are each rounded to whole microseconds, hence the tolerance of 1.
    EXPECT_NEAR(end, 5000000, 1);
    EXPECT_EQ(log.Count("reading wave data return -1", AV_LOG_INFO), 1);

    ff::av_frame_free(&frame);
    ff::av_packet_free(&pkt);
    ff::avcodec_free_context(&dec);
    ff::avformat_close_input(&ic);
    EXPECT_EQ(source.headers, 1);
    EXPECT_EQ(source.closes, 1);
}

// Each refused open has to leave ic null, log its message once as an error and fire none of the
// adapter's events. Text that is no number and a number that names no living adapter get different
// messages: compare "abc" with "-4".
TEST_F(WaveInputTest, HeaderRefusesBadNamesAndFormats) {
    WaveSource source(0);
    std::string stale;
    {
        // The inner block destroys gone, which leaves stale as the well-formed identity of an
        // adapter that no longer exists.
        WaveSource gone(0);
        stale = gone.Name();
    }
    // 2000000000 channels fit an int, but a block of s32 samples would then take 8000000000 bytes,
    // which does not. That row checks the upper bound on channels, the row with 0 the lower one.
    struct Case {
        std::string name;
        int rate, channels;
        const char* fmt;
        std::string message;
    } cases[] = {
        {"abc", 44100, 2, "s16",
         "Could not parse WaveInputAdapter: \"abc\", it should be address of WaveInputAdapter\n"},
        {"", 44100, 2, "s16", "Could not parse WaveInputAdapter: \"\""},
        {"0", 44100, 2, "s16", "Invalid WaveInputAdapter\n"},
        {"-4", 44100, 2, "s16", "Invalid WaveInputAdapter\n"},
        {stale, 44100, 2, "s16", "Invalid WaveInputAdapter\n"},
        {"123456789012", 44100, 2, "s16", "Invalid WaveInputAdapter\n"},
        {source.Name(), 44100, 2, "flt", "Invalid sample format: \"flt\", it should be u8, s16 or s32\n"},
        {source.Name(), 0, 2, "s16", "Invalid sample rate 0\n"},
        {source.Name(), 44100, 0, "s16", "Invalid channels 0\n"},
        {source.Name(), 44100, 2000000000, "s32", "Invalid channels 2000000000\n"},
    };
    // A new LogCapture for each case keeps messages of earlier cases out of the count.
    for (const Case& c : cases) {
        test::LogCapture log;
        AVFormatContext* ic = nullptr;
        EXPECT_EQ(Open(&ic, c.name, c.rate, c.channels, c.fmt), AVERROR(EINVAL)) << c.name;
        EXPECT_EQ(ic, nullptr);
        EXPECT_EQ(log.Count(c.message, AV_LOG_ERROR), 1) << c.name << "\n" << log.All();
    }
    EXPECT_EQ(source.headers, 0);
    EXPECT_EQ(source.calls, 0);
}

// With OnReadWaveData left unset, opening still succeeds and the first read returns -1, the same
// result a data event gives to end the input.
TEST_F(WaveInputTest, AdapterWithoutDataEventEndsAtOnce) {
    auto adapter = TWaveInputAdapter::Create();
    AVFormatContext* ic = nullptr;
    ASSERT_EQ(Open(&ic, std::to_string(adapter->Identity()), 44100, 2, "s16"), 0);
    AVPacket* pkt = ff::av_packet_alloc();
    EXPECT_EQ(ff::av_read_frame(ic, pkt), -1);
    ff::av_packet_free(&pkt);
    ff::avformat_close_input(&ic);
}

// The open input holds the adapter: the owner may drop it mid-read, and once the input
// closes the adapter is gone and its identity opens nothing.
TEST_F(WaveInputTest, OpenInputKeepsTheAdapterAlive) {
    auto adapter = TWaveInputAdapter::Create();
    // The buffer is left unwritten, since the test looks at the packet's size and not at its
    // content.
    adapter->OnReadWaveData = [](TWaveInputAdapter&, std::uint8_t*, PInputWaveInfo info) {
        return info->PacketSize;
    };
    std::weak_ptr<TWaveInputAdapter> watch = adapter;
    // Taken before the reset, because the text is needed again once the adapter is gone.
    std::string name = std::to_string(adapter->Identity());
    AVFormatContext* ic = nullptr;
    ASSERT_EQ(Open(&ic, name, 44100, 2, "s16"), 0);
    adapter.reset();
    EXPECT_FALSE(watch.expired());
    AVPacket* pkt = ff::av_packet_alloc();
    EXPECT_EQ(ff::av_read_frame(ic, pkt), 0);
    EXPECT_EQ(pkt->size, 4096);
    ff::av_packet_free(&pkt);
    ff::avformat_close_input(&ic);
    // A weak pointer expires when the last owner lets go, so this shows that closing released the
    // input's hold on the adapter.
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(Open(&ic, name, 44100, 2, "s16"), AVERROR(EINVAL));
}

// What the silent-wave writer does through the core: the packets copied into a WAV file,
// which ffprobe then describes as five seconds of CD audio.
TEST_F(WaveInputTest, PacketsMuxIntoAWaveFileOfTheRightLength) {
    WaveSource source(5 * 44100 * 4);
    AVFormatContext* ic = nullptr;
    ASSERT_EQ(Open(&ic, source.Name(), 44100, 2, "s16"), 0);
    std::string out = test::FreshDir("waveinput_mux") + "silence.wav";
    AVFormatContext* oc = nullptr;
    ASSERT_GE(ff::avformat_alloc_output_context2(&oc, nullptr, nullptr, out.c_str()), 0);
    AVStream* st = ff::avformat_new_stream(oc, nullptr);
    ff::avcodec_parameters_copy(st->codecpar, ic->streams[0]->codecpar);
    // The copied tag belongs to the input's container; 0 lets the WAV muxer choose its own.
    st->codecpar->codec_tag = 0;
    ASSERT_GE(ff::avio_open(&oc->pb, out.c_str(), AVIO_FLAG_WRITE), 0);
    ASSERT_GE(ff::avformat_write_header(oc, nullptr), 0);
    AVPacket* pkt = ff::av_packet_alloc();
    while (ff::av_read_frame(ic, pkt) >= 0) {
        // avformat_write_header may change st->time_base, so times are converted after it. The
        // input counts microseconds: in a stream that counts samples at 44100, 23219 becomes 1024.
        ff::av_packet_rescale_ts(pkt, ic->streams[0]->time_base, st->time_base);
        pkt->stream_index = 0;
        // av_interleaved_write_frame takes over the packet's reference and leaves pkt blank, so
        // the loop needs no unref.
        ASSERT_GE(ff::av_interleaved_write_frame(oc, pkt), 0);
    }
    ff::av_packet_free(&pkt);
    // The trailer goes back to fill in sizes unknown when the header was written, so oc->pb has to
    // stay open until it is done.
    ASSERT_GE(ff::av_write_trailer(oc), 0);
    ff::avio_closep(&oc->pb);
    ff::avformat_free_context(oc);
    ff::avformat_close_input(&ic);

    EXPECT_EQ(test::Probe(out, "stream=codec_name,sample_rate,channels,duration"),
              "pcm_s16le\n44100\n2\n5.000000");
}

// The silent-wave writer's conversion: "-f waveinput -ar 44100 -ac 2 -sample_fmt s16",
// the adapter's identity as the file name, "-t" seconds of output.
TEST_F(WaveInputTest, ConversionWritesSecondsOfSilence) {
    auto adapter = TWaveInputAdapter::Create();
    adapter->OnReadWaveData = [](TWaveInputAdapter&, std::uint8_t* data, PInputWaveInfo info) {
        // Whole packets are served until 1764000 bytes are reached, which takes 431 of them, while
        // "-t 3" needs only 529200 bytes. So the output's limit has to stop the conversion, not
        // the end of the input.
        if (info->TotalBytes >= 10 * 44100 * 4) // more than the output asks for, and an end
            return -1;
        std::memset(data, 0, static_cast<std::size_t>(info->PacketSize));
        return info->PacketSize;
    };
    std::string out = test::FreshDir("waveinput_conversion") + "silence.wav";
    TCustomFFmpeg task;
    ASSERT_GE(
        task.OpenInput(std::to_string(adapter->Identity()), "-f waveinput -ar 44100 -ac 2 -sample_fmt s16"),
        0)
        << task.ErrorText();
    ASSERT_GE(task.OpenOutput(out, "-t 3"), 0) << task.ErrorText();
    task.Start(false);
    // Completed is read straight after Start(false) without a wait, so the test relies on that
    // call returning when the work is done.
    ASSERT_TRUE(task.Completed()) << task.ErrorText();
    EXPECT_FALSE(task.Failed()) << task.ErrorText();
    EXPECT_EQ(test::Probe(out, "stream=codec_name,sample_rate,channels,duration"),
              "pcm_s16le\n44100\n2\n3.000000");
}
