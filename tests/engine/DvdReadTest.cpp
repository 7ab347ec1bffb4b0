// Discs read through libdvdread: a two-title disc made with dvdauthor, the same as an ISO
// image with a volume label, a title set split over three files, a scrambled copy and
// sparse VOB files for the listing, all made at test time. libdvdread's own IFO reader and
// ffprobe/ffmpeg are the oracles.
#include "ravel/DvdRead.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include <dvdread/ifo_read.h>
#include <gtest/gtest.h>

#include "DvdReadStubs.h"
#include "TestMedia.h"
#include "ravel/Builtins.h"
#include "ravel/FFEncode.h"
#include "ravel/FFLoad.h"
#include "ravel/Synchronize.h"
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace ravel;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty vector, not an error.
std::vector<std::uint8_t> ReadBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Folds standard error into the output, so the exception carries the tool's own message. Throwing
// suits the fixture builders, which have no return value to report a failure with.
std::string Run(const std::string& command) {
    int rc = 0;
    std::string out = test::RunCommand(command + " 2>&1", &rc);
    if (rc != 0)
        throw std::runtime_error(command + " failed:\n" + out);
    return out;
}

// Noisy PAL pictures at 7 Mbit/s, so each VOB is well above the 4 MiB rule.
std::string TitleClip(const std::string& name, int seconds, int frequency) {
    // The pal-dvd target gives the 720x576 MPEG-2 picture and AC-3 sound that the title tests
    // expect. At 7 Mbit/s the shorter clip of 6 s comes to about 5.2 million bytes, against the
    // limit of 4194304. The tone frequency differs between the two clips, so their sound differs
    // too.
    return test::MakeMedia(name, "-f lavfi -i testsrc2=size=720x576:rate=25,noise=alls=60:allf=t "
                                 "-f lavfi -i sine=frequency=" +
                                     std::to_string(frequency) + ":sample_rate=48000 -t " +
                                     std::to_string(seconds) + " -ac 2 -target pal-dvd -b:v 7000k");
}

// Title set 1: 6 s, English audio, a German subpicture entry; title set 2: 9 s, French.
std::string DiscFolder() {
    // A function-local static, so the disc is asked for once per process however many tests use
    // it.
    static const std::string disc = test::MakeFixture("dvd-folder", [](const fs::path& tmp) {
        std::string a = TitleClip("dvd-title-a.mpg", 6, 440), b = TitleClip("dvd-title-b.mpg", 9, 660);
        fs::create_directories(tmp);
        // The stream is a temporary: the file is flushed and closed at the end of this statement,
        // before dvdauthor reads it.
        std::ofstream(tmp / "disc.xml") << "<dvdauthor><vmgm/>"
                                           "<titleset><titles><audio lang=\"en\"/><subpicture lang=\"de\"/>"
                                           "<pgc><vob file=\""
                                        << a
                                        << "\"/></pgc></titles></titleset>"
                                           "<titleset><titles><audio lang=\"fr\"/><pgc><vob file=\""
                                        << b << "\"/></pgc></titles></titleset></dvdauthor>";
        // The folder name is checked later as the disc's label, and its space makes the quoting
        // necessary. dvdauthor takes the video standard from the environment variable, as the XML
        // does not state it.
        Run("VIDEO_FORMAT=PAL dvdauthor -o " + test::ShellQuote((tmp / "Holiday 2009").string()) + " -x " +
            test::ShellQuote((tmp / "disc.xml").string()));
    });
    return disc + "/Holiday 2009";
}

// Ends in a slash, so callers append a file name directly.
std::string VideoTs() {
    return DiscFolder() + "/VIDEO_TS/";
}

std::string DiscImage() {
    static const std::string iso = test::MakeFixture("dvd-image.iso", [](const fs::path& tmp) {
        // Here the builder's path is the image file itself, not a folder. The name after -V is the
        // volume label that the image test expects back.
        Run("genisoimage -quiet -dvd-video -V RAVEL_TEST_DISC -o " + test::ShellQuote(tmp.string()) + " " +
            test::ShellQuote(DiscFolder()));
    });
    return iso;
}

