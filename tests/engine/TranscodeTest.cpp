// The transcoding core on media made at test time, outputs described by ffprobe.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "AVUtilStubs.h"
#include "FFmpeg.h"
#include "MemoryProtocol.h"
#include "TestMedia.h"
#include "TranscodeSupport.h"
#include "ravel/FFLoad.h"
#include "ravel/FFLog.h"
#include "ravel/WaveInput.h"
#include "vf_eq.h"
#include "vf_hue.h"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace ravel;
using namespace ravel::test;
namespace fs = std::filesystem;

namespace {

// Base of the suites that convert real media. The libraries are loaded once per suite, and
// FFmpeg's own log is limited to errors.
class Transcode : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(FFLoader().LoadLibs(EncoderLibs)) << FFLoader().LastErrorMessage();
        ff::av_log_set_level(AV_LOG_ERROR);
    }
};

// Video, a stereo and a mono audio track.
std::string Multi() {
    // The streams come out as 0 video, 1 stereo at 48000 Hz, 2 mono at 22050 Hz. Tests tell the
    // tracks apart by rate and channel count, so those must stay different.
    return MakeMedia("core-multi.mkv",
                     "-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i "
                     "sine=frequency=440:sample_rate=48000 -f lavfi -i sine=frequency=880:sample_rate=22050 "
                     "-t 2 -map 0 -map 1 -map 2 -ac:a:0 2 -c:v libx264 -c:a aac");
}

std::string NoAudio() {
    // Same picture and length as the standard clip but no sound, for tests that need inputs with
    // differing streams or a picture alone.
    return MakeMedia("core-noaudio.mp4", "-f lavfi -i testsrc2=size=320x240:rate=25 -t 2 -c:v libx264");
}

// One conversion and what ffprobe must say of its output. The name serves as both the test name
// and the folder name.
struct TConversionCase {
    const char* name;
    const char* inputOptions;
    const char* outputFile;
    const char* outputOptions;
    const char* videoCodec; // "" when no video stream is expected
    const char* audioCodec;
    // Both are 0 in the rows without video, where the test does not look at them.
    int width, height;
    // A fraction written as ffprobe prints it, such as 30000/1001, because it is compared as text.
    const char* frameRate;
    int sampleRate, channels;
    // Length of the whole file in seconds, compared with a tolerance of 0.1.
    double duration;
    // Counts whatever the container holds, not just the one video and one audio stream that are
    // examined: the pal_dvd row expects three.
    int streams;
};

// The source is two seconds of 320x240 at 25 fps with mono sound at 44100 Hz, so values that
// differ from these come from the options or the target format. For example, -TimeStart 1.5 leaves
// 2.0 - 1.5 = 0.5 s.
const TConversionCase kConversions[] = {
    {"mp4_h264_aac", "", "a.mp4", "-c:v libx264 -c:a aac -b:a 96k", "h264", "aac", 320, 240, "25/1", 44100, 1,
     2.0, 2},
    {"avi_mpeg4_mp3", "", "a.avi", "-c:v mpeg4 -c:a libmp3lame -b:v 500k", "mpeg4", "mp3", 320, 240, "25/1",
     44100, 1, 2.0, 2},
    {"mkv_h264_ac3_6ch", "", "a.mkv", "-c:v libx264 -c:a ac3 -ac 6 -ar 48000", "h264", "ac3", 320, 240,
     "25/1", 48000, 6, 2.0, 2},
    {"webm_vp8_vorbis", "", "a.webm", "-c:v libvpx -c:a libvorbis", "vp8", "vorbis", 320, 240, "25/1", 44100,
     1, 2.0, 2},
    {"flv_defaults", "", "a.flv", "-ar 22050", "flv1", "mp3", 320, 240, "25/1", 22050, 1, 2.0, 2},
    {"wmv_wmv2_wmav2", "", "a.wmv", "-c:v wmv2 -c:a wmav2", "wmv2", "wmav2", 320, 240, "25/1", 44100, 1, 2.0,
     2},
    // At a lower frame rate the tool's frame dropping keeps the last picture a little longer.
    {"3gp_h263", "", "a.3gp", "-s 176x144 -r 15 -c:a aac -ar 8000", "h263", "aac", 176, 144, "15/1", 8000, 1,
     2.133, 2},
    {"psp_mp4", "", "psp.mp4", "-c:v mpeg4 -s 320x240 -r 30000/1001 -b:v 768k -c:a aac -ar 24000 -ac 2",
     "mpeg4", "aac", 320, 240, "30000/1001", 24000, 2, 2.0, 2},
    {"pal_dvd", "", "dvd.mpg", "-target pal-dvd", "mpeg2video", "ac3", 720, 576, "25/1", 48000, 1, 2.0, 3},
    {"ntsc_vcd", "", "vcd.mpg", "-target ntsc-vcd", "mpeg1video", "mp2", 352, 240, "30000/1001", 44100, 2,
     2.0, 2},
    {"mp3_only", "", "a.mp3", "-vn -b:a 128k", "", "mp3", 0, 0, "", 44100, 1, 2.0, 1},
    {"wav_only", "", "a.wav", "-ar 22050 -ac 2", "", "pcm_s16le", 0, 0, "", 22050, 2, 2.0, 1},
    {"remux_copy", "", "copy.mkv", "-c:v copy -c:a copy", "h264", "aac", 320, 240, "25/1", 44100, 1, 2.0, 2},
    {"crop_pad_scale", "", "crop.mp4", "-vf \"crop=160:120:0:0,pad=320:240:80:60:black,scale=176:144\"",
     "h264", "aac", 176, 144, "25/1", 44100, 1, 2.0, 2},
    {"input_trim", "-ss 0.5 -t 1", "trim.mp4", "", "h264", "aac", 320, 240, "25/1", 44100, 1, 1.0, 2},
    {"output_trim", "", "otrim.mp4", "-t 1.2", "h264", "aac", 320, 240, "25/1", 44100, 1, 1.2, 2},
    {"timestart_seconds", "-TimeStart 1.5", "ts.mp4", "", "h264", "aac", 320, 240, "25/1", 44100, 1, 0.5, 2},
    {"ss_microseconds", "-ss_microsecond 500000 -t_microsecond 1000000", "tsm.mp4", "", "h264", "aac", 320,
     240, "25/1", 44100, 1, 1.0, 2},
    {"volume", "", "vol.mp4", "-vol 200", "h264", "aac", 320, 240, "25/1", 44100, 1, 2.0, 2},
    {"frame_rate_and_aspect", "", "r.mp4", "-r 10 -aspect 16:9 -pix_fmt yuv444p -c:v libx264", "h264", "aac",
     320, 240, "10/1", 44100, 1, 2.2, 2},
    {"filter_complex_unlabelled", "", "fc.mp4", "-filter_complex \"[0:v]scale=160:120,hflip\"", "h264", "aac",
     160, 120, "25/1", 44100, 1, 2.0, 2},
    {"filter_complex_mapped", "", "fcm.mkv",
     "-filter_complex \"[0:v]scale=176:144[v];[0:a]aresample=22050[a]\" -map [a] -map [v]", "h264", "vorbis",
     176, 144, "25/1", 22050, 1, 2.0, 2},
};

// Inherits the library loading from Transcode and adds the table row as its parameter.
class Conversion : public Transcode, public ::testing::WithParamInterface<TConversionCase> {};

