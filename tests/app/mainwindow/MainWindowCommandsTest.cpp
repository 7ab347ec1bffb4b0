// Every button and menu item of the main window against what it is for, the output folder
// box and its buttons, the wheel, and the window during a run.
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QThread>
#include <QWheelEvent>
#include <QWindow>
#include <atomic>

#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "HttpServer.h"
#include "QtTestApp.h"
#include "TestMedia.h"
#include "controls/GlimButton.h"
#include "controls/GlimLabel.h"
#include "convert/ConversionRun.h"
#include "core/ConvertChoices.h"
#include "core/Settings.h"
#include "dialogs/AboutDialog.h"
#include "dialogs/HelpDialog.h"
#include "dialogs/MessageDialog.h"
#include "dialogs/WebLinks.h"
#include "edit/MergeDialog.h"
#include "mainwindow/FolderEdit.h"
#include "platform/IniFile.h"
#include "profiles/ProfileMenu.h"
#include "settings/OptionsDialog.h"
#include "settings/OutputSettingsDialog.h"
#include "tasklist/FileImporter.h"
#include "tasklist/SourceInfoDialog.h"
#include "update/NoUpdateDialog.h"
#include "update/UpdateAvailableDialog.h"
#include "update/UpdateCheck.h"

namespace {

using ravel::test::Child;

// Drives the main window through simulated clicks, keys, wheel steps, drops and triggered actions,
// then checks what shows in its widgets, stored settings and requests to a local HTTP server. The
// fixture lays down the links file and the update reply first and starts the window last, so the
// window never runs without them. Dialogs are handled by watchers or replaced hooks set before the
// step that opens them. One derived fixture holds a conversion inside a frame so a test can act
// during a run; another leaves the start of the window to the test itself.
class Commands : public ravel::test::TMainWindowTest {
protected:
    void SetUp() override {
        PrepareFolders();
        links = program + "Web.ini";
        const QStringList keys = {"Product", "SupportMail", "Twitter", "ChangeLog", "Facebook", "UpdateLog"};
        // Each key gets a web address ending in its own name in lower case, which is what the link
        // checks expect. SupportMail goes through the loop too, and is then overwritten with a
        // mail address.
        for (const QString& k : keys)
            platform::IniWriteString(links, "Links", k, "https://example.test/" + k.toLower());
        platform::IniWriteString(links, "Links", "SupportMail", "mailto:help@example.test");
        server = std::make_unique<ravel::test::THttpServer>();
        platform::IniWriteString(links, "Links", "UpdateHost", server->Origin());
        // The version on the first line decides the outcome: 7.6 leads to the "no update" window,
        // while the 7.7 reply used further down leads to the one for a newer version.
        server->Route("/update/ravelstone/up.txt", ravel::test::THttpReply::Text("7.6\nsame\n<download>"));
        StartWindow();
    }

    QMenu* Menu(const char* name) { return Child<QMenu>(window.get(), name); }
    // An ASSERT leaves only the function it stands in, so a missing action is reported by name
    // here and the calling test carries on with its next step.
    void Trigger(const char* action) {
        QAction* a = Child<QAction>(window.get(), action);
        ASSERT_NE(a, nullptr) << action;
        a->trigger();
    }
    TFolderEdit* FolderBox() { return Child<TFolderEdit>(window.get(), "outputFolderEdit"); }

    // Puts a task straight into the list without the importer, so the path need not exist on disk.
    // That suits tests of buttons and scrolling; tests that really convert import a generated clip
    // instead.
    TTask& AddTask(const QString& path) {
        auto t = std::make_unique<TTask>();
        t->SourcePath = path;
        t->Checked = true;
        t->AudioTracks = {"None"};
        t->SubtitleTracks = {"Disabled", "Add subtitle"};
        // Taken before the move, because t is null afterwards. Moving the pointer leaves the task
        // at its address, so the reference holds for as long as the task lives.
        TTask& ref = *t;
        Tasks().Append(std::move(t));
        window->TaskListView().ShowListState();
        return ref;
    }