// The disc with title set 2 split into three files at sector boundaries; the last part is
// below the 4 MiB rule.
constexpr std::int64_t kSplitBlocks[2] = {2300, 4600};
// Both cuts are sector numbers: 2300 * 2048 = 4710400 bytes, so the first two parts are each above
// 4194304. The source VOB must be longer than 4600 sectors, because the size of the third part is
// an unsigned subtraction.
std::string SplitDisc() {
    static const std::string disc = test::MakeFixture("dvd-split", [](const fs::path& tmp) {
        fs::create_directories(tmp / "VIDEO_TS");
        // The information files are copied unchanged, so they still describe title set 2 as one
        // run of sectors, whatever files hold it.
        for (const auto& e : fs::directory_iterator(VideoTs()))
            if (e.path().filename() != "VTS_02_1.VOB")
                fs::copy_file(e.path(), tmp / "VIDEO_TS" / e.path().filename());
        std::vector<std::uint8_t> vob = ReadBytes(VideoTs() + "VTS_02_1.VOB");
        std::size_t cut1 = kSplitBlocks[0] * 2048, cut2 = kSplitBlocks[1] * 2048;
        WriteBytes((tmp / "VIDEO_TS/VTS_02_1.VOB").string(), vob.data(), cut1);
        WriteBytes((tmp / "VIDEO_TS/VTS_02_2.VOB").string(), vob.data() + cut1, cut2 - cut1);
        WriteBytes((tmp / "VIDEO_TS/VTS_02_3.VOB").string(), vob.data() + cut2, vob.size() - cut2);
    });
    return disc;
}

// Decoded through libdvdread's own IFO reader: the first chain's time and first sector.
struct TOracle {
    // Stays empty when the disc or its information file cannot be opened, which no expected
    // duration matches.
    std::string time;
    std::uint32_t firstSector = 0;
    int chains = 0;
};
// Opens the library by itself, apart from the loader under test, so the two sides of a comparison
// share libdvdread's file access but not the decoding of the information file.
TOracle IfoOracle(const std::string& discPath, int titleSet) {
    void* lib = ::dlopen(kDvdReadLibrary, RTLD_NOW);
    // decltype takes the exact signatures from the libdvdread headers without referring to the
    // functions, so the test need not link against the library.
    auto open = reinterpret_cast<decltype(&::DVDOpen)>(::dlsym(lib, "DVDOpen"));
    auto close = reinterpret_cast<decltype(&::DVDClose)>(::dlsym(lib, "DVDClose"));
    auto ifoOpenFn = reinterpret_cast<decltype(&::ifoOpen)>(::dlsym(lib, "ifoOpen"));
    auto ifoCloseFn = reinterpret_cast<decltype(&::ifoClose)>(::dlsym(lib, "ifoClose"));
    TOracle o;
    dvd_reader_t* dvd = open(discPath.c_str());
    if (ifo_handle_t* ifo = dvd ? ifoOpenFn(dvd, titleSet) : nullptr) {
        pgc_t* pgc = ifo->vts_pgcit->pgci_srp[0].pgc;
        char text[16];
        // The time fields are BCD, so printing them as hexadecimal gives the decimal digits: 0x42
        // shows as 42.
        std::snprintf(text, sizeof text, "%.2x:%.2x:%.2x", pgc->playback_time.hour, pgc->playback_time.minute,
                      pgc->playback_time.second);
        o.time = text;
        o.firstSector = pgc->cell_playback[0].first_sector;
        o.chains = ifo->vts_pgcit->nr_of_pgci_srp;
        // Closing runs backwards: the information file before its disc, and both before dlclose,
        // since the closing functions live in the library.
        ifoCloseFn(ifo);
    }
    if (dvd)
        close(dvd);
    ::dlclose(lib);
    return o;
}