TEST_P(Conversion, WritesWhatTheOptionsAskFor) {
    const TConversionCase& c = GetParam();
    std::string dir = FreshDir(std::string("conv-") + c.name);
    // The extension matters: rows without -target or -f name no format in their options, so it
    // follows from the file name.
    std::string out = dir + c.outputFile;
    TResult r = Convert({{Src(), c.inputOptions}}, out, c.outputOptions);
    // Opening is checked before completion, so a refused option shows as such and not as a run
    // that did not complete.
    ASSERT_GE(r.openResult, 0) << r.error;
    ASSERT_TRUE(r.completed) << r.error;
    ASSERT_FALSE(r.failed) << r.error;
    EXPECT_EQ(Probe(out, "format=nb_streams"), std::to_string(c.streams));
    if (*c.videoCodec) {
        EXPECT_EQ(Probe(out, "stream=codec_name", "v:0"), c.videoCodec);
        EXPECT_EQ(Probe(out, "stream=width", "v:0"), std::to_string(c.width));
        EXPECT_EQ(Probe(out, "stream=height", "v:0"), std::to_string(c.height));
        EXPECT_EQ(Probe(out, "stream=r_frame_rate", "v:0"), c.frameRate);
    } else {
        // For the sound-only rows ffprobe must find no video stream at all.
        EXPECT_EQ(Probe(out, "stream=codec_name", "v"), "");
    }
    EXPECT_EQ(Probe(out, "stream=codec_name", "a:0"), c.audioCodec);
    EXPECT_EQ(Probe(out, "stream=sample_rate", "a:0"), std::to_string(c.sampleRate));
    EXPECT_EQ(Probe(out, "stream=channels", "a:0"), std::to_string(c.channels));
    double duration = ProbeDouble(out, "format=duration");
    EXPECT_NEAR(duration, c.duration, 0.1) << "duration within a frame or an audio packet";
    ASSERT_FALSE(r.reports.empty());
    // A group of -1 marks the closing report, which must come last.
    EXPECT_EQ(r.reports.back().OutputGroup, -1);
}

// Names the tests after the rows. GoogleTest needs these names to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Outputs, Conversion, ::testing::ValuesIn(kConversions),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Transcode, AspectOptionSetsTheDisplayAspect) {
    std::string out = FreshDir("aspect") + "a.mp4";
    // The picture stays 320x240, which is 4:3 with square pixels; the wider display comes from
    // pixels with a 4:3 shape, since 4/3 times 4/3 is 16/9.
    TResult r = Convert({{Src(), ""}}, out, "-aspect 16:9");
    ASSERT_TRUE(r.completed) << r.error;
    EXPECT_EQ(Probe(out, "stream=display_aspect_ratio", "v:0"), "16:9");
}

TEST_F(Transcode, VolumeStageScalesTheSamples) {
    std::string dir = FreshDir("volume");
    ASSERT_TRUE(Convert({{Src(), ""}}, dir + "plain.wav", "").completed);
    // The scale has 256 as unchanged volume, so 512 doubles the samples.
    ASSERT_TRUE(Convert({{Src(), ""}}, dir + "loud.wav", "-vol 512").completed);
    auto peak = [](const std::string& f) {
        // volumedetect prints its result in the log, which goes to stderr, hence the redirection.
        // The number starts behind the first colon of the line that grep keeps.
        std::string out = RunCommand("ffmpeg -hide_banner -nostdin -i " + ShellQuote(f) +
                                     " -af volumedetect -f null - 2>&1 | grep max_volume");
        return std::atof(out.substr(out.find(':') + 1).c_str());
    };
    // the sine is at -18 dB; twice the amplitude is +6 dB
    EXPECT_NEAR(peak(dir + "loud.wav") - peak(dir + "plain.wav"), 6.0, 0.5);
}

TEST_F(Transcode, MapChoosesTheAudioTrack) {
    std::string dir = FreshDir("map");
    // Stream 0:2 is the mono track at 22050 Hz. The automatic choice would not take it, so the
    // sample rate proves that -map was followed.
    TResult r = Convert({{Multi(), ""}}, dir + "m.mp4", "-map 0:v -map 0:2");
    ASSERT_TRUE(r.completed) << r.error;
    EXPECT_EQ(Probe(dir + "m.mp4", "format=nb_streams"), "2");
    EXPECT_EQ(Probe(dir + "m.mp4", "stream=sample_rate", "a:0"), "22050");
    // Without -map the audio stream with the most channels wins.
    r = Convert({{Multi(), ""}}, dir + "auto.mp4", "");
    ASSERT_TRUE(r.completed) << r.error;
    EXPECT_EQ(Probe(dir + "auto.mp4", "stream=channels", "a:0"), "2");
    // -an and -vn drop what they name.
    r = Convert({{Multi(), ""}}, dir + "an.mp4", "-an");
    ASSERT_TRUE(r.completed) << r.error;
    // Picture and two audio tracks went in; with -an the picture alone is left.
    EXPECT_EQ(Probe(dir + "an.mp4", "format=nb_streams"), "1");
}

TEST_F(Transcode, MetadataAndTagReachTheOutput) {
    std::string out = FreshDir("meta") + "m.avi";
    TResult r = Convert({{Src(), ""}}, out, "-c:v mpeg4 -vtag XVID -metadata title=Hello -c:a libmp3lame");
    ASSERT_TRUE(r.completed) << r.error;
    EXPECT_EQ(Probe(out, "format_tags=title"), "Hello");
    // The tag differs from the codec name on purpose: -vtag changes the four characters stored in
    // the AVI, not the encoder.
    EXPECT_EQ(Probe(out, "stream=codec_tag_string", "v:0"), "XVID");
}

TEST_F(Transcode, PresetLinesSelectCodecsAndOptions) {
    std::string out = FreshDir("presets") + "p.mkv";
    TCustomFFmpeg task;
    ASSERT_GE(task.OpenInput(Src(), ""), 0) << task.ErrorText();
    // The third argument is preset text of key=value lines. This one mixes three line ends, the
    // written-out <CRLF>, \r\n and \n, and has a comment line that must be skipped.
    ASSERT_GE(task.OpenOutput(out, "", "vcodec=mpeg4<CRLF># comment\r\nacodec=ac3\nb=300k\n"), 0)
        << task.ErrorText();
    task.Start(false);
    ASSERT_TRUE(task.Completed()) << task.ErrorText();
    EXPECT_EQ(Probe(out, "stream=codec_name", "v:0"), "mpeg4");
    EXPECT_EQ(Probe(out, "stream=codec_name", "a:0"), "ac3");

    TCustomFFmpeg bad;
    ASSERT_GE(bad.OpenInput(Src(), ""), 0);
    // A line without an equals sign must make the opening fail and be quoted in the error text, so
    // that the user can find it.
    EXPECT_LT(bad.OpenOutput(FreshDir("presets-bad") + "p.mkv", "", "no equals sign"), 0);
    EXPECT_NE(bad.ErrorText().find("Invalid syntax: \"no equals sign\""), std::string::npos)
        << bad.ErrorText();
}

TEST_F(Transcode, JoiningAddsTheDurationsAndPositionsKeepGrowing) {
    std::string dir = FreshDir("join");
    for (int n : {2, 3}) {
        // The same clip n times, so its streams match and the expected totals are plain multiples
        // of its length.
        std::vector<TInput> inputs(n, TInput{Src(), ""});
        std::string out = dir + "join" + std::to_string(n) + ".mp4";
        TResult r = Convert(inputs, out, "-c:v mpeg4 -c:a aac", true);
        ASSERT_TRUE(r.completed) << r.error;
        EXPECT_NEAR(ProbeDouble(out, "format=duration"), 2.0 * n, 0.1);
        // the next input starts where the longest stream (audio) ended: at most a frame per switch
        EXPECT_NEAR(ProbeDouble(out, "stream=nb_frames", "v:0"), 50.0 * n, n - 1);
        ASSERT_GE(r.reports.size(), 3u);
        // Already the first report has to carry the total length in microseconds, 4,000,000 for
        // two clips.
        EXPECT_EQ(r.reports.front().Duration, 2000000LL * n);
        int64_t last = -1;
        int groups = 0;
        for (const TProgressData& p : r.reports) {
            // The closing report belongs to no group, so it is left out of the ordering and the
            // group count.
            if (p.OutputGroup < 0)
                continue;
            // The position must not fall back when the next input begins, or a progress bar would
            // jump.
            EXPECT_GE(p.Position, last);
            last = p.Position;
            // Groups count from 0 and there is one per joined input, so the highest plus one must
            // be n.
            groups = std::max(groups, p.OutputGroup + 1);
        }
        EXPECT_EQ(groups, n);
        // The final position lies within 0.1 s of the full length.
        EXPECT_GT(r.reports.back().Position, 2000000LL * n - 100000);
    }
}