    QString links;
    std::unique_ptr<ravel::test::THttpServer> server;
};

// Runs click while watching for a window of class T; true when one showed (it is closed).
template <class T> bool OpensWindow(const std::function<void()>& click) {
    bool shown = false;
    // The watcher has to be in place before click runs: a dialog that runs its own event loop
    // would keep click from returning until something closes it, and the reject here does that.
    ravel::test::OnNextWindow<T>([&shown](T& w) {
        shown = true;
        w.reject();
    });
    click();
    // Returns at once if the window already came and went during click. Otherwise the events run
    // for up to 3 seconds, which the update windows need because they wait for the server's reply.
    return QTest::qWaitFor([&] { return shown; }, 3000);
}

TEST_F(Commands, EveryButtonAndMenuItemDoesItsJob) {
    ravel::test::TUrlCatcher opened;
    // Where each button is, what it says, whether it shows.
    struct {
        const char* name;
        QRect at;
        // An empty tip means the tip is not checked, not that the button must have none.
        const char* tip;
        bool visible;
    } places[] = {
        {"facebookButton", {703, 1, 43, 26}, "Facebook", true},
        {"updateButton", {748, 1, 43, 26}, "Check update", true},
        {"optionsButton", {793, 1, 48, 26}, "Option", true},
        {"helpButton", {843, 1, 37, 26}, "Help center", true},
        {"menuButton", {880, 1, 41, 26}, "Menu", true},
        {"minimizeButton", {923, 1, 40, 26}, "", true},
        {"closeButton", {963, 1, 32, 26}, "", true},
        {"addButton", {15, 36, 151, 64}, "Add video files", true},
        {"addMenuButton", {168, 36, 55, 64}, "Add videos or audios", true},
        {"clearButton", {225, 36, 176, 64}, "Clear the list", true},
        {"downloadButton", {409, 36, 200, 64}, "", false},
        {"addDvdButton", {680, 36, 140, 64}, "Add the titles of a DVD", true},
        {"dvdDeviceButton", {822, 36, 55, 64}, "Choose the DVD drive, image or folder", true},
        {"downloadedButton", {611, 36, 57, 64}, "", false},
        {"browseButton", {480, 609, 31, 23}, "Choose the output folder", true},
        {"openFolderButton", {521, 609, 90, 23}, "Open the output folder", true},
        {"mergeButton", {625, 590, 127, 29}, "Merge videos into one", true},
        {"convertButton", {835, 601, 135, 38}, "Start conversion", true},
        {"cancelButton", {835, 601, 135, 38}, "Cancel conversion", false},
        {"doneMenuButton", {803, 601, 28, 38}, "After conversion: Open Destination Folder", true},
    };
    // Geometry is relative to the button's parent. Convert and Cancel share one rectangle, so
    // exactly one of the two may be visible; outside a run that is Convert.
    for (const auto& p : places) {
        TGlimButton* b = Button(p.name);
        ASSERT_NE(b, nullptr) << p.name;
        EXPECT_EQ(b->geometry(), p.at) << p.name;
        EXPECT_EQ(b->isVisible(), p.visible) << p.name;
        if (*p.tip) {
            EXPECT_EQ(b->toolTip(), p.tip) << p.name;
        }
        EXPECT_FALSE(b->Picture().isNull()) << p.name;
    }

    // What each one does.
    EXPECT_TRUE(OpensWindow<TOptionsDialog>([&] { ravel::test::Click(Button("optionsButton")); }));
    EXPECT_TRUE(OpensWindow<THelpDialog>([&] { ravel::test::Click(Button("helpButton")); }));
    EXPECT_TRUE(OpensWindow<TMergeDialog>([&] { ravel::test::Click(Button("mergeButton")); }));
    EXPECT_TRUE(OpensWindow<TNoUpdateDialog>([&] { ravel::test::Click(Button("updateButton")); }));
    // The check must be over before the next one is asked for. Only then does the total of 2
    // requests below stand for one from the button and one from the menu item.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->Updates().Running(); }, 3000));
    EXPECT_TRUE(OpensWindow<TNoUpdateDialog>([&] { Trigger("checkUpdateAction"); }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->Updates().Running(); }, 3000));
    EXPECT_EQ(server->RequestCount("/update/ravelstone/up.txt"), 2);
    EXPECT_TRUE(OpensWindow<TAboutDialog>([&] { Trigger("aboutAction"); }));
    EXPECT_TRUE(OpensWindow<TOutputSettingsDialog>([&] { ravel::test::Click(Button("settingsButton")); }));
    ravel::test::Click(Button("formatButton"));
    EXPECT_TRUE(window->ProfileMenu().isVisible());
    window->ProfileMenu().CloseMenu();

