// The profile menu and the settings dialog driven through the real main window.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>

#include <gtest/gtest.h>

#include "Form_wait.h"
#include "GlimLabel.h"
#include "IniFile.h"
#include "ProfileMenuSupport.h"

using namespace ravel::test;

namespace {

// Indexes in the shipped catalogue (category order): M4V keeps the source's size and rates,
// HD MP4 is 1920x1080 at 8 Mbit/s with the source's audio rate.
constexpr int kM4V = 7;
constexpr int kHdMp4 = 17;

// SetUp prepares only the folders and leaves the window to Start, so a test can first write
// settings into the data folder, which the window reads as it is constructed. Tests that need
// another program folder can also replace it before they build a window.
class ProfileMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestApp();
        data = FreshProfileHome();
    }
    void TearDown() override {
        // The window goes first, so that it never runs with the program folder already emptied.
        form.reset();
        platform::SetProgramFolder({});
    }

    void Start() {
        form = std::make_unique<TOstrelin>();
        // A start that fails is reported through Terminated() and not by an exception, so this has
        // to be checked before the window is used.
        ASSERT_FALSE(form->Terminated());
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    TProfileMenu& Menu() { return *form->PRO_MENU; }
    QString Setting(const char* section, const char* key) {
        return platform::IniReadString(SettingsFile(), section, key, "?");
    }
    // Slots are numbered from 1, and a slot without a profile reads as -1. Asking for one slot
    // more than the expected entries therefore also proves that nothing was written behind them.
    std::vector<int> Recent(int count) {
        std::vector<int> r;
        for (int k = 1; k <= count; ++k)
            r.push_back(SettingRecent(k));
        return r;
    }
    // Two file tasks and, last, a task merged from two parts of different sizes.
    void AddTasks() {
        form->AppendTask(MakeTask(640, 480, 100, 2000000, 128000));
        form->AppendTask(MakeTask(1280, 720, 3 * 3600, 2000000, 128000));
        // The merged task has no size or rates of its own (-1 and 0); only its parts carry them.
        // Its 90 seconds are the 60 and 30 of the parts, so estimates for it have to be summed
        // from the parts.
        auto merged = MakeTask(-1, -1, 90, 0, 0);
        merged->Merged = true;
        merged->SrcExt = "Various";
        merged->SizeText = "40 MB";
        merged->Parts.push_back(MakeTask(640, 480, 60, 1000000, 128000));
        merged->Parts.push_back(MakeTask(1280, 720, 30, 4000000, 192000));
        form->AppendTask(std::move(merged));
    }
    // The reference points at the task itself and stays good while the list grows, but not after
    // the task is removed or the window is reset.
    TDVDItem& Task(int i) { return *form->TaskList[i]; }
    // Goes the whole way a user does: open, choose the tab, click the icon. The icon must be in
    // the rows shown without scrolling, as ClickIcon fails on an empty rectangle. A pick closes
    // the menu, which is why each call opens it again.
    void Pick(int page, int index) {
        OpenMenu(Menu());
        // Tabs are 65 pixels wide, so page 2 is clicked at x = 65 * 2 + 32 = 162.
        Click(Menu().Menu_Canvas, TabCentre(page));
        ASSERT_EQ(Menu().CurrentPage(), page);
        ClickIcon(Menu(), index);
        EXPECT_FALSE(Menu().isVisible());
    }

    QString data;
    std::unique_ptr<TOstrelin> form;
};

