// The main window with generated clips in its list and the crop or effects dialog opened
// for the current task through the list's edit request, as a click on a row's icon does.
#pragma once

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <functional>

#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "TestMedia.h"
#include "controls/GlimButton.h"
#include "edit/CropDialog.h"
#include "edit/EffectsDialog.h"
#include "edit/PictureView.h"

namespace ravel::test {

// testsrc2 clips: colour bars and moving shapes, so every part of the picture differs.
inline std::string EditClip(const std::string& size, double seconds = 3) {
    return MakeMedia("edit-" + size + "-" + std::to_string(int(seconds * 10)) + ".mkv",
                     "-f lavfi -i testsrc2=size=" + size + ":rate=25:duration=" + std::to_string(seconds) +
                         " -c:v mpeg4 -q:v 3");
}

// A phone's clip: 320x180 stored in four coloured quarters (red top left, blue top right,
// green bottom left, white bottom right) and marked rotate=90, which the libraries (and the
// ffmpeg tool) show turned a quarter counterclockwise: 180x320 with blue top left, white
// top right, red bottom left and green bottom right.
inline std::string TurnedQuarters() {
    const std::string stored =
        MakeMedia("edit-quarters.mkv",
                  "-f lavfi -i color=c=black:size=320x180:rate=25:duration=2 -vf \"format=rgb24,"
                  "geq=r='if(lt(Y,90),if(lt(X,160),255,0),if(lt(X,160),0,255))':g='if(lt(Y,90),0,255)'"
                  ":b='if(lt(X,160),0,255)'\" -c:v mpeg4 -q:v 2");
    return MakeMedia("edit-quarters-turned.mov", "-i " + stored + " -c copy -metadata:s:v:0 rotate=90");
}

// The colour nearest to c of red, green, blue and white ("?" for none near).
inline char Colour(QRgb c) {
    const int r = qRed(c) > 160, g = qGreen(c) > 160, b = qBlue(c) > 160;
    const int dark = (qRed(c) < 90) + (qGreen(c) < 90) + (qBlue(c) < 90);
    if (r && g && b)
        return 'w';
    if (r + g + b == 1 && dark == 2)
        return r ? 'r' : (g ? 'g' : 'b');
    return '?';
}

// The colours at the middles of a picture's quarters: top left, top right, bottom left,
// bottom right.
inline std::string Quarters(const QImage& p) {
    const int w = p.width(), h = p.height();
    return {Colour(p.pixel(w / 4, h / 4)), Colour(p.pixel(3 * w / 4, h / 4)),
            Colour(p.pixel(w / 4, 3 * h / 4)), Colour(p.pixel(3 * w / 4, 3 * h / 4))};
}

// The built program's old-film clip, beside a test's program folder as the build puts it.
inline void CopyFilmClip(const QString& programFolder) {
    QDir().mkpath(programFolder + "Data");
    ASSERT_TRUE(QFile::copy(RAVEL_PROGRAM_DIR "/Data/oldfilm.dat", programFolder + "Data/oldfilm.dat"));
}

inline TPictureView* View(QWidget& d, const char* name) {
    return Child<TPictureView>(&d, name);
}

inline void Press(QWidget& d, const char* name) {
    QTest::mouseClick(Child<TGlimButton>(&d, name), Qt::LeftButton);
}

// Drags with the left button over a view, from one point to another (view pixels).
inline void Drag(TPictureView* view, QPoint from, QPoint to) {
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(view, (from + to) / 2);
    QTest::mouseMove(view, to);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, to);
}

class EditDialogTest : public TMainWindowTest {
protected:
    void SetUp() override { StartWindow(); }

    void Add(const std::string& file) {
        const QStringList paths{QString::fromStdString(file)};
        window->Importer().OpenFilesDialog = [paths] { return paths; };
        const int before = Tasks().Count();
        window->Importer().ImportFiles({}, false);
        ASSERT_EQ(Tasks().Count(), before + 1);
        Tasks().SetCurrentIndex(Tasks().Count() - 1);
    }

    // Opens the dialog (kind 1 crop, 2 effects) for the current task; act runs once it has
    // drawn its first picture (or, with loaded false, once it shows) and must close it.
    // Returns the dialog's result, -1 when it never showed.
    template <class D> int Open(int kind, const std::function<void(D&)>& act, bool loaded = true) {
        int result = -1;
        QPointer<D> seen;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            D* d = VisibleWindow<D>();
            if (!d || seen)
                return;
            seen = d;
            QObject::connect(d, &QDialog::finished, [&result](int r) { result = r; });
            if (loaded) {
                EXPECT_TRUE(QTest::qWaitFor([d] { return d->Loaded(); }, 10000)) << "never loaded";
            }
            act(*d);
            if (seen && seen->isVisible()) {
                ADD_FAILURE() << "the dialog stayed open";
                seen->done(0);
            }
        });
        poll.start(20);
        emit window->TaskListView().EditRequested(kind);
        return result;
    }
};

} // namespace ravel::test
