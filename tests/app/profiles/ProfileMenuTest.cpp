// The profile menu and the settings dialog driven through the real main window.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

#include "ProfileMenuSupport.h"
#include "controls/GlimLabel.h"
#include "core/SizeEstimate.h"
#include "dialogs/WaitDialog.h"
#include "platform/IniFile.h"

using namespace ravel::test;

namespace {

// Indexes in the shipped catalogue (category order): M4V keeps the source's size and rates,
// HD MP4 is 1920x1080 at 8 Mbit/s with the source's audio rate.
constexpr int kM4V = 7;
constexpr int kHdMp4 = 17;

// Drives the menu and the dialog by clicks and then reads the results from tasks, labels and the
// settings file. SetUp only prepares the folders, so a test can write stored settings first and
// then call Start, which creates the window that reads them.
class ProfileMenuTest : public TMainWindowTest {
protected:
    void SetUp() override { PrepareFolders(true); }

    // form only borrows the window that the base fixture owns. After window.reset() it dangles
    // until Start is called again, and so do references obtained through Menu() or Set().
    void Start() {
        StartWindow();
        form = window.get();
    }
    TProfileMenu& Menu() { return form->ProfileMenu(); }
    TOutputSettingsDialog& Set() { return form->OutputSettings(); }
    template <class T> T* SetBox(const char* name) { return Child<T>(&Set(), name); }
    // The fallback "?" makes a missing key differ from one stored empty.
    QString Setting(const char* section, const char* key) {
        return platform::IniReadString(SettingsFile(), section, key, "?");
    }
    // Slots are numbered from 1, so element 0 of the result is Recent_1. Holes and slots never
    // filled both read as -1.
    std::vector<int> Recent(int count) {
        std::vector<int> r;
        for (int k = 1; k <= count; ++k)
            r.push_back(SettingRecent(k));
        return r;
    }
    // Two file tasks and, last, a task merged from two parts of different sizes.
    void AddTasks() {
        // The order matters: tests address these as Task(0), Task(1) and Task(2), and loops up to
        // 3 count on exactly this set.
        Tasks().Append(MakeTask(640, 480, 100, 2000000, 128000));
        Tasks().Append(MakeTask(1280, 720, 3 * 3600, 2000000, 128000));
        // The merged task has no size or rates of its own (-1 and 0); these are in its parts,
        // whose 60 s and 30 s make up its 90 s.
        auto merged = MakeTask(-1, -1, 90, 0, 0);
        merged->Merged = true;
        merged->SrcExt = "Various";
        merged->SizeText = "40 MB";
        merged->Parts.push_back(MakeTask(640, 480, 60, 1000000, 128000));
        merged->Parts.push_back(MakeTask(1280, 720, 30, 4000000, 192000));
        Tasks().Append(std::move(merged));
    }
    // Goes the whole way a user does: open, choose the tab, click the icon. The profile must be on
    // the given page, or ClickIcon fails. A pick also closes the menu, so calls can follow one
    // another.
    void Pick(int page, int index) {
        OpenMenu(*form);
        Click(MenuCanvas(*form), TabCentre(page));
        ASSERT_EQ(Menu().CurrentPage(), page);
        ClickIcon(*form, index);
        EXPECT_FALSE(Menu().isVisible());
    }

