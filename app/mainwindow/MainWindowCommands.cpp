// The main window's buttons and menus, and the wiring of its features: what each command
// opens, and how the features' signals reach the window and each other.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

#include "controls/ButtonStrips.h"
#include "controls/GlimButton.h"
#include "controls/Skin.h"
#include "convert/ConversionRun.h"
#include "core/FrameImage.h"
#include "core/Settings.h"
#include "dialogs/AboutDialog.h"
#include "dialogs/HelpDialog.h"
#include "dialogs/WaitDialog.h"
#include "dvd/DvdImport.h"
#include "dialogs/WebLinks.h"
#include "edit/CropDialog.h"
#include "edit/EffectRender.h"
#include "edit/EffectsDialog.h"
#include "edit/FilmClip.h"
#include "edit/MergeDialog.h"
#include "edit/TrimDialog.h"
#include "mainwindow/MainBackground.h"
#include "mainwindow/MainWindow.h"
#include "platform/ShellOpen.h"
#include "player/PreviewWindow.h"
#include "profiles/ProfileMenu.h"
#include "settings/OptionsDialog.h"
#include "settings/OutputSettingsDialog.h"
#include "subtitles/SubtitleDraw.h"
#include "subtitles/SubtitlePreparation.h"
#include "subtitles/SubtitleReader.h"
#include "tasklist/FileImporter.h"
#include "tasklist/TaskListView.h"
#include "update/UpdateCheck.h"

// Makes one of the window's picture buttons. It is a direct child of the window, which owns it,
// and SetBusy finds it there when it locks the controls. The object name is the handle by which
// other code can look it up.
TGlimButton* TMainWindow::AddButton(const char* name, const char* skin, QRect at, const QString& tip) {
    auto* b = new TGlimButton(this);
    b->setObjectName(QLatin1String(name));
    const QPixmap picture = SkinPicture(QStringLiteral("TForm1.") + QLatin1String(skin));
    // With no such picture in the skin, a strip is drawn at the button's size with the tip as its
    // text. The tip therefore does two jobs, and a button added without one, such as
    // downloadButton, gets an empty text in this case.
    b->setPicture(picture.isNull() ? CaptionButtonStrip(at.size(), tip, false) : picture);
    b->setGeometry(at);
    b->setCursor(Qt::PointingHandCursor);
    if (!tip.isEmpty())
        b->setToolTip(tip);
    return b;
}

