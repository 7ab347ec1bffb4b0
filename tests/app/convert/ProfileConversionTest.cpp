// Every shipped profile converted end to end the way the program does it: a generated clip
// probed by the decoder component and filled into a task, the profile applied, the options
// built, the transcoding core run on them, the output described by ffprobe.
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "AVCodecStubs.h"
#include "FFmpeg.h"
#include "TestMedia.h"
#include "convert/EncoderArgs.h"
#include "core/NumberText.h"
#include "core/ProfileCatalogue.h"
#include "ravel/FFDecode.h"
#include "ravel/FFLoad.h"

namespace {

// RAVEL_PROGRAM_DIR is joined to "/format.dat" at compile time, so the build must define it as a
// quoted string. The parameter list and the fixture's catalogue both read this one file, which
// keeps their indexes in step.
const QString kFormatDat = QStringLiteral(RAVEL_PROGRAM_DIR "/format.dat");
// Short, so that the profiles of large pictures encode quickly.
constexpr double kSourceSeconds = 0.2;
// The expectations for whatever neither the options nor the profile set. Source() spells the same
// codecs, size, frame rate, sample rate and channel count out in its command line, so a change
// here has to be made there too.
const std::string kSourceVideoCodec = "h264", kSourceAudioCodec = "aac";
constexpr int kSourceWidth = 320, kSourceHeight = 240, kSourceFps = 25, kSourceRate = 44100,
              kSourceChannels = 2;

// The length goes into the file name, so 0.2 s gives "profile-source-200ms.mp4" and clips of
// different lengths don't share a name. The sine source is mono; -ac 2 makes the two channels the
// test expects.
std::string Source() {
    const int ms = int(kSourceSeconds * 1000);
    return ravel::test::MakeMedia("profile-source-" + std::to_string(ms) + "ms.mp4",
                                  "-f lavfi -i testsrc2=s=320x240:r=25:d=" + std::to_string(kSourceSeconds) +
                                      " -f lavfi -i sine=r=44100:d=" + std::to_string(kSourceSeconds) +
                                      " -ac 2 -c:v libx264 -preset ultrafast -c:a aac -b:a 128k");
}

// One test case: the position in the shipped table finds the profile, and the icon names the test
// and proves that the position still means the same profile.
struct TProfileParam {
    int index;
    std::string icon;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TProfileParam. Without it a failure would print the bytes of the struct instead of the icon.
void PrintTo(const TProfileParam& p, std::ostream* os) {
    *os << p.icon;
}

// GoogleTest calls this while registering the tests, before SetUpTestSuite() has loaded the shared
// catalogue, so it reads the table by itself. A file that can't be read gives an empty list.
std::vector<TProfileParam> ShippedProfiles() {
    TProfileTable table;
    QString error;
    std::vector<TProfileParam> params;
    if (!ReadShippedCatalogue(kFormatDat, table, error))
        return params;
    for (size_t i = 0; i < table.size(); ++i)
        params.push_back({int(i), table[i].Icon.toStdString()});
    return params;
}

// "Stream #1(und), 1/44100: Audio: aac (LC), 44100 Hz, stereo, fltp" -> the track entry the
// task list keeps: language or title, the codec details up to the third comma, the stream.
QStringList AudioEntries(const QString& infoText) {
    QStringList entries;
    // The text before the first "Stream #" describes the file, not a stream, so the loop starts at
    // part 1.
    const QStringList parts = infoText.split(QStringLiteral("Stream #"));
    for (int i = 1; i < parts.size(); ++i) {
        const QString& s = parts[i];
        const QString number = s.left(1);
        QString name;
        if (s.mid(1, 1) == QLatin1String("("))
            name = s.mid(2, s.indexOf(')') - 2);
        // The first ": " ends the stream's number, language and time base. For the example above,
        // rest becomes "Audio: aac (LC), 44100 Hz, stereo, fltp" and the entry "und aac (LC),
        // 44100 Hz, stereo,1". Streams of another kind are passed over here.
        QString rest = s.mid(s.indexOf(QLatin1String(": ")) + 2);
        if (!rest.startsWith(QLatin1String("Audio:")))
            continue;
        rest = rest.mid(6);
        const QString detail = rest.section(',', 0, 2);
        entries << (name.isEmpty() ? QStringLiteral(" ") : name) + detail + ',' + number;
    }
    return entries;
}

// What adding the file leaves in a task: the probe's facts and the current profile.
void ProbeAndFill(const std::string& path, const TProfileCatalogue& catalogue, int profile, TTask& t) {
    ravel::TFFDecoder decoder;
    ASSERT_TRUE(decoder.LoadFile(path)) << decoder.LastError();
    ASSERT_TRUE(decoder.Decode()) << decoder.LastError();
    const QString info = QString::fromStdString(decoder.FileInfoText());
    ravel::TVideoStreamInfo video;
    ravel::TAudioStreamInfo audio;
    ASSERT_TRUE(decoder.GetVideoStreamInfo(-1, video)) << decoder.LastError();
    ASSERT_TRUE(decoder.GetAudioStreamInfo(-1, audio)) << decoder.LastError();

    const QFileInfo file(QString::fromStdString(path));
    t.SourcePath = file.filePath();
    t.Checked = true;
    // At least one microsecond, so that a clip of unknown length doesn't give the task a duration
    // of zero or less.
    t.DurationUs = std::max<qint64>(video.DurationUs, 1);
    t.SrcWidth = t.SrcWidth2 = decoder.FrameWidth();
    t.SrcHeight = t.SrcHeight2 = decoder.FrameHeight();
    t.WideFlag = 999;
    t.OutVolume = -1;

    // The 9 skips "bitrate: " itself. From "bitrate: 900 kb/s" the cut at a comma or carriage
    // return leaves "900 kb/s", chop(4) drops "kb/s" and the trim drops the space, giving 900.
    // Text that is no number counts as 0 and is lifted by the clamp below.
    const int bitrateAt = info.indexOf(QLatin1String("bitrate: ")) + 9;
    QString bitrate = info.mid(bitrateAt).section(QRegularExpression("[,\r]"), 0, 0);
    bitrate.chop(4);
    qint64 kbit = bitrate.trimmed().toLongLong();
    // The video stream's own rate is preferred to the rate of the whole file when it lies between
    // the two bounds. The division drops the remainder, so 812345 becomes 812 and is stored as
    // 812000; a rate of 90 kbit ends up as 200000.
    if (video.BitRate > 1000 && video.BitRate < 10000000)
        kbit = video.BitRate / 1000;
    t.SrcVideoBitrate = std::clamp<qint64>(kbit * 1000, 200000, 10000000);
    t.SrcVideoCodec = QString::fromStdString(video.CodecName).toLower();
    t.SrcAudioCodec = QString::fromStdString(audio.CodecName).toLower();
    t.SrcFrameRate = video.FrameRate.ToDouble();
    t.SrcSampleRate = audio.SampleRate;
    t.SrcAudioBitrate = audio.BitRate;
    t.SrcChannels = audio.Channels;
    // A stream without a display aspect is taken to have square pixels, so 320x240 gives 4:3 as a
    // decimal number.
    t.SrcAspectText = video.DisplayAspect > 0 ? NumberText(video.DisplayAspect)
                                              : NumberText(double(t.SrcWidth2) / t.SrcHeight2);
    t.OutputName = t.OutputNameW = file.fileName().replace('.', '_') + QStringLiteral("_Output_1");
    t.SrcExt = file.suffix().toUpper();
    // One placeholder for each audio stream the decoder counts, so the list has the right length
    // even if the info text describes fewer. The descriptions then replace the placeholders as far
    // as both lists reach.
    for (int i = 0; i < decoder.StreamCount(); ++i)
        if (decoder.IsAudioStream(i))
            t.AudioTracks << QStringLiteral("Language %1").arg(i);
    const QStringList described = AudioEntries(info);
    for (int i = 0; i < std::min(t.AudioTracks.size(), described.size()); ++i)
        t.AudioTracks[i] = described[i];
    if (t.AudioTracks.isEmpty())
        t.AudioTracks << QStringLiteral("None");
    t.SubtitleTracks = QStringList{QStringLiteral("Disabled"), QStringLiteral("Add subtitle")};
    t.VideoStreamCount = decoder.VideoStreams();
    t.AudioStreamCount = decoder.AudioStreams();
    t.TrimEndUs = t.DurationUs;
    decoder.CloseFile();
    // The profile comes last, when the task already holds the facts of the source and the trim end
    // that covers the whole clip.
    ASSERT_TRUE(catalogue.ApplyProfile(profile, t));
}

// The settings dialog as loading the task leaves it: the norm box on the profile's norm, the
// audio encoder box on the task's encoder.
TArgsSettings DialogSettings(const TTask& t, const TProfile& f, const QString& folder) {
    TArgsSettings s;
    s.NormIndex = t.Out.Norm;
    // indexOf() gives -1 for an encoder missing from the profile's list, and max() turns that into
    // the first entry. With the list "aac,ac3", the encoder "ac3" gives 1.
    s.AudioEncoderIndex = std::max(0, int(f.AudioEnclist.split(',').indexOf(t.Out.AudioEncoder)));
    s.CoreNumber = 2;
    s.OutputFolder = folder;
    s.DataFolder = folder;
    return s;
}

// The value of the last "name value" pair of an option string; empty when absent.
std::string OptionValue(const QString& options, const QString& name) {
    // The loop runs on after a match, so "-r 25 -r 30" gives "30". Splitting at spaces keeps the
    // quotes around a value: a -vf chain comes back with them, and a quoted value that contains a
    // space would be cut at it.
    const QStringList tokens = options.split(' ', Qt::SkipEmptyParts);
    std::string value;
    for (int i = 0; i + 1 < tokens.size(); ++i)
        if (tokens[i] == name)
            value = tokens[i + 1].toStdString();
    return value;
}

// The codec name ffprobe reports for what an encoder writes.
std::string CodecOfEncoder(const std::string& encoder) {
    // An encoder's name differs from its codec's: "libx264" leads to "h264", which is what ffprobe
    // prints. For an unknown encoder the returned text matches no codec, so the comparison fails
    // and shows the encoder's name.
    const AVCodec* codec = ff::avcodec_find_encoder_by_name(encoder.c_str());
    return codec ? ff::avcodec_get_name(codec->id) : "no encoder " + encoder;
}

// The demuxer ffprobe names for a file of this extension.
std::string ContainerOf(const std::string& ext) {
    // The values must equal ffprobe's format_name in full, including the comma-separated lists of
    // demuxers that serve several formats. Keys are lower case and the lookup is case-sensitive.
    static const std::map<std::string, std::string> demuxers = {
        {"mp4", "mov,mp4,m4a,3gp,3g2,mj2"},
        {"m4v", "mov,mp4,m4a,3gp,3g2,mj2"},
        {"m4a", "mov,mp4,m4a,3gp,3g2,mj2"},
        {"mov", "mov,mp4,m4a,3gp,3g2,mj2"},
        {"3gp", "mov,mp4,m4a,3gp,3g2,mj2"},
        {"3g2", "mov,mp4,m4a,3gp,3g2,mj2"},
        {"f4v", "mov,mp4,m4a,3gp,3g2,mj2"},
        {"avi", "avi"},
        {"mkv", "matroska,webm"},
        {"mka", "matroska,webm"},
        {"webm", "matroska,webm"},
        {"wmv", "asf"},
        {"asf", "asf"},
        {"wma", "asf"},
        {"mpg", "mpeg"},
        {"ts", "mpegts"},
        {"trp", "mpegts"},
        {"m2ts", "mpegts"},
        {"mts", "mpegts"},
        {"flv", "flv"},
        {"swf", "swf"},
        {"dv", "dv"},
        {"mp3", "mp3"},
        {"aac", "aac"},
        {"ac3", "ac3"},
        {"aiff", "aiff"},
        {"au", "au"},
        {"flac", "flac"},
        {"ogg", "ogg"},
        {"wav", "wav"},
    };
    // An extension missing from the table gives a text that equals no demuxer, so a profile with a
    // new extension fails with that extension in the message.
    auto it = demuxers.find(ext);
    return it == demuxers.end() ? "unknown extension " + ext : it->second;
}

// "30000/1001", "16:9" or "29.97".
double Rate(const std::string& text) {
    const auto slash = text.find_first_of("/:");
    if (slash == std::string::npos)
        return std::atof(text.c_str());
    // "30000/1001" gives about 29.97 and "16:9" about 1.778. A zero denominator, as in "0/0",
    // gives 0 instead of a division by zero.
    const double den = std::atof(text.c_str() + slash + 1);
    return den != 0 ? std::atof(text.substr(0, slash).c_str()) / den : 0;
}

// What ffprobe tells of a file, in one run: the container, the first video and the first
// audio stream, and each one's span from its first packet's start to its last packet's end.
struct TStreamFacts {
    // Counts the streams of this kind, while the entries and times below belong to the first of
    // them.
    int count = 0;
    std::map<std::string, std::string> entries;
    // Starting from opposite infinities lets min() and max() take the first packet's times without
    // a special case. With no timed packet, end stays below first and Span() gives 0.
    double first = INFINITY, end = -INFINITY, longestPacket = 0;
    double Span() const { return end > first ? end - first : 0; }
};

struct TFileFacts {
    std::string container;
    TStreamFacts video, audio;
};

// Runs ffprobe once and reads its compact output, a line per item, such as
// "packet|stream_index=0|pts_time=0.040000|duration_time=0.040000". The word before the first bar
// tells the section, the rest goes into a map of names and values.
TFileFacts Describe(const std::string& file) {
    const std::string text = ravel::test::RunCommand(
        "ffprobe -v error -of compact -show_entries 'format=format_name:stream=index,codec_type,codec_name,"
        "width,height,r_frame_rate,display_aspect_ratio,sample_rate,channels:packet=stream_index,pts_time,"
        "duration_time' " +
        ravel::test::ShellQuote(file));
    TFileFacts facts;
    // Points into facts, so it is good only inside this function. It holds at most one video and
    // one audio stream.
    std::map<int, TStreamFacts*> byIndex;
    std::set<int> seen;
    std::vector<std::map<std::string, std::string>> packets;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string section, field;
        std::getline(fields, section, '|');
        std::map<std::string, std::string> values;
        while (std::getline(fields, field, '|'))
            if (auto eq = field.find('='); eq != std::string::npos)
                values[field.substr(0, eq)] = field.substr(eq + 1);
        if (section == "packet") {
            // ffprobe prints the packets ahead of the streams, so it isn't known yet which stream
            // each belongs to. They are kept and matched once all lines are read.
            packets.push_back(values);
        } else if (section == "format") {
            facts.container = values["format_name"];
        } else if (section == "stream") {
            TStreamFacts* s = values["codec_type"] == "video"   ? &facts.video
                              : values["codec_type"] == "audio" ? &facts.audio
                                                                : nullptr;
            // A stream of a program is listed twice.
            const int index = std::atoi(values["index"].c_str());
            if (!s || !seen.insert(index).second)
                continue;
            // Later streams of the same kind are counted but not entered in byIndex, so their
            // packets don't stretch the span of the first.
            if (s->count++ == 0) {
                s->entries = values;
                byIndex[index] = s;
            }
        }
    }
    for (auto& p : packets) {
        auto it = byIndex.find(std::atoi(p["stream_index"].c_str()));
        // A packet without a timestamp must be left out: atof() would read "N/A" as 0 and pull the
        // start of the stream to zero.
        if (it == byIndex.end() || p["pts_time"] == "N/A")
            continue;
        // Packets at 0.00 and 0.16, each 0.04 long, give a span of 0.20. Taking the minimum and
        // maximum makes the order of packets irrelevant, which matters for video with reordered
        // frames. A missing duration counts as 0.
        const double pts = std::atof(p["pts_time"].c_str()), d = std::atof(p["duration_time"].c_str());
        it->second->first = std::min(it->second->first, pts);
        it->second->end = std::max(it->second->end, pts + d);
        it->second->longestPacket = std::max(it->second->longestPacket, d);
    }
    return facts;
}

class ProfileConversion : public ::testing::TestWithParam<TProfileParam> {
protected:
    // Runs once before the first profile. The libraries and the catalogue are then shared by the
    // whole suite, so a test must not change catalogue_.
    static void SetUpTestSuite() {
        ASSERT_TRUE(ravel::FFLoader().LoadLibs(ravel::EncoderLibs)) << ravel::FFLoader().LastErrorMessage();
        const QString dir = QString::fromStdString(ravel::test::FreshDir("profile-conversion-catalogue"));
        ASSERT_TRUE(catalogue_.Load(kFormatDat, dir + "User.ini", dir + "Se001.ini"))
            << catalogue_.LastError().toStdString();
    }
    static TProfileCatalogue catalogue_;
};
TProfileCatalogue ProfileConversion::catalogue_;

TEST_P(ProfileConversion, ConvertsToWhatTheProfileAsksFor) {
    // The index was taken from a separate read of the table. The bound is checked before the
    // profile is fetched, and the icon afterwards, so a catalogue in a different order stops the
    // test instead of checking the wrong profile.
    ASSERT_LE(GetParam().index, catalogue_.CatalogueLast());
    const TProfile& profile = catalogue_.Profile(GetParam().index);
    ASSERT_EQ(profile.Icon.toStdString(), GetParam().icon);
    const std::string source = Source();

    TTask task;
    ProbeAndFill(source, catalogue_, GetParam().index, task);
    // An ASSERT inside ProbeAndFill() leaves only that function, so without this check the test
    // would go on with a half-filled task.
    if (HasFatalFailure())
        return;
    const QString folder = QString::fromStdString(ravel::test::FreshDir("profile-" + GetParam().icon));
    const TArgsSettings settings = DialogSettings(task, profile, folder);
    const ravel::TInputOptions in = BuildInputOptions(task, settings);
    TArgsRunState run;
    ravel::TOutputOptions out;
    ASSERT_TRUE(BuildOutputOptions(task, settings, run, out));
    const QString o = QString::fromStdString(out.Options);
    const QString file = QString::fromStdString(out.FileName);
    // Adds both option strings to every failure reported from here to the end of the test.
    SCOPED_TRACE("input:" + in.Options + "\noutput:" + out.Options);

    // Declared outside the try block because the run and its checks follow after it. FAIL()
    // returns from the test, so an exception while opening never leads to Start().
    ravel::TCustomFFmpeg core;
    try {
        ASSERT_GE(core.OpenInput(in.FileName, in.Options, in.Presets), 0) << core.ErrorText();
        ASSERT_GE(core.OpenOutput(out.FileName, out.Options, out.Presets, out.Join), 0) << core.ErrorText();
    } catch (const std::exception& e) {
        FAIL() << e.what();
    }
    core.Start(false);
    ASSERT_TRUE(core.Completed()) << core.ErrorText();
    ASSERT_FALSE(core.Failed()) << core.ErrorText();

    ASSERT_TRUE(QFileInfo::exists(file)) << out.FileName;
    const TFileFacts facts = Describe(out.FileName);
    EXPECT_EQ(facts.container, ContainerOf(QFileInfo(file).suffix().toStdString()));

    const bool audioOnly = profile.Width == 0 && profile.Height == 0;
    // ffmpeg's -target sets codecs, size and rates without naming them in the options, so for such
    // a profile the expected values come from the profile itself.
    const bool target = !OptionValue(o, "-target").empty();
    const double seconds = kSourceSeconds; // nothing trimmed
    // The encoder asked for, else the profile's (a target writes the profile's codecs).
    auto codecOf = [&o](const char* option, const QString& profileEncoder, const std::string& sourceCodec) {
        // "copy" keeps the stream as it is, so the codec of the source is expected; any other
        // encoder is translated to the codec it writes.
        std::string encoder = OptionValue(o, option);
        if (encoder.empty())
            encoder = profileEncoder.toStdString();
        return encoder == "copy" ? sourceCodec : CodecOfEncoder(encoder);
    };

    if (audioOnly) {
        EXPECT_EQ(facts.video.count, 0);
    } else {
        ASSERT_EQ(facts.video.count, 1);
        auto v = facts.video.entries;
        EXPECT_EQ(v["codec_name"], codecOf("-c:v", profile.VideoEncoder, kSourceVideoCodec));
        int w = kSourceWidth, h = kSourceHeight;
        // The pattern is tied to the end of the chain, with or without its closing quote, because
        // only a scale that comes last fixes the final size: "crop=320:240:80:40,scale=640:480"
        // gives 640x480. Otherwise the profile's size counts, or the source's if the profile sets
        // none.
        static const QRegularExpression scale(R"(scale=(\d+):(\d+)\"?$)");
        const auto m = scale.match(QString::fromStdString(OptionValue(o, "-vf")));
        if (m.hasMatch()) {
            w = m.captured(1).toInt();
            h = m.captured(2).toInt();
        } else if (target || profile.Width > 0) {
            w = profile.Width;
            h = profile.Height;
        }
        EXPECT_EQ(v["width"] + "x" + v["height"], std::to_string(w) + "x" + std::to_string(h));
        double fps = kSourceFps;
        if (const std::string r = OptionValue(o, "-r"); !r.empty())
            fps = Rate(r);
        else if (target || profile.Frame_Rate > 0)
            fps = profile.Frame_Rate;
        EXPECT_NEAR(Rate(v["r_frame_rate"]), fps, 0.01);
        // Square pixels unless an aspect was asked for; a codec that stores none shows its size.
        const std::string aspect = OptionValue(o, "-aspect");
        const std::string shown = v["display_aspect_ratio"];
        // Empty, "N/A" and "0:1" each mean that no aspect is stored, and the picture's own
        // proportions stand in. With "-aspect 16:9" about 1.778 is expected; without it a 640x480
        // picture must show about 1.333.
        EXPECT_NEAR(shown.empty() || shown == "N/A" || shown == "0:1" ? double(w) / h : Rate(shown),
                    aspect.empty() ? double(w) / h : Rate(aspect), 0.01);

        // At 25 frames a second the tolerance is 0.08 s, at 50 it is 0.04 s.
        EXPECT_NEAR(facts.video.Span(), seconds, 2 / fps) << "video within two frames";
    }

    ASSERT_EQ(facts.audio.count, 1);
    auto a = facts.audio.entries;
    EXPECT_EQ(a["codec_name"], codecOf("-c:a", profile.AudioEncoder, kSourceAudioCodec));
    std::string rate = OptionValue(o, "-ar");
    // Without -ar a target takes the profile's sample rate, and other outputs keep the 44100 of
    // the source.
    if (rate.empty())
        rate = target ? std::to_string(profile.Sample_Rate) : std::to_string(kSourceRate);
    EXPECT_EQ(a["sample_rate"], rate);
    std::string channels = OptionValue(o, "-ac");
    if (channels.empty())
        channels = std::to_string(kSourceChannels);
    EXPECT_EQ(a["channels"], channels);
    // Every sample of the source; at most the encoder's delay and the padded last packet more.
    EXPECT_GE(facts.audio.Span(), seconds - 0.001) << "audio lost at the end";
    // The margin grows with the codec's packet size. An AAC packet of 1024 samples lasts about
    // 0.023 s at 44100 Hz, so a 0.2 s clip may span up to about 0.271 s.
    EXPECT_LE(facts.audio.Span(), seconds + 3 * facts.audio.longestPacket + 0.001);
}

// The icon becomes the last part of the test's name, so one profile can be picked with a filter.
// GoogleTest requires these names to be unique and made of letters, digits and underscores, which
// binds the icons in the shipped table.
INSTANTIATE_TEST_SUITE_P(Shipped, ProfileConversion, ::testing::ValuesIn(ShippedProfiles()),
                         [](const auto& info) { return info.param.icon; });

} // namespace