TEST_F(Transcode, JoinRefusals) {
    std::string dir = FreshDir("join-bad");
    // One input has sound and the other has none, so no common set of output streams exists and
    // the opening is refused.
    TResult r = Convert({{Src(), ""}, {NoAudio(), ""}}, dir + "j.mp4", "", true);
    EXPECT_LT(r.openResult, 0);
    EXPECT_EQ(r.error, "Cannot join files with diffrent steams state");
    EXPECT_FALSE(fs::exists(dir + "j.mp4")) << "the empty output is deleted";

    TCustomFFmpeg task;
    ASSERT_GE(task.OpenInput(Src(), ""), 0);
    ASSERT_GE(task.OpenInput(Src(), ""), 0);
    // This output is opened without joining and is accepted. The refusal is for the second one,
    // which asks to join while the task already has an output.
    ASSERT_GE(task.OpenOutput(dir + "first.mp4", ""), 0);
    EXPECT_LT(task.OpenOutput(dir + "second.mp4", "", "", true), 0);
    EXPECT_EQ(task.ErrorText(), "Cannot join more than one output file.");
}

// A row of option text with the result that opening an output must give.
struct TParseCase {
    const char* options;
    // Otherwise the exact value expected. -1 also stands for an error that is thrown, as the test
    // turns exceptions into -1.
    int code;              // 0: accepted
    const char* errorText; // substring of the error text, or ""
};

// Rows with AVERROR values pin the exact code, so a fault reported under another code fails the
// test even when its text is right.
const TParseCase kParseCases[] = {
    {"-c:v mpeg4 -b:v 500k -threads 2 -g 12", 0, ""},
    {"-vcodec mpeg4 -acodec ac3 -ab 128k -qscale 4", 0, ""},
    {"-nosuchoption 5", AVERROR_OPTION_NOT_FOUND, "Option not found"},
    {"-nosuchflag", AVERROR_OPTION_NOT_FOUND, "Option not found"},
    {"-c:v", AVERROR(EINVAL), "Invalid argument"},
    {"mpeg4", AVERROR(EINVAL), "Failed to parse options on mpeg4"},
    {"-loglevel info -y", 0, ""},
    {"-loglevel 32", 0, ""},
    {"-loglevel chatty", AVERROR(EINVAL), "Invalid loglevel \"chatty\". Possible levels are numbers or:"},
    {"-croptop 10", AVERROR(EINVAL), "Option \"croptop\" has been removed, use the crop filter instead"},
    {"-r 25 -s abc", -1, "Invalid frame size: abc."},
    {"-ar x", AVERROR(EINVAL), "Expected integer for \"ar\" but found \"x\""},
    {"-t 1:xx", AVERROR(EINVAL), "Invalid duration specification for \"t\": \"1:xx\""},
    {"-channel_layout nonsense", AVERROR(EINVAL), "Unknown channel layout: nonsense"},
    {"-report", AVERROR(EINVAL), "options \"report\" not supported"},
    {"-h -version", 0, ""},
    {"-VideoInputHook -Join", 0, ""},
    {"-VideoHookBitsPixel 12", AVERROR(EINVAL), "Invalid BitsPixel 12"},
    {"-c:v nosuchcodec", -1, "Unknown encoder 'nosuchcodec'"},
    {"-target pal-xyz", -1, "Unknown target: pal-xyz"},
    {"-filter_complex \"[0:v]nosuchfilter[o]\"", AVERROR(EINVAL), "Error configuring filters."},
    {"-filter_complex \"[0:v]scale=2:2[o]\" -map [other]", -1, "Output with label 'other' does not exist"},
    {"-vhook /nonexistent/module.so", -1, "Failed to add video hook function: /nonexistent/module.so"},
};

// A suite separate from Conversion, because its parameter has another type.
class Parsing : public Transcode, public ::testing::WithParamInterface<TParseCase> {};

TEST_P(Parsing, AcceptsOrReportsTheFault) {
    const TParseCase& c = GetParam();
    // One folder per case: the cases run as parallel processes.
    std::string caseName = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // The name of a parameterised test ends in a slash and the row's index. Left in, the slash
    // would turn into a folder level in the path.
    std::replace(caseName.begin(), caseName.end(), '/', '-');
    std::string out = FreshDir("parse-" + caseName) + "p.mp4";
    TCustomFFmpeg task;
    ASSERT_GE(task.OpenInput(Src(), ""), 0);
    int ret;
    std::string error;
    // Opening can fail in two ways, by a negative result with the text in ErrorText or by an
    // exception. Both are brought into the same two variables.
    try {
        ret = task.OpenOutput(out, c.options);
        error = task.ErrorText();
    } catch (const std::exception& e) {
        ret = -1;
        error = e.what();
    }
    if (c.code == 0) {
        EXPECT_GE(ret, 0) << error;
    } else {
        // The code must match exactly but the text only has to contain the fragment, which leaves
        // room for details around it.
        EXPECT_EQ(ret, c.code) << error;
        EXPECT_NE(error.find(c.errorText), std::string::npos) << "error text: " << error;
    }
}

// No name generator is given here, so the tests are numbered by row; inserting a row in the middle
// renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Options, Parsing, ::testing::ValuesIn(kParseCases));