// Builds the controls first, then the feature objects that work on them. ConnectFeatures
// dereferences nearly everything made here, so it may run only after this. cancelButton_ and
// background_ are used but not made here and must exist before the call.
void TMainWindow::CreateCommands() {
    addButton_ =
        AddButton("addButton", "ADD_VIDEO", QRect(15, 36, 151, 64), QStringLiteral("Add video files"));
    addMenuButton_ = AddButton("addMenuButton", "GlimButton9", QRect(168, 36, 55, 64),
                               QStringLiteral("Add videos or audios"));
    clearButton_ =
        AddButton("clearButton", "Clear_button", QRect(225, 36, 176, 64), QStringLiteral("Clear the list"));
    // The list starts empty, so there is nothing to clear; FollowTaskList enables the button once
    // tasks arrive.
    clearButton_->setEnabled(false);
    addDvdButton_ = AddButton("addDvdButton", "ADD_DVD", QRect(680, 36, 140, 64),
                              QStringLiteral("Add the titles of a DVD"));
    dvdDeviceButton_ = AddButton("dvdDeviceButton", "select_Button", QRect(822, 36, 55, 64),
                                 QStringLiteral("Choose the DVD drive, image or folder"));
    // The download buttons show when the program has a link service (CreateDownloads).
    downloadButton_ = AddButton("downloadButton", "DOWNLOAD_VIDEO", QRect(409, 36, 200, 64));
    downloadedButton_ = AddButton("downloadedButton", "videofile_button", QRect(611, 36, 57, 64));
    for (TGlimButton* hidden : {downloadButton_, downloadedButton_})
        hidden->hide();
    // Nothing opens this menu until ConnectFeatures ties it to downloadedButton_.
    downloadedMenu_ = new QMenu(this);
    downloadedMenu_->setObjectName(QStringLiteral("downloadedMenu"));
    downloadedMenu_->addAction(QStringLiteral("Downloaded Videos"), this, [this] { OpenDownloadedVideos(); })
        ->setObjectName(QStringLiteral("downloadedVideosAction"));
    downloadedMenu_->addSeparator();
    downloadedMenu_
        ->addAction(QStringLiteral("Open File Location"), this,
                    [] { platform::ShellOpen(DataFolder() + QStringLiteral("Download_Video/")); })
        ->setObjectName(QStringLiteral("downloadedLocationAction"));

    convertButton_ = AddButton("convertButton", "run_button", QRect(835, 601, 135, 38),
                               QStringLiteral("Start conversion"));
    convertButton_->setEnabled(false);
    // A new child widget is stacked above its older siblings, so the Convert button just made
    // would cover the Cancel button where they overlap. Raising Cancel puts it back on top.
    cancelButton_->raise();
    const QPixmap cancelPicture = SkinPicture(QStringLiteral("TForm1.cancel_button"));
    // Without a skin picture the button keeps the one it already has.
    if (!cancelPicture.isNull())
        cancelButton_->setPicture(cancelPicture);
    cancelButton_->setToolTip(QStringLiteral("Cancel conversion"));
    doneMenuButton_ = new TGlimButton(this);
    doneMenuButton_->setObjectName(QStringLiteral("doneMenuButton"));
    doneMenuButton_->setPicture(CaptionButtonStrip(QSize(28, 38), QString(), false, true));
    doneMenuButton_->setGeometry(803, 601, 28, 38);
    doneMenuButton_->setCursor(Qt::PointingHandCursor);
    mergeButton_ = AddButton("mergeButton", "merge_button", QRect(625, 590, 127, 29),
                             QStringLiteral("Merge videos into one"));

    CreateTitleCommands();
    CreateOutputCommands();

    // The raw pointers among these features are given the window as parent, and the others are
    // held by unique_ptr members. Each takes the window as host or parent.
    taskListView_ = new TTaskListView(*this, this, background_->Picture());
    importer_ = std::make_unique<TFileImporter>(*this);

    addMenu_ = new QMenu(this);
    addMenu_->setObjectName(QStringLiteral("addMenu"));
    addMenu_->addAction(QStringLiteral("Add Videos"), this, [this] { importer_->ImportWithDialog(11); })
        ->setObjectName(QStringLiteral("addVideosAction"));
    addMenu_->addSeparator();
    addMenu_->addAction(QStringLiteral("Add Audios"), this, [this] { importer_->ImportWithDialog(10); })
        ->setObjectName(QStringLiteral("addAudiosAction"));

    profileMenu_ = new TProfileMenu(*this, this, background_->Picture());
    outputSettings_ = new TOutputSettingsDialog(*this, this);
    run_ = std::make_unique<TConversionRun>(*this, this);
    subtitles_ = std::make_unique<TSubtitlePreparation>(*this);
    dvdImport_ = std::make_unique<TDvdImport>(*this);
    updateCheck_ = std::make_unique<TUpdateCheck>(this);
    // Asked at the moment a check fails, not now: optionsDialog_ is null except while OpenOptions
    // runs, so failures are reported only when the options dialog is on screen.
    updateCheck_->ReportFailures = [this] { return optionsDialog_ && optionsDialog_->isVisible(); };
    film_ = std::make_shared<TFilmClip>(TFilmClip::DefaultPath());
    // The callback keeps its own shared_ptr to the clip, so the clip lives as long as the callback
    // does, even if the window lets go of film_ first. The effect area is worked out for each
    // frame from that frame's own width and height.
    run_->ApplyEffects = [film = film_](const TFrameEffects& e, ravel::TEngineBitmap& frame, qint64 ptsUs) {
        return RenderFrameEffects(frame, e.Values, e.Area.In(frame.Width, frame.Height), film.get(), ptsUs);
    };
}

