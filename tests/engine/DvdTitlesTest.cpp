// The DVD listing rules and the information-file parser, on names, sizes and synthetic IFO
// bytes written here.
#include "ravel/DvdTitles.h"

#include <gtest/gtest.h>

using namespace ravel;

namespace {

constexpr std::int64_t MiB = 1024 * 1024;

// Reduces a list to its prefixes, so one comparison covers both which titles are listed and their
// order.
std::vector<std::string> Prefixes(const std::vector<TDvdTitleEntry>& titles) {
    std::vector<std::string> out;
    for (const auto& t : titles)
        out.push_back(t.Prefix);
    return out;
}

// ------------------------------------------------------------------------------------
// Listing.

struct TListingCase {
    const char* name;
    std::vector<TVobFile> vobs;
    bool mainOnly;
    std::vector<std::string> prefixes;
};

// The order goes by a set's total with its menu, the _0 file. In the menu case the totals are
// VTS_01 90 + 20 = 110, VTS_02 60 and VTS_03 10 MiB: ascending that is 03, 02, 01, and exchanging
// the last two gives 03, 01, 02. VTS_04 has nothing but a menu and drops out.
TEST(DvdListing, WhichFilesMakeTitlesAndInWhatOrder) {
    const std::vector<TListingCase> cases = {
        {"one title set",
         {{"VIDEO_TS.VOB", 100000}, {"VTS_01_0.VOB", 80000}, {"VTS_01_1.VOB", 900 * MiB}},
         false,
         {"VTS_01"}},
        {"exactly 4 MiB is left out, one byte more is taken",
         {{"VTS_01_1.VOB", 4194304}, {"VTS_02_1.VOB", 4194305}},
         false,
         {"VTS_02"}},
        {"nothing above 4 MiB", {{"VIDEO_TS.VOB", 4194304}, {"VTS_01_1.VOB", 300}}, false, {}},
        {"VIDEO_TS.VOB above 4 MiB is a title",
         {{"VIDEO_TS.VOB", 5 * MiB}, {"VTS_01_1.VOB", 50 * MiB}},
         false,
         {"VTS_01", "VIDEO_"}},
        {"ascending totals, then the last two exchanged",
         {{"VTS_01_1.VOB", 100 * MiB}, {"VTS_02_1.VOB", 300 * MiB}, {"VTS_03_1.VOB", 200 * MiB}},
         false,
         {"VTS_01", "VTS_02", "VTS_03"}},
        {"a menu alone makes no title, but counts in the order",
         {{"VTS_01_0.VOB", 90 * MiB},
          {"VTS_01_1.VOB", 20 * MiB},
          {"VTS_02_1.VOB", 60 * MiB},
          {"VTS_03_1.VOB", 10 * MiB},
          {"VTS_04_0.VOB", 9 * MiB}},
         false,
         {"VTS_03", "VTS_01", "VTS_02"}},
        {"lower-case names of a mounted disc",
         {{"vts_01_1.vob", 10 * MiB}, {"vts_01_2.vob", 10 * MiB}},
         false,
         {"VTS_01"}},
        {"files that are not VOBs",
         {{"VTS_01_0.IFO", 10 * MiB}, {"VTS_01_1.VOB", 10 * MiB}},
         false,
         {"VTS_01"}},
        {"main movie: the largest parts, menus not counted",
         {{"VTS_01_0.VOB", 500 * MiB},
          {"VTS_01_1.VOB", 100 * MiB},
          {"VTS_02_1.VOB", 300 * MiB},
          {"VTS_03_1.VOB", 200 * MiB}},
         true,
         {"VTS_02"}},
        {"main movie of equal ones: the first in title order",
         {{"VTS_01_1.VOB", 100 * MiB}, {"VTS_02_1.VOB", 100 * MiB}},
         true,
         {"VTS_02"}},
    };
    // The main movie is chosen without menus: VTS_01 would win with 500 + 100 MiB but counts as
    // 100, so VTS_02 with 300 is taken. Of two equal sets the exchange has put VTS_02 first, and
    // the first one wins.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Prefixes(ListDvdTitles(c.vobs, c.mainOnly)), c.prefixes);
    }
}

