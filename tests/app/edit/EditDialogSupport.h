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
