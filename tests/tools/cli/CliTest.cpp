// ravelstone-cli run as a program on clips made at test time; outputs described by ffprobe and
// compared with what the window's own conversion run writes for the same task.
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <cctype>
#include <map>
#include <sstream>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "TestMedia.h"
#include "core/Settings.h"
#include "platform/IniFile.h"

namespace {

using ravel::test::MakeMedia;

// exitCode stays -1 for a program that did not start, did not end in time or crashed, so it never
// equals a status the tests expect.
struct TCliResult {
    int exitCode = -1;
    QString out, err;
};

// Runs a program to its end and returns its status and both streams, kept apart. The child
// inherits this process's environment and working folder. timeoutMs counts from the moment the
// program has started; starting has its own limit of 10 seconds.
TCliResult RunFront(const QString& program, const QStringList& args, int timeoutMs = 120000) {
    QProcess p;
    p.start(program, args);
    TCliResult r;
    if (!p.waitForStarted(10000) || !p.waitForFinished(timeoutMs)) {
        // After kill the process is waited for, so that it is gone before its QProcess is
        // destroyed.
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("did not finish");
        return r;
    }
    // After a crash exitCode() has no meaning, so it is replaced by -1.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// The command-line converter itself. Tests that need other fronts go through RunFront with their
// path.
TCliResult RunCli(const QStringList& args, int timeoutMs = 120000) {
    return RunFront(QStringLiteral(RAVEL_CLI), args, timeoutMs);
}

// The file is made once per name and then reused, so a name must stand for one set of arguments:
// asking for the same name with another duration would return the earlier clip. Names get the
// prefix cli- and the suffix .mkv, which show again in the output names that tests expect.
std::string Clip(const std::string& name, double seconds, bool audio = true) {
    const std::string d = std::to_string(seconds);
    std::string args = "-f lavfi -i testsrc2=size=192x144:rate=25:duration=" + d;
    if (audio)
        args += " -f lavfi -i sine=frequency=440:sample_rate=44100:duration=" + d + " -c:a aac -ac 2";
    // MPEG-4 Part 2 video, so an H.264 profile encodes rather than copies.
    return MakeMedia("cli-" + name + ".mkv", args + " -c:v mpeg4 -q:v 4");
}

// What ffprobe tells of a file: the container and, per stream kind, the first stream's fields.
std::map<std::string, std::string> Facts(const QString& file) {
    // Each line of the compact form is one section, such as
    // stream|codec_name=h264|codec_type=video|width=320. It ends up as entries like
    // video.codec_name and video.width; the container's fields go under format.
    const std::string text = ravel::test::RunCommand(
        "ffprobe -v error -of compact=nk=0 -show_entries 'format=format_name,duration:stream=codec_type,"
        "codec_name,width,height,r_frame_rate,sample_rate,channels' " +
        ravel::test::ShellQuote(file.toStdString()));
    std::map<std::string, std::string> facts;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string section, field, prefix;
        std::getline(fields, section, '|');
        std::map<std::string, std::string> values;
        // Split at the first equals sign, so a value may hold further ones. Fields without one are
        // passed over.
        while (std::getline(fields, field, '|'))
            if (auto eq = field.find('='); eq != std::string::npos)
                values[field.substr(0, eq)] = field.substr(eq + 1);
        // The prefix needs codec_type, which may come after other fields of the line, so the whole
        // line is read into values before anything goes into facts.
        prefix = section == "format" ? "format." : values["codec_type"] + ".";
        // With two audio streams the second finds audio.codec_type already there and is left out,
        // so its values cannot mix with those of the first.
        if (facts.count(prefix + "codec_type") && section != "format")
            continue; // the first stream of a kind
        for (auto& [k, v] : values)
            facts[prefix + k] = v;
    }
    return facts;
}

// A missing key gives -1, which no real duration comes near, so the comparison fails with a number
// instead of throwing.
double Seconds(const std::map<std::string, std::string>& facts, const std::string& key) {
    auto it = facts.find(key);
    return it == facts.end() ? -1 : std::atof(it->second.c_str());
}

// Plain file names without the folder, in name order, so that two folders can be compared as
// lists. Subfolders are not listed, and a folder that does not exist gives an empty list. Callers
// put the folder, with its closing slash, in front again.
QStringList Outputs(const QString& folder) {
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// The window and the command line on one home: the same settings, catalogue and data folder.
class CliWindow : public ravel::test::TMainWindowTest {
protected:
    // The window has to be started before its run can be reached. Sound and the action after a run
    // are turned off, so a finished conversion leaves nothing but its output.
    void SetUp() override {
        StartWindow();
        platform::IniWriteString(SettingsFile(), "Setup", "Sound", "0");
        window->Run().SetDoneAction(daNone);
    }
    // Finds a profile's place in the catalogue's table by its exact name, case included. An
    // unknown name marks the test as failed and still returns 0, because a fatal assertion cannot
    // be used in a function that returns a value.
    int ProfileNamed(const QString& name) const {
        const TProfileTable& table = window->Catalogue().Table();
        for (int i = 0; i < int(table.size()); ++i)
            if (table[size_t(i)].Name == name)
                return i;
        ADD_FAILURE() << "no profile " << name.toStdString();
        return 0;
    }
};

// Converts one clip twice per profile, first in this process through the window and then by the
// program, each into its own folder. The window's output is the reference, so no codec or size is
// written down here.
TEST_F(CliWindow, ProfilesConvertAsTheWindowConvertsThem) {
    const QString source = QString::fromStdString(Clip("window", 1.0));
    const char* profiles[] = {"AVI Video (MPEG-4, MP3)", "Phone 4-inch (5th gen.)", "MP3 Audio"};
    for (const char* name : profiles) {
        SCOPED_TRACE(name);
        const std::string tag = std::to_string(&name - profiles);
        const QString byWindow = QString::fromStdString(ravel::test::FreshDir("cli_window_" + tag));
        const QString byCli = QString::fromStdString(ravel::test::FreshDir("cli_cli_" + tag));

        // The list still holds the task of the profile before, so it is emptied first; the count
        // of 1 below then speaks of this import alone.
        Tasks().Clear();
        window->Catalogue().UseProfile(ProfileNamed(QLatin1String(name)));
        window->Importer().ImportFiles({source}, true);
        ASSERT_EQ(Tasks().Count(), 1);
        SetOutputFolder(byWindow);
        window->Run().Start();
        // The run goes on while Qt's events are handled, so the wait has to keep the event loop
        // turning instead of sleeping. It ends as soon as the run is idle or fails after two
        // minutes.
        ASSERT_TRUE(QTest::qWaitFor([this] { return window->Run().Idle(); }, 120000));

        const TCliResult r = RunCli({"-p", QLatin1String(name), "-o", byCli, source});
        ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();

        // The same name, and the same file as far as ffprobe can tell.
        const QStringList w = Outputs(byWindow), c = Outputs(byCli);
        ASSERT_EQ(w.size(), 1);
        ASSERT_EQ(c, w);
        auto fw = Facts(byWindow + w[0]), fc = Facts(byCli + c[0]);
        // The duration is compared with a tolerance and then taken out of both maps, so that the
        // codecs, sizes, rates and channel counts left can be held to plain equality.
        EXPECT_NEAR(Seconds(fc, "format.duration"), Seconds(fw, "format.duration"), 0.05);
        fw.erase("format.duration");
        fc.erase("format.duration");
        EXPECT_EQ(fc, fw);
        // Two empty maps would be equal too, and both durations would read -1. This makes sure
        // that ffprobe did describe the files.
        EXPECT_FALSE(fc.empty());
    }
}

// The cases share one source that exists and one output folder. Each must give status 2 and name
// the offending option or value on stderr, and the folder must still be empty after the last of
// them.
TEST(Cli, BadCommandLinesAreRefusedWithStatus2) {
    const QString source = QString::fromStdString(Clip("refuse", 0.4));
    const QString out = QString::fromStdString(ravel::test::FreshDir("cli_refuse"));
    ravel::test::FreshHome("cli_refuse");
    struct {
        QStringList args;
        const char* message;
    } cases[] = {
        {{"-p", "No Such Profile", source}, "unknown profile \"No Such Profile\""},
        {{"--frobnicate", source}, "unknown option --frobnicate"},
        {{"--size", "huge", source}, "--size huge"},
        {{"--trim", "20-10", source}, "--trim 20-10"},
        {{"--channels", "4", source}, "--channels 4"},
        {{"-j", "0", source}, "-j 0"},
        {{"--chunks", "1", source}, "--chunks 1"},
        {{"--piece", "2", source}, "--piece needs --chunks N"},
        {{"--vencoder", "nosuchcodec", source}, "unknown video encoder \"nosuchcodec\""},
        {{"-o"}, "option -o needs a value"},
        {{"-p", "MP4"}, "no files to convert"},
        {{"--subtitle", "/nonexistent/cues.srt", source}, "--subtitle: /nonexistent/cues.srt cannot be read"},
    };
    for (const auto& c : cases) {
        QStringList args = c.args;
        // The case that ends in a bare -o must stay as it is: a folder added behind it would
        // become its value and the command line would no longer be wrong there.
        if (!args.contains("-o"))
            args << "-o" << out;
        const TCliResult r = RunCli(args);
        EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String(c.message))) << r.err.toStdString();
    }
    EXPECT_TRUE(Outputs(out).isEmpty());
}