// The rows fix the quoting rules. Two backslashes before a quote give one, while backslashes
// elsewhere stay as they are, so Windows paths survive. A quote right after a closing quote is
// taken literally and leaves quoting off: in "a""b c the blank after b splits, but in "a""b" c the
// later quote opens again and keeps the blank. An empty pair of quotes still makes a token.
TEST(Tokenizer, FollowsTheCommandLineRules) {
    struct {
        const char* text;
        std::vector<std::string> tokens;
    } cases[] = {
        {"  -a  b\t-c ", {"-a", "b", "-c"}},
        {"-vf \"crop=1:2,scale=3:4\" -y", {"-vf", "crop=1:2,scale=3:4", "-y"}},
        {"a\\\"b", {"a\"b"}},
        {"a\\\\\"b c\"", {"a\\b c"}},
        {"\"a\"\"b c", {"a\"b", "c"}},
        {"\"a\"\"b\" c", {"a\"b c"}},
        {"C:\\dir\\file", {"C:\\dir\\file"}},
        {"\"\"", {""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TokenizeOptions(c.text), c.tokens) << c.text;
}

TEST_F(Transcode, LogLevelOptionSetsTheLevel) {
    TCustomFFmpeg task;
    TOptionsContext o;
    // The options are parsed alone, with no file opened; the level changes as soon as the option
    // is read.
    ASSERT_EQ(task.ParseOptions(&o, "-loglevel info", "output file"), 0);
    EXPECT_EQ(DefaultLogger().LogLevel(), llInfo);
    // Numbers follow FFmpeg's scale and are mapped to the logger's own levels: 24 is a warning and
    // 32 is information.
    ASSERT_EQ(task.ParseOptions(&o, "-v 24", "output file"), 0);
    EXPECT_EQ(DefaultLogger().LogLevel(), llWarning);
    ASSERT_EQ(task.ParseOptions(&o, "-loglevel 32", "output file"), 0);
    EXPECT_EQ(DefaultLogger().LogLevel(), llInfo);
    // The logger is shared by the whole process, so the level is put back for the tests that
    // follow.
    DefaultLogger().SetLogLevel(llError);
}

TEST_F(Transcode, TimeOptionsAgree) {
    // Four spellings of the same start time, in seconds or microseconds. Each gets a new task and
    // context, so no value can be left over from the one before.
    for (const char* opts : {"-ss 1.5", "-ss_microsecond 1500000", "-TimeStart 1.5", "-timestart 1.5"}) {
        TCustomFFmpeg task;
        TOptionsContext o;
        ASSERT_EQ(task.ParseOptions(&o, opts, "input file"), 0) << opts;
        // Whatever the unit of the option, the context holds microseconds.
        EXPECT_EQ(o.start_time, 1500000) << opts;
    }
    TCustomFFmpeg task;
    TOptionsContext o;
    ASSERT_EQ(task.ParseOptions(&o, "-TimeLength 0.25 -itsoffset 2", "input file"), 0);
    // 0.25 s is kept as 250,000 microseconds; the offset of 2 s likewise becomes 2,000,000.
    EXPECT_EQ(o.recording_time, 250000);
    EXPECT_EQ(o.input_ts_offset, 2000000);
}

TEST_F(Transcode, IncompatibleCopyAndProcessing) {
    std::string dir = FreshDir("copy-incompatible");
    TResult r = Convert({{Src(), ""}}, dir + "v.mp4", "-vol 200 -c:a copy");
    // Convert sets failed only after the task has run, so this also shows that the conflict is
    // found at the start and not while opening.
    EXPECT_TRUE(r.failed);
    EXPECT_FALSE(r.completed);
    EXPECT_EQ(r.error, "-acodec copy and -vol are incompatible (frames are not decoded)");

    TCustomFFmpeg task;
    ASSERT_GE(task.OpenInput(Src(), ""), 0);
    ASSERT_GE(task.OpenOutput(dir + "c.mp4", "-c:v copy"), 0);
    // Previews are asked for after the output was opened, so the clash with copying can be noticed
    // at the start at the earliest.
    task.SetPreviewFlags(pfBitmap);
    task.Start(false);
    EXPECT_TRUE(task.Failed());
    EXPECT_EQ(task.ErrorText(), "-vcodec copy and PostHooks are incompatible (frames are not decoded)");

    TCustomFFmpeg hooked;
    ASSERT_GE(hooked.OpenInput(Src(), ""), 0);
    ASSERT_GE(hooked.OpenOutput(dir + "h.mp4", "-c:v copy"), 0);
    // An empty hook is enough: that one is set is what conflicts with copying, since copied
    // packets are never decoded into pictures.
    hooked.OnVideoOutputHook = [](TVideoHookData&) {};
    hooked.Start(false);
    EXPECT_EQ(hooked.ErrorText(), "-vcodec copy and VideoHook are incompatible (frames are not decoded)");
}

TEST_F(Transcode, VideoHooksSeeEveryPictureAndCanChangeIt) {
    std::string dir = FreshDir("hooks");
    // Goes through the pixel depths a hook can be given here, because each needs its own
    // conversion to the bitmap and back.
    for (int bits : {8, 15, 16, 24, 32}) {
        TCustomFFmpeg task;
        task.SetHookBitsPerPixel(bits);
        ASSERT_GE(task.OpenInput(Src(), ""), 0);
        std::string out = dir + "h" + std::to_string(bits) + ".mp4";
        ASSERT_GE(task.OpenOutput(out, "-an -c:v libx264"), 0) << task.ErrorText();
        int calls = 0;
        // An ASSERT inside the lambda leaves only the lambda; the conversion itself goes on and
        // the test is marked as failed.
        task.OnVideoOutputHook = [&](TVideoHookData& d) {
            ++calls;
            ASSERT_EQ(d.Bitmap->Width, 320);
            ASSERT_EQ(d.Bitmap->Height, 240);
            ASSERT_EQ(d.Bitmap->BitsPerPixel, bits);
            std::fill(d.Bitmap->Pixels.begin(), d.Bitmap->Pixels.end(), 0); // black
        };
        task.Start(false);
        ASSERT_TRUE(task.Completed()) << task.ErrorText();
        // Two seconds at 25 frames per second, so the hook ran once per picture.
        EXPECT_EQ(calls, 50);
        std::string stats =
            RunCommand("ffmpeg -hide_banner -nostdin -i " + ShellQuote(out) +
                       " -vf signalstats,metadata=print:key=lavfi.signalstats.YAVG -f null - 2>&1 | "
                       "grep YAVG | tail -1");
        // The value stands behind the last equals sign of the line kept by tail, which belongs to
        // the last picture.
        double yavg = std::atof(stats.substr(stats.rfind('=') + 1).c_str());
        // Black is 16 in limited-range luma, so an average under 20 shows that the hook's changes
        // reached the encoder. An untouched test picture is far brighter.
        EXPECT_LT(yavg, 20.0) << bits << " bits: " << stats;
    }

    // A hook that raises is called again; one that sets StopHook is not.
    TCustomFFmpeg task;
    ASSERT_GE(task.OpenInput(Src(), ""), 0);
    ASSERT_GE(task.OpenOutput(dir + "s.mp4", "-an"), 0);
    // Two hooks on one task with opposite behaviour, so one run shows that they do not affect each
    // other.
    int raising = 0, stopping = 0;
    task.OnVideoInputHook = [&](TVideoHookData&) {
        ++raising;
        throw std::runtime_error("hook failure");
    };
    task.OnVideoOutputHook = [&](TVideoHookData& d) {
        ++stopping;
        d.StopHook = true;
    };
    task.Start(false);
    // An exception in a hook must not fail the conversion.
    EXPECT_TRUE(task.Completed()) << task.ErrorText();
    EXPECT_EQ(raising, 50);
    EXPECT_EQ(stopping, 1);
}

TEST_F(Transcode, PreviewBitmapsAreThrottled) {
    std::string out = FreshDir("preview") + "p.mp4";
    TCustomFFmpeg task;
    // Without -re the clip would be converted faster than the throttle interval allows many
    // previews.
    ASSERT_GE(task.OpenInput(Src(), "-re"), 0);
    ASSERT_GE(task.OpenOutput(out, "-an -c:v mpeg4"), 0);
    task.SetPreviewFlags(pfBitmap);
    int previews = 0;
    task.OnPreviewBitmap = [&](const TEngineBitmap& b, int64_t, int) {
        ++previews;
        EXPECT_EQ(b.Width, 320);
    };
    task.Start(false);
    ASSERT_TRUE(task.Completed()) << task.ErrorText();
    // two seconds read at the native rate with a 100 ms throttle
    EXPECT_GE(previews, 10);
    EXPECT_LE(previews, 21);
}

TEST_F(Transcode, ProgressIntervalThrottlesReports) {
    std::string out = FreshDir("progress") + "p.mp4";
    TCustomFFmpeg task;
    // Half a second in microseconds. It is set before the task starts.
    task.Settings().progress_interval_us = 500000;
    ASSERT_GE(task.OpenInput(Src(), "-re"), 0);
    ASSERT_GE(task.OpenOutput(out, "-c:v mpeg4"), 0);
    std::vector<TProgressData> reports;
    task.OnProgress = [&](const TProgressData& d) { reports.push_back(d); };
    // Measured because the number of reports depends on how long the run really took, not on the
    // length of the clip.
    const auto t0 = std::chrono::steady_clock::now();
    task.Start(false);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_TRUE(task.Completed());
    ASSERT_GE(reports.size(), 2u);
    // About two per second plus the final one; a slow (sanitizer, loaded) run takes longer
    // than the two seconds of input. Unthrottled there would be one per frame.
    EXPECT_LE(reports.size(), std::max<std::size_t>(6, static_cast<std::size_t>(seconds * 2) + 2));
    // The final report comes regardless of the interval and holds the totals for all 50 pictures.
    EXPECT_EQ(reports.back().OutputGroup, -1);
    EXPECT_EQ(reports.back().Frames, 50);
    EXPECT_EQ(reports.back().Duration, 2000000);
    EXPECT_GT(reports.back().OutputBytes, 0);
    EXPECT_GT(reports.back().Bitrate, 0);
    // Looks at the reports before the last one. Writing i + 1 < size() avoids the subtraction,
    // which would wrap around for an empty vector.
    for (std::size_t i = 0; i + 1 < reports.size(); ++i)
        EXPECT_EQ(reports[i].OutputGroup, 0);
}

TEST_F(Transcode, StopEndsTheTaskWithinASecondAndKeepsAPlayableFile) {
    std::string longSrc =
        MakeMedia("core-long.mp4", "-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i "
                                   "sine=sample_rate=44100 -t 30 -c:v libx264 -preset ultrafast -c:a aac");
    std::string out = FreshDir("stop") + "s.mp4";
    TCustomFFmpeg task;
    ASSERT_GE(task.OpenInput(longSrc, ""), 0);
    // The slower preset keeps the encoder busy, so the task is still far from the end of its 30 s
    // when the stop arrives.
    ASSERT_GE(task.OpenOutput(out, "-c:v libx264 -preset medium"), 0);
    std::atomic<bool> terminated{false};
    task.OnTerminate = [&] { terminated = true; };
    // Stop once pictures are being encoded (reports come from the worker), not after a fixed
    // time: on a slow run a stop before the first frame leaves a file with nothing in it.
    std::atomic<int> frames{-1};
    task.OnProgress = [&](const TProgressData& d) { frames = d.Frames; };
    task.Start(true);
    // Gives up after 200 times 50 ms, ten seconds, in which case the next check reports that no
    // picture was encoded.
    for (int i = 0; i < 200 && frames <= 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_GT(frames, 0);
    auto t0 = std::chrono::steady_clock::now();
    // With true the call waits for the task to end, so its duration is the time the stop took, and
    // the state below can be read directly.
    task.Stop(true);
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    // Generous for a loaded test machine; an ignored stop would run for the whole 30 s.
    EXPECT_LT(ms, 5000);
    EXPECT_TRUE(terminated);
    EXPECT_FALSE(task.Completed());
    // Being stopped is not a failure, although the output is shorter than the source.
    EXPECT_FALSE(task.Failed()) << task.ErrorText();
    double d = ProbeDouble(out, "format=duration");
    EXPECT_GT(d, 0.0);
    // Shorter than the source, so the task really was interrupted and did not just finish quickly.
    EXPECT_LT(d, 30.0);

    // A task stopped before it started still ends, with its termination.
    TCustomFFmpeg idle;
    bool idleEnded = false;
    idle.OnTerminate = [&] { idleEnded = true; };
    // Nothing was opened or started here. A caller waiting for the termination callback must get
    // it all the same, or it would wait for ever.
    idle.Stop(true);
    EXPECT_TRUE(idleEnded);
    EXPECT_FALSE(idle.Completed());
}

TEST_F(Transcode, StartWithoutInputOrOutputFails) {
    TCustomFFmpeg task;
    // Start does not throw for a task without files; the fault is found in the state and the error
    // text.
    task.Start(false);
    EXPECT_TRUE(task.Failed());
    EXPECT_EQ(task.ErrorText(), "At least one output file must be specified");
}

struct TBadCase {
    const char* name;
    std::string (*make)();
    bool failsAtOpen;
};

std::string Truncated() {
    std::string src = Src();
    std::string f = std::string(RAVEL_TEST_MEDIA_DIR) + "/core-truncated.mkv";
    // Made once and reused by later runs, so a change to the recipe takes effect only after the
    // old file is deleted.
    if (!fs::exists(f)) {
        // Copied into Matroska without encoding again. Its headers stand at the front, so the
        // first half still opens.
        std::string mkv = MakeMedia("core-full.mkv", "-i " + ShellQuote(src) + " -c copy");
        std::ifstream in(mkv, std::ios::binary);
        std::string data((std::istreambuf_iterator<char>(in)), {});
        std::ofstream(f + ".tmp", std::ios::binary)
            .write(data.data(), static_cast<std::streamsize>(data.size() / 2));
        fs::rename(f + ".tmp", f);
    }
    return f;
}

// The source in another container with 8000 bytes a third of the way in overwritten.
std::string Corrupt(const std::string& ext) {
    std::string f = std::string(RAVEL_TEST_MEDIA_DIR) + "/core-corrupt." + ext;
    if (!fs::exists(f)) {
        // The streams are copied, not encoded, so apart from the container the data is that of the
        // standard clip.
        std::string copy = MakeMedia("core-full." + ext, "-i " + ShellQuote(Src()) + " -c copy");
        std::ifstream in(copy, std::ios::binary);
        std::string data((std::istreambuf_iterator<char>(in)), {});
        // The second condition stops at the end of a file too small for 8000 bytes behind its
        // first third.
        for (std::size_t i = data.size() / 3; i < data.size() / 3 + 8000 && i < data.size(); ++i)
            data[i] = static_cast<char>(i * 7);
        // The finished file appears under its real name by a rename, and the process id keeps
        // parallel test processes from writing to the same temporary file.
        std::string tmp = f + "." + std::to_string(::getpid()) + ".tmp";
        std::ofstream(tmp, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
        fs::rename(tmp, f);
    }
    return f;
}

std::string ZeroBytes() {
    std::string f = std::string(RAVEL_TEST_MEDIA_DIR) + "/core-zero.mp4";
    // Opening for writing is what creates the file, or empties an existing one; nothing is put
    // into it.
    std::ofstream(f, std::ios::binary).flush();
    return f;
}

std::string TextFile() {
    // The .mp4 extension promises a format the content does not have, so the refusal has to come
    // from looking at the data.
    std::string f = std::string(RAVEL_TEST_MEDIA_DIR) + "/core-text.mp4";
    std::ofstream(f) << "This is not a video, only a few words of text.\n";
    return f;
}

// What the ffmpeg tool writes of the same source: the length a damaged input can give.
double ToolDuration(const std::string& source, const std::string& dir) {
    // The same output extension as in the test, so both conversions use the same container and
    // their lengths can be compared.
    std::string out = dir + "tool.mp4";
    RunCommand("ffmpeg -nostdin -v quiet -y -i " + ShellQuote(source) + " " + ShellQuote(out));
    return ProbeDouble(out, "format=duration");
}

TEST_F(Transcode, DamagedInputsEndClearly) {
    // The three ends a damaged source can lead to: converted in full, converted as far as it goes
    // and then failed, or refused at opening.
    enum TEnd { kCompletes, kFailsCut, kRefused };
    struct {
        const char* name;
        std::string file;
        TEnd end;
    } cases[] = {
        {"truncated", Truncated(), kFailsCut}, // converts what is there, then says it was cut
        // The damaged element claims the rest of the file: reading ends there, as the tool's does.
        {"corrupt_middle_mkv", Corrupt("mkv"), kFailsCut},
        {"corrupt_middle_ts", Corrupt("ts"), kCompletes}, // the damaged stretch is skipped
        {"zero_bytes", ZeroBytes(), kRefused},
        {"text_as_mp4", TextFile(), kRefused},
    };
    for (const auto& c : cases) {
        std::string dir = FreshDir(std::string("bad-") + c.name);
        std::string out = dir + "o.mp4";
        TResult r = Convert({{c.file, ""}}, out, "");
        // A refused input never ran, so there is neither a final state nor an output to examine.
        // The result code and the error text are the whole outcome.
        if (c.end == kRefused) {
            EXPECT_LT(r.openResult, 0) << c.name;
            EXPECT_NE(r.error.find("Invalid data found when processing input"), std::string::npos)
                << c.name << ": " << r.error;
            continue;
        }
        ASSERT_GE(r.openResult, 0) << c.name << ": " << r.error;
        if (c.end == kCompletes) {
            EXPECT_TRUE(r.completed) << c.name << ": " << r.error;
            EXPECT_FALSE(r.failed) << c.name << ": " << r.error;
        } else {
            // Failing with an output is deliberate: the caller keeps what could be converted but
            // is told that it is not everything.
            EXPECT_FALSE(r.completed) << c.name;
            EXPECT_TRUE(r.failed) << c.name;
            // The text stops inside the seconds, since the exact end depends on the damage; with a
            // source of two seconds it stays below ten.
            EXPECT_NE(r.error.find(c.file + ": the input ends at 00:00:0"), std::string::npos)
                << c.name << ": " << r.error;
            EXPECT_NE(r.error.find("the file is truncated or damaged"), std::string::npos) << r.error;
        }
        // Either way, as much of the source as the tool itself gets out of it.
        EXPECT_NEAR(ProbeDouble(out, "format=duration"), ToolDuration(c.file, dir), 0.1) << c.name;
    }
}

TEST_F(Transcode, UnwritableOutputsEndClearly) {
    std::string dir = FreshDir("unwritable");
    // The folders in this path do not exist, and opening must not create them.
    TResult r = Convert({{Src(), ""}}, dir + "missing/folder/o.mp4", "");
    EXPECT_LT(r.openResult, 0);
    EXPECT_NE(r.error.find("No such file or directory"), std::string::npos) << r.error;

    fs::create_directories(dir + "ro");
    // Read and search rights without the right to write, so the folder can be entered but no file
    // can be made in it.
    fs::permissions(dir + "ro", fs::perms::owner_read | fs::perms::owner_exec);
    r = Convert({{Src(), ""}}, dir + "ro/o.mp4", "");
    // The rights are restored before the checks, so that a failed check cannot leave behind a
    // folder that later runs are unable to clear.
    fs::permissions(dir + "ro", fs::perms::owner_all);
    // Root may write in spite of the permissions, so the refusal can be expected only from other
    // users.
    if (::geteuid() != 0) {
        EXPECT_LT(r.openResult, 0);
        EXPECT_NE(r.error.find("Permission denied"), std::string::npos) << r.error;
    }

    // A full disk: /dev/full refuses every write.
    if (fs::exists("/dev/full")) {
        // The device's name has no extension to tell the format by, hence -f, and it already
        // exists, hence -y.
        r = Convert({{Src(), ""}}, "/dev/full", "-f matroska -y");
        // Opening works; the fault shows only when data is written, so it must come out as a
        // failure of the run.
        ASSERT_GE(r.openResult, 0) << r.error;
        EXPECT_TRUE(r.failed);
        EXPECT_NE(r.error.find("No space left on device"), std::string::npos) << r.error;
    }

    r = Convert({{Src(), "-f nosuchformat"}}, dir + "o.mp4", "");
    // Convert stores returned and thrown errors in the same field, so this check does not depend
    // on which way the format is refused.
    EXPECT_EQ(r.error, "Unknown input format: \"nosuchformat\"");
}

} // namespace

namespace {

std::string ReadText(const std::string& file) {
    // A file that cannot be opened gives an empty string, so the caller's check of the content
    // fails and not this function.
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST_F(Transcode, MemoryUrlsAreReadAndWrittenThroughTheProtocolTable) {
    // The protocol has to be registered before a memory: address is opened.
    ASSERT_TRUE(RegisterMemoryProtocol(false));
    std::ifstream in(Src(), std::ios::binary);
    std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), {});
    auto input = std::make_shared<TMemoryStream>(data);
    auto output = std::make_shared<TMemoryStream>();
    // Publishing gives each stream a number, by which the address finds it: "memory:" and the
    // number, then optionally a colon and a file name.
    int inId = PublishStream(input), outId = PublishStream(output);
    TResult r = Convert({{"memory:" + std::to_string(inId), ""}},
                        "memory:" + std::to_string(outId) + ":out.mkv", "-f matroska -c:v mpeg4 -c:a ac3");
    // Withdrawn only after the conversion has ended, as the addresses are looked up by these
    // numbers. The local pointers keep both streams alive for the checks below.
    WithdrawStream(inId);
    WithdrawStream(outId);
    ASSERT_TRUE(r.completed) << r.error;
    std::string file = FreshDir("memory") + "out.mkv";
    // Writing left the position elsewhere, so the stream is rewound before it is read back.
    output->Seek(0, SEEK_SET);
    std::vector<char> bytes(static_cast<std::size_t>(output->Size()));
    output->Read(bytes.data(), static_cast<int>(bytes.size()));
    // ffprobe is a program of its own and cannot see this process's memory, so the result goes to
    // a file first.
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    EXPECT_EQ(Probe(file, "stream=codec_name", "v:0"), "mpeg4");
    EXPECT_NEAR(ProbeDouble(file, "format=duration"), 2.0, 0.1);
}

TEST_F(Transcode, NativeFiltersRunBetweenTheFilterGraphParts) {
    // The engine's own filters must be registered before an option string names them.
    RegisterEqFilter(true);
    RegisterHueFilter(true);
    std::string out = FreshDir("native") + "n.mp4";
    // nativehue stands between two FFmpeg filters, so the picture has to leave the graph after
    // scale and enter it again before pad.
    TResult r = Convert({{Src(), ""}}, out, "-an -vf \"scale=160:120,nativehue=0:-100,pad=200:120:20:0\"");
    ASSERT_TRUE(r.completed) << r.error;
    // 200 is the width set by pad, which shows that the part behind the native filter was applied
    // too.
    EXPECT_EQ(Probe(out, "stream=width", "v:0"), "200");
    std::string stats =
        RunCommand("ffmpeg -hide_banner -nostdin -i " + ShellQuote(out) +
                   " -vf signalstats,metadata=print:key=lavfi.signalstats.UMAX -f null - 2>&1 | "
                   "grep UMAX | tail -1");
    double umax = std::atof(stats.substr(stats.rfind('=') + 1).c_str());
    // Colour is stored around 128, so a largest U value near 128 means grey. The padding is black
    // and neutral as well and does not disturb this; the tolerance covers encoding losses.
    EXPECT_NEAR(umax, 128, 3) << "saturation -100 leaves no colour: " << stats;
}

TEST_F(Transcode, FrameHookModulesSeeEveryDecodedPicture) {
    std::string dir = FreshDir("vhook");
    std::string log = dir + "hook.log";
    // VHOOK_FULL is a macro for a string literal and is joined with its neighbours at compile
    // time. The quotes keep module path and argument together as one token.
    TResult r = Convert({{Src(), ""}}, dir + "v.mp4", "-an -vhook \"" VHOOK_FULL " " + log + "\"");
    ASSERT_TRUE(r.completed) << r.error;
    std::string text = ReadText(log);
    // The module writes this line into the log named in its argument when it is released. 50 is
    // the number of pictures in the clip.
    EXPECT_NE(text.find("release frames=50"), std::string::npos) << text;

    // Copied packets are not decoded, so there would be no pictures to hand to the module.
    r = Convert({{Src(), ""}}, dir + "c.mp4", "-c:v copy -vhook \"" VHOOK_FULL " " + log + "\"");
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(r.error, "-vcodec copy and -vhook are incompatible (frames are not decoded)");
}

} // namespace

namespace {

TEST_F(Transcode, WaveInputIsServedByTheEngine) {
    // Makes the "waveinput" format known, which the input options below ask for by name.
    RegisterWaveInput();
    auto adapter = TWaveInputAdapter::Create();
    // 22050 samples times 2 channels times 2 bytes is 88,200 bytes.
    const std::int64_t total = 22050 * 2 * 2; // one second, 16-bit stereo
    // The callback returns how many bytes it filled in, or -1 once there is no more sound.
    adapter->OnReadWaveData = [&](TWaveInputAdapter&, std::uint8_t* data, PInputWaveInfo info) {
        if (info->TotalBytes >= total)
            return -1;
        // The last packet is cut to what is left, so exactly one second is delivered even if the
        // packet size does not divide the total.
        int n = static_cast<int>(std::min<std::int64_t>(info->PacketSize, total - info->TotalBytes));
        std::memset(data, 0, static_cast<std::size_t>(n));
        return n;
    };
    std::string out = FreshDir("waveinput") + "w.mp3";
    TResult r = Convert(
        {{std::to_string(adapter->Identity()), "-f waveinput -ar 22050 -ac 2 -sample_fmt s16"}}, out, "");
    // The input's file name was the adapter's identity as text. Rate, channels and sample format
    // had to be given as options because raw samples carry no header.
    ASSERT_TRUE(r.completed) << r.error;
    EXPECT_EQ(Probe(out, "stream=sample_rate", "a:0"), "22050");
    EXPECT_EQ(Probe(out, "stream=channels", "a:0"), "2");
    EXPECT_NEAR(ProbeDouble(out, "format=duration"), 1.0, 0.1);
}

} // namespace

TEST(TranscodeLifetime, ATaskMadeBeforeTheLibrariesAreLoadedIsHarmless) {
    // Puts the process into the state of a program that creates its task objects before it loads
    // FFmpeg.
    FFLoader().UnloadLibs(AllLibs);
    { TCustomFFmpeg task; }
    // Other tests in the same process may rely on the libraries, so they are loaded again.
    ASSERT_TRUE(FFLoader().LoadLibs(EncoderLibs));
}

namespace {

TEST_F(Transcode, TasksRunSideBySideOnTheirOwnThreads) {
    std::string dir = FreshDir("parallel");
    std::vector<std::unique_ptr<TCustomFFmpeg>> tasks;
    // Counted up from three threads, so a plain int could lose an increment.
    std::atomic<int> ended{0};
    const char* outputs[] = {"a.mp4", "b.avi", "c.mkv"};
    // Three different containers with default codecs, so the tasks also use different encoders at
    // the same time.
    for (const char* name : outputs) {
        auto task = std::make_unique<TCustomFFmpeg>();
        ASSERT_GE(task->OpenInput(Src(), ""), 0);
        ASSERT_GE(task->OpenOutput(dir + name, ""), 0) << task->ErrorText();
        task->OnTerminate = [&] { ++ended; };
        tasks.push_back(std::move(task));
    }
    // Starting them in a loop of its own lets them overlap; waiting inside it would run one after
    // the other.
    for (auto& t : tasks)
        t->Start(true);
    for (auto& t : tasks)
        t->WaitFinished();
    // Relies on the termination callback having run by the time WaitFinished returns.
    EXPECT_EQ(ended, 3);
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        EXPECT_TRUE(tasks[i]->Completed()) << tasks[i]->ErrorText();
        EXPECT_NEAR(ProbeDouble(dir + outputs[i], "format=duration"), 2.0, 0.1);
    }
}

TEST_F(Transcode, AStalledNetworkInputIsAbandonedAfterTheReadTimeOut) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is left at 0, so the system picks a free one, which getsockname reads back.
    // Parallel test runs therefore cannot collide.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(fd, 4), 0); // connections complete in the backlog; nothing is ever sent
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/stalled.mp4";
    TCustomFFmpeg task;
    // Must be set before OpenInput, since it is the opening that hangs here, waiting for the
    // header of the file.
    task.Settings().read_timeout_ms = 500;
    auto t0 = std::chrono::steady_clock::now();
    int ret = task.OpenInput(url, "");
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    ::close(fd);
    EXPECT_LT(ret, 0);
    // Six times the timeout, to allow for a loaded machine and still show that the wait was cut
    // off.
    EXPECT_LT(ms, 3000);
    // The error names the address, so a user with several inputs knows which one did not answer.
    EXPECT_NE(task.ErrorText().find(url), std::string::npos) << task.ErrorText();
}

} // namespace