    TMainWindow* form = nullptr; // the window, as the tests below name it
};

TEST_F(ProfileMenuTest, PickAppliesTheProfileToEveryTaskAndKeepsTheRecentList) {
    // Has to be written before Start, as the stored indexes are read while the window starts. The
    // recent list begins as 3, 7, 5.
    platform::IniWriteSection(data + "Se001.ini", "ProFiles", {"Default", "Recent_1", "Recent_2", "Recent_3"},
                              {"3", "3", QString::number(kM4V), "5"});
    Start();
    AddTasks();
    EXPECT_EQ(form->Catalogue().CurrentProfile(), 3);

    // From the Recent page: the earlier place of the pick becomes a hole.
    Pick(1, kM4V);
    // Profile 7 goes to the front and pushes 3 to slot 2. Its old entry becomes -1 instead of
    // being closed up, so 5 moves from slot 3 to slot 4. Slot 5 was never filled.
    EXPECT_EQ(Recent(5), (std::vector<int>{kM4V, 3, -1, 5, -1}));
    EXPECT_EQ(Setting("ProFiles", "Default"), QString::number(kM4V));
    EXPECT_EQ(form->Catalogue().CurrentProfile(), kM4V);
    // The page the click was made on is stored, not the category the profile belongs to.
    EXPECT_EQ(Setting("LastClick", "Root"), "Recent");
    struct {
        int task;
        int width, height;
        const char* size;
    } const keepSource[] = {{0, -1, -1, "27 MB"}, {1, -1, -1, "2.9 GB"}, {2, 1066, 600, "24 MB"}};
    // A width of -1 stands for the source's own size. Task 0 is estimated as (2,000,000 + 128,000)
    // bit/s * 100 s / 8 = 26.6 million bytes, shown as 27 MB, so the units are decimal. The merged
    // task gets a real size, since its parts differ: 600 lies midway between the heights 480 and
    // 720, and 1066x600 is close to 16:9.
    for (const auto& c : keepSource) {
        SCOPED_TRACE(c.task);
        EXPECT_EQ(Task(c.task).ProfileIndex, kM4V);
        EXPECT_EQ(Task(c.task).Out.Ext, ".m4v");
        EXPECT_EQ(Task(c.task).Out.Width, c.width);
        EXPECT_EQ(Task(c.task).Out.Height, c.height);
        EXPECT_EQ(Task(c.task).OutSizeText, c.size);
    }
    // Each part is estimated from its own rates: 1,128,000 * 60 / 8 = 8.46 million bytes and
    // 4,192,000 * 30 / 8 = 15.72 million, together the 24 MB of the whole task.
    EXPECT_EQ(Task(2).Parts[0]->OutSizeText, "8 MB");
    EXPECT_EQ(Task(2).Parts[1]->OutSizeText, "16 MB");

    // From the Video page: a fixed size and video rate.
    Pick(2, kHdMp4);
    // Profile 17 was not in the list, so every entry moves down one slot and the earlier hole
    // moves along with them.
    EXPECT_EQ(Recent(6), (std::vector<int>{kHdMp4, kM4V, 3, -1, 5, -1}));
    EXPECT_EQ(Setting("LastClick", "Root"), "Video");
    EXPECT_EQ(Setting("LastClick", "Subitem"), QString::number(kHdMp4));
    struct {
        int task;
        const char* size;
    } const hd[] = {{0, "102 MB"}, {1, "11.0 GB"}, {2, "92 MB"}};
    // Video now counts at 8 Mbit/s while audio keeps the source's rate: 8,128,000 * 100 / 8 =
    // 101.6 million bytes gives 102 MB. The merged task adds 60.96 million for its first part and
    // 30.72 million for the second, whose audio runs at 192 kbit/s, which makes 92 MB.
    for (const auto& c : hd) {
        SCOPED_TRACE(c.task);
        EXPECT_EQ(Task(c.task).Out.Ext, ".mp4");
        EXPECT_EQ(Task(c.task).Out.Width, 1920);
        EXPECT_EQ(Task(c.task).Out.Height, 1080);
        EXPECT_EQ(Task(c.task).Out.Video_Bitrate, 8000000);
        EXPECT_EQ(Task(c.task).OutSizeText, c.size);
    }
    for (const auto& part : Task(2).Parts)
        EXPECT_EQ(part->Out.Width, 1920);
    // The button carries a short caption, while the label beside it has the profile's full name.
    EXPECT_EQ(FormatButton(*form)->MYText(), "HD MP4");
    EXPECT_EQ(ProfileLabel(*form, "profileName")->text(), "HD MP4 Video (1080p)");
    EXPECT_EQ(ProfileLabel(*form, "formatLabel")->text(), "Format: MP4");
    EXPECT_EQ(ProfileLabel(*form, "videoCodecLabel")->text(), "Video Codec: libx264");
    // The settings dialog now offers HD MP4's choices with the last task's values.
    EXPECT_EQ(SetBox<QComboBox>("sizeBox")->currentText(), "1920*1080");
    EXPECT_EQ(SetBox<QComboBox>("videoBitrateBox")->currentText(), "8000 kbps");
    EXPECT_EQ(SetBox<QComboBox>("frameRateBox")->currentText(), "Smart Fit");

    // The current profile again: the tasks get it anew, the recent list stays.
    Task(0).Out.Width = 5;
    // The width of 5 set just before is a marker no profile here would give, so finding 1920 again
    // proves the profile was applied anew and not skipped as already current.
    Pick(2, kHdMp4);
    EXPECT_EQ(Task(0).Out.Width, 1920);
    EXPECT_EQ(Recent(6), (std::vector<int>{kHdMp4, kM4V, 3, -1, 5, -1}));

    // The Recent page shows the list in order, holes left out.
    std::vector<int> shown;
    for (const TIconSprite& s : form->Catalogue().Pages()[1].Sprites)
        shown.push_back(s.ProfileIndex);
    EXPECT_EQ(shown, (std::vector<int>{kHdMp4, kM4V, 3, 5}));
}

TEST_F(ProfileMenuTest, TabsHoverAndClosing) {
    Start();
    // Not while the busy window shows.
    form->SetBusy(true);
    Click(FormatButton(*form));
    EXPECT_FALSE(Menu().isVisible());
    // Must be cleared before OpenMenu, which would otherwise wait its full 15 seconds and fail.
    form->SetBusy(false);

    OpenMenu(*form);
    // The position is final only because OpenMenu waits for the slide to end.
    EXPECT_EQ(Menu().geometry(), QRect(73, 152, 926, 306));
    const auto& pages = form->Catalogue().Pages();

    QTest::mouseMove(MenuCanvas(*form), TabCentre(6));
    EXPECT_TRUE(pages[6].Hot);
    EXPECT_TRUE(Menu().MenuActive());
    Click(MenuCanvas(*form), TabCentre(6));
    EXPECT_EQ(Menu().CurrentPage(), 6);
    EXPECT_TRUE(pages[6].Selected);
    // Exactly on a border between two tabs: nothing is selected.
    Click(MenuCanvas(*form), QPoint(65 * 4, 15));
    // Tabs are 65 pixels wide, so x = 260 is where tab 3 ends and tab 4 begins. Going through all
    // pages also shows that page 6, selected before, has lost its mark.
    for (const TProfilePage& p : pages)
        EXPECT_FALSE(p.Selected) << p.Caption.toStdString();

    // Hovering an icon marks it; the pages with more than two rows scroll.
    Click(MenuCanvas(*form), TabCentre(2));
    const TIconSprite& first = pages[2].Sprites.front();
    QTest::mouseMove(MenuCanvas(*form), QPoint(first.X + 10, first.Y + 10));
    EXPECT_TRUE(pages[2].Sprites.front().Hot);
    const int last = pages[2].Sprites.back().ProfileIndex;
    // An icon scrolled out of view has an empty rectangle, even though its page is shown.
    EXPECT_TRUE(Menu().IconRect(last).isEmpty());
    ASSERT_GT(Menu().MaxScrollRows(), 0);
    // An angle delta of -120 is one notch of a usual wheel, turned towards the user. It moves the
    // page by one row, enough to bring the last icon into view.
    QWheelEvent wheel(QPointF(400, 200), MenuCanvas(*form)->mapToGlobal(QPointF(400, 200)), {},
                      QPoint(0, -120), Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(MenuCanvas(*form), &wheel);
    EXPECT_EQ(Menu().ScrollRows(), 1);
    EXPECT_FALSE(Menu().IconRect(last).isEmpty());

    // A press elsewhere on the window closes the menu; the picture opens it too.
    Click(Child<QWidget>(form, "mainBackground"), QPoint(300, 620));
    EXPECT_FALSE(Menu().isVisible());
    Click(Child<TMYPaintBox>(form, "profilePicture"));
    // The menu slides in, so its state is polled instead of being checked right after the click.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Menu().isVisible() && !Menu().Sliding(); }, 15000));
}

TEST_F(ProfileMenuTest, MissingCatalogueEndsTheStartWithCode003) {
    // Points the program at a folder without a catalogue, after SetUp has prepared the usual one.
    platform::SetProgramFolder(QString::fromStdString(FreshDir("profile_program_empty")));
    QString shown;
    // The message comes up inside the constructor on the next line, so the answer has to be
    // waiting already.
    AnswerNextTips(TMessageDialog::ResultOK, &shown);
    TMainWindow broken;
    EXPECT_TRUE(broken.Terminated());
    EXPECT_EQ(shown, "Initialization failed, please reinstall! Code=003");
}

TEST_F(ProfileMenuTest, EmptyListShowsTheProfilesOwnCodecsAndLeavesTheDialogAlone) {
    Start();
    // No tasks are added in this test. The single odd item becomes current by itself in the
    // emptied box, and any refill by the pick would remove it.
    SetBox<QComboBox>("sizeBox")->clear();
    SetBox<QComboBox>("sizeBox")->addItem("untouched");
    Pick(3, 25); // MP3: an audio profile
    EXPECT_EQ(ProfileLabel(*form, "formatLabel")->text(), "Format: MP3");
    EXPECT_EQ(ProfileLabel(*form, "videoCodecLabel")->text(), "Video Codec: None");
    EXPECT_EQ(ProfileLabel(*form, "audioCodecLabel")->text(), "Audio Codec: LIBMP3LAME");
    EXPECT_EQ(SetBox<QComboBox>("sizeBox")->currentText(), "untouched");
    EXPECT_EQ(ProfileLabel(*form, "profileName")->text(), "MP3 Audio");
}

TEST_F(ProfileMenuTest, StaleStoredIndexesAreRefused) {
    // 9999 lies past the end of the catalogue. As Default it falls back to profile 0, and as
    // Recent_1 it is dropped, which leaves only profile 4 on the Recent page.
    platform::IniWriteSection(data + "Se001.ini", "ProFiles", {"Default", "Recent_1", "Recent_2"},
                              {"9999", "9999", "4"});
    Start();
    EXPECT_EQ(form->Catalogue().CurrentProfile(), 0);
    EXPECT_EQ(ProfileLabel(*form, "formatLabel")->text(), "Format: MP4");
    ASSERT_EQ(form->Catalogue().Pages()[1].Sprites.size(), 1u);
    EXPECT_EQ(form->Catalogue().Pages()[1].Sprites[0].ProfileIndex, 4);

    // A task whose profile no longer exists: Default and Save say so and change nothing.
    Tasks().Append(MakeTask(640, 480, 10, 1000000, 128000));
    Task(0).ProfileIndex = 9999;
    // A marker width: it would change if Default applied some other profile in place of the
    // missing one.
    Task(0).Out.Width = 320;
    QString shown;
    AnswerNextTips(TMessageDialog::ResultOK, &shown);
    Click(SetBox<TGlimButton>("defaultButton"));
    EXPECT_TRUE(shown.contains("does not exist")) << shown.toStdString();
    EXPECT_EQ(Task(0).Out.Width, 320);

    // Emptied so that the next check cannot pass on the text of the first message.
    shown.clear();
    // Save asks for a name first and reports the missing profile afterwards, so both answers are
    // set up before the click. Neither the user profile file nor a catalogue entry may result.
    OnNextWindow<TNameDialog>([](TNameDialog& d) {
        d.SetName("Orphan");
        d.done(TNameDialog::ResultOK);
    });
    AnswerNextTips(TMessageDialog::ResultOK, &shown);
    Click(SetBox<TGlimButton>("saveButton"));
    EXPECT_TRUE(shown.contains("does not exist")) << shown.toStdString();
    EXPECT_FALSE(QFile::exists(UserProfileFile()));
    EXPECT_EQ(form->Catalogue().CustomCount(), 0);
}

// Starts each test from the same state: the window is up, three tasks exist and all of them have
// HD MP4. The pick comes after AddTasks because it applies the profile to the tasks present at
// that moment. The dialog itself stays hidden until a test shows it.
class SettingsDialogTest : public ProfileMenuTest {
protected:
    void SetUp() override {
        ProfileMenuTest::SetUp();
        Start();
        AddTasks();
        Pick(2, kHdMp4);
    }
    // Selects by visible text and fails if the item is not offered. The assertion leaves only this
    // helper, so the calling test goes on. Choosing the item that is already current raises no
    // index change in Qt.
    void Choose(QComboBox* box, const QString& item) {
        const int i = box->findText(item);
        ASSERT_GE(i, 0) << item.toStdString();
        box->setCurrentIndex(i);
    }
};

TEST_F(SettingsDialogTest, ResolutionFromTheSettingsButtonChangesEveryTask) {
    // The choice and the OK click happen inside the handler, while the dialog opened by the
    // settings button is up.
    OnNextWindow<TOutputSettingsDialog>([this](TOutputSettingsDialog& d) {
        Choose(Child<QComboBox>(&d, "sizeBox"), "1280*720");
        Click(Child<TGlimButton>(&d, "okButton"));
    });
    Click(SettingsButton(*form));
    EXPECT_FALSE(Set().isVisible());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Task(i).Out.Width, 1280) << i;
        EXPECT_EQ(Task(i).Out.Height, 720) << i;
    }
    // The new size has to reach the parts of the merged task as well as the task itself.
    for (const auto& part : Task(2).Parts)
        EXPECT_EQ(part->Out.Width, 1280);
}

