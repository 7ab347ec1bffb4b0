/*
 * These tests check which FFmpeg shared libraries end up mapped, from where, and whether the
 * function pointers in `ff` follow. The tests share the loader that `FFLoader()` returns, so each
 * starts from an unloaded state and the fixture puts that state back afterwards. A typical case
 * prepares a folder, sets it as the library path, loads a set and then compares the loader's own
 * answers with what the dynamic linker reports. The path has to be set before the load, since it
 * decides which files are opened. Folders are filled with links to real libraries or with text
 * files that cannot be loaded.
 */
#include "ravel/FFLoad.h"

#include <cfenv>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AVCodecStubs.h"
#include "AVFormatStubs.h"
#include "AVUtilStubs.h"
#include "FFUtils.h"
#include "MyUtilStubs.h"
#include "TestMedia.h"
#include "TranscodeSupport.h"
#include "UnicodeProtocol.h"
#include "ravel/EngineError.h"
#include <dlfcn.h>
#include <link.h>

using namespace ravel;
namespace fs = std::filesystem;

namespace {

const char* const kFFmpegSonames[] = {"libavcodec.so.59",  "libavdevice.so.59", "libavfilter.so.8",
                                      "libavformat.so.59", "libavutil.so.57",   "libswresample.so.4",
                                      "libswscale.so.6"};

// Where the system search order finds a library.
std::string SystemPath(const char* soname) {
    // A bare file name without a slash makes `dlopen` search the system's directories, and
    // `RTLD_LOCAL` keeps the symbols out of the global scope.
    void* h = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!h)
        return {};
    // The link map belongs to the open handle, so the name is copied into a string before
    // `dlclose`. If the library or its link map can't be had, the result is empty.
    link_map* map = nullptr;
    std::string path;
    if (::dlinfo(h, RTLD_DI_LINKMAP, &map) == 0 && map)
        path = map->l_name;
    ::dlclose(h);
    return path;
}

// A "Data" folder holding the full set (links to the system's files, each one is opened
// under the folder's name).
void LinkFullSet(const std::string& dir) {
    // `dir` must end in a slash because the names are simply appended. The function returns void
    // because the `ASSERT_` macros need that.
    for (const char* soname : kFFmpegSonames) {
        std::string target = SystemPath(soname);
        ASSERT_FALSE(target.empty()) << soname;
        fs::create_symlink(target, dir + soname);
    }
}

void WriteCorrupt(const std::string& path) {
    // The path may be a link made by `LinkFullSet`. Writing without removing it first would follow
    // the link and aim at the system's own library.
    fs::remove(path);
    std::ofstream(path) << "this is not a shared object";
}

// The libraries of the set mapped into the process, by the name they were opened under.
std::vector<std::string> LoadedFFmpegObjects() {
    std::vector<std::string> names;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            // The main program is reported with an empty name, which matches no library.
            std::string name = info->dlpi_name ? info->dlpi_name : "";
            // Only the last path component is compared, so a copy from the system and one from a
            // test folder both count, while the full name is kept to tell them apart.
            std::string base = fs::path(name).filename().string();
            for (const char* soname : kFFmpegSonames)
                if (base == soname)
                    static_cast<std::vector<std::string>*>(data)->push_back(name);
            // Zero continues the walk; any other value would end it at the first object.
            return 0;
        },
        &names);
    return names;
}

// Expects a path ending in a slash: "/tmp/x/" becomes "/tmp/x". Used to show that the loader
// accepts both spellings.
std::string WithoutSlash(const std::string& dir) {
    return dir.substr(0, dir.size() - 1);
}