    ravel::test::Click(Button("menuButton"));
    QMenu* info = Menu("infoMenu");
    EXPECT_TRUE(info->isVisible());
    // Below the button's top-left corner (pushed left where the screen ends).
    EXPECT_EQ(info->pos().y(), Button("menuButton")->mapToGlobal(QPoint(0, 20)).y());
    EXPECT_LE(info->pos().x(), Button("menuButton")->mapToGlobal(QPoint(0, 20)).x());
    QStringList captions;
    for (QAction* a : info->actions())
        if (!a->isSeparator())
            captions << a->text();
    // Separators were left out above, so the list holds the captions alone, in menu order.
    EXPECT_EQ(captions, QStringList({"Product Overview", "Support via Email", "Support via Twitter",
                                     "Check Update Log", "Check for Updates", "About"}));
    info->hide();
    ravel::test::Click(Button("facebookButton"));
    for (const char* a : {"productAction", "mailAction", "twitterAction", "changeLogAction"})
        Trigger(a);
    // Compared in order: the button's address comes first because it was clicked before the loop,
    // then the four actions as the loop names them.
    EXPECT_EQ(opened.urls,
              (QList<QUrl>{QUrl("https://example.test/facebook"), QUrl("https://example.test/product"),
                           QUrl("mailto:help@example.test"), QUrl("https://example.test/twitter"),
                           QUrl("https://example.test/changelog")}));

    // The downloaded-videos menu behind its (hidden) button.
    opened.urls.clear();
    // Triggered through the action, as a hidden button cannot be clicked. The list was emptied
    // just before, so the comparison sees this one address alone.
    Trigger("downloadedLocationAction");
    EXPECT_EQ(opened.urls, QList<QUrl>{QUrl::fromLocalFile(DataFolder() + "Download_Video/")});

    // The after-run choice by Convert, mirrored by the options.
    ravel::test::Click(Button("doneMenuButton"));
    QMenu* done = window->Run().DoneMenu();
    EXPECT_TRUE(done->isVisible());
    // The after-run values double as positions in this menu and as rows of the options'
    // doneActionBox. Reordering either list without the enum would pick the wrong action.
    // Triggering only stores the choice; no run takes place in this test, so nothing is shut down.
    done->actions().at(daShutDown)->trigger();
    done->hide();
    EXPECT_EQ(Window().Choices().DoneAction, daShutDown);
    EXPECT_EQ(Button("doneMenuButton")->toolTip(), "After conversion: Shut Down");
    // The dialog must first show the choice made in the menu, then hands back a different one.
    // Should it never open, these inner checks would not run, but the daExit checks after the
    // click would fail, since the choice would still be daShutDown.
    ravel::test::OnNextWindow<TOptionsDialog>([](TOptionsDialog& d) {
        EXPECT_EQ(Child<QComboBox>(&d, "doneActionBox")->currentIndex(), daShutDown);
        Child<QComboBox>(&d, "doneActionBox")->setCurrentIndex(daExit);
        d.Confirm();
    });
    ravel::test::Click(Button("optionsButton"));
    EXPECT_TRUE(done->actions().at(daExit)->isChecked());
    EXPECT_EQ(window->Run().DoneAction(), daExit);

    // Add asks for files; the add menu drops down; Clear empties the list.
    bool asked = false;
    // Stands in for the file dialog and answers like a cancelled one, so the click proves that the
    // question was asked and leaves the list empty.
    window->Importer().OpenFilesDialog = [&asked] {
        asked = true;
        return QStringList();
    };
    ravel::test::Click(Button("addButton"));
    EXPECT_TRUE(asked);
    ravel::test::Click(Button("addMenuButton"));
    EXPECT_TRUE(Menu("addMenu")->isVisible());
    Menu("addMenu")->hide();
    AddTask("/videos/a.mp4");
    // Clear and Convert are enabled only while the list has something in it: one task turns both
    // on here, and clearing it turns both off again.
    ASSERT_TRUE(Button("clearButton")->isEnabled());
    ASSERT_TRUE(Button("convertButton")->isEnabled());
    ravel::test::Click(Button("clearButton"));
    EXPECT_TRUE(Tasks().Empty());
    EXPECT_FALSE(Button("clearButton")->isEnabled());
    EXPECT_FALSE(Button("convertButton")->isEnabled());