TEST_F(SettingsDialogTest, EachBoxWritesItsFieldIntoEveryTask) {
    Set().show();
    struct {
        QComboBox* box;
        QString item;
        std::function<bool(const TTask&)> holds;
    } const cases[] = {
        {SetBox<QComboBox>("frameRateBox"), "29.97 fps",
         [](const TTask& t) { return t.Out.Frame_Rate == 29.97; }},
        {SetBox<QComboBox>("frameRateBox"), "Smart Fit",
         [](const TTask& t) { return t.Out.Frame_Rate == -1.0; }},
        {SetBox<QComboBox>("channelsBox"), "6 Channels", [](const TTask& t) { return t.Out.Channels == 6; }},
        {SetBox<QComboBox>("channelsBox"), "1 Channel Mono",
         [](const TTask& t) { return t.Out.Channels == 1; }},
        {SetBox<QComboBox>("sampleRateBox"), "44100 Hz",
         [](const TTask& t) { return t.Out.Sample_Rate == 44100; }},
        {SetBox<QComboBox>("audioBitrateBox"), "96 kbps",
         [](const TTask& t) { return t.Out.Audio_Bitrate == 96000; }},
        {SetBox<QComboBox>("volumeBox"), "150", [](const TTask& t) { return t.OutVolume == 150; }},
        {SetBox<QComboBox>("volumeBox"), "Keep original", [](const TTask& t) { return t.OutVolume == -1; }},
        {SetBox<QComboBox>("aspectBox"), "16:9", [](const TTask& t) { return t.OutAspect == "16:9"; }},
        {SetBox<QComboBox>("sizeBox"), "Smart Fit",
         [](const TTask& t) { return t.Merged ? t.Out.Width == 1066 : t.Out.Width == t.SrcWidth2; }},
    };
    // The rows run in order on one open dialog, and later checks build on what they leave behind,
    // such as the 96 kbit/s audio rate. Smart Fit as a size resolves at once to real numbers: the
    // source's width for a file task and 1066 for the merged one, not the -1 that M4V stores.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item.toStdString());
        Choose(c.box, c.item);
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(c.holds(Task(i))) << "task " << i;
    }
    // An item starting with 5 counts as six channels.
    SetBox<QComboBox>("channelsBox")->addItem("5 Channels");
    // The rows above left the channel count at 1, so a 6 can only come from this choice.
    Choose(SetBox<QComboBox>("channelsBox"), "5 Channels");
    EXPECT_EQ(Task(0).Out.Channels, 6);

    // The video rate changes the estimate: 100 s at 2 Mbit/s video and 96 kbit/s audio.
    Choose(SetBox<QComboBox>("videoBitrateBox"), "2000 kbps");
    EXPECT_EQ(Task(0).Out.Video_Bitrate, 2000000);
    // 2,096,000 * 100 / 8 = 26.2 million bytes. The audio rate is the one chosen in the table
    // above, no longer the source's 128 kbit/s.
    EXPECT_EQ(Task(0).OutSizeText, "26 MB");
    EXPECT_EQ(Task(2).OutSizeText, "24 MB"); // the parts (60 s and 30 s): 16 MB + 8 MB

    // VBR puts the quality box over the bit-rate box.
    SetBox<QCheckBox>("vbrCheck")->setChecked(true);
    EXPECT_TRUE(SetBox<QComboBox>("vbrQualityBox")->isVisible());
    EXPECT_EQ(SetBox<QComboBox>("vbrQualityBox")->geometry().topLeft(), QPoint(288, 70));
    SetBox<QCheckBox>("vbrCheck")->setChecked(false);
    EXPECT_FALSE(SetBox<QComboBox>("vbrQualityBox")->isVisible());
    // Closes the dialog without the Cancel button, which would ask about the changes made above.
    Set().done(1);
}

