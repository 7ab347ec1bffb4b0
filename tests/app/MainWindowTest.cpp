/*
 * Starts the real main window against throwaway home and program folders and checks what it leaves
 * on disk, in its settings and in its task list. The environment and the program folder have to be
 * set before the window is built, because construction already picks the data folder, reads
 * settings and loads the engine. Some tests build the window more than once on the same home to
 * compare a first start with later ones. Messages that block are answered by a polling timer armed
 * beforehand.
 */
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "AppPaths.h"
#include "Form_Tips.h"
#include "GlimButton.h"
#include "IniFile.h"
#include "Ostrelin.h"
#include "QtTestApp.h"
#include "Setup.h"
#include "TestMedia.h"
#include "ravel/FFLoad.h"

namespace {

// Kept in name order, because SubFolders sorts by name and the lists are compared entry by entry.
const QStringList kSubFolders = {"Download_Videos", "MergeVideo", "OutputPicture", "OutputVideo", "Subtitle"};

// A fresh home whose Documents folder does not exist yet; returns the expected data folder.
QString FreshHome(const char* name) {
    // FreshDir's path is joined without a separator, so it must end in a slash. The config folder
    // moves into the new home and a Documents setting from the caller's environment is dropped, so
    // the expected path depends on this home alone.
    const QString home = QString::fromStdString(ravel::test::FreshDir(name));
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + ".config").toUtf8());
    qunsetenv("XDG_DOCUMENTS_DIR");
    return home + "Documents/Tarnwick/Ravelstone/";
}

QStringList SubFolders(const QString& folder) {
    return QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

// Answers the next message dialog with result and hands back its text.
void AnswerNextTips(int result, QString* text) {
    // The message opens later, inside a blocking call, so a repeating timer looks for it every 10
    // ms and removes itself after one answer. If no message comes it stays armed and would answer
    // a later one, so text must outlive it.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, result, text] {
        TForm_Tips& tips = Form_Tips();
        if (!tips.isVisible())
            return;
        if (text)
            *text = tips.Text();
        tips.done(result);
        poll->deleteLater();
    });
    poll->start(10);
}

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ravel::test::TestApp();
        // One program folder per test: the tests run in parallel processes.
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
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
        TOstrelin form;
        ASSERT_FALSE(form.Terminated());
        EXPECT_EQ(DataFolder(), data);
        EXPECT_EQ(SubFolders(data), kSubFolders);
        EXPECT_EQ(form.Edit1->text(), data + "OutputVideo/");
        EXPECT_EQ(form.CurrentIndex, -1);
        EXPECT_EQ(form.CurrentProfile, 0);
    }
    // Folders removed between runs stay removed; without OutputVideo the program folder is the output.
    ASSERT_TRUE(QDir(data + "OutputVideo").removeRecursively());
    ASSERT_TRUE(QDir(data + "Subtitle").removeRecursively());
    {
        // The data folder itself still exists, so this counts as a later start and the two removed
        // subfolders are not made again.
        TOstrelin form;
        EXPECT_EQ(SubFolders(data), QStringList({"Download_Videos", "MergeVideo", "OutputPicture"}));
        EXPECT_EQ(form.Edit1->text(), platform::ProgramFolder());
    }
    // A stored output folder and default profile win over the defaults.
    ASSERT_TRUE(platform::IniWriteString(data + "Se001.ini", "Setup", "OutputDIR", "/srv/videos/"));
    ASSERT_TRUE(platform::IniWriteInt(data + "Se001.ini", "ProFiles", "Default", 5));
    TOstrelin form;
    EXPECT_EQ(form.Edit1->text(), "/srv/videos/");
    EXPECT_EQ(form.CurrentProfile, 5);
}