namespace {

TEST_F(Transcode, ShortestEndsWithTheShortestInput) {
    // One second of sound against two seconds of picture, so the two possible lengths are easy to
    // tell apart.
    std::string tone = MakeMedia("core-tone1s.wav", "-f lavfi -i sine=sample_rate=44100 -t 1");
    std::string dir = FreshDir("shortest");
    TResult r = Convert({{NoAudio(), ""}, {tone, ""}}, dir + "s.mp4", "-map 0:v -map 1:a -shortest");
    ASSERT_TRUE(r.completed) << r.error;
    EXPECT_NEAR(ProbeDouble(dir + "s.mp4", "stream=duration", "v:0"), 1.0, 0.1);
    // The same conversion without the option, to show that the shorter length above was due to
    // -shortest and not to the inputs.
    r = Convert({{NoAudio(), ""}, {tone, ""}}, dir + "l.mp4", "-map 0:v -map 1:a");
    ASSERT_TRUE(r.completed) << r.error;
    EXPECT_NEAR(ProbeDouble(dir + "l.mp4", "stream=duration", "v:0"), 2.0, 0.1);
}

} // namespace

namespace {

TEST_F(Transcode, ComplexGraphsTakeSeveralInputs) {
    std::string out = FreshDir("complex") + "stack.mp4";
    // hstack puts the pictures side by side and needs equal heights: 320 + 320 gives the width of
    // 640. The labelled result and the first input's sound are mapped by hand, which makes two
    // streams.
    TResult r = Convert({{Src(), ""}, {NoAudio(), ""}}, out,
                        "-filter_complex \"[0:v][1:v]hstack[v]\" -map [v] -map 0:a");
    ASSERT_TRUE(r.completed) << r.error;
    EXPECT_EQ(Probe(out, "stream=width", "v:0"), "640");
    EXPECT_EQ(Probe(out, "format=nb_streams"), "2");
    EXPECT_NEAR(ProbeDouble(out, "format=duration"), 2.0, 0.1);
}

} // namespace