TEST_F(SettingsDialogTest, CancelAsksAndPutsEverythingBackUnlessConfirmed) {
    struct {
        int answer;
        int width;
        QString boxText;
    } const cases[] = {{TMessageDialog::ResultCancel, 1920, "1920*1080"},
                       {TMessageDialog::ResultOK, 1280, "1280*720"}};
    // The same two edits are made in both rounds. Refusing the question restores boxes and tasks
    // alike, and accepting it keeps them.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // Brings every task and the size box back to 1920x1080, so that a round does not depend on
        // the one before.
        Pick(2, kHdMp4);
        Set().show();
        Choose(SetBox<QComboBox>("sizeBox"), "1280*720");
        SetBox<QCheckBox>("deinterlaceCheck")->setChecked(true);
        QString asked;
        AnswerNextTips(c.answer, &asked);
        Click(SetBox<TGlimButton>("cancelButton"));
        EXPECT_EQ(asked, "Do you want to save changes?");
        EXPECT_FALSE(Set().isVisible());
        EXPECT_EQ(SetBox<QComboBox>("sizeBox")->currentText(), c.boxText);
        EXPECT_EQ(SetBox<QCheckBox>("deinterlaceCheck")->isChecked(), c.answer == TMessageDialog::ResultOK);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(Task(i).Out.Width, c.width) << i;
        // The accepted round leaves the box ticked, and the next steps need it clear before the
        // dialog is shown again.
        SetBox<QCheckBox>("deinterlaceCheck")->setChecked(false);
    }
    // Without a change Cancel just closes.
    Set().show();
    // The size is still 1280*720 from the accepted round, not the profile's own. Changes are
    // therefore counted from the moment the dialog is shown, not against the profile.
    bool asked = false;
    // Answers the question should it appear after all, so a failure shows up in the flag and does
    // not leave the test waiting.
    OnNextWindow<TMessageDialog>([&asked](TMessageDialog& t) {
        asked = true;
        t.done(TMessageDialog::ResultOK);
    });
    Click(SetBox<TGlimButton>("cancelButton"));
    QTest::qWait(50);
    EXPECT_FALSE(asked);
    EXPECT_FALSE(Set().isVisible());
}