TEST(DvdListing, TitleFieldsCountPartsAboveTheSizeRuleOnly) {
    auto titles = ListDvdTitles({{"VIDEO_TS.VOB", 6 * MiB},
                                 {"VTS_01_0.VOB", 7 * MiB},
                                 {"VTS_01_1.VOB", 1024 * MiB},
                                 {"VTS_01_2.VOB", 1024 * MiB},
                                 {"VTS_01_3.VOB", 3 * MiB}},
                                false);
    // VIDEO_ is the smaller, so the exchange puts it last.
    ASSERT_EQ(titles.size(), 2u);
    const TDvdTitleEntry& movie = titles[0];
    EXPECT_EQ(movie.TitleSet, 1);
    EXPECT_EQ(movie.IfoName, "VTS_01_0.IFO");
    EXPECT_EQ(movie.FirstVobName, "VTS_01_1.VOB");
    EXPECT_EQ(movie.VobCount, 2);
    // Two parts of 1024 MiB. The 3 MiB part and the 7 MiB menu are left out of both the count and
    // the size.
    EXPECT_EQ(movie.Size, 2048 * MiB);
    const TDvdTitleEntry& video = titles[1];
    EXPECT_EQ(video.Prefix, "VIDEO_");
    // Title set 0 stands for the video manager, whose files are named VIDEO_TS and carry no set
    // number.
    EXPECT_EQ(video.TitleSet, 0);
    EXPECT_EQ(video.IfoName, "VIDEO_TS.IFO");
    EXPECT_EQ(video.FirstVobName, "VIDEO_TS.VOB");
    EXPECT_EQ(video.VobCount, 1);
    EXPECT_EQ(MainTitleIndex(titles), 0);
}

TEST(DvdListing, MainTitleAndOutputNames) {
    auto titles = ListDvdTitles(
        {{"VTS_01_1.VOB", 100 * MiB}, {"VTS_02_1.VOB", 300 * MiB}, {"VTS_03_1.VOB", 200 * MiB}}, false);
    // Ascending order is VTS_01, VTS_03, VTS_02; the exchange moves the largest, VTS_02, to index
    // 1.
    int main = MainTitleIndex(titles);
    ASSERT_EQ(main, 1);
    // Index 1 becomes Title2, as names count from 1.
    EXPECT_EQ(DvdTitleOutputName("MY:DISC*1", main, true), "[Main Movie]MY_DISC_1_Title2");
    // The five characters after c turn into five underscores; the sixth is the separator before
    // Title1.
    EXPECT_EQ(DvdTitleOutputName("a/b\\c?\"<>|", 0, false), "a_b_c______Title1");
    EXPECT_EQ(DvdTitleOutputName("", 2, false), "_Title3");
    // An empty list has no main title, so the answer is -1 and not a usable index.
    EXPECT_EQ(MainTitleIndex({}), -1);
}

// ------------------------------------------------------------------------------------
// Durations.

TEST(DvdDuration, TextsAndTheSizeEstimate) {
    // 3600 + 42 * 60 + 5 = 6125 seconds, given in microseconds.
    EXPECT_EQ(ParseDurationText("01:42:05"), 6125000000);
    EXPECT_EQ(ParseDurationText("00:00:09"), 9000000);
    EXPECT_EQ(ParseDurationText("00:01:2.5"), 62500000);
    // Bad text gives -1, which keeps it apart from a real length of zero.
    for (const char* bad : {"", "1:2:3", "00:00", "00:00:00:01", "00:xx:05", "00:-1:05", "5a:00:00"})
        EXPECT_EQ(ParseDurationText(bad), -1) << bad;
    // The fraction is cut, not rounded: 6125.999999 s still ends in 05.
    EXPECT_EQ(FormatDurationText(6125999999), "01:42:05");
    EXPECT_EQ(FormatDurationText(0), "00:00:00");
    // bytes × 8 ÷ bit rate: 4000 MiB at 5 000 000 + 448 000 bit/s play 6159 s (not the
    // 7342 s that dividing megabytes by a ten-thousandth of the kilobit rate gives).
    EXPECT_EQ(EstimateDvdDurationUs(4000 * MiB, 5448000), 6159000000);
    // A zero bit rate gives 0 instead of a division by zero.
    EXPECT_EQ(EstimateDvdDurationUs(4000 * MiB, 0), 0);
}

// ------------------------------------------------------------------------------------
// Information files.

struct TChain {
    std::uint8_t h, m, s; // BCD
    std::uint8_t cells;
    std::uint32_t firstSector;
};

struct TAudio {
    std::uint8_t coding, detail;
    // Two letters and the terminator that a string literal brings along; MakeIfo writes just the
    // letters.
    char lang[3];
};

