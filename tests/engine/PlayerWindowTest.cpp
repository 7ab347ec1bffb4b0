// Pictures in native X windows under Xvfb: the player drawing into a host window (read back
// from the X server) and the encoder's own preview window.
#include <cctype>
#include <cstring>

#include "PlayerSupport.h"
#include "ravel/FFEncode.h"

// Xlib's macros clash with GoogleTest's names: included last, the two it trips on undone.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef None
#undef Bool

using namespace ravel;
using namespace ravel::test;

namespace {

const bool kAudioDriverChosen = (setenv("SDL_AUDIODRIVER", "dummy", 0), true);
// SDL drives X from several threads; Xlib wants to know before its first call.
const bool kXThreads = XInitThreads() != 0;

#if defined(__SANITIZE_ADDRESS__)
// Under the sanitizers SDL draws without OpenGL: Mesa's JIT-compiled code makes the
// sanitizer's unwinder deadlock, and its DRI driver leaks a little each time it is loaded.
const bool kNoGl =
    (setenv("SDL_RENDER_DRIVER", "software", 1), setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1), true);
#endif

struct TRgb {
    int r, g, b;
};

bool IsRed(TRgb c) {
    return c.r > 180 && c.g < 80 && c.b < 80;
}
bool IsBlue(TRgb c) {
    return c.b > 180 && c.r < 80 && c.g < 80;
}
bool IsBlack(TRgb c) {
    return c.r < 30 && c.g < 30 && c.b < 30;
}

// One connection for the whole process: Xvfb resets itself when its last client leaves, and
// a connection opened during the reset fails.
Display* TestDisplay() {
    static Display* d = [] {
        Display* x = nullptr;
        for (int i = 0; i < 50 && !(x = XOpenDisplay(nullptr)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return x;
    }();
    return d;
}

// A plain X window of the test's own, standing for the host widget's native window.
class THostWindow {
public:
    THostWindow(int w, int h) {
        display_ = TestDisplay();
        if (!display_)
            return;
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, static_cast<unsigned>(w),
                                      static_cast<unsigned>(h), 0, 0, 0x00ff00);
        XSelectInput(display_, window_, StructureNotifyMask);
        XMapWindow(display_, window_);
        for (XEvent ev;;) {
            XNextEvent(display_, &ev);
            if (ev.type == MapNotify)
                break;
        }
    }
    ~THostWindow() {
        if (display_) {
            XDestroyWindow(display_, window_);
            XSync(display_, False);
        }
    }
    bool Ok() const { return display_ != nullptr; }
    std::uintptr_t Id() const { return window_; }
    Display* X() const { return display_; }
    void Resize(int w, int h) {
        XResizeWindow(display_, window_, static_cast<unsigned>(w), static_cast<unsigned>(h));
        XSync(display_, False);
    }
    static TRgb PixelOf(Display* d, Window w, int x, int y) {
        XImage* im = XGetImage(d, w, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!im)
            return {-1, -1, -1};
        unsigned long p = XGetPixel(im, 0, 0);
        XDestroyImage(im);
        return {static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff),
                static_cast<int>(p & 0xff)};
    }
    TRgb Pixel(int x, int y) const { return PixelOf(display_, window_, x, y); }

private:
    Display* display_ = nullptr;
    Window window_ = 0;
};

// Serves the player's events until the pixel at (x, y) passes.
bool WaitPixel(const THostWindow& w, int x, int y, bool (*want)(TRgb), int ms = 3000) {
    return PumpUntil([&] { return want(w.Pixel(x, y)); }, ms);
}

std::string Red() {
    return MakeMedia("player_red.mkv", "-f lavfi -i color=c=red:size=320x240:rate=25 -t 4 -c:v mpeg4 -q:v 2");
}

class PlayerWindowTest : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(LoadPlayer());
        ASSERT_TRUE(std::getenv("DISPLAY")) << "needs an X display (Xvfb)";
        player = std::make_unique<TFFPlayer>(&TestSdl());
        rec.Attach(*player);
    }
    std::unique_ptr<TFFPlayer> player;
    TPlayerRecorder rec;
};

