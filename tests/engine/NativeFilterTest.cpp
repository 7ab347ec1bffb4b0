/*
 * Checks the native eq and hue video filters from the formula up to a full conversion. The static
 * formulas are first compared with known numbers; after that, filters are created by name,
 * initialised from a colon-separated string and run in place on frames of noise or of a test
 * pattern. Since Process overwrites its frame, tests keep a deep copy to compare with. Messages
 * are checked through LogCapture, which must exist before the call that logs. The libraries have
 * to be loaded before the filters are registered, and both are done once for the whole suite.
 */
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

#include <gtest/gtest.h>

#include "AVUtilStubs.h"
#include "FFUtils.h"
#include "FFmpeg.h"
#include "LogCapture.h"
#include "TestMedia.h"
#include "ravel/EngineError.h"
#include "ravel/FFLoad.h"
#include "vf_eq.h"
#include "vf_hue.h"

using namespace ravel;

namespace {

class NativeFilterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(FFLoader().LoadLibs(EncoderLibs)) << FFLoader().LastErrorMessage();
        // With false a failed registration throws an EngineError; with true it returns false.
        // RegistrationNeedsTheLibraries checks both.
        ASSERT_TRUE(RegisterEqFilter(false));
        ASSERT_TRUE(RegisterHueFilter(false));
    }

    // For arguments that must be accepted. Tests of bad arguments create the filter themselves,
    // because a failed Init is what they expect.
    static std::unique_ptr<TNativeVideoFilter> Make(const char* name, const std::string& args) {
        auto filter = CreateNativeVideoFilter(name);
        EXPECT_NE(filter, nullptr) << name;
        std::string error;
        EXPECT_TRUE(filter->Init(args, error)) << error;
        return filter;
    }
};