// Reads until the stream answers 0 and appends just the bytes reported, so short reads do no harm.
// A negative answer is recorded as a failure and also ends the loop, so a broken stream cannot
// keep it running.
std::vector<std::uint8_t> ReadAll(TStream& s, int chunk) {
    std::vector<std::uint8_t> out, buf(static_cast<std::size_t>(chunk));
    for (;;) {
        int n = s.Read(buf.data(), chunk);
        EXPECT_GE(n, 0);
        if (n <= 0)
            break;
        out.insert(out.end(), buf.begin(), buf.begin() + n);
    }
    return out;
}

// Loads the reader library once before the suite's first test, since a disc cannot be opened
// without it. The DvdLibrary test stays outside this class because it has to begin with the
// library unloaded.
class DvdReadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(LoadDvdReadLibrary("", &error)) << error;
    }
};

// ------------------------------------------------------------------------------------
// The library.

TEST(DvdLibrary, LoadFailuresLeaveItUnloadedAndNameTheReason) {
    // Needs a process in which nothing has loaded the library yet, and so stands ahead of the
    // suites whose set-up loads it.
    TDvdDisc disc;
    EXPECT_FALSE(disc.Open(DiscFolder()));
    EXPECT_EQ(disc.LastError(), "Library dvdread not loaded.");

    std::string dir = test::FreshDir("dvd-library");
    // A text file under the library's name: the dynamic loader finds it and rejects it, so this
    // failure comes from loading, not from a missing file.
    std::ofstream(dir + kDvdReadLibrary) << "not a library";
    std::string error;
    EXPECT_FALSE(LoadDvdReadLibrary(dir, &error));
    // rfind from position 0 is a starts-with test. The rest of the message is the dynamic loader's
    // own wording, which the test leaves open.
    EXPECT_EQ(error.rfind("Load library " + dir + kDvdReadLibrary + " error: ", 0), 0u) << error;

    // A library without the reader's functions.
    std::string other = test::FreshDir("dvd-library-other");
    // zlib is a valid library, so loading succeeds and the failure moves on to the lookup of the
    // first function. A half-finished load like this must still count as not loaded.
    fs::copy_file("/usr/lib/x86_64-linux-gnu/libz.so.1", other + kDvdReadLibrary);
    EXPECT_FALSE(LoadDvdReadLibrary(other, &error));
    EXPECT_EQ(error.rfind("Load function DVDOpen2@libdvdread.so.8 error: ", 0), 0u) << error;
    EXPECT_FALSE(DvdReadLibraryLoaded());

    // A folder without the file falls back to the system's copy.
    ASSERT_TRUE(LoadDvdReadLibrary(test::FreshDir("dvd-library-empty"), &error)) << error;
    // The same object that was refused at the top opens now, so a failed Open does not spoil it.
    EXPECT_TRUE(disc.Open(DiscFolder())) << disc.LastError();
}

// ------------------------------------------------------------------------------------
// Scanning a disc into titles.