// The title bar's buttons and the menu behind "Menu".
void TMainWindow::CreateTitleCommands() {
    facebookButton_ =
        AddButton("facebookButton", "GlimButton8", QRect(703, 1, 43, 26), QStringLiteral("Facebook"));
    updateButton_ =
        AddButton("updateButton", "GlimButton4", QRect(748, 1, 43, 26), QStringLiteral("Check update"));
    optionsButton_ =
        AddButton("optionsButton", "GlimButton3", QRect(793, 1, 48, 26), QStringLiteral("Option"));
    helpButton_ =
        AddButton("helpButton", "GlimButton2", QRect(843, 1, 37, 26), QStringLiteral("Help center"));
    menuButton_ = AddButton("menuButton", "GlimButton1", QRect(880, 1, 41, 26), QStringLiteral("Menu"));

    infoMenu_ = new QMenu(this);
    infoMenu_->setObjectName(QStringLiteral("infoMenu"));
    // The action keeps only the pointer to key, not a copy of the text, because it is read when
    // the user clicks. Pass string literals, which live as long as the program; a temporary buffer
    // would be gone by then.
    auto link = [this](const char* name, const char* caption, const char* key) {
        infoMenu_->addAction(QLatin1String(caption), this, [key] { OpenWebLink(QLatin1String(key)); })
            ->setObjectName(QLatin1String(name));
    };
    link("productAction", "Product Overview", "Product");
    link("mailAction", "Support via Email", "SupportMail");
    link("twitterAction", "Support via Twitter", "Twitter");
    link("changeLogAction", "Check Update Log", "ChangeLog");
    infoMenu_->addAction(QStringLiteral("Check for Updates"), this, [this] { updateCheck_->Start(true); })
        ->setObjectName(QStringLiteral("checkUpdateAction"));
    infoMenu_->addSeparator();
    infoMenu_->addAction(QStringLiteral("About"), this, &TMainWindow::OpenAbout)
        ->setObjectName(QStringLiteral("aboutAction"));
}

