/*
 * Turns a disc's list of VOB files into title entries, decodes the facts held in an IFO file's
 * bytes, and converts durations and output names. ListDvdTitles groups files by the first six
 * characters of their upper-cased names, and MainTitleIndex picks the largest entry of such a
 * list. ParseIfo reads through one TIfoBytes reader whose ok flag is shared with its helpers, so a
 * short file yields the facts found so far. Chain times are summed by way of ParseDurationText and
 * written back by FormatDurationText. Callers supply names, sizes and bytes; nothing here opens a
 * file.
 */
#include "ravel/DvdTitles.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace ravel {
namespace {

// Changes only ASCII a to z, so the result does not depend on the locale.
std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// One accepted VOB file; its six-character prefix ties it to a title, as VTS_01 does for
// VTS_01_1.VOB.
struct TListed {
    std::string name; // upper case
    std::int64_t size;
    std::string Prefix() const { return name.substr(0, 6); }
    // Character 7 is the part number in VTS_01_0.VOB, where 0 marks a menu. In VIDEO_TS.VOB it is
    // S, so that file does not count as a menu.
    bool IsMenu() const { return name.size() > 7 && name[7] == '0'; }
};

std::int64_t TotalOf(const std::vector<TListed>& listed, const std::string& prefix, bool withMenus) {
    std::int64_t total = 0;
    for (const TListed& e : listed)
        if (e.Prefix() == prefix && (withMenus || !e.IsMenu()))
            total += e.size;
    return total;
}

// Gives 0 for VIDEO_, 1 to 99 for VTS_01 to VTS_99, and -1 for other prefixes, VTS_00 included.
int TitleSetOf(const std::string& prefix) {
    if (prefix == "VIDEO_")
        return 0;
    if (prefix.size() == 6 && prefix.compare(0, 4, "VTS_") == 0 && std::isdigit((unsigned char)prefix[4]) &&
        std::isdigit((unsigned char)prefix[5])) {
        int n = (prefix[4] - '0') * 10 + (prefix[5] - '0');
        return n >= 1 ? n : -1;
    }
    return -1;
}

// Bounds-checked big-endian reads over the file's bytes; a read past the end sets ok false.
class TIfoBytes {
public:
    TIfoBytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool Has(std::uint64_t offset, std::uint64_t count) const {
        // Subtracting from size_ instead of adding to offset keeps a huge offset from wrapping
        // round. With size_ 100, offset 98 and count 4, it compares 4 with 2 and fails.
        return offset <= size_ && count <= size_ - offset;
    }
    std::uint32_t U8(std::uint64_t offset) { return Get(offset, 1); }
    std::uint32_t U16(std::uint64_t offset) { return Get(offset, 2); }
    std::uint32_t U32(std::uint64_t offset) { return Get(offset, 4); }
    // Sticky: a failed read clears it and no later read sets it again, so a caller can make
    // several reads and test once.
    bool ok = true;

private:
    // A failed read returns 0, which callers can tell from a stored 0 only by testing ok.
    std::uint32_t Get(std::uint64_t offset, int count) {
        if (!Has(offset, static_cast<std::uint64_t>(count))) {
            ok = false;
            return 0;
        }
        std::uint32_t v = 0;
        for (int i = 0; i < count; ++i)
            v = (v << 8) | data_[offset + static_cast<std::uint64_t>(i)];
        return v;
    }
    const std::uint8_t* data_;
    std::size_t size_;
};

// Matches the two code letters without regard to case; a code outside the table comes back as its
// two lower-cased characters.
std::string LanguageName(std::uint8_t a, std::uint8_t b) {
    auto lower = [](std::uint8_t c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); };
    std::string code{lower(a), lower(b)};
    static const char* const kNames[][2] = {
        {"en", "English"}, {"fr", "French"},    {"es", "Spanish"},  {"de", "German"},     {"da", "Danish"},
        {"fi", "Finnish"}, {"it", "Italian"},   {"ja", "Japanese"}, {"pt", "Portuguese"}, {"ru", "Russian"},
        {"ar", "Arabic"},  {"no", "Norwegian"}, {"tr", "Turkish"},  {"zh", "Chinese"},    {"ko", "Korean"},
    };
    for (const auto& n : kNames)
        if (code == n[0])
            return n[1];
    return code;
}