void ExpectTheTwoTitles(TDvdDisc& disc, const std::string& oraclePath) {
    // Serves the folder and the image alike. Only the disc and the oracle's path differ; file
    // sizes and probed durations come from the folder, because the image was made from those same
    // files.
    std::vector<TDvdTitle> titles = disc.Titles(false);
    ASSERT_EQ(titles.size(), 2u);
    // Ascending sizes (6 s, 9 s), then the last two exchanged: the larger comes first.
    const TDvdTitle& nine = titles[0];
    const TDvdTitle& six = titles[1];
    EXPECT_EQ(nine.Entry.TitleSet, 2);
    EXPECT_EQ(six.Entry.TitleSet, 1);
    // Number is the position in the returned list, counted from 0, and has nothing to do with the
    // title set's number: set 2 comes first and has Number 0.
    EXPECT_EQ(nine.Number, 0);
    EXPECT_EQ(six.Number, 1);
    EXPECT_TRUE(nine.MainTitle);
    EXPECT_FALSE(six.MainTitle);
    EXPECT_EQ(nine.Entry.Size, static_cast<std::int64_t>(fs::file_size(VideoTs() + "VTS_02_1.VOB")));
    EXPECT_EQ(nine.Entry.VobCount, 1);
    // Titles from one call share a generation. The second call at the end must give a higher one,
    // which lets a caller tell an old list from a new one.
    EXPECT_EQ(nine.ScanGeneration, six.ScanGeneration);

    for (const TDvdTitle* t : {&nine, &six}) {
        SCOPED_TRACE(t->Entry.Prefix);
        ASSERT_TRUE(t->IfoRead);
        TOracle oracle = IfoOracle(oraclePath, t->Entry.TitleSet);
        EXPECT_EQ(t->Facts.DurationText, oracle.time);
        EXPECT_EQ(t->Facts.Width, 720);
        EXPECT_EQ(t->Facts.Height, 576);
        EXPECT_EQ(t->Facts.Norm, "PAL");
        double vob = std::stod(test::Probe(VideoTs() + t->Entry.FirstVobName, "format=duration"));
        // A whole second of tolerance, since the information file's text carries no fractions.
        EXPECT_NEAR(t->DurationUs / 1e6, vob, 1.0);
    }
    EXPECT_EQ(nine.Facts.DurationText, "00:00:09");
    EXPECT_EQ(six.Facts.DurationText, "00:00:06");
    EXPECT_EQ(nine.Facts.StartSector, IfoOracle(oraclePath, 2).firstSector);
    // The number at the end is the track's place in the information file, counted from 1.
    EXPECT_EQ(six.Facts.AudioTracks, std::vector<std::string>{"English,AC3,48KHz,2ch 1"});
    EXPECT_EQ(six.Facts.SubtitleTracks, std::vector<std::string>{"German 1"});
    EXPECT_EQ(nine.Facts.AudioTracks, std::vector<std::string>{"French,AC3,48KHz,2ch 1"});

    std::vector<TDvdTitle> main = disc.Titles(true);
    ASSERT_EQ(main.size(), 1u);
    EXPECT_EQ(main[0].Entry.TitleSet, 2);
    EXPECT_GT(main[0].ScanGeneration, nine.ScanGeneration);
}

TEST_F(DvdReadTest, AFolderScansIntoTitlesThatAgreeWithTheirInformationFiles) {
    TDvdDisc disc;
    ASSERT_TRUE(disc.Open(DiscFolder())) << disc.LastError();
    // A folder has no volume label, so its own name stands in for it.
    EXPECT_EQ(disc.Label(), "Holiday 2009");
    ExpectTheTwoTitles(disc, DiscFolder());
    EXPECT_EQ(disc.Titles(false)[0].VobPath, DiscFolder() + "/VIDEO_TS/VTS_02_1.VOB");

    // The VIDEO_TS folder itself is the same disc.
    TDvdDisc inner;
    // Opened through VIDEO_TS and with a trailing slash, the disc must still take its label from
    // the folder above.
    ASSERT_TRUE(inner.Open(DiscFolder() + "/VIDEO_TS/")) << inner.LastError();
    EXPECT_EQ(inner.Label(), "Holiday 2009");
    EXPECT_EQ(inner.Titles(false).size(), 2u);
}

TEST_F(DvdReadTest, AnImageScansLikeItsFolderAndGivesItsVolumeLabel) {
    TDvdDisc disc;
    ASSERT_TRUE(disc.Open(DiscImage())) << disc.LastError();
    EXPECT_EQ(disc.Label(), "RAVEL_TEST_DISC");
    ExpectTheTwoTitles(disc, DiscImage());
}

