/*
 * Loads a fixed table of FFmpeg libraries plus libc at run time and fills the function pointers
 * the rest of the program calls through. LoadLibs and LoadOnDemand take lock_ and go through
 * LoadSet to Load, which opens one library, hands its handle to the table row's bind function,
 * then runs the row's startup. An item counts as loaded only when it has both a handle and bound
 * pointers; a set that fails part way is rolled back. UnloadLib undoes the steps in reverse,
 * because pointers must be dropped before the code behind them is closed.
 */
#include "ravel/FFLoad.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <vector>

#include "AVCodecStubs.h"
#include "AVDeviceStubs.h"
#include "AVFilterStubs.h"
#include "AVFormatStubs.h"
#include "AVUtilStubs.h"
#include "MyUtilStubs.h"
#include "SwResampleStubs.h"
#include "SwScaleStubs.h"
#include "UnicodeProtocol.h"
#include "ravel/EngineError.h"
#include "ravel/FFLog.h"
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravel {
namespace {

void StartAVUtil() {
    DefaultLogger().InstallLogCallback();
}

void StartAVFormat() {
    ff::avformat_network_init();
    RegisterUnicodeProtocol();
}

// LibraryTableRow indexes this array directly with the library's index, so the rows must stay in
// the order of those index values. Load order follows it too: LoadSet walks it upwards and
// UnloadLibs downwards.
const TLibraryItem kLibraryTable[LibraryCount] = {
    {libAVCodec, "avcodec", false, 59, ff::stubs::BindAVCodec, ff::stubs::UnbindAVCodec, nullptr},
    {libAVDevice, "avdevice", false, 59, ff::stubs::BindAVDevice, ff::stubs::UnbindAVDevice,
     [] { ff::avdevice_register_all(); }},
    {libAVFilter, "avfilter", false, 8, ff::stubs::BindAVFilter, ff::stubs::UnbindAVFilter, nullptr},
    {libAVFormat, "avformat", false, 59, ff::stubs::BindAVFormat, ff::stubs::UnbindAVFormat, StartAVFormat},
    {libAVUtil, "avutil", false, 57, ff::stubs::BindAVUtil, ff::stubs::UnbindAVUtil, StartAVUtil},
    {libSwResample, "swresample", false, 4, ff::stubs::BindSwResample, ff::stubs::UnbindSwResample, nullptr},
    {libSwScale, "swscale", false, 6, ff::stubs::BindSwScale, ff::stubs::UnbindSwScale, nullptr},
    {libC, "c", true, 6, ff::stubs::BindMyUtil, ff::stubs::UnbindMyUtil, nullptr},
};

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void* OpenLibrary(const std::string& path, std::string& error) {
    // RTLD_NOW makes an unresolved symbol fail here, with a message, instead of at some later
    // first call. RTLD_LOCAL keeps the symbols out of the global scope, so they are reached
    // through this handle.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        error = why ? why : "unknown error";
    }
    return handle;
}

// All or nothing: a short read counts as failure, so callers never parse a half-filled buffer.
// pread takes its own offset, so the calls may come in any order. Size 0 succeeds without a read,
// which covers empty vectors.
bool ReadAt(int fd, void* buf, size_t size, off_t offset) {
    return size == 0 || ::pread(fd, buf, size, offset) == static_cast<ssize_t>(size);
}

// The DT_NEEDED names of a shared object of this process's ELF class; empty when the
// file is not one (dlopen then reports why).
std::vector<std::string> NeededLibraries(const std::string& path) {
    std::vector<std::string> names;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return names;
    ElfW(Ehdr) eh{};
    constexpr unsigned char kClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
    std::vector<ElfW(Phdr)> ph;
    // Each later read relies on these checks: the magic and class prove that the ElfW structures
    // match the file, and the entry size must be exact because the program headers are read as one
    // array. On failure ph stays empty, both loops over it do nothing and the result is empty.
    if (ReadAt(fd, &eh, sizeof eh, 0) && std::memcmp(eh.e_ident, ELFMAG, SELFMAG) == 0 &&
        eh.e_ident[EI_CLASS] == kClass && eh.e_phentsize == sizeof(ElfW(Phdr)) && eh.e_phnum < 4096) {
        ph.resize(eh.e_phnum);
        if (!ReadAt(fd, ph.data(), ph.size() * sizeof(ElfW(Phdr)), static_cast<off_t>(eh.e_phoff)))
            ph.clear();
    }
    // Virtual address -> file offset through the loadable segments.
    auto fileOffset = [&ph](ElfW(Addr) addr, off_t& out) {
        // Example: a segment with p_vaddr 0x1000, p_offset 0x800 and p_filesz 0x400 maps address
        // 0x1200 to file offset 0xA00. Address 0x1400 is already outside it, and p_filesz rather
        // than the memory size is the bound because only those bytes exist in the file.
        for (const auto& p : ph)
            if (p.p_type == PT_LOAD && addr >= p.p_vaddr && addr < p.p_vaddr + p.p_filesz) {
                out = static_cast<off_t>(addr - p.p_vaddr + p.p_offset);
                return true;
            }
        return false;
    };
    for (const auto& p : ph) {
        if (p.p_type != PT_DYNAMIC || p.p_filesz > (1u << 20))
            continue;
        std::vector<ElfW(Dyn)> dyn(p.p_filesz / sizeof(ElfW(Dyn)));
        if (!ReadAt(fd, dyn.data(), dyn.size() * sizeof(ElfW(Dyn)), static_cast<off_t>(p.p_offset)))
            break;
        ElfW(Addr) strtab = 0;
        size_t strsz = 0;
        // DT_NEEDED entries hold offsets into the string table, and DT_STRTAB may come after them,
        // so the offsets are collected first and turned into names once the table has been read.
        std::vector<size_t> needed;
        for (const auto& d : dyn) {
            if (d.d_tag == DT_NULL)
                break;
            if (d.d_tag == DT_NEEDED)
                needed.push_back(d.d_un.d_val);
            else if (d.d_tag == DT_STRTAB)
                strtab = d.d_un.d_ptr;
            else if (d.d_tag == DT_STRSZ)
                strsz = d.d_un.d_val;
        }
        off_t strOffset = 0;
        if (strsz == 0 || strsz > (16u << 20) || !fileOffset(strtab, strOffset))
            break;
        // The extra zero byte ends the last string even if the table in the file is not
        // terminated, so building a std::string from any offset below strsz stays inside the
        // buffer.
        std::vector<char> strings(strsz + 1, '\0');
        if (!ReadAt(fd, strings.data(), strsz, strOffset))
            break;
        for (size_t off : needed)
            if (off < strsz)
                names.emplace_back(strings.data() + off);
        break;
    }
    ::close(fd);
    return names;
}

// A library opened from a folder finds its own dependencies by soname, and the dynamic
// linker takes an already loaded object of that soname before searching the system. So
// the folder's copies of a library's dependencies are opened first (depth first), which
// keeps every library of a folder set on the folder's copies of the others. A soname the
// process has already loaded is left alone: the linker will reuse that object anyway.
bool OpenFolderDependencies(const std::string& folder, const std::string& path, std::vector<void*>& opened,
                            std::vector<std::string>& visiting, std::string& error) {
    for (const std::string& name : NeededLibraries(path)) {
        if (name.find('/') != std::string::npos)
            continue;
        std::string dependency = folder + name;
        // Names are never removed from visiting, so it stops both cycles and repeats. If A needs B
        // and C and both need D, the order opened is D, B, C: when C is examined, D is already
        // listed. A name the folder lacks is left to the dynamic linker.
        if (!IsRegularFile(dependency) || std::find(visiting.begin(), visiting.end(), name) != visiting.end())
            continue;
        // RTLD_NOLOAD loads nothing, but a hit still adds a reference to the resident object,
        // which the dlclose gives back.
        if (void* loaded = ::dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
            ::dlclose(loaded);
            continue;
        }
        visiting.push_back(name);
        if (!OpenFolderDependencies(folder, dependency, opened, visiting, error))
            return false;
        void* handle = OpenLibrary(dependency, error);
        if (!handle)
            return false;
        opened.push_back(handle);
    }
    return true;
}

} // namespace