// Ties buttons, menus and features together. Call it once: a second call would double the
// connections, and each click would then run its command twice.
void TMainWindow::ConnectFeatures() {
    connect(addButton_, &TGlimButton::OnClick, this, [this] { importer_->ImportFiles({}, false); });
    // popup() returns at once, unlike exec(). The point (0, height) is the button's lower left
    // corner, turned into screen coordinates, so the menu drops down from under the button.
    connect(addMenuButton_, &TGlimButton::OnClick, this,
            [this] { addMenu_->popup(addMenuButton_->mapToGlobal(QPoint(0, addMenuButton_->height()))); });
    connect(clearButton_, &TGlimButton::OnClick, this, [this] {
        // Never under a running conversion: its jobs point at these tasks.
        if (!Converting())
            taskListView_->Clear();
    });
    connect(addDvdButton_, &TGlimButton::OnClick, dvdImport_.get(), &TDvdImport::Scan);
    connect(dvdDeviceButton_, &TGlimButton::OnClick, this, [this] {
        dvdImport_->DeviceMenu()->popup(dvdDeviceButton_->mapToGlobal(QPoint(0, dvdDeviceButton_->height())));
    });
    connect(downloadedButton_, &TGlimButton::OnClick, this, [this] {
        downloadedMenu_->popup(downloadedButton_->mapToGlobal(QPoint(0, downloadedButton_->height())));
    });
    connect(mergeButton_, &TGlimButton::OnClick, this, &TMainWindow::OpenMerge);
    connect(doneMenuButton_, &TGlimButton::OnClick, this, [this] {
        run_->DoneMenu()->popup(doneMenuButton_->mapToGlobal(QPoint(0, doneMenuButton_->height())));
    });
    // Only the actions in the menu at this moment are connected. One added later would not refresh
    // the tooltip when picked.
    for (QAction* item : run_->DoneMenu()->actions())
        connect(item, &QAction::triggered, this, &TMainWindow::ShowDoneAction);
    // Sets the tooltip for the action chosen at start-up, before any item has been picked.
    ShowDoneAction();

    connect(facebookButton_, &TGlimButton::OnClick, this, [] { OpenWebLink(QStringLiteral("Facebook")); });
    connect(updateButton_, &TGlimButton::OnClick, this, [this] { updateCheck_->Start(true); });
    // The button is off while a check runs, whichever command started it.
    connect(updateCheck_.get(), &TUpdateCheck::RunningChanged, this,
            [this](bool running) { updateButton_->setEnabled(!running); });
    connect(optionsButton_, &TGlimButton::OnClick, this, &TMainWindow::OpenOptions);
    connect(helpButton_, &TGlimButton::OnClick, this, &TMainWindow::OpenHelp);
    // The menu opens 20 pixels below the button's top; as the button is 26 high, the menu covers
    // its lowest 6 pixels.
    connect(menuButton_, &TGlimButton::OnClick, this,
            [this] { infoMenu_->popup(menuButton_->mapToGlobal(QPoint(0, 20))); });

    // QWidget::update has several overloads; qOverload<>() selects the one without arguments,
    // which repaints the whole window.
    connect(&tasks_, &TTaskListModel::Changed, this, qOverload<>(&QWidget::update));
    connect(taskListView_, &TTaskListView::HasTasksChanged, this, &TMainWindow::FollowTaskList);
    connect(taskListView_, &TTaskListView::PreviewRequested, this, &TMainWindow::OpenPreview);
    connect(taskListView_, &TTaskListView::EditRequested, this, &TMainWindow::OpenEditor);
    taskListView_->LoadSubtitleCues = [](TTask& task, const QString& file) {
        return LoadSubtitleCues(task, file);
    };
    run_->PrepareSubtitles = [this] { return subtitles_->PrepareForRun(); };
    run_->DrawSubtitles = [](TTask& record, ravel::TEngineBitmap& frame, qint64 ptsUs) {
        return DrawTaskSubtitles(record, frame, ptsUs);
    };
    // The merge dialog's arrangement follows the list.
    connect(taskListView_, &TTaskListView::TaskRemoving, this, [this](const TTask& task) {
        // A merged task stands for several clips, so its group leaves the arrangement together
        // with the source paths of its parts. A plain task is known there by its own path.
        if (task.Merged) {
            QStringList parts;
            for (const auto& part : task.Parts)
                parts << part->SourcePath;
            mergeLayout_.RemoveGroup(task.MergeGroup, parts);
        } else {
            mergeLayout_.RemoveClip(task.SourcePath);
        }
    });
    connect(taskListView_, &TTaskListView::Cleared, this, [this] { mergeLayout_.Clear(); });

    connect(importer_.get(), &TFileImporter::Imported, this, [this] {
        taskListView_->ShowListState();
        taskListView_->Repaint();
        ShowTaskSettings();
    });
    // Titles taken from a disc need the same follow-up as imported files: list state, repaint,
    // then the settings boxes for the current task.
    connect(dvdImport_.get(), &TDvdImport::Imported, this, [this] {
        taskListView_->ShowListState();
        taskListView_->Repaint();
        ShowTaskSettings();
    });

    connect(profileMenu_, &TProfileMenu::SettingsRequested, this, &TMainWindow::OpenOutputSettings);
    // Fills the boxes from the newly picked profile and the last task in the list, where
    // ShowTaskSettings uses the current one. The check is needed because back() on an empty list
    // is undefined.
    connect(profileMenu_, &TProfileMenu::ProfilePicked, this, [this](int index) {
        if (!tasks_.Empty())
            outputSettings_->FillBoxes(catalogue_.Profile(index), *tasks_.Items().back());
    });
    connect(outputSettings_, &TOutputSettingsDialog::SettingsChanged, this, [this] {
        if (!RunActive())
            convertButton_->setEnabled(true);
    });
}

