/*
 * Runs the main window through start-up, task handling, closing and dragging, and checks what it
 * leaves on disk and on screen. Each test points HOME at a folder of its own and then builds a
 * TMainWindow, whose constructor prepares the data folder, reads the settings and loads the engine
 * libraries. The environment, the program folder and the loaded libraries are shared by the whole
 * process, so they must be set before the window is built. Message boxes are answered by a reply
 * arranged before the step that opens them.
 */
#include "mainwindow/MainWindow.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "QtTestApp.h"
#include "TestMedia.h"
#include "controls/GlimButton.h"
#include "core/Settings.h"
#include "dialogs/MessageDialog.h"
#include "platform/AppPaths.h"
#include "platform/IniFile.h"
#include "ravel/FFLoad.h"

namespace {

// Kept in name order, because it is compared as a list with the sorted result of SubFolders().
const QStringList kSubFolders = {"Download_Videos", "MergeVideo", "OutputPicture", "OutputVideo", "Subtitle"};

using ravel::test::AnswerNextMessage;
using ravel::test::Child;
using ravel::test::FreshHome;

// Lists folders only, so files such as the copied format.dat do not count.
QStringList SubFolders(const QString& folder) {
    return QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

QString OutputFolderText(TMainWindow& form) {
    return Child<QLineEdit>(&form, "outputFolderEdit")->text();
}

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ravel::test::TestApp();
        // One program folder per test: the tests run in parallel processes.
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // The test's name is part of the folder name, which keeps parallel runs from writing into
        // each other's files.
        platform::SetProgramFolder(QString::fromStdString(ravel::test::FreshDir("main_program_" + name)));
        // The start-up reads the shipped profile catalogue beside the program.
        QFile::copy(RAVEL_PROGRAM_DIR "/format.dat", platform::ProgramFolder() + "format.dat");
    }
    void TearDown() override { platform::SetProgramFolder({}); }
};

} // namespace

TEST_F(MainWindow, FirstStartCreatesTheFiveFoldersLaterStartsNone) {
    const QString data = FreshHome("main_home_first");
    {
        // The inner scope destroys this window before the folders are changed, so the next one is
        // a genuine second start.
        TMainWindow form;
        ASSERT_FALSE(form.Terminated());
        EXPECT_EQ(DataFolder(), data);
        EXPECT_EQ(SubFolders(data), kSubFolders);
        EXPECT_EQ(OutputFolderText(form), data + "OutputVideo/");
        EXPECT_EQ(form.Tasks().CurrentIndex(), -1);
        EXPECT_EQ(form.Catalogue().CurrentProfile(), 0);
    }
    // Folders removed between runs stay removed; without OutputVideo the program folder is the output.
    ASSERT_TRUE(QDir(data + "OutputVideo").removeRecursively());
    // Only two of the five folders go. The data folder itself stays, and that is what tells a
    // later start not to create the set again.
    ASSERT_TRUE(QDir(data + "Subtitle").removeRecursively());
    {
        TMainWindow form;
        EXPECT_EQ(SubFolders(data), QStringList({"Download_Videos", "MergeVideo", "OutputPicture"}));
        EXPECT_EQ(OutputFolderText(form), platform::ProgramFolder());
    }
    // A stored output folder and default profile win over the defaults.
    ASSERT_TRUE(platform::IniWriteString(data + "Se001.ini", "Setup", "OutputDIR", "/srv/videos/"));
    // Both values must be in the file before the window is built, since they are read during
    // start-up.
    ASSERT_TRUE(platform::IniWriteInt(data + "Se001.ini", "ProFiles", "Default", 5));
    TMainWindow form;
    EXPECT_EQ(OutputFolderText(form), "/srv/videos/");
    EXPECT_EQ(form.Catalogue().CurrentProfile(), 5);
}

TEST_F(MainWindow, UncreatableDataFolderFallsBackToTheProgramFolder) {
    const QString home = QString::fromStdString(ravel::test::FreshDir("main_home_blocked"));
    // With a plain file called Documents in the way, no folder can be made beneath that path,
    // whatever rights the user has.
    QFile blocker(home + "Documents"); // a file where the folder should be
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + ".config").toUtf8());
    TMainWindow form;
    EXPECT_EQ(DataFolder(), platform::ProgramFolder());
    // The fallback uses the program folder as it is and does not create the five folders in it.
    EXPECT_TRUE(SubFolders(platform::ProgramFolder()).isEmpty());
}