// Three sources in one run, of which only the middle one can be converted. Tasks are numbered from
// 0 in command-line order: the broken file is 0, the good clip 1 and the missing file 2.
TEST(Cli, AFailedSourceGivesStatus1AndTheOthersFinishWithJsonEvents) {
    ravel::test::FreshHome("cli_json");
    const QString work = QString::fromStdString(ravel::test::FreshDir("cli_json"));
    const QString good = QString::fromStdString(Clip("json", 1.0));
    const QString broken = work + "broken.mp4";
    {
        // The inner block closes the file before the program runs, so its 4096 bytes are on disk
        // by then. They make a file that exists and can be opened but holds no media.
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    const QString out = work + "out/";
    const TCliResult r =
        RunCli({"--json", "-p", "MP4", "-j", "2", "-o", out, broken, good, work + "missing.mkv"});
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();

    std::map<int, QStringList> events; // per task, in order
    QJsonObject end;
    int lastPercent = -1;
    // Every line that is not empty has to parse as JSON by itself, so any plain text among the
    // events fails the test.
    for (const QString& line : r.out.split('\n', Qt::SkipEmptyParts)) {
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8(), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
        const QJsonObject o = doc.object();
        const QString event = o["event"].toString();
        // The closing event is about the whole run and carries the totals, so it is kept apart
        // from the lists per task.
        if (event == "end") {
            end = o;
            continue;
        }
        const int task = o["task"].toInt(-1);
        // Two tasks may run at once and their lines may alternate. Sorting them by task number
        // gives an order that can be checked.
        events[task] << event;
        // The percent of the good file may stay the same but not fall, and may not pass 100.
        // Starting from -1 lets the first event report 0.
        if (event == "progress" && task == 1) {
            const int p = o["percent"].toInt(-1);
            EXPECT_GE(p, lastPercent);
            EXPECT_LE(p, 100);
            lastPercent = p;
        }
        if (event == "failed") {
            EXPECT_FALSE(o["error"].toString().isEmpty());
        }
        if (event == "done") {
            EXPECT_TRUE(QFileInfo(o["output"].toString()).size() > 0);
        }
    }
    // A source that cannot be read gives one failed event and nothing else: it is never announced
    // as started.
    EXPECT_EQ(events[0], QStringList{"failed"});
    EXPECT_EQ(events[2], QStringList{"failed"});
    ASSERT_FALSE(events[1].isEmpty());
    EXPECT_EQ(events[1].front(), "start");
    EXPECT_EQ(events[1].back(), "done");
    // One done and two failed account for the three sources; the failed ones alone make the exit
    // status 1.
    EXPECT_EQ(end["done"].toInt(), 1);
    EXPECT_EQ(end["failed"].toInt(), 2);

    const QStringList written = Outputs(out);
    // The name is built from the source's name and suffix and ends in its place on the command
    // line: cli-json.mkv came second, hence _mkv_Output_2.
    ASSERT_EQ(written, QStringList{"cli-json_mkv_Output_2.mp4"});
    EXPECT_NEAR(Seconds(Facts(out + written[0]), "format.duration"), 1.0, 0.1);
}

// Each command-line front with -quiet: an unreadable file gives its error on stderr and
// nothing else is printed; in a batch the good file is still converted.
TEST(Cli, QuietFrontsPrintNothingButErrors) {
    ravel::test::FreshHome("cli_quiet");
    const QString work = QString::fromStdString(ravel::test::FreshDir("cli_quiet"));
    const QString good = QString::fromStdString(Clip("quiet", 0.4));
    const QString broken = work + "broken.mkv";
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    // The encode folder is made beforehand, while cli/ is left for the converter to create.
    ASSERT_TRUE(QDir().mkpath(work + "encode"));
    // The first two programs get the broken and the good file in one batch and must still end with
    // 1. The last takes one input per run here, so it is started twice, once with each file.
    struct {
        const char* program;
        QStringList args;
        int exitCode;
        QString outputs; // the folder that gets the one good output; empty: none is written
    } runs[] = {
        {RAVEL_CLI, {"-quiet", "-p", "MP4", "-o", work + "cli/", broken, good}, 1, work + "cli/"},
        {RAVEL_ENCODE,
         {"-quiet", "-n", "2", "-o", work + "encode/", "mkv", "-c:v mpeg4", broken, good},
         1,
         work + "encode/"},
        {RAVEL_CONVERT, {"-quiet", "-i", broken, "", "-o", work + "bad.mkv", "-c:v mpeg4"}, 1, ""},
        {RAVEL_CONVERT, {"-quiet", "-i", good, "", "-o", work + "good.mkv", "-c:v mpeg4"}, 0, ""},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE((QFileInfo(run.program).fileName() + " " + run.args.join(' ')).toStdString());
        const TCliResult r = RunFront(QString::fromUtf8(run.program), run.args);
        EXPECT_EQ(r.exitCode, run.exitCode) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        const QStringList lines = r.err.split('\n', Qt::SkipEmptyParts);
        // Status 0 asks for silence on both streams. Otherwise stderr must name the broken file.
        if (run.exitCode == 0) {
            EXPECT_TRUE(lines.isEmpty()) << r.err.toStdString();
        } else {
            ASSERT_FALSE(lines.isEmpty());
            EXPECT_TRUE(r.err.contains("broken.mkv")) << r.err.toStdString();
            // The good clip is called cli-quiet.mkv, so this text in the errors would mean that it
            // was reported as well.
            EXPECT_FALSE(r.err.contains("quiet.mkv")) << r.err.toStdString();
        }
        if (!run.outputs.isEmpty()) {
            const QStringList written = Outputs(run.outputs);
            ASSERT_EQ(written.size(), 1) << written.join(' ').toStdString();
            // The clip lasts 0.4 s. The lower bound leaves room for codecs that round to whole
            // frames, yet rejects an empty or cut file.
            EXPECT_GT(Seconds(Facts(run.outputs + written[0]), "format.duration"), 0.3);
        }
    }
    // The single good file has no outputs folder in its case, so the loop did not look at it. It
    // is checked here by its name.
    EXPECT_GT(Seconds(Facts(work + "good.mkv"), "format.duration"), 0.3);
}

// Sets several options in one run and reads each back from the output. The values differ from the
// 192x144 source at 25 frames a second, so a size or rate taken over unchanged would show.
TEST(Cli, FlagsReachTheOutput) {
    ravel::test::FreshHome("cli_flags");
    // Two audio tracks: the second is mono and half as long.
    const QString source = QString::fromStdString(
        MakeMedia("cli-two-tracks.mkv",
                  "-f lavfi -i testsrc2=size=192x144:rate=25:duration=2 -f lavfi -i sine=f=440:r=44100:d=2 "
                  "-f lavfi -i sine=f=880:r=44100:d=1 -map 0 -map 1 -map 2 -c:v mpeg4 -c:a aac -ac:a:0 2 "
                  "-ac:a:1 1"));
    const QString out = QString::fromStdString(ravel::test::FreshDir("cli_flags"));
    // Audio tracks are counted from 1 on the command line, so 2 means the mono track that stops
    // after one second.
    const TCliResult r =
        RunCli({"-p", "MP4", "-o", out, "--size", "320x180", "--fps", "15", "--vbitrate", "300", "--trim",
                "0.5-1.7", "--audio-track", "2", "--channels", "1", source});
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    const QStringList written = Outputs(out);
    ASSERT_EQ(written.size(), 1);
    const auto f = Facts(out + written[0]);
    EXPECT_EQ(f.at("video.width") + "x" + f.at("video.height"), "320x180");
    EXPECT_EQ(f.at("video.r_frame_rate"), "15/1");
    EXPECT_EQ(f.at("audio.channels"), "1");
    // 1.7 - 0.5 = 1.2 seconds.
    EXPECT_NEAR(Seconds(f, "format.duration"), 1.2, 0.1);
    // The second track ends at 1 s: half a second of it lies in the span.
    const std::string audio = ravel::test::Probe((out + written[0]).toStdString(), "stream=duration", "a:0");
    // The selector a:0 is the output's first audio stream, counted from 0, and not the track
    // number given to --audio-track.
    EXPECT_NEAR(std::atof(audio.c_str()), 0.5, 0.1);
}

// A trim reaching past the file's end keeps what there is; one starting there has nothing to
// convert and fails that file alone, saying why.
TEST(Cli, TrimsBeyondTheEndAreCutToTheFileOrRefused) {
    ravel::test::FreshHome("cli_trim_end");
    const QString source = QString::fromStdString(Clip("trim-3s", 3.0));
    // With a 3 s clip, 1-10 is cut to 1-3 and gives 2 seconds. 5-9 starts behind the end and 3-4
    // exactly on it; both are refused with status 1, so the end itself no longer counts as inside
    // the file.
    struct TCase {
        const char* trim;
        int status;
        double duration; // of the trimmed file's output; < 0: none
    } const cases[] = {{"1-10", 0, 2.0}, {"5-9", 1, -1}, {"3-4", 1, -1}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.trim);
        // The same name in each round: the folder is emptied again, so an output of the round
        // before cannot be taken for one of this round.
        const QString out = QString::fromStdString(ravel::test::FreshDir("cli_trim_end"));
        const TCliResult r = RunCli({"-p", "MP4", "-o", out, "--trim", c.trim, source});
        EXPECT_EQ(r.exitCode, c.status) << r.out.toStdString() << r.err.toStdString();
        const QStringList written = Outputs(out);
        if (c.duration < 0) {
            EXPECT_TRUE(written.isEmpty()) << written.join(' ').toStdString();
            // The message may come on either stream, so both are searched. It also has to tell the
            // file's real length.
            EXPECT_TRUE((r.out + r.err).contains("--trim starts at or after the end of the file (00:00:03"))
                << r.out.toStdString() << r.err.toStdString();
            continue;
        }
        ASSERT_EQ(written.size(), 1);
        EXPECT_NEAR(std::atof(ravel::test::Probe((out + written[0]).toStdString(), "format=duration").c_str()),
                    c.duration, 0.1);
    }
}

