/*
 * Checks TProfileCatalogue from reading a profile list to storing the user's choices. One group of
 * tests loads the real format.dat from the program folder once and examines its profiles, encoders
 * and pictures. The others compose small catalogues as text with TProfileText, write them into a
 * folder through TFixture and load them, so that each field, fault or page position has a known
 * expected value. Stored state passes through User.ini and Se001.ini: loading a second catalogue
 * from the same three paths stands for a program restart. Shipped profiles come first in the
 * table, and saved ones follow from CatalogueLast() + 1.
 */
#include "core/ProfileCatalogue.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>

#include <gtest/gtest.h>

#include "AVCodecStubs.h"
#include "TestMedia.h"
#include "platform/IniFile.h"
#include "ravel/FFLoad.h"

namespace {

// The macro has to expand to a string literal, because it is joined to the slash at compile time.
// The trailing slash lets the tests append file names directly.
const QString kProgramDir = QStringLiteral(RAVEL_PROGRAM_DIR "/");
// Written out here instead of taken from the catalogue, so a changed message makes the reader
// tests fail. A missing file gives exactly this text; a damaged one gives it followed by a
// carriage return and the details.
const QString kLoadFailed = QStringLiteral("Initialization failed, please reinstall! Code=003");

// The icon names the program carries; each names exactly one shipped profile.
const char* const kIconNames[] = {
    "3GP",         "3GP2",         "AAC",         "AC3",          "AIFF",        "ANDROIDTABLET",
    "APPLETV",     "APPLETV2",     "ASF",         "AU",           "AVI",         "BOLD",
    "CAPTIVATE",   "CURVE",        "DESIRE",      "DROID",        "DROIDDNA",    "DV",
    "DVDNTSC",     "DVDPAL",       "E63",         "E7",           "E72",         "EPIC4G",
    "EVO4G",       "F4V",          "FACEBOOK",    "FASCINSTE",    "FIRST",       "FLAC",
    "FLV",         "FLYER",        "GALAXYNOTE",  "GALAXYNOTE10", "GALAXYNOTE2", "GALAXYNOTEPRO",
    "GALAXYS",     "GALAXYS2",     "GALAXYS3",    "GALAXYS4",     "GALAXYS5",    "GALAXYTAB",
    "GALAXYTAB4",  "GALAXYTABPRO", "HDAVI",       "HDMKV",        "HDMOV",       "HDMP4",
    "HDMPG",       "HDTRP",        "HDTS",        "HDWMV",        "HTCONE",      "HTCONEMAX",
    "HTCONEMINI",  "HTCONESV",     "INOKIA5530",  "INTERCEPT",    "IPAD",        "IPAD2",
    "IPAD4",       "IPADAIR",      "IPADMINI",    "IPADMINI2",    "IPHONE4",     "IPHONE4S",
    "IPHONE5",     "IPHONE5C",     "IPHONE5S",    "IPODCLASSIC",  "IPODNANO",    "ITOUCH4",
    "ITOUCH5",     "JVCTV",        "KINDLEFIRE",  "LGTV",         "LUMIA1020",   "LUMIA1520",
    "LUMIA2520",   "LUMIA620",     "LUMIA900",    "LUMIA920",     "LUMIA928",    "LUMIAICON",
    "M2TS",        "M4A",          "M4V",         "MESMERIZE",    "MKA",         "MKV",
    "MOV",         "MP3",          "MP4",         "MPG",          "MTS",         "MYSPACE",
    "N8",          "N9",           "N900",        "N97",          "N98",         "NEWAPPLETV",
    "NEWIPAD",     "NEXUS7",       "NOTE3",       "OGG",          "ONEM7",       "ONEM8",
    "PANASONICTV", "PLAYBOOK",     "PS3",         "PS4",          "PSP",         "PSVITA",
    "Q10",         "SAMSUNGTV",    "SEIKITV",     "SENSATION",    "SHARPTV",     "SNOKIA5230",
    "SONYTV",      "STORM",        "SURFACEPRO",  "SURFACERT",    "SWF",         "TITAN2",
    "TORCH",       "TOSHIBATV",    "TOUR",        "VCDNTSC",      "VCDPAL",      "VIMEO",
    "VIVAZ",       "VIVID",        "VIZIOTV",     "WALKMAN",      "WAV",         "WEBM",
    "WII",         "WILDFIRE",     "WMA",         "WMV",          "WP8",         "X6",
    "XBOX",        "XBOXONE",      "XMNOKIA5800", "XPERIAX10",    "XPERIAX8",    "XPERIAZ",
    "XPERIAZ1S",   "XPERIAZULTRA", "YAHOO",       "YOUTUBE",      "Z10",         "Z30",
    "ZUNE",
};

QString Str(const std::string& s) {
    return QString::fromStdString(s);
}

// Ends every line with a newline, including the last. An empty list therefore still writes one
// newline, not a file of zero bytes. The ASSERT leaves only this helper when opening fails, and
// the calling test goes on.
void WriteLines(const QString& path, const QStringList& lines) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write((lines.join('\n') + '\n').toUtf8());
}

// One profile block in the layout of format.dat.
struct TProfileText {
    // The defaults together make a profile the reader accepts, so a test changes only the field it
    // is about.
    QString ext = ".mp4";
    QString icon = "MP4";
    int category = 2;
    QString name = "Test";
    int width = 640;
    // The file holds the frame rate as a whole number of thousandths: 25000 is 25 fps and 29970 is
    // read back as 29.97.
    int frameThousandths = 25000;
    // When false, both encoder list lines are left out altogether, which differs from an empty
    // element such as <VideoEnclist/>.
    bool encoderLists = true;
    QString audioList = "aac";
    // When false, the four lines from AudioEncoder to Formate are missing, and the reader has to
    // supply empty names and zeros.
    bool encoderValues = true;