TEST_F(ProfileMenuTest, PickAppliesTheProfileToEveryTaskAndKeepsTheRecentList) {
    // Has to be written before Start, since the window takes its current profile and the recent
    // list from this section.
    platform::IniWriteSection(data + "Se001.ini", "ProFiles", {"Default", "Recent_1", "Recent_2", "Recent_3"},
                              {"3", "3", QString::number(kM4V), "5"});
    Start();
    AddTasks();
    EXPECT_EQ(form->CurrentProfile, 3);

    // From the Recent page: the earlier place of the pick becomes a hole.
    Pick(1, kM4V);
    // Before the pick the slots hold 3, 7, 5. The picked 7 goes to the front and the others move
    // down one, giving 7, 3, 7, 5; the old 7 then becomes -1 instead of being closed up.
    EXPECT_EQ(Recent(5), (std::vector<int>{kM4V, 3, -1, 5, -1}));
    EXPECT_EQ(Setting("ProFiles", "Default"), QString::number(kM4V));
    EXPECT_EQ(form->CurrentProfile, kM4V);
    EXPECT_EQ(Setting("LastClick", "Root"), "Recent");
    // Sizes are duration times the sum of both rates, in decimal units. Task 0: 100 s * 2128000
    // bit/s / 8 = 26.6 million bytes, shown as 27 MB. Task 1 runs 10800 s and comes to 2.87 GB. A
    // kept size is stored as -1, except for the merged task, which gets a definite 1066x600.
    struct {
        int task;
        int width, height;
        const char* size;
    } const keepSource[] = {{0, -1, -1, "27 MB"}, {1, -1, -1, "2.9 GB"}, {2, 1066, 600, "24 MB"}};
    for (const auto& c : keepSource) {
        SCOPED_TRACE(c.task);
        EXPECT_EQ(Task(c.task).ProfileIndex, kM4V);
        EXPECT_EQ(Task(c.task).OutExt, ".m4v");
        EXPECT_EQ(Task(c.task).OutWidth, c.width);
        EXPECT_EQ(Task(c.task).OutHeight, c.height);
        EXPECT_EQ(Task(c.task).OutSizeText, c.size);
    }
    // Each part is estimated from its own rates: 60 s * 1128000 / 8 = 8.46 MB and 30 s * 4192000 /
    // 8 = 15.72 MB. Together they make the 24 MB of the whole task.
    EXPECT_EQ(Task(2).Parts[0]->OutSizeText, "8 MB");
    EXPECT_EQ(Task(2).Parts[1]->OutSizeText, "16 MB");

    // From the Video page: a fixed size and video rate.
    Pick(2, kHdMp4);
    // This profile was not in the list, so everything just moves down one slot and no second hole
    // appears; the existing one travels from slot 3 to slot 4.
    EXPECT_EQ(Recent(6), (std::vector<int>{kHdMp4, kM4V, 3, -1, 5, -1}));
    EXPECT_EQ(Setting("LastClick", "Root"), "Video");
    EXPECT_EQ(Setting("LastClick", "Subitem"), QString::number(kHdMp4));
    // The video rate is now fixed at 8 Mbit/s while audio keeps the source's rate. Task 0: 100 s *
    // 8128000 / 8 = 101.6 MB. The merged task adds 60.96 MB and, with its 192 kbit/s part, 30.72
    // MB, which gives 91.68 MB.
    struct {
        int task;
        const char* size;
    } const hd[] = {{0, "102 MB"}, {1, "11.0 GB"}, {2, "92 MB"}};
    for (const auto& c : hd) {
        SCOPED_TRACE(c.task);
        EXPECT_EQ(Task(c.task).OutExt, ".mp4");
        EXPECT_EQ(Task(c.task).OutWidth, 1920);
        EXPECT_EQ(Task(c.task).OutHeight, 1080);
        EXPECT_EQ(Task(c.task).OutVideoBitrate, 8000000);
        EXPECT_EQ(Task(c.task).OutSizeText, c.size);
    }
    for (const auto& part : Task(2).Parts)
        EXPECT_EQ(part->OutWidth, 1920);
    EXPECT_EQ(Menu().FORMAT_BUTTON->MYText(), "HD MP4");
    EXPECT_EQ(Menu().ProfileBarName->text(), "HD MP4 Video (1080p)");
    EXPECT_EQ(Menu().Label1->text(), "Format: MP4");
    EXPECT_EQ(Menu().Label2->text(), "Video Codec: libx264");
    // The settings dialog now offers HD MP4's choices with the last task's values.
    EXPECT_EQ(Form_Set().Video_size1->currentText(), "1920*1080");
    EXPECT_EQ(Form_Set().video_quality1->currentText(), "8000 kbps");
    EXPECT_EQ(Form_Set().Video_FrameRate->currentText(), "Smart Fit");

    // The current profile again: the tasks get it anew, the recent list stays.
    Task(0).OutWidth = 5;
    Pick(2, kHdMp4);
    // The width was set to 5 just before, a value the profile does not give, so 1920 proves that
    // the pick wrote the task again although the profile did not change.
    EXPECT_EQ(Task(0).OutWidth, 1920);
    EXPECT_EQ(Recent(6), (std::vector<int>{kHdMp4, kM4V, 3, -1, 5, -1}));

    // The Recent page shows the list in order, holes left out.
    std::vector<int> shown;
    for (const TIconSprite& s : Menu().Catalogue().Pages()[1].Sprites)
        shown.push_back(s.ProfileIndex);
    EXPECT_EQ(shown, (std::vector<int>{kHdMp4, kM4V, 3, 5}));
}

