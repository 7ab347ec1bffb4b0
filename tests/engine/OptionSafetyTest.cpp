// Option strings and files that try to do harm: values at the edges of their types, outputs
// that name an input, attachments that name a place. Each must fail with a clear text, or
// do only what it may.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "AVUtilStubs.h"

extern "C" {
#include <libavutil/cpu.h>
}
#include "FFmpeg.h"
#include "TestMedia.h"
#include "TranscodeSupport.h"
#include "ravel/FFLoad.h"

using namespace ravel;
using namespace ravel::test;
namespace fs = std::filesystem;

namespace {

// Every test below runs on this fixture, so none of them has to load the libraries itself.
class OptionSafety : public ::testing::Test {
protected:
    // ASSERT_TRUE returns from here when the load fails, so av_log_set_level is reached only once
    // the libraries are in. Logging is set to quiet because these tests provoke errors on purpose;
    // the texts they check come from the task or the exception.
    static void SetUpTestSuite() {
        ASSERT_TRUE(FFLoader().LoadLibs(EncoderLibs)) << FFLoader().LastErrorMessage();
        ff::av_log_set_level(AV_LOG_QUIET);
    }
};

// Binary mode keeps the bytes as they are, so two results can be compared directly. A file that
// cannot be opened gives an empty string, the same as an empty file.
std::string ReadAll(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Builds the 64 comma-separated coefficients of an 8x8 matrix: first, then 63 times 16.
// Matrix("0") is "0,16,16,...", so the length is right and a refusal can only be due to the
// leading coefficient.
std::string Matrix(const char* first) {
    std::string m = first;
    for (int i = 1; i < 64; ++i)
        m += ",16";
    return m;
}

// One option string and the outcome expected of it. The options are a std::string, not a literal,
// because the matrix rows are put together at run time.
struct THostileCase {
    // Also used as the test's name and in its folder's name, so it must be unique and made of
    // letters, digits and underscores.
    const char* name;
    std::string options;
    // An AVERROR value is compared exactly. The test body also sets -1 when OpenOutput throws, so
    // a row with -1 fits both a returned -1 and an exception.
    int code;               // 0: accepted
    const char* errorStart; // the error text begins with it
};

// GoogleTest finds this overload by the type of its argument and prints the row's name in failure
// messages instead of the bytes of the struct.
void PrintTo(const THostileCase& c, std::ostream* os) {
    *os << c.name;
}

// Opened as the output of a conversion (the parser and the stream set-up both see them).
const THostileCase kHostile[] = {
    {"empty_link_label", "-map \"[]\"", AVERROR(EINVAL), "Invalid output link label: []."},
    {"fs_int64_min", "-fs -9223372036854775808", 0, ""},
    {"frames_int64_min", "-frames:v -9223372036854775808", 0, ""},
    {"int64_overflow", "-fs 9223372036854775808", AVERROR(EINVAL), "Expected int64 for \"fs\""},
    {"vol_int64_min", "-vol -9223372036854775808", AVERROR(EINVAL),
     "The value for vol was -9223372036854775808 which is not within"},
    {"async_int64_min", "-async -9223372036854775808", AVERROR(EINVAL), "The value for async was"},
    {"t_microsecond_min", "-t_microsecond -9223372036854775808", AVERROR(EINVAL),
     "The value for t_microsecond was"},
    {"itsoffset_microsecond_max", "-itsoffset_microsecond 9223372036854775807", AVERROR(EINVAL),
     "The value for itsoffset_microsecond was"},
    {"timestart_huge", "-TimeStart 1e300", AVERROR(EINVAL), "The value for TimeStart was 1e300"},
    {"timestart_nan", "-TimeStart nan", AVERROR(EINVAL), "'nan' is not a valid floating point value"},
    {"timelength_inf", "-TimeLength inf", AVERROR(EINVAL), "'inf' is not a valid floating point value"},
    {"muxdelay_nan", "-muxdelay nan", AVERROR(EINVAL), "Expected float for \"muxdelay\" but found \"nan\""},
    {"float_overflow", "-muxpreload 1e300", AVERROR(EINVAL), "The value for muxpreload was 1e300"},
    {"ar_overflow", "-ar 99999999999", AVERROR(EINVAL), "The value for ar was 99999999999"},
    {"dc_int_min", "-dc -2147483648", AVERROR(EINVAL),
     "The value for dc was -2147483648 which is not within"},
    {"rc_override_q_int_min", "-c:v mpeg4 -rc_override 0,10,-2147483648", 0, ""},
    {"rc_override_overflow", "-c:v mpeg4 -rc_override 0,10,-2147483649", -1, "error parsing rc_override"},
    {"matrix_zero", "-c:v mpeg2video -intra_matrix " + Matrix("0"), -1, "Invalid coefficient 0 in matrix"},
    {"matrix_too_big", "-c:v mpeg2video -inter_matrix " + Matrix("256"), -1,
     "Invalid coefficient 256 in matrix"},
    {"matrix_short", "-c:v mpeg2video -intra_matrix 8,16", -1, "Syntax error in matrix \"8,16\" at coeff 1"},
};

class Hostile : public OptionSafety, public ::testing::WithParamInterface<THostileCase> {};

TEST_P(Hostile, FailsCleanlyOrIsHarmless) {
    const THostileCase& c = GetParam();
    TCustomFFmpeg task;
    // The input is opened without options and must succeed, so a failure further down belongs to
    // the output's options.
    ASSERT_GE(task.OpenInput(Src(), ""), 0);
    int ret;
    std::string error;
    // A refusal can come back as a negative result with ErrorText, or as an exception. Both are
    // brought into ret and error here, so one set of checks serves all rows.
    try {
        ret = task.OpenOutput(FreshDir(std::string("hostile-") + c.name) + "o.mkv", c.options);
        error = task.ErrorText();
    } catch (const std::exception& e) {
        ret = -1;
        error = e.what();
    }
    // An accepted row needs only a successful open. The conversion is never started, so nothing is
    // said here about what such a limit does to the output.
    if (c.code == 0) {
        EXPECT_GE(ret, 0) << error;
    } else {
        EXPECT_EQ(ret, c.code) << error;
        // rfind with position 0 can match only at the start, which makes this a prefix test. A row
        // may therefore stop before the part of the message that lists the allowed range.
        EXPECT_EQ(error.rfind(c.errorStart, 0), 0u) << "error text: " << error;
    }
}

// Without this generator the rows would be numbered. With it a single one can be run by name, such
// as Options/Hostile.FailsCleanlyOrIsHarmless/dc_int_min.
INSTANTIATE_TEST_SUITE_P(Options, Hostile, ::testing::ValuesIn(kHostile),
                         [](const auto& info) { return std::string(info.param.name); });

// -cpuflags can turn features off, never on: code for a feature the processor lacks would
// end the program on an illegal instruction.
TEST_F(OptionSafety, CpuFlagsOnlyNarrowWhatTheProcessorHas) {
    // -1 drops any forced set, so the next av_get_cpu_flags detects the processor's real features.
    // Without it, flags forced earlier in the process would pass for the real ones.
    ff::av_force_cpu_flags(-1);
    const int actual = ff::av_get_cpu_flags();
    TCustomFFmpeg task;
    TOptionsContext o;
    ASSERT_EQ(task.ParseOptions(
                  &o, "-cpuflags +mmx+sse+sse2+sse3+ssse3+sse4.1+sse4.2+avx+avx2+fma3+avx512+3dnow+xop+fma4",
                  "output file"),
              0)
        << task.ErrorText();
    // The mask keeps the bits that are set now but were not detected. With actual 0111, a result
    // of 0101 gives 0, while 1101 would leave 1000 and fail.
    EXPECT_EQ(ff::av_get_cpu_flags() & ~actual, 0) << "no feature the processor lacks";
    ASSERT_EQ(task.ParseOptions(&o, "-cpuflags -sse2", "output file"), 0);
    EXPECT_EQ(ff::av_get_cpu_flags() & AV_CPU_FLAG_SSE2, 0);
    // The forced flags hold for the whole process, so they are dropped again; otherwise later
    // tests would run without SSE2.
    ff::av_force_cpu_flags(-1);
    EXPECT_EQ(ff::av_get_cpu_flags(), actual);
}

TEST_F(OptionSafety, AnOutputNeverReplacesAnInput) {
    std::string dir = FreshDir("safety-same-file");
    std::string in = dir + "in.mp4";
    // A copy is put at risk here, never the source that the other tests share.
    fs::copy_file(Src(), in);
    fs::create_symlink(in, dir + "link.mp4");
    const std::string before = ReadAll(in);
    // Three spellings of one file: the same path, a symbolic link and a file: URL. Comparing the
    // strings would catch only the first.
    for (const std::string& out : {in, dir + "link.mp4", "file:" + in}) {
        // -y permits overwriting, so the refusal must come from the comparison with the input and
        // not from the file's existence.
        TResult r = Convert({{in, ""}}, out, "-y");
        EXPECT_LT(r.openResult, 0) << out;
        EXPECT_EQ(r.error, "Output " + out + " same as Input #0 - exiting");
        EXPECT_EQ(ReadAll(in), before) << out << ": the source is kept";
    }
}

TEST_F(OptionSafety, AnExistingOutputIsReplacedOnlyWithY) {
    std::string dir = FreshDir("safety-existing");
    std::string out = dir + "o.mp4";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the first conversion looks at the file.
    std::ofstream(out) << "kept";
    for (const char* options : {"", "-n"}) {
        TResult r = Convert({{Src(), ""}}, out, options);
        EXPECT_EQ(r.openResult, AVERROR(EEXIST)) << options;
        EXPECT_EQ(r.error, "File '" + out + "' already exists. Exiting.") << options;
        EXPECT_EQ(ReadAll(out), "kept") << options;
    }
    TResult both = Convert({{Src(), ""}}, out, "-y -n");
    EXPECT_EQ(both.error, "Error, both -y and -n supplied. Exiting.");
    TResult r = Convert({{Src(), ""}}, out, "-y");
    ASSERT_TRUE(r.completed) << r.error;
    // The text "kept" has no duration, so reading about 2 seconds shows that media has taken its
    // place.
    EXPECT_NEAR(ProbeDouble(out, "format=duration"), 2.0, 0.1);
}

// The stream records of an input that failed to open went with it: later options that look
// through every input's streams (the norm of -target, an unlabelled graph input) see only the
// inputs that are open.
TEST_F(OptionSafety, AFailedInputLeavesNothingBehind) {
    std::string dir = FreshDir("safety-failed-input");
    // size is what the probe prints, width and height on lines of their own. For -target dvd the
    // height shows the norm that was chosen: 576 lines is PAL, 480 would be NTSC.
    struct {
        const char* name;
        const char* options;
        const char* size;
    } cases[] = {
        {"target.mpg", "-target dvd", "720\n576"},
        {"graph.mkv", "-filter_complex scale=160:120 -c:v mpeg4", "160\n120"},
    };
    for (const auto& c : cases) {
        TCustomFFmpeg task;
        // The same task goes on after the exception. Opening the good file must then return 0, as
        // it would in a task that had seen no failure.
        EXPECT_THROW(task.OpenInput(Src(), "-c:a nosuchdecoder"), std::exception);
        EXPECT_EQ(task.InputCount(), 0);
        ASSERT_EQ(task.OpenInput(Src(), ""), 0) << task.ErrorText();
        ASSERT_GE(task.OpenOutput(dir + c.name, c.options), 0) << task.ErrorText();
        task.Start(false);
        ASSERT_TRUE(task.Completed()) << c.name << ": " << task.ErrorText();
        EXPECT_EQ(Probe(dir + c.name, "stream=width,height", "v:0"), c.size) << c.name;
    }
}

// An attachment's own "filename" tag names a file, not a place: only a plain name is taken,
// and it is written beside the output. What -attach reads is a bounded regular file.
TEST_F(OptionSafety, AttachmentsStayInTheirPlace) {
    std::string dir = FreshDir("safety-attach");
    std::ofstream(dir + "notes.txt") << "attached text";
    // Makes a copy of the source with notes.txt attached under the given tag. The ffmpeg program
    // writes the tag as it stands, so the names reach the engine through a real file.
    auto withTag = [&](const std::string& name, const std::string& tag) {
        std::string out = dir + name;
        RunCommand("ffmpeg -nostdin -v quiet -y -i " + ShellQuote(Src()) + " -attach " +
                   ShellQuote(dir + "notes.txt") +
                   " -metadata:s:t mimetype=text/plain -metadata:s:t filename=" + ShellQuote(tag) +
                   " -c copy " + ShellQuote(out));
        return out;
    };
    // A folder apart from the inputs and from the working folder, so finding dumped.txt in it
    // shows that the place was taken from the output.
    std::string outDir = dir + "out/";
    fs::create_directories(outDir);
    // left over by an engine that wrote where the tags said
    for (const char* stale : {"/tmp/ravel-escaped.txt", "dumped.txt"})
        fs::remove(stale);
    // One tag climbs out of its folder and one is absolute. The last, "..", has no separator at
    // all but still names a folder, so looking for slashes alone would not be enough.
    for (const char* tag : {"../escaped.txt", "/tmp/ravel-escaped.txt", ".."}) {
        TCustomFFmpeg task;
        std::string source = withTag("tag.mkv", tag);
        try {
            EXPECT_LT(task.OpenInput(source, "-dump_attachment:t \"\""), 0) << tag;
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), std::string("The 'filename' tag \"") + tag +
                                                 "\" of stream #0:2 is not a plain file name.");
        }
        EXPECT_FALSE(fs::exists(dir + "escaped.txt")) << tag;
        EXPECT_FALSE(fs::exists("/tmp/ravel-escaped.txt")) << tag;
    }
    {
        TCustomFFmpeg task;
        ASSERT_GE(task.OpenInput(withTag("plain.mkv", "dumped.txt"), "-dump_attachment:t \"\""), 0)
            << task.ErrorText();
        // Looked at between the two opens: with no output yet there is no place to write to, so
        // the file must not have appeared.
        EXPECT_FALSE(fs::exists("dumped.txt")) << "not in the working folder";
        ASSERT_GE(task.OpenOutput(outDir + "o.mkv", "-c copy"), 0) << task.ErrorText();
        // The attachment is on disk as soon as the output is open; the conversion itself is not
        // started.
        EXPECT_EQ(ReadAll(outDir + "dumped.txt"), "attached text");
    }

    std::string big = dir + "big.bin";
    // Creates the empty file, since resize_file works only on one that exists.
    std::ofstream(big).flush();
    // 65 MiB is 68157440 bytes, one MiB above the limit of 64 that the error text names.
    fs::resize_file(big, 65u * 1024 * 1024); // sparse: nothing is written
    // /dev/zero never comes to an end, and as a device it has no length to hold against a limit,
    // so it has to be refused by its kind.
    struct {
        std::string path;
        std::string error;
    } refused[] = {
        {"/dev/zero", "Attachment /dev/zero is not a regular file."},
        {big, "Attachment " + big + " is larger than 64 MiB."},
    };
    for (const auto& c : refused) {
        TResult r = Convert({{Src(), ""}}, dir + "a.mkv", "-c copy -attach " + c.path);
        EXPECT_LT(r.openResult, 0) << c.path;
        EXPECT_EQ(r.error, c.error);
    }
}

} // namespace
