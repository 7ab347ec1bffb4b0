// The options dialog over a real settings file: every key written as its control changes and
// read back by a new dialog, Cancel putting the file back byte for byte, Default, clamping
// of stored indexes, and the completion sound's check.
#include "settings/OptionsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "TestMedia.h"
#include "controls/GlimButton.h"
#include "core/ConvertChoices.h"
#include "core/Settings.h"
#include "dialogs/MessageDialog.h"
#include "platform/IniFile.h"

namespace {

using ravel::test::Child;

QByteArray FileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
}

// The file is opened without text translation, so CR LF pairs reach the disk as given. The QFile
// flushes and closes when it goes out of scope, before any dialog reads the file. A failed ASSERT
// here leaves only this helper, not the calling test.
void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Reads the file itself, not the dialog, so it proves what was stored. The marker "<missing>"
// tells an absent key from one with an empty value.
QString Stored(const char* key) {
    return platform::IniReadString(SettingsFile(), "Setup", key, "<missing>");
}

class Options : public ravel::test::TMainWindowTest {
protected:
    void SetUp() override { StartWindow(); }

    // A dialog as the main window opens it, shown (offscreen) so it remembers the file.
    std::unique_ptr<TOptionsDialog> Open(int processors = 4) {
        // The processor count is passed in so that the entries of the core box do not depend on
        // the machine running the test.
        auto d = std::make_unique<TOptionsDialog>(Window(), window.get(), processors);
        d->show();
        return d;
    }
    // Controls are found by object name, so renaming one in the dialog breaks the tests at run
    // time, not at compile time.
    template <class T> T* Get(TOptionsDialog& d, const char* name) { return Child<T>(&d, name); }

    // Changes every control of the dialog away from what it shows.
    void ChangeEverything(TOptionsDialog& d) {
        Get<QComboBox>(d, "doneActionBox")->setCurrentIndex(4);
        // Two clicks store the key twice and leave the box as it was, so sound is in the same
        // state when the path is typed below.
        Get<QCheckBox>(d, "soundCheck")->click();
        Get<QCheckBox>(d, "soundCheck")->click();
        QLineEdit* sound = Get<QLineEdit>(d, "soundFileEdit");
        sound->setFocus();
        // Selecting everything first makes the typed path replace the old one instead of being
        // inserted into it. Typing key by key goes through the edit's real input handling, which a
        // call to setText would skip.
        sound->selectAll();
        QTest::keyClicks(sound, "/tmp/other.wav");
        Get<QComboBox>(d, "batchBox")->setCurrentIndex(7);
        Get<QComboBox>(d, "coreBox")->setCurrentIndex(0);
        Get<QRadioButton>(d, "priority0")->click();
        Get<QComboBox>(d, "downloadBox")->setCurrentIndex(1);
        Get<QCheckBox>(d, "updateCheck")->click();
        Get<QCheckBox>(d, "updateCheck")->click();
        Get<QComboBox>(d, "intervalBox")->setCurrentIndex(2);
        Get<QCheckBox>(d, "dvdTipCheck")->click();
    }
};