// The brightest luma of the subtitle band of the frame at seconds.
int BandPeak(const QString& file, double seconds) {
    const std::string text = ravel::test::RunCommand(
        "ffmpeg -v info -nostdin -ss " + std::to_string(seconds) + " -i " +
        ravel::test::ShellQuote(file.toStdString()) +
        " -frames:v 1 -vf 'crop=iw:ih*0.12:0:ih*0.86,signalstats,metadata=print:key=lavfi.signalstats.YMAX' "
        "-f null - 2>&1");
    const auto at = text.find("YMAX=");
    // Five is the length of YMAX=, so atoi starts at the number. -1 means that ffmpeg printed
    // none, for example because there is no frame at that time.
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + 5);
}

TEST(Cli, ASubtitleFileIsDrawnIntoThePictureAtItsCueTimes) {
    ravel::test::FreshHome("cli_subtitle");
    // A plain black picture, so any bright pixel in the output can only come from the subtitle.
    const QString source = QString::fromStdString(MakeMedia(
        "cli-black.mkv", "-f lavfi -i color=black:size=320x240:rate=25:duration=2 -c:v mpeg4 -q:v 2"));
    const QString dir = QString::fromStdString(ravel::test::FreshDir("cli_subtitle"));
    QFile srt(dir + "cues.srt");
    ASSERT_TRUE(srt.open(QIODevice::WriteOnly));
    // Written with the two-byte line ends that subtitle files often have. The cue lasts from 0.5
    // to 1.3 s, so a frame at 1.0 s lies inside it and one at 1.7 s well behind it.
    srt.write("1\r\n00:00:00,500 --> 00:00:01,300\r\nHELLO THERE\r\n\r\n");
    // Closing flushes the text to disk. The file object lives on to the end of the test, so
    // without this the program could read an empty file.
    srt.close();
    const QString out = dir + "out/";
    const TCliResult r = RunCli({"-p", "MP4", "-o", out, "--subtitle", dir + "cues.srt", source});
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    const QStringList written = Outputs(out);
    ASSERT_EQ(written.size(), 1);
    // Black is about 16 and white about 235 in the usual video range. The limits of 150 and 60
    // leave room for compression and soft edges.
    EXPECT_GT(BandPeak(out + written[0], 1.0), 150); // white text on black
    EXPECT_LT(BandPeak(out + written[0], 1.7), 60);  // after the cue: black again
}

TEST(Cli, CustomProfilesOfTheUserAreListedAndUsedByName) {
    const QString data = ravel::test::FreshHome("cli_custom");
    QDir().mkpath(data);
    const QString userIni = data + "User.ini";
    // One custom profile, written key by key as a section of the user's ini file before the
    // program starts. A failed write stops the test here instead of showing up as an unknown
    // profile later.
    for (const auto& [key, value] : {std::pair{"Index", "0"}, std::pair{"Name", "My Small MP4"},
                                     std::pair{"Width", "320"}, std::pair{"Height", "180"}})
        ASSERT_TRUE(platform::IniWriteString(userIni, "Save_1", key, value));
    const TCliResult list = RunCli({"--list-profiles"});
    ASSERT_EQ(list.exitCode, 0);
    // The columns are separated by tabs. Those in the pattern are real tab characters, while the
    // doubled backslash makes the dot of .mp4 a literal one.
    EXPECT_TRUE(list.out.contains(QRegularExpression("\tCustom\tMP4\tMy Small MP4\t\\.mp4\t")))
        << list.out.toStdString();

    const QString out = QString::fromStdString(ravel::test::FreshDir("cli_custom"));
    // The name is given in lower case on purpose: it must find My Small MP4 all the same.
    const TCliResult r =
        RunCli({"-p", "my small mp4", "-o", out, QString::fromStdString(Clip("custom", 0.6))});
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    const QStringList written = Outputs(out);
    ASSERT_EQ(written.size(), 1);
    const auto f = Facts(out + written[0]);
    // The clip is 192x144, so this size can only come from the profile.
    EXPECT_EQ(f.at("video.width") + "x" + f.at("video.height"), "320x180");
}