    // Kept for the end, since the steps above need the window on the screen.
    ravel::test::Click(Button("minimizeButton"));
    EXPECT_TRUE(window->isMinimized() || window->windowState() & Qt::WindowMinimized);
}

// Walks a table of typed texts through the folder box, then tries Convert, Browse and Open. An
// accepted text is trimmed, has a leading ~ replaced by the home folder and gains a closing slash:
// "  ~  " is stored as home + "/". A relative path or another user's ~other is refused with a
// message.
TEST_F(Commands, TheOutputFolderIsAFullPathAndIsStored) {
    const QString home = QDir::homePath();
    struct {
        const char* typed;
        QString folder; // empty: refused
        const char* message;
    } cases[] = {
        {"~/out", home + "/out/", ""},
        {"/srv/videos", "/srv/videos/", ""},
        {"  ~  ", home + "/", ""},
        {"", "", "Please enter the folder the converted files go to."},
        {"relative/dir", "",
         "The output folder must be a full path, such as /home/me/Videos or ~/Videos:\rrelative/dir"},
        {"~other/x", "",
         "The output folder must be a full path, such as /home/me/Videos or ~/Videos:\r~other/x"},
    };
    for (const auto& c : cases) {
        // Read anew for each case, because a refused text must bring back what the case before it
        // left. For the empty text that is home + "/", stored by the "  ~  " case.
        const QString before = ReadSetting(setting::OutputDIR);
        TFolderEdit* box = FolderBox();
        box->setFocus();
        box->selectAll();
        // Deleting the selection empties the box even when nothing is typed afterwards, as in the
        // case with the empty text.
        QTest::keyClick(box, Qt::Key_Delete);
        QTest::keyClicks(box, c.typed);
        QString message;
        // Only a refused text brings up a message, so only then is an answer set up, and before
        // the Return key that causes the message.
        if (*c.message)
            ravel::test::AnswerNextMessage(TMessageDialog::ResultOK, &message);
        QTest::keyClick(box, Qt::Key_Return); // editing finished
        QTest::qWait(50);
        if (c.folder.isEmpty()) {
            EXPECT_EQ(message, c.message) << c.typed;
            EXPECT_EQ(ReadSetting(setting::OutputDIR), before) << c.typed;
            EXPECT_EQ(box->text(), before) << c.typed; // the last good folder comes back
        } else {
            EXPECT_EQ(ReadSetting(setting::OutputDIR), c.folder) << c.typed;
            EXPECT_EQ(box->text(), c.folder) << c.typed;
            EXPECT_EQ(Window().OutputFolder(), c.folder) << c.typed;
        }
    }
    // Convert with an empty box says so and starts nothing.
    AddTask("/videos/a.mp4");
    // The text is set by code rather than typed and finished with Return, so Convert itself has to
    // notice the empty box. The task added above is needed because Convert is disabled while the
    // list is empty.
    FolderBox()->setText("");
    QString message;
    ravel::test::AnswerNextMessage(TMessageDialog::ResultOK, &message);
    ravel::test::Click(Button("convertButton"));
    EXPECT_EQ(message, "Please enter the folder the converted files go to.");
    EXPECT_TRUE(window->Run().Idle());

    // Browse takes only a folder that can be written.
    const QString good = QString::fromStdString(ravel::test::FreshDir("cmd_browse_good"));
    const QString locked = QString::fromStdString(ravel::test::FreshDir("cmd_browse_locked"));
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // The hook below holds both variables by reference: changing chosen later changes what the
    // next Browse gets, and start records the folder the dialog was asked to open in.
    QString chosen = locked, start;
    window->ChooseOutputFolder = [&](const QString& from) {
        start = from;
        return chosen;
    };
    const QString stored = ReadSetting(setting::OutputDIR);
    if (!QFileInfo(locked).isWritable()) { // root may write anywhere
        ravel::test::AnswerNextMessage(TMessageDialog::ResultOK, &message);
        ravel::test::Click(Button("browseButton"));
        EXPECT_TRUE(message.startsWith("The converted files cannot be written to this folder:"))
            << message.toStdString();
        EXPECT_EQ(ReadSetting(setting::OutputDIR), stored);
        // The folder dialog opens at the stored folder, and a refused choice leaves that setting
        // as it was.
        EXPECT_EQ(start, stored);
    }
    chosen = good;
    ravel::test::Click(Button("browseButton"));
    // The path is expected back unchanged and is extended below without a separator, so both rely
    // on FreshDir returning a path that ends in a slash.
    EXPECT_EQ(ReadSetting(setting::OutputDIR), good);
    EXPECT_EQ(FolderBox()->text(), good);
    // Gives the owner write access again, so the folder is not left behind in a state that later
    // code cannot write to.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    // Open makes a missing folder, then opens it (or shows the last file written).
    const QString missing = good + "not/yet/";
    FolderBox()->setText(missing);
    // Starts as "unset" so that an empty value at the end can only come from the hook. It is empty
    // because no file has been converted in this test.
    QString openedFolder, openedFile = "unset";
    window->Run().OpenOutputFolder = [&](const QString& folder, const QString& file) {
        openedFolder = folder;
        openedFile = file;
    };
    ravel::test::Click(Button("openFolderButton"));
    EXPECT_TRUE(QFileInfo(missing).isDir());
    EXPECT_EQ(openedFolder, missing);
    EXPECT_TRUE(openedFile.isEmpty());
}