// A chain's playback time: three BCD bytes written as hexadecimal digits, "01:32:05".
std::string ChainTimeText(TIfoBytes& ifo, std::uint64_t at) {
    char text[16];
    // Hexadecimal printing turns BCD into decimal digits: byte 0x32 prints as 32. A malformed byte
    // such as 0x3a prints as 3a, which ParseDurationText later rejects.
    std::snprintf(text, sizeof text, "%.2x:%.2x:%.2x", ifo.U8(at), ifo.U8(at + 1), ifo.U8(at + 2));
    return text;
}

// The program chain table a duration and start sector are read from: a title set's own
// table, or the video manager's first menu language unit.
bool ChainTable(TIfoBytes& ifo, bool videoManager, std::uint64_t& table) {
    if (!videoManager) {
        // Widened to 64 bits before the multiplication, so a large block number cannot wrap.
        table = static_cast<std::uint64_t>(ifo.U32(204)) * kDvdBlockSize;
        return ifo.ok;
    }
    std::uint64_t unitTable = static_cast<std::uint64_t>(ifo.U32(200)) * kDvdBlockSize;
    if (!ifo.ok || unitTable == 0 || ifo.U16(unitTable) == 0)
        return false;
    // The unit's offset counts from the start of the unit table, not from the start of the file.
    table = unitTable + ifo.U32(unitTable + 12);
    return ifo.ok;
}

// Takes StartSector from the first chain's first cell and DurationText from the sum of the chains'
// times. StartSector is stored before the walk, so it stays even when the sum is rejected.
void ReadChains(TIfoBytes& ifo, bool videoManager, TIfoFacts& facts) {
    std::uint64_t table = 0;
    if (!ChainTable(ifo, videoManager, table) || table == 0)
        return;
    // The search pointer's 32-bit offset of the first chain.
    std::uint64_t p = table + ifo.U32(table + 12);
    std::uint32_t cells = ifo.U8(p + 3);
    std::string text = ChainTimeText(ifo, p + 4);
    if (!ifo.ok)
        return;
    std::int64_t total = ParseDurationText(text);
    bool valid = total >= 0;
    std::uint32_t cellTable = ifo.U16(p + 232);
    std::uint32_t first = ifo.U32(p + cellTable + 8);
    if (!ifo.ok)
        return;
    facts.StartSector = first;
    // The next chain follows the current one's cell playback (24 bytes a cell) and cell
    // position (4 bytes a cell) tables; a cell count of 0 or the end of the file ends the walk.
    std::uint64_t o = p;
    // A chain at 1000 with a cell playback offset of 256 and 3 cells is followed by one at 1000 +
    // 256 + 84 = 1340. The walk goes on only from a chain with cells, so o then grows by at least
    // 28 each time and the loop must end.
    for (;;) {
        std::uint64_t c = ifo.U16(o + 232);
        o = o + c + 28ull * cells;
        if (!ifo.ok || !ifo.Has(o, 4))
            break;
        cells = ifo.U8(o + 3);
        if (cells == 0)
            break;
        std::string chain = ChainTimeText(ifo, o + 4);
        if (!ifo.ok)
            break;
        std::int64_t us = ParseDurationText(chain);
        // One unreadable time spoils the whole sum, so valid cannot become true again.
        valid = valid && us >= 0;
        total += us;
    }
    // Accepts totals above 4 seconds and up to 10 hours; outside that range DurationText is left
    // as it was.
    if (valid && total > 4000000 && total <= 36000000000)
        facts.DurationText = FormatDurationText(total);
}

} // namespace

