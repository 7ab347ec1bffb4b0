// DVD-Video discs read through libdvdread, which is opened at run time like the FFmpeg
// libraries (never linked): a disc's titles with what their information files tell, and a
// title's VOB parts as one seekable stream that "memory:" inputs of the encoder and the
// player read through a TMemoryAccessAdapter.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ravel/DvdTitles.h"
#include "ravel/MemoryAccess.h"

namespace ravel {

// The library's file name (its soname).
constexpr const char* kDvdReadLibrary = "libdvdread.so.8";

// Opens the library from folder (a file missing there, or an empty folder: the system's
// copy) and binds every function the reader uses. False with error set to "Load library %s
// error: %s" or "Load function %s@%s error: %s". Main thread, like the other loaders.
bool LoadDvdReadLibrary(const std::string& folder, std::string* error = nullptr);
bool DvdReadLibraryLoaded();
void UnloadDvdReadLibrary(); // only while no disc, stream or reader is open

// One title of a disc: its listing entry and what its information file says.
struct TDvdTitle {
    int Number = 0; // position in title order, from 0
    TDvdTitleEntry Entry;
    std::string VobPath;  // the disc's path + "/VIDEO_TS/" + the first VOB's name
    bool IfoRead = false; // false: the information file could not be read (Facts keep their defaults)
    TIfoFacts Facts;
    std::int64_t DurationUs = 0; // of Facts.DurationText; 0 when it is empty (estimate it later)
    bool MainTitle = false;      // the largest; the only one that keeps Facts.StartSector (others 0)
    // The scan that made the title: each call of TDvdDisc::Titles takes the next number, so
    // a result that arrives for an older scan can be told from the current one's.
    std::uint64_t ScanGeneration = 0;
};

// A disc opened by libdvdread: an optical drive ("/dev/sr0"), a disc image (".iso" file) or
// a folder that holds VIDEO_TS (or the VIDEO_TS folder itself). One thread at a time.
class TDvdDisc {
public:
    TDvdDisc();
    ~TDvdDisc();
    TDvdDisc(const TDvdDisc&) = delete;
    TDvdDisc& operator=(const TDvdDisc&) = delete;

    bool Open(const std::string& path); // false with LastError()
    void Close();
    bool IsOpen() const;
    const std::string& Path() const { return path_; }

    // The UDF volume identifier, else the ISO 9660 volume id, else the name of the folder
    // holding VIDEO_TS (of an image: its file name without ".iso"; of a drive: empty).
    std::string Label();
    // Every VOB file of the disc with its size: VIDEO_TS.VOB, and per title set its menu
    // VTS_nn_0.VOB and its parts VTS_nn_1.VOB … VTS_nn_9.VOB.
    std::vector<TVobFile> VobFiles();
    // The disc's titles by the listing rules (ListDvdTitles), each with its information
    // file read (TDvdTitle::IfoRead false where that failed). Empty: no title.
    std::vector<TDvdTitle> Titles(bool mainMovieOnly);
    // The whole information file of a title set (0: VIDEO_TS.IFO); false when it cannot be read.
    bool ReadIfo(int titleSet, std::vector<std::uint8_t>& bytes);

    const std::string& LastError() const { return lastError_; }

private:
    struct TImpl;
    std::unique_ptr<TImpl> impl_;
    std::string path_;
    std::string lastError_;
};

// A title's VOB parts as one stream, read from the disc on every call (no cache): byte 0 is
// the start sector's first byte, and a seek anywhere lands there directly, across the parts'
// file ends. Title set 0 reads VIDEO_TS.VOB. One thread at a time.
class TDvdTitleStream : public TStream {
public:
    TDvdTitleStream();
    ~TDvdTitleStream() override;
    TDvdTitleStream(const TDvdTitleStream&) = delete;
    TDvdTitleStream& operator=(const TDvdTitleStream&) = delete;

    // A start sector beyond the title set's end starts at its beginning. False with
    // LastError(), also for a scrambled (CSS) title that cannot be descrambled.
    bool Open(const std::string& discPath, int titleSet, std::int64_t startSector = 0);
    void Close();
    bool IsOpen() const;

    int Read(void* buffer, int count) override; // -1 on a read error or when not open
    int Write(const void*, int) override { return -1; }
    std::int64_t Seek(std::int64_t offset, int origin) override; // -1 outside 0..Size()
    std::int64_t Size() override { return size_; }

    const std::string& LastError() const { return lastError_; }

private:
    struct TImpl;
    std::unique_ptr<TImpl> impl_;
    std::int64_t size_ = 0;
    std::int64_t position_ = 0;
    std::string lastError_;
};

// Serves one title to the "memory:" URLs of an adapter: each open of the adapter's stream
// opens the title last set, its reads and seeks go to the disc, its close closes it. The
// events run on the engine's reading thread (the adapter's TriggerEventInMainThread is
// turned off), so a slow disc never holds up the window. Outlive the adapter's opens.
class TDvdTitleReader {
public:
    explicit TDvdTitleReader(TMemoryAccessAdapter& adapter);
    ~TDvdTitleReader(); // leaves the adapter without handlers
    TDvdTitleReader(const TDvdTitleReader&) = delete;
    TDvdTitleReader& operator=(const TDvdTitleReader&) = delete;

    // The title the next open reads.
    void SetTitle(const std::string& discPath, int titleSet, std::int64_t startSector);
    // Why the last open failed, or the last read error; empty after a good open.
    std::string LastError() const;

private:
    TDvdTitleStream* Current();

    TMemoryAccessAdapter& adapter_;
    mutable std::mutex lock_; // the title, the stream pointer and the error
    std::string discPath_;
    int titleSet_ = 0;
    std::int64_t startSector_ = 0;
    std::string lastError_;
    std::unique_ptr<TDvdTitleStream> stream_; // while an open lasts; used by the reading thread
};

} // namespace ravel