TEST_F(Commands, ALongFolderIsShortenedInTheMiddleWithTheWholePathAsTip) {
    const QString path = "/home/someone/Videos/Holidays/2024 summer trip to the mountains and the "
                         "sea/converted for the tablet/";
    FolderBox()->setText(path);
    // Moves the focus out of the box: the shortened form is for display, and the whole path
    // returns as soon as the box has the focus again, as the end of the test checks.
    window->setFocus();
    const QString shown = FolderBox()->ShownText();
    EXPECT_NE(shown, path);
    EXPECT_TRUE(shown.startsWith("/home/someone")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("the tablet/")) << shown.toStdString();
    // U+2026 is the single ellipsis character, not three dots.
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    EXPECT_EQ(FolderBox()->toolTip(), path);
    // While it is edited the whole path is there.
    FolderBox()->setFocus();
    EXPECT_EQ(FolderBox()->ShownText(), path);
}

TEST_F(Commands, TheWheelScrollsBySmallStepsToo) {
    // The events go to the native window object rather than to a widget, so they take the route of
    // real wheel input, and the window has to find the list under the point (300, 300).
    QWindow* handle = window->windowHandle();
    ASSERT_NE(handle, nullptr);
    auto wheel = [&](int delta) {
        QWheelEvent e(QPointF(300, 300), QPointF(300, 300), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::ScrollUpdate, false);
        QApplication::sendEvent(handle, &e);
    };
    for (int i = 0; i < 4; ++i)
        AddTask(QString("/videos/%1.mp4").arg(i));
    wheel(-120);
    EXPECT_EQ(ScrollBar()->Position(), 0); // four rows fit: nothing to scroll
    for (int i = 4; i < 10; ++i)
        AddTask(QString("/videos/%1.mp4").arg(i));
    Rows()->repaint(); // the list sizes its bar when it paints
    wheel(-120);
    // One notch of 120 moves the list by 30. The notch spent while four rows fitted must not be
    // saved up, or this would read 60.
    EXPECT_EQ(ScrollBar()->Position(), 30);
    // A touchpad's small steps add up: eight of 15 are one notch.
    for (int i = 0; i < 8; ++i)
        wheel(-15);
    EXPECT_EQ(ScrollBar()->Position(), 60);
    // Three steps of 40 the other way make 120, one notch back from 60 to 30. It comes out even
    // because the eight small steps were used up completely and left no remainder.
    for (int i = 0; i < 3; ++i)
        wheel(40);
    EXPECT_EQ(ScrollBar()->Position(), 30);
}

