// The main window with generated media in its list, and the information dialog opened for
// its current task through the list's context-menu command.
#pragma once

#include <QAction>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <functional>

#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "QtTestApp.h"
#include "TestMedia.h"
#include "tasklist/SourceInfoDialog.h"

namespace ravel::test {

// Drops paths on the window; a message shown meanwhile is answered and fails the test.
inline void DropWithoutMessages(TMainWindow& form, const QStringList& paths) {
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [] {
        if (TMessageDialog* d = VisibleWindow<TMessageDialog>()) {
            ADD_FAILURE() << "message while adding: " << d->Text().toStdString();
            d->done(TMessageDialog::ResultOK);
        }
    });
    answer.start(20);
    DropFiles(form, paths);
}

struct TInfoRun {
    bool filled = false;    // the dialog showed with its boxes filled
    bool tipsShown = false; // a message dialog appeared meanwhile
    bool timedOut = false;
    int result = -1;
};

inline QLineEdit* InfoBox(TSourceInfoDialog& d, const char* name) {
    return Child<QLineEdit>(&d, name);
}

// Opens the dialog for the current task; while it shows with its facts, whileShown runs and
// must close it (else it is closed after a few seconds and timedOut is set).
inline TInfoRun OpenInfo(TMainWindow& form, const std::function<void(TSourceInfoDialog&)>& whileShown) {
    TInfoRun run;
    QPointer<TSourceInfoDialog> seen;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (TMessageDialog* d = VisibleWindow<TMessageDialog>()) {
            run.tipsShown = true;
            d->done(TMessageDialog::ResultCancel);
        }
        TSourceInfoDialog* info = VisibleWindow<TSourceInfoDialog>();
        if (info && !seen) {
            seen = info;
            QObject::connect(info, &QDialog::finished, [&run](int result) { run.result = result; });
        }
        if (info && !InfoBox(*info, "nameEdit")->text().isEmpty() && !run.filled) {
            run.filled = true;
            whileShown(*info);
        }
    });
    poll.start(10);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        run.timedOut = true;
        if (seen)
            seen->reject();
    });
    guard.start(8000);
    Child<QAction>(&form, "sourceInfoAction")->trigger();
    // A dialog that closed itself before the poll saw it was rejected.
    if (run.result == -1)
        run.result = QDialog::Rejected;
    return run;
}

// The shared window fixture for the information dialog tests.
class InfoWindow : public TMainWindowTest {
protected:
    void SetUp() override { StartWindow(false); }
    TMainWindow* form = nullptr;
    void StartWindow(bool native) {
        TMainWindowTest::StartWindow(native);
        form = window.get();
    }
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