TEST(Cli, MergeJoinsEveryFileIntoOneOutput) {
    ravel::test::FreshHome("cli_merge");
    const QString a = QString::fromStdString(Clip("merge-a", 1.0));
    const QString b = QString::fromStdString(Clip("merge-b", 0.6, false)); // no audio: silence is added
    const QString out = QString::fromStdString(ravel::test::FreshDir("cli_merge"));
    const TCliResult r = RunCli({"--merge", "-p", "MP4", "-o", out, a, b});
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    // A merge names its output after the merge item and not after a source, and there is one file
    // for the two inputs.
    ASSERT_EQ(Outputs(out), QStringList{"Merge Item 1.mp4"});
    const auto f = Facts(out + "Merge Item 1.mp4");
    EXPECT_EQ(f.at("video.codec_name"), "h264");
    EXPECT_EQ(f.at("audio.codec_name"), "aac");
    const std::string video =
        ravel::test::Probe((out + "Merge Item 1.mp4").toStdString(), "stream=duration", "v:0");
    // 1.0 + 0.6 = 1.6 seconds of video. The stream's own duration is taken, so a longer audio
    // track cannot hide missing pictures.
    EXPECT_NEAR(std::atof(video.c_str()), 1.6, 0.1);
    EXPECT_GE(Seconds(f, "format.duration"), 1.55);
}

// --chunks N: the file in pieces at once, joined into what the whole conversion gives; a
// copied video is never cut.
TEST(Cli, ChunksCutOneFileIntoPiecesJoinedAsTheWholeConversion) {
    // Four parts on the same idea: a conversion in pieces within one run, pieces made by separate
    // runs and joined later, a source too short to cut, and a source whose video is copied. The
    // whole conversion made first is the measure for the first two.
    ravel::test::FreshHome("cli_chunks");
    const QString source = QString::fromStdString(Clip("chunks", 12.0));
    const QString whole = QString::fromStdString(ravel::test::FreshDir("cli_chunks_whole"));
    const QString pieces = QString::fromStdString(ravel::test::FreshDir("cli_chunks_pieces"));
    // Cutting is switched off by name, so the reference is one encoding whatever the default is.
    TCliResult r = RunCli({"-p", "MP4", "--chunks", "off", "-o", whole, source});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    r = RunCli({"--json", "-p", "MP4", "--chunks", "3", "-o", pieces, source});
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("3 pieces encoded, 0 reused")) << r.out.toStdString();
    ASSERT_EQ(Outputs(pieces), Outputs(whole));
    // ffprobe decodes the video and counts its frames instead of trusting the container's header.
    // A frame lost or doubled at a join changes the count even where the duration hides it.
    auto frames = [](const QString& file) {
        return ravel::test::RunCommand("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                                       "stream=nb_read_frames -of csv=p=0 " +
                                       ravel::test::ShellQuote(file.toStdString()));
    };
    // value(0) gives an empty name for an empty list, where operator[] would be out of range.
    const QString name = Outputs(whole).value(0);
    EXPECT_EQ(frames(pieces + name), frames(whole + name));
    EXPECT_NEAR(Seconds(Facts(pieces + name), "format.duration"), Seconds(Facts(whole + name), "format.duration"),
                0.001);

    // Each piece by a run of its own (as other machines would make them), then a run that only joins.
    const QString work = QString::fromStdString(ravel::test::FreshDir("cli_chunks_work"));
    const QString joined = QString::fromStdString(ravel::test::FreshDir("cli_chunks_joined"));
    // The runs share nothing but the work folder, so it must be the same each time. The audio is a
    // piece of its own, which makes four runs for three cuts.
    for (const char* piece : {"1", "2", "3", "audio"}) {
        r = RunCli({"-p", "MP4", "--chunks", "3", "--piece", piece, "--work", work, "-o", joined, source});
        ASSERT_EQ(r.exitCode, 0) << piece << r.err.toStdString();
    }
    // A run for one piece leaves its result in the work folder. Nothing may appear in the output
    // folder before the join.
    EXPECT_TRUE(Outputs(joined).isEmpty());
    // The same command without --piece. Three reused and none encoded proves that the pieces were
    // found and taken over.
    r = RunCli({"--json", "-p", "MP4", "--chunks", "3", "--work", work, "-o", joined, source});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("0 pieces encoded, 3 reused")) << r.out.toStdString();
    EXPECT_EQ(frames(joined + name), frames(whole + name));
    // Piece 3 of a clip of one second does not exist. Falling back to a whole conversion would
    // give the caller a file where a piece was asked for, so the run has to fail.
    r = RunCli({"-p", "MP4", "--chunks", "3", "--piece", "3", "--work", work, "-o", joined,
                QString::fromStdString(Clip("chunks-short", 1.0))});
    EXPECT_EQ(r.exitCode, 1) << "a file too short to cut is not converted whole";

    // The source's own size and codec: the video is copied, and the file converts whole.
    const QString h264 = QString::fromStdString(MakeMedia(
        "cli-chunks-h264.mp4", "-f lavfi -i testsrc2=size=192x144:rate=25:duration=4 -c:v libx264 -g 25"));
    const QString copied = QString::fromStdString(ravel::test::FreshDir("cli_chunks_copy"));
    // The same flags as before on a source that is H.264 already. --chunks is no error here: the
    // run says why it does not cut and still writes its one output.
    r = RunCli({"--json", "-p", "MP4", "--chunks", "3", "-o", copied, h264});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("converts whole: the video is copied")) << r.out.toStdString();
    EXPECT_EQ(Outputs(copied).size(), 1);
}

// Stopped while it converts (the desktop ends it, or the user presses Ctrl+C): the task ends
// as stopped and leaves no half-written output.
TEST(Cli, AStoppedRunLeavesNoPartialOutput) {
    ravel::test::FreshHome("cli_stop");
    const QString source = QString::fromStdString(MakeMedia(
        "cli-long.mkv", "-f lavfi -i testsrc2=size=1280x720:rate=25:duration=30 -c:v mpeg4 -q:v 5"));
    const QString out = QString::fromStdString(ravel::test::FreshDir("cli_stop"));
    QProcess p;
    // Started directly and not through RunCli, which would wait for the end: the run has to be
    // interrupted halfway.
    p.start(QStringLiteral(RAVEL_CLI), {"--json", "-p", "MP4", "-o", out, source});
    ASSERT_TRUE(p.waitForStarted(10000));
    QByteArray seen;
    // The output is collected, not looked at read by read, because an event may arrive split over
    // two reads. The loop also ends when nothing comes for 30 seconds or the program is gone; the
    // check behind it tells these apart.
    while (!seen.contains("\"progress\"") && p.waitForReadyRead(30000))
        seen += p.readAllStandardOutput();
    ASSERT_TRUE(seen.contains("\"progress\"")) << seen.toStdString();
    // terminate sends SIGTERM, which the program can catch and use to clean up, unlike kill in the
    // test of the killed run.
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(30000));
    // The events sent between the signal and the end are still in the pipe, among them the one
    // that reports the task as failed.
    seen += p.readAllStandardOutput();
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(seen.contains("\"event\":\"failed\"")) << seen.toStdString();
    EXPECT_TRUE(Outputs(out).isEmpty()) << Outputs(out).join(' ').toStdString();
}

// An unreadable file gives an empty result. Comparing two of these sums shows whether a file's
// content was touched.
QByteArray FileMd5(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(&f);
    return hash.result().toHex();
}