TEST_F(SettingsDialogTest, DefaultPutsTheProfileBack) {
    Set().show();
    // Moves size, aspect and VBR away from the profile first, so that each check after Default has
    // something to undo.
    Choose(SetBox<QComboBox>("sizeBox"), "1280*720");
    Choose(SetBox<QComboBox>("aspectBox"), "4:3");
    SetBox<QCheckBox>("vbrCheck")->setChecked(true);
    Click(SetBox<TGlimButton>("defaultButton"));
    EXPECT_EQ(SetBox<QComboBox>("sizeBox")->currentText(), "1920*1080");
    // Item 0 of the aspect box is the automatic choice, which the tasks hold as "Auto".
    EXPECT_EQ(SetBox<QComboBox>("aspectBox")->currentIndex(), 0);
    EXPECT_FALSE(SetBox<QCheckBox>("vbrCheck")->isChecked());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Task(i).Out.Width, 1920) << i;
        EXPECT_EQ(Task(i).OutAspect, "Auto") << i;
    }
    Set().done(1);
}

TEST_F(SettingsDialogTest, SaveMakesACustomProfileThatSurvivesARestart) {
    Set().show();
    Choose(SetBox<QComboBox>("sizeBox"), "1280*720");
    Choose(SetBox<QComboBox>("frameRateBox"), "29.97 fps");
    Tasks().SetCurrentIndex(0);
    QString preset;
    OnNextWindow<TNameDialog>([&preset](TNameDialog& d) {
        // Read before SetName overwrites it: the dialog opens with the name of the profile the
        // settings came from.
        preset = d.Name();
        d.SetName("My HD");
        Click(Child<TGlimButton>(&d, "okButton"));
    });
    Click(SetBox<TGlimButton>("saveButton"));
    EXPECT_EQ(preset, "HD MP4 Video (1080p)");
    // Custom profiles are numbered after the shipped ones, so the first has the index just past
    // the last of those. Kept as a plain number, it can be used again after the restart.
    const int custom = form->Catalogue().CatalogueLast() + 1;
    ASSERT_EQ(form->Catalogue().CustomCount(), 1);
    Set().done(1);

    // A new start over the same data folder offers it on the Custom page.
    window.reset();
    // Renews form, which has pointed at a destroyed window since the reset.
    Start();
    const TProfileCatalogue& catalogue = form->Catalogue();
    ASSERT_EQ(catalogue.CustomCount(), 1);
    const TProfile& f = catalogue.Profile(custom);
    EXPECT_EQ(f.Name, "My HD");
    EXPECT_EQ(f.Ext, ".mp4");
    EXPECT_EQ(f.Width, 1280);
    EXPECT_EQ(f.Height, 720);
    // The frame rate has been through a text file, so it is compared with a small tolerance.
    EXPECT_DOUBLE_EQ(f.Frame_Rate, 29.97);
    AddTasks();
    // Page 0 is the Custom page. The tasks were added again just before, for the new window.
    Pick(0, custom);
    EXPECT_EQ(Task(1).Out.Width, 1280);
    EXPECT_DOUBLE_EQ(Task(1).Out.Frame_Rate, 29.97);
    EXPECT_EQ(Task(1).ProfileName, "My HD");
}