// A 4:3 picture in a 480×240 window, for each aspect mode: where the picture is, where the
// black borders are.
TEST_F(PlayerWindowTest, AspectModesPlaceThePictureInTheHostWindow) {
    THostWindow host(480, 240);
    ASSERT_TRUE(host.Ok());
    ASSERT_TRUE(player->Open(Red(), host.Id(), true)) << player->LastError();
    EXPECT_EQ(player->ScreenWidth, 480) << "the surface takes the host window's size";
    EXPECT_EQ(player->ScreenHeight, 240);
    struct Case {
        const char* what;
        float aspect;
        int blackLeft, redFrom, redTo, blackRight; // x positions on the middle row
    };
    const Case cases[] = {
        {"the picture's own 4:3", 0, 40, 90, 390, 440},
        {"a given 1:1", 1.0f, 100, 130, 350, 380},
        {"stretched to the window", -1.0f, -1, 4, 476, -1},
        {"a given 2:1", 2.0f, -1, 4, 476, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        player->SetAspectRatio(c.aspect);
        // Drawn once the centre is red and the mode's own pixel shows.
        EXPECT_TRUE(PumpUntil(
            [&] {
                return IsRed(host.Pixel(240, 120)) &&
                       (c.blackLeft >= 0 ? IsBlack(host.Pixel(c.blackLeft, 120)) : IsRed(host.Pixel(2, 120)));
            },
            3000));
        EXPECT_TRUE(IsRed(host.Pixel(c.redFrom, 120)));
        EXPECT_TRUE(IsRed(host.Pixel(c.redTo, 120)));
        EXPECT_TRUE(IsRed(host.Pixel(240, 120)));
        if (c.blackRight >= 0) {
            EXPECT_TRUE(IsBlack(host.Pixel(c.blackRight, 120)));
        }
    }
    EXPECT_EQ(player->FramesShown(), 1) << "paused: the same picture was drawn again";
    player->Stop(true);
}

// SDL does not follow a window it did not create; RefreshDisplay makes the picture follow.
TEST_F(PlayerWindowTest, ThePictureFollowsAResizedHostWindow) {
    THostWindow host(320, 160);
    ASSERT_TRUE(host.Ok());
    player->SetAspectRatio(-1);
    ASSERT_TRUE(player->Open(Red(), host.Id(), false)) << player->LastError();
    ASSERT_TRUE(WaitPixel(host, 300, 150, IsRed));
    host.Resize(640, 300);
    player->RefreshDisplay();
    EXPECT_TRUE(WaitPixel(host, 630, 290, IsRed));
    EXPECT_TRUE(IsRed(host.Pixel(10, 10)));
    player->Stop(true);
}

// A video hook that changes the bitmap changes the picture that is shown.
TEST_F(PlayerWindowTest, TheVideoHookBitmapIsWhatIsShown) {
    THostWindow host(320, 240);
    ASSERT_TRUE(host.Ok());
    player->SetHookBitsPerPixel(32);
    player->VideoHook = true;
    std::atomic<int> calls{0};
    player->OnVideoHook = [&](TCustomPlayer&, TEngineBitmap& b, std::int64_t, bool& update) {
        for (int y = 0; y < b.Height; ++y)
            for (int x = 0; x < b.Width; ++x) {
                std::uint8_t* p = b.Row(y) + x * 4;
                p[0] = 255; // BGRA: blue
                p[1] = p[2] = 0;
                p[3] = 255;
            }
        update = true;
        ++calls;
    };
    ASSERT_TRUE(player->Open(Red(), host.Id(), true)) << player->LastError();
    EXPECT_TRUE(WaitPixel(host, 160, 120, IsBlue));
    EXPECT_GE(calls, 1);
    player->Stop(true);
}

// The encoder's Preview flag: its own window shows the pictures of the run with their time
// in the caption; once the user closes it, it stays closed for the run.
TEST(EncoderPreviewWindow, ShowsTheRunAndStaysClosedOnceClosed) {
    ASSERT_TRUE(LoadPlayer());
    ASSERT_TRUE(std::getenv("DISPLAY"));
    Display* d = TestDisplay();
    ASSERT_TRUE(d);
    // "hh:mm:ss.mmm"
    auto isCaption = [](const char* name) {
        const char* shape = "00:00:00.000";
        if (std::strlen(name) != std::strlen(shape))
            return false;
        for (std::size_t i = 0; shape[i]; ++i)
            if (shape[i] == '0' ? !std::isdigit(static_cast<unsigned char>(name[i])) : name[i] != shape[i])
                return false;
        return true;
    };
    auto findPreview = [&]() -> Window {
        Window root = DefaultRootWindow(d), parent, *children = nullptr;
        unsigned n = 0;
        Window found = 0;
        if (XQueryTree(d, root, &root, &parent, &children, &n)) {
            for (unsigned i = 0; i < n && !found; ++i) {
                char* name = nullptr;
                XWindowAttributes a{};
                if (XFetchName(d, children[i], &name) && name) {
                    if (isCaption(name) && XGetWindowAttributes(d, children[i], &a) &&
                        a.map_state == IsViewable)
                        found = children[i];
                    XFree(name);
                }
            }
            if (children)
                XFree(children);
        }
        return found;
    };

    TFFEncoder enc;
    ASSERT_TRUE(enc.LoadLibraries("")) << enc.LastErrorMessage();
    enc.SetPreviewSDL(&TestSdl());
    enc.SetPreview(true);
    bool ended = false;
    enc.OnTerminate = [&](TCustomEncoder&, const TTerminateInfo& info) {
        if (info.TaskIndex < 0)
            ended = true;
    };
    TInputOptions in;
    in.Options = " -re"; // at the picture rate, so the run lasts long enough to look at
    int t = enc.AddTask(Red(), &in);
    ASSERT_GE(t, 0) << enc.LastErrorMessage();
    std::string dir = FreshDir("encoder-preview");
    TOutputOptions out;
    out.Options = " -c:v mpeg4 -an";
    ASSERT_GE(enc.SetOutput(t, dir + "out.mkv", &out), 0) << enc.LastErrorMessage();
    enc.StartTask(1);

    Window w = 0;
    ASSERT_TRUE(PumpUntil([&] { return (w = findPreview()) != 0; }, 3000)) << "the preview window opens";
    XWindowAttributes a{};
    XGetWindowAttributes(d, w, &a);
    EXPECT_EQ(a.width, 320) << "at the picture's size";
    EXPECT_EQ(a.height, 240);
    EXPECT_TRUE(PumpUntil([&] { return IsRed(THostWindow::PixelOf(d, w, 160, 120)); }, 2000));

    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &ev);
    XFlush(d);
    EXPECT_TRUE(PumpUntil([&] { return findPreview() == 0; }, 2000)) << "closed by the user";
    PumpFor(600);
    EXPECT_EQ(findPreview(), 0u) << "and not shown again in this run";
    ASSERT_TRUE(PumpUntil([&] { return ended; }, 10000));
    EXPECT_EQ(enc.TaskErrorText(0), "");
}

} // namespace