// Makes one entry per prefix that has a non-menu VOB above the minimum size. Names are compared in
// upper case, so the case used in the input does not matter.
std::vector<TDvdTitleEntry> ListDvdTitles(const std::vector<TVobFile>& vobs, bool mainMovieOnly) {
    std::vector<TListed> listed;
    for (const TVobFile& v : vobs) {
        std::string name = Upper(v.Name);
        if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".VOB") == 0 && v.Size > kDvdMinimumVobSize)
            listed.push_back({name, v.Size});
    }
    // Kept in the order of their "NAME * SIZE" texts.
    auto text = [](const TListed& e) { return e.name + " * " + std::to_string(e.size); };
    std::sort(listed.begin(), listed.end(),
              [&](const TListed& a, const TListed& b) { return text(a) < text(b); });

    std::vector<std::string> prefixes;
    std::string remembered;
    for (const TListed& e : listed) {
        std::string p = e.Prefix();
        // Sorting has put the files of one prefix side by side, so remembering the last prefix is
        // enough to drop repeats. A menu file clears the memory but adds nothing, so VTS_01_0.VOB
        // on its own gives no title.
        if (p == remembered && !e.IsMenu())
            continue;
        if (e.IsMenu()) {
            remembered.clear();
            continue;
        }
        prefixes.push_back(p);
        remembered = p;
    }
    // Menus count towards this order, and the stable sort keeps prefixes of equal total in name
    // order.
    std::stable_sort(prefixes.begin(), prefixes.end(), [&](const std::string& a, const std::string& b) {
        return TotalOf(listed, a, true) < TotalOf(listed, b, true);
    });
    if (prefixes.size() >= 2)
        std::swap(prefixes[prefixes.size() - 1], prefixes[prefixes.size() - 2]);
    if (mainMovieOnly && !prefixes.empty()) {
        std::size_t best = 0;
        // Menu files are left out here, so a title with a large menu cannot win by it. The strict
        // comparison keeps the earlier of two equal titles.
        for (std::size_t i = 1; i < prefixes.size(); ++i)
            if (TotalOf(listed, prefixes[i], false) > TotalOf(listed, prefixes[best], false))
                best = i;
        prefixes = {prefixes[best]};
    }

    std::vector<TDvdTitleEntry> titles;
    for (const std::string& p : prefixes) {
        TDvdTitleEntry t;
        t.Prefix = p;
        t.TitleSet = TitleSetOf(p);
        for (const TListed& e : listed)
            if (e.name.find(p) != std::string::npos && !e.IsMenu()) {
                ++t.VobCount;
                t.Size += e.size;
            }
        // VIDEO_ becomes VIDEO_TS.IFO and VIDEO_TS.VOB, while VTS_01 becomes VTS_01_0.IFO and
        // VTS_01_1.VOB.
        bool manager = p.size() == 6 && p[5] == '_';
        t.IfoName = manager ? p + "TS.IFO" : p + "_0.IFO";
        t.FirstVobName = manager ? p + "TS.VOB" : p + "_1.VOB";
        titles.push_back(t);
    }
    return titles;
}

// Returns -1 for an empty list and the first index when sizes are equal.
int MainTitleIndex(const std::vector<TDvdTitleEntry>& titles) {
    int best = -1;
    for (std::size_t i = 0; i < titles.size(); ++i)
        if (best < 0 || titles[i].Size > titles[static_cast<std::size_t>(best)].Size)
            best = static_cast<int>(i);
    return best;
}