class FFLoadTest : public ::testing::Test {
protected:
    // Runs after a failed `ASSERT_` too, so neither loaded libraries nor a test's folder leak into
    // the next test.
    void TearDown() override {
        FFLoader().UnloadLibs(AllLibs);
        FFLoader().SetLibraryPath("");
    }
    std::string Dir() {
        // Calls within one test pass the same name, so loops rely on getting a folder without the
        // previous case's files; `create_symlink` throws if the link already exists.
        return test::FreshDir(std::string("ffload-") +
                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
};

} // namespace

TEST_F(FFLoadTest, LoadsEverySystemLibraryAndBindsAllFunctions) {
    TFFLoader& loader = FFLoader();
    // Must come before the load: it shows that the check throws while nothing is loaded.
    EXPECT_THROW(loader.CheckLibsLoaded(DecoderLibs), EngineError);
    ASSERT_TRUE(loader.LoadLibs(AllLibs)) << loader.LastErrorMessage();
    EXPECT_TRUE(loader.LibsLoaded(EncoderLibs));
    EXPECT_NO_THROW(loader.CheckLibsLoaded(PlayerLibs));
    EXPECT_NE(ff::avcodec_find_encoder_by_name("mpeg4"), nullptr);
    EXPECT_EQ(ff::strtol("42", nullptr, 10), 42);
    EXPECT_TRUE(UnicodeProtocolRegistered());
    EXPECT_NE(FindProtocolForUrl("unicode:utf8:/tmp/a.png"), nullptr);
    // The engine runs with every floating-point exception masked.
    EXPECT_EQ(fegetexcept(), 0);
    loader.UnloadLibs(AllLibs);
    EXPECT_FALSE(loader.LibsLoaded(DecoderLibs));
    // Unloading also resets the bound pointers, so a stale address into an unmapped library can't
    // be called.
    EXPECT_EQ(ff::avcodec_find_encoder_by_name, nullptr);
    EXPECT_TRUE(LoadedFFmpegObjects().empty());
}

// A folder holding the full set is used for every library, also for the libraries'
// own dependencies; a folder without the files leaves the system's copies in use.
TEST_F(FFLoadTest, FolderSetIsUsedConsistently) {
    struct Case {
        const char* what;
        bool fullSet;
        bool trailingSlash;
    };
    for (const Case& c : {Case{"full set", true, true}, Case{"full set, no slash", true, false},
                          Case{"empty folder", false, true}}) {
        SCOPED_TRACE(c.what);
        std::string dir = Dir();
        if (c.fullSet)
            LinkFullSet(dir);
        FFLoader().SetLibraryPath(c.trailingSlash ? dir : WithoutSlash(dir));
        ASSERT_TRUE(FFLoader().LoadLibs(AllLibs)) << FFLoader().LastErrorMessage();
        std::vector<std::string> objects = LoadedFFmpegObjects();
        // One object per library. If a dependency were resolved from the system beside the
        // folder's copy, the same base name would appear twice and the count would exceed seven.
        EXPECT_EQ(objects.size(), 7u);
        for (const std::string& name : objects) {
            // `rfind(dir, 0) == 0` is a prefix test. A double slash would mean a separator was
            // added to a path that already had one.
            bool inFolder = name.rfind(dir, 0) == 0 && name.find("//") == std::string::npos;
            EXPECT_EQ(inFolder, c.fullSet) << name;
        }
        Dl_info where{};
        // Asks which object contains the bound function's address, so the pointer itself is
        // checked and not just the list of mapped files.
        ASSERT_NE(::dladdr(reinterpret_cast<void*>(ff::avcodec_open2), &where), 0);
        EXPECT_EQ(std::string(where.dli_fname).rfind(dir, 0) == 0, c.fullSet) << where.dli_fname;
        // Unloaded inside the loop so the next case opens its files afresh instead of finding them
        // already mapped.
        FFLoader().UnloadLibs(AllLibs);
        EXPECT_TRUE(LoadedFFmpegObjects().empty());
    }
}

TEST_F(FFLoadTest, FailureUnloadsWhatTheCallLoaded) {
    struct Case {
        const char* corruptFile;
        TLibrarySet set;
        bool trailingSlash;
        bool loads;
    };
    const Case cases[] = {
        {"libavcodec.so.59", AllLibs, true, false},
        {"libavcodec.so.59", AllLibs, false, false},
        {"libswscale.so.6", DecoderLibs, true, false}, // avcodec, avformat, avutil loaded before
        {"libavdevice.so.59", DecoderLibs, true, true},
        {"libc.so.6", AllLibs, true, true}, // the C library is never taken from the folder
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.corruptFile) + (c.trailingSlash ? " in dir/" : " in dir"));
        std::string dir = Dir();
        // The folder holds just this one bad file, so the other libraries come from the system and
        // the failure can strike after some have loaded.
        WriteCorrupt(dir + c.corruptFile);
        FFLoader().SetLibraryPath(c.trailingSlash ? dir : WithoutSlash(dir));
        EXPECT_EQ(FFLoader().LoadLibs(c.set), c.loads) << FFLoader().LastErrorMessage();
        if (c.loads) {
            EXPECT_TRUE(FFLoader().LibsLoaded(c.set));
        } else {
            const std::string& msg = FFLoader().LastErrorMessage();
            // The message has exactly one slash between folder and file, whichever spelling was
            // set.
            std::string expected = "Load library " + dir + c.corruptFile + " error: ";
            EXPECT_EQ(msg.substr(0, expected.size()), expected);
            EXPECT_GT(msg.size(), expected.size()); // the system's reason follows
            // Each bit is a set of one library: `i` = 2 asks for 1u << 2, which is 4. Asking one
            // by one catches a single leftover that a query for the whole set would hide.
            for (int i = 0; i < LibraryCount; ++i)
                EXPECT_FALSE(FFLoader().LibsLoaded(static_cast<TLibrarySet>(1u << i))) << i;
            EXPECT_EQ(ff::avcodec_open2, nullptr);
            EXPECT_EQ(ff::av_malloc, nullptr);
            EXPECT_TRUE(LoadedFFmpegObjects().empty());
        }
        FFLoader().UnloadLibs(AllLibs);
    }
}