const TLibraryItem& LibraryTableRow(int index) {
    assert(index >= 0 && index < LibraryCount);
    return kLibraryTable[index];
}

// The folder is used only if it really holds the file; otherwise the bare name goes to the dynamic
// linker's own search. A dependency that fails to open leaves the handle null with error set, and
// those opened before it are still closed below.
void* LoadLibraryFrom(const std::string& folder, const std::string& file, std::string& error) {
    std::string dir = folder;
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    std::vector<void*> dependencies;
    void* handle = nullptr;
    if (!dir.empty() && IsRegularFile(dir + file)) {
        std::vector<std::string> visiting{file};
        if (OpenFolderDependencies(dir, dir + file, dependencies, visiting, error))
            handle = OpenLibrary(dir + file, error);
    } else {
        handle = OpenLibrary(file, error);
    }
    // The library now holds its own references to what it needs.
    for (auto it = dependencies.rbegin(); it != dependencies.rend(); ++it)
        ::dlclose(*it);
    return handle;
}

void FreeLibraryHandle(void* handle) {
    if (handle)
        ::dlclose(handle);
}

TFFLoader::~TFFLoader() {
    UnloadLibs(AllLibs);
}

std::string TFFLoader::LibraryFileName(int index) const {
    const TLibraryItem& row = LibraryTableRow(index);
    std::string name = std::string("lib") + row.baseName + ".so";
    if (row.majorVersion >= 0)
        name += "." + std::to_string(row.majorVersion);
    return name;
}