// Clear and Convert need tasks, and wait while a run lasts (its jobs point at the tasks).
void TMainWindow::FollowTaskList() {
    if (RunActive())
        return; // the end of the run gives them back
    const bool any = !tasks_.Empty();
    clearButton_->setEnabled(any);
    convertButton_->setEnabled(any);
}

// An import runs: every command waits (the wait window says why), the list and the window
// keep painting.
void TMainWindow::SetBusy(bool busy) {
    busy_ = busy;
    if (busy) {
        // Override cursors form a stack, so each SetBusy(true) must be matched by one
        // SetBusy(false), which restores the cursor and closes the wait window made here.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        busyLock_.clear();
        // Direct children are enough, since disabling a widget also disables everything inside it.
        for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (qobject_cast<QLabel*>(w) || w == background_ || w == focusSink_ || w == profileMenu_)
                continue;
            // The state is noted before the control is turned off. A button that was already
            // disabled is stored as false and stays disabled after the import, instead of being
            // switched on with the rest.
            busyLock_.emplace_back(w, w->isEnabled());
            w->setEnabled(false);
        }
        // Made for the first import and kept for later ones.
        if (!waitDialog_)
            waitDialog_ = new TWaitDialog(this);
        waitDialog_->show();
    } else {
        for (const auto& [w, enabled] : busyLock_)
            w->setEnabled(enabled);
        busyLock_.clear();
        // Lets waiting events, such as the repaints of the controls just enabled, run while the
        // wait window still covers the change.
        QCoreApplication::processEvents();
        waitDialog_->close();
        QApplication::restoreOverrideCursor();
    }
}

void TMainWindow::OpenOutputSettings() {
    outputSettings_->exec();
    // Refreshes the format line however the dialog was closed, as its result isn't looked at.
    profileMenu_->ShowFormatInfo(catalogue_.CurrentProfile());
}

// The settings dialog's boxes show the current task under its profile.
void TMainWindow::ShowTaskSettings() {
    if (TTask* task = tasks_.Current())
        outputSettings_->FillBoxes(catalogue_.Profile(catalogue_.CurrentProfile()), *task);
}

void TMainWindow::OpenPreview() {
    if (tasks_.Current())
        PreviewItems(tasks_.Items(), tasks_.CurrentIndex(), tasks_.DvdMode);
}

// Blocks until the preview is closed. The window works on the caller's list, so items must stay
// alive for the whole call.
void TMainWindow::PreviewItems(TTaskList& items, int index, bool dvdMode) {
    // Covers an empty list and an index of -1 as well; the cast avoids comparing a signed with an
    // unsigned number.
    if (index < 0 || index >= int(items.size()))
        return;
    // An MKV's own subtitle is extracted and read before it can be shown.
    if (!dvdMode && !subtitles_->PrepareTask(*items[size_t(index)]))
        return;
    TPreviewWindow preview(*player_, this);
    // Reports true only when the task has cues, the frame could be wrapped as an image and
    // DrawCues returned true. The tests run in that order, so the cues are never dereferenced when
    // absent.
    preview.DrawSubtitles = [](ravel::TEngineBitmap& frame, const TTask& t, qint64 ptsUs) {
        QImage image = ImageOver(frame);
        return t.SubtitleCues && !image.isNull() && DrawCues(image, *t.SubtitleCues, ptsUs);
    };
    // The window can hold several items, but only the starting one was prepared above; this lets
    // it prepare others itself.
    preview.PrepareSubtitles = [this](TTask& t) { return subtitles_->PrepareTask(t); };
    preview.SetPreviewList(items, index, dvdMode);
    // exec() doesn't return until the window closes, so playing is queued beforehand and starts
    // when exec's event loop runs. With preview as the context object, the call is dropped if the
    // window is gone first.
    QTimer::singleShot(0, &preview, &TPreviewWindow::Play);
    preview.exec();
}