// The decoder's set never touches avdevice or avfilter; the encoder's set then fails on
// avdevice (tried before avfilter) and leaves the decoder's libraries loaded.
TEST_F(FFLoadTest, DecoderSetLoadsWithoutDeviceAndFilterLibraries) {
    std::string dir = Dir();
    LinkFullSet(dir);
    WriteCorrupt(dir + "libavdevice.so.59");
    WriteCorrupt(dir + "libavfilter.so.8");
    TFFLoader& loader = FFLoader();
    loader.SetLibraryPath(dir);

    ASSERT_TRUE(loader.LoadLibs(DecoderLibs)) << loader.LastErrorMessage();
    EXPECT_FALSE(loader.LoadLibs(EncoderLibs));
    std::string expected = "Load library " + dir + "libavdevice.so.59 error: ";
    EXPECT_EQ(loader.LastErrorMessage().substr(0, expected.size()), expected);

    EXPECT_TRUE(loader.LibsLoaded(DecoderLibs));
    EXPECT_FALSE(loader.LibsLoaded(static_cast<TLibrarySet>(1u << libAVDevice)));
    EXPECT_FALSE(loader.LibsLoaded(static_cast<TLibrarySet>(1u << libAVFilter)));
    EXPECT_NE(ff::avcodec_find_decoder(AV_CODEC_ID_MPEG4), nullptr);
    EXPECT_NO_THROW(loader.CheckLibsLoaded(DecoderLibs));
    try {
        loader.CheckLibsLoaded(EncoderLibs);
        ADD_FAILURE() << "no exception";
    } catch (const EngineError& e) {
        // The first missing library is named: here the decoder's are present, so it is avdevice;
        // after the full unload below it is avcodec.
        EXPECT_STREQ(e.what(), "Library avdevice not loaded.");
    }

    loader.UnloadLibs(AllLibs);
    try {
        loader.CheckLibsLoaded(DecoderLibs);
        ADD_FAILURE() << "no exception";
    } catch (const EngineError& e) {
        EXPECT_STREQ(e.what(), "Library avcodec not loaded.");
    }
}