// Killed outright while it converts (a power cut, SIGKILL): nothing lies under a final name,
// only the partial file; the next run goes beside that file and leaves it as it is.
TEST(Cli, AKilledRunLeavesOnlyItsPartialFileWhichTheNextRunLeavesAlone) {
    ravel::test::FreshHome("cli_kill");
    const QString source = QString::fromStdString(MakeMedia(
        "cli-long.mkv", "-f lavfi -i testsrc2=size=1280x720:rate=25:duration=30 -c:v mpeg4 -q:v 5"));
    // Both ways of converting have to leave the same picture behind, so the same steps run with
    // and without pieces. The source is the one of the stopped run, made with the same arguments.
    struct {
        const char* road;
        QStringList flags;
    } cases[] = {{"whole", {"--chunks", "off"}}, {"in pieces", {"--chunks", "2"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.road);
        const QString out =
            QString::fromStdString(ravel::test::FreshDir("cli_kill_" + std::to_string(&c - cases)));
        QProcess p;
        p.start(QStringLiteral(RAVEL_CLI),
                QStringList{"--json", "-p", "MP4", "-o", out} + c.flags + QStringList{source});
        ASSERT_TRUE(p.waitForStarted(10000));
        QByteArray seen;
        while (!seen.contains("\"progress\"") && p.waitForReadyRead(30000))
            seen += p.readAllStandardOutput();
        ASSERT_TRUE(seen.contains("\"progress\"")) << seen.toStdString();
        // SIGKILL cannot be caught, so the program gets no chance to tidy up and the folder stays
        // as it was at that moment.
        p.kill();
        ASSERT_TRUE(p.waitForFinished(30000));
        // A killed process counts as crashed. A normal exit would mean that the conversion was
        // over too soon, and the checks below would test nothing.
        ASSERT_EQ(p.exitStatus(), QProcess::CrashExit) << "the run ended before it was killed";

        const QStringList left = Outputs(out);
        ASSERT_EQ(left.size(), 1) << left.join(' ').toStdString();
        ASSERT_TRUE(left[0].endsWith(".mp4.part")) << left[0].toStdString();
        // Dropping .mp4.part leaves the path the output would have had without its suffix: for a
        // partial file X.mp4.part this is X, and the next run must write X_(new_1).mp4.
        const QString base = out + left[0].chopped(int(qstrlen(".mp4.part")));
        // Taken before the second run, so that the sum after it can show that the partial file was
        // left untouched.
        const QByteArray before = FileMd5(out + left[0]);

        // The trim to one second keeps this run short. It has to choose its name in a folder where
        // the partial file already stands for the plain one.
        const TCliResult r = RunCli(QStringList{"--json", "-p", "MP4", "--trim", "0-1", "-o", out} + c.flags +
                                    QStringList{source});
        ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
        const QString fresh = base + "_(new_1).mp4";
        QStringList named; // the output of each start and done event
        for (const QString& line : r.out.split('\n', Qt::SkipEmptyParts)) {
            const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
            if (o["event"] == "start" || o["event"] == "done")
                named << o["output"].toString();
        }
        // The final name is announced from the start, although the data goes to a partial file
        // first, and it must be the same at the end.
        EXPECT_EQ(named, (QStringList{fresh, fresh})) << r.out.toStdString();
        EXPECT_EQ(Outputs(out), (QStringList{left[0], QFileInfo(fresh).fileName()}));
        EXPECT_EQ(FileMd5(out + left[0]), before);
        EXPECT_NEAR(Seconds(Facts(fresh), "format.duration"), 1.0, 0.1);
    }
}

// Four copies at once, each converting the same five files into one folder: every name is
// claimed once, so twenty complete outputs and none overwritten.
TEST(Cli, FourCopiesOnOneFolderWriteDistinctCompleteOutputs) {
    ravel::test::FreshHome("cli_shared");
    QStringList sources;
    for (int i = 0; i < 5; ++i)
        sources << QString::fromStdString(Clip("shared-" + std::to_string(i), 0.5));
    const QString out = QString::fromStdString(ravel::test::FreshDir("cli_shared"));
    // A QProcess can be neither copied nor moved, so the vector holds pointers.
    std::vector<std::unique_ptr<QProcess>> copies;
    // The four are started before the first is waited for, so they do run side by side and compete
    // for the same output names. With -j 2 each of them also works on two files at once.
    for (int i = 0; i < 4; ++i) {
        copies.push_back(std::make_unique<QProcess>());
        copies.back()->start(QStringLiteral(RAVEL_CLI),
                             QStringList{"-p", "MP4", "-j", "2", "-o", out} + sources);
    }
    for (auto& p : copies) {
        ASSERT_TRUE(p->waitForFinished(180000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    }
    const QStringList written = Outputs(out);
    // 4 copies x 5 files = 20. Two copies taking one name would leave fewer.
    ASSERT_EQ(written.size(), 20) << written.join(' ').toStdString();
    for (const QString& name : written) {
        const auto f = Facts(out + name);
        // at() throws on a missing key, so the key is asked for first. A damaged file then fails
        // here with its name, and the loop goes on to the others.
        EXPECT_EQ(f.count("video.codec_name") ? f.at("video.codec_name") : "", "h264") << name.toStdString();
        EXPECT_NEAR(Seconds(f, "format.duration"), 0.5, 0.1) << name.toStdString();
    }
}

// What a terminal shows of the bytes written to it: the text, carriage returns, new lines and
// the few control sequences the progress display uses. Each time a total line is finished the
// screen is kept, so the redrawn states can be read afterwards.
struct TScreen {
    // Starts with one empty line so that row is a valid index from the first byte on. Feed keeps
    // it so: a new line adds a row when needed, and moving up stops at 0.
    QStringList lines{QString()};
    // col may lie beyond the end of its line, for instance after the line was cleared. Feed fills
    // the gap with spaces when the next character is written.
    int row = 0, col = 0;
    std::vector<QStringList> snapshots;
    QStringList unknown; // sequences a real terminal might read otherwise

    // Takes the bytes one by one and moves a cursor over lines. Text overwrites what stands at the
    // cursor, as on a terminal, so a redraw that leaves old text behind becomes visible. Each byte
    // counts as one column, which holds for plain ASCII output. A line is never wrapped, so the
    // terminal has to be wider than the longest one.
    void Feed(const QByteArray& bytes) {
        for (int i = 0; i < bytes.size(); ++i) {
            const char c = bytes[i];
            if (c == '\r') {
                col = 0;
            } else if (c == '\n') {
                // Asked before the cursor moves, as it is the line just finished that decides
                // about a snapshot.
                const bool total = lines[row].startsWith("  total ");
                // Only the row changes. The way back to the first column has to come as a carriage
                // return of its own.
                if (++row == lines.size())
                    lines << QString();
                if (total)
                    snapshots.push_back(lines);
            } else if (c == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
                int end = i + 2;
                while (end < bytes.size() && (std::isdigit(uchar(bytes[end])) || bytes[end] == ';'))
                    ++end;
                // A control sequence cut off by the end of the bytes is dropped, so the whole
                // output has to be given in one call.
                if (end == bytes.size())
                    break;
                const QByteArray param = bytes.mid(i + 2, end - i - 2);
                const int n = param.isEmpty() ? 0 : param.toInt();
                const char op = bytes[end];
                if (op == 'A') {
                    // Without a number, or with 0, the cursor moves up by one line. For ESC[3A in
                    // row 2 the result is held at 0.
                    row = std::max(0, row - std::max(1, n));
                } else if (op == 'J' && n == 0) {
                    // Erases from the cursor to the end of the screen: the rest of this line and
                    // the lines below, which are removed so that the snapshots do not show them as
                    // empty rows.
                    lines[row].truncate(col);
                    while (lines.size() > row + 1)
                        lines.removeLast();
                } else if (op == 'K' && n == 2) {
                    // The line is emptied but the cursor keeps its column, as a terminal does.
                    lines[row].clear();
                } else {
                    unknown << QString::fromLatin1(bytes.mid(i, end - i + 1));
                }
                // i now stands on the last byte of the sequence, and the loop's own step moves
                // past it.
                i = end;
            } else {
                QString& line = lines[row];
                if (line.size() < col)
                    line += QString(col - line.size(), ' ');
                line.replace(col, 1, QChar::fromLatin1(c));
                ++col;
            }
        }
    }
    // The screen without its empty last lines.
    static QStringList Trimmed(QStringList screen) {
        // The screen is a copy, so the one kept in lines or in a snapshot is not changed.
        while (!screen.isEmpty() && screen.back().isEmpty())
            screen.removeLast();
        return screen;
    }
};

// Runs the program on a pseudo-terminal; everything it wrote, and its exit status (-1: it did
// not end on its own in time).
QByteArray RunOnTerminal(const QStringList& args, int& status, int timeoutMs = 180000) {
    // The strings own the text that argv points into, so they must not change once the pointers
    // are taken. Both lists are finished before the fork, which leaves the child nothing to do but
    // start the program.
    std::vector<std::string> strings{RAVEL_CLI};
    for (const QString& a : args)
        strings.push_back(a.toStdString());
    std::vector<char*> argv;
    for (std::string& a : strings)
        argv.push_back(a.data());
    // execv finds the end of the list by this null pointer.
    argv.push_back(nullptr);
    winsize size{};
    // A size is set because a new pseudo-terminal has none. 200 columns leave room for long names
    // on one line, which TScreen relies on.
    size.ws_row = 40;
    size.ws_col = 200;
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        execv(argv[0], argv.data());
        // Reached only when the program could not be started. _exit leaves without running the
        // exit handlers or flushing the buffers that the child has copied from the test; 127 is
        // the shell's status for a command not found.
        _exit(127);
    }
    // Set before any return, so the caller sees -1 unless a normal exit is found below.
    status = -1;
    if (pid < 0)
        return {};
    QByteArray seen;
    QElapsedTimer clock;
    clock.start();
    char buffer[4096];
    for (;;) {
        pollfd p{master, POLLIN, 0};
        // Computed anew in each round, so timeoutMs limits the whole run and not the pause between
        // two reads. Reading also has to go on all the time: a full terminal buffer would block
        // the program.
        const int left = int(timeoutMs - clock.elapsed());
        if (left <= 0 || poll(&p, 1, left) <= 0)
            break;
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) // EIO once the program and its terminal are gone
            break;
        seen.append(buffer, int(n));
    }
    // The terminal closes a moment before the program has ended.
    int raw = 0;
    pid_t ended = 0;
    // Asks every 10 ms without blocking, with ten seconds on top of the time limit, so a program
    // that hangs after closing its terminal cannot hang the test.
    while ((ended = waitpid(pid, &raw, WNOHANG)) == 0 && clock.elapsed() < timeoutMs + 10000)
        usleep(10000);
    // Still running: it is killed and then waited for, so no dead process is left over. status
    // stays -1, also for a program that was ended by a signal.
    if (ended == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &raw, 0);
    } else if (ended == pid && WIFEXITED(raw)) {
        status = WEXITSTATUS(raw);
    }
    close(master);
    return seen;
}