TEST_F(Commands, SourceInformationCaptionsAreInTheWindowsTextSize) {
    const std::string clip =
        ravel::test::MakeMedia("cmd-info.mkv", "-f lavfi -i testsrc2=size=160x120:duration=0.5");
    AddTask(QString::fromStdString(clip));
    Tasks().SetCurrentIndex(0);
    TSourceInfoDialog info([clip] { return QString::fromStdString(clip); }, window.get());
    info.show();
    for (int i = 0; i < 13; ++i) {
        // The temporary byte array lives until the end of the whole statement, so the pointer
        // stays valid during the lookup. Splitting this into two statements would leave it
        // dangling.
        auto* caption = Child<TGlimLabel>(&info, QStringLiteral("caption%1").arg(i).toLatin1().constData());
        ASSERT_NE(caption, nullptr);
        // pixelSize() gives -1 for a font sized in points, so this also requires the captions to
        // have their size set in pixels.
        EXPECT_GE(caption->font().pixelSize(), 12) << i;
        EXPECT_EQ(caption->ShownText(), caption->text()) << i; // nothing cut
    }
}

TEST_F(Commands, ProfileTilesShowTheirWholeNameAndTheSearchFiltersThem) {
    TProfileMenu& menu = window->ProfileMenu();
    TMYPaintBox* canvas = Child<TMYPaintBox>(window.get(), "profileCanvas");
    TGlimLabel* name = Child<TGlimLabel>(window.get(), "profileName");
    // Every profile's name fits the information panel whole.
    const TProfileCatalogue& catalogue = window->Catalogue();
    for (int i = 0; i < catalogue.Count(); ++i) {
        menu.ShowFormatInfo(i);
        const QFontMetrics m(name->font());
        EXPECT_EQ(name->text(), catalogue.Profile(i).Name);
        // A wrapping label has a fixed width and must be tall enough, so the text is laid out in
        // that width with 1000 pixels of room and its height compared. A label of one line is
        // checked by its width instead.
        if (name->wordWrap()) {
            const QRect need =
                m.boundingRect(QRect(0, 0, name->width(), 1000), Qt::TextWordWrap, name->text());
            EXPECT_LE(need.height(), name->height()) << catalogue.Profile(i).Name.toStdString();
        } else {
            EXPECT_LE(m.horizontalAdvance(name->text()), name->width())
                << catalogue.Profile(i).Name.toStdString();
        }
    }

    ravel::test::Click(Child<TGlimButton>(window.get(), "formatButton"));
    // Tile positions are read and clicked below, so the menu has to finish sliding first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !menu.Sliding(); }, 3000));
    QLineEdit* search = Child<QLineEdit>(window.get(), "profileSearch");
    ASSERT_NE(search, nullptr);
    EXPECT_TRUE(search->isVisible());
    search->setFocus();
    QTest::keyClicks(search, "media box hd");
    ASSERT_TRUE(menu.Searching());
    QList<int> found;
    // Works out the expected matches from the catalogue itself, without asking the menu. The typed
    // text is in lower case, so finding these names also shows that the search ignores case.
    for (int i = 0; i < catalogue.Count(); ++i)
        if (catalogue.Profile(i).Name.contains("Media box HD", Qt::CaseInsensitive))
            found << i;
    ASSERT_GE(found.size(), 2);
    for (int i : found)
        EXPECT_FALSE(menu.IconRect(i).isEmpty()) << i;
    EXPECT_TRUE(menu.IconRect(0).isEmpty() || catalogue.Profile(0).Name.contains("Media box HD"));
    // Hovering a tile gives its whole name as the tip; pressing it picks the profile.
    const QRect tile = menu.IconRect(found[0]);
    QTest::mouseMove(canvas, tile.center());
    // Sent directly as well, because sendEvent delivers it before returning; the tip can then be
    // checked at once, whatever the platform does with the simulated cursor.
    QMouseEvent move(QEvent::MouseMove, QPointF(tile.center()), canvas->mapToGlobal(QPointF(tile.center())),
                     Qt::NoButton, Qt::NoButton, {});
    QApplication::sendEvent(canvas, &move);
    EXPECT_EQ(canvas->toolTip(), catalogue.Profile(found[0]).Name);
    QTest::mouseClick(canvas, Qt::LeftButton, {}, tile.center());
    EXPECT_EQ(catalogue.CurrentProfile(), found[0]);
    EXPECT_FALSE(menu.isVisible());
    EXPECT_FALSE(menu.Searching()); // the next opening shows the pages again
    // A text no name holds leaves an empty page.
    menu.OpenMenu();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !menu.Sliding(); }, 3000));
    // The filter must follow text set by code as well as typed text, and do so at once: the checks
    // follow without waiting for events.
    search->setText("zzz-no-such");
    EXPECT_EQ(menu.MaxScrollRows(), 0);
    EXPECT_TRUE(menu.IconRect(found[0]).isEmpty());
    menu.CloseMenu();
}