namespace {

TEST_F(Transcode, ForcedKeyFramesAndVideoStatistics) {
    std::string dir = FreshDir("keyframes");
    std::string out = dir + "k.mp4";
    std::string stats = dir + "stats.log";
    // A key frame interval of 300 is longer than the 50 pictures, so past the first picture key
    // frames come only from the forced times.
    TResult r =
        Convert({{Src(), ""}}, out, "-an -c:v mpeg4 -g 300 -force_key_frames 0.5,1.2 -vstats_file " + stats);
    ASSERT_TRUE(r.completed) << r.error;
    std::string keys =
        RunCommand("ffprobe -v error -select_streams v -skip_frame nokey -show_entries frame=pts_time "
                   "-of csv=p=0 " +
                   ShellQuote(out));
    // Pictures are 0.04 s apart. None lies at 0.5, so the first one after it, number 13 at 0.52,
    // becomes the key frame; 1.2 is exactly picture 30.
    EXPECT_EQ(keys, "0.000000\n0.520000\n1.200000\n");
    std::string text = ReadText(stats);
    // The statistics file has one line per encoded picture.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 50);
    EXPECT_NE(text.find("type= I"), std::string::npos);

    // A quantiser matrix is 8 by 8, so three numbers instead of 64 must be refused while the
    // options are read.
    r = Convert({{Src(), ""}}, dir + "m.mp4", "-c:v mpeg4 -intra_matrix 1,2,3");
    EXPECT_LT(r.openResult, 0);
    EXPECT_NE(r.error.find("Syntax error in matrix"), std::string::npos) << r.error;
}

} // namespace

