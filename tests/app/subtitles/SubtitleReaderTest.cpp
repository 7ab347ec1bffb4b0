// Reading script and SubRip files: times, override tags, styles, the lenient cases, and the
// encodings and line ends that files come in.
#include "subtitles/SubtitleReader.h"

#include <QFile>
#include <QStringEncoder>

#include <gtest/gtest.h>

#include "QtTestApp.h"
#include "TestMedia.h"
#include "subtitles/SubtitleText.h"

namespace {

// Gives each test a directory whose name ends in that test's own name. Two tests write a file
// called "a.ass", and this keeps their paths apart.
class SubtitleReader : public ::testing::Test {
protected:
    void SetUp() override {
        ravel::test::TestApp();
        dir = QString::fromStdString(ravel::test::FreshDir(
            "subreader_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())));
    }

    // Joins dir and name with no separator, so dir has to end in a slash for the file to land
    // inside it. The path is returned for direct use in Load: the local QFile closes, and so
    // flushes, when this function ends, before the caller reads the file.
    QString Write(const QString& name, const QByteArray& bytes) {
        QFile f(dir + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return dir + name;
    }

    // Reads the file; fails the test when it does not load.
    TSubtitleCueList Load(const QString& path) {
        TSubtitleCueList cues;
        // An EXPECT, because gtest's ASSERT macros need a function that returns void. The test
        // therefore runs on after a failed load, and callers assert the list's size before they
        // index into it.
        EXPECT_TRUE(ReadSubtitleFile(path, cues)) << path.toStdString();
        return cues;
    }

    QString dir;
};

// Keeps the list's order, so comparing the result checks the sorting along with the text.
QStringList Texts(const TSubtitleCueList& cues) {
    QStringList t;
    for (const TSubtitleCue& c : cues)
        t << c.Text;
    return t;
}

// Five event lines that give four cues, since the "Comment:" line yields none. The Dialogue starts
// run 5.00, 1.50, 2.00, 2.00 in the file, so a reader that left them unsorted would fail. The
// field names in each "Format:" line set the order of the values in the lines below it.
const char kScript[] =
    "[Script Info]\n"
    "ScriptType: v4.00+\n"
    "PlayResY: 288\n"
    "\n"
    "[V4+ Styles]\n"
    "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
    "BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, "
    "BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
    "Style: Default,Arial,20,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,"
    "1,2,0,2,10,10,10,1\n"
    "Style: Sign,DejaVu Serif,31.6,&H000080FF,&H000000FF,&H00000000,&H00000000,-1,-1,0,0,100,"
    "100,0,0,1,2,0,8,10,10,10,1\n"
    "\n"
    "[Events]\n"
    "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
    "Dialogue: 0,0:00:05.00,0:00:06.00,*Sign,,0,0,0,,Later, with a comma\n"
    "Comment: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,not shown\n"
    "Dialogue: 0,0:00:01.50,0:00:03.25,Default,,0,0,0,,{\\b1}Hello\\Nworld\n"
    "Dialogue: 0,0:00:02.00,0:00:02.50,Nobody,,0,0,0,,{\\p1}m 0 0 l 100 0 100 100{\\p0}\n"
    "Dialogue: 0,0:00:02.00,0:00:02.50,Default,,0,0,0,,{\\pos(10,20)\\an8}Top\\hline\n";

TEST(SubtitleTimes, CueTimesAndOverrideTags) {
    const struct {
        const char* text;
        qint64 us;
    } times[] = {
        {"0:00:01.50", 1500000},
        {"00:01:02.345", 62345000},
        {"1:00:00.00", 3600000000LL},
        {" 0:00:00.01 ", 10000},
        {"0:0:1.5", -1},
        {"0:00.00.50", -1}, // too short, two parts
        {"0:00:xx.00", -1},
        {"-1:00:00.00", -1},
        {"0:0:0:0.000", -1},
        {"99999999:00:00.0", -1}, // beyond any subtitle, and past the 64-bit range in microseconds
    };
    // A malformed time gives -1, which no valid time can equal. The fraction counts by its digits:
    // ".50" is 500000 us and ".345" is 345000 us, so 00:01:02.345 comes to 62345000. Outer blanks
    // are ignored, but "0:0:1.5" with its short fields is refused.
    for (const auto& c : times)
        EXPECT_EQ(ParseCueTime(QString::fromLatin1(c.text)), c.us) << c.text;

    const struct {
        const char* in;
        const char* out;
    } tags[] = {
        {"{\\b1}Hello\\Nworld", "Hello\r\nworld"},
        {"a{\\i1}b{\\i0}c\\nd", "abc\r\nd"},
        {"{\\p1}m 0 0 l 10 0{\\p0}", ""},
        {"Say {\\p2}m 0 0{\\p0}hi", "Say hi"},
        {"{\\pos(1,2)\\pbo5}x\\hy", "x y"},
        {"open { brace", "open { brace"},
        {"{}{comment}", ""},
        {"back\\slash", "back\\slash"},
    };
    // Both \N and \n become CR LF and \h a space, while other backslashes stay. Text between \p1
    // or \p2 and \p0 is drawing commands and goes with the tags. \pbo5 also begins with "p" but
    // starts no drawing, so its "x" survives. A brace that is never closed remains as text.
    for (const auto& c : tags)
        EXPECT_EQ(StripOverrideTags(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
}

TEST_F(SubtitleReader, ScriptCuesTakeTheirStyleAndComeSortedByStart) {
    const TSubtitleCueList cues = Load(Write("a.ass", kScript));
    ASSERT_EQ(cues.size(), 4u);
    // The drawing cue keeps its place with an empty text. It and "Top line" both start at 2.00 s
    // and stay in file order.
    EXPECT_EQ(Texts(cues), (QStringList{"Hello\r\nworld", "", "Top line", "Later, with a comma"}));
    const TSubtitleCue& hello = cues[0];
    EXPECT_EQ(hello.StartUs, 1500000);
    EXPECT_EQ(hello.EndUs, 3250000);
    EXPECT_EQ(hello.Style, "Default");
    EXPECT_EQ(hello.PlayResY, 288);
    EXPECT_EQ(hello.Font.families().value(0), "Arial");
    EXPECT_EQ(hello.Font.pointSize(), 20);
    EXPECT_FALSE(hello.Font.bold());
    EXPECT_EQ(hello.Color, qRgb(255, 255, 255));

    const TSubtitleCue& sign = cues[3];
    EXPECT_EQ(sign.Style, "Sign"); // "*" dropped
    EXPECT_EQ(sign.Font.families().value(0), "DejaVu Serif");
    // The script's size of 31.6 is rounded to a whole point size, not cut to 31.
    EXPECT_EQ(sign.Font.pointSize(), 32);
    // The style writes -1 for bold and italic, and 0 for off.
    EXPECT_TRUE(sign.Font.bold());
    EXPECT_TRUE(sign.Font.italic());
    // The script's &H000080FF splits into blue 00, green 80 and red FF, the reverse of qRgb's
    // argument order.
    EXPECT_EQ(sign.Color, qRgb(0xFF, 0x80, 0x00)); // &H00BBGGRR
    EXPECT_EQ(sign.Alignment, 8);

    // A style nobody defined: the script defaults.
    EXPECT_EQ(cues[1].Font.pointSize(), 20);
    EXPECT_EQ(cues[1].Color, qRgb(255, 255, 255));
}

TEST_F(SubtitleReader, ScriptsWithMissingPartsStillLoad) {
    // No "[Script Info]" head, no styles, no "Format:" lines: the events are still there.
    const TSubtitleCueList headless =
        Load(Write("headless.ass", "[Events]\n"
                                   "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,"
                                   "{\\b1}Bold\\Nline\n"));
    ASSERT_EQ(headless.size(), 1u);
    // With no "Format:" line the usual ten-field order applies, so the text is whatever follows
    // the ninth comma.
    EXPECT_EQ(headless[0].Text, "Bold\r\nline");
    EXPECT_EQ(headless[0].StartUs, 1000000);
    // 0 stands for no script height given. CueLineHeight then takes 5% of the frame height instead
    // of scaling the font size.
    EXPECT_EQ(headless[0].PlayResY, 0);

    // Events listed before their styles, a field order of its own, and the decimal colours of
    // the older format.
    const TSubtitleCueList old = Load(Write("old.ass", "[Script Info]\n"
                                                       "[Events]\n"
                                                       "Format: Start, End, Style, Text\n"
                                                       "Dialogue: 0:00:03.00,0:00:04.00,Main,red, text\n"
                                                       "[V4 Styles]\n"
                                                       "Format: Name, Fontname, Fontsize, PrimaryColour\n"
                                                       "Style: Main,Liberation Sans,12,255\n"));
    ASSERT_EQ(old.size(), 1u);
    // Text is the last field of the format, so the split stops there and the comma in "red, text"
    // belongs to the text.
    EXPECT_EQ(old[0].Text, "red, text");
    EXPECT_EQ(old[0].StartUs, 3000000);
    // Decimal 255 is 0x0000FF, and the lowest byte is red, just as in the hexadecimal form.
    EXPECT_EQ(old[0].Color, qRgb(255, 0, 0));
    EXPECT_EQ(old[0].Font.pointSize(), 12);

    // A head and nothing else: a script without cues.
    EXPECT_TRUE(Load(Write("empty.ass", "[Script Info]\n")).empty());

    TSubtitleCueList none;
    // The "Dialogue:" line alone does not make this a script; the headless file above loads
    // because it has an "[Events]" section.
    EXPECT_FALSE(ReadSubtitleFile(Write("notes.ass", "just some notes\nDialogue: nothing\n"), none));
    EXPECT_FALSE(ReadSubtitleFile(Write("blank.ass", ""), none));
    EXPECT_FALSE(ReadSubtitleFile(dir + "missing.ass", none));
}

TEST_F(SubtitleReader, SubRipCuesInAnyOrderAndLayout) {
    // Out of order, tags, a blank line inside a cue's text, position marks after the end
    // time, two cues without a blank line between them, and no line end after the last.
    const TSubtitleCueList cues = Load(Write("a.srt", "3\n"
                                                      "00:00:05,000 --> 00:00:06,000\n"
                                                      "<i>Third</i> <font color=\"#ff0000\">red</font>\n"
                                                      "\n"
                                                      "1\n"
                                                      "00:00:01,000 --> 00:00:02,500 X1:10 X2:20 Y1:5 Y2:9\n"
                                                      "First\n"
                                                      "\n"
                                                      "still first\n"
                                                      "\n\n"
                                                      "2\n"
                                                      "00:00:03,000 --> 00:00:04,000\n"
                                                      "a < b {\\an8}Second\n"
                                                      "4\n"
                                                      "00:00:07,000 --> 00:00:08,000\n"
                                                      "Last"));
    ASSERT_EQ(cues.size(), 4u);
    // Blank lines inside a cue are kept, those at its end are dropped. The "4" right after
    // "Second" is taken as the next cue's number, not as text. "a < b" shows that a lone "<" is no
    // tag, and {\an8} is stripped here as in scripts.
    EXPECT_EQ(Texts(cues), (QStringList{"First\r\n\r\nstill first", "a < b Second", "Third red", "Last"}));
    EXPECT_EQ(cues[0].StartUs, 1000000);
    EXPECT_EQ(cues[0].EndUs, 2500000);
    EXPECT_EQ(cues[3].EndUs, 8000000);
    EXPECT_EQ(cues[0].PlayResY, 0);
    EXPECT_EQ(cues[0].Color, qRgb(255, 255, 255));
    EXPECT_EQ(cues[0].Font.families().value(0), QString::fromLatin1(kSubtitleFace));
    EXPECT_EQ(cues[0].Font.pointSize(), 20);

    // A malformed time keeps the cue, never active.
    const TSubtitleCueList bad = Load(Write("bad.SRT", "1\n00:00:xx,000 --> 00:00:02,000\nBroken\n"));
    // The upper-case extension is accepted as well.
    ASSERT_EQ(bad.size(), 1u);
    EXPECT_EQ(bad[0].StartUs, -1);

    TSubtitleCueList none;
    // A SubRip file without a single time line fails to load, unlike the script above that has
    // only a head and loads as an empty list.
    EXPECT_FALSE(ReadSubtitleFile(Write("nocue.srt", "1\nno times here\n\n"), none));
}

TEST_F(SubtitleReader, EncodingsAndLineEnds) {
    const QString text = QStringLiteral("1\r\n00:00:01,000 --> 00:00:02,000\r\nCafé 你好\r\n\r\n");
    // The encoder writes no byte order mark unless asked to, so the mark passed in is the only
    // one. encode() returns a deferred result, and the inner QByteArray runs the conversion while
    // enc still exists.
    auto encode = [&](QStringConverter::Encoding e, const char* bom) {
        QStringEncoder enc(e, QStringConverter::Flag::Stateless);
        return QByteArray(bom) + QByteArray(enc.encode(text));
    };
    // The last two entries swap line ends on encoded bytes. That works in UTF-8, where CR and LF
    // are one byte each; in UTF-16 a zero byte sits between them and "\r\n" would not match.
    const struct {
        const char* name;
        QByteArray bytes;
    } files[] = {
        {"utf16le.srt", encode(QStringConverter::Utf16LE, "\xFF\xFE")},
        {"utf16be.srt", encode(QStringConverter::Utf16BE, "\xFE\xFF")},
        {"utf8bom.srt", encode(QStringConverter::Utf8, "\xEF\xBB\xBF")},
        {"utf8.srt", encode(QStringConverter::Utf8, "")},
        {"lf.srt", encode(QStringConverter::Utf8, "").replace("\r\n", "\n")},
        {"cr.srt", encode(QStringConverter::Utf8, "").replace("\r\n", "\r")},
    };
    for (const auto& f : files) {
        const TSubtitleCueList cues = Load(Write(f.name, f.bytes));
        ASSERT_EQ(cues.size(), 1u) << f.name;
        EXPECT_EQ(cues[0].Text, QStringLiteral("Café 你好")) << f.name;
        EXPECT_EQ(cues[0].EndUs, 2000000) << f.name;
    }

    // A script in UTF-16 with Windows line ends.
    QStringEncoder utf16(QStringConverter::Utf16LE, QStringConverter::Flag::Stateless);
    // Line ends are changed before encoding, so the added CR becomes a full UTF-16 unit.
    const QByteArray script =
        "\xFF\xFE" + QByteArray(utf16.encode(QString::fromLatin1(kScript).replace("\n", "\r\n")));
    EXPECT_EQ(Texts(Load(Write("utf16.ass", script))).value(0), "Hello\r\nworld");

    // Not UTF-8: the locale's legacy encoding. The test locale is not Chinese, so a western
    // file reads as windows-1252 ("é" is E9, "€" is 80).
    const TSubtitleCueList western =
        Load(Write("cp1252.srt", "1\r\n00:00:01,000 --> 00:00:02,000\r\nCaf\xE9 \x80 5\r\n"));
    // E9 opens a multi-byte sequence in UTF-8 and a space cannot continue it, so these bytes
    // cannot pass as UTF-8.
    ASSERT_EQ(western.size(), 1u);
    EXPECT_EQ(western[0].Text, QStringLiteral("Café € 5"));
    // A GBK file under a Chinese locale.
    EXPECT_EQ(DecodeSubtitleBytes("\xC4\xE3\xBA\xC3", LegacyEncodingFor(QLocale("zh_CN"))),
              QStringLiteral("你好"));
    // The second bytes, 41 and 6E, are also ASCII letters, so the decoder must take the bytes in
    // pairs.
    EXPECT_EQ(DecodeSubtitleBytes("\xA7\x41\xA6\x6E", LegacyEncodingFor(QLocale("zh_TW"))),
              QStringLiteral("你好"));
    EXPECT_EQ(DecodeSubtitleBytes("\xCF\xF0\xE8\xE2\xE5\xF2", LegacyEncodingFor(QLocale("ru_RU"))),
              QStringLiteral("Привет"));

    const struct {
        const char* locale;
        const char* encoding;
    } legacy[] = {{"en_US", "windows-1252"}, {"de_DE", "windows-1252"}, {"zh_CN", "GB18030"},
                  {"zh_HK", "Big5"},         {"ja_JP", "Shift_JIS"},    {"ru_RU", "windows-1251"},
                  {"pl_PL", "windows-1250"}, {"el_GR", "windows-1253"}, {"ar_EG", "windows-1256"}};
    // The territory counts as well as the language: zh_CN gives GB18030 but zh_HK gives Big5.
    // Names are compared as exact bytes, including their case.
    for (const auto& l : legacy)
        EXPECT_EQ(LegacyEncodingFor(QLocale(QString::fromLatin1(l.locale))), QByteArray(l.encoding))
            << l.locale;

    // CR LF is one break, so "a" and "b" have nothing between them, while the two pairs after "d"
    // leave one empty line.
    EXPECT_EQ(SplitSubtitleLines("a\r\nb\nc\rd\r\n\r\ne"), (QStringList{"a", "b", "c", "d", "", "e"}));
    // A line end after the last line adds no empty line.
    EXPECT_EQ(SplitSubtitleLines("a\n"), QStringList{"a"});
}

TEST_F(SubtitleReader, LoadingReplacesTheTaskCues) {
    TTask task;
    // A non-zero start makes the reset to 0 visible.
    task.CueCursor = 3;
    ASSERT_TRUE(LoadSubtitleCues(task, Write("a.ass", kScript)));
    ASSERT_TRUE(task.SubtitleCues);
    EXPECT_EQ(task.SubtitleCues->size(), 4u);
    EXPECT_EQ(task.CueCursor, 0);

    task.CueCursor = 2;
    EXPECT_FALSE(LoadSubtitleCues(task, Write("bad.srt", "nothing")));
    ASSERT_TRUE(task.SubtitleCues);
    // A failed load still replaces the four earlier cues, leaving an empty list rather than a null
    // pointer. The cursor returns to 0 too; the old 2 would lie past the end of that list.
    EXPECT_TRUE(task.SubtitleCues->empty());
    EXPECT_EQ(task.CueCursor, 0);
}

} // namespace