TEST_F(ProfileMenuTest, TabsHoverAndClosing) {
    Start();
    // Not while the busy window shows.
    Form_wait().show();
    Click(Menu().FORMAT_BUTTON);
    EXPECT_FALSE(Menu().isVisible());
    // Must be hidden again before OpenMenu, which would otherwise wait its full 15 seconds for a
    // menu that does not open.
    Form_wait().hide();

    OpenMenu(Menu());
    EXPECT_EQ(Menu().geometry(), QRect(73, 152, 926, 306));
    // Held as a reference through the clicks below, so the checks see the Hot and Selected flags
    // as the menu changes them in place.
    const auto& pages = Menu().Catalogue().Pages();

    QTest::mouseMove(Menu().Menu_Canvas, TabCentre(6));
    // The move alone marks the tab as hot; the page changes only with the click that follows.
    EXPECT_TRUE(pages[6].Hot);
    EXPECT_TRUE(Menu().MenuActive());
    Click(Menu().Menu_Canvas, TabCentre(6));
    EXPECT_EQ(Menu().CurrentPage(), 6);
    EXPECT_TRUE(pages[6].Selected);
    // Exactly on a border between two tabs: nothing is selected.
    Click(Menu().Menu_Canvas, QPoint(65 * 4, 15));
    // x = 260 is where tab 3 ends and tab 4 begins. The click selects neither of them and also
    // takes the selection away from tab 6.
    for (const TMYPages& p : pages)
        EXPECT_FALSE(p.Selected) << p.Caption.toStdString();

    // Hovering an icon marks it; the pages with more than two rows scroll.
    Click(Menu().Menu_Canvas, TabCentre(2));
    const TIconSprite& first = pages[2].Sprites.front();
    QTest::mouseMove(Menu().Menu_Canvas, QPoint(first.X + 10, first.Y + 10));
    EXPECT_TRUE(pages[2].Sprites.front().Hot);
    const int last = pages[2].Sprites.back().ProfileIndex;
    // An icon in a row that is scrolled out of view has an empty rectangle, which is how the test
    // tells hidden rows from shown ones.
    EXPECT_TRUE(Menu().IconRect(last).isEmpty());
    ASSERT_GT(Menu().MaxScrollRows(), 0);
    // One wheel notch is an angle of 120, negative when turned towards the user, and moves the
    // icons by one row. That is enough here to bring the last icon into view.
    QWheelEvent wheel(QPointF(400, 200), Menu().Menu_Canvas->mapToGlobal(QPointF(400, 200)), {},
                      QPoint(0, -120), Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(Menu().Menu_Canvas, &wheel);
    EXPECT_EQ(Menu().ScrollRows(), 1);
    EXPECT_FALSE(Menu().IconRect(last).isEmpty());

    // A press elsewhere on the window closes the menu; the picture opens it too.
    Click(form->main_back, QPoint(300, 620));
    EXPECT_FALSE(Menu().isVisible());
    Click(Menu().PaintBox2);
    // OpenMenu can't be used here because it clicks the format button, so its wait for the end of
    // the slide is repeated.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Menu().isVisible() && !Menu().Sliding(); }, 15000));
}

TEST_F(ProfileMenuTest, MissingCatalogueEndsTheStartWithCode003) {
    // Replaces the folder chosen in SetUp. The fixture's own window is not started in this test.
    platform::SetProgramFolder(QString::fromStdString(FreshDir("profile_program_empty")));
    QString shown;
    // The message comes up while the constructor runs and holds it until answered, so the answer
    // has to be armed before the window is declared.
    AnswerNextTips(TForm_Tips::ResultOK, &shown);
    TOstrelin broken;
    EXPECT_TRUE(broken.Terminated());
    EXPECT_EQ(shown, "Initialization failed, please reinstall! Code=003");
}

TEST_F(ProfileMenuTest, EmptyListShowsTheProfilesOwnCodecsAndLeavesTheDialogAlone) {
    Start();
    Form_Set().Video_size1->clear();
    // A marker entry: had the pick reloaded the dialog's choices, this text would be gone.
    Form_Set().Video_size1->addItem("untouched");
    Pick(3, 25); // MP3: an audio profile
    EXPECT_EQ(Menu().Label1->text(), "Format: MP3");
    EXPECT_EQ(Menu().Label2->text(), "Video Codec: None");
    EXPECT_EQ(Menu().Label3->text(), "Audio Codec: LIBMP3LAME");
    EXPECT_EQ(Form_Set().Video_size1->currentText(), "untouched");
    EXPECT_EQ(Menu().ProfileBarName->text(), "MP3 Audio");
}

TEST_F(ProfileMenuTest, StaleStoredIndexesAreRefused) {
    platform::IniWriteSection(data + "Se001.ini", "ProFiles", {"Default", "Recent_1", "Recent_2"},
                              {"9999", "9999", "4"});
    Start();
    // An index of 9999 lies past the end of the catalogue, so the current profile falls back to 0.
    // In the recent list the same index is dropped, which leaves 4 as the only icon.
    EXPECT_EQ(form->CurrentProfile, 0);
    EXPECT_EQ(Menu().Label1->text(), "Format: MP4");
    ASSERT_EQ(Menu().Catalogue().Pages()[1].Sprites.size(), 1u);
    EXPECT_EQ(Menu().Catalogue().Pages()[1].Sprites[0].ProfileIndex, 4);

    // A task whose profile no longer exists: Default and Save say so and change nothing.
    form->AppendTask(MakeTask(640, 480, 10, 1000000, 128000));
    Task(0).ProfileIndex = 9999;
    Task(0).OutWidth = 320;
    QString shown;
    AnswerNextTips(TForm_Tips::ResultOK, &shown);
    // The handler is called directly, without showing the dialog. It stops on the missing profile
    // before touching the task, so the width of 320 set above stays.
    Form_Set().DEFAULT_BUTTONClick();
    EXPECT_TRUE(shown.contains("does not exist")) << shown.toStdString();
    EXPECT_EQ(Task(0).OutWidth, 320);

    // Emptied so that the text left by Default can't pass for the one Save has to show.
    shown.clear();
    // Two answers are armed at once, one for the name dialog and one for the message after it.
    // Each waits for its own kind of dialog, so they can't take each other's turn.
    OnNextDialog<TForm_saveof>(&Form_saveof, [](TForm_saveof& d) {
        d.Edit1->setText("Orphan");
        d.done(TForm_saveof::ResultOK);
    });
    AnswerNextTips(TForm_Tips::ResultOK, &shown);
    Form_Set().SAVE_BUTTONClick();
    EXPECT_TRUE(shown.contains("does not exist")) << shown.toStdString();
    EXPECT_FALSE(QFile::exists(UserProfileFile()));
    EXPECT_EQ(Menu().Catalogue().CustomCount(), 0);
}

// Starts every test with the window open, three tasks in the list and HD MP4 applied to all of
// them. The tasks have to be added before the pick, because the pick is what writes the profile
// into them.
class SettingsDialogTest : public ProfileMenuTest {
protected:
    void SetUp() override {
        ProfileMenuTest::SetUp();
        Start();
        AddTasks();
        Pick(2, kHdMp4);
    }
    TForm_Set& Set() { return Form_Set(); }
    // The text must match an entry exactly. setCurrentIndex signals only a real change, so
    // choosing the entry that is already current writes nothing into the tasks.
    void Choose(QComboBox* box, const QString& item) {
        const int i = box->findText(item);
        ASSERT_GE(i, 0) << item.toStdString();
        box->setCurrentIndex(i);
    }
};

TEST_F(SettingsDialogTest, ResolutionFromTheSettingsButtonChangesEveryTask) {
    // The choice is made from inside the dialog's event loop, and clicking its OK button is what
    // lets the click on Set_button return.
    OnNextDialog<TForm_Set>(&Form_Set, [this](TForm_Set& d) {
        Choose(d.Video_size1, "1280*720");
        Click(d.ok_button);
    });
    Click(Menu().Set_button);
    EXPECT_FALSE(Set().isVisible());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Task(i).OutWidth, 1280) << i;
        EXPECT_EQ(Task(i).OutHeight, 720) << i;
    }
    for (const auto& part : Task(2).Parts)
        EXPECT_EQ(part->OutWidth, 1280);
}