// A title set's (or with manager, the video manager's) information file with the given
// attributes and program chains, laid out as a disc has it.
std::vector<std::uint8_t> MakeIfo(std::uint8_t video0, std::uint8_t video1, const std::vector<TAudio>& audio,
                                  const std::vector<std::string>& subs, const std::vector<TChain>& chains,
                                  std::uint32_t firstChainOffset = 0x110, bool manager = false) {
    // Six sectors of 2048 bytes, zero-filled, so whatever is not set below reads as zero.
    std::vector<std::uint8_t> f(6 * 2048, 0);
    // Numbers in an information file are big-endian: 0x0110 is stored as 01 10.
    auto put16 = [&](std::size_t at, std::uint32_t v) {
        f[at] = std::uint8_t(v >> 8);
        f[at + 1] = std::uint8_t(v);
    };
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        put16(at, v >> 16);
        put16(at + 2, v & 0xFFFF);
    };
    // The attribute block is the same for both kinds and just starts elsewhere. From its base the
    // audio count is at 2, with 8-byte entries from 4, and the subpicture count at 0x54, with
    // 6-byte entries from 0x56. The second audio entry of a title set is thus at 0x200 + 4 + 8 =
    // 0x20C.
    std::size_t base = manager ? 0x100 : 0x200;
    f[base] = video0;
    f[base + 1] = video1;
    put16(base + 2, static_cast<std::uint32_t>(audio.size()));
    for (std::size_t k = 0; k < audio.size(); ++k) {
        std::size_t e = base + 4 + 8 * k;
        f[e] = audio[k].coding;
        f[e + 1] = audio[k].detail;
        f[e + 2] = std::uint8_t(audio[k].lang[0]);
        f[e + 3] = std::uint8_t(audio[k].lang[1]);
    }
    put16(base + 0x54, static_cast<std::uint32_t>(subs.size()));
    for (std::size_t k = 0; k < subs.size(); ++k) {
        f[base + 0x56 + 6 * k + 2] = std::uint8_t(subs[k][0]);
        f[base + 0x56 + 6 * k + 3] = std::uint8_t(subs[k][1]);
    }
    // The chain table lies at byte 4096 for both kinds, but the way to it differs. A title set
    // points to it by sector number, 2. The manager points to a unit table at sector 1, whose
    // entry holds an offset from that table: 4096 - 2048 = 2048.
    std::size_t table = 2 * 2048;
    if (manager) {
        // Menu chains: a unit table at sector 1 whose first language unit sits at sector 2.
        put32(200, 1);
        put16(2048, 1);
        put32(2048 + 12, static_cast<std::uint32_t>(table - 2048));
    } else {
        put32(204, 2);
    }
    put16(table, static_cast<std::uint32_t>(chains.size()));
    std::size_t at = table + firstChainOffset;
    // Offsets count from the start of the table, not of the file. Only the first chain gets an
    // entry here; the others simply follow it.
    put32(table + 12, firstChainOffset);
    for (const TChain& c : chains) {
        f[at + 3] = c.cells;
        f[at + 4] = c.h;
        f[at + 5] = c.m;
        f[at + 6] = c.s;
        // The cell table directly follows the 236 bytes of the chain's header, and the first
        // sector is 8 bytes into its first entry. Each cell takes 24 bytes of playback data and 4
        // of position data, so a chain with three cells is 236 + 84 = 320 bytes long.
        const std::uint32_t cellTable = 0xEC;
        put16(at + 232, cellTable);
        put32(at + cellTable + 8, c.firstSector);
        at += cellTable + 28u * c.cells;
    }
    return f;
}

TIfoFacts Parse(const std::vector<std::uint8_t>& f, bool manager = false) {
    return ParseIfo(f.data(), f.size(), manager);
}

TEST(DvdIfo, ChainsGiveTheDurationAndTheFirstCellTheStartSector) {
    auto f = MakeIfo(0x10, 0x00, {{0x00, 0x05, "en"}}, {"de"},
                     {{0x01, 0x32, 0x05, 3, 1234567}, {0x00, 0x10, 0x00, 2, 99}});
    TIfoFacts facts = Parse(f);
    EXPECT_EQ(facts.Norm, "PAL");
    EXPECT_EQ(facts.Width, 720);
    EXPECT_EQ(facts.Height, 576);
    // The chains are added up: 1:32:05 and 0:10:00 make 1:42:05.
    EXPECT_EQ(facts.DurationText, "01:42:05");
    // The first chain lies 0x110 bytes into its table: a one-byte read of that offset (0x10)
    // would land inside the table's pointers and read neither time nor sector.
    EXPECT_EQ(facts.StartSector, 1234567);
    // The low bits of the detail byte hold the channel count less one, so 0x05 gives 6ch.
    EXPECT_EQ(facts.AudioTracks, std::vector<std::string>{"English,AC3,48KHz,6ch 1"});
    EXPECT_EQ(facts.SubtitleTracks, std::vector<std::string>{"German 1"});
}