    // The order of the lines is part of the format, since the reader's messages name the value
    // that belongs at a given place. With both flags set a block has 30 lines. The expected line
    // numbers in the malformed-file test count on this order, so moving or adding a line here
    // means changing them too.
    QStringList Lines() const {
        QStringList l;
        // The two-argument arg() fills %1 and %2 in one step, and the following call then fills
        // the lowest marker left, %3.
        l << QStringLiteral(R"(<Profile ident="7" ext="%1" title="T" icon="%2" category="%3">)")
                 .arg(ext, icon)
                 .arg(category)
          << "<Name>" + name + "</Name>"
          << "<Choices>"
          << "<Remark>r</Remark>"
          << "<SizeList>640*480</SizeList>"
          << "<FrameRateList>25 fps</FrameRateList>"
          << "<VideoBitrateList>1000 kbps</VideoBitrateList>"
          << "<AudioBitrateList>128 kbps</AudioBitrateList>"
          << "<SampleRateList>44100 Hz</SampleRateList>"
          << "<ChannelsList>2 Channels Stereo</ChannelsList>";
        if (encoderLists)
            l << "<AudioEnclist>" + audioList + "</AudioEnclist>"
              << "<VideoEnclist/>";
        l << "</Choices>" << QStringLiteral("<Width>%1</Width>").arg(width) << "<Values>"
          << "<Height>480</Height>"
          << "<Video_Bitrate>1000000</Video_Bitrate>"
          << QStringLiteral("<Frame_Rate>%1</Frame_Rate>").arg(frameThousandths)
          << "<Sample_Rate>44100</Sample_Rate>"
          << "<Audio_Bitrate>128000</Audio_Bitrate>"
          << "<Channels>2</Channels>"
          << "<Interpolation>1</Interpolation>"
          << "<ResizeStyle>2</ResizeStyle>"
          << "<Zoom>3</Zoom>";
        if (encoderValues)
            l << "<AudioEncoder>aac</AudioEncoder>"
              << "<VideoEncoder/>"
              << "<Norm>1</Norm>"
              << "<Formate>4</Formate>";
        l << "</Values>"
          << "</Profile>";
        return l;
    }
};

QStringList Catalogue(const std::vector<TProfileText>& profiles) {
    QStringList l{"<Product>"};
    for (const TProfileText& p : profiles)
        l << p.Lines();
    l << "</Product>";
    return l;
}

// A catalogue over files of a fresh folder: format.dat, User.ini, Se001.ini.
struct TFixture {
    // Must stay declared before the three paths: members are initialised in declaration order, and
    // the paths are built from dir. They are joined without a separator, so dir has to end in one.
    QString dir;
    QString formatDat, userIni, settingsIni;

    explicit TFixture(const std::string& name)
        : dir(Str(ravel::test::FreshDir(name))), formatDat(dir + "format.dat"), userIni(dir + "User.ini"),
          settingsIni(dir + "Se001.ini") {}

    // Leaves the files to the test, which may write them before the call. Calling it with a second
    // catalogue reads the same files again, as after a restart.
    bool Load(TProfileCatalogue& c) const { return c.Load(formatDat, userIni, settingsIni); }
};

// Gives the entry at position i the name "Pi" and the icon "Ii", so its file position can still be
// recognised after sorting. For {3, 2} this yields P0 in category 3 and P1 in category 2.
std::vector<TProfileText> Numbered(const std::vector<int>& categories) {
    std::vector<TProfileText> v;
    for (size_t i = 0; i < categories.size(); ++i) {
        TProfileText p;
        p.category = categories[i];
        p.name = QStringLiteral("P%1").arg(i);
        p.icon = QStringLiteral("I%1").arg(i);
        v.push_back(p);
    }
    return v;
}

// --- The shipped catalogue ------------------------------------------------------------------

class ShippedCatalogue : public ::testing::Test {
protected:
    // Loads once for the whole suite, since the tests only read the result. The two ini paths lie
    // in a test folder, which keeps a user's saved profiles and settings out of the checks. The
    // outcome is kept in ok_, and each test asserts it first, so a failed load is reported there
    // instead of as a string of odd mismatches.
    static void SetUpTestSuite() {
        const QString dir = Str(ravel::test::FreshDir("catalogue_shipped"));
        ok_ = catalogue_.Load(kProgramDir + "format.dat", dir + "User.ini", dir + "Se001.ini");
    }
    static TProfileCatalogue catalogue_;
    static bool ok_;
};
TProfileCatalogue ShippedCatalogue::catalogue_;
bool ShippedCatalogue::ok_ = false;

// Three checks together prove the one-to-one match: no unknown icon, no icon twice, and at the end
// no expected icon missing.
TEST_F(ShippedCatalogue, HoldsOneProfilePerIconOnTheFormatAndDevicePages) {
    ASSERT_TRUE(ok_) << catalogue_.LastError().toStdString();
    EXPECT_TRUE(catalogue_.Warnings().isEmpty());
    QSet<QString> expected;
    for (const char* icon : kIconNames)
        expected << icon;
    QSet<QString> seen;
    int lastCategory = 0;
    for (const TProfile& f : catalogue_.Table()) {
        SCOPED_TRACE(f.Icon.toStdString());
        EXPECT_TRUE(expected.contains(f.Icon));
        EXPECT_FALSE(seen.contains(f.Icon));
        seen << f.Icon;
        EXPECT_GE(f.categoryid, 2);
        EXPECT_LE(f.categoryid, 13);
        // Equal categories may follow one another, but a lower one after a higher one fails.
        // Starting from 0 lets the first profile pass.
        EXPECT_GE(f.categoryid, lastCategory) << "shipped profiles are in page order";
        lastCategory = f.categoryid;
        EXPECT_TRUE(f.Ext.startsWith('.') && f.Ext.size() > 1);
        EXPECT_FALSE(f.Title.isEmpty());
        EXPECT_FALSE(f.Name.isEmpty());
        EXPECT_FALSE(f.Name.contains('<') || f.Name.contains('>'));
    }
    EXPECT_EQ(seen, expected);
    // Pages 0 and 1 are left out because they show saved and recently used profiles, not a
    // category of the catalogue.
    for (int p = 2; p < PageCount; ++p)
        EXPECT_FALSE(catalogue_.Pages()[p].Sprites.empty()) << p;
}

// Takes at least one known icon for each page from 2 to 13, so a category that slips to another
// page is noticed even if its order is still right.
TEST_F(ShippedCatalogue, PagesGroupTheirKinds) {
    ASSERT_TRUE(ok_);
    struct Case {
        const char* icon;
        int page;
    } cases[] = {{"MP4", 2},     {"HDMKV", 2},     {"MP3", 3},  {"FLAC", 3},     {"DVDPAL", 4},
                 {"VCDNTSC", 4}, {"YOUTUBE", 5},   {"IPAD", 6}, {"GALAXYS3", 7}, {"HTCONE", 8},
                 {"Z10", 9},     {"LUMIA920", 10}, {"PSP", 11}, {"LGTV", 12},    {"XBOX", 13}};
    for (const Case& c : cases) {
        const auto& sprites = catalogue_.Pages()[c.page].Sprites;
        // Goes through ProfileIndex to the table instead of reading the sprite's own icon name, so
        // a sprite that points at the wrong profile fails as well.
        EXPECT_TRUE(std::any_of(sprites.begin(), sprites.end(), [&](const TIconSprite& s) {
            return catalogue_.Profile(s.ProfileIndex).Icon == c.icon;
        })) << c.icon;
    }
}