TEST_F(SettingsDialogTest, EachBoxWritesItsFieldIntoEveryTask) {
    // Shown with show() and not through the button, so the test body goes on running and can work
    // the boxes itself.
    Set().show();
    // The order matters for pairs on the same box: the frame rate is already Smart Fit after the
    // pick, so 29.97 comes first to make the way back a real change. Smart Fit and Keep original
    // are stored as -1 for frame rate and volume, while a Smart Fit size becomes the source's
    // width, or 1066 for the merged task.
    struct {
        QComboBox* box;
        QString item;
        std::function<bool(const TDVDItem&)> holds;
    } const cases[] = {
        {Set().Video_FrameRate, "29.97 fps", [](const TDVDItem& t) { return t.OutFrameRate == 29.97; }},
        {Set().Video_FrameRate, "Smart Fit", [](const TDVDItem& t) { return t.OutFrameRate == -1.0; }},
        {Set().Channels, "6 Channels", [](const TDVDItem& t) { return t.OutChannels == 6; }},
        {Set().Channels, "1 Channel Mono", [](const TDVDItem& t) { return t.OutChannels == 1; }},
        {Set().Audio_SampleRate, "44100 Hz", [](const TDVDItem& t) { return t.OutSampleRate == 44100; }},
        {Set().audio_quality1, "96 kbps", [](const TDVDItem& t) { return t.OutAudioBitrate == 96000; }},
        {Set().Audio_Volume, "150", [](const TDVDItem& t) { return t.OutVolume == 150; }},
        {Set().Audio_Volume, "Keep original", [](const TDVDItem& t) { return t.OutVolume == -1; }},
        {Set().AspectRatio, "16:9", [](const TDVDItem& t) { return t.OutAspect == "16:9"; }},
        {Set().Video_size1, "Smart Fit",
         [](const TDVDItem& t) { return t.Merged ? t.OutWidth == 1066 : t.OutWidth == t.SrcWidth2; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item.toStdString());
        Choose(c.box, c.item);
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(c.holds(Task(i))) << "task " << i;
    }
    // An item starting with 5 counts as six channels.
    Set().Channels->addItem("5 Channels");
    Choose(Set().Channels, "5 Channels");
    EXPECT_EQ(Task(0).OutChannels, 6);

    // The video rate changes the estimate: 100 s at 2 Mbit/s video and 96 kbit/s audio.
    Choose(Set().video_quality1, "2000 kbps");
    EXPECT_EQ(Task(0).OutVideoBitrate, 2000000);
    // The 96 kbit/s is left from the audio quality case in the loop above: 100 s * 2096000 / 8 =
    // 26.2 MB.
    EXPECT_EQ(Task(0).OutSizeText, "26 MB");
    EXPECT_EQ(Task(2).OutSizeText, "24 MB"); // the parts (60 s and 30 s): 16 MB + 8 MB

    // VBR puts the quality box over the bit-rate box.
    Set().VBR_CHECK->setChecked(true);
    // isVisible() is true only while the dialog itself is shown as well, so this relies on the
    // show() at the start.
    EXPECT_TRUE(Set().Vbr_value->isVisible());
    EXPECT_EQ(Set().Vbr_value->geometry().topLeft(), QPoint(288, 70));
    Set().VBR_CHECK->setChecked(false);
    EXPECT_FALSE(Set().Vbr_value->isVisible());
    Set().done(1);
}

TEST_F(SettingsDialogTest, CancelAsksAndPutsEverythingBackUnlessConfirmed) {
    struct {
        int answer;
        int width;
        QString boxText;
    } const cases[] = {{TForm_Tips::ResultCancel, 1920, "1920*1080"},
                       {TForm_Tips::ResultOK, 1280, "1280*720"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // Each round starts again from 1920*1080, whatever the round before left in the boxes and
        // tasks.
        Pick(2, kHdMp4);
        Set().show();
        Choose(Set().Video_size1, "1280*720");
        Set().Deinterlace_check->setChecked(true);
        QString asked;
        // The same question has two ends: Cancel restores the boxes and tasks to what they were
        // when the dialog was shown, OK keeps the changes. Either way the dialog closes.
        AnswerNextTips(c.answer, &asked);
        Click(Set().cancel_button);
        EXPECT_EQ(asked, "Do you want to save changes?");
        EXPECT_FALSE(Set().isVisible());
        EXPECT_EQ(Set().Video_size1->currentText(), c.boxText);
        EXPECT_EQ(Set().Deinterlace_check->isChecked(), c.answer == TForm_Tips::ResultOK);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(Task(i).OutWidth, c.width) << i;
        // The confirmed round leaves this box ticked, so it is put back before the dialog is used
        // again.
        Set().Deinterlace_check->setChecked(false);
    }
    // Without a change Cancel just closes.
    Set().show();
    bool asked = false;
    OnNextDialog<TForm_Tips>(&Form_Tips, [&asked](TForm_Tips& t) {
        asked = true;
        t.done(TForm_Tips::ResultOK);
    });
    Click(Set().cancel_button);
    // The poll looks every 10 ms, so 50 ms give it several chances to catch a question that should
    // not appear.
    QTest::qWait(50);
    EXPECT_FALSE(asked);
    EXPECT_FALSE(Set().isVisible());
}

TEST_F(SettingsDialogTest, DefaultPutsTheProfileBack) {
    Set().show();
    Choose(Set().Video_size1, "1280*720");
    Choose(Set().AspectRatio, "4:3");
    Set().VBR_CHECK->setChecked(true);
    Click(Set().DEFAULT_BUTTON);
    EXPECT_EQ(Set().Video_size1->currentText(), "1920*1080");
    // Entry 0 is the one the tasks store as "Auto".
    EXPECT_EQ(Set().AspectRatio->currentIndex(), 0);
    EXPECT_FALSE(Set().VBR_CHECK->isChecked());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Task(i).OutWidth, 1920) << i;
        EXPECT_EQ(Task(i).OutAspect, "Auto") << i;
    }
    Set().done(1);
}