namespace {

TEST_F(Transcode, AttachmentsAreWrittenAndDumped) {
    std::string dir = FreshDir("attach");
    // The temporary stream is closed at the end of the statement, so the text is on disk when it
    // is attached.
    std::ofstream(dir + "notes.txt") << "attached text";
    std::string out = dir + "a.mkv";
    // Matroska stores a MIME type with each attachment, and none can be derived here with
    // certainty, so it is given as metadata of the attachment stream.
    TResult r =
        Convert({{Src(), ""}}, out, "-c copy -attach " + dir + "notes.txt -metadata:s:t mimetype=text/plain");
    ASSERT_TRUE(r.completed) << r.error;
    EXPECT_EQ(Probe(out, "stream_tags=filename", "t"), "notes.txt");

    std::string dumped = dir + "dumped.txt";
    TCustomFFmpeg task;
    // The attachment is written out while the input is opened, so the task needs neither an output
    // nor a start.
    ASSERT_GE(task.OpenInput(out, "-dump_attachment:t " + dumped), 0) << task.ErrorText();
    EXPECT_EQ(ReadText(dumped), "attached text");
}

} // namespace

namespace {

// The tone of each channel of a 16-bit file, in Hz, from its zero crossings; 0 for silence.
std::vector<double> ChannelTones(const std::string& file, int channels, double seconds) {
    // Decodes to bare interleaved 16-bit samples on standard output, so there is no header to
    // skip.
    std::string raw =
        RunCommand("ffmpeg -v error -nostdin -i " + ShellQuote(file) + " -f s16le -acodec pcm_s16le -");
    std::vector<double> tones(static_cast<std::size_t>(channels), 0.0);
    // Two bytes per sample, and one sample per channel in each frame.
    std::size_t frames = raw.size() / 2 / static_cast<std::size_t>(channels);
    for (int c = 0; c < channels; ++c) {
        int crossings = 0;
        int16_t prev = 0;
        for (std::size_t i = 0; i < frames; ++i) {
            int16_t v;
            // Copied out byte by byte because the buffer is made of chars and need not be aligned
            // for 16-bit access. Sample i of channel c starts at byte (i * channels + c) * 2.
            std::memcpy(
                &v, raw.data() + (i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)) * 2,
                2);
            // The first sample has no predecessor and is skipped. Zero counts as positive, so
            // silence has no crossings and gives exactly 0.
            if (i && ((prev < 0 && v >= 0) || (prev >= 0 && v < 0)))
                ++crossings;
            prev = v;
        }
        // A sine crosses zero twice per period: 880 crossings in one second are 440 Hz.
        tones[static_cast<std::size_t>(c)] = crossings / 2.0 / seconds;
    }
    return tones;
}