// Every choice list parses the way the settings dialog reads it, and every default value is
// one of the choices (or "Smart Fit" stands for it), so the dialog never opens on nothing.
TEST_F(ShippedCatalogue, ChoiceListsParseAndOfferTheDefaults) {
    ASSERT_TRUE(ok_);
    // In the number pattern group 1 is the value, group 2 its optional fraction and group 3 the
    // unit: "29.97 fps" gives "29.97", ".97" and "fps". The unit check below depends on this
    // numbering.
    static const QRegularExpression size(R"(^(\d+)\*(\d+)$)"), number(R"(^(\d+(\.\d+)?) (fps|kbps|Hz)$)"),
        channels(R"(^(1 Channel Mono|2 Channels Stereo|6 Channels)$)");
    // Uses the fewest digits that still read back as the same value, so 25.0 becomes "25" and
    // 29.97 stays "29.97", as the list items are written.
    auto numberText = [](double v) { return QString::number(v, 'g', QLocale::FloatingPointShortest); };
    for (const TProfile& f : catalogue_.Table()) {
        SCOPED_TRACE(f.Icon.toStdString());
        struct List {
            // Refers to the string inside the current profile, so the array is valid only within
            // this pass of the loop.
            const QString& text;
            const QRegularExpression& pattern;
            // Empty for lists whose pattern has no unit group; the unit comparison is then
            // skipped.
            const char* unit;
            QString wanted; // the item the dialog selects for the default; empty for "Smart Fit"
        } lists[] = {
            {f.SizeList, size, "",
             f.Width > 0 ? QStringLiteral("%1*%2").arg(f.Width).arg(f.Height) : QString()},
            {f.FrameRateList, number, "fps",
             f.Frame_Rate > 0 ? numberText(f.Frame_Rate) + " fps" : QString()},
            {f.VideoBitrateList, number, "kbps",
             f.Video_Bitrate > 0 ? QStringLiteral("%1 kbps").arg(f.Video_Bitrate / 1000) : QString()},
            {f.AudioBitrateList, number, "kbps",
             f.Audio_Bitrate > 0 ? numberText(f.Audio_Bitrate / 1000.0) + " kbps" : QString()},
            {f.SampleRateList, number, "Hz",
             f.Sample_Rate > 0 ? QStringLiteral("%1 Hz").arg(f.Sample_Rate) : QString()},
            {f.ChannelsList, channels, "", QString()},
        };
        for (const List& l : lists) {
            SCOPED_TRACE(l.text.toStdString());
            // Splitting an empty string would give one empty item, which no pattern matches. A
            // profile without this kind of choice must yield no items instead.
            const QStringList items = l.text.isEmpty() ? QStringList() : l.text.split(',');
            for (const QString& item : items) {
                // The automatic entry has no number and is accepted in any of the lists.
                if (item == "Smart Fit")
                    continue;
                const auto m = l.pattern.match(item);
                EXPECT_TRUE(m.hasMatch()) << item.toStdString();
                // The second condition looks at the first character of the unit, which is the
                // terminating zero when the unit is empty.
                if (m.hasMatch() && *l.unit) {
                    EXPECT_EQ(m.captured(3), l.unit);
                }
            }
            // A default that is not positive leaves wanted empty and has nothing to look for.
            // Audio bitrates are divided by 1000.0 to keep a fraction: 12200 would have to appear
            // as "12.2 kbps".
            if (!l.wanted.isEmpty()) {
                EXPECT_TRUE(items.contains(l.wanted)) << l.wanted.toStdString();
            }
        }
        if (f.Channels > 0) {
            // Searches for the count and a space, so 2 finds "2 Channels Stereo". Exactly one item
            // may match; none would leave the dialog without a selection.
            EXPECT_TRUE(f.ChannelsList.split(',').filter(QString::number(f.Channels) + " ").size() == 1);
        }
        if (f.ChannelsList.contains("6 Channels")) {
            // The commas and line ends in the pattern make it match whole list items, so a longer
            // encoder name that merely contains "ac3" does not count.
            EXPECT_TRUE(QRegularExpression("(^|,)(ac3|aac)(,|$)").match(f.AudioEnclist).hasMatch())
                << "six channels are written only for AC3 or AAC";
        }
        const bool audioOnly = f.categoryid == 3;
        // Compares two truth values, so it fails in both directions: an audio profile with a
        // picture size, and a picture profile with 0 by 0.
        EXPECT_EQ(audioOnly, f.Width == 0 && f.Height == 0) << "audio profiles carry no picture";
        // A width of -1 is the automatic size, and its list has to begin with the matching entry.
        if (!audioOnly && f.Width == -1) {
            EXPECT_TRUE(f.SizeList.startsWith("Smart Fit"));
        }
    }
}

TEST_F(ShippedCatalogue, EveryEncoderExistsInTheLoadedEngine) {
    ASSERT_TRUE(ok_);
    // The avcodec functions in the ff namespace can be called only after the libraries have
    // loaded, so nothing below makes sense if this fails.
    ASSERT_TRUE(ravel::FFLoader().LoadLibs(ravel::EncoderLibs)) << ravel::FFLoader().LastErrorMessage();
    // An ASSERT inside the lambda returns from the lambda alone. The loop goes on to the other
    // encoders and the libraries are still unloaded at the end.
    auto check = [](const QString& name, AVMediaType type) {
        // The temporary byte array lives until the end of the full expression, so the pointer
        // stays valid for the length of the call.
        const AVCodec* codec = ff::avcodec_find_encoder_by_name(name.toUtf8().constData());
        ASSERT_NE(codec, nullptr) << name.toStdString();
        EXPECT_EQ(codec->type, type) << name.toStdString();
    };
    for (const TProfile& f : catalogue_.Table()) {
        SCOPED_TRACE(f.Icon.toStdString());
        // Skipping empty parts turns an empty list into no names at all, where a plain split would
        // look up an encoder with an empty name.
        const QStringList audio = f.AudioEnclist.split(',', Qt::SkipEmptyParts);
        const QStringList video = f.VideoEnclist.split(',', Qt::SkipEmptyParts);
        for (const QString& a : audio)
            check(a, AVMEDIA_TYPE_AUDIO);
        for (const QString& v : video)
            check(v, AVMEDIA_TYPE_VIDEO);
        EXPECT_TRUE(audio.contains(f.AudioEncoder)) << "the default audio encoder is one of the choices";
        // Tests for not 0 instead of greater than 0, because a width of -1 also means a profile
        // with a picture.
        if (f.Width != 0) {
            EXPECT_TRUE(video.contains(f.VideoEncoder)) << "the default video encoder is one of the choices";
        } else {
            EXPECT_TRUE(f.VideoEncoder.isEmpty() && video.isEmpty());
        }
    }
    // Balances the LoadLibs call above with the same set of libraries.
    ravel::FFLoader().UnloadLibs(ravel::EncoderLibs);
}

