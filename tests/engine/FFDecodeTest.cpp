// The decoder component on media made at test time, with ffprobe and ffmpeg as the oracle.
#include "ravel/FFDecode.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "AVFormatStubs.h"
#include "AVUtilStubs.h"
#include "FFDecodeText.h"
#include "MemoryProtocol.h"
#include "TestMedia.h"
#include "ravel/EngineError.h"
#include "ravel/FFLoad.h"
#include "ravel/FFLog.h"
#include "ravel/MemoryAccess.h"
#include "ravel/Synchronize.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ravel;
using ravel::test::MakeMedia;
using ravel::test::Probe;
using ravel::test::RunCommand;
using ravel::test::ShellQuote;

namespace {

// The suite shares one load of the process-wide libraries. A test that unloads them has to load
// them again before it ends, or later tests in the same process would find none.
class DecoderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The thread running the tests is registered as the main one; the callback test further
        // down relies on this when it asks IsMainThread.
        SetMainThread();
        ASSERT_TRUE(FFLoader().LoadLibs(DecoderLibs)) << FFLoader().LastErrorMessage();
    }
};

// Three seconds at 25 pictures a second make 75 pictures, 40000 us apart. The line break inside
// the comment tag exercises the continuation rows of the metadata block.
std::string Mp4() {
    return MakeMedia("dec_h264_aac.mp4",
                     "-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i "
                     "sine=frequency=440:sample_rate=44100 -t 3 -c:v libx264 -pix_fmt yuv420p "
                     "-c:a aac -metadata title=Hello -metadata comment=\"two\nlines\"");
}

// The two stream ids are fixed at 0x101 and 0x102, so the bracketed ids in the stream lines are
// predictable. The 30000/1001 rate covers a frame rate that is not a whole number.
std::string Ts() {
    return MakeMedia("dec_mpeg2.ts", "-f lavfi -i testsrc2=size=320x240:rate=30000/1001 -f lavfi -i "
                                     "sine=sample_rate=48000 -t 2 -c:v mpeg2video -c:a mp2 -streamid 0:0x101 "
                                     "-streamid 1:0x102 -f mpegts");
}

// The result has video as stream 0, audio as 1 and 2 and subtitles as 3, and the tests rely on
// that order. It is made in two steps: a base file is encoded first, then its streams are copied
// while subtitles, chapters, languages and the aspect ratio are added.
std::string Mkv() {
    std::string dir = std::filesystem::path(Mp4()).parent_path().string();
    std::string srt = dir + "/dec_subs.srt";
    // The text is written under a name holding the process id and then renamed. A test process
    // running at the same time therefore finds either no file or a complete one, not a
    // half-written one.
    if (!std::filesystem::exists(srt)) {
        std::string tmp = srt + ".tmp" + std::to_string(::getpid());
        std::ofstream(tmp) << "1\n00:00:00,000 --> 00:00:01,000\nHello\n\n";
        std::filesystem::rename(tmp, srt);
    }
    std::string base =
        MakeMedia("dec_base.mkv", "-f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i "
                                  "sine=sample_rate=44100 -f lavfi -i sine=frequency=880:sample_rate=44100 "
                                  "-t 2 -map 0 -map 1 -map 2 -c:v libx264 -c:a aac");
    // With a time base of 1/1000 the end value 1500 means 1.5 s, which the description must print
    // as "end 1.500000".
    std::string chapters = dir + "/dec_chapters.txt";
    if (!std::filesystem::exists(chapters)) {
        std::string tmp = chapters + ".tmp" + std::to_string(::getpid());
        std::ofstream(tmp) << ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1500\ntitle=Intro\n";
        std::filesystem::rename(tmp, chapters);
    }
    // The container says 16:9 while the picture itself is square-pixelled 4:3.
    return MakeMedia(
        "dec_langs_chapters.mkv",
        "-i " + ShellQuote(base) + " -i " + ShellQuote(srt) + " -f ffmetadata -i " + ShellQuote(chapters) +
            " -map_chapters 2 -map 0 -map 1 -c copy -c:s srt -aspect 16:9 -metadata:s:a:0 language=eng "
            "-metadata:s:a:1 language=ger -metadata:s:s:0 language=fre");
}

// Year and track are set but no title, so the file record must give two numbers and an empty
// title.
std::string Mp3() {
    return MakeMedia(
        "dec_audio.mp3",
        "-f lavfi -i sine=sample_rate=44100 -t 2 -c:a libmp3lame -metadata year=2021 -metadata track=3");
}

// A single RGB picture read through the image2 format. It serves the cases with no duration, no
// seeking and no deinterlacing.
std::string Png() {
    return MakeMedia("dec_still.png", "-f lavfi -i testsrc2=size=64x48 -frames:v 1");
}

// A group size of 1 makes every picture a key frame, so a seek can land on any of them and the
// error stays within one picture.
std::string IntraMp4() {
    return MakeMedia("dec_intra.mp4",
                     "-f lavfi -i testsrc2=size=160x120:rate=25 -t 4 -c:v libx264 -g 1 -pix_fmt yuv420p");
}

// Key frames come exactly every 10 pictures, at 0, 0.4, 0.8, 1.2 s and so on. Without the fixed
// minimum distance and the disabled scene detection the encoder could add others, and the expected
// seek position would move.
std::string GopMp4() {
    return MakeMedia("dec_gop.mp4",
                     "-f lavfi -i testsrc2=size=160x120:rate=25 -t 3 -c:v libx264 -g 10 -keyint_min 10 "
                     "-sc_threshold 0 -bf 2 -pix_fmt yuv420p");
}

// Splits at CR LF pairs only, so a lone line feed stays inside its line where the caller can
// detect it. Text ending in CR LF gives a last empty entry, and empty text gives one empty entry.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find("\r\n", start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 2;
    }
    return lines;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& l : lines)
        if (l == line)
            return true;
    return false;
}

// The stream line whose start is head, or empty.
std::string LineStartingWith(const std::vector<std::string>& lines, const std::string& head) {
    // compare looks at no more than head.size() characters, and a line shorter than head does not
    // match.
    for (const std::string& l : lines)
        if (l.compare(0, head.size(), head) == 0)
            return l;
    return {};
}

// "30000/1001" gives about 29.97. Text that is not a fraction, or one with a zero denominator such
// as "0/0", gives 0, which ExpectedVideoRates takes as an unknown frame rate.
double RationalValue(const std::string& text) {
    int num = 0, den = 0;
    if (std::sscanf(text.c_str(), "%d/%d", &num, &den) != 2 || den == 0)
        return 0;
    return static_cast<double>(num) / den;
}

