// The main window with ten real tasks on an X server, captured for a look.
#include <QDir>
#include <QDragEnterEvent>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QTest>
#include <QUrl>
#include <vector>

#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "QtTestApp.h"
#include "TestMedia.h"
#include "controls/GlimScrollBar.h"
#include "controls/MYPaintBox.h"
#include "controls/Skin.h"
#include "mainwindow/MainWindow.h"
#include "platform/AppPaths.h"
#include "tasklist/TaskListView.h"

TEST(TaskListShot, TenTasks) {
    ravel::test::TestApp(true);
    const QString home = QString::fromStdString(ravel::test::FreshDir("tl_shot_home"));
    // Both variables are set before the window is built, so that settings looked up through them
    // come from a fresh folder and not from the user's own. The folder name ends in a slash, hence
    // the bare ".config".
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + ".config").toUtf8());
    SetSkinProgramFolder(QStringLiteral(RAVEL_PROGRAM_DIR "/"));
    platform::SetProgramFolder(QStringLiteral(RAVEL_PROGRAM_DIR "/"));

    // Each source already carries an option after its "=", so the loop can append ":rate=25" as
    // one more.
    const char* sources[] = {"testsrc2=size=640x360",   "smptebars=size=640x480",
                             "mandelbrot=size=320x240", "rgbtestsrc=size=320x240",
                             "testsrc=size=480x270",    "smptehdbars=size=640x360",
                             "cellauto=size=320x240",   "life=size=320x240:mold=10",
                             "yuvtestsrc=size=352x288", "pal100bars=size=360x288"};
    const char* containers[] = {".mp4", ".mkv", ".avi", ".mov", ".ts"};
    QStringList paths;
    // Containers repeat after five files and lengths after three. For i = 7 the file is
    // tl_shot_7.avi with a tone of 580 Hz and a length of 3 seconds.
    for (int i = 0; i < 10; ++i) {
        const std::string name = "tl_shot_" + std::to_string(i) + containers[i % 5];
        const std::string args = std::string("-f lavfi -i ") + sources[i] +
                                 ":rate=25 -f lavfi -i sine=frequency=" + std::to_string(300 + 40 * i) +
                                 " -t " + std::to_string(2 + i % 3) + " -c:v mpeg4 -q:v 4 -c:a mp2";
        paths << QString::fromStdString(ravel::test::MakeMedia(name, args));
    }

    TMainWindow form;
    ASSERT_FALSE(form.Terminated());
    form.show();
    // The capture reads pixels from the screen, so the window has to be really shown there first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ravel::test::DropFiles(form, paths);
    TMYPaintBox* rows = ravel::test::Child<TMYPaintBox>(&form, "taskRows");
    QMenu* taskMenu = ravel::test::Child<QMenu>(&form, "taskMenu");
    // The lines below address tasks by number, so the test stops here if an import failed.
    ASSERT_EQ(form.Tasks().Count(), 10);

    // A few rows in the states a run leaves them in.
    form.Tasks().SetCurrentIndex(1);
    // These values are written straight into the tasks with no conversion running. The repaint
    // before the capture makes sure that they are drawn.
    form.Tasks().At(0).Progress = 100;
    form.Tasks().At(0).Done = true;
    form.Tasks().At(1).Progress = 46;
    form.Tasks().At(1).ProgressText = "Remaining time: 00:00:07";
    form.Tasks().At(2).TrimOn = true;
    // Clip 2 is generated 4 seconds long, so its trimmed end lies at about 2 seconds.
    form.Tasks().At(2).TrimEndUs = form.Tasks().At(2).DurationUs / 2;
    form.Tasks().At(2).Checked = false;
    form.Tasks().At(3).ProgressText = "Waiting";
    // The pointer rests on the second row's thumbnail: its play overlay lights up, from 80 to
    // 255 in nine steps of the fade's clock, which the test drives.
    TTaskListView& view = form.TaskListView();
    // Has to come before the pointer moves, or the fade could take steps of its own that the loop
    // would miss.
    view.DriveHoverFadeByHand();
    // Rows are 104 pixels high, so y = 164 lies 60 pixels down in the second row.
    QTest::mouseMove(rows, QPoint(70, 104 + 60));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.HoverFading(); }, 5000));
    std::vector<int> levels;
    // The limit of 20 ends the loop if the fade does not finish.
    while (view.HoverFading() && levels.size() < 20) {
        view.StepHoverFade();
        levels.push_back(view.HoverLevel());
    }
    // Each step adds 20 to the 80 at the start. The ninth would reach 260 and is held at 255.
    EXPECT_EQ(levels, (std::vector<int>{100, 120, 140, 160, 180, 200, 220, 240, 255}));
    rows->repaint();
    EXPECT_EQ(ravel::test::Child<TGlimScrollBar>(&form, "taskScrollBar")->MaxHeight(), 10 * 104 + 10);

    const QRect frame = form.geometry();
    // Window 0 is the whole screen, cut to the frame. A popup is a window of its own, and this way
    // the second capture below includes the menu.
    const QImage shot =
        form.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
    ASSERT_EQ(shot.size(), QSize(1000, 650));
    // Saving does not create folders. mkpath also succeeds when the folder is already there.
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(RAVEL_BINARY_DIR "/screenshots")));
    ASSERT_TRUE(shot.save(QStringLiteral(RAVEL_BINARY_DIR "/screenshots/task_list.png")));

    // The list's menu over the third row.
    QTest::mouseClick(rows, Qt::RightButton, {}, QPoint(420, 2 * 104 + 40));
    // Lets the event loop run so that the menu is painted before it is captured.
    QTest::qWait(300);
    ASSERT_TRUE(taskMenu->isVisible());
    const QImage menu =
        form.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
    ASSERT_TRUE(menu.save(QStringLiteral(RAVEL_BINARY_DIR "/screenshots/task_list_menu.png")));
    taskMenu->hide();
}