// Kind 0 opens trimming, 1 cropping and every other value the effects. Trimming works on one task,
// so with no current task dialog stays null and nothing opens.
void TMainWindow::OpenEditor(int kind) {
    std::unique_ptr<QDialog> dialog;
    switch (kind) {
    case 0:
        if (TTask* task = tasks_.Current())
            dialog = std::make_unique<TTrimDialog>(*this, *task, this);
        break;
    case 1:
        dialog = std::make_unique<TCropDialog>(*this, this);
        break;
    default:
        dialog = std::make_unique<TEffectsDialog>(*this, film_, this);
        break;
    }
    if (dialog)
        dialog->exec();
}

// Merging changes the list, so it is refused during a run or an import. The list is redrawn after
// the dialog however it was closed.
void TMainWindow::OpenMerge() {
    if (Converting() || Busy())
        return;
    TMergeDialog merge(*this, mergeLayout_, this);
    merge.exec();
    taskListView_->ShowListState();
    taskListView_->Repaint();
}

void TMainWindow::OpenOptions() {
    TOptionsDialog options(*this, this);
    connect(&options, &TOptionsDialog::CheckNowRequested, this, [this] { updateCheck_->Start(true); });
    connect(&options, &TOptionsDialog::DoneActionChanged, this, [this](int index) {
        run_->SetDoneAction(index);
        ShowDoneAction();
    });
    // Points at a local object, so it is valid only while exec() runs and must be cleared before
    // this method returns. ReportFailures and OptionsShown() read it in the meantime.
    optionsDialog_ = &options;
    options.exec();
    optionsDialog_ = nullptr;
}

// The button by Convert says what happens after the run.
void TMainWindow::ShowDoneAction() {
    const QList<QAction*> items = run_->DoneMenu()->actions();
    const int index = run_->DoneAction();
    // With an index outside the menu the old tooltip stays.
    if (index >= 0 && index < items.size())
        doneMenuButton_->setToolTip(QStringLiteral("After conversion: ") + items[index]->text());
}

void TMainWindow::OpenHelp() {
    THelpDialog help(this);
    help.exec();
}

void TMainWindow::OpenAbout() {
    TAboutDialog about(this);
    about.exec();
}

bool TMainWindow::eventFilter(QObject* watched, QEvent* event) {
    // The wheel anywhere over the window scrolls the list, before the control under it sees
    // it. Smooth wheels and touchpads send small steps: they add up, 30 pixels a notch.
    if (watched == windowHandle() && event->type() == QEvent::Wheel) {
        // Steps too small for a pixel are kept for the next event. With steps of 3 units, the
        // first gives 3 * 30 / 120 = 0 pixels and is kept; the second makes 6, which gives 1
        // pixel.
        wheelRest_ += static_cast<QWheelEvent*>(event)->angleDelta().y();
        const int pixels = wheelRest_ * 30 / 120;
        if (pixels != 0) {
            // Takes off only the units used, 4 for each pixel. A step of 15 scrolls 3 pixels, uses
            // 12 and leaves 3. Division rounds toward zero, so scrolling the other way behaves the
            // same.
            wheelRest_ -= pixels * 120 / 30;
            // Turning the wheel away from the user gives positive units, hence the minus sign to
            // move the list back toward its start.
            taskListView_->ScrollBy(-pixels);
        }
    }
    return QWidget::eventFilter(watched, event);
}