// A run that waits inside its first frame until the test lets it go.
class CommandsDuringARun : public Commands {
protected:
    // Starts the window as the base does, then installs a frame hook that keeps the run waiting.
    // The test thread goes on handling events meanwhile, so the hook has to be running on another
    // thread.
    void SetUp() override {
        Commands::SetUp();
        platform::IniWriteString(SettingsFile(), "Setup", "Sound", "0");
        // Each test gets a folder of its own name, so a count of the files in it is not disturbed
        // by another test's output.
        output = QString::fromStdString(ravel::test::FreshDir("cmd_run_out_" + ravel::test::TestName()));
        SetOutputFolder(output);
        // Makes sure the end of a run does nothing further, such as closing the program.
        window->Run().SetDoneAction(daNone);
        window->Run().ApplyEffects = [this](const TFrameEffects&, ravel::TEngineBitmap&, qint64) {
            entered = true;
            // There are two ways out: the test clears hold, or the encoder is stopped. The second
            // lets a cancelled run end while hold is still true.
            while (hold && !window->Run().Encoder().Stopped())
                QThread::msleep(5);
            return false;
        };
    }
    // A test that stops at a failed ASSERT may leave the run waiting in the hook. Clearing hold
    // before the base tears down lets that thread go on instead of holding up the end.
    void TearDown() override {
        hold = false;
        Commands::TearDown();
    }

    // Cleared by the test to let frames through. Atomic, as the test's thread writes it while the
    // run's thread reads it.
    std::atomic<bool> hold{true};
    // Set by the hook once a frame has reached it, which tells the test that the run is really
    // under way.
    std::atomic<bool> entered{false};
    QString output;
};

TEST_F(CommandsDuringARun, FilesAddedDuringARunWaitAndClearWaitsForTheEnd) {
    const auto clip = [](const char* name) {
        return QString::fromStdString(ravel::test::MakeMedia(
            std::string("cmd-") + name + ".mkv", "-f lavfi -i testsrc2=size=160x120:rate=25:duration=0.6 "
                                                 "-c:v mpeg4"));
    };
    window->Importer().OpenFilesDialog = [&] { return QStringList{clip("first")}; };
    // With no files given, the importer asks OpenFilesDialog, which the line above has replaced
    // with one that returns the first clip.
    window->Importer().ImportFiles({}, false);
    ASSERT_EQ(Tasks().Count(), 1);
    Task(0).FxGray = 1; // its frames pass the held hook
    ravel::test::Click(Button("convertButton"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return entered.load(); }, 30000));
    EXPECT_FALSE(Button("clearButton")->isEnabled());
    EXPECT_FALSE(Button("convertButton")->isEnabled());

    ASSERT_TRUE(ravel::test::DropFiles(*window, {clip("dropped")}));
    // A new row alone is not enough: Busy must be over as well, so the checks below see the run as
    // the only reason for the disabled buttons.
    ASSERT_TRUE(QTest::qWaitFor([this] { return Tasks().Count() == 2 && !window->Busy(); }, 30000));
    // Still running: nothing that would pull the tasks from under it is offered.
    EXPECT_FALSE(window->Run().Idle());
    EXPECT_FALSE(Button("clearButton")->isEnabled());
    EXPECT_FALSE(Button("convertButton")->isEnabled());
    EXPECT_TRUE(Window().Converting());    // rows cannot be removed or edited
    // Emitting the signal directly bypasses the disabled state, so the handler itself must refuse
    // while a run is on.
    emit Button("clearButton")->OnClick(); // even a click that gets through
    EXPECT_EQ(Tasks().Count(), 2);

    hold = false;
    // Idle says the run has ended; the visible Convert button says the window has switched back
    // from Cancel, which sits in the same place.
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return window->Run().Idle() && Button("convertButton")->isVisible(); }, 60000));
    EXPECT_TRUE(Task(0).Done);
    EXPECT_FALSE(Task(1).Done); // the dropped file was not part of that run
    EXPECT_EQ(Task(1).Progress, 0);
    EXPECT_TRUE(Button("clearButton")->isEnabled());
    EXPECT_TRUE(Button("convertButton")->isEnabled());
    // A second run converts it.
    hold = true;
    ravel::test::Click(Button("convertButton"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return entered.load(); }, 30000));
    hold = false;
    ASSERT_TRUE(QTest::qWaitFor([this] { return Task(1).Done && window->Run().Idle(); }, 60000));
    EXPECT_EQ(QDir(output).entryList(QDir::Files).size(), 2);
}

