// The DVD import's windows on an X server, captured for a look: the load question, the
// progress window and the list holding a disc's titles.
#include <QDir>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "DvdTestDiscs.h"
#include "TestMedia.h"
#include "core/Settings.h"
#include "dvd/DvdImport.h"
#include "dvd/DvdLoadDialog.h"
#include "dvd/DvdProgressDialog.h"
#include "mainwindow/MainWindow.h"

namespace {

// Grabs the area from the screen (window id 0) instead of rendering the widget, so the picture
// shows what the X server displays, after 200 ms for painting to settle. The size check needs a
// device pixel ratio of 1. A failed ASSERT leaves only this function; the calling test goes on.
void Save(QWidget& w, const char* name) {
    QTest::qWait(200);
    const QRect frame = w.geometry();
    const QImage shot =
        w.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
    ASSERT_EQ(shot.size(), w.size());
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(RAVEL_BINARY_DIR "/screenshots")));
    ASSERT_TRUE(shot.save(QStringLiteral(RAVEL_BINARY_DIR "/screenshots/") + name));
}

class DvdShot : public ravel::test::TMainWindowTest {};

TEST_F(DvdShot, LoadQuestionProgressAndTitles) {
    PrepareFolders(true, true);
    StartWindow(true);
    // An empty device folder and a mount table that does not exist keep the machine's own drives
    // out of the test; the disc comes in through DVDPlaces.
    window->DvdImport().Places.DeviceFolder = QString::fromStdString(ravel::test::FreshDir("dvdshot-dev"));
    window->DvdImport().Places.MountTable = QStringLiteral("/nonexistent/mounts");
    WriteSetting(setting::DVDPlaces, QString::fromStdString(ravel::test::DvdDiscFolder()));

    // Both handlers are set before the click, because the two dialogs come and go while it runs;
    // progressShot is checked straight after it.
    ravel::test::OnNextWindow<TDvdLoadDialog>([](TDvdLoadDialog& d) {
        Save(d, "dvd_load.png");
        d.accept();
    });
    bool progressShot = false;
    ravel::test::OnNextWindow<TDvdProgressDialog>([&](TDvdProgressDialog& d) {
        d.SetText(QStringLiteral("Add Title: 1 / 2"));
        d.SetRange(2);
        d.SetPosition(1);
        Save(d, "dvd_progress.png");
        progressShot = true;
    });
    ravel::test::Click(Button("addDvdButton"));
    EXPECT_TRUE(progressShot);
    ASSERT_EQ(Tasks().Count(), 2);
    window->TaskListView().Repaint();
    Save(*window, "dvd_titles.png");
}

} // namespace