TEST_F(MainWindow, BrokenEngineLibraryEndsTheStartWithCode001) {
    FreshHome("main_home_broken");
    // Libraries loaded by an earlier test in this process would let the start succeed without
    // opening the junk file.
    ravel::FFLoader().UnloadLibs(ravel::EncoderLibs);
    const QString program = platform::ProgramFolder();
    ASSERT_TRUE(QDir().mkpath(program + "Data"));
    // The loader supplies the file name, so the junk file carries exactly the name it will look
    // for.
    QFile junk(program + "Data/" +
               QString::fromStdString(ravel::FFLoader().LibraryFileName(ravel::libAVCodec)));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a library");
    junk.close();
    QString shown;
    // The message appears inside the constructor, so the answer has to be arranged before the
    // window is built.
    AnswerNextMessage(TMessageDialog::ResultOK, &shown);
    TMainWindow form;
    EXPECT_TRUE(form.Terminated());
    EXPECT_EQ(shown, "Initialization failed, please reinstall! Code=001");
    EXPECT_FALSE(ravel::FFLoader().LibsLoaded(ravel::EncoderLibs));
}

TEST_F(MainWindow, ExitEmptiesTheMergeFolderOnly) {
    const QString data = FreshHome("main_home_exit");
    // Held by pointer so that reset() can play the program's exit in the middle of the test.
    auto form = std::make_unique<TMainWindow>();
    const QString merge = data + "MergeVideo/";
    // The dot file shows that hidden files are removed too.
    for (const char* name : {"temp1.mp4", "temp2.wav", ".hidden"}) {
        QFile f(merge + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir(merge).mkpath("keep/inner"));
    QFile(merge + "keep/inner/x").open(QIODevice::WriteOnly);
    auto task = std::make_unique<TTask>();
    task->Parts.push_back(std::make_unique<TTask>());
    form->Tasks().Append(std::move(task));
    form.reset();
    // Without QDir::Hidden a leftover dot file would not be listed and the check would pass
    // wrongly.
    EXPECT_EQ(QDir(merge).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"keep"}));
    EXPECT_TRUE(QFile::exists(merge + "keep/inner/x"));
}

TEST_F(MainWindow, RemovingTasksKeepsTheCurrentTask) {
    FreshHome("main_home_tasks");
    TMainWindow form;
    struct Case {
        // Removing a task before the current one shifts the index: with 2 current, removing 0
        // gives 1. Removing the current task gives -1, removing a later one changes nothing, and
        // index 9 of four tasks is ignored.
        int current, removed, expectCurrent;
    } cases[] = {{2, 0, 1}, {2, 2, -1}, {2, 3, 2}, {-1, 1, -1}, {0, 9, 0}};
    for (const Case& c : cases) {
        TTaskListModel& tasks = form.Tasks();
        tasks.Clear();
        for (int i = 0; i < 4; ++i) {
            auto t = std::make_unique<TTask>();
            // Each task is named after its first position, so the name shows whether the same task
            // is still current after the index has shifted.
            t->OutputName = QString::number(i);
            tasks.Append(std::move(t));
        }
        tasks.SetCurrentIndex(c.current);
        const QString currentName = tasks.Current() ? tasks.Current()->OutputName : QString();
        tasks.Remove(c.removed);
        EXPECT_EQ(tasks.CurrentIndex(), c.expectCurrent) << c.current << " " << c.removed;
        if (c.expectCurrent >= 0) {
            ASSERT_NE(tasks.Current(), nullptr);
            EXPECT_EQ(tasks.Current()->OutputName, currentName);
        }
    }
}

TEST_F(MainWindow, StartDaysAreCountedNotCalendarDays) {
    FreshHome("main_home_days");
    // No window is built here, so the data folder for the settings file has to be prepared by
    // hand.
    PrepareDataFolder();
    const QDate d0(2026, 3, 1);
    // Autoupdata 1 (7 days): seven distinct start days, however far apart, make the check due.
    struct Start {
        // Repeated offsets are second starts on the same day and do not count. The distinct days
        // 0, 1, 40, 41, 90, 200 and 201 make seven, so 201 is due.
        int dayOffset;
        bool due;
    } starts[] = {{0, false},  {0, false},   {1, false},   {40, false}, {41, false}, {41, false},
                  {90, false}, {200, false}, {200, false}, {201, true}, {202, false}};
    for (const Start& s : starts)
        EXPECT_EQ(CountStartDay(d0.addDays(s.dayOffset), UpdateIntervalDays(1)), s.due) << s.dayOffset;
    // The count began again after the due day, so day 202 alone leaves 1.
    EXPECT_EQ(platform::IniReadInt(SettingsFile(), "Setup", "Date_count", -1), 1);
    EXPECT_EQ(platform::IniReadString(SettingsFile(), "Setup", "Date"),
              d0.addDays(202).toString("yyyy-MM-dd"));
    // Every day: each new day is due, a second start that day is not.
    EXPECT_TRUE(CountStartDay(d0.addDays(300), UpdateIntervalDays(0)));
    EXPECT_FALSE(CountStartDay(d0.addDays(300), UpdateIntervalDays(0)));
    EXPECT_TRUE(CountStartDay(d0.addDays(301), UpdateIntervalDays(0)));
    EXPECT_EQ(UpdateIntervalDays(2), 30);
}