// Seconds become whole microseconds, so "1.423344" gives 1423344. A missing value becomes
// AV_NOPTS_VALUE, which the duration text shows as N/A.
std::int64_t ProbeMicroseconds(const std::string& file, const std::string& entry) {
    std::string v = Probe(file, entry);
    if (v.empty() || v == "N/A")
        return AV_NOPTS_VALUE;
    // Rounding matters because the product can fall just below the whole number, and a plain cast
    // would then lose a microsecond.
    return std::llround(std::stod(v) * 1e6);
}

// ffprobe shows a stream of a program twice: once is enough.
std::string ProbeStream(const std::string& file, const std::string& entry, int index) {
    std::string v = Probe(file, entry, std::to_string(index));
    // When there is no line break, find gives npos and substr keeps the whole text.
    return v.substr(0, v.find('\n'));
}

// What the stream line of index starts with, built from ffprobe's view of the stream.
std::string ExpectedStreamHead(const std::string& file, int index, bool ids) {
    // For the first stream of the transport stream file this builds "  Stream #0[0x101], 1/90000:
    // Video: mpeg2video". The id appears only when the caller asks for it, and the language in
    // parentheses only when the stream has one.
    std::string head = "  Stream #" + std::to_string(index);
    if (ids)
        head += "[" + ProbeStream(file, "stream=id", index) + "]";
    std::string lang = ProbeStream(file, "stream_tags=language", index);
    if (!lang.empty())
        head += "(" + lang + ")";
    std::string type = ProbeStream(file, "stream=codec_type", index);
    // ffprobe prints the type in lower case, while the stream line starts it with a capital.
    type[0] = static_cast<char>(std::toupper(type[0]));
    return head + ", " + ProbeStream(file, "stream=time_base", index) + ": " + type + ": " +
           ProbeStream(file, "stream=codec_name", index);
}

// Gives the rates in the order the stream line uses: fps, tbr, tbn. An unknown average rate drops
// the fps part altogether instead of printing a zero.
std::string ExpectedVideoRates(const std::string& file, int index) {
    std::string rates;
    double fps = RationalValue(ProbeStream(file, "stream=avg_frame_rate", index));
    if (fps > 0)
        rates += FormatRate(fps, "fps");
    rates += FormatRate(RationalValue(ProbeStream(file, "stream=r_frame_rate", index)), "tbr");
    // tbn is the inverse of the time base, so 1/90000 is shown as "90k tbn".
    return rates + FormatRate(1.0 / RationalValue(ProbeStream(file, "stream=time_base", index)), "tbn");
}

// Sixteen digest bytes become 32 lower-case hex digits, the form ffmpeg prints. The hash comes
// from libavutil, so the libraries must be loaded before this is called.
std::string Md5Hex(const std::uint8_t* data, std::size_t size) {
    std::uint8_t digest[16];
    ff::av_md5_sum(digest, data, size);
    std::string hex;
    // Room for two digits and the terminating zero.
    char buf[3];
    for (std::uint8_t b : digest) {
        std::snprintf(buf, sizeof buf, "%02x", b);
        hex += buf;
    }
    return hex;
}

// The picture is first copied into a buffer with alignment 1, which drops the padding at the end
// of each row. Hashing the frame's own memory would include those padding bytes, and the sum would
// not match the tool's.
std::string FrameMd5(const AVFrame* frame) {
    auto fmt = static_cast<AVPixelFormat>(frame->format);
    int size = ff::av_image_get_buffer_size(fmt, frame->width, frame->height, 1);
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(size));
    ff::av_image_copy_to_buffer(buf.data(), size, frame->data, frame->linesize, fmt, frame->width,
                                frame->height, 1);
    return Md5Hex(buf.data(), buf.size());
}

// The md5 column of ffmpeg's framemd5 output for the first n pictures of the first video stream.
std::vector<std::string> ToolFrameMd5(const std::string& file, int n) {
    // The passthrough mode keeps the tool from repeating or dropping pictures to even out the
    // rate, so the n-th sum belongs to the n-th decoded picture. A file with fewer than n pictures
    // gives a shorter list.
    std::string out =
        RunCommand("ffmpeg -nostdin -loglevel error -i " + ShellQuote(file) +
                   " -map 0:v:0 -fps_mode passthrough -frames:v " + std::to_string(n) + " -f framemd5 -");
    std::vector<std::string> sums;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        // Header lines of the framemd5 format start with a hash sign.
        if (line.empty() || line[0] == '#')
            continue;
        // The sum is the last comma-separated column and is padded with spaces: a row "0, 0, 0, 1,
        // 115200, abc" gives "abc".
        std::size_t comma = line.rfind(',');
        std::string md5 = line.substr(comma + 1);
        md5.erase(0, md5.find_first_not_of(' '));
        sums.push_back(md5);
    }
    return sums;
}

} // namespace

// --- the description text ---

TEST(DecoderText, SizeDurationAndRateFormats) {
    struct SizeCase {
        std::int64_t bytes;
        const char* text;
    };
    // A unit changes only above its limit, not at it: 1024 is still in bytes and 1025 is already
    // "1.00 KB". The last row is 5 GB plus half a GB.
    const SizeCase sizes[] = {
        {0, "0 Byte"},
        {500, "500 Byte"},
        {1024, "1024 Byte"},
        {1025, "1.00 KB"},
        {1048576, "1024.00 KB"},
        {1048577, "1.00 MB"},
        {1073741824, "1024.00 MB"},
        {1073741825, "1.00 GB"},
        {5LL * 1073741824 + 536870912, "5.50 GB"},
    };
    for (const SizeCase& c : sizes)
        EXPECT_EQ(FormatFileSize(c.bytes), c.text) << c.bytes;

    struct DurationCase {
        std::int64_t us;
        const char* text;
    };
    // Milliseconds are cut off, not rounded, after the 5000 us are added: 83456700 becomes
    // 83461700, hence .461. The addition can carry through all fields, as 3599995000 becomes
    // exactly one hour. AV_NOPTS_VALUE has to be recognised before any arithmetic.
    const DurationCase durations[] = {
        {83456700, "00:01:23.461"}, // 5000 us are added before splitting
        {0, "00:00:00.005"},
        {40000, "00:00:00.045"},
        {3599995000LL, "01:00:00.000"},
        {36000000000LL + 59 * 60000000LL + 59994999, "10:59:59.999"},
        {AV_NOPTS_VALUE, "N/A"},
    };
    for (const DurationCase& c : durations)
        EXPECT_EQ(FormatDurationUs(c.us), c.text) << c.us;

    EXPECT_EQ(FormatSecondsUs(1423344), "1.423344");
    // The whole-second part here is 0 and cannot carry a sign, so the minus has to be written
    // separately.
    EXPECT_EQ(FormatSecondsUs(-23000), "-0.023000");

    struct RateCase {
        double value;
        const char* text;
    };
    // Whole multiples of 1000 are shortened with a k, other whole numbers print as they are, and
    // the rest get two decimals. 12800 is whole but not a multiple of 1000, so it stays. The
    // leading comma belongs to the text, which lets callers simply join several rates.
    const RateCase rates[] = {
        {25, ", 25 fps"},
        {30000.0 / 1001, ", 29.97 fps"},
        {24000.0 / 1001, ", 23.98 fps"},
        {90000, ", 90k fps"},
        {1000, ", 1k fps"},
        {12800, ", 12800 fps"},
        {50, ", 50 fps"},
        {0.5, ", 0.50 fps"},
    };
    for (const RateCase& c : rates)
        EXPECT_EQ(FormatRate(c.value, "fps"), c.text) << c.value;
}

