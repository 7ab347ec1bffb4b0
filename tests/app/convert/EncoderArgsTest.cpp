// The option strings built for tasks and profiles: the rule tables case by case, then a
// few typical profiles run through the ffmpeg tool on real clips and checked with ffprobe.
#include "convert/EncoderArgs.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cmath>
#include <functional>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "TestMedia.h"
#include "core/EncoderQuality.h"
#include "core/NumberText.h"
#include "core/ProfileCatalogue.h"
#include "platform/IniFile.h"
#include "ravel/FFLoad.h"

namespace {

using TSetup = std::function<void(TTask&, TArgsSettings&)>;

// A probed 640x480 4:3 AVI (MPEG-4 video, stereo MP3 audio), as the adding step leaves it.
void SourceAvi(TTask& t) {
    // Every case starts from this task, so the expected strings depend on these numbers: the
    // 2000000 us duration gives "-t 2", the 640x480 size with aspect 1.3333 decides where bars go,
    // and the mp3 and mpeg4 codecs decide what can be copied. Changing a value here shifts results
    // in many tests at once.
    t.SourcePath = "/media/clip.avi";
    t.SrcExt = "AVI";
    t.OutputName = t.OutputNameW = "clip_avi_Output_1";
    t.ProfileName = "Profile";
    // With 999 the aspect comes from SrcAspectText. The one case that sets 1 gets 16:9 even though
    // the text still says 1.3333.
    t.WideFlag = 999;
    t.SrcWidth = t.SrcWidth2 = 640;
    t.SrcHeight = t.SrcHeight2 = 480;
    t.SrcAspectText = "1.3333";
    t.SrcFrameRate = 25;
    t.SrcVideoCodec = "mpeg4";
    t.SrcVideoBitrate = 1000000;
    t.SrcAudioCodec = "mp3";
    t.SrcSampleRate = 48000;
    t.SrcChannels = 2;
    t.SrcAudioBitrate = 128000;
    t.VideoStreamCount = 1;
    t.AudioStreamCount = 1;
    // The number after the last comma is the stream index used for "-map", here 0:1. It is not the
    // position in the list, which AudioIndex holds.
    t.AudioTracks = QStringList{"English mp3, 48000 Hz, stereo,1"};
    // The last entry stands for a subtitle file loaded by the user. With this list SubtitleIndex 1
    // therefore means a loaded file, while lists that put "English,2" in between make index 1 a
    // stream of the source.
    t.SubtitleTracks = QStringList{"Disabled", "Add subtitle"};
    t.DurationUs = t.TrimEndUs = 2000000;
    // Leaves the volume unset; an encoded track then gets "-vol 256", and a copied one gets no
    // volume option.
    t.OutVolume = -1;
}

// A profile with every rate automatic, as the catalogue applies it.
void Profile(TTask& t, const char* ext, int w, int h, const char* venc, const char* aenc) {
    // A width and height of -1 keep the source's size, 0 by 0 makes an audio-only profile, and the
    // encoder text "-1" leaves the choice to the container. Fields not set here, such as Quality,
    // Speed or TwoPass, keep their defaults, which add nothing to the options.
    t.Out.Ext = ext;
    t.Out.Width = w;
    t.Out.Height = h;
    t.Out.VideoEncoder = venc;
    t.Out.AudioEncoder = aenc;
    t.Out.Video_Bitrate = -1;
    t.Out.Frame_Rate = -1;
    t.Out.Sample_Rate = -1;
    t.Out.Audio_Bitrate = -1;
    t.Out.Channels = -1;
}

// The extra setup runs after Profile, because Profile resets the rates to -1: a case that sets
// Video_Bitrate to 1500000 would lose it in the other order. The lambda copies the pointers, not
// the texts, so the arguments must outlive it, as string literals do.
TSetup WithProfile(const char* ext, int w, int h, const char* venc, const char* aenc, TSetup more = {}) {
    return [=](TTask& t, TArgsSettings& s) {
        Profile(t, ext, w, h, venc, aenc);
        if (more)
            more(t, s);
    };
}

// Same container, size and rates as an H.264/AAC MP4 source: nothing to re-encode.
void SourceMp4(TTask& t) {
    // Only the path, extension and codecs change. Size, rates and duration stay as SourceAvi wrote
    // them, so this must run after SourceAvi and describes a clip of 640x480 with 128000 b/s
    // audio.
    t.SourcePath = "/media/clip.mp4";
    t.SrcExt = "MP4";
    t.SrcVideoCodec = "h264";
    t.SrcAudioCodec = "aac";
}

// The task is kept next to the options because the builder also writes into it: resolved sizes,
// normalised encoder names and HasEffects are read from here.
struct TBuilt {
    bool built = false;
    ravel::TOutputOptions out;
    TArgsRunState run;
    TTask task;
};

// Each call starts with a new task and a new run state, so no file name, merge counter or thread
// total carries over from one case to the next. The settings come by value for the same reason: a
// setup may change them without touching the caller's.
TBuilt Build(const TSetup& setup, TArgsSettings settings = {}) {
    TBuilt r;
    SourceAvi(r.task);
    // Both folders are set before the setup runs, which replaces whatever the caller passed in but
    // lets the setup override them. A test that needs a real data folder has to set it inside its
    // setup. With no such folder on disk no name is taken, so the expected paths carry no
    // "_(new_1)".
    settings.OutputFolder = "/nonexistent-out";
    settings.DataFolder = "/nonexistent-data";
    setup(r.task, settings);
    r.built = BuildOutputOptions(r.task, settings, r.run, r.out);
    return r;
}

// Token-aware: "-r 23.97" is not found inside "-r 23.976".
bool HasOption(const QString& options, const QString& option) {
    // The blanks added at both ends let the first and last options match as well. Since
    // simplified() folds runs of blanks into one, the option looked for must be written with
    // single blanks; it may span several tokens, as in "-tag:v DIVX -vstrict unofficial".
    return (QLatin1Char(' ') + options.simplified() + QLatin1Char(' '))
        .contains(QLatin1Char(' ') + option + QLatin1Char(' '));
}

class EncoderArgs : public ::testing::Test {
protected:
    // The builder tests need the encoder libraries loaded. A fatal failure in SetUp makes gtest
    // skip the test body, so a missing library is reported once with the loader's message and not
    // as a row of wrong options. Tests declared with plain TEST work on text alone and do without
    // it.
    void SetUp() override {
        ASSERT_TRUE(ravel::FFLoader().LoadLibs(ravel::EncoderLibs)) << ravel::FFLoader().LastErrorMessage();
    }
};

struct TOptionCase {
    const char* name;
    TSetup setup;
    // These are matched as whole tokens through HasOption, so the value has to be complete: "-b:v
    // 320" would not match "-b:v 3200k".
    std::vector<const char*> has;
    // These are plain substrings, which lets "-b:v" rule out the option with whatever value. Short
    // names need a trailing blank: "-t " must not hit "-target", nor "-r " a longer option that
    // begins the same way.
    std::vector<const char*> hasNot = {};
    const char* fileName = nullptr; // expected output path, when the case is about naming
};

// The assertion in the loop returns from this function only. A case that fails to build ends its
// own table, and the calling test goes on with its next statement; a missing or unexpected option
// is recorded and the loop continues.
void CheckCases(const std::vector<TOptionCase>& cases, const TArgsSettings& settings = {}) {
    for (const TOptionCase& c : cases) {
        SCOPED_TRACE(c.name);
        TBuilt r = Build(c.setup, settings);
        ASSERT_TRUE(r.built);
        const QString o = QString::fromStdString(r.out.Options);
        for (const char* option : c.has)
            EXPECT_TRUE(HasOption(o, option)) << "missing " << option << " in" << o.toStdString();
        for (const char* option : c.hasNot)
            EXPECT_FALSE(o.contains(option)) << "unexpected " << option << " in" << o.toStdString();
        if (c.fileName) {
            EXPECT_EQ(r.out.FileName, c.fileName);
        }
    }
}

// Times as the trim dialog's boxes and the command line's --trim take them.
TEST(TimeText, ClockTextsAndSecondsParseAndNothingElse) {
    // A refused text gives -1, so 0 remains a valid time. Parts are weighted by 60: "01:02:03.5"
    // is 3600 + 120 + 3.5 = 3723.5 seconds. Only the last part may have a fraction, and after a
    // colon it must stay below 60, though "90" alone is fine. "1e3", "inf" and "nan" are listed
    // because common number parsers accept them.
    const struct {
        const char* text;
        qint64 us;
    } cases[] = {
        {"90", 90000000},       {"1:30", 90000000}, {"01:02:03.5", 3723500000}, {" 0:00:02.250 ", 2250000},
        {"2.", 2000000},        {"", -1},           {"1:60", -1},               {"1.5:00", -1},
        {"1:2:3:4", -1},        {"-1", -1},         {"1e3", -1},                {"inf", -1},
        {"nan", -1},            {"a:10", -1},       {"99999999", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseTimeUs(QString::fromLatin1(c.text)), c.us) << c.text;
}

TEST(NumberTextTest, ShortestFixedFormWithDotSeparator) {
    // Values are rounded to 15 significant digits, which turns 0.1 + 0.2 into 0.3 and
    // 123456789012345678 into 123456789012346000, with zeros filling the places that were rounded
    // away. A value too small to show, a negative zero and NaN all become "0", so the text is a
    // plain number in each case.
    struct {
        double value;
        const char* text;
    } cases[] = {
        {29.97, "29.97"},
        {0.01, "0.01"},
        {100, "100"},
        {-1, "-1"},
        {0.5, "0.5"},
        {1280.0 / 720, "1.77777777777778"},
        {15.0, "15"},
        {0.1 + 0.2, "0.3"},
        // Never an exponent: option parsers refuse "1e-06" (and its dotted form "1..06").
        {1e-06, "0.000001"},
        {2.5e-7, "0.00000025"},
        {1e20, "100000000000000000000"},
        {123456789012345678.0, "123456789012346000"},
        {1e-20, "0"},
        {-0.0, "0"},
        {std::nan(""), "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NumberText(c.value).toStdString(), c.text) << c.text;
}

TEST_F(EncoderArgs, VideoRateFollowsSizeAndEncoderFamily) {
    CheckCases({
        {"h264 720p", WithProfile(".mp4", 1280, 720, "h264", "aac"), {"-b:v 3200k", "-c:v libx264"}},
        {"mpeg2 720p", WithProfile(".mp4", 1280, 720, "mpeg2", "aac"), {"-b:v 8000k", "-c:v mpeg2"}},
        // The container's own MPEG-2 encoder name counts as MPEG-2.
        {".mpg default encoder", WithProfile(".mpg", 1280, 720, "-1", "-1"), {"-b:v 8000k", "-b:a 128k"}},
        {"mpeg4 family", WithProfile(".avi", 1280, 720, "xvid", "mp3"), {"-b:v 5333k", "-c:v libxvid"}},
        {"other encoder", WithProfile(".flv", 1280, 720, "-1", "-1"), {"-b:v 3072k"}},
        {"wmv", WithProfile(".wmv", 1280, 720, "-1", "-1"), {"-b:v 5333k", "-c:v wmv2", "-c:a wmav2"}},
        {"fixed rate",
         WithProfile(".mp4", 1280, 720, "h264", "aac",
                     [](TTask& t, TArgsSettings&) { t.Out.Video_Bitrate = 1500000; }),
         {"-b:v 1500k"}},
    });
    // Variable bit rate is a setting of the run, not of the task, so it needs tables of its own.
    // It replaces "-b:v" by "-qscale": index 0 is the best quality and writes 0.01, index 1 writes
    // 4.
    TArgsSettings vbr;
    vbr.Vbr = true;
    vbr.VbrIndex = 1;
    CheckCases({{"vbr medium", WithProfile(".mp4", 1280, 720, "h264", "aac"), {"-qscale 4"}, {"-b:v"}}}, vbr);
    vbr.VbrIndex = 0;
    CheckCases({{"vbr highest", WithProfile(".mp4", 1280, 720, "h264", "aac"), {"-qscale 0.01"}, {"-b:v"}}},
               vbr);
}

TEST_F(EncoderArgs, FrameRateRules) {
    // Both rates are set after the profile, so an output rate of -1 means "follow the source". The
    // texts 23.97 and 23.976 are different results: the first is a 23.976 source cut to two
    // decimals, the second is the fallback for a source that is too fast (60) or too slow (10).
    // HasOption keeps them apart.
    auto at = [](const char* ext, double src, double out) {
        return WithProfile(ext, 1280, 720, "h264", "aac", [=](TTask& t, TArgsSettings&) {
            t.SrcFrameRate = src;
            t.Out.Frame_Rate = out;
        });
    };
    // A rate chosen in the profile is written as it is, except for .mpg, where 50 becomes 29.97
    // and 15 becomes 23.97. For .dv no rate is written at all, which is why its list of wanted
    // options is empty.
    CheckCases({
        {"29.97 source kept", at(".mp4", 29.97, -1), {"-r 29.97"}},
        {"23.976 source truncated", at(".mp4", 23.976, -1), {"-r 23.97"}},
        {"60 fps source", at(".mp4", 60, -1), {"-r 23.976"}},
        {"10 fps source", at(".mp4", 10, -1), {"-r 23.976"}},
        {"profile rate", at(".mp4", 25, 30), {"-r 30"}},
        {".mpg 50 fps profile", at(".mpg", 25, 50), {"-r 29.97"}},
        {".mpg 15 fps profile", at(".mpg", 25, 15), {"-r 23.97"}},
        {".mpg 25 fps source", at(".mpg", 25, -1), {"-r 25"}},
        {".dv has none", at(".dv", 25, -1), {}, {"-r "}},
    });
}

TEST_F(EncoderArgs, ChannelsFollowTheAudioEncoder) {
    // The source is a six-channel AC3 track, so the expected count shows what the chosen encoder
    // lets through: six for AAC, two for MP3. A source with no channels must give no "-ac" at all,
    // not "-ac 0".
    auto surround = [](const char* ext, const char* venc, const char* aenc) {
        return WithProfile(ext, 640, 480, venc, aenc, [](TTask& t, TArgsSettings&) {
            t.SrcChannels = 6;
            t.SrcAudioCodec = "ac3";
        });
    };
    CheckCases({
        {"5.1 to aac", surround(".mp4", "h264", "aac"), {"-ac 6", "-c:a aac", "-astrict experimental"}},
        {"5.1 to mp3", surround(".avi", "mpeg4", "mp3"), {"-ac 2", "-c:a libmp3lame"}},
        // The container default (vorbis) decides the count before mkv switches to ac3.
        {"5.1 into mkv by default", surround(".mkv", "-1", "-1"), {"-ac 2", "-c:a copy"}},
        {"mono profile",
         WithProfile(".mp4", 640, 480, "h264", "aac", [](TTask& t, TArgsSettings&) { t.Out.Channels = 1; }),
         {"-ac 1"}},
        {"no audio source",
         WithProfile(".mp4", 640, 480, "h264", "aac", [](TTask& t, TArgsSettings&) { t.SrcChannels = 0; }),
         {},
         {"-ac "}},
    });
}

TEST_F(EncoderArgs, AudioRateAndSampleRateByContainer) {
    // Only the rates vary here and both encoders are left to the container, so each result is that
    // container's own limit. MKV holds the audio rate between 128k and 256k: 320000 comes down and
    // 96000 goes up. The sample rate follows the source unless outRate is given.
    auto rates = [](const char* ext, qint64 abr, qint64 srcRate, qint64 outRate = -1) {
        return WithProfile(ext, 640, 480, "-1", "-1", [=](TTask& t, TArgsSettings&) {
            t.Out.Audio_Bitrate = abr;
            t.SrcSampleRate = srcRate;
            t.Out.Sample_Rate = outRate;
        });
    };
    // 3GP ignores the requested 128000 and writes its fixed 12.2k, mono, 8000 Hz. FLV turns a
    // 48000 Hz source into 44100 but accepts a profile's 22050, one of the rates the format
    // allows.
    CheckCases({
        {"mkv ceiling", rates(".mkv", 320000, 48000), {"-b:a 256k"}},
        {"mkv floor", rates(".mkv", 96000, 48000), {"-b:a 128k"}},
        {"mpg ceiling", rates(".mpg", 256000, 48000), {"-b:a 192k"}},
        {"mp4 floor", rates(".mp4", 32000, 48000), {"-b:a 64k"}},
        {"mp4 within", rates(".mp4", 160000, 48000), {"-b:a 160k"}},
        {"low source rate raised", rates(".mp4", -1, 22050), {"-ar 44100"}},
        {"3gp fixed", rates(".3gp", 128000, 48000), {"-b:a 12.2k", "-ac 1", "-ar 8000"}, {"-b:a 128k"}},
        {"dvd leaves the rate to the target", rates(".dvd", 128000, 48000), {}, {"-b:a"}},
        {"flv forced to 44100", rates(".flv", -1, 48000), {"-ar 44100"}},
        {"flv keeps 22050", rates(".flv", -1, 48000, 22050), {"-ar 22050"}},
    });
}

TEST_F(EncoderArgs, StreamCopyDecisions) {
    // Audio and video are decided separately, so one may be copied while the other is encoded. A
    // copied stream is not decoded, so volume and filters cannot act on it; that is why "-vol" and
    // "-vf" must be absent when both are copied, and why whatever changes the picture has to force
    // an encoder.
    CheckCases({
        {"same container and format copies both",
         WithProfile(".mp4", -1, -1, "-1", "-1", [](TTask& t, TArgsSettings&) { SourceMp4(t); }),
         {"-c:v copy", "-c:a copy"},
         {"-vol", "-vf", "-c:v libx264"}},
        {"codec named by the probe matches the container default",
         WithProfile(".mp4", -1, -1, "-1", "-1",
                     [](TTask& t, TArgsSettings&) {
                         // The probe may add the codec's profile in brackets. The comparison has
                         // to look past it, or "h264 (High)" would count as different from h264
                         // and be encoded again for nothing.
                         t.SrcVideoCodec = "h264 (High)";
                         t.SrcAudioCodec = "aac (LC)";
                     }),
         {"-c:v copy", "-c:a copy"}},
        {"mp3 out of an avi", WithProfile(".mp3", 0, 0, "-1", "-1"), {"-c:a copy", "-vn"}, {"-b:v", "-vf"}},
        {"ac3 into mp4 without encoder",
         WithProfile(".mp4", -1, -1, "-1", "-1", [](TTask& t, TArgsSettings&) { t.SrcAudioCodec = "ac3"; }),
         {"-c:a copy"}},
        {"a chosen subtitle re-encodes the video",
         WithProfile(".mp4", -1, -1, "-1", "-1",
                     [](TTask& t, TArgsSettings&) {
                         SourceMp4(t);
                         // The default subtitle list makes index 1 a loaded file. Its text has to
                         // be drawn into the picture, so the video is encoded while the audio can
                         // still be copied.
                         t.SubtitleIndex = 1;
                     }),
         {"-c:v libx264", "-c:a copy"}},
        {"a flip re-encodes the video",
         WithProfile(".mp4", -1, -1, "-1", "-1",
                     [](TTask& t, TArgsSettings&) {
                         SourceMp4(t);
                         t.FlipB = true;
                     }),
         {"-c:v libx264"}},
        {"another rate re-encodes the audio",
         WithProfile(".mp4", -1, -1, "-1", "-1",
                     [](TTask& t, TArgsSettings&) {
                         SourceMp4(t);
                         // The source track has 128000 b/s, so asking for 96000 is a real change.
                         // Only the audio pays for it: it gets an encoder and a volume, and the
                         // video stays a copy.
                         t.Out.Audio_Bitrate = 96000;
                     }),
         {"-c:v copy", "-c:a aac", "-vol 256"}},
        {"a part of a merged task is always re-encoded",
         WithProfile(".mp4", -1, -1, "-1", "-1",
                     [](TTask& t, TArgsSettings&) {
                         SourceMp4(t);
                         t.Merged = true;
                     }),
         {"-c:v libx264", "-c:a aac"}},
    });
    // Deinterlacing is set for the whole run, so it goes in through the settings. The task alone
    // would qualify for a copy, and the setting must be enough to prevent that.
    TArgsSettings deinterlace;
    deinterlace.Deinterlace = true;
    CheckCases({{"deinterlacing re-encodes the video",
                 WithProfile(".mp4", -1, -1, "-1", "-1", [](TTask& t, TArgsSettings&) { SourceMp4(t); }),
                 {"-c:v libx264", "-deinterlace"}}},
               deinterlace);

    // The preview flag belongs to the run state and follows the video decision: off when the video
    // is copied, since no pictures are decoded, and on when it is encoded.
    TBuilt copy =
        Build(WithProfile(".mp4", -1, -1, "-1", "-1", [](TTask& t, TArgsSettings&) { SourceMp4(t); }));
    EXPECT_FALSE(copy.run.PreviewBitmap);
    TBuilt encode = Build(WithProfile(".mp4", 1280, 720, "h264", "aac"));
    EXPECT_TRUE(encode.run.PreviewBitmap);
}

// Some profile extensions name a target and not a file type: ".dvd" writes an .mpg file and ".psp"
// an .mp4, with the rule's name added to the file name. With "-target" ffmpeg itself picks codecs,
// size and rates, so writing "-c:v" or "-r" as well would work against it.
TEST_F(EncoderArgs, ContainerRulesAndTheirFileNames) {
    TArgsSettings pal;
    // NormIndex 1 selects PAL for both "-target" and the file name. Left at its default, the
    // options say ntsc while the name says "auto", as the next table expects.
    pal.NormIndex = 1;
    CheckCases({{"dvd pal",
                 WithProfile(".dvd", 720, 480, "-1", "-1"),
                 {"-target pal-dvd", "-aspect 4:3"},
                 {"-c:v", "-c:a", "-r ", "-vf"},
                 "/nonexistent-out/clip_avi_Output_1_pal_dvd.mpg"},
                {"vcd pal", WithProfile(".vcd", 352, 288, "-1", "-1"), {"-target pal-vcd"}, {}, nullptr}},
               pal);
    CheckCases({
        {"dvd auto",
         WithProfile(".dvd", 720, 480, "-1", "-1"),
         {"-target ntsc-dvd"},
         {},
         "/nonexistent-out/clip_avi_Output_1_auto_dvd.mpg"},
        {"psp",
         WithProfile(".psp", 320, 240, "-1", "-1"),
         {"-f psp", "-ar 24000", "-r 15000/1001", "-c:v mpeg4", "-c:a aac", "-vf \"scale=320:240\""},
         {},
         "/nonexistent-out/clip_avi_Output_1_psp.mp4"},
        {"ipod",
         WithProfile(".ipod", 640, 480, "-1", "-1"),
         {"-c:v mpeg4", "-vf \"scale=320:240\""},
         {},
         "/nonexistent-out/clip_avi_Output_1_ipod.mp4"},
        {"rm",
         WithProfile(".rm", 640, 480, "-1", "-1"),
         {"-c:v rv20"},
         {},
         "/nonexistent-out/clip_avi_Output_1_rv20.rm"},
        {"webm", WithProfile(".webm", 640, 480, "-1", "-1"), {"-f webm", "-c:v libvpx", "-c:a libvorbis"}},
        {"ogg", WithProfile(".ogg", 640, 480, "-1", "-1"), {"-c:v libtheora", "-c:a libvorbis"}},
        {"trp", WithProfile(".trp", 640, 480, "-1", "-1"), {"-f mpegts"}},
        {"wma", WithProfile(".wma", 0, 0, "-1", "-1"), {"-vn", "-c:a wmav2"}},
        {"avi keeps its mpeg4 stream", WithProfile(".avi", 640, 480, "-1", "-1"), {"-c:v copy", "-c:a copy"}},
        {"mkv", WithProfile(".mkv", 640, 480, "-1", "-1"), {"-c:v libx264", "-c:a ac3"}},
        {"vob target",
         WithProfile(".vob", 720, 480, "-1", "-1"),
         {"-target ntsc-dvd"},
         {"-c:v"},
         "/nonexistent-out/clip_avi_Output_1.vob"},
        {"divx",
         WithProfile(".avi", 640, 480, "divx", "dts"),
         {"-c:v mpeg4 -tag:v DIVX -vstrict unofficial", "-c:a dca"}},
    });
}

TEST_F(EncoderArgs, PictureChainCropPadScale) {
    CheckCases({
        {"4:3 into a 16:9 box is pillarboxed",
         WithProfile(".mp4", 1280, 720, "h264", "aac"),
         {"-vf \"pad=852:480:106:0:black,scale=1280:720\"", "-aspect 1.77777777777778"}},
        {"16:9 into a 4:3 box is letterboxed",
         WithProfile(".mp4", 640, 480, "h264", "aac",
                     [](TTask& t, TArgsSettings&) {
                         // At the full width of 1920, a 4:3 box needs 1920 * 3 / 4 = 1440 lines,
                         // so the bars are (1440 - 1080) / 2 = 180 lines each.
                         t.SrcWidth2 = 1920;
                         t.SrcHeight2 = 1080;
                         t.SrcAspectText = "1.7778";
                     }),
         {"-vf \"pad=1920:1440:0:180:black,scale=640:480\""}},
        {"portrait into a landscape box",
         WithProfile(".mp4", 1280, 720, "h264", "aac",
                     [](TTask& t, TArgsSettings&) {
                         // The height stays at 640 and the width grows to 1136, an even number
                         // just below 640 * 16 / 9 = 1137.8. The picture then starts at (1136 -
                         // 480) / 2 = 328.
                         t.SrcWidth2 = 480;
                         t.SrcHeight2 = 640;
                         t.SrcAspectText = "0.75";
                     }),
         {"-vf \"pad=1136:640:328:0:black,scale=1280:720\""}},
        {"DV shows 4:3 at 720x576: no bars",
         WithProfile(".dv", 720, 576, "dvvideo", "pcm_s16le"),
         {"-vf \"scale=720:576\"", "-aspect 4:3"},
         {"pad="}},
        {"DV takes a wide source at 16:9, a wider one letterboxed",
         WithProfile(".dv", 720, 576, "dvvideo", "pcm_s16le",
                     [](TTask& t, TArgsSettings&) {
                         // DV stores 720x576 for both shapes, so the aspect is chosen from the
                         // source: 2.4 is closer to 16:9. At 1920 columns that shape has 1080
                         // lines, which puts (1080 - 800) / 2 = 140 black lines above and below.
                         t.SrcWidth2 = 1920;
                         t.SrcHeight2 = 800;
                         t.SrcAspectText = "2.4";
                     }),
         {"-vf \"pad=1920:1080:0:140:black,scale=720:576\"", "-aspect 16:9"}},
        {"same shape only scales",
         WithProfile(".mp4", 320, 240, "h264", "aac"),
         {"-vf \"scale=320:240\"", "-aspect 1.33333333333333"}},
        {"crop takes the cropped size, on even pixels",
         WithProfile(".mp4", 1280, 720, "h264", "aac",
                     [](TTask& t, TArgsSettings&) {
                         t.CropOn = true;
                         // The edges are left, right, top, bottom. The odd corner 11,21 moves to
                         // 10,20 and the size becomes 620x440. That size also replaces the
                         // profile's 1280x720, so the aspect is 620 / 440 = 1.409 and no bars are
                         // needed.
                         t.CropRect = {11, 631, 21, 460};
                     }),
         {"-vf \"crop=620:440:10:20,scale=620:440\"", "-aspect 1.40909090909091"}},
        // The display aspect holds whatever the pixels' shape and the picture's turn.
        {"an anamorphic stream copied into AVI keeps its aspect",
         WithProfile(".avi", -1, -1, "-1", "-1",
                     [](TTask& t, TArgsSettings&) {
                         // The stored 720x480 is 1.5 in pixels but is meant to be shown at 1.78. A
                         // copy has no scaling to carry that, so "-aspect" must pass on the
                         // source's value and not the pixel ratio.
                         t.SrcWidth2 = 720;
                         t.SrcHeight2 = 480;
                         t.SrcAspectText = "1.77777777777778";
                     }),
         {"-c:v copy", "-aspect 1.77777777777778"},
         {"-aspect 1.5", "-vf"}},
        {"a turned source is turned and keeps its shape",
         WithProfile(".mp4", -1, -1, "h264", "aac",
                     [](TTask& t, TArgsSettings&) {
                         SourceMp4(t);
                         t.SrcWidth2 = 1920;
                         t.SrcHeight2 = 1080;
                         t.SrcAspectText = "1.77777777777778";
                         // The turn swaps the sides, so the output is 1080x1920 and the aspect 1 /
                         // 1.7778 = 0.5625. The codec and container would allow a copy, but
                         // turning needs decoded pictures.
                         t.SrcRotation = 90;
                     }),
         {"-vf \"transpose=clock,scale=1080:1920\"", "-aspect 0.5625"},
         {"-c:v copy"}},
        {"upside down",
         WithProfile(".mp4", 640, 480, "h264", "aac", [](TTask& t, TArgsSettings&) { t.SrcRotation = 180; }),
         {"-vf \"hflip,vflip,scale=640:480\""}},
        {"a turned portrait source on a DVD gets bars, not a stretch",
         WithProfile(".dvd", 720, 576, "-1", "-1",
                     [](TTask& t, TArgsSettings&) {
                         t.SrcWidth2 = 1920;
                         t.SrcHeight2 = 1080;
                         t.SrcAspectText = "1.77777777777778";
                         // SrcRotation is the turn the source itself asks for, unlike Rotation,
                         // which the user chose. After it the picture is 1080x1920; 4:3 at 1920
                         // lines needs 2560 columns, with (2560 - 1080) / 2 = 740 on the left. No
                         // scale follows, because the DVD target sets the size.
                         t.SrcRotation = 270;
                     }),
         {"-target ntsc-dvd", "-aspect 4:3", "-vf \"transpose=cclock,pad=2560:1920:740:0:black\""}},
        {"a portrait source on a DVD",
         WithProfile(".dvd", 720, 576, "-1", "-1",
                     [](TTask& t, TArgsSettings&) {
                         // 640 lines at 4:3 need 853.3 columns. The DVD rule takes 854, and the
                         // left bar of 187 becomes 186, since offsets must be even as well.
                         t.SrcWidth2 = 480;
                         t.SrcHeight2 = 640;
                         t.SrcAspectText = "0.75";
                     }),
         {"-aspect 4:3", "-vf \"pad=854:640:186:0:black\""}},
        {"a scope source on a DVD is letterboxed at 16:9",
         WithProfile(".dvd", 720, 576, "-1", "-1",
                     [](TTask& t, TArgsSettings&) {
                         t.SrcWidth2 = 1920;
                         t.SrcHeight2 = 800;
                         t.SrcAspectText = "2.4";
                     }),
         {"-aspect 16:9", "-vf \"pad=1920:1080:0:140:black\""}},
        {"a 16:9 source on a VCD, which is 4:3 only",
         WithProfile(".vcd", 352, 288, "-1", "-1",
                     [](TTask& t, TArgsSettings&) {
                         // A DVD may switch to 16:9 but a VCD cannot, so this source is
                         // letterboxed to 4:3: 1280 * 3 / 4 = 960 lines, with (960 - 720) / 2 =
                         // 120 above the picture.
                         t.SrcWidth2 = 1280;
                         t.SrcHeight2 = 720;
                         t.SrcAspectText = "1.77777777777778";
                     }),
         {"-target ntsc-vcd", "-aspect 4:3", "-vf \"pad=1280:960:0:120:black\""}},
        {"a DVD title's wide flag gives the aspect",
         WithProfile(".mp4", -1, -1, "h264", "aac",
                     [](TTask& t, TArgsSettings&) {
                         // SrcAspectText still says 1.3333 here. The flag has to win over it, and
                         // over the 1.5 that 720x480 pixels would suggest.
                         t.WideFlag = 1;
                         t.SrcWidth2 = 720;
                         t.SrcHeight2 = 480;
                     }),
         {"-aspect 16:9", "-vf \"scale=720:480\""}},
    });
}

TEST_F(EncoderArgs, CropsOnEvenPixelsAndTurnsWithFilters) {
    auto mp4 = [](TSetup more) { return WithProfile(".mp4", 640, 480, "h264", "aac", std::move(more)); };
    // The four edges are positions, not a size, so equal left and right edges mean an empty
    // selection. It grows to 16x16, and if that would leave the picture it moves inwards: at the
    // corner of 640x480 it starts at 640 - 16 = 624 and 480 - 16 = 464.
    auto crop = [](TCropEdges r) {
        return [r](TTask& t, TArgsSettings&) {
            t.CropOn = true;
            t.CropRect = r;
        };
    };
    // FlipA mirrors top to bottom and FlipB left to right. Mirrors come before the quarter turn,
    // and a half turn is written as both mirrors, so a half turn with FlipA cancels one of them
    // and leaves "hflip". Degrees count in full circles: -90 and 270 both turn left, and 360 does
    // nothing.
    auto turn = [](int degrees, bool flipA = false, bool flipB = false) {
        return [=](TTask& t, TArgsSettings&) {
            t.Rotation = degrees;
            t.FlipA = flipA;
            t.FlipB = flipB;
        };
    };
    // The expected value comes from the task's text 1.3333 and not from 4/3, so it is slightly
    // more than 0.75. The string needs a name of its own because the case table keeps only a
    // pointer into it, which must stay valid until CheckCases returns.
    const std::string standing = "-aspect " + NumberText(1 / 1.3333).toStdString();
    CheckCases({
        {"a selection of no size becomes 16x16",
         mp4(crop({100, 100, 50, 50})),
         {"-vf \"crop=16:16:100:50,scale=16:16\""}},
        {"at the far corner the smallest crop moves in",
         mp4(crop({639, 639, 479, 479})),
         {"-vf \"crop=16:16:624:464,scale=16:16\""}},
        {"a quarter turn stands the picture on its side",
         mp4(turn(90)),
         {"-vf \"transpose=clock,scale=480:640\"", standing.c_str()},
         {"pad="}},
        {"a turn to the left, mirrors first",
         mp4(turn(-90, false, true)),
         {"-vf \"hflip,transpose=cclock,scale=480:640\""}},
        {"a half turn is both mirrors", mp4(turn(180)), {"-vf \"vflip,hflip,scale=640:480\""}},
        {"a half turn of a picture mirrored top to bottom",
         mp4(turn(180, true)),
         {"-vf \"hflip,scale=640:480\""}},
        {"four quarter turns are none", mp4(turn(360)), {"-vf \"scale=640:480\""}, {"flip", "transpose"}},
        {"crop, then turn: the cropped sides swap",
         mp4([crop](TTask& t, TArgsSettings& s) {
             // The crop comes first, so the turn swaps the cropped sides: 320x240 becomes 240x320.
             // Here the aspect is exactly 240 / 320 = 0.75, because a crop takes its shape from
             // the pixels and not from the source's aspect text.
             crop({0, 320, 0, 240})(t, s);
             t.Rotation = 270;
         }),
         {"-vf \"crop=320:240:0:0,transpose=cclock,scale=240:320\"", "-aspect 0.75"}},
    });
}

TEST_F(EncoderArgs, TracksSubtitlesTrimVolumeAndThreads) {
    auto mp4 = [](TSetup more) { return WithProfile(".mp4", 640, 480, "h264", "aac", std::move(more)); };
    // Streams are mapped by hand only when the source has a video stream and the chosen track
    // names a stream. In the other cases no "-map" is written and ffmpeg picks the streams by its
    // own defaults.
    CheckCases({
        {"first audio track",
         mp4([](TTask&, TArgsSettings&) {}),
         {"-map 0:v", "-map 0:1", "-sn", "-t 2", "-vol 256"}},
        {"second audio track",
         mp4([](TTask& t, TArgsSettings&) {
             // The second entry ends in 12, so choosing index 1 must map 0:12. Using the list
             // position would map the wrong stream.
             t.AudioTracks = QStringList{"English mp3, 48000 Hz, stereo,1", "French ac3, 48000 Hz, 5.1,12"};
             t.AudioIndex = 1;
         }),
         {"-map 0:v", "-map 0:12"}},
        {"audio track past stream 99",
         mp4([](TTask& t, TArgsSettings&) {
             // The title contains a comma and the stream number has three digits, so the number
             // has to be taken from after the last comma, at its full length.
             t.AudioTracks = QStringList{"Commentary, part 2 aac, 48000 Hz, stereo,103"};
         }),
         {"-map 0:103"}},
        {"no audio track",
         mp4([](TTask& t, TArgsSettings&) { t.AudioTracks = QStringList{"None"}; }),
         {},
         {"-map"}},
        {"audio file with a cover picture maps only its track",
         mp4([](TTask& t, TArgsSettings&) {
             t.SourcePath = "/media/song.mp3";
             // A cover picture counts as a video stream, and mapping 0:v would make a video of it.
             // For an audio file only the track is mapped, and its number is read from the end of
             // "Language 0".
             t.AudioTracks = QStringList{"Language 0"};
         }),
         {"-map 0:0"},
         {"-map 0:v"}},
        {"audio-only source maps nothing",
         mp4([](TTask& t, TArgsSettings&) { t.VideoStreamCount = 0; }),
         {},
         {"-map"}},
        {"subtitle kept in mkv",
         WithProfile(".mkv", 640, 480, "h264", "aac",
                     [](TTask& t, TArgsSettings&) {
                         t.SubtitleTracks = QStringList{"Disabled", "English,2", "Add subtitle"};
                         t.SubtitleIndex = 1;
                     }),
         {"-c:s copy"},
         {"-sn"}},
        {"trimmed",
         mp4([](TTask& t, TArgsSettings&) {
             // "-t" takes a length and not an end time: 1750000 - 500000 us is 1.25 seconds. The
             // start itself is written by BuildInputOptions as "-ss".
             t.TrimStartUs = 500000;
             t.TrimEndUs = 1750000;
         }),
         {"-t 1.25"}},
        {"empty trim range writes no length",
         mp4([](TTask& t, TArgsSettings&) { t.TrimEndUs = 0; }),
         {},
         {"-t "}},
        {"volume", mp4([](TTask& t, TArgsSettings&) { t.OutVolume = 300; }), {"-vol 300"}},
    });
    // The thread option and the run's thread total are separate results. With four cores x264 in
    // MP4 writes "-threads 4" and counts 4, the MKV profile counts 8, and the MPEG-4 AVI writes no
    // option and counts 0.
    TArgsSettings cores;
    cores.CoreNumber = 4;
    TBuilt x264 = Build(WithProfile(".mp4", 640, 480, "h264", "aac"), cores);
    EXPECT_TRUE(HasOption(QString::fromStdString(x264.out.Options), "-threads 4"));
    EXPECT_EQ(x264.run.ThreadTotal, 4);
    TBuilt mkv = Build(WithProfile(".mkv", 640, 480, "-1", "-1"), cores);
    EXPECT_EQ(mkv.run.ThreadTotal, 8);
    TBuilt avi = Build(WithProfile(".avi", 1280, 720, "mpeg4", "mp3"), cores);
    EXPECT_FALSE(QString::fromStdString(avi.out.Options).contains("-threads"));
    EXPECT_EQ(avi.run.ThreadTotal, 0);
}

// Constant quality, speed, two passes, tracks, audio copy, subtitle tracks and chapters: none
// of them appears unless the task asks for it (the cases above build with them all off).
TEST_F(EncoderArgs, QualitySpeedPassesTracksAndChapters) {
    auto mp4 = [](TSetup more) { return WithProfile(".mp4", 640, 480, "h264", "aac", std::move(more)); };
    // Stream 3 is a subtitle inside an MKV source, and index 1 selects it. Whether it is then
    // drawn into the picture or kept as a track depends on SoftSubs and on the output container.
    auto mkvSource = [](TTask& t) {
        t.SourcePath = "/media/film.mkv";
        t.SrcExt = "MKV";
        t.SubtitleTracks = QStringList{"Disabled", "English,3", "Add subtitle"};
        t.SubtitleIndex = 1;
    };
    // Quality, speed and passes exclude or limit one another. A constant quality replaces the bit
    // rate and, with it, the second pass. A quality beyond the scale is brought back to its end,
    // so 99 becomes 51 for x264. A speed must match a table entry as a whole, so "slow -f null"
    // writes nothing, not even its valid first word.
    CheckCases({
        {"x264 at constant quality has no bit rate",
         mp4([](TTask& t, TArgsSettings&) { t.Out.Quality = 20; }),
         {"-crf 20", "-c:v libx264"},
         {"-b:v"}},
        {"VP8 in WebM at constant quality keeps a ceiling for its rate",
         WithProfile(".mkv", 640, 480, "-1", "-1",
                     [](TTask& t, TArgsSettings&) {
                         t.Out.Ext = ".webm";
                         // For VP8 the "-b:v" next to "-crf" is an upper limit. Without it the
                         // encoder would hold the picture to its low default rate whatever quality
                         // was asked for.
                         t.Out.Quality = 31;
                     }),
         {"-crf 31", "-b:v 40M", "-c:v libvpx"}}, // .webm imposes VP8
        {"MPEG-4 takes a quantiser",
         WithProfile(".avi", 640, 480, "mpeg4", "mp3", [](TTask& t, TArgsSettings&) { t.Out.Quality = 4; }),
         {"-q:v 4"},
         {"-b:v"}},
        {"an encoder without constant quality keeps its bit rate",
         WithProfile(".wmv", 640, 480, "-1", "-1", [](TTask& t, TArgsSettings&) { t.Out.Quality = 4; }),
         {"-b:v 1778k"},
         {"-crf", "-q:v"}},
        {"a quality past the scale is held to it",
         mp4([](TTask& t, TArgsSettings&) { t.Out.Quality = 99; }),
         {"-crf 51"}},
        {"x264 speed", mp4([](TTask& t, TArgsSettings&) { t.Out.Speed = "slow"; }), {"-preset slow"}},
        {"VP8 speed",
         WithProfile(".webm", 640, 480, "-1", "-1", [](TTask& t, TArgsSettings&) { t.Out.Speed = "fast"; }),
         {"-deadline good", "-cpu-used 4"}},
        {"a speed the table does not hold writes nothing",
         mp4([](TTask& t, TArgsSettings&) { t.Out.Speed = "slow -f null"; }),
         {},
         {"-preset", "null"}},
        {"two passes at the bit rate",
         mp4([](TTask& t, TArgsSettings&) { t.Out.TwoPass = 1; }),
         {"-b:v 1067k", "-pass 2"}},
        {"no second pass at constant quality",
         mp4([](TTask& t, TArgsSettings&) {
             t.Out.TwoPass = 1;
             // Two passes serve to reach a given bit rate. Constant quality has no such rate, so
             // it wins when both are set.
             t.Out.Quality = 23;
         }),
         {"-crf 23"},
         {"-pass"}},
        {"every audio track, each at its own channel count",
         mp4([](TTask& t, TArgsSettings&) {
             // One "-ac" would apply to every mapped track and would turn the mono track into six
             // channels. With all tracks mapped the count is therefore left out.
             t.Out.AllAudio = 1;
             t.SrcChannels = 6;
             t.AudioTracks = QStringList{"English ac3, 48000 Hz, 5.1,1", "French ac3, 48000 Hz, mono,2"};
         }),
         {"-map 0:v", "-map 0:a"},
         {"-map 0:1", "-ac "}},
        {"AC3 goes into MP4 unchanged",
         mp4([](TTask& t, TArgsSettings&) {
             t.Out.AudioCopy = 1;
             t.SrcAudioCodec = "ac3";
             t.SrcChannels = 6;
             // This rate would normally force an encoder, as it differs from the source's.
             // AudioCopy outweighs it, and the copied track then gets no rate, channel or volume
             // options.
             t.Out.Audio_Bitrate = 192000;
         }),
         {"-c:a copy"},
         {"-vol", "-ac ", "-c:a aac"}},
        {"DTS does not fit MP4: encoded",
         mp4([](TTask& t, TArgsSettings&) {
             t.Out.AudioCopy = 1;
             t.SrcAudioCodec = "dts";
         }),
         {"-c:a aac"},
         {"-c:a copy"}},
        {"copy with every track only when all share the codec",
         mp4([](TTask& t, TArgsSettings&) {
             // "-c:a" is one choice for all tracks. MP3 could go into MP4 as it is but DTS could
             // not, so both are encoded.
             t.Out.AudioCopy = 1;
             t.Out.AllAudio = 1;
             t.AudioTracks = QStringList{"English mp3, 48000 Hz, stereo,1", "French dts, 48000 Hz, 5.1,2"};
         }),
         {"-map 0:a", "-c:a aac"},
         {"-c:a copy"}},
        {"a subtitle track into MP4 becomes MP4 text",
         mp4([&](TTask& t, TArgsSettings&) {
             mkvSource(t);
             // A kept subtitle track needs its own "-map", because naming video and audio by hand
             // turns off ffmpeg's automatic choice. MP4 holds text only as mov_text, so the stream
             // is converted, while MKV takes it as it is.
             t.Out.SoftSubs = 1;
         }),
         {"-c:s mov_text", "-map 0:v", "-map 0:1", "-map 0:3"},
         {"-sn"}},
        {"a subtitle track into MKV stays as it is",
         WithProfile(".mkv", 640, 480, "h264", "aac",
                     [&](TTask& t, TArgsSettings&) {
                         mkvSource(t);
                         t.Out.SoftSubs = 1;
                     }),
         {"-c:s copy", "-map 0:3"}},
        {"a container without subtitle tracks draws it",
         WithProfile(".avi", 640, 480, "mpeg4", "mp3",
                     [&](TTask& t, TArgsSettings&) {
                         mkvSource(t);
                         // AVI has no subtitle tracks, so the wish for one falls back to drawing
                         // the text, and "-sn" keeps the stream itself out of the output.
                         t.Out.SoftSubs = 1;
                     }),
         {"-sn"},
         {"-c:s", "-map 0:3"}},
        {"chapters left out",
         mp4([](TTask& t, TArgsSettings&) { t.Out.NoChapters = 1; }),
         {"-map_chapters -1"}},
        {"Vorbis at its quality instead of the audio rate",
         WithProfile(".ogg", 640, 480, "-1", "-1", [](TTask& t, TArgsSettings&) { t.Out.AudioQuality = 6; }),
         {"-q:a 6", "-c:a libvorbis"},
         {"-b:a"}},
        {"an audio quality for another encoder changes nothing",
         mp4([](TTask& t, TArgsSettings&) { t.Out.AudioQuality = 6; }),
         {"-b:a 128k"},
         {"-q:a"}},
    });

    // Constant quality is no picture change: a source that fits is still copied, but not
    // when a quality was asked for.
    auto same = [](TTask& t) {
        SourceMp4(t);
        t.Out.Audio_Bitrate = -1;
    };
    // The size equals the source's and no encoder is named, so this builds a copy. The next build
    // differs only by Quality, which shows that the quality alone brings the encoder back.
    TBuilt copied =
        Build(WithProfile(".mp4", 640, 480, "-1", "-1", [&](TTask& t, TArgsSettings&) { same(t); }));
    EXPECT_TRUE(HasOption(QString::fromStdString(copied.out.Options), "-c:v copy"));
    TBuilt encoded = Build(WithProfile(".mp4", 640, 480, "-1", "-1", [&](TTask& t, TArgsSettings&) {
        same(t);
        t.Out.Quality = 23;
    }));
    EXPECT_TRUE(HasOption(QString::fromStdString(encoded.out.Options), "-crf 23"));

    // The subtitle track is not also drawn.
    TBuilt soft = Build(mp4([&](TTask& t, TArgsSettings&) {
        mkvSource(t);
        t.Out.SoftSubs = 1;
    }));
    // Drawing needs the input hook. If it stayed on next to the kept track, the viewer would see
    // the text twice.
    EXPECT_FALSE(soft.out.VideoInputHook);

    // The run's VBR choice keeps its own scale.
    TArgsSettings vbr;
    // The run's variable bit rate is applied before the task's quality: the result is "-qscale
    // 0.01" for its first index, and the 20 from the task, which belongs to the "-crf" scale, must
    // not appear.
    vbr.Vbr = true;
    TBuilt q = Build(mp4([](TTask& t, TArgsSettings&) { t.Out.Quality = 20; }), vbr);
    EXPECT_TRUE(HasOption(QString::fromStdString(q.out.Options), "-qscale 0.01"));
    EXPECT_FALSE(QString::fromStdString(q.out.Options).contains("-crf"));
}

TEST_F(EncoderArgs, TwoPassesHaveLogsOfTheirOwnAndAFirstPassIntoNoFile) {
    const QString data = QString::fromStdString(ravel::test::FreshDir("args_two_pass"));
    TArgsSettings s;
    s.DataFolder = data;
    auto twoPass = WithProfile(".mp4", 640, 480, "h264", "aac", [&](TTask& t, TArgsSettings& set) {
        t.Out.TwoPass = 1;
        // Build replaces the data folder after taking the settings, so the one in s does not get
        // through. It has to be set again here, where the setup runs last.
        set.DataFolder = data;
    });
    // The same setup is built twice on purpose. Two tasks with equal settings may run side by
    // side, and with one log prefix each would read or delete the other's statistics.
    const TBuilt a = Build(twoPass, s), b = Build(twoPass, s);
    const QString prefixA = PassLogPrefix(QString::fromStdString(a.out.Options));
    const QString prefixB = PassLogPrefix(QString::fromStdString(b.out.Options));
    ASSERT_FALSE(prefixA.isEmpty());
    EXPECT_TRUE(prefixA.startsWith(data + "Work/pass-")) << prefixA.toStdString();
    EXPECT_NE(prefixA, prefixB);

    ravel::TOutputOptions first;
    // The first pass is derived from the finished second-pass options. It must keep the bit rate
    // and the log prefix, since the second pass reads what it wrote there, while sound, subtitles
    // and the output file are dropped because only the video statistics matter.
    ASSERT_TRUE(BuildFirstPass(a.out, first));
    const QString o = QString::fromStdString(first.Options);
    for (const char* option : {"-pass 1", "-an", "-sn", "-f null", "-b:v 1067k"})
        EXPECT_TRUE(HasOption(o, option)) << option << " in " << o.toStdString();
    EXPECT_FALSE(o.contains("-pass 2"));
    EXPECT_EQ(first.FileName, "/dev/null");
    EXPECT_EQ(PassLogPrefix(o), prefixA);

    // One pass: no first pass, no logs.
    const TBuilt one = Build(WithProfile(".mp4", 640, 480, "h264", "aac"), s);
    EXPECT_FALSE(BuildFirstPass(one.out, first));
    EXPECT_TRUE(PassLogPrefix(QString::fromStdString(one.out.Options)).isEmpty());

    // Removing a task's logs leaves the other task's.
    for (const QString& name : {prefixA + "-0.log", prefixA + "-0.log.mbtree", prefixB + "-0.log"}) {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    RemovePassLogs(QString::fromStdString(a.out.Options));
    EXPECT_FALSE(QFile::exists(prefixA + "-0.log"));
    EXPECT_FALSE(QFile::exists(prefixA + "-0.log.mbtree"));
    EXPECT_TRUE(QFile::exists(prefixB + "-0.log"));
}

// The settings dialog offers the quality scale and speeds of the encoder the builder writes.
TEST_F(EncoderArgs, TheDialogsEncoderIsTheOneTheBuilderWrites) {
    TProfileTable table;
    QString error;
    ASSERT_TRUE(ReadShippedCatalogue(QStringLiteral(RAVEL_PROGRAM_DIR "/format.dat"), table, error))
        << error.toStdString();
    // The blank before "-c:v" and the \S+ take exactly one token, so a longer option such as "-c:v
    // mpeg4 -tag:v DIVX" yields just mpeg4.
    static const QRegularExpression videoCodec(QStringLiteral(" -c:v (\\S+)"));
    int compared = 0;
    for (const TProfile& f : table) {
        // The whole profile is assigned, not only the fields that Profile() sets, so each shipped
        // entry is built the way the program would use it.
        TBuilt r = Build([&f](TTask& t, TArgsSettings&) { t.Out = f; });
        const QRegularExpressionMatch m = videoCodec.match(QString::fromStdString(r.out.Options));
        // (An audio profile writes -vn: its encoder has no picture to work on.)
        if (!m.hasMatch() || m.captured(1) == QLatin1String("copy") || f.Width + f.Height == 0)
            continue;
        // Targets, copies and audio profiles are skipped above. The count makes sure that the loop
        // still compares something: without it a catalogue that yields no encoder names would
        // pass.
        ++compared;
        // Families are compared and not names, because the dialog's side may say "h264" where the
        // options say "libx264". Both lead to the same quality scale and speeds.
        EXPECT_EQ(EncoderFamily(OutputVideoEncoder(f)), EncoderFamily(m.captured(1)))
            << f.Name.toStdString() << ": " << OutputVideoEncoder(f).toStdString() << " / "
            << m.captured(1).toStdString();
    }
    EXPECT_GT(compared, 50);
}

// Stored files written by the previous version: a custom profile in User.ini and the settings
// in Se001.ini, exactly as it wrote them. They load with today's defaults and build, key for
// key, the option strings the previous version built (recorded from it).
void WritePreviousVersionFiles(const QString& dir) {
    // Keys and values are paired by position, so the two lists must stay the same length and in
    // step. The key names are those of the stored file, "Formate" included, and must not be
    // tidied. There are no keys for quality, speed or passes, and this absence is what the test
    // relies on.
    platform::IniWriteSection(dir + "User.ini", "Save_1",
                              {"Index", "Name", "categoryid", "Icon", "Width", "Height", "Video_Bitrate",
                               "Frame_Rate", "Sample_Rate", "Audio_Bitrate", "Channels", "Interpolation",
                               "ResizeStyle", "Zoom", "AudioEncoder", "VideoEncoder", "Norm", "Formate"},
                              {"0", "My phone", "0", "MP4", "320", "240", "300000", "25", "44100", "96000",
                               "2", "-1", "-1", "-1", "", "", "0", "-1"});
    platform::IniWriteSection(dir + "User.ini", "Version", {"Version"}, {"1"});
    platform::IniWriteSection(dir + "Se001.ini", "Setup", {"Version", "Sound"}, {"1", "0"});
    platform::IniWriteSection(dir + "Se001.ini", "ProFiles", {"Default", "Recent_1"}, {"0", "2"});
}

TEST_F(EncoderArgs, ProfilesSavedByThePreviousVersionBuildTheSameOptions) {
    const QString dir = QString::fromStdString(ravel::test::FreshDir("args_previous_files"));
    WritePreviousVersionFiles(dir);
    TProfileCatalogue c;
    ASSERT_TRUE(c.Load(QStringLiteral(RAVEL_PROGRAM_DIR "/format.dat"), dir + "User.ini", dir + "Se001.ini"));
    // The user's profiles come after the shipped ones, so the only custom profile is the last
    // entry.
    const int custom = c.Count() - 1;
    ASSERT_EQ(c.Profile(custom).Name, QStringLiteral("My phone"));
    // Keys the file does not have read as the settings that change nothing.
    const TOutputSettings& saved = c.Profile(custom);
    EXPECT_EQ(saved.Quality, -1);
    EXPECT_TRUE(saved.Speed.isEmpty());
    // Both 0 and -1 mean off, so the largest of the five must not be above 0. One switch read as 1
    // would fail the check.
    EXPECT_LE(std::max({saved.TwoPass, saved.AllAudio, saved.AudioCopy, saved.SoftSubs, saved.NoChapters}),
              0);
    const int mkv = 2;
    ASSERT_EQ(c.Profile(mkv).Ext, QStringLiteral(".mkv"));
    // The second of two audio tracks is chosen, stream 2, as well as the embedded subtitle. The
    // stored strings must therefore contain "-map 0:2".
    auto tracks = [](TTask& t) {
        t.SourcePath = "/media/film.mkv";
        t.SrcExt = "MKV";
        t.SrcAudioCodec = "ac3";
        t.SrcChannels = 6;
        t.AudioTracks = QStringList{"English ac3, 48000 Hz, 5.1,1", "French ac3, 48000 Hz, stereo,2"};
        t.AudioIndex = 1;
        t.SubtitleTracks = QStringList{"Disabled", "English,3", "Add subtitle"};
        t.SubtitleIndex = 1;
    };
    // These texts are compared as a whole, with the leading blank and the order of the options.
    // Adding, moving or reformatting an option in the builder shows up here even where the token
    // checks of the other tests would still pass.
    struct {
        const char* name;
        TSetup setup;
        const char* options;
    } cases[] = {
        {"the custom profile", [&](TTask& t, TArgsSettings&) { t.Out = c.Profile(custom); },
         " -b:v 300k -b:a 96k -vol 256 -ac 2 -ar 44100 -r 25 -c:a aac -astrict experimental -c:v libx264 "
         "-aspect 1.33333333333333 -t 2 -sn -map 0:v -map 0:1 -vf \"scale=320:240\""},
        {"the custom profile with chosen tracks",
         [&](TTask& t, TArgsSettings&) {
             t.Out = c.Profile(custom);
             tracks(t);
         },
         " -b:v 300k -b:a 96k -vol 256 -ac 2 -ar 44100 -r 25 -c:a aac -astrict experimental -c:v libx264 "
         "-aspect 1.33333333333333 -t 2 -sn -map 0:v -map 0:2 -vf \"scale=320:240\""},
        {"the MKV profile with chosen tracks",
         [&](TTask& t, TArgsSettings&) {
             t.Out = c.Profile(mkv);
             tracks(t);
         },
         " -b:v 1067k -b:a 128k -ac 6 -ar 48000 -r 25 -c:a copy -c:v libx264 -aspect 1.3333 -t 2 -c:s copy "
         "-map 0:v -map 0:2 -vf \"scale=640:480\""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const TBuilt r = Build(k.setup);
        ASSERT_TRUE(r.built);
        EXPECT_EQ(r.out.Options, k.options);
    }
}

TEST_F(EncoderArgs, HookFlags) {
    // The input hook draws subtitles and the output hook applies picture effects such as gray.
    // HasEffects is wider: crop, turn and flip set it too, though they run as ffmpeg filters and
    // need no hook.
    struct {
        const char* name;
        TSetup setup;
        bool input, output, effects;
    } cases[] = {
        {"plain", WithProfile(".mp4", 640, 480, "h264", "aac"), false, false, false},
        {"effect",
         WithProfile(".mp4", 640, 480, "h264", "aac", [](TTask& t, TArgsSettings&) { t.FxGray = -255; }),
         false, true, true},
        {"crop and turn are filters, not the hook",
         WithProfile(".mp4", 640, 480, "h264", "aac",
                     [](TTask& t, TArgsSettings&) {
                         t.CropOn = true;
                         t.CropRect = {0, 320, 0, 240};
                         t.Rotation = 90;
                         t.FlipB = true;
                     }),
         false, false, true},
        {"loaded subtitle file",
         WithProfile(".mp4", 640, 480, "h264", "aac", [](TTask& t, TArgsSettings&) { t.SubtitleIndex = 1; }),
         true, false, false},
        {"mkv subtitle stream",
         WithProfile(".mp4", 640, 480, "h264", "aac",
                     [](TTask& t, TArgsSettings&) {
                         t.SrcExt = "MKV";
                         // An embedded subtitle is drawn only from an MKV source. The case after
                         // the next one uses the same list with the extension left at AVI, and
                         // there the hook stays off.
                         t.SubtitleTracks = QStringList{"Disabled", "English,2", "Add subtitle"};
                         t.SubtitleIndex = 1;
                     }),
         true, false, false},
        {"subtitle stream of another container",
         WithProfile(".mp4", 640, 480, "h264", "aac",
                     [](TTask& t, TArgsSettings&) {
                         t.SubtitleTracks = QStringList{"Disabled", "English,2", "Add subtitle"};
                         t.SubtitleIndex = 1;
                     }),
         false, false, false},
        {"audio-only profile drops both",
         WithProfile(".mp3", 0, 0, "-1", "-1",
                     [](TTask& t, TArgsSettings&) {
                         // Without a picture there is nothing to draw on or to turn, so both hooks
                         // are off. HasEffects still reports the turn, as it describes the task
                         // and not the output.
                         t.Rotation = 90;
                         t.SubtitleIndex = 1;
                     }),
         false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TBuilt r = Build(c.setup);
        EXPECT_EQ(r.out.VideoInputHook, c.input);
        EXPECT_EQ(r.out.VideoOutputHook, c.output);
        EXPECT_EQ(r.task.HasEffects, c.effects);
    }
}

TEST_F(EncoderArgs, WritesBackIntoTheTask) {
    // The builder resolves the task in place: -1 by -1 becomes the source's 640x480, "H264" is
    // brought to lower case, and "Smart Fit", which names no audio encoder, becomes empty. Later
    // steps read these values from the task.
    TBuilt r = Build(WithProfile(".mp4", -1, -1, "H264", "Smart Fit"));
    EXPECT_EQ(r.task.Out.Width, 640);
    EXPECT_EQ(r.task.Out.Height, 480);
    EXPECT_EQ(r.task.Out.VideoEncoder, "h264");
    EXPECT_EQ(r.task.Out.AudioEncoder, "");

    TBuilt none;
    SourceAvi(none.task);
    // The name "---" means that no profile was chosen. The call must fail before it writes
    // anything, so the caller's text survives and the task's width keeps its initial 0.
    none.task.ProfileName = "---";
    none.out.Options = "caller's";
    EXPECT_FALSE(BuildOutputOptions(none.task, {}, none.run, none.out));
    EXPECT_EQ(none.out.Options, "caller's");
    EXPECT_EQ(none.task.Out.Width, 0);
}

TEST_F(EncoderArgs, OutputNamesNeverOverwrite) {
    const QString dir = QString::fromStdString(ravel::test::FreshDir("encoder-args-names"));
    // The plain name and the first numbered one are both taken on disk, so the search has to go on
    // to "(new_2)".
    for (const char* existing : {"clip_avi_Output_1.mp4", "clip_avi_Output_1_(new_1).mp4"}) {
        QFile f(dir + existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    TArgsSettings s;
    s.OutputFolder = dir.chopped(1); // the missing "/" is added
    s.DataFolder = dir;
    // One run state is shared by all the builds of this test. It remembers the names already given
    // out: the test writes no "(new_2)" file, yet the twin moves on to "(new_3)".
    TArgsRunState run;
    TTask t;
    SourceAvi(t);
    Profile(t, ".mp4", 640, 480, "h264", "aac");
    ravel::TOutputOptions out;
    ASSERT_TRUE(BuildOutputOptions(t, s, run, out));
    EXPECT_EQ(QString::fromStdString(out.FileName), dir + "clip_avi_Output_1_(new_2).mp4");
    // A second task of the same name in the same run gets its own file too.
    TTask twin;
    SourceAvi(twin);
    Profile(twin, ".mp4", 640, 480, "h264", "aac");
    ASSERT_TRUE(BuildOutputOptions(twin, s, run, out));
    EXPECT_EQ(QString::fromStdString(out.FileName), dir + "clip_avi_Output_1_(new_3).mp4");
    // A title carrying a folder separator stays inside the output folder.
    twin.OutputNameW = "../up/and away";
    // Each "/" in the title becomes "_", so "../up/and away" turns into one file name and no
    // longer leads to another folder.
    ASSERT_TRUE(BuildOutputOptions(twin, s, run, out));
    EXPECT_EQ(QString::fromStdString(out.FileName), dir + ".._up_and away.mp4");

    // Parts of a merged task go to the merge folder under their group and counter.
    TTask part;
    SourceAvi(part);
    Profile(part, ".mp4", 640, 480, "h264", "aac");
    part.Merged = true;
    // The group counts from 0 but appears from 1 in the file name, so group 1 gives "Merge_Temp2".
    // The number after the dash is the part's counter, kept in the run state, and building the
    // same task again therefore gives "2-2".
    part.MergeGroup = 1;
    ASSERT_TRUE(BuildOutputOptions(part, s, run, out));
    EXPECT_EQ(QString::fromStdString(out.FileName), dir + "MergeVideo/Merge_Temp2-1.mp4");
    ASSERT_TRUE(BuildOutputOptions(part, s, run, out));
    // The list grows in build order, which is the order in which the parts will be joined.
    EXPECT_EQ(run.MergeList,
              QStringList({dir + "MergeVideo/Merge_Temp2-1.mp4", dir + "MergeVideo/Merge_Temp2-2.mp4"}));
}

// A run that claims its names creates the partial file exclusively and writes there; the
// finished file takes its name without replacing what others wrote meanwhile.
TEST_F(EncoderArgs, ClaimedOutputsAreWrittenUnderThePartialNameAndRenamedWithoutReplacing) {
    const QString dir = QString::fromStdString(ravel::test::FreshDir("encoder-args-claims"));
    auto write = [](const QString& path, const QByteArray& data) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    };
    const QString base = dir + "clip_avi_Output_1";
    TArgsSettings s;
    s.OutputFolder = dir;
    s.DataFolder = dir;
    TArgsRunState run;
    // With claiming on, the build itself creates the file, so another program or run sees the name
    // as taken before any encoding starts.
    run.ClaimFiles = true;
    TTask t;
    SourceAvi(t);
    Profile(t, ".mp4", 640, 480, "h264", "aac");
    ravel::TOutputOptions out;
    ASSERT_TRUE(BuildOutputOptions(t, s, run, out));
    const QString partial = QString::fromStdString(out.FileName);
    EXPECT_EQ(partial, base + ".mp4.part");
    EXPECT_TRUE(QFileInfo::exists(partial));
    EXPECT_FALSE(QFileInfo::exists(base + ".mp4"));
    // The claimed file exists before ffmpeg starts, and without "-y" ffmpeg would refuse to write
    // to it.
    EXPECT_TRUE(QString::fromStdString(out.Options).contains(" -y"));

    // Meanwhile another program wrote the final name, and another run claimed the next one.
    write(base + ".mp4", "theirs");
    // A separate run state stands for another program instance: it knows nothing of the names
    // given out above and can only see what is on disk. There "clip_avi_Output_1.mp4" is taken, so
    // it claims "(new_1)".
    TArgsRunState other;
    other.ClaimFiles = true;
    ASSERT_TRUE(BuildOutputOptions(t, s, other, out));
    EXPECT_EQ(QString::fromStdString(out.FileName), base + "_(new_1).mp4.part");

    write(partial, "ours");
    // The name goes in as the wish and comes back as the name really used. The wished one now
    // holds the other program's data and "(new_1)" is claimed by the second run's partial file, so
    // the result is "(new_2)".
    QString name = FinalNameOf(partial), reason;
    bool keep = true;
    ASSERT_TRUE(FinishPartialOutput(partial, name, reason, keep)) << reason.toStdString();
    EXPECT_EQ(name, base + "_(new_2).mp4");
    QFile theirs(base + ".mp4"), ours(name);
    ASSERT_TRUE(theirs.open(QIODevice::ReadOnly) && ours.open(QIODevice::ReadOnly));
    EXPECT_EQ(theirs.readAll(), "theirs");
    EXPECT_EQ(ours.readAll(), "ours");
    EXPECT_FALSE(QFileInfo::exists(partial));

    // An empty partial file is a failed output, not a finished one.
    const QString empty = base + "_(new_1).mp4.part";
    name = FinalNameOf(empty);
    EXPECT_FALSE(FinishPartialOutput(empty, name, reason, keep));
    EXPECT_FALSE(keep);
    EXPECT_FALSE(QFileInfo::exists(base + "_(new_1).mp4"));
}

TEST_F(EncoderArgs, InputOptions) {
    // These options stand before "-i", so "-ss" seeks in the input and "-f" names the input's
    // format. An audio extension, in upper or lower case, adds "-vn", which keeps cover pictures
    // from being read as video. A start of 0 writes no seek at all.
    struct {
        const char* path;
        qint64 startUs;
        const char* format;
        const char* options;
    } cases[] = {
        {"/m/clip.avi", 0, "", ""},
        {"/m/song.MP3", 0, "", " -vn"},
        {"/m/song.flac", 2500000, "", " -vn -ss 2.5"},
        {"/m/no_extension", 0, "", ""},
        {"/m/mpa.mpg", 0, "mpeg", " -f mpeg"},
    };
    for (const auto& c : cases) {
        TTask t;
        t.SourcePath = c.path;
        t.TrimStartUs = c.startUs;
        TArgsSettings s;
        s.InputFormatName = c.format;
        ravel::TInputOptions in = BuildInputOptions(t, s);
        EXPECT_EQ(in.FileName, c.path);
        EXPECT_EQ(in.Options, c.options) << c.path;
    }
}

TEST(EncoderArgsText, DvdCommonOptionsAndRateValues) {
    // The second encode of a DVD takes only the rates: "-b:v", "-b:a", "-ar" and "-r" are kept in
    // their order, each followed by a blank. Volume, channels, codecs and "-sn" are dropped, and
    // if nothing is left the result is empty.
    const QString built = " -b:v 3200k -b:a 128k -vol 256 -ac 2 -ar 44100 -r 29.97 -c:a aac -c:v libx264 -sn";
    EXPECT_EQ(DvdCommonOptions(built), "-b:v 3200k -b:a 128k -ar 44100 -r 29.97 ");
    EXPECT_EQ(DvdCommonOptions(" -target ntsc-dvd -r 15000/1001"), "-r 15000/1001 ");
    EXPECT_EQ(DvdCommonOptions(" -qscale 4  -ac 2"), "");

    // A value that is missing or cannot be read counts as 0. Audio rates are whole kilobits, so
    // 12.2k reads as 12, and a fraction such as 15000/1001 is divided out to about 14.985. The
    // "-r" must not be mistaken for the end of "-ar".
    struct {
        const char* options;
        int video, audio, channels, rate;
        double fps;
    } cases[] = {
        {" -b:v 3200k -b:a 128k -ac 2 -ar 44100 -r 29.97", 3200, 128, 2, 44100, 29.97},
        {" -b:a 12.2k -ac 1 -ar 8000", 0, 12, 1, 8000, 0},
        {" -qscale 4  -r 15000/1001", 0, 0, 0, 0, 15000.0 / 1001},
        {" -b:v xk -ar 44100", 0, 0, 0, 44100, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        TRateValues v = ReadRateValues(c.options);
        EXPECT_EQ(v.VideoRate, c.video);
        EXPECT_EQ(v.AudioRate, c.audio);
        EXPECT_EQ(v.Channels, c.channels);
        EXPECT_EQ(v.SampleRate, c.rate);
        EXPECT_DOUBLE_EQ(v.FrameRate, c.fps);
    }
}

// ---- The built strings, run through the ffmpeg tool ----

struct TRealCase {
    // The name also becomes the output's file name, with blanks turned into underscores, so it
    // must be unique within the table.
    const char* name;
    const char* fixture;
    TSetup setup;
    // ffprobe entries of the output and what they must read.
    std::vector<std::pair<std::string, std::string>> probes; // {"v:0 stream=codec_name", "h264"}
};

std::string ProbeEntry(const std::string& file, const std::string& query) {
    // The first blank splits the query: before it stands the stream selector, with "-" for the
    // whole file, and after it the ffprobe entries. "v:0 stream=width,height" gives one value per
    // line, hence "1280\n720" in the table.
    auto blank = query.find(' ');
    std::string streams = query.substr(0, blank);
    std::string entries = query.substr(blank + 1);
    return ravel::test::Probe(file, entries, streams == "-" ? "" : streams);
}

// Converts with the tool: input options before -i, output options after, exactly as built.
std::string RunTool(const ravel::TInputOptions& in, const ravel::TOutputOptions& out, int* rc) {
    // Both option strings begin with a blank of their own, so they are joined without one. The
    // command is put in front of the output, and error text is merged in, so a failed check shows
    // what was run.
    std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y" + in.Options + " -i " +
                      ravel::test::ShellQuote(in.FileName) + out.Options + " " +
                      ravel::test::ShellQuote(out.FileName) + " 2>&1";
    return cmd + "\n" + ravel::test::RunCommand(cmd, rc);
}

TEST_F(EncoderArgs, TypicalProfilesConvertWithTheTool) {
    using ravel::test::MakeMedia;
    // Each clip must really have the size, codecs and streams that the case's task claims, as
    // nothing is probed here. This one matches SourceAvi except for its length: it lasts one
    // second, and the built "-t 2" simply ends with the clip.
    const std::string avi = MakeMedia(
        "args-640x480-1s.avi", "-f lavfi -i testsrc2=s=640x480:r=25:d=1 -f lavfi -i sine=f=440:r=48000:d=1 "
                               "-ac 2 -c:v mpeg4 -q:v 5 -c:a libmp3lame -b:a 128k");
    const std::string mp4 = MakeMedia(
        "args-320x240.mp4", "-f lavfi -i testsrc2=s=320x240:r=25:d=2 -f lavfi -i sine=r=44100:d=2 -ac 2 "
                            "-c:v libx264 -preset ultrafast -c:a aac -b:a 128k");
    const std::string surround =
        MakeMedia("args-51.mkv", "-f lavfi -i testsrc2=s=320x240:r=25:d=2 -f lavfi -i sine=r=48000:d=2 "
                                 "-ac 6 -c:v mpeg4 -c:a ac3");
    // Only the second audio track is tagged "fra", so the language in the output proves which of
    // the two was mapped.
    const std::string twoTracks =
        MakeMedia("args-2tracks.mkv", "-f lavfi -i testsrc2=s=320x240:r=25:d=2 -f lavfi -i sine=r=48000:d=2 "
                                      "-f lavfi -i sine=f=880:r=48000:d=2 -map 0 -map 1 -map 2 -ac 2 "
                                      "-metadata:s:a:1 language=fra -c:v mpeg4 -c:a libmp3lame");
    const std::string coverMp3 =
        MakeMedia("args-cover.mp3", "-f lavfi -i sine=d=1 -f lavfi -i color=red:s=64x64:d=0.04 -map 0 -map 1 "
                                    "-c:a libmp3lame -c:v mjpeg -disposition:v attached_pic");
    const std::map<std::string, std::string> fixtures = {
        {"avi", avi}, {"mp4", mp4}, {"surround", surround}, {"tracks", twoTracks}, {"cover", coverMp3}};

    auto probed = [](const char* ext, int w, int h, const char* venc, const char* aenc, TSetup more = {}) {
        return WithProfile(ext, w, h, venc, aenc, std::move(more));
    };
    // The MP4 clip is smaller than the 640x480 from SourceAvi and has a 44100 Hz track, so these
    // fields are corrected to keep the task in line with the real file.
    auto asMp4 = [](TTask& t, TArgsSettings&) {
        SourceMp4(t);
        t.SrcWidth2 = 320;
        t.SrcHeight2 = 240;
        t.SrcSampleRate = 44100;
    };
    std::vector<TRealCase> cases = {
        {"hd mp4 pillarboxed",
         "avi",
         probed(".mp4", 1280, 720, "h264", "aac"),
         {{"v:0 stream=codec_name", "h264"},
          {"v:0 stream=width,height", "1280\n720"},
          {"v:0 stream=display_aspect_ratio", "16:9"},
          {"a:0 stream=codec_name,sample_rate", "aac\n48000"}}},
        {"same format copied",
         "mp4",
         probed(".mp4", -1, -1, "-1", "-1", asMp4),
         {{"v:0 stream=codec_name,width", "h264\n320"}, {"a:0 stream=codec_name", "aac"}}},
        {"psp",
         "avi",
         probed(".psp", 320, 240, "-1", "-1"),
         {{"v:0 stream=codec_name,width,height,r_frame_rate", "mpeg4\n320\n240\n15000/1001"},
          {"a:0 stream=codec_name,sample_rate", "aac\n24000"}}},
        {"dvd pal",
         "avi",
         probed(".dvd", 720, 576, "-1", "-1", [](TTask&, TArgsSettings& s) { s.NormIndex = 1; }),
         {{"v:0 stream=codec_name,width,height", "mpeg2video\n720\n576"}, {"- format=format_name", "mpeg"}}},
        {"xvid avi cropped",
         "avi",
         probed(".avi", 640, 480, "xvid", "mp3",
                [](TTask& t, TArgsSettings&) {
                    t.CropOn = true;
                    // The picture is 600 - 40 = 560 columns wide after the crop, and the probe
                    // must see 560x480 and not the profile's 640x480.
                    t.CropRect = {40, 600, 0, 480};
                }),
         {{"v:0 stream=codec_name,width,height", "mpeg4\n560\n480"}, {"a:0 stream=codec_name", "mp3"}}},
        {"mp3 audio only",
         "avi",
         probed(".mp3", 0, 0, "-1", "libmp3lame"),
         {{"- stream=codec_type", "audio"}, {"a:0 stream=codec_name", "mp3"}}},
        {"surround to aac in mkv",
         "surround",
         probed(".mkv", 320, 240, "-1", "aac",
                [](TTask& t, TArgsSettings&) {
                    t.SrcChannels = 6;
                    t.SrcAudioCodec = "ac3";
                    t.SrcWidth2 = 320;
                    t.SrcHeight2 = 240;
                }),
         {{"v:0 stream=codec_name", "h264"}, {"a:0 stream=codec_name,channels", "aac\n6"}}},
        {"webm",
         "avi",
         probed(".webm", 320, 240, "-1", "-1"),
         {{"v:0 stream=codec_name,width", "vp8\n320"}, {"a:0 stream=codec_name", "vorbis"}}},
        {"second audio track, trimmed",
         "tracks",
         probed(".mp4", 320, 240, "h264", "aac",
                [](TTask& t, TArgsSettings&) {
                    t.SrcWidth2 = 320;
                    t.SrcHeight2 = 240;
                    t.AudioTracks = QStringList{"Language 1", "Language 2"};
                    // "Language 2" is stream 2, the French track. The trim from 0.5 to 1.5 seconds
                    // checks that "-ss" and "-t" work together: an end time passed as a length
                    // would give 1.5 seconds.
                    t.AudioIndex = 1;
                    t.TrimStartUs = 500000;
                    t.TrimEndUs = 1500000;
                }),
         {{"a stream_tags=language", "fra"}, {"- format=duration", "1.0"}}},
        {"song with a cover picture",
         "cover",
         probed(".mp4", 320, 240, "h264", "aac",
                [](TTask& t, TArgsSettings&) {
                    t.SrcExt = "MP3";
                    t.AudioTracks = QStringList{"Language 0"};
                }),
         {{"- stream=codec_type", "audio"}, {"a:0 stream=codec_name", "aac"}}},
    };
    const std::string dir = ravel::test::FreshDir("encoder-args-tool");
    for (const TRealCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string fixture = fixtures.at(c.fixture);
        TTask t;
        SourceAvi(t);
        TArgsSettings s;
        s.OutputFolder = QString::fromStdString(dir);
        s.DataFolder = QString::fromStdString(dir);
        c.setup(t, s);
        // The real path goes in after the setup, because setups such as SourceMp4 write a made-up
        // one. The output name is set here as well, so that each case writes its own file.
        t.SourcePath = QString::fromStdString(fixture);
        t.OutputName = t.OutputNameW = QString::fromUtf8(c.name).replace(' ', '_');
        TArgsRunState run;
        ravel::TOutputOptions out;
        ASSERT_TRUE(BuildOutputOptions(t, s, run, out));
        ravel::TInputOptions in = BuildInputOptions(t, s);
        // Starts at a failure code, so the check below passes only if the command really ran and
        // returned 0.
        int rc = -1;
        std::string log = RunTool(in, out, &rc);
        ASSERT_EQ(rc, 0) << log;
        const std::string file = out.FileName;
        for (const auto& [query, expected] : c.probes) {
            std::string got = ProbeEntry(file, query);
            // Frames and audio packets have fixed lengths, so a container's duration seldom lands
            // on the exact second. It is compared as a number within 0.1, and all other entries as
            // text.
            if (query == "- format=duration")
                EXPECT_NEAR(std::stod(got), std::stod(expected), 0.1) << log;
            else
                EXPECT_EQ(got, expected) << query << "\n" << log;
        }
    }
    // A stream copy leaves the packets as they were.
    auto packets = [](const std::string& file) {
        // With "-c copy" ffmpeg hashes the stored packets, not decoded pictures, so even a
        // lossless new encode would differ. The "#" lines are removed because the header describes
        // the writing program and the stream, not the packets.
        return ravel::test::RunCommand("ffmpeg -nostdin -v error -i " + ravel::test::ShellQuote(file) +
                                       " -map 0:v -c copy -f framemd5 - | grep -v '^#'");
    };
    EXPECT_EQ(packets(dir + "same_format_copied.mp4"), packets(mp4));
}

} // namespace
