// The downloaded videos window over a download folder of real and broken files: what it
// lists and what it names as unreadable, deleting with and without the files, adding to the
// task list, and the row menu's commands.
#include "download/DownloadFileDialog.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>

#include "DownloadTestSupport.h"
#include "controls/GlimScrollBar.h"
#include "controls/MYPaintBox.h"
#include "player/PreviewWindow.h"
#include "tasklist/SourceInfoDialog.h"

namespace {

using namespace ravel::test;

// A test first fills the folder with Put(), then lets Open() scan it, then presses zones of row 0
// or calls the dialog's commands. Answers to message boxes are armed before the action that raises
// them.
class DownloadedVideos : public TMainWindowTest {
protected:
    void SetUp() override {
        StartWindow();
        ASSERT_TRUE(MakeDownloadFolder());
        clip = ClipBytes();
    }
    void TearDown() override {
        // The dialog refers to the main window and is handed it as parent, so it has to go before
        // the base class takes the window down. Otherwise the parent could delete a dialog this
        // pointer still owns.
        files.reset();
        TMainWindowTest::TearDown();
    }

    // Has to run before Open() for the file to be seen by that scan. An existing file of the same
    // name is truncated and overwritten, and a page is recorded just when one is given. The bytes
    // reach the disk when f is destroyed on return.
    QString Put(const QString& name, const QByteArray& bytes, const QString& page = {}) {
        QFile f(DownloadFolder() + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        if (!page.isEmpty())
            RecordDownload(name, page);
        return DownloadFolder() + name;
    }

    // The window, shown, after its scan; the scan's message (if any) in *said.
    TDownloadFileDialog& Open(QString* said = nullptr) {
        // On a second Open() the new dialog is built before the assignment destroys the old one,
        // so what it lists comes from a new scan and not from the earlier object.
        files = std::make_unique<TDownloadFileDialog>(Window(), Window().DownloadServices(), &Window());
        ShowInFileManager.clear();
        opened.clear();
        // Both hooks record their argument instead of starting a desktop program, so a test can
        // compare exactly what would have been opened.
        files->ShowInFileManager = [this](const QString& f) { ShowInFileManager << f; };
        files->OpenWithDesktop = [this](const QString& t) { opened << t; };
        // wait() counts emissions made after it is called, so the scan has to end from the event
        // loop and not inside show().
        QSignalSpy scanned(files.get(), &TDownloadFileDialog::ScanFinished);
        // Answers the unreadable-files message while the scan is being waited for. It lives until
        // Open() returns, so questions raised later need an answer of their own.
        TMessageAnswerer answer(TMessageDialog::ResultOK);
        files->show();
        EXPECT_TRUE(scanned.wait(20000));
        if (said)
            *said = answer.texts.join("|");
        return *files;
    }

    // Keeps the dialog's own order, so comparing against a list checks the sorting as well as the
    // contents.
    QStringList Names() const {
        QStringList n;
        for (int i = 0; i < files->Count(); ++i)
            n << QFileInfo(files->Entry(i).SourcePath).fileName();
        return n;
    }

    TMYPaintBox* FileRows() { return Child<TMYPaintBox>(files.get(), "downloadRows"); }
    // A press on a zone of row 0 (list pixels relative to the row's top).
    void PressRow0(QPoint at) { QTest::mouseClick(FileRows(), Qt::LeftButton, {}, at); }
    // The points are used directly as widget positions, so they hit row 0 while the list is
    // scrolled to its top. With rows 85 pixels high, the y values of 18 to 48 stay inside that
    // row.
    static constexpr QPoint kDelete{638, 18}, kFolder{590, 48}, kConvert{546, 48}, kThumb{60, 40};

    // Answers the next delete question with the check box set to deleteFile.
    void AnswerDelete(bool deleteFile, int result = TMessageDialog::ResultOK) {
        // Arm this before the press that asks. The lambda runs after this function has returned,
        // so it copies deleteFile and result, and leaves the question's text in asked.
        OnNextWindow<TMessageDialog>([this, deleteFile, result](TMessageDialog& d) {
            asked = d.Text();
            Child<QCheckBox>(&d, "deleteSourceCheck")->setChecked(deleteFile);
            d.done(result);
        });
    }

    // Runs the convert icon of row 0 to its end.
    void Convert() {
        PressRow0(kConvert);
        // The wait ends at once if nothing is being added, so this also serves for presses that
        // are refused with a message.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !files->Adding(); }, 20000));
    }

    std::unique_ptr<TDownloadFileDialog> files;
    QByteArray clip;
    QStringList ShowInFileManager, opened;
    QString asked;
};

TEST_F(DownloadedVideos, ListsTheVideosOfTheFolderAndNamesTheUnreadable) {
    // The names are written out of order, so the sorted list expected below has to come from the
    // dialog.
    for (const char* name :
         {"c_clip.mp4", "a_clip.mkv", "b_clip.mp4", "d_clip.mp4", "e_clip.mp4", "f_clip.mp4"})
        Put(name, clip, QString("https://vimeo.com/") + name);
    Put("notes.ini.mp4", clip); // never listed, never reported
    Put(".hidden.mp4", clip);
    Put("g_clip.mp4.part", clip.left(1000));
    // Two ways to be unreadable: bytes that are no video at all, and a real video with a single
    // frame.
    Put("broken.mp4", QByteArray(5000, 'x'));
    Put("still.mp4", OneFrameBytes());
    QString said;
    TDownloadFileDialog& d = Open(&said);
    // The count of 2 covers the broken and the one-frame file; the .ini., hidden and .part names
    // are left out of it. Names are separated by \r.
    EXPECT_EQ(said.toStdString(), "Recognizing files (2):\r\rbroken.mp4\rstill.mp4\r");
    EXPECT_EQ(Names(), (QStringList{"a_clip.mkv", "b_clip.mp4", "c_clip.mp4", "d_clip.mp4", "e_clip.mp4",
                                    "f_clip.mp4"}));
    // After a scan the last entry is selected: index 5 of six.
    EXPECT_EQ(d.Selected(), 5);
    const TTask& e = d.Entry(0);
    EXPECT_EQ(e.SrcExt.toStdString(), "MKV");
    EXPECT_EQ(e.DurationText.toStdString(), "00:00:01");
    EXPECT_EQ(e.SrcWidth2, 160);
    EXPECT_EQ(e.Thumbnail.size(), QSize(106, 80));
    EXPECT_EQ(e.PageUrl.toStdString(), "https://vimeo.com/a_clip.mkv");

    // Six rows are taller than the view: the wheel moves 30 pixels a step.
    FileRows()->repaint();
    auto* bar = Child<TGlimScrollBar>(&d, "downloadScrollBar");
    // Six rows of 85 pixels and 5 more make 515.
    EXPECT_EQ(bar->MaxHeight(), 6 * 85 + 5);
    // An angle delta of -120 is one notch of an ordinary wheel, turned towards the user.
    QWheelEvent down(QPointF(100, 100), QPointF(100, 100), {}, QPoint(0, -120), Qt::NoButton, {},
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(&d, &down);
    EXPECT_EQ(bar->Position(), 30);

    // Closing and opening again reads the folder again: a new file joins.
    d.reject();
    Put("h_clip.mp4", clip);
    Open();
    // The six readable clips and h_clip.mp4 make seven; the two unreadable files are still there
    // and still not listed.
    EXPECT_EQ(Names().size(), 7);
}

TEST_F(DownloadedVideos, MoreThanTenUnreadableFilesShowNineNamesThenDots) {
    // Two-digit numbers make the alphabetical order equal the numeric one, so the names shown are
    // bad00 to bad08.
    for (int i = 0; i < 11; ++i)
        Put(QString("bad%1.mp4").arg(i, 2, 10, QChar('0')), QByteArray(3000, char('a' + i)));
    QString said;
    Open(&said);
    QString names;
    for (int i = 0; i < 9; ++i)
        names += QString("bad%1.mp4\r").arg(i, 2, 10, QChar('0'));
    // The heading counts all 11 files although nine are named; the dots stand for bad09 and bad10.
    EXPECT_EQ(said, "Recognizing files (11):\r\r" + names + "......");
    EXPECT_EQ(files->Count(), 0);
    EXPECT_EQ(files->Selected(), -1);

    // Leaves one unreadable file, which brings up the other heading, with the number after the
    // colon and no brackets.
    Put("bad00.mp4", QByteArray(10, 'z'));
    for (int i = 1; i < 11; ++i)
        QFile::remove(DownloadFolder() + QString("bad%1.mp4").arg(i, 2, 10, QChar('0')));
    Open(&said);
    EXPECT_EQ(said.toStdString(), "Recognizing file: 1\r\rbad00.mp4\r");
}

TEST_F(DownloadedVideos, DeletingWithTheBoxClearedOnlyForgetsTheEntry) {
    const QString path = Put("keep.mp4", clip, "https://vimeo.com/1");
    Open();
    ASSERT_EQ(files->Count(), 1);
    // Cancel comes first, so the same entry can then be removed with OK.
    AnswerDelete(false, TMessageDialog::ResultCancel);
    PressRow0(kDelete);
    EXPECT_EQ(files->Count(), 1); // Cancel keeps it
    EXPECT_EQ(asked.toStdString(), "Are you sure yout want to delete the item?");
    AnswerDelete(false);
    PressRow0(kDelete);
    EXPECT_EQ(files->Count(), 0);
    EXPECT_EQ(files->Selected(), -1);
    EXPECT_TRUE(QFileInfo::exists(path));
    // The file and its recorded page both survive, which is why the next scan lists the entry
    // again.
    EXPECT_EQ(DownloadPageAddress("keep.mp4").toStdString(), "https://vimeo.com/1");
    Open();
    EXPECT_EQ(Names(), QStringList{"keep.mp4"});
}

TEST_F(DownloadedVideos, DeletingTheFileTakesItsTasksItsPageAndItsMergeClip) {
    const QString path = Put("gone.mp4", clip, "https://vimeo.com/2");
    Put("other.mp4", clip, "https://vimeo.com/3");
    Open();
    ASSERT_EQ(files->Count(), 2);
    // gone.mp4 sorts before other.mp4, so it is row 0 for this press and for the delete below.
    Convert();
    ASSERT_EQ(Tasks().Count(), 1);
    EXPECT_EQ(Task(0).SourcePath, path);
    Window().MergeLayout().AddClip(path, Task(0).DurationUs, Task(0).Thumbnail);
    // A second clip, from a file that is not deleted, shows that the removal is matched by path
    // and does not empty the whole layout.
    Window().MergeLayout().AddClip(DownloadFolder() + "other.mp4", 1000000, {});

    AnswerDelete(true);
    PressRow0(kDelete);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(Tasks().Count(), 0);
    EXPECT_TRUE(DownloadPageAddress("gone.mp4").isEmpty());
    EXPECT_EQ(Window().MergeLayout().Clip(path), nullptr);
    EXPECT_NE(Window().MergeLayout().Clip(DownloadFolder() + "other.mp4"), nullptr);
    EXPECT_EQ(Names(), QStringList{"other.mp4"});
    EXPECT_EQ(files->Selected(), 0);

    // The menu's Remove deletes the file but leaves the list's tasks alone.
    Convert();
    ASSERT_EQ(Tasks().Count(), 1);
    AnswerDelete(true);
    // With false the task made from other.mp4 stays, even though its source file is now gone. The
    // delete icon above took the task too.
    files->RemoveSelected(false);
    EXPECT_FALSE(QFileInfo::exists(DownloadFolder() + "other.mp4"));
    EXPECT_EQ(Tasks().Count(), 1);
    EXPECT_EQ(files->Count(), 0);
}

TEST_F(DownloadedVideos, TheConvertIconAddsATaskOnce) {
    const QString path = Put("one.mp4", clip, "https://vimeo.com/4");
    Open();
    Convert();
    ASSERT_EQ(Tasks().Count(), 1);
    const TTask& task = Task(0);
    EXPECT_EQ(task.SourcePath, path);
    EXPECT_TRUE(task.Checked);
    EXPECT_FALSE(task.Downloading);
    EXPECT_FALSE(task.Out.Ext.isEmpty());
    // The dot of one.mp4 turns into an underscore before _Output_1 is added.
    EXPECT_EQ(task.OutputName.toStdString(), "one_mp4_Output_1");
    EXPECT_EQ(Tasks().CurrentIndex(), 0);
    EXPECT_TRUE(Button("convertButton")->isEnabled());

    QString said;
    AnswerNextMessage(TMessageDialog::ResultOK, &said);
    Convert();
    EXPECT_EQ(said.toStdString(), "This video is already in the task list.");
    EXPECT_EQ(Tasks().Count(), 1);

    // A file gone behind the window's back: it offers to forget the entry, then reads the folder.
    Put("two.mp4", clip);
    Open();
    ASSERT_EQ(Names(), (QStringList{"one.mp4", "two.mp4"}));
    // Without this, one.mp4 would still be a task and the press could be answered with the
    // already-in-the-list message instead.
    Window().TaskListView().Clear();
    QFile::remove(path);
    AnswerNextMessage(TMessageDialog::ResultOK, &said);
    // The spy starts before the press because the rescan may end while Convert() is still waiting;
    // the check below therefore accepts a signal already counted.
    QSignalSpy rescanned(files.get(), &TDownloadFileDialog::ScanFinished);
    Convert();
    EXPECT_EQ(said.toStdString(), "This video does not exist, would you like to remove this item?");
    EXPECT_TRUE(rescanned.count() > 0 || rescanned.wait(10000));
    EXPECT_EQ(Names(), QStringList{"two.mp4"});
    EXPECT_EQ(Tasks().Count(), 0);
}

TEST_F(DownloadedVideos, TheRowMenuCommandsWorkOnTheSelection) {
    const QString path = Put("menu.mp4", clip, "https://vimeo.com/5");
    // A recorded page that is no web address: copying still hands it out, while opening it does
    // nothing.
    Put("odd.mp4", clip, "file:///etc/passwd");
    Open();
    ASSERT_EQ(files->Selected(), 1); // the last, odd.mp4
    files->CopySelectedAddress();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "file:///etc/passwd");
    files->OpenSelectedPage();
    EXPECT_TRUE(opened.isEmpty()); // only a web page is opened

    QSignalSpy preview(files.get(), &TDownloadFileDialog::PreviewRequested);
    PressRow0(kThumb); // selects row 0 and previews it
    ASSERT_EQ(preview.count(), 1);
    EXPECT_EQ(preview.front().front().toString(), path);
    EXPECT_EQ(files->Selected(), 0);
    files->OpenSelectedPage();
    EXPECT_EQ(opened, QStringList{"https://vimeo.com/5"});
    PressRow0(kFolder);
    EXPECT_EQ(ShowInFileManager, QStringList{path});
    QString shownName;
    // Armed before the call below. shownName is read right after that call, so the call has to
    // return only once the information window has closed.
    OnNextWindow<TSourceInfoDialog>([&](TSourceInfoDialog& info) {
        QTest::qWait(100);
        shownName = Child<QLineEdit>(&info, "nameEdit")->text();
        info.reject();
    });
    files->ShowSelectedInformation();
    EXPECT_EQ(shownName.toStdString(), "menu.mp4");

    AnswerDelete(true);
    files->ClearAll();
    EXPECT_EQ(files->Count(), 0);
    // Clearing with the box ticked deletes both videos, and the page record file remains.
    EXPECT_EQ(FolderEntriesOf(DownloadFolder()), QStringList{"Download.ini"});
}

} // namespace

namespace {

// Preview from the downloaded videos plays the chosen file of that list, also when the task
// list is empty.
TEST_F(DownloadedVideos, PreviewWalksTheDownloadedFiles) {
    Put("first.mp4", clip, "https://vimeo.com/7");
    Put("second.mp4", clip, "https://vimeo.com/8");
    int previewed = -1;
    QString playing;
    // Here the menu action creates the dialog, so Open() and files are not used and the handler
    // waits for the scan itself. The preview handler is armed inside it, before PreviewSelected()
    // brings that window up.
    OnNextWindow<TDownloadFileDialog>([&](TDownloadFileDialog& d) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !d.Scanning() && d.Count() == 2; }, 20000));
        OnNextWindow<TPreviewWindow>([&](TPreviewWindow& w) {
            previewed = w.PreviewIndex();
            w.reject();
        });
        playing = d.Entry(d.Selected()).SourcePath;
        d.PreviewSelected();
        d.reject();
    });
    MenuAction("downloadedVideosAction")->trigger();
    ASSERT_EQ(Tasks().Count(), 0);
    // 1 is the position of second.mp4 in the downloaded list, selected as its last entry. The task
    // list is empty, so the index cannot come from there.
    EXPECT_EQ(previewed, 1);
    EXPECT_TRUE(playing.endsWith("second.mp4")) << playing.toStdString();
}

} // namespace