TEST_F(SettingsDialogTest, EncodingChoicesFollowTheEncoderAndReachEveryTask) {
    Set().show();
    QComboBox* quality = SetBox<QComboBox>("qualityBox");
    QComboBox* speed = SetBox<QComboBox>("speedBox");
    QCheckBox* twoPass = SetBox<QCheckBox>("twoPassCheck");
    // HD MP4 encodes with x264: its CRF scale and presets; the bit rate decides at first.
    EXPECT_EQ(quality->currentText(), "Bit rate");
    EXPECT_GE(quality->findText("CRF 23 (default)"), 0);
    EXPECT_GE(speed->findText("veryslow"), 0);
    EXPECT_TRUE(twoPass->isEnabled());
    EXPECT_FALSE(SetBox<QComboBox>("audioQualityBox")->isEnabled()); // AAC has no quality scale here
    twoPass->setChecked(true);
    Choose(speed, "slow");
    for (int i = 0; i < Tasks().Count(); ++i) {
        EXPECT_EQ(Task(i).Out.TwoPass, 1) << i;
        EXPECT_EQ(Task(i).Out.Speed, "slow") << i;
        // With a bit rate set, size follows from rate and duration, so the text carries no
        // "about".
        EXPECT_FALSE(Task(i).OutSizeText.startsWith("about")) << i;
    }

    // Constant quality: no second pass, and the estimate is a guess from the quality.
    Choose(quality, "CRF 20");
    EXPECT_FALSE(twoPass->isEnabled());
    EXPECT_FALSE(SetBox<QComboBox>("videoBitrateBox")->isEnabled());
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Task(i).Out.Quality, 20) << i;
        // The tick set earlier must not live on in the tasks once constant quality rules out a
        // second pass.
        EXPECT_EQ(Task(i).Out.TwoPass, 0) << i;
        EXPECT_TRUE(Task(i).OutSizeText.startsWith("about ")) << Task(i).OutSizeText.toStdString();
    }
    EXPECT_TRUE(Child<QLabel>(&Set(), "estimateLabel")->text().contains("about"));
    // A better quality is told as a larger file.
    const double at20 = SizeTextToMB(Task(1).OutSizeText);
    Choose(quality, "CRF 16 (best)");
    // By the usual x264 rule of thumb, six CRF steps double the rate. Going from 20 to 16 gives
    // about 2^(4/6) = 1.59 times the size, just over the limit of 1.5.
    EXPECT_GT(SizeTextToMB(Task(1).OutSizeText), 1.5 * at20);

    // MPEG-4 has a quantiser scale and no presets; quality stays on at its default.
    Choose(SetBox<QComboBox>("videoEncoderBox"), "mpeg4");
    EXPECT_EQ(quality->currentText(), "q 4 (default)");
    // The CRF value 16 is not carried over to a scale where it would mean something else; the new
    // encoder's default of 4 replaces it.
    EXPECT_EQ(Task(0).Out.Quality, 4);
    EXPECT_FALSE(speed->isEnabled());
    // The "slow" chosen for x264 is cleared from the task, not merely greyed out in the box.
    EXPECT_TRUE(Task(0).Out.Speed.isEmpty());

    Choose(SetBox<QComboBox>("audioTracksBox"), "All tracks");
    Choose(SetBox<QComboBox>("subtitleModeBox"), "As a track");
    SetBox<QCheckBox>("audioCopyCheck")->setChecked(true);
    // This box works the other way round from its field: clearing it sets NoChapters to 1.
    SetBox<QCheckBox>("chaptersCheck")->setChecked(false);
    for (int i = 0; i < Tasks().Count(); ++i) {
        const TOutputSettings& o = Task(i).Out;
        EXPECT_EQ(std::tuple(o.AllAudio, o.SoftSubs, o.AudioCopy, o.NoChapters), std::tuple(1, 1, 1, 1)) << i;
    }
    Set().done(1);
}

