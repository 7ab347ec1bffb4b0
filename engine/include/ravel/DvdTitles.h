// The rules that turn a DVD-Video disc's files into titles: which VOB files make titles and
// in what order, and what a title's information file (IFO) tells. Pure functions over names,
// sizes and bytes; reading the disc is DvdRead.h's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ravel {

constexpr std::int64_t kDvdBlockSize = 2048;
// A VOB file must be larger than this to count (menus and stubs are smaller).
constexpr std::int64_t kDvdMinimumVobSize = 4194304;

// One VOB file of a VIDEO_TS folder: its name (VIDEO_TS.VOB, VTS_nn_0.VOB for a title
// set's menu, VTS_nn_k.VOB for the parts of its titles) and size in bytes.
struct TVobFile {
    std::string Name;
    std::int64_t Size = 0;
};

// A title found by the listing: a title set's VOB parts, or VIDEO_TS.VOB.
struct TDvdTitleEntry {
    std::string Prefix;       // the first 6 characters of its VOB names: "VTS_01", "VIDEO_"
    int TitleSet = -1;        // 1..99 for "VTS_nn", 0 for "VIDEO_", -1 for a name of neither form
    int VobCount = 0;         // VOB files of the title larger than kDvdMinimumVobSize (menus not counted)
    std::int64_t Size = 0;    // their total size in bytes
    std::string IfoName;      // "VTS_01_0.IFO" or "VIDEO_TS.IFO"
    std::string FirstVobName; // "VTS_01_1.VOB" or "VIDEO_TS.VOB"
};

// The titles of a folder's VOB files, in title order. Files of 4 MiB or less are left out;
// the rest are taken in name order, a title per prefix, menus (VTS_nn_0.VOB) making none.
// Titles are ordered by ascending total size (menus counted), then the last two exchanged,
// so the largest stands second to last. mainMovieOnly keeps the title whose parts (menus
// not counted) are largest, the first of equal ones.
std::vector<TDvdTitleEntry> ListDvdTitles(const std::vector<TVobFile>& vobs, bool mainMovieOnly);

// The main title: the largest Size, the first of equal ones; -1 for none.
int MainTitleIndex(const std::vector<TDvdTitleEntry>& titles);

// What an information file says. A field the file does not give keeps its default.
struct TIfoFacts {
    int Width = -1, Height = -1; // from the norm and resolution code
    std::string Norm;            // "NTSC", "PAL" or empty
    // Sum of the program chains' playback times, "%.2d:%.2d:%.2d"; empty when it is 4 s or
    // less or more than 10 hours (then the duration is to be estimated from the size).
    std::string DurationText;
    std::int64_t StartSector = 0; // first sector of the first chain's first cell
    // "English,AC3,48KHz,6ch 1": language, format, rate, channels, and the entry's number.
    std::vector<std::string> AudioTracks;
    std::vector<std::string> SubtitleTracks; // "English 1"
};

// Parses a title set's information file (VTS_nn_0.IFO), or with videoManager the disc's
// VIDEO_TS.IFO, whose attributes lie 0x100 bytes earlier and whose chains are the first
// menu language unit's. Any byte string is safe; what lies past its end is not read.
TIfoFacts ParseIfo(const std::uint8_t* data, std::size_t size, bool videoManager);

// "hh:mm:ss" (each part a number, the text longer than 7 characters) in microseconds; -1
// for anything else.
std::int64_t ParseDurationText(const std::string& text);
// Microseconds as "%.2d:%.2d:%.2d" (hours, minutes, seconds, truncated).
std::string FormatDurationText(std::int64_t us);
// A title's duration from its size when its information file gives none: bytes × 8 ÷ bit
// rate, rounded to whole seconds, in microseconds; 0 when the rate is not positive.
std::int64_t EstimateDvdDurationUs(std::int64_t bytes, std::int64_t bitsPerSecond);

// The output name of a title: the disc name with / \ : * ? " < > | made "_", then
// "_Title" and number + 1; the main title has "[Main Movie]" in front.
std::string DvdTitleOutputName(const std::string& discName, int number, bool mainTitle);

} // namespace ravel
