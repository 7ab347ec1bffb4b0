#include "FFLoad.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cassert>

#include "AVCodecStubs.h"
#include "AVDeviceStubs.h"
#include "AVFilterStubs.h"
#include "AVFormatStubs.h"
#include "AVUtilStubs.h"
#include "EngineError.h"
#include "MyUtilStubs.h"
#include "SwResampleStubs.h"
#include "SwScaleStubs.h"

namespace ravel {
namespace {

void StartAVFormat() { ff::avformat_network_init(); }

const TLibraryItem kLibraryTable[LibraryCount] = {
    {libAVCodec, "avcodec", false, 59, ff::stubs::BindAVCodec, ff::stubs::UnbindAVCodec, nullptr},
    {libAVDevice, "avdevice", false, 59, ff::stubs::BindAVDevice, ff::stubs::UnbindAVDevice,
     [] { ff::avdevice_register_all(); }},
    {libAVFilter, "avfilter", false, 8, ff::stubs::BindAVFilter, ff::stubs::UnbindAVFilter, nullptr},
    {libAVFormat, "avformat", false, 59, ff::stubs::BindAVFormat, ff::stubs::UnbindAVFormat, StartAVFormat},
    {libAVUtil, "avutil", false, 57, ff::stubs::BindAVUtil, ff::stubs::UnbindAVUtil, nullptr},
    {libSwResample, "swresample", false, 4, ff::stubs::BindSwResample, ff::stubs::UnbindSwResample, nullptr},
    {libSwScale, "swscale", false, 6, ff::stubs::BindSwScale, ff::stubs::UnbindSwScale, nullptr},
    {libC, "c", true, 6, ff::stubs::BindMyUtil, ff::stubs::UnbindMyUtil, nullptr},
};

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

const TLibraryItem& LibraryTableRow(int index) {
    assert(index >= 0 && index < LibraryCount);
    return kLibraryTable[index];
}

void* LoadLibraryFrom(const std::string& folder, const std::string& file, std::string& error) {
    std::string path = file;
    if (!folder.empty() && IsRegularFile(folder + file))
        path = folder + file;
    dlerror();
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        error = why ? why : "unknown error";
    }
    return handle;
}

void FreeLibraryHandle(void* handle) {
    if (handle)
        ::dlclose(handle);
}


TFFLoader::~TFFLoader() { UnloadLibs(AllLibs); }

std::string TFFLoader::LibraryFileName(int index) const {
    const TLibraryItem& row = LibraryTableRow(index);
    std::string name = std::string("lib") + row.baseName + ".so";
    if (row.majorVersion >= 0)
        name += "." + std::to_string(row.majorVersion);
    return name;
}

bool TFFLoader::LoadLib(int index) {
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
        if (folder.empty() && !libraryPath_.empty() && !row.systemLibrary) {
            folder = libraryPath_;
            if (folder.back() != '/')
                folder += '/';
        }
        std::string error;
        st.handle = LoadLibraryFrom(folder, file, error);
        if (!st.handle) {
            lastErrorMessage_ = Format("Load library %s error: %s", (folder + file).c_str(), error.c_str());
            return false;
        }
    }
    if (!st.bound) {
        try {
            row.bind(LibraryFileName(index), st.handle);
            if (row.startup)
                row.startup();
            st.bound = true;
        } catch (const std::exception& e) {
            lastErrorMessage_ = e.what();
        }
    }
    if (!st.bound)
        UnloadLib(index);
    return st.bound;
}

void TFFLoader::UnloadLib(int index) {
    TLibraryStatus& st = status_[index];
    if (st.bound) {
        LibraryTableRow(index).unbind();
        st.bound = false;
    }
    if (st.handle) {
        FreeLibraryHandle(st.handle);
        st.handle = nullptr;
    }
}

bool TFFLoader::LoadLibs(TLibrarySet set) {
    assert(set != 0);
    for (int i = 0; i < LibraryCount; ++i) {
        if ((set & (1u << i)) && !LoadLib(i)) {
            UnloadLibs(set);
            return false;
        }
    }
    return true;
}

bool TFFLoader::LibsLoaded(TLibrarySet set) const {
    for (int i = 0; i < LibraryCount; ++i)
        if ((set & (1u << i)) && !(status_[i].handle && status_[i].bound))
            return false;
    return true;
}

void TFFLoader::CheckLibsLoaded(TLibrarySet set) const {
    for (int i = 0; i < LibraryCount; ++i)
        if ((set & (1u << i)) && !(status_[i].handle && status_[i].bound))
            throw EngineError(Format("Library %s not loaded.", LibraryTableRow(i).baseName));
}

void TFFLoader::UnloadLibs(TLibrarySet set) {
    assert(set != 0);
    for (int i = LibraryCount - 1; i >= 0; --i)
        if (set & (1u << i))
            UnloadLib(i);
}

TFFLoader& FFLoader() {
    static TFFLoader loader;
    return loader;
}

} // namespace ravel

namespace ff::stubs {

void BindFunction(const std::string& libraryFileName, void* handle, const char* name, bool optional,
                  void** slot) {
    dlerror();
    void* address = ::dlsym(handle, name);
    if (!address && !optional) {
        const char* why = dlerror();
        throw ravel::EngineError(ravel::Format("Load function %s@%s error: %s", name, libraryFileName.c_str(),
                                               why ? why : "symbol not found"));
    }
    *slot = address;
}

} // namespace ff::stubs