TEST_F(SettingsDialogTest, SaveMakesACustomProfileThatSurvivesARestart) {
    Set().show();
    Choose(Set().Video_size1, "1280*720");
    Choose(Set().Video_FrameRate, "29.97 fps");
    form->CurrentIndex = 0;
    QString preset;
    OnNextDialog<TForm_saveof>(&Form_saveof, [&preset](TForm_saveof& d) {
        preset = d.Edit1->text();
        d.Edit1->setText("My HD");
        Click(d.OK_BUTTON);
    });
    Click(Set().SAVE_BUTTON);
    EXPECT_EQ(preset, "HD MP4 Video (1080p)");
    // Custom profiles are numbered straight after the shipped ones, so the first one saved gets
    // the index behind the last catalogue entry.
    const int custom = Menu().Catalogue().CatalogueLast() + 1;
    ASSERT_EQ(Menu().Catalogue().CustomCount(), 1);
    // The window's table has to grow together with the catalogue's, or the new index would point
    // past its end.
    EXPECT_EQ(form->ProfileTable.size(), Menu().Catalogue().Table().size());
    Set().done(1);

    // A new start over the same data folder offers it on the Custom page.
    form.reset();
    // The old window was reset first, because assigning a new one would construct it while the old
    // one still lived. SetUp does not run again, so the data folder keeps the saved profile.
    Start();
    const TProfileCatalogue& catalogue = Menu().Catalogue();
    ASSERT_EQ(catalogue.CustomCount(), 1);
    const TFormat& f = catalogue.Profile(custom);
    EXPECT_EQ(f.Name, "My HD");
    EXPECT_EQ(f.Ext, ".mp4");
    EXPECT_EQ(f.Width, 1280);
    EXPECT_EQ(f.Height, 720);
    EXPECT_DOUBLE_EQ(f.Frame_Rate, 29.97);
    // The new window starts without tasks, so they are added again for the pick to have something
    // to write into.
    AddTasks();
    Pick(0, custom);
    EXPECT_EQ(Task(1).OutWidth, 1280);
    EXPECT_DOUBLE_EQ(Task(1).OutFrameRate, 29.97);
    EXPECT_EQ(Task(1).ProfileName, "My HD");
}

TEST_F(SettingsDialogTest, JoinToggleTipsOnce) {
    QString shown;
    AnswerNextTips(TForm_Tips::ResultOK, &shown);
    Set().Join_check->setChecked(true);
    EXPECT_TRUE(shown.startsWith("1.After activate the \"Merge into one file\"")) << shown.toStdString();
    EXPECT_TRUE(form->MergeAll);
    EXPECT_EQ(SettingMergeTip(), "1");
    // Ticking a box that is already ticked sends no signal, so it has to be cleared before the
    // second try.
    Set().Join_check->setChecked(false);
    EXPECT_FALSE(form->MergeAll);
    shown.clear();
    // Armed although no tip is expected: a repeated tip would be answered and leave its text in
    // shown, instead of blocking the test.
    AnswerNextTips(TForm_Tips::ResultOK, &shown);
    Set().Join_check->setChecked(true);
    QTest::qWait(50);
    EXPECT_TRUE(shown.isEmpty());
    Set().Join_check->setChecked(false);
}

} // namespace