TEST_F(DecoderTest, CodecDescriptionWithoutADecoder) {
    struct Case {
        AVCodecID id;
        std::uint32_t tag;
        const char* text;
    };
    // A known codec id gives its name; with AV_CODEC_ID_NONE the tag is shown instead. MKTAG puts
    // its first letter in the lowest byte, so "abcd" reads backwards as 0x64636261. A tag with
    // unprintable bytes appears as hex alone.
    const Case cases[] = {
        {AV_CODEC_ID_H264, 0, "h264(H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10)"},
        {AV_CODEC_ID_MPEG2TS, 0, "mpeg2ts"},
        {AV_CODEC_ID_NONE, MKTAG('a', 'b', 'c', 'd'), "abcd / 0x64636261"},
        {AV_CODEC_ID_NONE, 0x01020304, "0x1020304"},
        {AV_CODEC_ID_NONE, 0, "0x0000"},
    };
    // No file is needed: one empty stream is enough, and its codec id and tag are rewritten for
    // each case.
    AVFormatContext* ic = ff::avformat_alloc_context();
    AVStream* st = ff::avformat_new_stream(ic, nullptr);
    for (const Case& c : cases) {
        st->codecpar->codec_id = c.id;
        st->codecpar->codec_tag = c.tag;
        EXPECT_EQ(CodecDescription(st), c.text);
    }
    // Freeing the context also frees the stream made in it.
    ff::avformat_free_context(ic);
}