TIfoFacts ParseIfo(const std::uint8_t* data, std::size_t size, bool videoManager) {
    TIfoFacts facts;
    TIfoBytes ifo(data, size);
    // The attribute block starts at a different place in each kind of IFO but is laid out alike,
    // so later offsets are relative to base.
    const std::uint64_t base = videoManager ? 0x100 : 0x200;

    std::uint32_t video = ifo.U8(base), resolution = (ifo.U8(base + 1) >> 3) & 7;
    if (ifo.ok) {
        // A video byte of 0x50 gives norm 1, PAL; resolution 3 then means 352 by 576 / 2 = 288.
        // Values outside the known ranges leave the fields unset.
        std::uint32_t norm = (video >> 4) & 3;
        static const int kWidths[4] = {720, 704, 352, 352};
        if (norm <= 1) {
            facts.Norm = norm == 0 ? "NTSC" : "PAL";
            if (resolution <= 3) {
                facts.Width = kWidths[resolution];
                int full = norm == 0 ? 480 : 576;
                facts.Height = resolution == 3 ? full / 2 : full;
            }
        }
    }

    std::uint32_t audioCount = ifo.U8(base + 3);
    static const char* const kFormats[8] = {"AC3",  "Unknow", "Mpeg-1", "Mpeg-2ext",
                                            "LPCM", "Unknow", "DTS",    "Unknow"};
    for (std::uint32_t k = 1; ifo.ok && k <= audioCount; ++k) {
        std::uint64_t e = base + 4 + 8ull * (k - 1);
        std::uint32_t coding = ifo.U8(e), detail = ifo.U8(e + 1), lang0 = ifo.U8(e + 2),
                      lang1 = ifo.U8(e + 3);
        if (!ifo.ok)
            break;
        // With the top three bits of coding 0, detail 0x05 and language "en", the first entry
        // reads "English,AC3,48KHz,6ch 1". The channel field stores the count less one, and a
        // stored 0 adds no channel text.
        std::string format = kFormats[coding >> 5];
        if (((detail >> 4) & 3) == 0)
            format += ",48KHz";
        if (std::uint32_t c = detail & 7)
            format += "," + std::to_string(c + 1) + "ch";
        // Entries without a language are skipped but still counted, so the number in the text is
        // the position in the file's table, not in AudioTracks.
        if (lang0 != 0 && lang0 != 255)
            facts.AudioTracks.push_back(
                LanguageName(static_cast<std::uint8_t>(lang0), static_cast<std::uint8_t>(lang1)) + "," +
                format + " " + std::to_string(k));
    }

    // Room for 8 audio entries, then 16 bytes, then the subpicture count and entries.
    std::uint64_t sub = base + 4 + 8ull * std::max<std::uint32_t>(audioCount, 8) + 16;
    std::uint32_t subCount = ifo.U8(sub + 1);
    for (std::uint32_t k = 1; ifo.ok && k <= subCount; ++k) {
        std::uint64_t e = sub + 2 + 6ull * (k - 1);
        std::uint32_t lang0 = ifo.U8(e + 2), lang1 = ifo.U8(e + 3);
        if (!ifo.ok)
            break;
        if (lang0 != 0 && lang0 != 255)
            facts.SubtitleTracks.push_back(
                LanguageName(static_cast<std::uint8_t>(lang0), static_cast<std::uint8_t>(lang1)) + " " +
                std::to_string(k));
    }

    // The chains are found through their own offset near the start of the file, so a failed
    // attribute read must not stop them from being read.
    ifo.ok = true;
    ReadChains(ifo, videoManager, facts);
    return facts;
}

// Converts "h:m:s" to microseconds, or -1 if malformed: "01:32:05" is 3600 + 1920 + 5 = 5525
// seconds, so 5525000000. Text under 8 characters is refused, and spaces around each part are
// ignored.
std::int64_t ParseDurationText(const std::string& text) {
    if (text.size() <= 7)
        return -1;
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t colon = text.find(':', start);
        parts.push_back(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    if (parts.size() != 3)
        return -1;
    static const double kScale[3] = {3600e6, 60e6, 1e6};
    std::int64_t us = 0;
    for (int i = 0; i < 3; ++i) {
        std::string p = parts[static_cast<std::size_t>(i)];
        while (!p.empty() && p.front() == ' ')
            p.erase(p.begin());
        while (!p.empty() && p.back() == ' ')
            p.pop_back();
        double v = 0;
        auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), v);
        // The whole part must be a number, so trailing letters fail. The limit of 1e9 keeps even
        // the hours term, 3.6e18, within 64 bits.
        if (p.empty() || ec != std::errc() || end != p.data() + p.size() || v == -1 || !std::isfinite(v) ||
            std::fabs(v) > 1e9)
            return -1;
        us += std::llround(v * kScale[i]);
    }
    return us;
}

// Drops fractions of a second and treats negative input as 0.
std::string FormatDurationText(std::int64_t us) {
    std::int64_t s = std::max<std::int64_t>(us, 0) / 1000000;
    char text[40];
    std::snprintf(text, sizeof text, "%.2d:%.2d:%.2d", static_cast<int>(s / 3600),
                  static_cast<int>(s % 3600 / 60), static_cast<int>(s % 60));
    return text;
}

std::int64_t EstimateDvdDurationUs(std::int64_t bytes, std::int64_t bitsPerSecond) {
    if (bitsPerSecond <= 0 || bytes <= 0)
        return 0;
    return static_cast<std::int64_t>(
               std::rint(static_cast<double>(bytes) * 8.0 / static_cast<double>(bitsPerSecond))) *
           1000000;
}

// number counts from zero, and characters not allowed in Windows file names become underscores:
// "A:B", 0 and true give "[Main Movie]A_B_Title1".
std::string DvdTitleOutputName(const std::string& discName, int number, bool mainTitle) {
    std::string name = discName;
    for (char& c : name)
        if (std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos)
            c = '_';
    name += "_Title" + std::to_string(number + 1);
    return mainTitle ? "[Main Movie]" + name : name;
}

} // namespace ravel