TEST_F(DvdReadTest, SparseVobFilesFollowTheListingRules) {
    std::string root = test::FreshDir("dvd-sparse"), ts = root + "VIDEO_TS/";
    fs::create_directories(ts);
    const std::pair<const char*, std::uintmax_t> files[] = {
        {"VIDEO_TS.VOB", 5u << 20},   {"VTS_01_0.VOB", 6u << 20},   {"VTS_01_1.VOB", 4194304},
        {"VTS_02_1.VOB", 4194305},    {"VTS_03_1.VOB", 300u << 20}, {"VTS_03_2.VOB", 100u << 20},
        {"vts_04_1.vob", 200u << 20}, {"VTS_05_0.VOB", 900u << 20},
    };
    for (const auto& [name, size] : files) {
        // resize_file needs an existing file, so each one is created empty first. Growing it
        // leaves a hole, so about 1.5 GiB of listed sizes takes next to no disk space.
        std::ofstream(ts + name).close();
        fs::resize_file(ts + name, size);
    }
    TDvdDisc disc;
    ASSERT_TRUE(disc.Open(root)) << disc.LastError();
    std::vector<TDvdTitle> titles = disc.Titles(false);
    std::vector<std::string> order;
    for (const auto& t : titles)
        order.push_back(t.Entry.Prefix);
    // Totals 5, 4 (just above 4 MiB), 400 and 200 MiB; VTS_01 has no part above 4 MiB and
    // VTS_05 only a menu. Ascending, then the last two exchanged.
    EXPECT_EQ(order, (std::vector<std::string>{"VTS_02", "VIDEO_", "VTS_03", "VTS_04"}));
    ASSERT_EQ(titles.size(), 4u);
    // VTS_03 is the sum of its two parts, 300 + 100 MiB, and the main title although it does not
    // stand last.
    EXPECT_TRUE(titles[2].MainTitle);
    EXPECT_EQ(titles[2].Entry.VobCount, 2);
    EXPECT_EQ(titles[2].Entry.Size, std::int64_t(400) << 20);
    // No information files here: the titles say so and carry no facts.
    for (const auto& t : titles) {
        // Unknown facts have their own marks: a width of -1, but a duration of 0.
        EXPECT_FALSE(t.IfoRead);
        EXPECT_EQ(t.Facts.Width, -1);
        EXPECT_EQ(t.DurationUs, 0);
    }
    std::vector<TDvdTitle> main = disc.Titles(true);
    ASSERT_EQ(main.size(), 1u);
    EXPECT_EQ(main[0].Entry.Prefix, "VTS_03");
}

TEST_F(DvdReadTest, WhatIsNoDiscSaysSo) {
    TDvdDisc disc;
    EXPECT_FALSE(disc.Open("/nonexistent/disc"));
    EXPECT_EQ(disc.LastError(), "The DVD \"/nonexistent/disc\" does not exist.");
    std::string empty = test::FreshDir("dvd-empty");
    // An existing folder without any video still opens as a disc. The lack shows as an empty title
    // list, and as an error once a stream asks for a title set.
    ASSERT_TRUE(disc.Open(empty)) << disc.LastError();
    EXPECT_TRUE(disc.Titles(false).empty());
    TDvdTitleStream stream;
    EXPECT_FALSE(stream.Open(empty, 1));
    EXPECT_NE(stream.LastError().find("has no video of title set 1"), std::string::npos)
        << stream.LastError();
    // A stream that failed to open answers -1 before it touches the buffer, which is null here.
    EXPECT_EQ(stream.Read(nullptr, 10), -1);
}

// ------------------------------------------------------------------------------------
// A title as one stream.