// On a terminal: a line per running task with its percent and remaining time under a total
// line, redrawn in place, then a line per task with how it ended. Through a pipe: plain lines.
TEST(Cli, ProgressIsRedrawnInPlaceOnATerminalAndPlainElsewhere) {
    ravel::test::FreshHome("cli_terminal");
    QStringList sources;
    for (const char* name : {"cli-terminal-a.mkv", "cli-terminal-b.mkv"})
        sources << QString::fromStdString(MakeMedia(
            name, "-f lavfi -i testsrc2=size=1280x720:rate=25:duration=12 -c:v mpeg4 -q:v 5"));
    const QString out = QString::fromStdString(ravel::test::FreshDir("cli_terminal"));
    int status = -1;
    // The slowest preset keeps both tasks running long enough to be drawn several times.
    const QByteArray bytes =
        RunOnTerminal(QStringList{"-p", "MP4", "-j", "2", "--speed", "veryslow", "-o", out} + sources, status);
    ASSERT_EQ(status, 0) << bytes.toStdString();
    TScreen screen;
    screen.Feed(bytes);
    EXPECT_TRUE(screen.unknown.isEmpty()) << screen.unknown.join(' ').toStdString();

    // Matches a line such as "  42%  00:00:07  clip.mp4". The dashes stand for a remaining time
    // that is not known yet.
    const QRegularExpression taskLine(R"(^ +(\d+)%  (\d\d:\d\d:\d\d|--:--:--)  (\S+\.mp4)$)");
    const QRegularExpression totalLine(R"(^  total (\d+)%: ([0-2]) of 2 done, ([0-2]) running$)");
    // Has to become true in at least one snapshot: early and late drawings may show one task, or
    // no time yet.
    bool bothDrawn = false;
    for (const QStringList& shot : screen.snapshots) {
        int totals = 0, running = -1;
        QStringList names;
        bool timed = true;
        for (const QString& line : shot) {
            if (const auto m = totalLine.match(line); m.hasMatch()) {
                ++totals;
                running = m.captured(3).toInt();
            } else if (const auto t = taskLine.match(line); t.hasMatch()) {
                names << t.captured(3);
                const int percent = t.captured(1).toInt();
                timed = timed && percent > 0 && percent < 100 && t.captured(2) != "--:--:--";
            }
        }
        // Drawn over the last drawing, not below it: one total line and one line per running task.
        ASSERT_EQ(totals, 1) << shot.join('\n').toStdString();
        // The total line's own count of running tasks has to match the lines drawn for them, in
        // each snapshot. A line left over from an earlier drawing would make one too many.
        ASSERT_EQ(names.size(), running) << shot.join('\n').toStdString();
        // Counts when two different files are shown, each between 1 and 99 percent and with a
        // remaining time. The names are compared so that one task drawn twice does not pass.
        if (running == 2 && timed && names[0] != names[1])
            bothDrawn = true;
    }
    EXPECT_GE(screen.snapshots.size(), 3u);
    EXPECT_TRUE(bothDrawn) << "never both tasks with a percent and a remaining time\n" << bytes.toStdString();

    // What stays: how each task ended and the closing line, the progress lines gone.
    const QStringList written = Outputs(out);
    ASSERT_EQ(written.size(), 2) << written.join(' ').toStdString();
    // Taken from the final screen, not from the bytes: progress lines that were not erased would
    // still be in it and break the comparison.
    QStringList ended = TScreen::Trimmed(screen.lines);
    ASSERT_FALSE(ended.isEmpty());
    EXPECT_EQ(ended.takeLast(), "2 of 2 converted");
    // Either task may end first, so the lines are sorted. They begin with the task number, and the
    // outputs are in name order, a before b, so the two lists fit together.
    ended.sort();
    EXPECT_EQ(ended, (QStringList{"[1] done: " + out + written[0], "[2] done: " + out + written[1]}))
        << bytes.toStdString();
    for (const QString& name : written)
        EXPECT_NEAR(Seconds(Facts(out + name), "format.duration"), 12.0, 0.1) << name.toStdString();

    // Through a pipe the same run tells its steps in lines, with no control sequences.
    const QString piped = QString::fromStdString(ravel::test::FreshDir("cli_terminal_piped"));
    const TCliResult r = RunCli(QStringList{"-p", "MP4", "-j", "2", "-o", piped} + sources);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_FALSE(r.out.contains('\x1b')) << r.out.toStdString();
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    for (const char* task : {"[1] ", "[2] "}) {
        // Each task has one line that announces it with an arrow and its output path. The brackets
        // of [1] and the path are escaped, as they would otherwise be read as parts of the
        // pattern.
        EXPECT_EQ(lines.filter(QRegularExpression("^" + QRegularExpression::escape(task) + ".* -> " +
                                                  QRegularExpression::escape(piped)))
                      .size(),
                  1)
            << r.out.toStdString();
        EXPECT_EQ(lines.filter(QRegularExpression("^" + QRegularExpression::escape(task) + "done: ")).size(), 1)
            << r.out.toStdString();
    }
    // value() gives an empty text if there are no lines, where an index of -1 would be out of
    // range.
    EXPECT_EQ(lines.value(lines.size() - 1), "2 of 2 converted");
}