TEST_F(MainWindow, UncreatableDataFolderFallsBackToTheProgramFolder) {
    const QString home = QString::fromStdString(ravel::test::FreshDir("main_home_blocked"));
    QFile blocker(home + "Documents"); // a file where the folder should be
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + ".config").toUtf8());
    TOstrelin form;
    EXPECT_EQ(DataFolder(), platform::ProgramFolder());
    // The fallback must not scatter the five subfolders beside the program.
    EXPECT_TRUE(SubFolders(platform::ProgramFolder()).isEmpty());
}

TEST_F(MainWindow, BrokenEngineLibraryEndsTheStartWithCode001) {
    FreshHome("main_home_broken");
    // The loader is shared by the whole process; encoder libraries still loaded from an earlier
    // window would keep the broken file from being tried.
    ravel::FFLoader().UnloadLibs(ravel::EncoderLibs);
    const QString program = platform::ProgramFolder();
    ASSERT_TRUE(QDir().mkpath(program + "Data"));
    QFile junk(program + "Data/" +
               QString::fromStdString(ravel::FFLoader().LibraryFileName(ravel::libAVCodec)));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a library");
    junk.close();
    QString shown;
    AnswerNextTips(TForm_Tips::ResultOK, &shown);
    TOstrelin form;
    EXPECT_TRUE(form.Terminated());
    EXPECT_EQ(shown, "Initialization failed, please reinstall! Code=001");
    EXPECT_FALSE(ravel::FFLoader().LibsLoaded(ravel::EncoderLibs));
}

TEST_F(MainWindow, ExitEmptiesTheMergeFolderOnly) {
    const QString data = FreshHome("main_home_exit");
    // Held by pointer so that reset can end the window in the middle of the test, which is when
    // the merge folder is emptied.
    auto form = std::make_unique<TOstrelin>();
    const QString merge = data + "MergeVideo/";
    for (const char* name : {"temp1.mp4", "temp2.wav", ".hidden"}) {
        QFile f(merge + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir(merge).mkpath("keep/inner"));
    QFile(merge + "keep/inner/x").open(QIODevice::WriteOnly);
    auto task = std::make_unique<TDVDItem>();
    task->Parts.push_back(std::make_unique<TDVDItem>());
    form->AppendTask(std::move(task));
    form.reset();
    // Hidden entries are listed too, or a leftover .hidden would go unseen.
    EXPECT_EQ(QDir(merge).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"keep"}));
    EXPECT_TRUE(QFile::exists(merge + "keep/inner/x"));
}

TEST_F(MainWindow, RemovingTasksKeepsTheCurrentTask) {
    FreshHome("main_home_tasks");
    TOstrelin form;
    // With four tasks and index 2 current, removing 0 shifts it to 1, removing 2 leaves no current
    // task (-1) and removing 3 changes nothing. Without a current task -1 stays, and removing
    // index 9, past the end, is ignored.
    struct Case {
        int current, removed, expectCurrent;
    } cases[] = {{2, 0, 1}, {2, 2, -1}, {2, 3, 2}, {-1, 1, -1}, {0, 9, 0}};
    for (const Case& c : cases) {
        form.ClearTasks();
        for (int i = 0; i < 4; ++i) {
            auto t = std::make_unique<TDVDItem>();
            t->OutputName = QString::number(i);
            form.AppendTask(std::move(t));
        }
        form.CurrentIndex = c.current;
        // The name is remembered because the right index alone would not prove it is still the
        // same task.
        const QString currentName = form.CurrentTask() ? form.CurrentTask()->OutputName : QString();
        form.RemoveTask(c.removed);
        EXPECT_EQ(form.CurrentIndex, c.expectCurrent) << c.current << " " << c.removed;
        if (c.expectCurrent >= 0) {
            ASSERT_NE(form.CurrentTask(), nullptr);
            EXPECT_EQ(form.CurrentTask()->OutputName, currentName);
        }
    }
}