// One table drives two passes. The first applies each change to one dialog and looks at the file
// after each; the second opens a new dialog and asks whether it shows the stored value. The
// changes pile up in the first dialog, so a case may depend on those before it: Updata is switched
// off before Autoupdata is set, which works because setCurrentIndex also acts on a disabled box.
TEST_F(Options, EveryKeyIsWrittenAtOnceAndReadBack) {
    auto d = Open();
    // The stored value is an index, not the text shown: for CpuCore index 1 is stored as "1" and
    // shows as "2", while for BatchCount index 3 shows as "3".
    struct {
        const char* key;
        std::function<void(TOptionsDialog&)> change;
        const char* stored;
        std::function<bool(TOptionsDialog&)> shown;
    } cases[] = {
        {"SoundFile",
         [this](TOptionsDialog& o) {
             QLineEdit* e = Get<QLineEdit>(o, "soundFileEdit");
             e->selectAll();
             QTest::keyClicks(e, "/srv/ding.wav");
         },
         "/srv/ding.wav",
         [this](TOptionsDialog& o) { return Get<QLineEdit>(o, "soundFileEdit")->text() == "/srv/ding.wav"; }},
        {"Sound", [this](TOptionsDialog& o) { Get<QCheckBox>(o, "soundCheck")->click(); }, "0",
         [this](TOptionsDialog& o) { return !Get<QCheckBox>(o, "soundCheck")->isChecked(); }},
        {"BatchCount", [this](TOptionsDialog& o) { Get<QComboBox>(o, "batchBox")->setCurrentIndex(3); }, "3",
         [this](TOptionsDialog& o) { return Get<QComboBox>(o, "batchBox")->currentText() == "3"; }},
        {"CpuCore", [this](TOptionsDialog& o) { Get<QComboBox>(o, "coreBox")->setCurrentIndex(1); }, "1",
         [this](TOptionsDialog& o) { return Get<QComboBox>(o, "coreBox")->currentText() == "2"; }},
        {"Chunks", [this](TOptionsDialog& o) { Get<QComboBox>(o, "chunksBox")->setCurrentIndex(1); }, "1",
         [this](TOptionsDialog& o) { return Get<QComboBox>(o, "chunksBox")->currentText() == "Off"; }},
        {"ThreadMode", [this](TOptionsDialog& o) { Get<QRadioButton>(o, "priority5")->click(); }, "5",
         [this](TOptionsDialog& o) { return Get<QRadioButton>(o, "priority5")->isChecked(); }},
        {"Download_Thread",
         [this](TOptionsDialog& o) { Get<QComboBox>(o, "downloadBox")->setCurrentIndex(0); }, "0",
         [this](TOptionsDialog& o) { return Get<QComboBox>(o, "downloadBox")->currentText() == "1"; }},
        {"Updata", [this](TOptionsDialog& o) { Get<QCheckBox>(o, "updateCheck")->click(); }, "0",
         [this](TOptionsDialog& o) {
             // The interval box follows the check box, so a new dialog must also disable it from
             // the stored "0".
             return !Get<QCheckBox>(o, "updateCheck")->isChecked() &&
                    !Get<QComboBox>(o, "intervalBox")->isEnabled();
         }},
        {"Autoupdata", [this](TOptionsDialog& o) { Get<QComboBox>(o, "intervalBox")->setCurrentIndex(0); },
         "0",
         [this](TOptionsDialog& o) {
             return Get<QComboBox>(o, "intervalBox")->currentText() == "Every Day";
         }},
        {"LoadDVDTip", [this](TOptionsDialog& o) { Get<QCheckBox>(o, "dvdTipCheck")->click(); }, "0",
         [this](TOptionsDialog& o) { return !Get<QCheckBox>(o, "dvdTipCheck")->isChecked(); }},
    };
    for (const auto& c : cases) {
        c.change(*d);
        EXPECT_EQ(Stored(c.key), c.stored) << c.key; // at once, no OK needed
    }
    // OK only has to close the dialog, since every value is in the file already. The second dialog
    // is built after that and can know the values only from the file.
    ravel::test::Click(Get<TGlimButton>(*d, "okButton"));
    EXPECT_FALSE(d->isVisible());
    auto again = Open();
    for (const auto& c : cases)
        EXPECT_TRUE(c.shown(*again)) << c.key;
    // The after-conversion action is the run's choice (not stored) and the menu follows it.
    QSignalSpy done(again.get(), &TOptionsDialog::DoneActionChanged);
    Get<QComboBox>(*again, "doneActionBox")->setCurrentIndex(daShutDown);
    EXPECT_EQ(Window().Choices().DoneAction, daShutDown);
    // The signal must come once for one change of the box; a second emission would fail here.
    ASSERT_EQ(done.count(), 1);
    EXPECT_EQ(Stored("DoneAction"), "<missing>");
    QSignalSpy check(again.get(), &TOptionsDialog::CheckNowRequested);
    ravel::test::Click(Get<TGlimButton>(*again, "checkNowButton"));
    EXPECT_EQ(check.count(), 1);
}

