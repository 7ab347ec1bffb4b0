// What the preview and trim tests share: tasks added through the main window, the real
// preview and trim windows opened from the list, the window's picture read back from the X
// server, and flat test clips whose colours say which picture shows.
#pragma once

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QScreen>
#include <QTest>
#include <cstdlib>
#include <functional>

#include "AppTestSupport.h"
#include "TestMedia.h"
#include "controls/VideoPanel.h"

namespace ravel::test {

#if defined(__SANITIZE_ADDRESS__)
// Under the sanitizers SDL draws without OpenGL: Mesa's JIT-compiled code makes the
// sanitizer's unwinder deadlock.
inline const bool kNoGl =
    (setenv("SDL_RENDER_DRIVER", "software", 1), setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1), true);
#endif

// How a picture looks: its colour in the middle, and the bright (subtitle) pixels of the
// lowest fifth and their horizontal extent.
struct TPictureLook {
    QColor centre;
    int bright = 0;      // pixels brighter than any flat test colour
    int brightLeft = -1; // first and last column holding one
    int brightRight = -1;
    int BrightWidth() const { return brightLeft < 0 ? 0 : brightRight - brightLeft + 1; }
};

inline TPictureLook LookAt(const QImage& image) {
    TPictureLook look;
    if (image.isNull())
        return look;
    look.centre = image.pixelColor(image.width() / 2, image.height() * 2 / 5);
    for (int y = image.height() * 4 / 5; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) > 170) {
                ++look.bright;
                if (look.brightLeft < 0 || x < look.brightLeft)
                    look.brightLeft = x;
                look.brightRight = std::max(look.brightRight, x);
            }
    return look;
}

// The screen under a widget (the player draws into native windows: only the X server knows
// what is shown).
inline QImage ScreenOf(QWidget* w) {
    const QPoint at = w->mapToGlobal(QPoint(0, 0));
    return w->screen()->grabWindow(0, at.x(), at.y(), w->width(), w->height()).toImage();
}

inline bool Near(const QColor& a, const QColor& b, int tolerance = 28) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

inline std::string WriteTextFile(const std::string& name, const std::string& text) {
    const std::string path = std::string(RAVEL_TEST_MEDIA_DIR) + "/" + name;
    QDir().mkpath(QStringLiteral(RAVEL_TEST_MEDIA_DIR));
    QFile f(QString::fromStdString(path));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.data(), qint64(text.size()));
    return path;
}

// A clip of one flat colour with a tone; every picture a key picture, so a seek lands on
// the picture asked for.
inline std::string FlatClip(const std::string& name, const char* colour, double seconds, int rate = 25,
                            const char* container = "mkv") {
    const std::string s = std::to_string(seconds);
    return MakeMedia(name + "." + container,
                     std::string("-f lavfi -i color=c=") + colour +
                         ":size=320x240:rate=" + std::to_string(rate) + ":duration=" + s +
                         " -f lavfi -i sine=frequency=440:sample_rate=44100:duration=" + s +
                         " -c:v mpeg4 -q:v 3 -g 1 -c:a aac -shortest");
}

class TPreviewFixture : public TMainWindowTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(std::getenv("DISPLAY")) << "needs an X display (Xvfb)";
        PrepareFolders(true, true);
        StartWindow(true);
        ASSERT_TRUE(TVideoPanel::NativeDrawing());
    }

    // Adds a file through the add dialog; it becomes the current task.
    void Add(const std::string& file) {
        const int before = Tasks().Count();
        const QStringList paths{QString::fromStdString(file)};
        window->Importer().OpenFilesDialog = [paths] { return paths; };
        window->Importer().ImportFiles({}, false);
        ASSERT_EQ(Tasks().Count(), before + 1);
        Tasks().SetCurrentIndex(before);
        Task(before).Checked = true;
    }

    // The row's "Add subtitle" with the given file, through the row's choice list.
    void AddSubtitle(int row, const std::string& file) {
        window->TaskListView().OpenSubtitleDialog = [file] { return QString::fromStdString(file); };
        QTest::mouseClick(Rows(), Qt::LeftButton, {}, QPoint(350, 104 * row - ScrollBar()->Position() + 100));
        auto* list = Child<QListWidget>(window.get(), "trackChoice");
        ASSERT_TRUE(list && list->isVisible());
        const int entry = list->count() - 1;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(entry)).center());
    }

    // Opens the dialog of class T the way trigger does (modally) and runs body in it; the
    // dialog is closed afterwards unless body closed it.
    template <class T> void RunIn(const std::function<void()>& trigger, const std::function<void(T&)>& body) {
        bool ran = false;
        OnNextWindow<T>([&](T& d) {
            ran = true;
            body(d);
            if (d.isVisible())
                d.reject();
        });
        trigger();
        EXPECT_TRUE(ran) << "the window did not open";
    }
};

} // namespace ravel::test