TEST_F(DecoderTest, MetadataBlockLayout) {
    AVDictionary* dict = nullptr;
    // The language already appears in the head of the stream line, so the metadata block leaves it
    // out, also when other keys are present.
    ff::av_dict_set(&dict, "language", "eng", 0);
    std::vector<std::string> lines;
    AppendMetadataBlock(lines, dict, "  ");
    EXPECT_TRUE(lines.empty()) << "a language alone makes no block";

    // A line feed starts a new row with a blank key, a carriage return becomes a space, and the
    // other control characters vanish. Keys are padded to 16 columns; a longer key is not cut but
    // pushes its colon to the right.
    ff::av_dict_set(&dict, "comment", "one\ntwo\rthree\b\v\f!", 0);
    ff::av_dict_set(&dict, "a_rather_long_key_name", "x", 0);
    AppendMetadataBlock(lines, dict, "  ");
    ff::av_dict_free(&dict);
    const std::vector<std::string> expected = {
        "  Metadata:",
        "    comment         : one",
        "                    : two three!",
        "    a_rather_long_key_name: x",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(DecoderTest, FileInfoTextAgreesWithFfprobe) {
    // ids tells whether the stream lines of this container carry the stream id in brackets, as
    // they do here for MP4 and the transport stream.
    struct Case {
        std::string file;
        bool ids;
        std::vector<std::string> mustHave;  // whole lines
        std::vector<std::string> fragments; // somewhere in the text
    };
    const Case cases[] = {
        {Mp4(),
         true,
         {"Metadata:", "  title           : Hello", "  comment         : two", "                  : lines"},
         {" (default)"}},
        {Ts(),
         true,
         {"Program 1 ", "  Metadata:", "    service_name    : Service01"},
         {"29.97 fps", "90k tbn"}},
        {Mkv(),
         false,
         {"Chapter #0: start 0.000000, end 1.500000", "  Metadata:", "    title           : Intro"},
         {"(eng)", "(ger)", "(fre)", "Subtitle: subrip", ", SAR 4:3 DAR 16:9"}},
        {Mp3(), false, {"  year            : 2021", "  track           : 3"}, {}},
        {Png(), false, {"Duration: N/A, bitrate: N/A"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TFFDecoder decoder;
        ASSERT_TRUE(decoder.LoadFile(c.file)) << decoder.LastError();
        std::string text = decoder.FileInfoText();
        std::vector<std::string> lines = Lines(text);
        // Rows must be separated by CR LF alone. Since Lines keeps a lone line feed in place, one
        // leaking in from a metadata value shows up here.
        for (const std::string& l : lines)
            EXPECT_EQ(l.find('\n'), std::string::npos) << "bare line feed in: " << l;

        // The checks below index the first four lines directly, so a shorter text has to stop the
        // test here.
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(lines[0], "File Name: " + c.file);
        EXPECT_EQ(lines[1], "Format Name: " + Probe(c.file, "format=format_name"));
        EXPECT_EQ(lines[2], "Format Long Name: " + Probe(c.file, "format=format_long_name"));
        EXPECT_EQ(lines[3], "File Size: " + FormatFileSize(std::stoll(Probe(c.file, "format=size"))));

        std::int64_t duration = ProbeMicroseconds(c.file, "format=duration");
        std::int64_t start = ProbeMicroseconds(c.file, "format=start_time");
        std::string bitrate = Probe(c.file, "format=bit_rate");
        std::string durationLine = "Duration: " + FormatDurationUs(duration);
        // A file without a start time, like the still picture, has no start part at all, which
        // gives "Duration: N/A, bitrate: N/A".
        if (start != AV_NOPTS_VALUE)
            durationLine += ", start: " + FormatSecondsUs(start);
        // The bit rate is divided as an integer, so 123999 would print as 123 kb/s.
        durationLine +=
            ", bitrate: " +
            (bitrate == "N/A" ? std::string("N/A") : std::to_string(std::stoll(bitrate) / 1000) + " kb/s");
        EXPECT_TRUE(HasLine(lines, durationLine)) << durationLine << "\n" << text;

        int streams = std::stoi(Probe(c.file, "format=nb_streams"));
        EXPECT_EQ(decoder.StreamCount(), streams);
        for (int i = 0; i < streams; ++i) {
            std::string head = ExpectedStreamHead(c.file, i, c.ids);
            std::string line = LineStartingWith(lines, head);
            ASSERT_FALSE(line.empty()) << head << "\n" << text;
            // Rates are expected on video lines only.
            if (ProbeStream(c.file, "stream=codec_type", i) == "video") {
                EXPECT_NE(line.find(ExpectedVideoRates(c.file, i)), std::string::npos) << line;
            }
        }
        for (const std::string& l : c.mustHave)
            EXPECT_TRUE(HasLine(lines, l)) << "[" << l << "]\n" << text;
        for (const std::string& f : c.fragments)
            EXPECT_NE(text.find(f), std::string::npos) << f << "\n" << text;
    }
}

TEST_F(DecoderTest, StreamSummaryAndRecordsAgreeWithFfprobe) {
    TFFDecoder decoder;
    std::string file = Mkv();
    ASSERT_TRUE(decoder.LoadFile(file)) << decoder.LastError();
    EXPECT_EQ(decoder.VideoStreams(), 1);
    EXPECT_EQ(decoder.AudioStreams(), 2);
    EXPECT_EQ(decoder.SubtitleStreams(), 1);
    EXPECT_EQ(decoder.FirstVideoStream(), 0);
    EXPECT_EQ(decoder.FirstAudioStream(), 1);
    EXPECT_EQ(decoder.FirstSubtitleStream(), 3);
    EXPECT_EQ(decoder.FileSize(), static_cast<std::int64_t>(std::filesystem::file_size(file)));
    EXPECT_TRUE(decoder.IsSubtitleStream(3));
    EXPECT_FALSE(decoder.IsAudioStream(0));

    TVideoStreamInfo v;
    // An index of -1 asks for the first video stream.
    ASSERT_TRUE(decoder.GetVideoStreamInfo(-1, v)) << decoder.LastError();
    EXPECT_EQ(v.Width, std::stoi(Probe(file, "stream=width", "v:0")));
    EXPECT_EQ(v.Height, std::stoi(Probe(file, "stream=height", "v:0")));
    EXPECT_EQ(v.CodecName, "h264(H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10)");
    // The picture is 160x120, which is 4:3, and the container asks for 16:9. The pixel shape must
    // make up the difference: 16/9 divided by 4/3 is 4/3.
    EXPECT_EQ(v.SampleAspectRatio.num, 4);
    EXPECT_EQ(v.SampleAspectRatio.den, 3);
    EXPECT_EQ(v.DisplayAspectRatio.num, 16);
    EXPECT_EQ(v.DisplayAspectRatio.den, 9);
    EXPECT_NEAR(v.DisplayAspect, 16.0 / 9.0, 1e-5);
    EXPECT_EQ(v.FrameRate.num, 25);
    EXPECT_EQ(v.FrameRate.den, 1);
    EXPECT_EQ(v.PixFmt, AV_PIX_FMT_YUV420P);
    EXPECT_EQ(v.StartTimeUs, std::llround(std::stod(Probe(file, "stream=start_time", "v:0")) * 1e6));

    const char* languages[] = {"eng", "ger"};
    // The decoder counts all streams, so audio k is stream 1 + k, while ffprobe's "a:k" counts
    // audio streams alone.
    for (int k = 0; k < 2; ++k) {
        TAudioStreamInfo a;
        ASSERT_TRUE(decoder.GetAudioStreamInfo(1 + k, a)) << decoder.LastError();
        EXPECT_EQ(a.Language, languages[k]);
        EXPECT_EQ(a.Channels, std::stoi(Probe(file, "stream=channels", "a:" + std::to_string(k))));
        EXPECT_EQ(a.SampleRate, 44100);
        EXPECT_EQ(a.SampleFormat, AV_SAMPLE_FMT_FLTP);
    }

    TFileStreamInfo f;
    ASSERT_TRUE(decoder.GetFileStreamInfo(f));
    EXPECT_EQ(f.Duration, ProbeMicroseconds(file, "format=duration"));

    TFFDecoder mp3;
    ASSERT_TRUE(mp3.LoadFile(Mp3()));
    // The record filled for the Matroska file is used again, so year and track must now come from
    // the MP3.
    ASSERT_TRUE(mp3.GetFileStreamInfo(f));
    EXPECT_EQ(f.Year, 2021);
    EXPECT_EQ(f.Track, 3);
    EXPECT_EQ(f.Title, "");
}

TEST_F(DecoderTest, QueryErrorsLeaveDefaults) {
    TFFDecoder mp3;
    ASSERT_TRUE(mp3.LoadFile(Mp3()));
    TFFDecoder mp4;
    ASSERT_TRUE(mp4.LoadFile(Mp4()));
    TFFDecoder none;

    struct Case {
        TFFDecoder* decoder;
        int index;
        const char* error;
    };
    // Only -1 is accepted as "first stream"; other negative numbers are invalid. The MP4 file has
    // streams 0 and 1, so 2 is the first index past the end.
    const Case cases[] = {
        {&mp3, -1, "no video stream."},
        {&mp3, 0, "stream #0 is not video stream."},
        {&mp4, 1, "stream #1 is not video stream."},
        {&mp4, 2, "stream index #2 is invalid."},
        {&mp4, -5, "stream index #-5 is invalid."},
        {&none, -1, "file not loaded."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        TVideoStreamInfo v;
        v.Width = 1234; // the query resets the record
        EXPECT_FALSE(c.decoder->GetVideoStreamInfo(c.index, v));
        EXPECT_EQ(c.decoder->LastError(), c.error);
        // The loops are split by field type because a braced list in a range-for must hold values
        // of one type.
        for (std::int64_t n : {v.StartTime, v.StartTimeUs, v.Duration, v.DurationUs})
            EXPECT_EQ(n, -1);
        for (std::int32_t n : {v.BitRate, v.Height, v.Width, v.PixFmt})
            EXPECT_EQ(n, -1);
        EXPECT_EQ(v.PixelAspect, -1.0f);
        EXPECT_EQ(v.DisplayAspect, -1.0f);
        EXPECT_TRUE(v.CodecName.empty());
    }

    TAudioStreamInfo a;
    EXPECT_FALSE(mp4.GetAudioStreamInfo(0, a));
    EXPECT_EQ(mp4.LastError(), "stream #0 is not audio stream.");
    EXPECT_EQ(a.Channels, -1);

    EXPECT_EQ(none.FileInfoText(), "");
    EXPECT_EQ(none.LastError(), "file not loaded.");
    TFileStreamInfo f;
    EXPECT_FALSE(none.GetFileStreamInfo(f));
    // The file record marks an unknown start with AV_NOPTS_VALUE, whereas the video record uses
    // -1. Callers cannot test both with the same constant.
    EXPECT_EQ(f.StartTime, AV_NOPTS_VALUE);
    EXPECT_EQ(f.Duration, -1);
    // Without a file the counts are -1, not 0, so "nothing loaded" differs from "no such streams".
    EXPECT_EQ(none.StreamCount(), -1);
    EXPECT_EQ(none.FirstVideoStream(), -1);
    EXPECT_EQ(none.FileSize(), -1);
}

// --- opening ---

TEST_F(DecoderTest, BadInputsFailWithAReadableError) {
    std::string dir = test::FreshDir("decoder_bad_inputs");
    std::string text = dir + "notes.mp4";
    // The temporary stream is destroyed at the end of the statement, so the text is on disk before
    // any decoder opens it.
    std::ofstream(text) << "This is a shopping list, not a film.\n";
    std::string truncated = dir + "truncated.mp4";
    {
        // ffmpeg writes an MP4 file's index after the media data unless told otherwise. Keeping
        // only the first half therefore loses the index, and the open must fail.
        std::ifstream in(Mp4(), std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(truncated, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 2));
    }
    struct Case {
        std::string file;
        std::string format;
        std::string error;
    };
    // Errors about the input start with its name. An unknown format name is reported by itself,
    // even though the file given with it is a good one.
    const Case cases[] = {
        {text, "", text + ": Invalid data found when processing input"},
        {truncated, "", truncated + ": Invalid data found when processing input"},
        {dir + "missing.mkv", "", dir + "missing.mkv: No such file or directory"},
        {Mp4(), "nosuchformat", "Unknown input format: nosuchformat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TFFDecoder decoder;
        EXPECT_FALSE(decoder.LoadFile(c.file, c.format));
        // The load error is checked before Decode is called, because Decode replaces it with "file
        // not loaded."
        EXPECT_EQ(decoder.LastError(), c.error);
        EXPECT_FALSE(decoder.FileLoaded());
        EXPECT_EQ(decoder.StreamCount(), -1);
        EXPECT_FALSE(decoder.Decode());
        EXPECT_EQ(decoder.LastError(), "file not loaded.");
        TEngineBitmap bmp;
        EXPECT_FALSE(decoder.CopyToBitmap(bmp));
        // The component stays usable.
        EXPECT_TRUE(decoder.LoadFile(Mp3())) << decoder.LastError();
    }
}

// A stream cut off in the middle opens, gives the pictures it holds and ends cleanly.
TEST_F(DecoderTest, StreamCutOffMidwayEndsCleanly) {
    // A transport stream has no index at its end, so unlike the halved MP4 its front part can
    // still be opened.
    std::string cut = test::FreshDir("decoder_cut") + "cut.ts";
    {
        std::ifstream in(Ts(), std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(cut, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size() * 6 / 10 + 77));
    }
    TFFDecoder decoder;
    ASSERT_TRUE(decoder.LoadFile(cut)) << decoder.LastError();
    // The whole file holds about 60 pictures, so the limit of 200 is reached only if Decode fails
    // to report the end.
    int pictures = 0;
    while (decoder.Decode())
        ASSERT_LT(++pictures, 200);
    EXPECT_GT(pictures, 10);
    EXPECT_EQ(decoder.LastError(), "TFFDecoder.Decode() for video: stream eof reached.");
    TEngineBitmap bmp;
    // Reaching the end leaves the last decoded picture available for copying.
    EXPECT_TRUE(decoder.CopyToBitmap(bmp));
}

// The engine's own protocols name inputs the decoder opens too: a published stream is read
// as the file it holds (the effects dialog previews such inputs).
TEST_F(DecoderTest, MemoryNamesOpenThroughTheEnginesProtocols) {
    // The protocol must be registered before a "memory:" name can be opened.
    ASSERT_TRUE(RegisterMemoryProtocol(false));
    std::ifstream in(Mp4(), std::ios::binary);
    std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), {});
    // This pointer is declared before the decoder and so is destroyed after it, which keeps the
    // data alive for as long as the decoder may read it.
    auto stream = std::make_shared<TMemoryStream>(data); // the registry does not own it
    int id = PublishStream(stream);
    TFFDecoder dec;
    ASSERT_TRUE(dec.LoadFile("memory:" + std::to_string(id))) << dec.LastError();
    EXPECT_EQ(dec.VideoStreams(), 1);
    EXPECT_EQ(dec.AudioStreams(), 1);
    // Only the start of the duration is compared, since the last digits depend on how the encoded
    // streams end.
    EXPECT_NE(dec.FileInfoText().find("Duration: 00:00:03.0"), std::string::npos) << dec.FileInfoText();
    ASSERT_TRUE(dec.Decode()) << dec.LastError();
    EXPECT_EQ(dec.FrameWidth(), 320);
    // Seeking shows that the stream can be repositioned, not just read from start to end.
    EXPECT_TRUE(dec.Seek(0, 1500000)) << dec.LastError();
    EXPECT_TRUE(dec.Decode()) << dec.LastError();
    // The file is closed before the stream is withdrawn, so the decoder holds nothing that still
    // reads from it. After that the same name must no longer open.
    dec.CloseFile();
    WithdrawStream(id);
    EXPECT_FALSE(dec.LoadFile("memory:" + std::to_string(id)));
    EXPECT_FALSE(dec.FileLoaded());
}

TEST_F(DecoderTest, ForcedFormatAndUnusedOptions) {
    TFFDecoder decoder;
    ASSERT_TRUE(decoder.LoadFile(Ts(), "mpegts")) << decoder.LastError();
    EXPECT_EQ(decoder.ForcedFormatName(), "mpegts");

    // One unknown option and one real one go in together. The unknown one does not fail the open,
    // but it leaves a message in LastError although LoadFile returned true.
    ff::av_dict_set(&decoder.Options().Format, "no_such_option", "1", 0);
    ff::av_dict_set(&decoder.Options().Format, "probesize", "5000000", 0);
    ASSERT_TRUE(decoder.LoadFile(Mp4())) << decoder.LastError();
    EXPECT_EQ(decoder.LastError(), "Option no_such_option not found, ignored.");
    // A forced format applies to the load it was given to; loading without one clears the name.
    EXPECT_EQ(decoder.ForcedFormatName(), "");
    EXPECT_EQ(decoder.Options().Format, nullptr) << "options are used by one open only";
}

// The picture converter's scaler flags come from "sws_flags" as a number or by name.
TEST_F(DecoderTest, ScalerFlagsByNumberOrName) {
    // Each value is given as text, as a number or as names joined with a plus. The third case
    // combines 0x200 for lanczos with 0x40000 for accurate rounding.
    struct {
        const char* value;
        int flags;
    } cases[] = {
        {"2", 2},           // SWS_BILINEAR
        {"neighbor", 0x10}, // SWS_POINT
        {"lanczos+accurate_rnd", 0x40200},
        {"no_such_scaler", 4}, // left as it was, with a warning
    };
    for (const auto& c : cases) {
        TFFDecoder decoder;
        // The scaler options are read during LoadFile, so they must be set before it.
        ff::av_dict_set(&decoder.Options().Scaler, "sws_flags", c.value, 0);
        ASSERT_TRUE(decoder.LoadFile(Mp4())) << decoder.LastError();
        EXPECT_EQ(decoder.ScalerFlags, c.flags) << c.value;
    }
}

TEST_F(DecoderTest, BeforeFindStreamInfoRunsOnTheMainThread) {
    TFFDecoder decoder;
    std::atomic<int> calls{0};
    std::atomic<bool> onMain{false};
    AVFormatContext* seen = nullptr;
    // The callback runs after the input is opened but before its streams are examined. It gets the
    // same context the decoder later returns from FormatContext.
    decoder.OnBeforeFindStreamInfo = [&](TCustomDecoder&, AVFormatContext* ic) {
        ++calls;
        onMain = IsMainThread();
        seen = ic;
    };
    std::atomic<bool> done{false};
    bool ok = false;
    // LoadFile runs on a second thread so that the callback really has to cross over to the main
    // one.
    std::thread worker([&] {
        ok = decoder.LoadFile(Mp4());
        done = true;
    });
    // Calls meant for the main thread run only while it is in CheckSynchronize. Joining the worker
    // straight away would leave the callback with no thread to run on.
    while (!done)
        CheckSynchronize(10);
    worker.join();
    ASSERT_TRUE(ok) << decoder.LastError();
    // ok is an ordinary bool, which is fine because it is read only after the join.
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(onMain);
    EXPECT_EQ(seen, decoder.FormatContext());
}

// --- decoding ---

TEST_F(DecoderTest, FirstPicturesMatchFramemd5) {
    for (const std::string& file : {Mp4(), Ts(), Mkv(), Png()}) {
        SCOPED_TRACE(file);
        // The still picture gives a single sum, so the loop below follows the size of the list
        // instead of a fixed 6.
        std::vector<std::string> expected = ToolFrameMd5(file, 6);
        // An empty list would let the loop pass without comparing anything.
        ASSERT_FALSE(expected.empty());
        TFFDecoder decoder;
        ASSERT_TRUE(decoder.LoadFile(file)) << decoder.LastError();
        for (std::size_t i = 0; i < expected.size(); ++i) {
            ASSERT_TRUE(decoder.Decode()) << i << ": " << decoder.LastError();
            ASSERT_NE(decoder.Picture(), nullptr);
            EXPECT_EQ(FrameMd5(decoder.Picture()), expected[i]) << "picture " << i;
        }
        EXPECT_EQ(decoder.FrameWidth(), std::stoi(Probe(file, "stream=width", "v:0")));
        EXPECT_EQ(decoder.FrameHeight(), std::stoi(Probe(file, "stream=height", "v:0")));
    }
}

TEST_F(DecoderTest, DecodeToEndDrainsThenReportsEndOnce) {
    std::string file = Mp4();
    // With -count_frames ffprobe decodes the stream and counts the pictures, so the number does
    // not rest on what the container claims.
    int frames = std::stoi(RunCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                      "stream=nb_read_frames -of default=nw=1:nk=1 " +
                                      ShellQuote(file)));
    TFFDecoder decoder;
    int eofReports = 0;
    // The handler refers to local variables, so it is taken out again further down, before they go
    // out of scope.
    DefaultLogger().SetOnLog(
        [&](TFFBaseComponent* sender, std::uint32_t, TLogLevel level, const std::string& msg) {
            if (msg == "TFFDecoder.Decode() for video: stream eof reached.") {
                ++eofReports;
                EXPECT_EQ(sender, &decoder);
                EXPECT_EQ(level, llInfo);
            }
        });
    ASSERT_TRUE(decoder.LoadFile(file));
    int decoded = 0;
    std::int64_t last = AV_NOPTS_VALUE;
    while (decoder.Decode()) {
        ++decoded;
        EXPECT_NE(decoder.FrameTime(), AV_NOPTS_VALUE);
        // The first picture has no predecessor to compare with. From then on the times must
        // strictly rise, which shows that pictures come out in display order and not in the order
        // they are stored.
        if (last != AV_NOPTS_VALUE) {
            EXPECT_GT(decoder.FrameTime(), last) << "picture " << decoded;
        }
        last = decoder.FrameTime();
        // Guards against a decoder that keeps delivering pictures past the end.
        ASSERT_LE(decoded, frames + 1);
    }
    EXPECT_EQ(decoded, frames) << "delayed pictures must come out before the end";
    EXPECT_EQ(decoder.LastError(), "TFFDecoder.Decode() for video: stream eof reached.");
    // The first picture is at 0, so the last of 75 is at 74 * 40000 = 2960000 us.
    EXPECT_NEAR(static_cast<double>(last), (frames - 1) * 40000.0, 1.0);
    // Further calls keep failing with the same error but must not log it again, which the count of
    // 1 below confirms.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(decoder.Decode());
    EXPECT_EQ(decoder.LastError(), "TFFDecoder.Decode() for video: stream eof reached.");
    DefaultLogger().SetOnLog(nullptr);
    EXPECT_EQ(eofReports, 1);
    EXPECT_TRUE(decoder.PictureReady()) << "the last picture stays for CopyToBitmap";

    // A seek lifts the end state, so decoding starts over with the first picture.
    ASSERT_TRUE(decoder.Seek(0, 0)) << decoder.LastError();
    ASSERT_TRUE(decoder.Decode()) << decoder.LastError();
    EXPECT_EQ(decoder.FrameTime(), 0);
}

TEST_F(DecoderTest, SeekLandsWithinOneFrame) {
    TFFDecoder decoder;
    ASSERT_TRUE(decoder.LoadFile(IntraMp4()));
    ASSERT_TRUE(decoder.Decode());
    // The last target lies before the one preceding it, so a backward jump is covered too.
    for (double target : {0.0, 0.5, 1.0, 2.36, 3.9, 1.2}) {
        SCOPED_TRACE(target);
        auto us = static_cast<std::int64_t>(target * 1e6);
        ASSERT_TRUE(decoder.Seek(0, us)) << decoder.LastError();
        ASSERT_TRUE(decoder.Decode()) << decoder.LastError();
        // One picture lasts 40000 us, the largest distance allowed.
        EXPECT_LE(std::llabs(decoder.FrameTime() - us), 40000);
    }

    // With key frames 0.4 s apart, a seek gives the key frame before the target.
    TFFDecoder gop;
    ASSERT_TRUE(gop.LoadFile(GopMp4()));
    ASSERT_TRUE(gop.Decode());
    // The target of 1.5 s lies between the key frames at 1.2 and 1.6 s. The earlier one is
    // expected with the backward flag and also without it.
    for (int flags : {0, AVSEEK_FLAG_BACKWARD}) {
        ASSERT_TRUE(gop.Seek(flags, 1500000)) << gop.LastError();
        ASSERT_TRUE(gop.Decode());
        EXPECT_TRUE(gop.FrameKeyFrame());
        EXPECT_EQ(gop.FrameTime(), 1200000);
    }

    // By bytes, half-way into a transport stream.
    TFFDecoder ts;
    ASSERT_TRUE(ts.LoadFile(Ts()));
    ASSERT_TRUE(ts.Decode());
    std::int64_t half = ts.FileSize() / 2;
    // With the byte flag the target is an offset in the file, not a time. An offset gives no exact
    // time, so just a lower bound is checked afterwards.
    ASSERT_TRUE(ts.Seek(AVSEEK_FLAG_BYTE, half)) << ts.LastError();
    ASSERT_TRUE(ts.Decode()) << ts.LastError();
    EXPECT_GT(ts.FrameTime(), 500000);

    TFFDecoder still;
    ASSERT_TRUE(still.LoadFile(Png()));
    EXPECT_FALSE(still.Seek(0, 0));
    EXPECT_EQ(still.LastError(), "\"image2\" format cannot to be seeked.");
    ASSERT_TRUE(still.Decode());
    // Video reports the end after its last picture, but a still picture can be decoded again and
    // again.
    EXPECT_TRUE(still.Decode()) << "a still picture stays ready";

    TFFDecoder none;
    EXPECT_FALSE(none.Seek(0, 0));
    EXPECT_EQ(none.LastError(), "file not loaded.");
}

TEST_F(DecoderTest, AttachedContextIsReadOnly) {
    TFFDecoder owner;
    ASSERT_TRUE(owner.LoadFile(Mp4()));
    {
        TFFDecoder guest;
        // The guest borrows the context and does not own it. Both decoders now read through the
        // same one, so the guest's Decode also moves the owner's position.
        guest.AttachFormatContext(owner.FormatContext());
        EXPECT_EQ(guest.StreamCount(), 2);
        ASSERT_TRUE(guest.Decode()) << guest.LastError();
        EXPECT_EQ(guest.FrameWidth(), 320);
        // A seek on a borrowed context throws, whereas a seek without a file merely returns false.
        // The error text is set as well.
        EXPECT_THROW(guest.Seek(0, 0), EngineError);
        EXPECT_EQ(guest.LastError(), "file cannot be seeked, handle is readonly.");
        // Closing lets go of the context without freeing it, as the owner's calls after this block
        // need.
        guest.CloseFile();
        EXPECT_EQ(guest.StreamCount(), -1);
    }
    // The owner's context survived the guest.
    EXPECT_TRUE(owner.Seek(0, 0)) << owner.LastError();
    EXPECT_TRUE(owner.Decode()) << owner.LastError();
}

TEST_F(DecoderTest, CopyToBitmapMatchesTheToolAtEveryDepth) {
    std::string file = Mp4();
    struct Case {
        int bits;
        const char* pixFmt;
        int bytesPerPixel;
    };
    // A depth of 15 still takes two bytes a pixel, and a depth of 8 means grey levels, not a
    // palette.
    const Case cases[] = {
        {8, "gray", 1}, {15, "rgb555le", 2}, {16, "rgb565le", 2}, {24, "bgr24", 3}, {32, "bgra", 4},
    };
    TFFDecoder decoder;
    ASSERT_TRUE(decoder.LoadFile(file));
    TEngineBitmap bmp;
    EXPECT_FALSE(decoder.CopyToBitmap(bmp));
    EXPECT_EQ(decoder.LastError(), "picture not ready, please decode first");
    ASSERT_TRUE(decoder.Decode());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        // The depth may change between copies; the decoded picture is converted anew each time
        // without another Decode.
        decoder.SetBitsPerPixel(c.bits);
        ASSERT_TRUE(decoder.CopyToBitmap(bmp)) << decoder.LastError();
        ASSERT_EQ(bmp.Width, 320);
        ASSERT_EQ(bmp.Height, 240);
        EXPECT_EQ(bmp.BitsPerPixel, c.bits);
        // Bitmap rows are padded to a multiple of four bytes, so they are reached through Row and
        // not by multiplying the width.
        EXPECT_EQ(bmp.Stride % 4, 0);
        // The tool is told to use bicubic scaling to match the decoder's default ScalerFlags of 4.
        // Another method could give other colour values.
        std::string raw =
            RunCommand("ffmpeg -nostdin -loglevel error -i " + ShellQuote(file) +
                       " -frames:v 1 -sws_flags bicubic -pix_fmt " + c.pixFmt + " -f rawvideo -");
        std::size_t row = static_cast<std::size_t>(320 * c.bytesPerPixel);
        // The loop below indexes raw without checks, so its size must be right first.
        ASSERT_EQ(raw.size(), row * 240);
        // Bytes may differ by up to 2 to allow for rounding. The tool's bytes are cast to unsigned
        // first, since a plain char may be signed and 200 would read as -56.
        int differing = 0;
        for (int y = 0; y < 240; ++y)
            for (std::size_t x = 0; x < row; ++x)
                if (std::abs(int(bmp.Row(y)[x]) - int(static_cast<std::uint8_t>(raw[y * row + x]))) > 2)
                    ++differing;
        EXPECT_EQ(differing, 0) << "the top row comes first and colours agree with the tool";
    }
    // An unsupported depth throws and leaves the earlier setting alone, here 32 from the last
    // case.
    EXPECT_THROW(decoder.SetBitsPerPixel(12), EngineError);
    EXPECT_EQ(decoder.BitsPerPixel(), 32);
}

// A source that trickles data forever: every read returns something, so only the interrupt
// callback can end the open.
TEST_F(DecoderTest, StalledInputEndsByTimeoutOrCancel) {
    // Once the decoder closes the pipe, the writer's next write would raise SIGPIPE and end the
    // whole process. With the signal ignored, write returns -1 and the writer's loop stops.
    std::signal(SIGPIPE, SIG_IGN);
    struct Case {
        int timeoutMs;
        bool cancel;
        const char* message;
    };
    // In the second case the timeout of 8000 ms lies beyond the 5 s the test allows, so only the
    // cancel can end the call in time.
    const Case cases[] = {
        {300, false, "connecting/reading timeout"},
        {8000, true, "connecting/reading canceled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::string fifo = test::FreshDir("decoder_stall") + "stall.ts";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        std::atomic<bool> stop{false};
        std::thread writer([&] {
            // Opening a pipe for writing blocks until a reader opens it, so this has to happen on
            // its own thread.
            int fd = ::open(fifo.c_str(), O_WRONLY);
            std::uint8_t packet[188] = {0x47, 0x1f, 0xff, 0x10};
            while (fd >= 0 && !stop) {
                if (::write(fd, packet, sizeof packet) < 0)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (fd >= 0)
                ::close(fd);
        });
        TFFDecoder decoder;
        decoder.ReadTimeout = c.timeoutMs;
        int logged = 0;
        // The main thread sits in LoadFile and does not call CheckSynchronize, so log messages
        // must be delivered without going through it.
        DefaultLogger().SetTriggerEventInMainThread(false);
        DefaultLogger().SetOnLog([&](TFFBaseComponent*, std::uint32_t, TLogLevel, const std::string& msg) {
            if (msg == c.message)
                ++logged;
        });
        std::thread canceller([&] {
            // The pause lets LoadFile get into its blocking read before the cancel arrives.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            if (c.cancel)
                decoder.AbortBlockingCall();
        });
        auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(decoder.LoadFile(fifo, "mpegts"));
        auto took = std::chrono::steady_clock::now() - started;
        canceller.join();
        // The writer is told to stop only after LoadFile has returned, so data kept coming for the
        // whole call.
        stop = true;
        writer.join();
        DefaultLogger().SetOnLog(nullptr);
        DefaultLogger().SetTriggerEventInMainThread(true);
        // The message may be logged more than once, so the count is a minimum.
        EXPECT_GE(logged, 1);
        EXPECT_LT(took, std::chrono::seconds(5));
        EXPECT_FALSE(decoder.FileLoaded());
    }
}

TEST_F(DecoderTest, DeinterlaceRebuildsOddLinesOnly) {
    // Two decoders read the same file, one with the filter on, so any difference between their
    // first pictures comes from the filter.
    TFFDecoder plain, filtered;
    ASSERT_TRUE(plain.LoadFile(Mp4()));
    ASSERT_TRUE(filtered.LoadFile(Mp4()));
    filtered.Deinterlace = true;
    ASSERT_TRUE(plain.Decode());
    ASSERT_TRUE(filtered.Decode());
    // The switch is still on, which means the filter accepted this pixel format.
    ASSERT_TRUE(filtered.Deinterlace);
    const AVFrame* a = plain.Picture();
    const AVFrame* b = filtered.Picture();
    int evenDiffer = 0, oddDiffer = 0;
    // Only the brightness plane is compared, width bytes a row. Each picture uses its own line
    // size, since the padding of the two may differ.
    for (int y = 0; y < a->height; ++y) {
        bool same = std::memcmp(a->data[0] + y * a->linesize[0], b->data[0] + y * b->linesize[0],
                                static_cast<std::size_t>(a->width)) == 0;
        (y % 2 ? oddDiffer : evenDiffer) += same ? 0 : 1;
    }
    EXPECT_EQ(evenDiffer, 0);
    // Half of the 240 lines are odd, but those in flat areas can come out unchanged, so a small
    // minimum is enough.
    EXPECT_GT(oddDiffer, 10);

    // RGB pictures cannot be deinterlaced: the switch goes off and the picture comes as it is.
    TFFDecoder rgb;
    ASSERT_TRUE(rgb.LoadFile(Png()));
    rgb.Deinterlace = true;
    ASSERT_TRUE(rgb.Decode());
    EXPECT_FALSE(rgb.Deinterlace);
    // The message is set although Decode returned true; the failed filter does not cost the
    // picture.
    EXPECT_EQ(rgb.LastError(), "deinterlacing failed.");
    EXPECT_EQ(FrameMd5(rgb.Picture()), ToolFrameMd5(Png(), 1).at(0));
}

TEST_F(DecoderTest, LibrariesMustBeLoadedFirst) {
    // This affects every decoder in the process, not just the one below.
    FFLoader().UnloadLibs(AllLibs);
    TFFDecoder decoder;
    EXPECT_FALSE(decoder.LibrariesLoaded());
    try {
        decoder.LoadFile(Mp4());
        // Reached only when LoadFile did not throw.
        ADD_FAILURE() << "LoadFile ran without the libraries";
    } catch (const EngineError& e) {
        EXPECT_STREQ(e.what(), "Library avcodec not loaded.");
    }
    EXPECT_THROW(decoder.Decode(), EngineError);

    // A folder whose avcodec cannot be loaded: the loader's reason becomes the error text.
    std::string dir = test::FreshDir("decoder_broken_libs");
    // The file has the name the loader looks for but is no library, so the failure comes from
    // loading it and not from a missing file.
    std::ofstream(dir + "libavcodec.so.59") << "not a library";
    EXPECT_FALSE(decoder.LoadLibraries(dir));
    // rfind with position 0 tests whether the text starts with this prefix. The rest is the system
    // loader's own wording, which is not compared.
    EXPECT_EQ(decoder.LastError().rfind("Load library " + dir + "libavcodec.so.59 error: ", 0), 0u)
        << decoder.LastError();
    EXPECT_FALSE(decoder.LibrariesLoaded());

    // Loading again after the failure shows the component recovers, and it gives the tests that
    // follow in this process their libraries back.
    ASSERT_TRUE(decoder.LoadLibraries("")) << decoder.LastError();
    EXPECT_TRUE(decoder.LoadFile(Mp4())) << decoder.LastError();
}