TEST_F(DvdReadTest, ATitleReadsAsItsVobBytesFromFolderAndImage) {
    std::vector<std::uint8_t> vob = ReadBytes(VideoTs() + "VTS_01_1.VOB");
    for (const std::string& path : {DiscFolder(), DiscImage()}) {
        SCOPED_TRACE(path);
        TDvdTitleStream s;
        ASSERT_TRUE(s.Open(path, 1)) << s.LastError();
        EXPECT_EQ(s.Size(), static_cast<std::int64_t>(vob.size()));
        // 32768 bytes are sixteen whole sectors, so this pass stays on sector boundaries, unlike
        // the one after the rewind.
        EXPECT_TRUE(ReadAll(s, 32768) == vob);
        EXPECT_EQ(s.Seek(0, soBeginning), 0);
        EXPECT_TRUE(ReadAll(s, 1000) == vob); // reads that start and end inside sectors
    }
}

TEST_F(DvdReadTest, ASplitTitleSetIsOneStreamWithDirectSeeks) {
    // The unsplit VOB is the reference for all comparisons below, since the three parts joined
    // give exactly these bytes.
    std::vector<std::uint8_t> vob = ReadBytes(VideoTs() + "VTS_02_1.VOB");
    TDvdDisc disc;
    ASSERT_TRUE(disc.Open(SplitDisc())) << disc.LastError();
    std::vector<TDvdTitle> titles = disc.Titles(false);
    ASSERT_EQ(titles.size(), 2u);
    EXPECT_EQ(titles[0].Entry.TitleSet, 2);
    EXPECT_EQ(titles[0].Entry.VobCount, 2); // the third part is below the size rule…

    TDvdTitleStream s;
    ASSERT_TRUE(s.Open(SplitDisc(), 2)) << s.LastError();
    EXPECT_EQ(s.Size(), static_cast<std::int64_t>(vob.size())); // …and is read all the same
    EXPECT_TRUE(ReadAll(s, 65536) == vob);

    // Seeks land on the right bytes wherever they are, across both file ends.
    std::mt19937 random(7);
    std::vector<std::uint8_t> buf(70000);
    for (int i = 0; i < 200; ++i) {
        // The first four positions are set by hand. i = 0 and 1 give the cuts themselves, 4710400
        // and 9420800; i = 2 and 3 lie ten bytes before them, so a read of more than ten bytes
        // passes from one file into the next. The rest are random, from a fixed seed.
        std::int64_t at = i < 4 ? kSplitBlocks[i % 2] * 2048 - 10 * (i / 2)
                                : std::uniform_int_distribution<std::int64_t>(0, s.Size() - 1)(random);
        int count = std::uniform_int_distribution<int>(1, 70000)(random);
        ASSERT_EQ(s.Seek(at, soBeginning), at);
        int n = s.Read(buf.data(), count);
        // A read gives the full count even across a file end, and less only where the stream
        // itself ends.
        ASSERT_EQ(n, std::min<std::int64_t>(count, s.Size() - at)) << at;
        ASSERT_EQ(std::memcmp(buf.data(), vob.data() + at, static_cast<std::size_t>(n)), 0) << at << " " << n;
    }
    // The end itself is a valid position, where a read gives 0. One byte past it, or one before
    // the start, is refused with -1.
    EXPECT_EQ(s.Seek(0, soEnd), s.Size());
    EXPECT_EQ(s.Read(buf.data(), 10), 0);
    EXPECT_EQ(s.Seek(1, soEnd), -1);
    EXPECT_EQ(s.Seek(-1, soBeginning), -1);

    // A start sector in the second file: the stream begins there and runs to the set's end.
    const std::int64_t start = kSplitBlocks[0] + 123;
    // The start is sector 2300 + 123 = 2423, so 2423 * 2048 = 4962304 bytes are dropped and
    // position 0 of the stream is that sector. Open is called on a stream already in use and must
    // replace the old title.
    ASSERT_TRUE(s.Open(SplitDisc(), 2, start)) << s.LastError();
    EXPECT_EQ(s.Size(), static_cast<std::int64_t>(vob.size()) - start * 2048);
    std::vector<std::uint8_t> tail = ReadAll(s, 32768);
    EXPECT_TRUE(tail == std::vector<std::uint8_t>(vob.begin() + start * 2048, vob.end()));
    // A start sector beyond the set reads the whole set.
    ASSERT_TRUE(s.Open(SplitDisc(), 2, 1 << 30)) << s.LastError();
    EXPECT_EQ(s.Size(), static_cast<std::int64_t>(vob.size()));
}