// The encoding choices on the command line, each output described by ffprobe.

QString OnlyOutput(const QString& folder) {
    // Gives a path only when the folder holds exactly one file. Otherwise it is empty, and the
    // size or ffprobe check that follows fails instead of describing some other file.
    const QStringList files = Outputs(folder);
    return files.size() == 1 ? folder + files[0] : QString();
}

// Converts one source with the given options and returns the output's size in bytes. Each call
// needs its own folder name if an earlier output is to be kept. A failed run is recorded and the
// test goes on; without an output the size is 0, so callers check for that.
qint64 ConvertedSize(const QStringList& args, const QString& source, const std::string& folderName) {
    const QString out = QString::fromStdString(ravel::test::FreshDir(folderName));
    const TCliResult r = RunCli(args + QStringList{"-o", out, source});
    EXPECT_EQ(r.exitCode, 0) << args.join(' ').toStdString() << r.out.toStdString() << r.err.toStdString();
    return QFileInfo(OnlyOutput(out)).size();
}

std::string ProbeOf(const QString& file, const std::string& entries, const std::string& streams = "") {
    return ravel::test::Probe(file.toStdString(), entries, streams);
}

// The packets of one stream, unchanged or not.
std::string StreamMd5(const QString& file, const std::string& stream) {
    // With -c copy nothing is decoded or encoded again, so the sum is over the packets as they lie
    // in the file. It is equal for two files only if the track was passed through as it was.
    return ravel::test::RunCommand("ffmpeg -v error -i " + ravel::test::ShellQuote(file.toStdString()) +
                                   " -map 0:" + stream + " -c copy -f md5 -");
}

