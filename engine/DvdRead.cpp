/*
 * Reads DVDs through a libdvdread loaded at run time and serves a title as a seekable byte stream.
 * The library must be loaded first, as opening a disc or a stream fails without it. TDvdDisc lists
 * the files and titles of a disc and reads their IFO data. TDvdTitleStream opens a reader of its
 * own and turns byte positions into block reads. TDvdTitleReader hooks such a stream to a memory
 * access adapter: the title given to SetTitle() is used at the next open, and a lock guards the
 * state its handlers share with other callers.
 */
#include "ravel/DvdRead.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstring>
#include <filesystem>

#include "DvdReadStubs.h"
#include "ravel/EngineError.h"
#include "ravel/FFLoad.h"
#include "ravel/FFLog.h"
#include <dlfcn.h>

namespace fs = std::filesystem;

namespace ravel {
namespace {

// There is one per process, held by Library(). handle can be set while bound is still false,
// during binding, so the other code asks bound.
struct TDvdLibrary {
    void* handle = nullptr;
    std::atomic<bool> bound{false};
};

TDvdLibrary& Library() {
    static TDvdLibrary library;
    return library;
}

// Raised by each Titles() call for the whole process, so titles from two listings carry different
// numbers even when they come from different discs.
std::atomic<std::uint64_t> gScanGeneration{0};

const char* const kNotLoaded = "Library dvdread not loaded.";
constexpr int kTitleSets = 99;
constexpr std::size_t kMaxIfoSize = 16u << 20;
// The most blocks asked of the library in one call; ReadBlocks() splits longer requests.
constexpr int kMaxBlocksPerRead = 512;
// Blocks at a title's start looked at for scrambled packs.
constexpr int kScrambleCheckBlocks = 64;

// libdvdread's messages go to the engine's log; the last error is kept for the user's message.
struct TDvdLog {
    std::string lastError;
};

// priv is the TDvdLog that was given to DVDOpen2. Only errors are kept there, a later one
// replacing the earlier, while messages of every level go to the engine's log. A level that is not
// error, warning or info is logged as debug.
void DvdLogCallback(void* priv, dvd_logger_level_t level, const char* fmt, va_list args) {
    std::string text = FormatV(fmt, args);
    TLogLevel ours = level == DVD_LOGGER_LEVEL_ERROR  ? llError
                     : level == DVD_LOGGER_LEVEL_WARN ? llWarning
                     : level == DVD_LOGGER_LEVEL_INFO ? llInfo
                                                      : llDebug;
    if (ours == llError && priv)
        static_cast<TDvdLog*>(priv)->lastError = text;
    DefaultLogger().Log(nullptr, ours, "libdvdread: " + text);
}

const dvd_logger_cb kLogger = {DvdLogCallback};

// Returns null with error set on failure; otherwise the caller owns the reader and ends it with
// DVDClose. libdvdread keeps the address of log for later messages, so log has to outlive the
// reader. Callers clear log.lastError beforehand, or an old message could end up in the new error
// text.
dvd_reader_t* OpenReader(const std::string& path, TDvdLog& log, std::string& error) {
    if (!DvdReadLibraryLoaded()) {
        error = kNotLoaded;
        return nullptr;
    }
    std::error_code ec;
    // With the error code form, a path that cannot be examined counts as missing instead of
    // throwing.
    if (!fs::exists(path, ec)) {
        error = Format("The DVD \"%s\" does not exist.", path.c_str());
        return nullptr;
    }
    dvd_reader_t* reader = ff::DVDOpen2(&log, &kLogger, path.c_str());
    if (!reader)
        error = log.lastError.empty()
                    ? Format("The DVD \"%s\" cannot be opened.", path.c_str())
                    : Format("The DVD \"%s\" cannot be opened: %s", path.c_str(), log.lastError.c_str());
    return reader;
}

// Cuts blanks and control characters at both ends. The casts to unsigned keep bytes from 0x80 up,
// which can be negative as char, from counting as blanks, so accented letters survive.
std::string TrimmedLabel(const char* text) {
    std::string s = text;
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ')
        s.pop_back();
    std::size_t b = 0;
    while (b < s.size() && static_cast<unsigned char>(s[b]) <= ' ')
        ++b;
    return s.substr(b);
}

// The disc's folder without a trailing "/" or "/VIDEO_TS".
std::string DiscRoot(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    // The last nine characters are compared in upper case, so "/media/disc/video_ts" gives
    // "/media/disc". A path of just those nine characters is left alone, as cutting it would leave
    // nothing.
    if (path.size() > 9) {
        std::string tail = path.substr(path.size() - 9);
        for (char& c : tail)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (tail == "/VIDEO_TS")
            path.resize(path.size() - 9);
    }
    return path;
}

// A pack whose first packet is video or audio and says it is scrambled (PES scrambling
// control bits set): CSS-encrypted data that was not descrambled.
bool IsScrambledPack(const std::uint8_t* b) {
    // b must hold at least 21 bytes. The pack header takes 14 of them, so the first packet's start
    // code is expected at offset 14, its stream id at 17 and the scrambling bits at 20.
    if (b[0] != 0 || b[1] != 0 || b[2] != 1 || b[3] != 0xBA)
        return false;
    if (b[14] != 0 || b[15] != 0 || b[16] != 1)
        return false;
    std::uint8_t id = b[17];
    // 0xBD is private stream 1, where DVDs carry AC-3 and other audio; 0xC0 to 0xDF are MPEG audio
    // and 0xE0 to 0xEF video.
    bool media = id == 0xBD || (id >= 0xC0 && id <= 0xEF);
    return media && (b[20] & 0x30) != 0;
}

bool CssLibraryPresent() {
    // RTLD_NOLOAD only asks whether the process already has the library. A handle obtained this
    // way still counts as a reference, hence the dlclose.
    void* h = ::dlopen("libdvdcss.so.2", RTLD_LAZY | RTLD_NOLOAD);
    if (h)
        ::dlclose(h);
    return h != nullptr;
}

// Part 0 names the menu file: (3, 0) gives VTS_03_0.VOB and (3, 1) the first title part. For title
// set 0 the part is ignored.
std::string VobName(int titleSet, int part) {
    if (titleSet == 0)
        return "VIDEO_TS.VOB";
    return Format("VTS_%02d_%d.VOB", titleSet, part);
}

} // namespace

// Returns true at once when the library is already bound. A failure to load or to bind puts its
// reason into error, unless that is null. After a failed binding the library is unloaded again, so
// a later call starts from the beginning.
bool LoadDvdReadLibrary(const std::string& folder, std::string* error) {
    TDvdLibrary& lib = Library();
    if (lib.bound)
        return true;
    std::string why;
    if (!lib.handle) {
        std::string dir = folder;
        if (!dir.empty() && dir.back() != '/')
            dir += '/';
        lib.handle = LoadLibraryFrom(dir, kDvdReadLibrary, why);
        if (!lib.handle) {
            if (error)
                *error = Format("Load library %s error: %s", (dir + kDvdReadLibrary).c_str(), why.c_str());
            return false;
        }
    }
    try {
        ff::stubs::BindDvdRead(kDvdReadLibrary, lib.handle);
        lib.bound = true;
    } catch (const std::exception& e) {
        if (error)
            *error = e.what();
        UnloadDvdReadLibrary();
    }
    return lib.bound;
}

bool DvdReadLibraryLoaded() {
    return Library().bound;
}

void UnloadDvdReadLibrary() {
    TDvdLibrary& lib = Library();
    // Cleared first so that OpenReader() refuses new discs from here on. The pointers go before
    // the handle is freed, since they lead into the library. Discs and streams have to be closed
    // before this, because closing them calls through those pointers.
    lib.bound = false;
    ff::stubs::UnbindDvdRead();
    FreeLibraryHandle(lib.handle);
    lib.handle = nullptr;
}

// ------------------------------------------------------------------------------------
// The disc.

struct TDvdDisc::TImpl {
    dvd_reader_t* reader = nullptr;
    TDvdLog log;
    bool isFolder = false;
};

TDvdDisc::TDvdDisc() : impl_(std::make_unique<TImpl>()) {}

TDvdDisc::~TDvdDisc() {
    Close();
}

// Closes whatever was open first, so after a failure nothing is open and lastError_ holds the
// reason.
bool TDvdDisc::Open(const std::string& path) {
    Close();
    lastError_.clear();
    impl_->log.lastError.clear();
    impl_->reader = OpenReader(path, impl_->log, lastError_);
    if (!impl_->reader)
        return false;
    path_ = path;
    std::error_code ec;
    impl_->isFolder = fs::is_directory(path, ec);
    return true;
}

void TDvdDisc::Close() {
    if (impl_->reader)
        ff::DVDClose(impl_->reader);
    impl_->reader = nullptr;
    path_.clear();
}

bool TDvdDisc::IsOpen() const {
    return impl_->reader != nullptr;
}

// Tries the UDF volume name, then the ISO 9660 one, then the path; the first that is not blank
// wins.
std::string TDvdDisc::Label() {
    if (!impl_->reader)
        return "";
    char text[128] = {};
    if (ff::DVDUDFVolumeInfo(impl_->reader, text, sizeof text, nullptr, 0) == 0) {
        std::string label = TrimmedLabel(text);
        if (!label.empty())
            return label;
    }
    // Wiped so that nothing of the UDF answer can show up in the second one.
    std::memset(text, 0, sizeof text);
    if (ff::DVDISOVolumeInfo(impl_->reader, text, sizeof text, nullptr, 0) == 0) {
        std::string label = TrimmedLabel(text);
        if (!label.empty())
            return label;
    }
    // A folder gives its own name and an image its name without the extension:
    // "/films/Holiday.ISO" gives "Holiday". Other paths, such as a device, give an empty label.
    fs::path root = DiscRoot(path_);
    if (impl_->isFolder)
        return root.filename().string();
    std::string ext = root.extension().string();
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".iso" ? root.stem().string() : "";
}

// Asks for each title set number from 0 to 99 and passes over those without files, so gaps in the
// numbering do no harm. Within a set the menu file comes before the title parts.
std::vector<TVobFile> TDvdDisc::VobFiles() {
    std::vector<TVobFile> files;
    if (!impl_->reader)
        return files;
    for (int t = 0; t <= kTitleSets; ++t) {
        dvd_stat_t st{};
        if (ff::DVDFileStat(impl_->reader, t, DVD_READ_MENU_VOBS, &st) == 0)
            files.push_back({VobName(t, 0), static_cast<std::int64_t>(st.size)});
        if (t == 0)
            continue;
        st = {};
        // The library's parts_size array has nine entries, hence the limit of 9 beside nr_parts in
        // the loop.
        if (ff::DVDFileStat(impl_->reader, t, DVD_READ_TITLE_VOBS, &st) == 0)
            for (int k = 0; k < st.nr_parts && k < 9; ++k)
                files.push_back({VobName(t, k + 1), static_cast<std::int64_t>(st.parts_size[k])});
    }
    return files;
}

// Leaves either the complete IFO in bytes or nothing: a short read counts as a failure and empties
// the buffer.
bool TDvdDisc::ReadIfo(int titleSet, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    if (!impl_->reader || titleSet < 0 || titleSet > kTitleSets)
        return false;
    dvd_file_t* file = ff::DVDOpenFile(impl_->reader, titleSet, DVD_READ_INFO_FILE);
    if (!file)
        return false;
    ssize_t blocks = ff::DVDFileSize(file);
    bool ok = false;
    // Checked before anything is allocated. With 2048-byte blocks the 16 MiB limit admits up to
    // 8192 blocks.
    if (blocks > 0 && static_cast<std::size_t>(blocks) * kDvdBlockSize <= kMaxIfoSize) {
        bytes.resize(static_cast<std::size_t>(blocks) * kDvdBlockSize);
        ok = ff::DVDFileSeek(file, 0) == 0 &&
             ff::DVDReadBytes(file, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    ff::DVDCloseFile(file);
    if (!ok)
        bytes.clear();
    return ok;
}

// Number is the index in this listing, counted from 0. A title whose IFO cannot be read stays in
// the list, with IfoRead not set and its facts left at their defaults.
std::vector<TDvdTitle> TDvdDisc::Titles(bool mainMovieOnly) {
    std::vector<TDvdTitle> titles;
    std::uint64_t generation = ++gScanGeneration;
    std::vector<TDvdTitleEntry> entries = ListDvdTitles(VobFiles(), mainMovieOnly);
    std::string root = DiscRoot(path_);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        TDvdTitle t;
        t.Number = static_cast<int>(i);
        t.Entry = entries[i];
        t.VobPath = root + "/VIDEO_TS/" + t.Entry.FirstVobName;
        t.ScanGeneration = generation;
        std::vector<std::uint8_t> ifo;
        if (t.Entry.TitleSet >= 0 && ReadIfo(t.Entry.TitleSet, ifo)) {
            t.IfoRead = true;
            t.Facts = ParseIfo(ifo.data(), ifo.size(), t.Entry.TitleSet == 0);
        }
        // A negative result of the parsing is raised to 0, so no negative duration gets into the
        // title.
        if (!t.Facts.DurationText.empty())
            t.DurationUs = std::max<std::int64_t>(ParseDurationText(t.Facts.DurationText), 0);
        titles.push_back(std::move(t));
    }
    int main = MainTitleIndex(entries);
    for (std::size_t i = 0; i < titles.size(); ++i) {
        titles[i].MainTitle = static_cast<int>(i) == main;
        // Only the main title keeps its start sector. With 0, TDvdTitleStream::Open() begins at
        // the first block of the title set.
        if (!titles[i].MainTitle)
            titles[i].Facts.StartSector = 0;
    }
    return titles;
}

// ------------------------------------------------------------------------------------
// A title as one stream.

struct TDvdTitleStream::TImpl {
    dvd_reader_t* reader = nullptr;
    dvd_file_t* file = nullptr;
    TDvdLog log;
    std::int64_t base = 0;              // first block of the stream in the title set
    std::int64_t blocks = 0;            // blocks of the title set
    std::vector<std::int64_t> partEnds; // block where each VOB part ends
    std::vector<std::uint8_t> block;    // one block, for reads that start or end inside one
    // Number of the block held in the one-block buffer, counted from the start of the title set;
    // -1 when it holds none.
    std::int64_t cachedBlock = -1;

    // Blocks [first, first + count) into out, never crossing a part's end in one call
    // (the library reads across at most one). Blocks read, or -1.
    std::int64_t ReadBlocks(std::int64_t first, std::int64_t count, std::uint8_t* out) {
        // With parts ending at 1000 and 1800, a request for 600 blocks from 900 first takes 100,
        // up to the end at 1000, and then the remaining 500. After a short read the loop carries
        // on from the block reached.
        std::int64_t done = 0;
        while (done < count) {
            std::int64_t at = first + done;
            std::int64_t n = std::min<std::int64_t>(count - done, kMaxBlocksPerRead);
            for (std::int64_t end : partEnds)
                if (at < end) {
                    n = std::min(n, end - at);
                    break;
                }
            ssize_t r = ff::DVDReadBlocks(file, static_cast<int>(at), static_cast<std::size_t>(n),
                                          out + done * kDvdBlockSize);
            // Blocks that were already read are handed over; the error is reported only when there
            // are none.
            if (r < 0)
                return done > 0 ? done : -1;
            if (r == 0)
                break;
            done += r;
        }
        return done;
    }
};

TDvdTitleStream::TDvdTitleStream() : impl_(std::make_unique<TImpl>()) {}

TDvdTitleStream::~TDvdTitleStream() {
    Close();
}

// Uses a reader of its own, independent of any TDvdDisc. The failure paths after the reader is
// open go through Close(), which leaves lastError_ alone so that the reason survives.
bool TDvdTitleStream::Open(const std::string& discPath, int titleSet, std::int64_t startSector) {
    Close();
    lastError_.clear();
    TImpl& d = *impl_;
    d.log.lastError.clear();
    if (titleSet < 0 || titleSet > kTitleSets) {
        lastError_ = Format("There is no title set %d on a DVD.", titleSet);
        return false;
    }
    d.reader = OpenReader(discPath, d.log, lastError_);
    if (!d.reader)
        return false;
    d.file = ff::DVDOpenFile(d.reader, titleSet, titleSet == 0 ? DVD_READ_MENU_VOBS : DVD_READ_TITLE_VOBS);
    d.blocks = d.file ? ff::DVDFileSize(d.file) : 0;
    if (d.blocks <= 0) {
        lastError_ = Format("The DVD \"%s\" has no video of title set %d.", discPath.c_str(), titleSet);
        Close();
        return false;
    }
    dvd_stat_t st{};
    if (ff::DVDFileStat(d.reader, titleSet, titleSet == 0 ? DVD_READ_MENU_VOBS : DVD_READ_TITLE_VOBS, &st) ==
        0) {
        // Running totals in blocks: parts of 1000 and 800 blocks give the ends 1000 and 1800. If
        // the stat call fails the list stays empty and ReadBlocks() limits its calls by size
        // alone.
        std::int64_t end = 0;
        for (int k = 0; k < st.nr_parts && k < 9; ++k)
            d.partEnds.push_back(end += static_cast<std::int64_t>(st.parts_size[k]) / kDvdBlockSize);
    }
    // A start outside the title set falls back to its first block. With 10000 blocks and a start
    // of 400, the stream is 9600 blocks long and its position 0 is block 400.
    d.base = startSector > 0 && startSector < d.blocks ? startSector : 0;
    size_ = (d.blocks - d.base) * kDvdBlockSize;
    position_ = 0;
    d.block.assign(kDvdBlockSize, 0);

    // Looking at the first blocks here lets a protected disc fail at opening, with a message for
    // the user, instead of delivering garbled video. Only the n blocks really read are examined.
    std::vector<std::uint8_t> head(static_cast<std::size_t>(kScrambleCheckBlocks) * kDvdBlockSize);
    std::int64_t n =
        d.ReadBlocks(d.base, std::min<std::int64_t>(kScrambleCheckBlocks, d.blocks - d.base), head.data());
    if (n < 0) {
        lastError_ = Format("The DVD \"%s\" cannot be read.", discPath.c_str());
        Close();
        return false;
    }
    for (std::int64_t i = 0; i < n; ++i)
        if (IsScrambledPack(head.data() + i * kDvdBlockSize)) {
            lastError_ = CssLibraryPresent()
                             ? "The DVD is copy-protected (CSS) and its encryption could not be removed, "
                               "so its titles cannot be read."
                             : "The DVD is copy-protected (CSS). Reading it needs the libdvdcss library, "
                               "which is not installed.";
            Close();
            return false;
        }
    return true;
}

// The file is closed before the reader it belongs to. Calling this again does no harm, as the
// pointers are null by then. The cached block number must be reset because the same number means
// other data in the next title.
void TDvdTitleStream::Close() {
    TImpl& d = *impl_;
    if (d.file)
        ff::DVDCloseFile(d.file);
    if (d.reader)
        ff::DVDClose(d.reader);
    d.file = nullptr;
    d.reader = nullptr;
    d.partEnds.clear();
    d.cachedBlock = -1;
    size_ = position_ = 0;
}

bool TDvdTitleStream::IsOpen() const {
    return impl_->file != nullptr;
}

// Returns the bytes read, 0 at the end, or -1 when nothing is open, count is negative or the read
// fails before the first byte. A failure after some bytes gives a short count, and the next call
// tries again from where this one stopped.
int TDvdTitleStream::Read(void* buffer, int count) {
    TImpl& d = *impl_;
    if (!d.file || count < 0)
        return -1;
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::int64_t want = std::min<std::int64_t>(count, size_ - position_);
    std::int64_t done = 0;
    while (done < want) {
        // With 2048-byte blocks, base 0 and position 3000, a read of 5000 takes 1096 bytes from
        // the rest of block 1, all of block 2 directly, and 1856 bytes from block 3.
        std::int64_t at = d.base * kDvdBlockSize + position_;
        std::int64_t blockNo = at / kDvdBlockSize, offset = at % kDvdBlockSize, left = want - done;
        // Whole blocks go straight into the caller's buffer; a block only partly wanted
        // goes through the one-block buffer.
        bool whole = offset == 0 && left >= kDvdBlockSize;
        std::int64_t r = whole                      ? d.ReadBlocks(blockNo, left / kDvdBlockSize, out + done)
                         : d.cachedBlock == blockNo ? 1
                                                    : d.ReadBlocks(blockNo, 1, d.block.data());
        if (r <= 0) {
            if (r < 0 && done == 0) {
                lastError_ = "Reading the DVD failed.";
                return -1;
            }
            break;
        }
        std::int64_t n = r * kDvdBlockSize;
        if (!whole) {
            d.cachedBlock = blockNo;
            n = std::min(left, kDvdBlockSize - offset);
            std::memcpy(out + done, d.block.data() + offset, static_cast<std::size_t>(n));
        }
        done += n;
        position_ += n;
    }
    return static_cast<int>(done);
}

// Only moves the position; the disc is not touched. The end itself is allowed, and Read() returns
// 0 there. A target outside the stream or an unknown origin returns -1 and leaves the position as
// it was. With a size of 4096, -1000 from soEnd gives 3096.
std::int64_t TDvdTitleStream::Seek(std::int64_t offset, int origin) {
    if (!impl_->file)
        return -1;
    std::int64_t base = origin == soBeginning ? 0
                        : origin == soCurrent ? position_
                        : origin == soEnd     ? size_
                                              : -1;
    if (base < 0 || base + offset < 0 || base + offset > size_)
        return -1;
    return position_ = base + offset;
}

// ------------------------------------------------------------------------------------
// The adapter's handlers.

TDvdTitleReader::TDvdTitleReader(TMemoryAccessAdapter& adapter) : adapter_(adapter) {
    adapter_.SetTriggerEventInMainThread(false);
    adapter_.OnOpen() = [this](TCustomEventStream&, TMemoryURLContext*, const std::string&, int flags) {
        auto stream = std::make_unique<TDvdTitleStream>();
        std::string path;
        int titleSet;
        std::int64_t start;
        {
            // The settings are copied and the lock released before the disc is opened, so slow
            // disc access does not hold up SetTitle() or LastError().
            std::lock_guard<std::mutex> g(lock_);
            path = discPath_;
            titleSet = titleSet_;
            start = startSector_;
        }
        // With flags other than 1 the open is refused before the disc is touched.
        bool ok = flags == 1 && stream->Open(path, titleSet, start);
        std::lock_guard<std::mutex> g(lock_);
        lastError_ = ok ? "" : flags != 1 ? "A DVD title can only be read." : stream->LastError();
        // A failed open also drops the stream of an earlier one, so later reads return -1.
        stream_ = ok ? std::move(stream) : nullptr;
        return ok;
    };
    adapter_.OnRead() = [this](TCustomEventStream&, void* buffer, int count) {
        TDvdTitleStream* s = Current();
        if (!s)
            return -1;
        int n = s->Read(buffer, count);
        if (n < 0) {
            std::lock_guard<std::mutex> g(lock_);
            lastError_ = s->LastError();
        }
        return n;
    };
    adapter_.OnSeek() = [this](TCustomEventStream&, std::int64_t offset, int origin) -> std::int64_t {
        TDvdTitleStream* s = Current();
        return s ? s->Seek(offset, origin) : -1;
    };
    adapter_.OnClose() = [this](TCustomEventStream&) {
        std::lock_guard<std::mutex> g(lock_);
        stream_.reset();
    };
}

// The handlers hold this object's address, so they are taken out before it goes. The adapter
// therefore has to outlive the reader.
TDvdTitleReader::~TDvdTitleReader() {
    adapter_.OnOpen() = nullptr;
    adapter_.OnRead() = nullptr;
    adapter_.OnSeek() = nullptr;
    adapter_.OnClose() = nullptr;
}

// The lock covers only fetching the pointer, so a long read does not block SetTitle(). The
// handlers go on using the stream unlocked, which requires that no open or close runs during a
// read or seek.
TDvdTitleStream* TDvdTitleReader::Current() {
    std::lock_guard<std::mutex> g(lock_);
    return stream_.get();
}

// Takes effect at the next open; a stream that is already open stays on its title.
void TDvdTitleReader::SetTitle(const std::string& discPath, int titleSet, std::int64_t startSector) {
    std::lock_guard<std::mutex> g(lock_);
    discPath_ = discPath;
    titleSet_ = titleSet;
    startSector_ = startSector;
}

std::string TDvdTitleReader::LastError() const {
    std::lock_guard<std::mutex> g(lock_);
    return lastError_;
}

} // namespace ravel