// Some containers always get the same encoders when options are built; offering another one
// there would be a choice that does nothing.
TEST_F(ShippedCatalogue, ContainersWithFixedEncodersOfferOnlyThose) {
    ASSERT_TRUE(ok_);
    struct Rule {
        const char* ext;
        const char* video; // the only video choice, or null when free
        const char* audio; // the only audio choice, or null when free
    } rules[] = {
        {".mp4", nullptr, "aac"},       {".m4v", nullptr, "aac"},   {".psp", "mpeg4", "aac"},
        {".mkv", "libx264", nullptr},   {".wmv", "wmv2", "wmav2"},  {".webm", "libvpx", "libvorbis"},
        {".ogg", nullptr, "libvorbis"}, {".wma", nullptr, "wmav2"},
    };
    for (const TProfile& f : catalogue_.Table())
        for (const Rule& r : rules) {
            // Profiles whose extension has no rule pass through untested.
            if (f.Ext != r.ext)
                continue;
            SCOPED_TRACE(f.Icon.toStdString());
            if (r.video) {
                // Compares the complete list text, so a second entry fails even when the required
                // encoder comes first: "libx264,mpeg4" is not accepted for .mkv.
                EXPECT_EQ(f.VideoEnclist.toStdString(), r.video);
            }
            if (r.audio) {
                EXPECT_EQ(f.AudioEnclist.toStdString(), r.audio);
            }
        }
}

TEST_F(ShippedCatalogue, DiscProfilesCarryTheirNorm) {
    ASSERT_TRUE(ok_);
    // Norm 1 goes with the 576 and 288 line pictures, norm 2 with those of 480 and 240 lines.
    struct Case {
        const char* icon;
        int norm, width, height;
    } cases[] = {
        {"DVDPAL", 1, 720, 576}, {"DVDNTSC", 2, 720, 480}, {"VCDPAL", 1, 352, 288}, {"VCDNTSC", 2, 352, 240}};
    for (const Case& c : cases) {
        const auto it = std::find_if(catalogue_.Table().begin(), catalogue_.Table().end(),
                                     [&](const TProfile& f) { return f.Icon == c.icon; });
        // Stops before the iterator is used, since the end iterator must not be dereferenced.
        ASSERT_NE(it, catalogue_.Table().end());
        EXPECT_EQ(it->Norm, c.norm) << c.icon;
        EXPECT_EQ(it->Width, c.width) << c.icon;
        EXPECT_EQ(it->Height, c.height) << c.icon;
    }
}

// The build draws every profile's pictures into the program folder.
TEST_F(ShippedCatalogue, EveryProfileHasItsPictures) {
    ASSERT_TRUE(ok_);
    for (const TProfile& f : catalogue_.Table()) {
        SCOPED_TRACE(f.Icon.toStdString());
        const QImage icon(ProfileMenuIconPath(kProgramDir, f.Icon));
        // A picture that is missing or cannot be read gives a null image of size 0 by 0, so this
        // one comparison also covers those cases.
        EXPECT_EQ(icon.size(), QSize(ProfileIconWidth, ProfileIconHeight));
        const QImage picture(ProfilePicturePath(kProgramDir, f.Icon));
        // Needed before the limits below: a null image has width and height 0 and would pass both
        // of them.
        ASSERT_FALSE(picture.isNull());
        EXPECT_LE(picture.width(), 200);
        EXPECT_LE(picture.height(), 230);
        EXPECT_TRUE(picture.hasAlphaChannel()) << "the panel blends it over its background";
    }
    // Starts at 0, unlike the sprite check, because the pages for saved and recent profiles need a
    // category icon too.
    for (int c = 0; c < PageCount; ++c)
        EXPECT_FALSE(QImage(CategoryIconPath(kProgramDir, c)).isNull()) << c;
}

// --- Reading format.dat ----------------------------------------------------------------------

TEST(CatalogueReader, ReadsEveryFieldAndTheOptionalLines) {
    // Writes one profile with all its lines and one without the optional ones. The short one
    // stands last, so reading it must end correctly at the closing lines as well.
    TFixture fx("catalogue_fields");
    TProfileText full;
    full.frameThousandths = 29970;
    TProfileText bare;
    bare.encoderLists = false;
    bare.encoderValues = false;
    bare.icon = "BARE";
    WriteLines(fx.formatDat, Catalogue({full, bare}));
    TProfileCatalogue c;
    ASSERT_TRUE(fx.Load(c)) << c.LastError().toStdString();
    ASSERT_EQ(c.Count(), 2);
    const TProfile& f = c.Profile(0);
    EXPECT_EQ(f.Ident, 7);
    EXPECT_EQ(f.Ext, ".mp4");
    EXPECT_EQ(f.Title, "T");
    EXPECT_EQ(f.Icon, "MP4");
    EXPECT_EQ(f.Name, "Test");
    EXPECT_EQ(f.Remark, "r");
    EXPECT_EQ(f.SizeList, "640*480");
    EXPECT_EQ(f.ChannelsList, "2 Channels Stereo");
    EXPECT_EQ(f.AudioEnclist, "aac");
    // A self-closing element reads as empty text, the same result as a missing line.
    EXPECT_EQ(f.VideoEnclist, "");
    EXPECT_EQ(f.Width, 640);
    EXPECT_EQ(f.Height, 480);
    EXPECT_EQ(f.Video_Bitrate, 1000000);
    EXPECT_DOUBLE_EQ(f.Frame_Rate, 29.97);
    EXPECT_EQ(f.Sample_Rate, 44100);
    EXPECT_EQ(f.Audio_Bitrate, 128000);
    EXPECT_EQ(f.Channels, 2);
    EXPECT_EQ(f.Interpolation, 1);
    EXPECT_EQ(f.ResizeStyle, 2);
    EXPECT_EQ(f.Zoom, 3);
    EXPECT_EQ(f.AudioEncoder, "aac");
    EXPECT_EQ(f.VideoEncoder, "");
    EXPECT_EQ(f.Norm, 1);
    EXPECT_EQ(f.Formate, 4);
    const TProfile& b = c.Profile(1);
    EXPECT_EQ(b.Icon, "BARE");
    EXPECT_EQ(b.AudioEnclist, "");
    EXPECT_EQ(b.Norm, 0);
    EXPECT_EQ(b.Formate, 0);
    // Zoom is the last value before the optional lines, so a correct 3 shows that the missing
    // encoder lists earlier did not shift the reading.
    EXPECT_EQ(b.Zoom, 3);
}

TEST(CatalogueReader, CrLfLinesReadLikeLf) {
    TFixture fx("catalogue_crlf");
    QFile f(fx.formatDat);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file is opened without the Text flag, so Qt writes the line ends exactly as given on
    // every platform.
    f.write((Catalogue({TProfileText()}).join("\r\n") + "\r\n").toUtf8());
    // Closing flushes the buffered text before the catalogue opens the same file.
    f.close();
    TProfileCatalogue c;
    ASSERT_TRUE(fx.Load(c)) << c.LastError().toStdString();
    EXPECT_EQ(c.Profile(0).Name, "Test");
    // Formate is the last value of the block, so it shows that the reading kept in step to the
    // end.
    EXPECT_EQ(c.Profile(0).Formate, 4);
}