// Expects lock_ to be held by the caller. Work already done is skipped, so a repeated call returns
// true without touching the library, and a library path changed since then has no effect on it.
bool TFFLoader::Load(int index, std::string& error) {
    TLibraryStatus& st = status_[index];
    const TLibraryItem& row = LibraryTableRow(index);
    if (!st.handle) {
        std::string name = LibraryFileName(index);
        std::string folder;
        std::string file = name;
        if (auto slash = name.find_last_of('/'); slash != std::string::npos) {
            folder = name.substr(0, slash + 1);
            file = name.substr(slash + 1);
        }
        // libc is marked as a system library, so the configured folder is never applied to it. The
        // other rows become, for example, folder plus libavcodec.so.59.
        if (folder.empty() && !libraryPath_.empty() && !row.systemLibrary) {
            folder = libraryPath_;
            if (folder.back() != '/')
                folder += '/';
        }
        std::string why;
        st.handle = LoadLibraryFrom(folder, file, why);
        if (!st.handle) {
            error = Format("Load library %s error: %s", (folder + file).c_str(), why.c_str());
            return false;
        }
    }
    if (!st.bound) {
        try {
            row.bind(LibraryFileName(index), st.handle);
            if (row.startup)
                row.startup();
            // Set last, so an exception from bind or startup leaves it false; UnloadLib then
            // closes the handle and the next Load starts afresh.
            st.bound = true;
        } catch (const std::exception& e) {
            error = e.what();
        }
    }
    if (!st.bound)
        UnloadLib(index);
    return st.bound;
}

void TFFLoader::UnloadLib(int index) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    TLibraryStatus& st = status_[index];
    // The order matters: avformat_network_deinit is called through a bound pointer, so it precedes
    // unbind, and unbind precedes closing the handle.
    if (st.bound) {
        if (index == libAVFormat)
            ff::avformat_network_deinit(); // what network_init set up belongs to the library
        LibraryTableRow(index).unbind();
        st.bound = false;
    }
    if (st.handle) {
        FreeLibraryHandle(st.handle);
        st.handle = nullptr;
    }
}

bool TFFLoader::LoadLibs(TLibrarySet set) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    std::string error;
    if (LoadSet(set, error))
        return true;
    lastErrorMessage_ = error;
    return false;
}

// Hands its error to the caller and leaves lastErrorMessage_ alone, unlike LoadLibs.
bool TFFLoader::LoadOnDemand(TLibrarySet set, std::string& error) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return LibsLoaded(set) || LoadSet(set, error);
}

bool TFFLoader::LoadSet(TLibrarySet set, std::string& error) {
    assert(set != 0);
    // Libraries another component loaded before stay: their pointers may be in use.
    TLibrarySet loadedBefore = 0;
    for (int i = 0; i < LibraryCount; ++i)
        if (LibsLoaded(static_cast<TLibrarySet>(1u << i)))
            loadedBefore |= static_cast<TLibrarySet>(1u << i);
    for (int i = 0; i < LibraryCount; ++i) {
        if ((set & (1u << i)) && !Load(i, error)) {
            // Example: with avcodec loaded earlier and a request for avcodec and avformat, a
            // failure in avformat unloads avformat only.
            if (TLibrarySet touched = set & ~loadedBefore)
                UnloadLibs(touched);
            return false;
        }
    }
    return true;
}

// An empty set yields true. lock_ is recursive because LoadSet calls this while its caller already
// holds it.
bool TFFLoader::LibsLoaded(TLibrarySet set) const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    for (int i = 0; i < LibraryCount; ++i)
        if ((set & (1u << i)) && !(status_[i].handle && status_[i].bound))
            return false;
    return true;
}

void TFFLoader::CheckLibsLoaded(TLibrarySet set) const {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    for (int i = 0; i < LibraryCount; ++i)
        if ((set & (1u << i)) && !(status_[i].handle && status_[i].bound))
            throw EngineError(Format("Library %s not loaded.", LibraryTableRow(i).baseName));
}

void TFFLoader::UnloadLibs(TLibrarySet set) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    assert(set != 0);
    for (int i = LibraryCount - 1; i >= 0; --i)
        if (set & (1u << i))
            UnloadLib(i);
}

// Created on first use and shared by the whole process; its destructor unloads the libraries at
// exit.
TFFLoader& FFLoader() {
    static TFFLoader loader;
    return loader;
}

} // namespace ravel

namespace ff::stubs {

void BindFunction(const std::string& libraryFileName, void* handle, const char* name, bool optional,
                  void** slot) {
    // Clears any older error text, so that the dlerror below can only describe this lookup.
    dlerror();
    void* address = ::dlsym(handle, name);
    // A missing optional function stores null in the slot, which callers have to test. A missing
    // required one throws before the slot is written.
    if (!address && !optional) {
        const char* why = dlerror();
        throw ravel::EngineError(ravel::Format("Load function %s@%s error: %s", name, libraryFileName.c_str(),
                                               why ? why : "symbol not found"));
    }
    *slot = address;
}

} // namespace ff::stubs

#if defined(__SANITIZE_ADDRESS__)
// What a run-time loaded library's constructors allocate stays that library's; once the
// library is closed the leak checker can no longer see the pointers that held it. The
// libraries have no frame pointers, so only the full unwinder reaches the loader's frame.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:_dl_init\n";
}
extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}
#endif