// Each case writes a file, changes every control, closes the dialog in one of three ways and
// compares the raw bytes. Comparing values would not do, because a file written back key by key
// could hold the same settings with other spacing, quotes or line ends.
TEST_F(Options, CancelLeavesTheSettingsFileAsItWas) {
    const QByteArray written =
        "[Setup]\nOutputDIR=/srv/out/\nSound=1\nSoundFile=/x/Complete.wav\nBatchCount=2\nThreadMode=3\n"
        "CpuCore=3\nDownload_Thread=4\nUpdata=1\nAutoupdata=1\nLoadDVDTip=1\n[ProFiles]\nDefault=4\n";
    // Comments, CR LF, blanks around the equals sign, a lower-case section name and a quoted value
    // are all details that must come back exactly.
    const QByteArray handEdited =
        "; my settings\r\n[ProFiles]\r\nDefault = 2\r\n\r\n[setup]\r\n  Sound = 1 \r\n"
        "BatchCount=\"5\"\r\n\r\n; the end\r\n";
    const QByteArray noSetup = "[ProFiles]\nDefault=1\n";
    struct {
        const char* name;
        QByteArray bytes; // "<none>": no file
        int close;        // 0 Cancel, 1 the close button, 2 Escape
    } cases[] = {{"written", written, 0},
                 {"hand edited", handEdited, 1},
                 {"no Setup", noSetup, 2},
                 {"no file", "<none>", 0}};
    for (const auto& c : cases) {
        QFile::remove(SettingsFile());
        if (c.bytes != "<none>")
            WriteBytes(SettingsFile(), c.bytes);
        // This choice lives in the window and not in the file, so the byte comparison cannot cover
        // it. It is set before the dialog opens, as the state Cancel must return to.
        Window().Choices().DoneAction = daOpenFolder;
        auto d = Open();
        ChangeEverything(*d);
        // Without this check the test would also pass if the changes had never reached the file.
        EXPECT_NE(FileBytes(SettingsFile()), c.bytes) << c.name; // the changes were stored
        if (c.close == 0)
            ravel::test::Click(Get<TGlimButton>(*d, "cancelButton"));
        else if (c.close == 1)
            ravel::test::Click(Get<TGlimButton>(*d, "closeButton"));
        else
            QTest::keyClick(d.get(), Qt::Key_Escape);
        EXPECT_FALSE(d->isVisible()) << c.name;
        EXPECT_EQ(FileBytes(SettingsFile()), c.bytes) << c.name;
        EXPECT_EQ(Window().Choices().DoneAction, daOpenFolder) << c.name;
    }
}