TEST(CliEncoding, ConstantQualitySizeFollowsThePictureAndTheValue) {
    ravel::test::FreshHome("cli_quality");
    // The two sources have the same size, rate and length and differ in how hard they are to
    // compress: still colour bars against a moving pattern under changing noise. At a fixed bit
    // rate their outputs would be about equally large.
    const QString still = QString::fromStdString(MakeMedia(
        "cli-still.mkv", "-f lavfi -i smptebars=size=320x240:rate=25:duration=3 -c:v mpeg4 -q:v 2"));
    const QString noisy = QString::fromStdString(
        MakeMedia("cli-noisy.mkv", "-f lavfi -i testsrc2=size=320x240:rate=25:duration=3 "
                                   "-vf noise=alls=60:allf=t+u -c:v mpeg4 -q:v 2"));
    struct {
        const char* profile;
        // Quality numbers on each encoder's own scale. On all three a lower number is the better
        // picture and the larger file.
        int better, worse;
        const char* codec;
    } cases[] = {
        {"MP4 Video (H.264, AAC)", 18, 30, "h264"},
        {"WebM Video (VP8, Vorbis)", 10, 30, "vp8"},
        {"AVI Video (MPEG-4, MP3)", 3, 12, "mpeg4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.profile);
        // The folder name holds the codec, the source and the quality, as in cli_quality_h264s18,
        // so no conversion reuses the folder of another.
        auto size = [&](const QString& source, int quality, const char* tag) {
            return ConvertedSize({"-p", c.profile, "--quality", QString::number(quality)}, source,
                                 std::string("cli_quality_") + c.codec + tag + std::to_string(quality));
        };
        const qint64 stillBetter = size(still, c.better, "s"), noisyBetter = size(noisy, c.better, "n");
        const qint64 noisyWorse = size(noisy, c.worse, "n");
        // With a size of 0 from a failed run the factor below would prove nothing.
        ASSERT_GT(stillBetter, 0);
        // At one quality the busy picture costs more; a lower quality costs less.
        EXPECT_GT(noisyBetter, 3 * stillBetter);
        // At least 1.3 times as large, written in whole numbers: 10 x better > 13 x worse.
        EXPECT_GT(noisyBetter * 10, noisyWorse * 13);
    }
    const QString out = QString::fromStdString(ravel::test::FreshDir("cli_quality_probe"));
    const TCliResult r =
        RunCli({"-p", "MP4 Video (H.264, AAC)", "--quality", "23", "--speed", "veryfast", "-o", out, still});
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString();
    EXPECT_EQ(ProbeOf(OnlyOutput(out), "stream=codec_name", "v:0"), "h264");
}

TEST(CliEncoding, VorbisQualityDecidesTheAudioSize) {
    ravel::test::FreshHome("cli_audio_quality");
    // Noise is hard to compress, so the size of the audio follows the quality asked for; silence
    // or a pure tone would hardly change. The source is lossless, so both runs start from the same
    // full signal.
    const QString source = QString::fromStdString(
        MakeMedia("cli-pink.flac", "-f lavfi -i anoisesrc=duration=5:color=pink -ac 2 -c:a flac"));
    const qint64 low =
        ConvertedSize({"-p", "OGG Vorbis Audio", "--aquality", "1"}, source, "cli_audio_quality_1");
    const qint64 high =
        ConvertedSize({"-p", "OGG Vorbis Audio", "--aquality", "8"}, source, "cli_audio_quality_8");
    EXPECT_GT(low, 0);
    EXPECT_GT(high, 2 * low);
}

TEST(CliEncoding, TwoPassesLandOnTheBitRateAndLeaveNoLogs) {
    const QString data = ravel::test::FreshHome("cli_two_pass");
    // Twenty seconds of noisy picture give the encoder enough to spend its bits on and enough time
    // to settle on the average; a short or simple clip could stay far below 400 kbit/s.
    const QString source = QString::fromStdString(
        MakeMedia("cli-twenty.mkv", "-f lavfi -i testsrc2=size=320x240:rate=25:duration=20 "
                                    "-vf noise=alls=30:allf=t+u -c:v mpeg4 -q:v 2"));
    const QString out = QString::fromStdString(ravel::test::FreshDir("cli_two_pass"));
    const TCliResult r =
        RunCli({"-p", "MP4 Video (H.264, AAC)", "--vbitrate", "400", "--two-pass", "-o", out, source});
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    const QString file = OnlyOutput(out);
    const double rate = std::atof(ProbeOf(file, "stream=bit_rate", "v:0").c_str());
    // Within 5% of 400 kbit/s, that is between 380000 and 420000 bits per second, measured on the
    // video stream without the audio.
    EXPECT_NEAR(rate, 400000, 0.05 * 400000);
    EXPECT_NEAR(std::atof(ProbeOf(file, "format=duration").c_str()), 20, 0.2);
    // Each task's pass logs lived in the data folder's working folder, and are gone.
    EXPECT_TRUE(QDir(data + "Work").exists());
    // A missing folder would list as empty as well, which is why its existence is checked first.
    EXPECT_TRUE(QDir(data + "Work").entryList(QDir::Files).isEmpty());
    // The path is relative, and the program was started in this same working folder, so a log
    // dropped there under x264's own default name would be found.
    EXPECT_FALSE(QFile::exists("x264_2pass.log"));
}

TEST(CliEncoding, ChoicesTheEncoderCannotTakeFailTheFileWithAReason) {
    ravel::test::FreshHome("cli_encoding_refused");
    const QString source = QString::fromStdString(Clip("encoding-refused", 0.4));
    const QString out = QString::fromStdString(ravel::test::FreshDir("cli_encoding_refused"));
    // Status 2 is for a value refused on the command line itself, status 1 for one that turns out
    // wrong for the chosen encoder or the file. --quality shows both: 99 is refused at once, while
    // 55 is let through and then found to be off libx264's scale.
    struct {
        QStringList args;
        int status;
        const char* message;
    } cases[] = {
        {{"-p", "WMV Video (WMV 8, WMA)", "--quality", "20"}, 1, "has no constant-quality mode"},
        {{"-p", "MP4", "--quality", "55"}, 1, "--quality 55: out of the scale of libx264"},
        {{"-p", "MP4", "--quality", "99"}, 2, "--quality 99"},
        {{"-p", "MP4", "--speed", "warp"}, 1, "--speed warp: expected one of ultrafast"},
        {{"-p", "MP4", "--two-pass", "--quality", "23"}, 1, "--two-pass works at a bit rate"},
        {{"-p", "MP4", "--soft-subs"}, 1, "--subtitle-track 1: the file has 0 subtitle track(s)"},
    };
    for (const auto& c : cases) {
        const TCliResult r = RunCli(c.args + QStringList{"-o", out, source});
        EXPECT_EQ(r.exitCode, c.status) << c.args.join(' ').toStdString();
        EXPECT_TRUE((r.out + r.err).contains(QLatin1String(c.message))) << (r.out + r.err).toStdString();
    }
    EXPECT_TRUE(Outputs(out).isEmpty());
}

// The two tracks differ in language and in channel count, 6 against 2, so a swapped, doubled or
// dropped track shows in the lists that ffprobe prints.
TEST(CliEncoding, EveryAudioTrackKeepsItsLanguageAndAc3PassesThroughUnchanged) {
    ravel::test::FreshHome("cli_tracks");
    const QString source = QString::fromStdString(MakeMedia(
        "cli-two-audio.mkv",
        "-f lavfi -i testsrc2=size=192x144:rate=25:duration=2 -f lavfi -i sine=frequency=440:duration=2 "
        "-f lavfi -i sine=frequency=880:duration=2 -map 0:v -map 1:a -map 2:a -c:v mpeg4 -c:a ac3 -ac:a:0 6 "
        "-ac:a:1 2 -metadata:s:a:0 language=eng -metadata:s:a:1 language=fre"));
    struct {
        // The same MKV profile is used with and without copying, since both ways have to keep
        // languages and channels. The MP4 case shows that the tracks also pass unchanged into
        // another container.
        const char* profile;
        bool copy;
    } cases[] = {{"MKV Video (H.264, AC3)", false}, {"MKV Video (H.264, AC3)", true}, {"MP4", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + (c.copy ? " copied" : ""));
        const QString out = QString::fromStdString(ravel::test::FreshDir(
            std::string("cli_tracks_") + (c.copy ? "c" : "e") + std::to_string(&c - cases)));
        // --audio-copy is appended behind the source, so options after a file name have to be
        // understood too.
        QStringList args = {"-p", c.profile, "--all-audio", "-o", out, source};
        if (c.copy)
            args << "--audio-copy";
        const TCliResult r = RunCli(args);
        ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
        const QString file = OnlyOutput(out);
        EXPECT_EQ(ProbeOf(file, "stream_tags=language", "a"), "eng\nfre");
        EXPECT_EQ(ProbeOf(file, "stream=channels", "a"), "6\n2");
        // The packets are compared for copies only: a new encoding keeps the channels and the
        // language, but its data differ from the source.
        if (c.copy) {
            EXPECT_EQ(ProbeOf(file, "stream=codec_name", "a"), "ac3\nac3");
            EXPECT_EQ(StreamMd5(file, "a:0"), StreamMd5(source, "a:0"));
            EXPECT_EQ(StreamMd5(file, "a:1"), StreamMd5(source, "a:1"));
        }
    }
}

TEST(CliEncoding, SubtitleTracksAndChaptersGoIntoMkvAndMp4) {
    ravel::test::FreshHome("cli_subtitle_tracks");
    const std::string inputs = ravel::test::FreshDir("cli_subtitle_inputs");
    {
        // The block closes both text files before ffmpeg reads them for the source below.
        QFile srt(QString::fromStdString(inputs + "cues.srt"));
        ASSERT_TRUE(srt.open(QIODevice::WriteOnly));
        srt.write(
            "1\n00:00:00,500 --> 00:00:01,500\nHello there\n\n2\n00:00:02,000 --> 00:00:03,500\nSecond\n");
        QFile meta(QString::fromStdString(inputs + "chapters.txt"));
        ASSERT_TRUE(meta.open(QIODevice::WriteOnly));
        // With a time base of 1/1000 the marks are milliseconds, so the second chapter starts at
        // 2000, which ffprobe later prints as 2.000000.
        meta.write(";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=2000\ntitle=One\n"
                   "[CHAPTER]\nTIMEBASE=1/1000\nSTART=2000\nEND=4000\ntitle=Two\n");
    }
    // Inputs are counted from 0 in the order given: picture, tone, subtitles, chapters. This is
    // why the chapters are mapped from input 3, which holds no stream at all.
    const QString source = QString::fromStdString(
        MakeMedia("cli-subtitle-chapters.mkv",
                  "-f lavfi -i testsrc2=size=192x144:rate=25:duration=4 -f lavfi -i sine=duration=4 -i " +
                      inputs + "cues.srt -i " + inputs +
                      "chapters.txt -map 0:v -map 1:a -map 2:s -map_chapters 3 -c:v mpeg4 "
                      "-c:a aac -c:s srt"));
    // The same subtitles become SubRip in MKV and mov_text in MP4, as each container has its own
    // text format. The last case asks for neither subtitles nor chapters, although the source has
    // both.
    struct {
        const char* profile;
        QStringList flags;
        const char* subtitle; // codec of the subtitle track, empty: none
        const char* chapters; // start times
    } cases[] = {
        {"MKV Video (H.264, AC3)", {"--soft-subs"}, "subrip", "0.000000\n2.000000"},
        {"MP4", {"--soft-subs"}, "mov_text", "0.000000\n2.000000"},
        {"MKV Video (H.264, AC3)", {"--no-chapters"}, "", ""},
    };
    // The output of the MP4 case is kept for the way back below, so this part depends on that case
    // having worked.
    QString mp4;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " " + c.flags.join(' ').toStdString());
        const QString out = QString::fromStdString(
            ravel::test::FreshDir("cli_subtitle_tracks_" + std::to_string(&c - cases)));
        const TCliResult r = RunCli(QStringList{"-p", c.profile, "-o", out} + c.flags + QStringList{source});
        ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
        const QString file = OnlyOutput(out);
        EXPECT_EQ(ProbeOf(file, "stream=codec_name", "s"), c.subtitle);
        EXPECT_EQ(ProbeOf(file, "chapter=start_time"), c.chapters);
        if (file.endsWith(".mp4"))
            mp4 = file;
    }
    // The MKV track from the MP4 one: MP4's text subtitles become SubRip on the way back.
    ASSERT_FALSE(mp4.isEmpty());
    const QString back = QString::fromStdString(ravel::test::FreshDir("cli_subtitle_tracks_back"));
    // The source is now an output of the program itself, so this also shows that it can read the
    // subtitle track it has written.
    const TCliResult r = RunCli({"-p", "MKV Video (H.264, AC3)", "--soft-subs", "-o", back, mp4});
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_EQ(ProbeOf(OnlyOutput(back), "stream=codec_name", "s"), "subrip");
}

} // namespace