TEST(CatalogueReader, SecondLineClosingGivesAnEmptyCatalogue) {
    TFixture fx("catalogue_empty");
    WriteLines(fx.formatDat, {"<Product>", "</Product>"});
    TProfileCatalogue c;
    ASSERT_TRUE(fx.Load(c));
    EXPECT_EQ(c.Count(), 0);
    // With no shipped profile the last index is -1, which keeps the rule that saved profiles start
    // at CatalogueLast() + 1, here 0.
    EXPECT_EQ(c.CatalogueLast(), -1);
    EXPECT_EQ(c.CurrentProfile(), -1);
    EXPECT_EQ(c.Pages().size(), size_t(PageCount));
    EXPECT_TRUE(c.Profile(0).Ext.isEmpty()) << "an index outside the table reads as an empty record";
}

TEST(CatalogueReader, MissingFileFailsWithTheInstallMessage) {
    TFixture fx("catalogue_missing");
    TProfileCatalogue c;
    EXPECT_FALSE(fx.Load(c));
    // Compares the whole text: with no file there is no line or value to name, so no detail
    // follows the message.
    EXPECT_EQ(c.LastError(), kLoadFailed);
    EXPECT_EQ(c.Count(), 0);
}

TEST(CatalogueReader, MalformedCataloguesAreRefusedNamingTheLine) {
    // Two full profiles give 62 lines: 30 each and the two Product lines. replaceInStrings changes
    // a list in place, hence the copies below, and it alters both profiles, so the expected line
    // number is that of the first one.
    const QStringList good = Catalogue({TProfileText(), TProfileText()});
    TProfileText noPage;
    noPage.category = -1;
    // Thirteen categories written 10, 20, … 130 are renumbered 2 … 14: one too many pages.
    std::vector<TProfileText> fifteenCategories;
    // Names run from P1 to P13. The thirteenth category would become page 14, one beyond the last
    // page, 13, so the message must name P13 and quote its number from the file, 130.
    for (int i = 0; i < 13; ++i) {
        TProfileText p;
        p.category = 10 * (i + 1);
        p.name = QStringLiteral("P%1").arg(i + 1);
        fifteenCategories.push_back(p);
    }
    struct Case {
        const char* what;
        QStringList lines;
        // Only a part of the message, searched for with contains(), so the text around it may
        // change.
        const char* reason;
    } cases[] = {
        {"width is not a number",
         QStringList(good).replaceInStrings("<Width>640</Width>", "<Width>wide</Width>"),
         "line 15: the width \"wide\" is not a whole number"},
        {"opening line lacks values", QStringList(good).replaceInStrings(R"( category="2")", ""),
         "line 2: a profile must start here"},
        {"value line without a tag", QStringList(good).replaceInStrings("<Remark>r</Remark>", "just text"),
         "line 5: no value where the remark belongs"},
        {"blank line inside a profile",
         [&] {
             QStringList l = good;
             l.insert(6, "");
             return l;
         }(),
         "line 7: no value where the frame-rate list belongs"},
        {"file cut inside a profile", good.mid(0, 24), "the file ends where the zoom belongs"},
        {"closing line missing", good.mid(0, good.size() - 1),
         "the file ends where the closing </Product> belongs"},
        {"frame rate with a fraction",
         QStringList(good).replaceInStrings("<Frame_Rate>25000<", "<Frame_Rate>25.5<"),
         "line 19: the frame rate \"25.5\" is not a whole number"},
        {"category without a page", Catalogue({TProfileText(), noPage, TProfileText()}),
         "category -1, which has no page"},
        {"more categories than pages", Catalogue(fifteenCategories),
         "profile \"P13\" is in category 130, which has no page"},
        {"empty file", QStringList(), "closing </Product>"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TFixture fx("catalogue_malformed");
        WriteLines(fx.formatDat, k.lines);
        TProfileCatalogue c;
        EXPECT_FALSE(fx.Load(c));
        EXPECT_TRUE(c.LastError().startsWith(kLoadFailed + "\rThe profile catalogue format.dat is damaged: "))
            << c.LastError().toStdString();
        EXPECT_TRUE(c.LastError().contains(k.reason)) << c.LastError().toStdString();
        // A refused file must leave no profiles behind, not even those read before the fault.
        EXPECT_EQ(c.Count(), 0);
    }
}

// Every single-line fault of a small catalogue either reads or is refused with the install
// message; none reads past the end (run it under the sanitizer build to see that).
TEST(CatalogueReader, EveryLineFaultIsReadOrRefusedCleanly) {
    const QStringList good = Catalogue({TProfileText(), TProfileText()});
    TFixture fx("catalogue_line_faults");
    for (int i = 0; i < good.size(); ++i) {
        // Three faults for each position: the line removed, its text replaced, and the file cut
        // just before it. The replacement goes by text, so equal lines in the two identical
        // profiles change together. At position 0 the cut leaves no lines at all.
        const QStringList variants[] = {
            [&] {
                QStringList l = good;
                l.removeAt(i);
                return l;
            }(),
            QStringList(good).replaceInStrings(good[i], "x"),
            good.mid(0, i),
        };
        for (const QStringList& lines : variants) {
            WriteLines(fx.formatDat, lines);
            TProfileCatalogue c;
            if (fx.Load(c)) {
                // Which faults are tolerated is left open here. A file that loads may hold fewer
                // than two profiles but not more, and must still have its full set of pages.
                EXPECT_LE(c.Count(), 2) << i;
                EXPECT_EQ(c.Pages().size(), size_t(PageCount));
            } else {
                EXPECT_TRUE(c.LastError().startsWith(kLoadFailed)) << i;
                EXPECT_EQ(c.Count(), 0);
            }
        }
    }
}

// --- Sorting, renumbering, pages ----------------------------------------------------------------

TEST(CatalogueOrder, SortsStablyAndRenumbersWithoutGaps) {
    // In the second case, {6, 2, 5, 2, 3}, the two 2s at positions 1 and 3 come first in that
    // order, then positions 4, 2 and 0. Their numbers 3, 5 and 6 close up to 3, 4 and 5.
    struct Case {
        std::vector<int> file;
        std::vector<int> names;      // file positions in table order
        std::vector<int> categories; // after renumbering
    } cases[] = {
        {{2, 3, 5, 6}, {0, 1, 2, 3}, {2, 3, 4, 5}},
        {{6, 2, 5, 2, 3}, {1, 3, 4, 2, 0}, {2, 2, 3, 4, 5}},
        {{9, 9, 2, 9}, {2, 0, 1, 3}, {2, 3, 3, 3}},
        {{3, 4}, {0, 1}, {3, 3}}, // the first keeps its value; the counter starts at 2
    };
    for (const Case& k : cases) {
        TProfileTable table;
        for (size_t i = 0; i < k.file.size(); ++i) {
            TProfile f;
            f.categoryid = k.file[i];
            // Ident carries the position in the file, so the result shows where each record came
            // from and whether equal categories kept their order.
            f.Ident = int(i);
            table.push_back(f);
        }
        SortAndRenumber(table);
        std::vector<int> names, categories;
        for (const TProfile& f : table) {
            names.push_back(f.Ident);
            categories.push_back(f.categoryid);
        }
        EXPECT_EQ(names, k.names);
        EXPECT_EQ(categories, k.categories);
    }
}

TEST(CatalogueOrder, PagesLayNineIconsToARow) {
    TFixture fx("catalogue_layout");
    // The single category 3 profile is written first on purpose. Sorting moves it behind the ten
    // of category 2, so it ends at table index 10 on page 3.
    WriteLines(fx.formatDat, Catalogue(Numbered({3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2})));
    TProfileCatalogue c;
    ASSERT_TRUE(fx.Load(c)) << c.LastError().toStdString();
    const auto& pages = c.Pages();
    ASSERT_EQ(pages.size(), size_t(PageCount));
    for (int p = 0; p < PageCount; ++p) {
        EXPECT_EQ(pages[p].Caption, PageCaption(p));
        EXPECT_EQ(pages[p].Left, 65 * p);
        EXPECT_EQ(pages[p].Top, 0);
        EXPECT_EQ(pages[p].Width, 65);
        EXPECT_EQ(pages[p].Height, 30);
        // Page 2 is the one selected after loading.
        EXPECT_EQ(pages[p].Selected, p == 2);
    }
    EXPECT_EQ(pages[13].Caption, "Others");
    const auto& video = pages[2].Sprites;
    ASSERT_EQ(video.size(), 10u);
    // Icons in the first row are 95 apart, from 16 to 16 + 8 * 95 = 776. The tenth starts the next
    // row at 18, not 16, and 120 lower, at 160.
    const int xs[] = {16, 111, 206, 301, 396, 491, 586, 681, 776, 18};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(video[i].X, xs[i]) << i;
        EXPECT_EQ(video[i].Y, i < 9 ? 40 : 160) << i;
        EXPECT_EQ(video[i].ProfileIndex, i);
        // Captions start at P1 because P0 is the category 3 profile.
        EXPECT_EQ(video[i].Caption, QStringLiteral("P%1").arg(i + 1)) << "file order kept within a page";
        EXPECT_EQ(video[i].Width, ProfileIconWidth);
        EXPECT_EQ(video[i].Height, ProfileIconHeight);
    }
    ASSERT_EQ(pages[3].Sprites.size(), 1u);
    EXPECT_EQ(pages[3].Sprites[0].Icon, "I0");
}