TEST_F(Transcode, MapChannelPicksAndSilencesChannels) {
    // A different tone in each channel, so that the test sees which one came through.
    std::string stereo =
        MakeMedia("core-two-tones.wav", "-f lavfi -i sine=f=440:sample_rate=44100:d=1 -f lavfi -i "
                                        "sine=f=1000:sample_rate=44100:d=1 -filter_complex amerge=inputs=2");
    ASSERT_EQ(Probe(stereo, "stream=channels", "a:0"), "2");
    std::vector<double> source = ChannelTones(stereo, 2, 1.0);
    // Makes sure of the source first, so a failure further down can be blamed on the channel
    // mapping.
    ASSERT_NEAR(source[0], 440, 5);
    ASSERT_NEAR(source[1], 1000, 5);

    std::string out = FreshDir("mapchannel") + "m.wav";
    // Each option adds one output channel in the order given. 0.0.1 means input 0, stream 0,
    // channel 1, and -1 stands for a silent channel.
    TResult r = Convert({{stereo, ""}}, out, "-map_channel 0.0.1 -map_channel -1 -map_channel 0.0.0");
    ASSERT_TRUE(r.completed) << r.error;
    ASSERT_EQ(Probe(out, "stream=channels", "a:0"), "3");
    std::vector<double> tones = ChannelTones(out, 3, 1.0);
    EXPECT_NEAR(tones[0], 1000, 5) << "the right channel first";
    EXPECT_EQ(tones[1], 0) << "then silence";
    EXPECT_NEAR(tones[2], 440, 5) << "then the left channel";

    // The source has channels 0 and 1 only, so channel 5 must be refused before anything is
    // converted.
    r = Convert({{stereo, ""}}, out, "-map_channel 0.0.5");
    EXPECT_LT(r.openResult, 0);
    EXPECT_EQ(r.error, "mapchan: invalid audio channel #0.0.5");
}

} // namespace

namespace {

// The engine logger's lines at a level and above while it lives.
class EngineLines {
public:
    // Sets up the process-wide logger and installs a callback that points to this object. Two of
    // these alive at once would take the callback from each other.
    explicit EngineLines(TLogLevel level) {
        TFFLogger& l = DefaultLogger();
        l.SetTriggerEventInMainThread(false);
        l.SetLogLevel(level);
        l.SetActive(true);
        l.SetOnLog([this](TFFBaseComponent*, std::uint32_t, TLogLevel, const std::string& msg) {
            // Lines may come from another thread than the one that searches them.
            std::lock_guard<std::mutex> g(lock_);
            lines_.push_back(msg);
        });
    }
    ~EngineLines() {
        // The callback holds a pointer to this object, so it is removed before the lines and the
        // lock are destroyed.
        DefaultLogger().SetOnLog(nullptr);
        DefaultLogger().SetLogLevel(llError);
    }
    // Returns a copy of the first line containing the text, or an empty string if there is none. A
    // copy stays valid when further lines arrive.
    std::string Find(const std::string& text) {
        std::lock_guard<std::mutex> g(lock_);
        for (const std::string& l : lines_)
            if (l.find(text) != std::string::npos)
                return l;
        return "";
    }

private:
    std::mutex lock_;
    std::vector<std::string> lines_;
};

TEST_F(Transcode, SubtitlesEndWhereTheNextBeginsWithFixSubDuration) {
    std::string dir = FreshDir("fix-sub-duration");
    // The first subtitle runs from 0 to 5 s and overlaps the second, which starts at 2 s; the
    // third stands clear of both.
    std::ofstream(dir + "in.srt") << "1\n00:00:00,000 --> 00:00:05,000\nfirst\n\n"
                                     "2\n00:00:02,000 --> 00:00:04,000\nsecond\n\n"
                                     "3\n00:00:06,000 --> 00:00:07,000\nthird\n";
    auto durations = [&](const std::string& out) {
        return RunCommand("ffprobe -v error -show_entries packet=duration_time -of csv=p=0 " +
                          ShellQuote(out));
    };
    // Without the option the durations pass through unchanged, overlap included, which gives the
    // comparison for the run below.
    ASSERT_TRUE(Convert({{dir + "in.srt", ""}}, dir + "plain.srt", "").completed);
    EXPECT_EQ(durations(dir + "plain.srt"), "5.000000\n2.000000\n1.000000\n");
    TResult r = Convert({{dir + "in.srt", "-fix_sub_duration"}}, dir + "fixed.srt", "");
    ASSERT_TRUE(r.completed) << r.error;
    // The first is cut where the second begins; the last, with nothing after it, is kept whole.
    EXPECT_EQ(durations(dir + "fixed.srt"), "2.000000\n2.000000\n1.000000\n");
}

TEST_F(Transcode, ReportLineCarriesTheQuantiserHistogramAndPsnr) {
    // Created before the conversion, because it catches only lines logged while it exists, and at
    // the information level, where the report line appears.
    EngineLines lines(llInfo);
    std::string out = FreshDir("report-psnr") + "p.mkv";
    // -q:v 3 fixes the quantiser, so the place of the one filled histogram entry is known in
    // advance.
    TResult r = Convert({{Src(), ""}}, out, "-an -c:v mpeg4 -q:v 3 -psnr -qphist");
    ASSERT_TRUE(r.completed) << r.error;
    // The number is padded to five characters, so this matches a report made after all 50
    // pictures.
    std::string line = lines.Find("frame=   50");
    ASSERT_FALSE(line.empty());
    // " L" + 32 hex digits of the histogram, then "PSNR=Y:.. U:.. V:.. *:.. "
    std::size_t at = line.find(" L");
    ASSERT_NE(at, std::string::npos) << line;
    std::string hist = line.substr(at + 2, 32);
    EXPECT_EQ(hist.find_first_not_of("0123456789ABCDEF"), std::string::npos) << line;
    // Every report saw quantiser 3, and no other.
    EXPECT_NE(hist[3], '0') << hist;
    // Leaves out the digit at index 3, which stands for quantiser 3. The other 31 must be zero.
    EXPECT_EQ(hist.substr(0, 3) + hist.substr(4), std::string(31, '0')) << hist;
    double psnr[4] = {};
    // 34 is the two characters of " L" plus the 32 digits, so scanning begins right at "PSNR". All
    // four values have to be found.
    ASSERT_EQ(std::sscanf(line.c_str() + at + 34, "PSNR=Y:%lf U:%lf V:%lf *:%lf ", &psnr[0], &psnr[1],
                          &psnr[2], &psnr[3]),
              4)
        << line;
    // The bounds catch a value that was never computed as well as the infinite one that identical
    // pictures would give.
    for (double v : psnr) {
        EXPECT_GT(v, 25.0) << line;
        EXPECT_LT(v, 80.0) << line;
    }
}

TEST_F(Transcode, IsyncSaysItDoesNothing) {
    // Listens from the warning level up, so a message logged as mere information would not be
    // found.
    EngineLines lines(llWarning);
    TCustomFFmpeg task;
    TOptionsContext o;
    // The option must be accepted, since old command lines contain it, and yet be reported.
    ASSERT_EQ(task.ParseOptions(&o, "-isync", "input file"), 0);
    EXPECT_NE(lines.Find("-isync is deprecated and does nothing"), "");
}

} // namespace

namespace {

// Written under "name.ext.part" (for the caller to rename once the task succeeded), an output
// is of the format of "name.ext".
TEST_F(Transcode, AnOutputUnderATemporaryNameHasItsFinalNamesFormat) {
    std::string dir = FreshDir("part-name");
    for (const char* name : {"o.mkv.part", "o.mp3.part"}) {
        // No -f is given, so the format has to come from the extension in front of ".part".
        TResult r = Convert({{Src(), ""}}, dir + name, "");
        ASSERT_TRUE(r.completed) << name << ": " << r.error;
        EXPECT_EQ(Probe(dir + name, "format=format_name"),
                  std::string(name).find("mkv") != std::string::npos ? "matroska,webm" : "mp3")
            << name;
    }
    // Without ".part" just "o" is left, which has no extension to go by, so the format cannot be
    // found. The error quotes the full name as it was given.
    TResult r = Convert({{Src(), ""}}, dir + "o.part", "");
    EXPECT_EQ(r.error, "Unable to find a suitable output format for '" + dir + "o.part'");
}

} // namespace
