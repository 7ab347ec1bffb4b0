// The main window with generated media in its list, and the information dialog opened for
// its current task through the list's context-menu command.
#pragma once

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "AppPaths.h"
#include "Form_INFO.h"
#include "Form_Tips.h"
#include "Ostrelin.h"
#include "QtTestApp.h"
#include "Skin.h"
#include "TestMedia.h"

namespace ravel::test {

// Drops paths on the window; a message shown meanwhile is answered and fails the test.
inline void DropWithoutMessages(TOstrelin& form, const QStringList& paths) {
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [] {
        if (Form_Tips().isVisible()) {
            ADD_FAILURE() << "message while adding: " << Form_Tips().Text().toStdString();
            Form_Tips().done(TForm_Tips::ResultOK);
        }
    });
    answer.start(20);
    ravel::test::DropFiles(form, paths);
}

struct TInfoRun {
    bool filled = false;    // the dialog showed with its boxes filled
    bool tipsShown = false; // a message dialog appeared meanwhile
    bool timedOut = false;
    int result = -1;
};

// Opens the dialog for the current task; while it shows with its facts, whileShown runs and
// must close it (else it is closed after a few seconds and timedOut is set).
inline TInfoRun OpenInfo(TOstrelin& form, const std::function<void(TForm_INFO&)>& whileShown) {
    TInfoRun run;
    TForm_INFO& info = Form_INFO();
    info.Edit1->clear();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (Form_Tips().isVisible()) {
            run.tipsShown = true;
            Form_Tips().done(TForm_Tips::ResultCancel);
        }
        if (info.isVisible() && !info.Edit1->text().isEmpty() && !run.filled) {
            run.filled = true;
            whileShown(info);
        }
    });
    poll.start(10);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        run.timedOut = true;
        info.reject();
    });
    guard.start(8000);
    form.SourceFileInformation1->trigger();
    run.result = info.result();
    return run;
}

// A main window whose folders live in a fresh home.
class InfoWindow : public ::testing::Test {
protected:
    void StartWindow(bool native) {
        TestApp(native);
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        const QString home = QString::fromStdString(FreshDir("info_home_" + name));
        qputenv("HOME", home.toUtf8());
        qputenv("XDG_CONFIG_HOME", (home + ".config").toUtf8());
        const QString program = QString::fromStdString(FreshDir("info_program_" + name));
        QFile::copy(QStringLiteral(RAVEL_PROGRAM_DIR "/format.dat"), program + "format.dat");
        platform::SetProgramFolder(program);
        SetSkinProgramFolder(QStringLiteral(RAVEL_PROGRAM_DIR "/"));
        form = std::make_unique<TOstrelin>();
        ASSERT_FALSE(form->Terminated());
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    void SetUp() override { StartWindow(false); }
    void TearDown() override {
        form.reset();
        platform::SetProgramFolder({});
    }
    std::unique_ptr<TOstrelin> form;
};

// An MP4 with one video and two audio languages that differ in rate and channels.
inline std::string TwoLanguageMp4() {
    return MakeMedia(
        "info_twolang.mp4",
        "-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=frequency=440:sample_rate=44100 "
        "-f lavfi -i sine=frequency=660:sample_rate=22050 -t 3 -map 0 -map 1 -map 2 "
        "-c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -ac:a:1 2 "
        "-metadata:s:a:0 language=eng -metadata:s:a:1 language=fre");
}

} // namespace ravel::test