// Hold is never cleared here, so the run can end only through the cancel reaching the encoder and
// releasing the waiting hook.
TEST_F(CommandsDuringARun, ACancelledRunGivesTheListBack) {
    window->Importer().OpenFilesDialog = [] {
        return QStringList{QString::fromStdString(ravel::test::MakeMedia(
            "cmd-cancel.mkv", "-f lavfi -i testsrc2=size=160x120:rate=25:duration=0.6 -c:v mpeg4"))};
    };
    window->Importer().ImportFiles({}, false);
    Task(0).FxGray = 1;
    ravel::test::Click(Button("convertButton"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return entered.load(); }, 30000));
    ASSERT_TRUE(Window().Converting());
    // Cancelling asks for confirmation, so the answer has to be ready before the signal is
    // emitted.
    ravel::test::AnswerNextMessage(TMessageDialog::ResultOK);
    emit Button("cancelButton")->OnClick();
    ASSERT_TRUE(QTest::qWaitFor([this] { return window->Run().Idle() && !Window().Converting(); }, 30000));
    EXPECT_FALSE(Task(0).Done);
    EXPECT_TRUE(Button("clearButton")->isEnabled());
    EXPECT_TRUE(Button("convertButton")->isVisible());
    EXPECT_TRUE(Button("convertButton")->isEnabled());
}

// The start-day schedule runs the check at the first show, silently when nothing is new.
class CommandsAtStart : public Commands {
protected:
    // Does not call the base's SetUp, which would start the window. The schedule entries and the
    // server have to be in place before the first show, and the test wants its watcher set before
    // that too, so it calls StartWindow itself. The stored date is reckoned from today, which
    // keeps the test independent of the day it runs on.
    void SetUp() override {
        PrepareFolders();
        links = program + "Web.ini";
        server = std::make_unique<ravel::test::THttpServer>();
        platform::IniWriteString(links, "Links", "UpdateHost", server->Origin());
        server->Route("/update/ravelstone/up.txt", ravel::test::THttpReply::Text("7.6\nsame\n<download>"));
        const QString ini = data + "Se001.ini";
        platform::IniWriteString(ini, "Setup", "Date",
                                 QDate::currentDate().addDays(-1).toString("yyyy-MM-dd"));
        platform::IniWriteInt(ini, "Setup", "Date_count", 6);
    }
};

TEST_F(CommandsAtStart, TheAutomaticCheckAsksTheServerAndShowsNoWindowWhenNothingIsNew) {
    bool shown = false;
    ravel::test::OnNextWindow<TNoUpdateDialog>([&shown](TNoUpdateDialog& d) {
        shown = true;
        d.accept();
    });
    StartWindow();
    // Waits in stages: the request has reached the server, the check has finished, and a further
    // 200 ms have passed for a window that might still come. Only then does an unset flag mean
    // that none was shown.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return server->RequestCount("/update/ravelstone/up.txt") == 1; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->Updates().Running(); }, 5000));
    QTest::qWait(200);
    EXPECT_FALSE(shown);
    // A newer version shows its window even then.
    server->Route("/update/ravelstone/up.txt", ravel::test::THttpReply::Text("7.7\nnew\n<download>"));
    EXPECT_TRUE(OpensWindow<TUpdateAvailableDialog>([&] { window->UpdateCheck(true); }));
}

} // namespace