// The encoder starts without the device and filter libraries (they and what they pull in
// are most of its start-up); a task loads them once it needs them, and a library that cannot
// be loaded fails only the tasks that need it, with the loader's reason.
TEST_F(FFLoadTest, TasksLoadTheDeviceAndFilterLibrariesWhenTheyNeedThem) {
    const std::string src = test::Src();
    // Asks the dynamic linker rather than the loader, so a library pulled in as a dependency would
    // be noticed as well.
    auto mapped = [](const char* soname) {
        for (const std::string& name : LoadedFFmpegObjects())
            if (fs::path(name).filename() == soname)
                return true;
        return false;
    };
    struct Case {
        const char* what;
        test::TInput input;
        const char* options;
        // A mask of what must be loaded after the task: 0 for the stream copy means neither, while
        // the lavfi input expects both.
        TLibrarySet loads; // of the device and filter libraries
    };
    const Case cases[] = {
        {"stream copy", {src, ""}, "-c copy", 0},
        {"encode", {src, ""}, "-c:v mpeg4 -c:a mp2", FilterLibs},
        {"complex graph", {src, ""}, "-filter_complex \"[0:v]hflip\" -c:v mpeg4 -an", FilterLibs},
        {"lavfi input", {"testsrc2=size=64x48:rate=5", "-f lavfi -t 1"}, "-c:v rawvideo", DeviceLibs | FilterLibs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Loaded again for each case because the loop ends by unloading everything; otherwise a
        // library one task brought in would satisfy the next.
        ASSERT_TRUE(FFLoader().LoadLibs(EncoderStartLibs)) << FFLoader().LastErrorMessage();
        EXPECT_FALSE(mapped("libavfilter.so.8"));
        EXPECT_FALSE(mapped("libavdevice.so.59"));
        test::TResult r = test::Convert({c.input}, Dir() + "out.mkv", c.options + std::string(" -y"));
        EXPECT_TRUE(r.completed) << r.error;
        EXPECT_EQ(FFLoader().LibsLoaded(FilterLibs), (c.loads & FilterLibs) != 0);
        EXPECT_EQ(FFLoader().LibsLoaded(DeviceLibs), (c.loads & DeviceLibs) != 0);
        FFLoader().UnloadLibs(AllLibs);
    }

    std::string dir = Dir();
    LinkFullSet(dir);
    WriteCorrupt(dir + "libavfilter.so.8");
    FFLoader().SetLibraryPath(dir);
    ASSERT_TRUE(FFLoader().LoadLibs(EncoderStartLibs)) << FFLoader().LastErrorMessage();
    // A copy, to be compared after the failing task: the task's load error must show in its own
    // result and leave the message seen here unchanged.
    const std::string mainThreadMessage = FFLoader().LastErrorMessage();
    // A stream copy needs no filters, so it completes although avfilter is corrupt; the encode
    // after it does need them and fails.
    test::TResult copied = test::Convert({{src, ""}}, dir + "copy.mkv", "-c copy -y");
    EXPECT_TRUE(copied.completed) << copied.error;
    test::TResult encoded = test::Convert({{src, ""}}, dir + "enc.mkv", "-c:v mpeg4 -y");
    EXPECT_FALSE(encoded.completed);
    std::string expected = "Load library " + dir + "libavfilter.so.8 error: ";
    EXPECT_EQ(encoded.error.substr(0, expected.size()), expected);
    EXPECT_EQ(FFLoader().LastErrorMessage(), mainThreadMessage);
    // The failed load takes away only what it brought in, so the libraries loaded at the start
    // remain usable.
    EXPECT_TRUE(FFLoader().LibsLoaded(EncoderStartLibs));
}
