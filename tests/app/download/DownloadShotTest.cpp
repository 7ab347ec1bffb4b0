// The download windows on an X server, captured for a look: the add-download dialog fresh and
// after an analysis, the main list with a download in progress, and the downloaded videos window.
#include <QScreen>

#include "DownloadTestSupport.h"
#include "download/DownloadFileDialog.h"

namespace {

using namespace ravel::test;

// Runs one scripted session on a real screen and saves a PNG of three windows on the way. The
// fixture's dialog, server and task list carry the state from step to step, so the order matters:
// each analysis builds a new dialog, and each download starts from the dialog open at that time.
class DownloadShot : public TDownloadTest {
protected:
    void SetUp() override {
        // Must come before the base SetUp, which passes it on when it prepares the folders and
        // starts the window.
        native = true;
        TDownloadTest::SetUp();
        QDir().mkpath(RAVEL_SCREENSHOT_DIR);
    }
    static void Capture(QWidget* w, const char* name) {
        QTest::qWait(300); // fades settle
        const QRect g = w->frameGeometry();
        const QImage shot = w->screen()->grabWindow(0, g.x(), g.y(), g.width(), g.height()).toImage();
        ASSERT_FALSE(shot.isNull());
        ASSERT_TRUE(shot.save(QString(RAVEL_SCREENSHOT_DIR "/") + name + ".png"));
    }
};

TEST_F(DownloadShot, TheDownloadWindows) {
    const QByteArray data = clip;
    server->Route("/slow.mp4", [data](const THttpRequest& q) {
        THttpReply r = THttpReply::Ranged(q, data);
        r.PieceSize = 512;
        r.PieceDelayMs = 60;
        return r;
    });
    OfferLinks(
        {{"mp4, 720p", "/slow.mp4"}, {"webm, 480p", "/files/clip.mp4"}, {"3gp, 144p", "/files/clip.mp4?s"}});
    // Fresh: the stand-in picture and the Download button still disabled.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&AddDialog()));
    Capture(dialog.get(), "download_new");
    ASSERT_TRUE(Analyze(FirstSitePage()));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    Capture(dialog.get(), "download_add");

    const int finished = Download(1);
    ASSERT_TRUE(Finish(finished));
    ASSERT_TRUE(Analyze(FirstSitePage()));
    const int running = Download(0);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return TaskOf(running) && TaskOf(running)->DownloadPercent >= 15; }, 20000));
    Capture(&Window(), "download_row");
    Window().Downloads().Cancel(running);

    QFile other(Folder() + "Another_clip0.mp4");
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write(clip);
    other.close();
    TDownloadFileDialog files(Window(), Window().DownloadServices(), &Window());
    QSignalSpy scanned(&files, &TDownloadFileDialog::ScanFinished);
    files.show();
    ASSERT_TRUE(scanned.wait(20000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&files));
    ASSERT_EQ(files.Count(), 2);
    Capture(&files, "download_files");
}

} // namespace