TEST_F(MainWindow, StartDaysAreCountedNotCalendarDays) {
    FreshHome("main_home_days");
    PrepareDataFolder();
    const QDate d0(2026, 3, 1);
    // Autoupdata 1 (7 days): seven distinct start days, however far apart, make the check due.
    struct Start {
        int dayOffset;
        bool due;
    } starts[] = {{0, false},  {0, false},   {1, false},   {40, false}, {41, false}, {41, false},
                  {90, false}, {200, false}, {200, false}, {201, true}, {202, false}};
    // Repeated days do not count: offsets 0, 1, 40, 41, 90 and 200 make six, 201 is the seventh
    // and due, which restarts the count, so 202 leaves it at 1.
    for (const Start& s : starts)
        EXPECT_EQ(CountStartDay(d0.addDays(s.dayOffset), UpdateIntervalDays(1)), s.due) << s.dayOffset;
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
        // Yesterday's date with a count of 6 makes today's start the seventh day. The settings are
        // written before the window is built so that its start reads them.
        platform::IniWriteString(ini, "Setup", "Date",
                                 QDate::currentDate().addDays(-1).toString("yyyy-MM-dd"));
        platform::IniWriteInt(ini, "Setup", "Date_count", 6);
        platform::IniWriteString(ini, "Setup", "Updata", c.updata);
        TOstrelin form;
        std::vector<bool> calls;
        form.UpdateCheck = [&calls](bool automatic) { calls.push_back(automatic); };
        form.show();
        form.hide();
        form.show();
        EXPECT_EQ(int(calls.size()), c.expectChecks) << c.updata;
        if (!calls.empty()) {
            EXPECT_TRUE(calls[0]);
        }
        // The count returns to 0 in both cases, so the days are counted even when the automatic
        // check is switched off.
        EXPECT_EQ(platform::IniReadInt(ini, "Setup", "Date_count", -1), 0);
    }
}

TEST_F(MainWindow, FrameButtonsAndClosing) {
    FreshHome("main_home_frame");
    TOstrelin form;
    form.show();
    EXPECT_EQ(form.size(), QSize(1000, 650));
    EXPECT_EQ(form.GlimButton6->geometry(), QRect(923, 1, 40, 26));
    EXPECT_EQ(form.close_button->geometry(), QRect(963, 1, 32, 26));
    EXPECT_FALSE(form.mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(form.mask().contains(QPoint(500, 325)));

    // A running conversion asks first; Cancel keeps the window.
    form.cancel_button->show();
    QString asked;
    // Armed before the click, which does not return until the question is answered.
    AnswerNextTips(TForm_Tips::ResultCancel, &asked);
    QTest::mouseClick(form.close_button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(asked, "Conversion in progress, are you sure exit?");
    EXPECT_TRUE(form.isVisible());
    AnswerNextTips(TForm_Tips::ResultOK, nullptr);
    QTest::mouseClick(form.close_button, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(form.isVisible());
}

TEST_F(MainWindow, DraggingTheBackgroundMovesTheWindowButNotWithTheRightButton) {
    FreshHome("main_home_drag");
    TOstrelin form;
    form.move(100, 100);
    form.show();
    struct Case {
        Qt::MouseButton button;
        QPoint expect;
    } cases[] = {{Qt::RightButton, QPoint(100, 100)}, {Qt::LeftButton, QPoint(140, 130)}};
    for (const Case& c : cases) {
        // Both cases start from the same place. A drag from (500, 60) to (540, 90) is 40 right and
        // 30 down, so the left button ends at (140, 130).
        form.move(100, 100);
        QTest::mousePress(form.main_back, c.button, {}, QPoint(500, 60));
        // Built by hand so that it reports the button as held during the move, as a real drag
        // does.
        QMouseEvent move(QEvent::MouseMove, QPointF(540, 90), form.main_back->mapToGlobal(QPointF(540, 90)),
                         Qt::NoButton, c.button, {});
        QApplication::sendEvent(form.main_back, &move);
        QTest::mouseRelease(form.main_back, c.button, {}, QPoint(540, 90));
        EXPECT_EQ(form.pos(), c.expect) << c.button;
    }
}