TEST_F(Options, DefaultKeepsCoresAndDownloadsAndStoredIndexesAreClamped) {
    // Each number lies beyond the last entry of its control. With 4 processors the stored "15"
    // becomes index 3, which shows as "4"; "40" ends at the last batch entry, "10".
    platform::IniWriteSection(
        SettingsFile(), "Setup",
        {"CpuCore", "ThreadMode", "Autoupdata", "Download_Thread", "BatchCount", "Sound"},
        {"15", "9", "7", "12", "40", "0"});
    const QByteArray before = FileBytes(SettingsFile());
    auto d = Open(4);
    // A file from a larger machine: the nearest entries show, nothing is rewritten.
    EXPECT_EQ(Get<QComboBox>(*d, "coreBox")->currentText(), "4");
    EXPECT_TRUE(Get<QRadioButton>(*d, "priority5")->isChecked());
    EXPECT_EQ(Get<QComboBox>(*d, "intervalBox")->currentText(), "Every Month");
    EXPECT_EQ(Get<QComboBox>(*d, "downloadBox")->currentText(), "5");
    EXPECT_EQ(Get<QComboBox>(*d, "batchBox")->currentText(), "10");
    // Clamping happens on reading only. Merely opening the dialog must not write, or the values
    // from the larger machine would be lost.
    EXPECT_EQ(FileBytes(SettingsFile()), before);
    // The same clamp holds outside the dialog: 15 with a count of 4 gives 3, the highest valid
    // index.
    EXPECT_EQ(ReadSettingIndex(setting::CpuCore, 4), 3);

    // Both values are set by hand to valid entries before Default is clicked, so the checks below
    // can tell a kept value from a reset one.
    Get<QComboBox>(*d, "coreBox")->setCurrentIndex(1);
    Get<QComboBox>(*d, "downloadBox")->setCurrentIndex(2);
    ravel::test::Click(Get<TGlimButton>(*d, "defaultButton"));
    EXPECT_EQ(Stored("CpuCore"), "1");
    EXPECT_EQ(Stored("Download_Thread"), "2");
    // The remaining keys are reset, whether they held another value (BatchCount 40 to 0, Sound 0
    // to 1) or were absent from the file, as Updata and LoadDVDTip were.
    EXPECT_EQ(Stored("BatchCount"), "0");
    EXPECT_EQ(Stored("ThreadMode"), "3");
    EXPECT_EQ(Stored("Sound"), "1");
    EXPECT_EQ(Stored("Updata"), "1");
    EXPECT_EQ(Stored("Autoupdata"), "1");
    EXPECT_EQ(Stored("LoadDVDTip"), "1");
    EXPECT_EQ(Stored("SoundFile"), program + "Complete.wav");
    EXPECT_EQ(Window().Choices().DoneAction, daNone);

    // One processor: one entry, chosen by default.
    QFile::remove(SettingsFile());
    auto single = Open(1);
    EXPECT_EQ(Get<QComboBox>(*single, "coreBox")->count(), 1);
    EXPECT_EQ(Get<QComboBox>(*single, "coreBox")->currentText(), "1");
    // The GPU box would do nothing here: it is not offered.
    for (QWidget* w : single->findChildren<QWidget*>())
        EXPECT_FALSE(w->property("text").toString().contains("GPU")) << w->objectName().toStdString();
}

TEST_F(Options, ACompletionSoundThatIsNotAWaveIsRefused) {
    const QString wav =
        QString::fromStdString(ravel::test::MakeMedia("options-ding.wav", "-f lavfi -i sine=duration=0.1"));
    const QString mp3 =
        QString::fromStdString(ravel::test::MakeMedia("options-ding.mp3", "-f lavfi -i sine=duration=0.1"));
    auto d = Open();
    const QString before = Stored("SoundFile");
    QString chosen;
    // The lambda replaces the file chooser and reads chosen by reference, so each round of the
    // loop picks another file in the same dialog.
    d->ChooseSoundFile = [&chosen](const QString&) { return chosen; };
    struct {
        QString file;
        // The refused files come first, while the stored key is still untouched; the accepted one
        // changes it and so has to be last.
        bool refused;
    } cases[] = {{mp3, true}, {program + "missing.wav", true}, {wav, false}};
    for (const auto& c : cases) {
        chosen = c.file;
        QString message;
        // The answer is arranged before the click, because the message appears while the click is
        // being handled. Its text is in message when the click returns.
        if (c.refused)
            ravel::test::AnswerNextMessage(TMessageDialog::ResultOK, &message);
        ravel::test::Click(Get<TGlimButton>(*d, "soundBrowseButton"));
        if (c.refused) {
            EXPECT_TRUE(message.startsWith("The completion sound must be a WAV file:"))
                << message.toStdString();
            EXPECT_EQ(Stored("SoundFile"), before == program + "Complete.wav" ? "<missing>" : before);
        } else {
            EXPECT_EQ(Stored("SoundFile"), wav);
            EXPECT_EQ(Get<QLineEdit>(*d, "soundFileEdit")->text(), wav);
        }
    }
}

} // namespace