TEST_F(DvdReadTest, AScrambledTitleIsRefusedWithAClearMessage) {
    if (void* css = ::dlopen("libdvdcss.so.2", RTLD_LAZY)) {
        ::dlclose(css);
        GTEST_SKIP() << "libdvdcss is installed: it would try to descramble the copy";
    }
    std::string root = test::MakeFixture("dvd-scrambled", [](const fs::path& tmp) {
        fs::create_directories(tmp / "VIDEO_TS");
        for (const auto& e : fs::directory_iterator(VideoTs()))
            fs::copy_file(e.path(), tmp / "VIDEO_TS" / e.path().filename());
        // Set the PES scrambling bits of every video and audio pack, as CSS leaves them.
        std::string vob = (tmp / "VIDEO_TS/VTS_01_1.VOB").string();
        std::vector<std::uint8_t> bytes = ReadBytes(vob);
        // Each 2048-byte sector holds one pack. Its header takes 14 bytes, so the start code 00 00
        // 01 of the first packet lies at 14 to 16, the stream id at 17 and the scrambling bits in
        // the flag byte at 20.
        for (std::size_t at = 0; at + 2048 <= bytes.size(); at += 2048) {
            // 0xE0 is the video stream and 0xBD the private stream that carries AC-3. Packs that
            // begin with another id keep their bytes, and the payload is left alone throughout.
            std::uint8_t id = bytes[at + 17];
            if (bytes[at + 14] == 0 && bytes[at + 15] == 0 && bytes[at + 16] == 1 &&
                (id == 0xE0 || id == 0xBD))
                bytes[at + 20] |= 0x10;
        }
        WriteBytes(vob, bytes.data(), bytes.size());
    });
    TDvdTitleStream s;
    // The refusal must come from Open, before a caller has read any unusable data.
    EXPECT_FALSE(s.Open(root, 1));
    EXPECT_EQ(
        s.LastError(),
        "The DVD is copy-protected (CSS). Reading it needs the libdvdcss library, which is not installed.");
    EXPECT_TRUE(s.Open(root, 2)) << s.LastError(); // the other title set was left clear
}

// ------------------------------------------------------------------------------------
// Through the memory adapter into the engine.

class DvdEngineTest : public DvdReadTest {
protected:
    // Hides the base class's function of the same name, so the base must be called by hand;
    // without that the reader library would be missing when this suite runs alone.
    static void SetUpTestSuite() {
        DvdReadTest::SetUpTestSuite();
        SetMainThread();
        ASSERT_TRUE(FFLoader().LoadLibs(EncoderLibs)) << FFLoader().LastErrorMessage();
        RegisterBuiltins();
    }
};

// Gives the MD5 of the first decoded picture, or an empty string if there is no frame line. Run
// merges standard error into the text, so -v error is needed to keep ffmpeg's log out of it.
std::string FirstFrameMd5(const std::string& file) {
    std::string out = Run("ffmpeg -nostdin -v error -i " + test::ShellQuote(file) +
                          " -map 0:v:0 -frames:v 1 -f framemd5 -");
    std::string last;
    std::size_t at = 0;
    while (at < out.size()) {
        std::size_t end = out.find('\n', at);
        std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // framemd5 starts its header lines with # and ends each frame line with the hash, after a
        // comma and blanks. The code takes what follows the last comma and skips the blanks.
        if (!line.empty() && line[0] != '#')
            last = line.substr(line.find_first_not_of(' ', line.rfind(',') + 1));
        // On a last line without a newline, npos + 1 would wrap to 0 and the scan would start
        // over; moving to the end of the text stops it.
        at = end == std::string::npos ? out.size() : end + 1;
    }
    return last;
}