TEST_F(MainWindow, FirstShowRunsTheAutomaticUpdateCheckOnce) {
    const QString data = FreshHome("main_home_show");
    struct Case {
        const char* updata;
        int expectChecks;
    } cases[] = {{"1", 1}, {"0", 0}};
    for (const Case& c : cases) {
        PrepareDataFolder();
        const QString ini = SettingsFile();
        // Yesterday's date with a count of 6 makes today the seventh start day. Both are written
        // anew for each case, because the previous round stored today's date.
        platform::IniWriteString(ini, "Setup", "Date",
                                 QDate::currentDate().addDays(-1).toString("yyyy-MM-dd"));
        platform::IniWriteInt(ini, "Setup", "Date_count", 6);
        platform::IniWriteString(ini, "Setup", "Updata", c.updata);
        TMainWindow form;
        std::vector<bool> calls;
        // The check runs on the first show, so the callback must be in place before it.
        form.UpdateCheck = [&calls](bool automatic) { calls.push_back(automatic); };
        form.show();
        form.hide();
        // A second show in the same run must not start the check again.
        form.show();
        EXPECT_EQ(int(calls.size()), c.expectChecks) << c.updata;
        if (!calls.empty()) {
            EXPECT_TRUE(calls[0]);
        }
        // The count returns to 0 in both cases: switching the check off stops the call, not the
        // counting of days.
        EXPECT_EQ(platform::IniReadInt(ini, "Setup", "Date_count", -1), 0);
    }
}

TEST_F(MainWindow, FrameButtonsAndClosing) {
    FreshHome("main_home_frame");
    TMainWindow form;
    form.show();
    EXPECT_EQ(form.size(), QSize(1000, 650));
    TGlimButton* close = Child<TGlimButton>(&form, "closeButton");
    EXPECT_EQ(Child<TGlimButton>(&form, "minimizeButton")->geometry(), QRect(923, 1, 40, 26));
    EXPECT_EQ(close->geometry(), QRect(963, 1, 32, 26));
    // The mask is the window's shape, so the corner point lies outside it and the centre inside.
    EXPECT_FALSE(form.mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(form.mask().contains(QPoint(500, 325)));

    // A running conversion asks first; Cancel keeps the window.
    Child<TGlimButton>(&form, "cancelButton")->show();
    QString asked;
    AnswerNextMessage(TMessageDialog::ResultCancel, &asked);
    QTest::mouseClick(close, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(asked, "Conversion in progress, are you sure exit?");
    EXPECT_TRUE(form.isVisible());
    // The button is still visible, so the second click asks again and needs an answer of its own.
    AnswerNextMessage(TMessageDialog::ResultOK, nullptr);
    QTest::mouseClick(close, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(form.isVisible());
}

TEST_F(MainWindow, DraggingTheBackgroundMovesTheWindowButNotWithTheRightButton) {
    FreshHome("main_home_drag");
    TMainWindow form;
    form.move(100, 100);
    form.show();
    QWidget* back = Child<QWidget>(&form, "mainBackground");
    struct Case {
        Qt::MouseButton button;
        // The pointer goes from (500, 60) to (540, 90), a step of 40 and 30, which takes the
        // window from (100, 100) to (140, 130).
        QPoint expect;
    } cases[] = {{Qt::RightButton, QPoint(100, 100)}, {Qt::LeftButton, QPoint(140, 130)}};
    for (const Case& c : cases) {
        // Each case starts from the same place, so one drag cannot affect the next.
        form.move(100, 100);
        QTest::mousePress(back, c.button, {}, QPoint(500, 60));
        // A move event has no button of its own; the held one goes in the buttons argument, where
        // the drag code can see it.
        QMouseEvent move(QEvent::MouseMove, QPointF(540, 90), back->mapToGlobal(QPointF(540, 90)),
                         Qt::NoButton, c.button, {});
        QApplication::sendEvent(back, &move);
        QTest::mouseRelease(back, c.button, {}, QPoint(540, 90));
        EXPECT_EQ(form.pos(), c.expect) << c.button;
    }
}