TEST_F(SettingsDialogTest, SavedEncodingChoicesComeBackAndTheTileShowsTheName) {
    Set().show();
    Choose(SetBox<QComboBox>("qualityBox"), "CRF 20");
    Choose(SetBox<QComboBox>("speedBox"), "veryfast");
    Choose(SetBox<QComboBox>("audioTracksBox"), "All tracks");
    SetBox<QCheckBox>("audioCopyCheck")->setChecked(true);
    Tasks().SetCurrentIndex(0);
    OnNextWindow<TNameDialog>([](TNameDialog& d) {
        d.SetName("Quick share");
        Click(Child<TGlimButton>(&d, "okButton"));
    });
    Click(SetBox<TGlimButton>("saveButton"));
    Set().done(1);
    const int custom = form->Catalogue().CatalogueLast() + 1;
    // Looks into the file itself, where the first saved profile has the section Save_1. The reload
    // below then shows that the same values are read back.
    EXPECT_EQ(platform::IniReadString(data + "User.ini", "Save_1", "Speed"), "veryfast");

    window.reset();
    Start();
    const TProfile& f = form->Catalogue().Profile(custom);
    EXPECT_EQ(f.Name, "Quick share");
    EXPECT_EQ(f.Quality, 20);
    EXPECT_EQ(f.Speed, "veryfast");
    // Only the two choices made above come back as 1; those left alone are stored as 0.
    EXPECT_EQ(std::tuple(f.AllAudio, f.AudioCopy, f.TwoPass, f.SoftSubs, f.NoChapters),
              std::tuple(1, 1, 0, 0, 0));

    // On the Custom page the tile carries the typed name over its base's picture: a dark
    // band along its foot that a plain tile does not have.
    OpenMenu(*form);
    Click(MenuCanvas(*form), TabCentre(0));
    const TIconSprite& tile = form->Catalogue().Pages()[0].Sprites.at(0);
    ASSERT_EQ(tile.Caption, "Quick share");
    // Renders the canvas widget itself into a picture, so windows lying over it cannot disturb the
    // pixel test.
    const QImage canvas = MenuCanvas(*form)->grab().toImage();
    // A point 3 pixels in from the tile's left side and 4 up from its lower end, where the band
    // should be. Lightness runs from 0 to 255, so a value under 90 is clearly dark.
    const QColor foot = canvas.pixelColor(tile.X + 3, tile.Y + tile.Height - 4);
    EXPECT_LT(foot.lightness(), 90);
}

TEST_F(SettingsDialogTest, JoinToggleTipsOnce) {
    QString shown;
    // Ticking the box brings up the message at once, so its answer is set up first.
    AnswerNextTips(TMessageDialog::ResultOK, &shown);
    SetBox<QCheckBox>("mergeCheck")->setChecked(true);
    EXPECT_TRUE(shown.startsWith("1.After activate the \"Merge into one file\"")) << shown.toStdString();
    EXPECT_TRUE(form->Choices().MergeAll);
    // The stored mark is what keeps the message from coming a second time.
    EXPECT_EQ(ReadSetting(setting::MergeTip), "1");
    SetBox<QCheckBox>("mergeCheck")->setChecked(false);
    EXPECT_FALSE(form->Choices().MergeAll);
    shown.clear();
    // Set up again only to catch a message that should not come; the text stays empty if none
    // does.
    AnswerNextTips(TMessageDialog::ResultOK, &shown);
    SetBox<QCheckBox>("mergeCheck")->setChecked(true);
    QTest::qWait(50);
    EXPECT_TRUE(shown.isEmpty());
    SetBox<QCheckBox>("mergeCheck")->setChecked(false);
}

} // namespace
