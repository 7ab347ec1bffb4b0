// Run-time loading of the FFmpeg libraries and the C library they are driven with.
// Nothing in the engine links against FFmpeg: every call goes through the ff:: pointers
// that the binding modules fill here.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace ravel {

using TLibrarySet = std::uint8_t;

enum TLibraryIndex : int {
    libAVCodec = 0,
    libAVDevice = 1,
    libAVFilter = 2,
    libAVFormat = 3,
    libAVUtil = 4,
    libSwResample = 5,
    libSwScale = 6,
    libC = 7,
    LibraryCount = 8
};

constexpr TLibrarySet AllLibs = 0xFF;
constexpr TLibrarySet DecoderLibs = 0xF9; // no avdevice, no avfilter
constexpr TLibrarySet EncoderLibs = 0xFF;
constexpr TLibrarySet PlayerLibs = 0xFF;
constexpr TLibrarySet DeviceLibs = 1u << libAVDevice;
constexpr TLibrarySet FilterLibs = 1u << libAVFilter;
// What the encoder component loads up front. A task loads the device and filter libraries
// once it needs them: they and what they pull in are most of the start-up, and a stream
// copy uses neither.
constexpr TLibrarySet EncoderStartLibs = EncoderLibs & ~(DeviceLibs | FilterLibs);

struct TLibraryItem {
    int index;
    const char* baseName;
    bool systemLibrary; // never loaded from the library folder
    int majorVersion;   // soname version, -1 for none
    void (*bind)(const std::string& fileName, void* handle);
    void (*unbind)();
    void (*startup)(); // run once after binding, may be null
};

const TLibraryItem& LibraryTableRow(int index);

// Opens folder/file when that file exists there (folder with or without a trailing "/"),
// after the folder's copies of the libraries it needs, so a folder set never mixes with
// the system's copies; else the bare file name through the system search order. Returns
// the handle or null with the system's error text in error.
void* LoadLibraryFrom(const std::string& folder, const std::string& file, std::string& error);
void FreeLibraryHandle(void* handle);

// One process-wide object (FFLoader()). Loading and unloading run on the main thread, but
// for LoadOnDemand, which a task calls on its own thread; every call takes the same lock.
class TFFLoader {
public:
    TFFLoader() = default;
    TFFLoader(const TFFLoader&) = delete;
    TFFLoader& operator=(const TFFLoader&) = delete;
    ~TFFLoader();

    void SetLibraryPath(const std::string& path) { libraryPath_ = path; }
    const std::string& LibraryPath() const { return libraryPath_; }
    const std::string& LastErrorMessage() const { return lastErrorMessage_; }

    std::string LibraryFileName(int index) const;

    // All or nothing: on the first failure every library this call loaded is unloaded
    // again (libraries of the set that were loaded before stay, other components use them).
    // After binding: avutil installs the engine's log callback, avformat initialises the
    // network layer and registers the "unicode" protocol.
    bool LoadLibs(TLibrarySet set);
    bool LibsLoaded(TLibrarySet set) const;
    // Throws EngineError "Library %s not loaded." naming the first missing library.
    void CheckLibsLoaded(TLibrarySet set) const;
    void UnloadLibs(TLibrarySet set);
    void UnloadLib(int index);
    // LoadLibs for a task's thread: the reason of a failure goes to error, not to
    // LastErrorMessage, which belongs to the main thread.
    bool LoadOnDemand(TLibrarySet set, std::string& error);

private:
    bool Load(int index, std::string& error);
    bool LoadSet(TLibrarySet set, std::string& error);

    struct TLibraryStatus {
        void* handle = nullptr;
        bool bound = false;
    };
    std::string libraryPath_;
    std::string lastErrorMessage_;
    TLibraryStatus status_[LibraryCount];
    mutable std::recursive_mutex lock_;
};

TFFLoader& FFLoader();

} // namespace ravel