struct FrameDeleter {
    // av_frame_free wants the address of the pointer so that it can null it; the by-value
    // parameter provides one.
    void operator()(AVFrame* f) const { ff::av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// A frame of noise: every plane filled, so a plane that should stay shows any change.
FramePtr NoiseFrame(AVPixelFormat format, int width, int height, unsigned seed = 1) {
    FramePtr frame(ff::av_frame_alloc());
    frame->format = format;
    frame->width = width;
    frame->height = height;
    // Format and size must be set first, because the allocation is worked out from them.
    EXPECT_EQ(ff::av_frame_get_buffer(frame.get(), 0), 0);
    std::mt19937 random(seed);
    // Runs over whole buffers, row padding included, and stops at the first missing one, so packed
    // formats with a single buffer work too. The fixed seed makes each run see the same noise.
    for (int p = 0; p < 4 && frame->buf[p]; ++p)
        for (std::size_t i = 0; i < frame->buf[p]->size; ++i)
            frame->buf[p]->data[i] = static_cast<std::uint8_t>(random());
    return frame;
}

// One picture of the test pattern as the decoder would hand it over.
FramePtr PatternFrame() {
    std::string raw =
        test::MakeMedia("filter_pattern_96x64.yuv",
                        "-f lavfi -i testsrc2=size=96x64 -frames:v 1 -pix_fmt yuv420p -f rawvideo");
    std::ifstream in(raw, std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // One 4:2:0 picture: 6144 luma bytes and two chroma planes of 1536 make 9216.
    EXPECT_EQ(bytes.size(), 96u * 64 * 3 / 2);
    FramePtr frame(ff::av_frame_alloc());
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = 96;
    frame->height = 64;
    EXPECT_EQ(ff::av_frame_get_buffer(frame.get(), 0), 0);
    // The file holds the planes back to back: U starts at 6144 and V at 6144 * 5 / 4 = 7680.
    const std::uint8_t* src[4] = {bytes.data(), bytes.data() + 96 * 64, bytes.data() + 96 * 64 * 5 / 4,
                                  nullptr};
    int srcLines[4] = {96, 48, 48, 0};
    // The file's rows are packed, while the frame's rows may be padded, so the copy needs both
    // sets of line sizes.
    ff::av_image_copy(frame->data, frame->linesize, src, srcLines, AV_PIX_FMT_YUV420P, 96, 64);
    return frame;
}

// The visible samples of plane p (w×h of that plane), row by row.
std::vector<std::uint8_t> Plane(const AVFrame* f, int p, int w, int h) {
    std::vector<std::uint8_t> out;
    for (int y = 0; y < h; ++y)
        out.insert(out.end(), f->data[p] + y * f->linesize[p], f->data[p] + y * f->linesize[p] + w);
    return out;
}

// A deep copy with buffers of its own. A reference from av_frame_clone would share the pixels, and
// an in-place filter could then change the copy being compared with.
FramePtr Clone(const AVFrame* f) {
    FramePtr copy(ff::av_frame_alloc());
    copy->format = f->format;
    copy->width = f->width;
    copy->height = f->height;
    EXPECT_EQ(ff::av_frame_get_buffer(copy.get(), 0), 0);
    EXPECT_EQ(ff::av_frame_copy(copy.get(), f), 0);
    return copy;
}

struct PlaneSizes {
    int cw, ch;
};
PlaneSizes ChromaSize(const AVFrame* f) {
    int sw = 0, sh = 0;
    ff::av_pix_fmt_get_chroma_sub_sample(static_cast<AVPixelFormat>(f->format), &sw, &sh);
    // Rounds up, as FFmpeg does for odd sizes: 37x23 with both directions halved gives 19x12
    // chroma samples, so the last column and row are covered.
    return {AV_CEIL_RSHIFT(f->width, sw), AV_CEIL_RSHIFT(f->height, sh)};
}

} // namespace

// Contrast 100 doubles the slope: 100 is 28 below 128 and comes out as 71, 56 below 127. Contrast
// -100 flattens everything to 127. With 50/-50 the slope is one half, so 0 gives 191 and 100 gives
// 241, and 255 would pass the top and is clamped. Neutral settings still turn 128 into 127, so the
// formula is not an identity.
TEST_F(NativeFilterTest, EqFormulaOnKnownSamples) {
    struct Case {
        int brightness, contrast, in, out;
    } cases[] = {
        {0, 0, 128, 127},    {100, 0, 0, 255},    {-100, 0, 255, 0}, {0, 100, 128, 127},  {0, 100, 100, 71},
        {0, 100, 200, 255},  {0, 100, 64, 0},     {0, -100, 3, 127}, {0, -100, 250, 127}, {50, -50, 0, 191},
        {50, -50, 100, 241}, {50, -50, 255, 255}, {-30, 20, 16, 0},  {-30, 20, 235, 178},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TEqFilter::Map(c.brightness, c.contrast, static_cast<std::uint8_t>(c.in)), c.out)
            << c.brightness << "/" << c.contrast << " on " << c.in;
}

// The factors are sine and cosine scaled by the saturation, with 65536 standing for 1.0, and hue
// 100 means 180 degrees. Chroma turns around 128: for the quarter turn, U 200 and V 50 are +72 and
// -78, which become +78 and +72, so 206 and 200. In the clamped case 250 is +122, doubled to 372,
// and ends at 255.
TEST_F(NativeFilterTest, HueFormulaOnKnownSamples) {
    struct Case {
        int hue, saturation, s, c;
        int u, v, outU, outV;
    } cases[] = {
        {0, 0, 0, 65536, 200, 50, 200, 50},     // identity
        {0, -100, 0, 0, 200, 50, 128, 128},     // grey
        {100, 0, 0, -65536, 200, 50, 56, 206},  // half turn mirrors the chroma
        {50, 0, 65536, 0, 200, 50, 206, 200},   // quarter turn
        {0, 100, 0, 131072, 150, 100, 172, 72}, // double saturation
        {0, 100, 0, 131072, 250, 5, 255, 0},    // clamped
    };
    for (const Case& c : cases) {
        int s, co;
        THueFilter::Factors(c.hue, c.saturation, s, co);
        EXPECT_EQ(s, c.s) << c.hue << "/" << c.saturation;
        EXPECT_EQ(co, c.c) << c.hue << "/" << c.saturation;
        std::uint8_t u = static_cast<std::uint8_t>(c.u), v = static_cast<std::uint8_t>(c.v);
        // Map changes u and v in place, so the table's values are copied into bytes first.
        THueFilter::Map(s, co, u, v);
        EXPECT_EQ(u, c.outU) << c.hue << "/" << c.saturation;
        EXPECT_EQ(v, c.outV) << c.hue << "/" << c.saturation;
    }
}

// The eq formula would move samples by one even at 0:0, so the filter has to skip such frames
// rather than run the formula over them.
TEST_F(NativeFilterTest, ZeroSettingsPassFramesUnchanged) {
    for (const char* name : {"nativeeq", "nativehue"}) {
        FramePtr frame = PatternFrame();
        FramePtr before = Clone(frame.get());
        // Kept to show that the frame still uses the same buffer afterwards, not an equal copy.
        const std::uint8_t* data = frame->data[0];
        auto filter = Make(name, "0:0");
        filter->Process(frame.get());
        EXPECT_EQ(frame->data[0], data) << name; // not even copied
        for (int p = 0; p < 3; ++p) {
            int w = p ? 48 : 96, h = p ? 32 : 64;
            EXPECT_EQ(Plane(frame.get(), p, w, h), Plane(before.get(), p, w, h)) << name << " plane " << p;
        }
    }
}

// Every listed layout, odd sizes: the filter touches exactly its planes at the
// subsampled size.
TEST_F(NativeFilterTest, FiltersWorkOnTheirPlanesOfEveryLayout) {
    for (AVPixelFormat format : NativeFilterPixelFormats()) {
        SCOPED_TRACE(ff::av_get_pix_fmt_name(format));
        // Odd sizes make the rounding matter: a filter that rounded chroma down would miss the
        // last column or row of subsampled planes.
        FramePtr grey = NoiseFrame(format, 37, 23);
        FramePtr before = Clone(grey.get());
        auto [cw, ch] = ChromaSize(grey.get());
        // Saturation -100 turns any chroma sample into 128, so one skipped sample of the noise
        // lowers the count below.
        Make("nativehue", "0:-100")->Process(grey.get());
        EXPECT_EQ(Plane(grey.get(), 0, 37, 23), Plane(before.get(), 0, 37, 23));
        for (int p = 1; p <= 2; ++p) {
            std::vector<std::uint8_t> chroma = Plane(grey.get(), p, cw, ch);
            EXPECT_EQ(std::count(chroma.begin(), chroma.end(), 128), cw * ch) << "plane " << p;
        }
        // The one layout here whose fourth plane is compared: alpha must come through the hue
        // filter untouched.
        if (format == AV_PIX_FMT_YUVA420P) {
            EXPECT_EQ(Plane(grey.get(), 3, 37, 23), Plane(before.get(), 3, 37, 23));
        }

        FramePtr bright = NoiseFrame(format, 37, 23, 2);
        FramePtr before2 = Clone(bright.get());
        // Brightness 100 lifts even a 0 to 255, so all 37 * 23 = 851 luma samples must reach the
        // top while chroma stays as it was.
        Make("nativeeq", "100:0")->Process(bright.get());
        std::vector<std::uint8_t> luma = Plane(bright.get(), 0, 37, 23);
        EXPECT_EQ(std::count(luma.begin(), luma.end(), 255), 37 * 23);
        for (int p = 1; p <= 2; ++p)
            EXPECT_EQ(Plane(bright.get(), p, cw, ch), Plane(before2.get(), p, cw, ch)) << "plane " << p;
    }
}

TEST_F(NativeFilterTest, EqMapsEveryLumaSampleOfAPicture) {
    FramePtr frame = PatternFrame();
    FramePtr before = Clone(frame.get());
    Make("nativeeq", "-30:20")->Process(frame.get());
    std::vector<std::uint8_t> in = Plane(before.get(), 0, 96, 64), out = Plane(frame.get(), 0, 96, 64);
    int wrong = 0;
    // Map itself is checked against fixed numbers above; this covers the walk over a real
    // picture's rows and columns.
    for (std::size_t i = 0; i < in.size(); ++i)
        wrong += out[i] != TEqFilter::Map(-30, 20, in[i]);
    EXPECT_EQ(wrong, 0);
}

TEST_F(NativeFilterTest, OutOfRangeValuesAreClampedWithAMessage) {
    struct Case {
        const char* name;
        const char* args;
        const char* message;
        int first, second;
    } cases[] = {
        {"nativeeq", "150:0", "Invalid brightness value 150, force to 100\n", 100, 0},
        {"nativeeq", "0:-101", "Invalid contrast value -101, force to -100\n", 0, -100},
        {"nativehue", "-200:5", "Invalid hue value -200, force to -100\n", -100, 5},
        {"nativehue", "7:300", "Invalid saturation value 300, force to 100\n", 7, 100},
    };
    for (const Case& c : cases) {
        // Created before the filter because the message comes from Init. A new capture for each
        // case starts with an empty list, so the count of 1 belongs to that case.
        test::LogCapture log;
        auto filter = Make(c.name, c.args);
        // The created filter is returned as the base type; the two clamped values are read through
        // TValuePairFilter.
        auto* pair = dynamic_cast<TValuePairFilter*>(filter.get());
        ASSERT_NE(pair, nullptr);
        EXPECT_EQ(pair->First(), c.first);
        EXPECT_EQ(pair->Second(), c.second);
        EXPECT_EQ(log.Count(c.message, AV_LOG_ERROR), 1) << log.All();
    }
    // Brightness 150 works as 100.
    FramePtr frame = NoiseFrame(AV_PIX_FMT_YUV420P, 16, 16);
    Make("nativeeq", "150:0")->Process(frame.get());
    std::vector<std::uint8_t> luma = Plane(frame.get(), 0, 16, 16);
    EXPECT_EQ(std::count(luma.begin(), luma.end(), 255), 256);
}

TEST_F(NativeFilterTest, UnreadableArgumentsFailInitialisation) {
    // A real address in this process that was never published. Init must refuse it instead of
    // reading through a number taken from a string.
    int unpublished = 0;
    // The string holds up to four fields: two values, then two addresses, where 0 stands for no
    // address. A fifth field is an error, and so is a number too large for an int.
    struct Case {
        std::string args;
        std::string message;
    } cases[] = {
        {"abc:0", "failed to parsing parameters: 'abc' is not a valid integer value\n"},
        {"10:", "failed to parsing parameters: '' is not a valid integer value\n"},
        {"1:2:x:0", "failed to parsing parameters: 'x' is not a valid integer value\n"},
        {"1:2:0:0:5", "failed to parsing parameters: too many fields"},
        {"99999999999:0", "failed to parsing parameters: '99999999999' is not a valid integer value\n"},
        {"1:2:" + std::to_string(reinterpret_cast<std::intptr_t>(&unpublished)) + ":0",
         "is not the address of a published value"},
    };
    for (const Case& c : cases) {
        test::LogCapture log;
        auto filter = CreateNativeVideoFilter("nativeeq");
        std::string error;
        EXPECT_FALSE(filter->Init(c.args, error)) << c.args;
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(log.Count(c.message, AV_LOG_ERROR), 1) << c.args << "\n" << log.All();
    }
    // No arguments, or only the first value: the rest are 0.
    for (const char* args : {"", "12"}) {
        auto filter = CreateNativeVideoFilter("nativehue");
        std::string error;
        EXPECT_TRUE(filter->Init(args, error)) << args << ": " << error;
    }
}

// The host changes its published ints while frames run; each frame follows them.
TEST_F(NativeFilterTest, PublishedHostValuesAreFollowedLive) {
    int brightness = 0, contrast = 0;
    // Publishing is what lets Init accept these addresses in the argument string, where they are
    // written as decimal numbers.
    PublishFilterValue(&brightness);
    PublishFilterValue(&contrast);
    auto filter = Make("nativeeq", "0:0:" + std::to_string(reinterpret_cast<std::intptr_t>(&brightness)) +
                                       ":" + std::to_string(reinterpret_cast<std::intptr_t>(&contrast)));
    test::LogCapture log;
    FramePtr frame = NoiseFrame(AV_PIX_FMT_YUV420P, 16, 16);
    FramePtr before = Clone(frame.get());
    // Both host values are 0 here, so the first frame must pass unchanged.
    filter->Process(frame.get());
    EXPECT_EQ(Plane(frame.get(), 0, 16, 16), Plane(before.get(), 0, 16, 16));

    // A plain write to the variable, with no call to the filter: the next Process has to pick it
    // up by itself.
    brightness = -100;
    filter->Process(frame.get());
    // A second frame with the same value stays black and must not log the change again, which the
    // count of 1 below relies on.
    filter->Process(frame.get());
    std::vector<std::uint8_t> luma = Plane(frame.get(), 0, 16, 16);
    EXPECT_EQ(std::count(luma.begin(), luma.end(), 0), 256);
    EXPECT_EQ(log.Count("brightness:-100, contrast:0\n", AV_LOG_DEBUG), 1); // once per change

    brightness = 150; // out of range from the host: clamped on every frame
    filter->Process(frame.get());
    luma = Plane(frame.get(), 0, 16, 16);
    // The frame was all 0 before this step, so 255 everywhere shows that 150 acted as 100.
    EXPECT_EQ(std::count(luma.begin(), luma.end(), 255), 256);
    EXPECT_EQ(log.Count("Invalid brightness value 150, force to 100\n", AV_LOG_ERROR), 1);
    // The ints end with this function, so their addresses are withdrawn before they go out of
    // scope.
    WithdrawFilterValue(&brightness);
    WithdrawFilterValue(&contrast);
}

TEST_F(NativeFilterTest, OtherPixelFormatsPassUnchanged) {
    test::LogCapture log;
    FramePtr frame = NoiseFrame(AV_PIX_FMT_RGB24, 8, 8);
    FramePtr before = Clone(frame.get());
    auto filter = Make("nativehue", "20:20");
    // Two frames, yet a single message is expected: the unsupported format is reported once, not
    // per frame.
    filter->Process(frame.get());
    filter->Process(frame.get());
    // RGB24 is one packed plane of 3 bytes per pixel, so 8 pixels make rows of 24 bytes.
    EXPECT_EQ(Plane(frame.get(), 0, 24, 8), Plane(before.get(), 0, 24, 8));
    EXPECT_EQ(log.Count("pixel format rgb24", AV_LOG_ERROR), 1);
}

TEST_F(NativeFilterTest, RegistrationNeedsTheLibraries) {
    FFLoader().UnloadLibs(AllLibs);
    EXPECT_FALSE(RegisterEqFilter(true));
    EXPECT_FALSE(RegisterHueFilter(true));
    try {
        RegisterHueFilter(false);
        // Reached only if the call above did not throw.
        ADD_FAILURE() << "no error raised";
    } catch (const EngineError& e) {
        EXPECT_STREQ(
            e.what(),
            "Failed to register video filter. It requires several private APIs of ffmpeg libraries.");
    }
    // Set-up runs once per suite, so the libraries must be loaded again here for the tests that
    // follow.
    ASSERT_TRUE(FFLoader().LoadLibs(EncoderLibs));
}

// Through a conversion's "-vf": the core runs the filters on the decoded pictures.
TEST_F(NativeFilterTest, ConversionRunsTheFiltersOfTheVideoChain) {
    std::string source =
        test::MakeMedia("filter_source.mp4", "-f lavfi -i testsrc2=size=96x64:rate=25:duration=1 "
                                             "-c:v mpeg4 -q:v 2");
    std::string dir = test::FreshDir("filter_conversion");
    // Runs one complete conversion to raw yuv420p, so that the output is nothing but samples and
    // can be compared byte by byte.
    auto convert = [&](const std::string& name, const std::string& vf) {
        std::string out = dir + name;
        TCustomFFmpeg task;
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this lambda
        // returns the bytes.
        EXPECT_GE(task.OpenInput(source, ""), 0) << task.ErrorText();
        EXPECT_GE(task.OpenOutput(out, vf + " -f rawvideo -pix_fmt yuv420p"), 0) << task.ErrorText();
        // The output is read right after this call, without a wait, so Start(false) must not
        // return before the conversion has ended.
        task.Start(false);
        EXPECT_TRUE(task.Completed() && !task.Failed()) << task.ErrorText();
        std::ifstream in(out, std::ios::binary);
        return std::vector<std::uint8_t>{std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>()};
    };
    const std::size_t frameBytes = 96 * 64 * 3 / 2, lumaBytes = 96 * 64;
    std::vector<std::uint8_t> plain = convert("plain.yuv", "");
    ASSERT_EQ(plain.size(), 25 * frameBytes);
    // Neutral settings inside the chain must give the same bytes as no filter at all.
    EXPECT_EQ(convert("eq0.yuv", "-vf nativeeq=0:0"), plain);

    std::vector<std::uint8_t> grey = convert("grey.yuv", "-vf nativehue=0:-100");
    ASSERT_EQ(grey.size(), plain.size());
    std::size_t chromaNot128 = 0, lumaChanged = 0;
    for (std::size_t f = 0; f < 25; ++f) {
        for (std::size_t i = 0; i < frameBytes; ++i) {
            // Each frame is 9216 bytes with its 6144 luma bytes first, so sample 6144 of frame 1,
            // its first U, is at 15360.
            std::size_t at = f * frameBytes + i;
            if (i < lumaBytes)
                lumaChanged += grey[at] != plain[at];
            else
                chromaNot128 += grey[at] != 128;
        }
    }
    EXPECT_EQ(chromaNot128, 0u);
    EXPECT_EQ(lumaChanged, 0u);

    std::vector<std::uint8_t> dark = convert("dark.yuv", "-vf nativeeq=-30:20");
    ASSERT_EQ(dark.size(), plain.size());
    std::size_t wrong = 0;
    // Covers the first picture's luma, comparing the chain's result with the formula applied to
    // the unfiltered output.
    for (std::size_t i = 0; i < lumaBytes; ++i)
        wrong += dark[i] != TEqFilter::Map(-30, 20, plain[i]);
    EXPECT_EQ(wrong, 0u);
}
