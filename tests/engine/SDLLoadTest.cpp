/*
 * Loads the real SDL2 library through TSDLLoader and checks what the loader reports at each stage:
 * bound function pointers, version, path and error text. One test follows a loader from load
 * through real SDL calls to unload. Another lets two loaders compete for the same path, and the
 * last feeds in files that cannot be loaded or are not SDL. The tests work in folders named after
 * the running test, so Dir must be called from inside a test body.
 */
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "TestMedia.h"
#include "ravel/libsdl.h"

using namespace ravel;

namespace {

const char* const kSDL = "libSDL2-2.0.so.0";

std::string Dir(const std::string& suffix = "") {
    return test::FreshDir(std::string("sdl-") +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name() + suffix);
}

} // namespace

TEST(SDLLoader, RealLoadBindsEverythingAndReportsTheVersion) {
    std::string dir = Dir(); // empty: the system's copy
    TSDLLoader sdl;
    ASSERT_TRUE(sdl.LoadSDL(dir, kSDL)) << sdl.LastError();
    EXPECT_TRUE(sdl.SDLLoaded());
    EXPECT_EQ(sdl.LoadedPath(), dir + kSDL);
#define EXPECT_BOUND(name) EXPECT_NE(sdl.name, nullptr) << #name;
    // The list macro expands EXPECT_BOUND once per listed function, so a function added to the
    // list is checked here without further work.
    RAVEL_SDL_FUNCTIONS(EXPECT_BOUND)
#undef EXPECT_BOUND
    EXPECT_EQ(sdl.Version().major, SDL_MAJOR_VERSION);
    EXPECT_EQ(sdl.Version().minor, SDL_MINOR_VERSION);
    EXPECT_EQ(sdl.Version().patch, SDL_PATCHLEVEL);

    // The pointers reach the real library.
    ASSERT_EQ(sdl.SDL_setenv("RAVEL_SDL_PROBE", "yes", 1), 0);
    EXPECT_STREQ(sdl.SDL_getenv("RAVEL_SDL_PROBE"), "yes");
    ASSERT_EQ(sdl.SDL_Init(SDL_INIT_EVENTS), 0) << sdl.SDL_GetError();
    SDL_Event pushed{};
    pushed.type = SDL_USEREVENT;
    pushed.user.code = 7;
    ASSERT_EQ(sdl.SDL_PushEvent(&pushed), 1) << sdl.SDL_GetError();
    SDL_Event peeked{};
    // The type range takes just the pushed user event out of the queue, whatever other events
    // SDL_Init may have put there.
    ASSERT_EQ(sdl.SDL_PeepEvents(&peeked, 1, SDL_GETEVENT, SDL_USEREVENT, SDL_USEREVENT), 1);
    EXPECT_EQ(peeked.user.code, 7);

    sdl.UnloadSDL();
    EXPECT_FALSE(sdl.SDLLoaded());
    EXPECT_EQ(sdl.SDL_Init, nullptr);
    EXPECT_EQ(sdl.Version().major, 0);
}

// One copy of SDL per path in the process: a second loader may not share it.
TEST(SDLLoader, SamePathInTwoLoaders) {
    std::string dir = Dir();
    TSDLLoader first, second;
    ASSERT_TRUE(first.LoadSDL(dir, kSDL)) << first.LastError();
    // The second spelling drops the last character of dir, its separator. The expected error still
    // names the full path, so both spellings must lead to the same owner.
    for (const std::string& folder : {dir, dir.substr(0, dir.size() - 1)}) {
        SCOPED_TRACE(folder);
        EXPECT_FALSE(second.LoadSDL(folder, kSDL));
        EXPECT_EQ(second.LastError(), dir + kSDL + " alreay loaded in another instance.");
        EXPECT_FALSE(second.SDLLoaded());
        EXPECT_TRUE(first.LoadSDL(folder, kSDL)) << "the owner asks again";
    }
    first.UnloadSDL();
    EXPECT_TRUE(second.LoadSDL(dir, kSDL)) << second.LastError();
}

TEST(SDLLoader, LoadFailures) {
    struct Case {
        const char* what;
        const char* file;
        bool corrupt; // a file of that name in the folder that is no library
        std::string expectedStart;
    };
    const Case cases[] = {
        {"corrupt file", kSDL, true, "Load library %s error: "},
        {"no such library", "libNoSuchLibrary-9.so.0", false, "Load library %s error: "},
        {"not SDL", "libavutil.so.57", false, "Load function SDL_GetVersion@%s error: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string dir = Dir(std::string("-") + c.file);
        std::string path = dir + c.file;
        if (c.corrupt)
            std::ofstream(path) << "not a library";
        TSDLLoader sdl;
        EXPECT_FALSE(sdl.LoadSDL(dir, c.file));
        EXPECT_FALSE(sdl.SDLLoaded());
        std::string expected = c.expectedStart;
        // Puts the path in place of the two characters "%s". The check for a longer text
        // afterwards demands a reason behind this prefix.
        expected.replace(expected.find("%s"), 2, path);
        EXPECT_EQ(sdl.LastError().substr(0, expected.size()), expected);
        EXPECT_GT(sdl.LastError().size(), expected.size());
    }
}