TEST_F(DvdEngineTest, ASplitTitleConvertsToMp4WithItsDurationAndPicture) {
    // The encoder reads from the adapter, while the reader behind it supplies the title's bytes.
    // The reader takes the adapter by reference, so the adapter is declared first and destroyed
    // last.
    TMemoryAccessAdapter adapter;
    TDvdTitleReader reader(adapter);
    reader.SetTitle(SplitDisc(), 2, 0);
    std::string out = test::FreshDir("dvd-convert") + "title.mp4";

    TFFEncoder enc;
    std::vector<TTerminateInfo> ends;
    enc.OnTerminate = [&](TCustomEncoder&, const TTerminateInfo& info) { ends.push_back(info); };
    ASSERT_EQ(enc.AddStreamTask(adapter, "Title2"), 0) << enc.LastErrorMessage();
    TOutputOptions oo;
    // With -qp 0 x264 encodes without loss, so the first picture of the MP4 decodes to the same
    // bytes as the VOB's. A lossy setting would break the hash comparison at the end.
    oo.Options = "-c:v libx264 -preset ultrafast -qp 0 -c:a aac -b:a 128k";
    ASSERT_EQ(enc.SetOutput(0, out, &oo), 0) << enc.LastErrorMessage();
    enc.StartTask(1);
    auto start = std::chrono::steady_clock::now();
    // Events are picked up by calling CheckSynchronize on this thread, so the wait has to keep
    // calling it. It ends with an event whose TaskIndex is -1; the task's own result is the first
    // event. The limit of 120 seconds keeps a stuck conversion from hanging the run.
    while ((ends.empty() || ends.back().TaskIndex != -1) &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(120))
        CheckSynchronize(10);
    ASSERT_FALSE(ends.empty());
    ASSERT_TRUE(ends.front().Completed && !ends.front().Failed) << ends.front().ErrorText;
    EXPECT_EQ(reader.LastError(), "");

    std::string vob = VideoTs() + "VTS_02_1.VOB";
    EXPECT_EQ(test::Probe(out, "stream=codec_name,width,height"), "h264\n720\n576\naac");
    EXPECT_NEAR(std::stod(test::Probe(out, "format=duration")),
                std::stod(test::Probe(vob, "format=duration")), 0.15);
    EXPECT_NEAR(std::stod(test::Probe(out, "format=duration")), 9.0, 0.15); // the IFO's 00:00:09
    std::string first = FirstFrameMd5(vob);
    // An MD5 has 32 hexadecimal digits. Checking that first keeps two empty strings from passing
    // as equal pictures.
    EXPECT_EQ(first.size(), 32u);
    EXPECT_EQ(FirstFrameMd5(out), first);
}

TEST_F(DvdEngineTest, ATitleThatCannotBeOpenedFailsTheTaskWithTheReason) {
    TMemoryAccessAdapter adapter;
    TDvdTitleReader reader(adapter);
    reader.SetTitle(DiscImage(), 7, 0); // no such title set
    TFFEncoder enc;
    // A negative index means failure. The reason is asked from the reader, which knows about title
    // sets, while the encoder sees just the adapter.
    EXPECT_LT(enc.AddStreamTask(adapter, "Title8"), 0);
    EXPECT_NE(reader.LastError().find("has no video of title set 7"), std::string::npos)
        << reader.LastError();
    // The same adapter serves the next title.
    reader.SetTitle(DiscImage(), 1, 0);
    // Index 0 again: the failed attempt used up no task number, and the success clears the
    // reader's old error.
    EXPECT_EQ(enc.AddStreamTask(adapter, "Title2"), 0) << enc.LastErrorMessage();
    EXPECT_EQ(reader.LastError(), "");
}

} // namespace