// --- Current profile and recent list --------------------------------------------------------------

TEST(CatalogueRecent, PickingShiftsTheRecentListAndLeavesAHole) {
    TFixture fx("catalogue_recent");
    WriteLines(fx.formatDat, Catalogue(Numbered({2, 2, 2, 2, 2, 2, 2, 2, 2})));
    // Recent_1 in the file is entry 0 of the recent list. These values start the list as 3, 7, 5
    // with profile 3 current.
    platform::IniWriteInt(fx.settingsIni, "ProFiles", "Default", 3);
    platform::IniWriteInt(fx.settingsIni, "ProFiles", "Recent_1", 3);
    platform::IniWriteInt(fx.settingsIni, "ProFiles", "Recent_2", 7);
    platform::IniWriteInt(fx.settingsIni, "ProFiles", "Recent_3", 5);
    TProfileCatalogue c;
    ASSERT_TRUE(fx.Load(c));
    EXPECT_EQ(c.CurrentProfile(), 3);
    EXPECT_FALSE(c.UseProfile(3)) << "picking the current profile changes nothing";
    EXPECT_EQ(c.RecentList()[0], 3);

    ASSERT_TRUE(c.UseProfile(7));
    EXPECT_EQ(c.CurrentProfile(), 7);
    EXPECT_EQ(platform::IniReadInt(fx.settingsIni, "ProFiles", "Default", 0), 7);
    const std::vector<int> recent = c.RecentList();
    ASSERT_EQ(recent.size(), size_t(RecentCount));
    // Picking 7 puts it in front and shifts the rest to 7, 3, 7, 5. The older 7 then becomes -1
    // and the entries behind it do not close up.
    EXPECT_EQ(std::vector<int>(recent.begin(), recent.begin() + 5), (std::vector<int>{7, 3, -1, 5, -1}));
    std::vector<int> shown;
    for (const TIconSprite& s : c.Pages()[1].Sprites)
        shown.push_back(s.ProfileIndex);
    // The page leaves out the hole, so 5 is the third icon, at 16 + 2 * 95 = 206.
    EXPECT_EQ(shown, (std::vector<int>{7, 3, 5}));
    EXPECT_EQ(c.Pages()[1].Sprites[2].X, 206);

    // Picks 0 to 6 and then 8 twice. The second 8 is already current and changes nothing, so 8
    // must be both current and first after the restart.
    for (int i = 0; i < 9; ++i)
        c.UseProfile(i == 7 ? 8 : i);
    TProfileCatalogue restarted;
    ASSERT_TRUE(fx.Load(restarted));
    EXPECT_EQ(restarted.CurrentProfile(), 8);
    EXPECT_EQ(restarted.RecentList()[0], 8);
    EXPECT_EQ(restarted.RecentList().size(), size_t(RecentCount));
}

// --- Applying and saving profiles -----------------------------------------------------------------

TTask TaskOn(int profile, const TProfileCatalogue& c) {
    // A helper that returns a value cannot use ASSERT, so a failed apply is only recorded and the
    // task is returned as it is.
    TTask task;
    EXPECT_TRUE(c.ApplyProfile(profile, task));
    return task;
}