TEST(DvdIfo, TotalsOfFourSecondsOrLessOrAboveTenHoursGiveNoDuration) {
    // Both limits are tried from each side: 3 + 1 = 4 s gives nothing and 5 s counts; ten hours
    // exactly counts, while 9:59:59 plus 2 s is one second too many.
    struct {
        std::vector<TChain> chains;
        const char* text;
    } cases[] = {
        {{{0x00, 0x00, 0x03, 1, 0}, {0x00, 0x00, 0x01, 1, 0}}, ""},
        {{{0x00, 0x00, 0x05, 1, 0}}, "00:00:05"},
        {{{0x10, 0x00, 0x00, 1, 0}}, "10:00:00"},
        {{{0x09, 0x59, 0x59, 1, 0}, {0x00, 0x00, 0x02, 1, 0}}, ""},
        {{{0x00, 0x5A, 0x00, 1, 0}}, ""}, // not BCD
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Parse(MakeIfo(0x10, 0, {}, {}, c.chains)).DurationText, c.text);
    }
}

TEST(DvdIfo, AudioAndSubtitleEntries) {
    auto f = MakeIfo(0x00, 0x08,
                     {{0x00, 0x05, "EN"},   // AC-3, 48 kHz, 6 channels; language lower-cased
                      {0xC0, 0x11, "fr"},   // DTS at 96 kHz, 2 channels
                      {0x80, 0x00, "\0\0"}, // no language: left out, but counts
                      {0x80, 0x01, "xx"},   // LPCM; unknown language stays
                      {0x40, 0x00, "ja"}},  // MPEG-1, one channel
                     {"en", "\xff\xff", "zh"}, {{0x00, 0x30, 0x00, 1, 0}});
    TIfoFacts facts = Parse(f);
    EXPECT_EQ(facts.Norm, "NTSC");
    EXPECT_EQ(facts.Width, 704);
    EXPECT_EQ(facts.Height, 480);
    // The 96 kHz track shows no rate and the one-channel track no channel count. The number at the
    // end is the entry's position, so the skipped third entry leaves a gap between 2 and 4.
    EXPECT_EQ(facts.AudioTracks,
              (std::vector<std::string>{"English,AC3,48KHz,6ch 1", "French,DTS,2ch 2", "xx,LPCM,48KHz,2ch 4",
                                        "Japanese,Mpeg-1,48KHz 5"}));
    EXPECT_EQ(facts.SubtitleTracks, (std::vector<std::string>{"English 1", "Chinese 3"}));
}

TEST(DvdIfo, TheVideoManagerHasItsAttributesAtHexOneHundred) {
    // The offset 0x10 puts the chain right behind the table's 8-byte header and its single 8-byte
    // entry. The video byte 0x18 stands for 352 pixels and half the height; 0x08 in the test above
    // gave 704 at full height.
    auto f = MakeIfo(0x00, 0x18, {{0x00, 0x01, "de"}}, {}, {{0x00, 0x00, 0x30, 1, 7}}, 0x10, true);
    // 0x10 means PAL, so reading the wrong place would show up as a wrong norm.
    f[0x200] = 0x10; // where a title set's attributes would be: not read for the manager
    f[0x203] = 0;
    TIfoFacts facts = Parse(f, true);
    EXPECT_EQ(facts.Norm, "NTSC");
    EXPECT_EQ(facts.Width, 352);
    EXPECT_EQ(facts.Height, 240);
    EXPECT_EQ(facts.AudioTracks, std::vector<std::string>{"German,AC3,48KHz,2ch 1"});
    EXPECT_EQ(facts.DurationText, "00:00:30");
    EXPECT_EQ(facts.StartSector, 7);
}

TEST(DvdIfo, TruncatedAndEmptyFilesGiveWhatTheyHold) {
    auto f = MakeIfo(0x10, 0x00, {{0x00, 0x05, "en"}}, {"de"}, {{0x01, 0x32, 0x05, 3, 5}});
    EXPECT_EQ(Parse({}).Width, -1);
    // 0x210 bytes still hold the video attributes at 0x200 but end long before the chain table at
    // 0x1000: the size is known, the duration is not.
    EXPECT_TRUE(Parse(std::vector<std::uint8_t>(f.begin(), f.begin() + 0x210)).DurationText.empty());
    EXPECT_EQ(Parse(std::vector<std::uint8_t>(f.begin(), f.begin() + 0x210)).Width, 720);
    // Every cut of the file parses without reading past its end (the sanitizer build checks).
    for (std::size_t n = 0; n <= f.size(); n += 7) {
        // Each cut gets a buffer of its own, so a read past its end leaves the allocation instead
        // of landing in the rest of f. The step of 7 is odd, so n alternates between even and odd
        // and both kinds of file are tried.
        std::vector<std::uint8_t> cut(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(n));
        ParseIfo(cut.data(), cut.size(), n % 2 == 0);
    }
}

} // namespace