TEST(CatalogueApply, CopiesTheProfileIntoTheTask) {
    TFixture fx("catalogue_apply");
    TProfileText p;
    p.frameThousandths = 23976;
    WriteLines(fx.formatDat, Catalogue({p}));
    TProfileCatalogue c;
    ASSERT_TRUE(fx.Load(c));
    TTask task;
    // Set to a recognisable value beforehand, so the check below would notice if applying a
    // profile wrote to it.
    task.OutVolume = -1;
    ASSERT_TRUE(c.ApplyProfile(0, task));
    EXPECT_EQ(task.ProfileIndex, 0);
    EXPECT_EQ(task.ProfileName, "Test");
    EXPECT_EQ(task.OutFormatName, "T");
    EXPECT_EQ(task.Out.Ext, ".mp4");
    EXPECT_EQ(task.Out.Width, 640);
    EXPECT_EQ(task.Out.Height, 480);
    EXPECT_EQ(task.Out.Video_Bitrate, 1000000);
    EXPECT_DOUBLE_EQ(task.Out.Frame_Rate, 23.976);
    EXPECT_EQ(task.Out.Sample_Rate, 44100);
    EXPECT_EQ(task.Out.Audio_Bitrate, 128000);
    EXPECT_EQ(task.Out.Channels, 2);
    EXPECT_EQ(task.Out.Interpolation, 1);
    EXPECT_EQ(task.Out.ResizeStyle, 2);
    EXPECT_EQ(task.Out.Zoom, 3);
    EXPECT_EQ(task.Out.AudioEncoder, "aac");
    EXPECT_EQ(task.Out.VideoEncoder, "");
    EXPECT_EQ(task.Out.Norm, 1);
    EXPECT_EQ(task.Out.Formate, 4);
    EXPECT_EQ(task.OutVolume, -1) << "the volume is the dialog's, not the profile's";

    QString error;
    // A marker to show that a refused call leaves the task alone. The table has one entry, so 1 is
    // just past the end and -1 just before the start.
    task.Out.Ext = ".keep";
    EXPECT_FALSE(c.ApplyProfile(1, task, &error));
    EXPECT_FALSE(c.ApplyProfile(-1, task, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(task.ProfileIndex, 0);
    EXPECT_EQ(task.Out.Ext, ".keep");
}

class CustomProfiles : public ::testing::Test {
protected:
    // Category 3 sorts the AVI profile behind the MP4 one, so in all tests of this fixture index 0
    // is MP4 and 1 is AVI. Only AVI offers libmp3lame, which the encoder tests depend on.
    void SetUp() override {
        TProfileText mp4, avi;
        avi.ext = ".avi";
        avi.icon = "AVI";
        avi.name = "Avi";
        avi.category = 3;
        avi.audioList = "aac,libmp3lame";
        WriteLines(fx_.formatDat, Catalogue({mp4, avi}));
        ASSERT_TRUE(fx_.Load(c_)) << c_.LastError().toStdString();
    }
    // Prints the catalogue's own error text when saving fails. Callers wrap it in ASSERT_TRUE to
    // stop the test, which this helper cannot do itself.
    bool Save(const QString& name, const TTask& task) {
        QString error;
        const bool ok = c_.SaveCustomProfile(name, task, &error);
        EXPECT_TRUE(ok) << error.toStdString();
        return ok;
    }
    // Walks the part of the table after the shipped profiles, in table order, which is the most
    // recent save first.
    std::vector<QString> CustomNames(const TProfileCatalogue& c) const {
        std::vector<QString> names;
        for (int i = c.CatalogueLast() + 1; i < c.Count(); ++i)
            names.push_back(c.Profile(i).Name);
        return names;
    }
    // One folder per test: ctest runs the tests of this fixture side by side.
    TFixture fx_{std::string("catalogue_custom_") +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name()};
    TProfileCatalogue c_;
};

TEST_F(CustomProfiles, SaveKeepsTheTasksValuesOverItsBaseAcrossARestart) {
    TTask task = TaskOn(1, c_);
    task.Out.Width = 1280;
    task.Out.Height = 720;
    task.Out.Frame_Rate = 29.97;
    task.Out.AudioEncoder = "libmp3lame";
    task.Out.VideoEncoder = "Smart Fit";
    task.Out.Norm = 2;
    ASSERT_TRUE(Save("Mine", task));
    ASSERT_EQ(c_.CustomCount(), 1);
    // Stores the table index of the shipped profile the task was based on. Loading takes the
    // choice lists from there, since the task has none.
    EXPECT_EQ(platform::IniReadInt(fx_.userIni, "Save_1", "Index", -1), 1);
    EXPECT_EQ(platform::IniReadString(fx_.userIni, "Save_1", "Frame_Rate"), "29.97");
    EXPECT_EQ(platform::IniReadString(fx_.userIni, "Save_1", "Icon"), "AVI");

    // Run on the catalogue that saved and on one loaded afresh, so the state in memory and the
    // state in the file must agree.
    auto check = [](const TProfileCatalogue& c) {
        const TProfile& f = c.Profile(c.CatalogueLast() + 1);
        EXPECT_EQ(f.Name, "Mine");
        EXPECT_EQ(f.Ext, ".avi");
        EXPECT_EQ(f.Icon, "AVI");
        // Category 0 puts a saved profile on page 0, whatever category its base has.
        EXPECT_EQ(f.categoryid, 0);
        EXPECT_EQ(f.Width, 1280);
        EXPECT_DOUBLE_EQ(f.Frame_Rate, 29.97);
        EXPECT_EQ(f.AudioEncoder, "libmp3lame");
        EXPECT_EQ(f.VideoEncoder, "Smart Fit");
        EXPECT_EQ(f.Norm, 2);
        EXPECT_EQ(f.SizeList, "640*480") << "choice lists come from the base profile";
        ASSERT_EQ(c.Pages()[0].Sprites.size(), 1u);
        EXPECT_EQ(c.Pages()[0].Sprites[0].Caption, "Mine");
        EXPECT_EQ(c.Pages()[0].Sprites[0].ProfileIndex, c.CatalogueLast() + 1);
    };
    check(c_);
    TProfileCatalogue restarted;
    ASSERT_TRUE(fx_.Load(restarted));
    check(restarted);
}

TEST_F(CustomProfiles, NineteenthSaveDropsTheOldestAndFractionalRatesSurvive) {
    // Only S1 gets 29.97; all later saves use 23.976. The different rate shows whether values
    // travel with their names as each save pushes the older ones down a place.
    TTask task = TaskOn(0, c_);
    task.Out.Frame_Rate = 29.97;
    ASSERT_TRUE(Save("S1", task));
    task.Out.Frame_Rate = 23.976;
    for (int n = 2; n <= MaxCustomProfiles; ++n)
        ASSERT_TRUE(Save(QStringLiteral("S%1").arg(n), task));
    ASSERT_EQ(c_.CustomCount(), MaxCustomProfiles);
    EXPECT_EQ(CustomNames(c_).front(), "S18") << "the most recent first";
    EXPECT_EQ(CustomNames(c_).back(), "S1");
    {
        TProfileCatalogue restarted;
        ASSERT_TRUE(fx_.Load(restarted));
        EXPECT_EQ(CustomNames(restarted), CustomNames(c_));
        // The last table entry is the oldest save, S1, and the entry right after the shipped
        // profiles is the newest, S18.
        EXPECT_DOUBLE_EQ(restarted.Profile(restarted.Count() - 1).Frame_Rate, 29.97);
        EXPECT_DOUBLE_EQ(restarted.Profile(restarted.CatalogueLast() + 1).Frame_Rate, 23.976);
    }

    ASSERT_TRUE(Save("S19", task));
    EXPECT_EQ(c_.CustomCount(), MaxCustomProfiles);
    EXPECT_EQ(CustomNames(c_).front(), "S19");
    EXPECT_EQ(CustomNames(c_).back(), "S2");
    EXPECT_EQ(c_.Pages()[0].Sprites.size(), size_t(MaxCustomProfiles));
    // The default of -1 comes back when the section does not exist, which shows that the dropped
    // profile was not moved to a nineteenth place.
    EXPECT_EQ(platform::IniReadInt(fx_.userIni, "Save_19", "Index", -1), -1) << "never more than 18 sections";
    TProfileCatalogue restarted;
    ASSERT_TRUE(fx_.Load(restarted));
    EXPECT_EQ(CustomNames(restarted), CustomNames(c_));
}

TEST_F(CustomProfiles, SavingFromACustomProfileKeepsTheShippedBase) {
    TTask task = TaskOn(1, c_);
    ASSERT_TRUE(Save("First", task));
    // Two shipped profiles take 0 and 1, so the saved one being applied has index 2.
    TTask fromCustom = TaskOn(c_.CatalogueLast() + 1, c_);
    ASSERT_TRUE(Save("Second", fromCustom));
    // Must be 1, the AVI profile, and not 2. Index 2 belongs to the saved profiles, whose places
    // move with every save, so it could not serve as a lasting base.
    EXPECT_EQ(platform::IniReadInt(fx_.userIni, "Save_1", "Index", -1), 1);
    TProfileCatalogue restarted;
    ASSERT_TRUE(fx_.Load(restarted));
    EXPECT_EQ(CustomNames(restarted), (std::vector<QString>{"Second", "First"}));
    EXPECT_EQ(restarted.Profile(restarted.CatalogueLast() + 1).Ext, ".avi");
}

TEST_F(CustomProfiles, StaleStoredIndexesAreLeftOutWithAMessage) {
    // One valid entry among bad ones. Indexes 99 and -7 fit no shipped profile, while -1 marks an
    // empty slot that is skipped without a message even though it has a name.
    platform::IniWriteInt(fx_.userIni, "Save_1", "Index", 0);
    platform::IniWriteString(fx_.userIni, "Save_1", "Name", "Good");
    platform::IniWriteInt(fx_.userIni, "Save_2", "Index", 99);
    platform::IniWriteString(fx_.userIni, "Save_2", "Name", "Gone");
    platform::IniWriteInt(fx_.userIni, "Save_3", "Index", -7);
    platform::IniWriteInt(fx_.userIni, "Save_4", "Index", -1);
    platform::IniWriteString(fx_.userIni, "Save_4", "Name", "Empty slot");
    platform::IniWriteInt(fx_.settingsIni, "ProFiles", "Default", 40);
    platform::IniWriteInt(fx_.settingsIni, "ProFiles", "Recent_1", 41);
    platform::IniWriteInt(fx_.settingsIni, "ProFiles", "Recent_2", 1);
    TProfileCatalogue c;
    ASSERT_TRUE(fx_.Load(c));
    EXPECT_EQ(CustomNames(c), std::vector<QString>{"Good"});
    // The stored default 40 is outside the table, so the first profile is used for this session.
    EXPECT_EQ(c.CurrentProfile(), 0);
    ASSERT_EQ(c.Pages()[1].Sprites.size(), 1u);
    EXPECT_EQ(c.Pages()[1].Sprites[0].ProfileIndex, 1);
    const QString all = c.Warnings().join('\n');
    // One message each for the saved indexes 99 and -7, the default 40 and the recent entry 41.
    EXPECT_EQ(c.Warnings().size(), 4) << all.toStdString();
    EXPECT_TRUE(all.contains("\"Gone\"")) << all.toStdString();
    EXPECT_TRUE(all.contains("(number 40)")) << all.toStdString();
    EXPECT_EQ(platform::IniReadInt(fx_.settingsIni, "ProFiles", "Default", 0), 40)
        << "stored numbers are kept";

    TTask task;
    // The table holds three profiles here, so 12 has no base to save from. The refusal has to come
    // before the stored sections are moved, or "Good" would no longer be in Save_1.
    task.ProfileIndex = 12;
    QString error;
    EXPECT_FALSE(c.SaveCustomProfile("Nope", task, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(platform::IniReadString(fx_.userIni, "Save_1", "Name"), "Good") << "nothing shifted";
    EXPECT_FALSE(c.UseProfile(12));
    EXPECT_EQ(c.CurrentProfile(), 0);
}

// Encoder names go into option strings as they stand: a saved profile may name only what its
// format offers (its lists, its default, the automatic values), whatever User.ini says.
TEST_F(CustomProfiles, EncoderNamesFromTheUserFileAreOnlyThoseTheFormatOffers) {
    struct {
        const char* audio;
        const char* video;
        const char* audioLoaded;
        const char* videoLoaded;
        int warnings;
    } cases[] = {
        {"aac", "", "aac", "", 0},
        {"AAC", "-1", "AAC", "-1", 0},
        {"Smart Fit", "Smart Fit", "Smart Fit", "Smart Fit", 0},
        {"aac -f null -y /tmp/x", "", "aac", "", 1},
        {"aac", "libx264 \"-vf\"", "aac", "", 1},
        {"libmp3lame", "mpeg4", "aac", "", 2},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.audio);
        // Every pass overwrites the same Save_1 section, so each load sees exactly one saved
        // profile.
        platform::IniWriteInt(fx_.userIni, "Save_1", "Index", 0);
        platform::IniWriteString(fx_.userIni, "Save_1", "Name", "Mine");
        platform::IniWriteString(fx_.userIni, "Save_1", "AudioEncoder", k.audio);
        platform::IniWriteString(fx_.userIni, "Save_1", "VideoEncoder", k.video);
        TProfileCatalogue c;
        ASSERT_TRUE(fx_.Load(c));
        ASSERT_EQ(c.CustomCount(), 1);
        const TProfile& f = c.Profile(c.CatalogueLast() + 1);
        EXPECT_EQ(f.AudioEncoder, k.audioLoaded);
        EXPECT_EQ(f.VideoEncoder, k.videoLoaded);
        EXPECT_EQ(c.Warnings().size(), k.warnings) << c.Warnings().join('\n').toStdString();
    }
}

TEST_F(CustomProfiles, UnwritableUserFileIsReported) {
    const QString blocked = fx_.dir + "blocked/";
    QDir().mkpath(blocked + "User.ini"); // a folder where the file should be
    TProfileCatalogue c;
    // Loading still succeeds, because the user file is not needed for the shipped profiles. The
    // trouble shows only when something is saved.
    ASSERT_TRUE(c.Load(fx_.formatDat, blocked + "User.ini", fx_.settingsIni));
    QString error;
    EXPECT_FALSE(c.SaveCustomProfile("X", TaskOn(0, c), &error));
    EXPECT_TRUE(error.contains("cannot be written")) << error.toStdString();
    // A save that could not be written must not appear in memory either, or the profile would
    // vanish at the next start.
    EXPECT_EQ(c.CustomCount(), 0);
}

} // namespace
