// The program's main window: its frame, start-up and exit, the task list, the catalogue and
// the run's choices it owns, and the features it puts together (the task list view, adding
// files, the profile area, the conversion run, the settings dialog and the editing windows).
// Each feature gets the window as its host.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "core/AppHost.h"
#include "core/ConvertChoices.h"
#include "core/ProfileCatalogue.h"
#include "core/TaskList.h"
#include "download/DownloadServices.h"
#include "edit/MergeCanvas.h"
#include "ravel/libsdl.h"

class QLineEdit;
class QMenu;
class TConversionRun;
class TDownloadWorker;
class TDvdImport;
class TFileImporter;
class TFilmClip;
class TFolderEdit;
class TGlimButton;
class TMainBackground;
class TOptionsDialog;
class TOutputSettingsDialog;
class TProbeWorker;
class TProfileMenu;
class TSubtitlePreparation;
class TTaskListView;
class TUpdateCheck;
class TWaitDialog;
namespace ravel {
class TFFPlayer;
}

class TMainWindow : public QWidget, public TAppHost {
    Q_OBJECT
public:
    // Runs the start-up sequence; when a step fails its message has been shown and
    // Terminated() tells the program to end.
    explicit TMainWindow(QWidget* parent = nullptr);
    ~TMainWindow() override; // the exit clean-up

    bool Terminated() const { return terminated_; }

    // Restores, raises and activates the window (a second copy of the program asked for it).
    void BringToFront();

    // Starts the update check; automatic: the "no newer version" window stays hidden.
    std::function<void(bool automatic)> UpdateCheck;
    // Asks for the output folder (the browse button), starting at start; tests replace it.
    // Empty: cancelled.
    std::function<QString(const QString& start)> ChooseOutputFolder;

    // The features, for the program's own wiring and its tests.
    TFileImporter& Importer() { return *importer_; }
    TTaskListView& TaskListView() { return *taskListView_; }
    TProfileMenu& ProfileMenu() { return *profileMenu_; }
    TConversionRun& Run() { return *run_; }
    TOutputSettingsDialog& OutputSettings() { return *outputSettings_; }
    TSubtitlePreparation& Subtitles() { return *subtitles_; }
    TDvdImport& DvdImport() { return *dvdImport_; }
    TUpdateCheck& Updates() { return *updateCheck_; }
    TDownloadWorker& Downloads() { return *downloads_; }
    // What the download windows are given of this window.
    const TDownloadServices& DownloadServices() const { return downloadServices_; }
    // The merge dialog's arrangement of the last OK.
    TMergeLayout& MergeLayout() { return mergeLayout_; }
    // The options dialog while it is open, else null.
    TOptionsDialog* OptionsShown() const { return optionsDialog_; }

    // TAppHost
    TTaskListModel& Tasks() override { return tasks_; }
    TProfileCatalogue& Catalogue() override { return catalogue_; }
    TConvertChoices& Choices() override { return choices_; }
    QString OutputFolder() const override;
    QWidget* Window() override { return this; }
    bool Busy() const override { return busy_; }
    void SetBusy(bool busy) override;
    bool Converting() const override;
    ravel::TSDLLoader& SDL() override { return sdl_; }
    ravel::TFFPlayer& Player() override;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // MainWindow.cpp: start-up and exit
    void StartUp();
    void OnShown();
    void ShutDown();
    bool Fail(const QString& text);
    bool LoadEncoderLibs();
    bool LoadPlayerLibs();
    bool LoadPlayerSDL();
    bool LoadDvdReader();
    void CreateFrame();

    // MainWindowCommands.cpp: the buttons and menus of the window
    TGlimButton* AddButton(const char* name, const char* skin, QRect at, const QString& tip = {});
    void CreateCommands();
    void CreateTitleCommands();
    void ConnectFeatures();
    void OpenOutputSettings();
    void OpenPreview();
    // The preview window over items (the task list's or the downloaded videos'), at index.
    void PreviewItems(TTaskList& items, int index, bool dvdMode);
    void OpenEditor(int kind);
    void OpenMerge();
    void OpenOptions();
    void OpenHelp();
    void ShowDoneAction();
    void OpenAbout();
    void ShowTaskSettings();
    void FollowTaskList();

    // MainWindowDownload.cpp: the download buttons, the download dialogs and the worker
    void CreateDownloads();
    void OpenAddDownload();
    void OpenDownloadedVideos();

    // MainWindowOutput.cpp: the output folder box and its buttons
    void CreateOutputCommands();
    // The box's folder made whole ("~" expanded, a trailing "/"); false with the message
    // shown when it names no usable folder.
    bool TakeOutputFolder(bool quiet = false);
    void BrowseOutputFolder();
    void OpenOutputFolder();

    // MainWindowRun.cpp: the run's state on the window's buttons
    void ConnectRun();
    void LockControls(bool locked);
    void StartRun();
    bool RunActive() const { return runActive_; }

    TTaskListModel tasks_;
    TProfileCatalogue catalogue_;
    TConvertChoices choices_;
    // The player's SDL, loaded at start-up; the player and the completion sound work with
    // this copy (SDL keeps process-wide state, so one loader holds it).
    ravel::TSDLLoader sdl_;
    // The player the previews share; built on the loader above and gone before it.
    std::unique_ptr<ravel::TFFPlayer> player_;

    bool terminated_ = false;
    bool busy_ = false;
    bool firstShow_ = true;
    bool runActive_ = false; // from Convert until the run (and its joins) ended
    int wheelRest_ = 0;      // wheel units not yet turned into pixels
    TMainBackground* background_;
    TGlimButton* minimizeButton_;
    TGlimButton* closeButton_;
    TGlimButton* addButton_;
    TGlimButton* addMenuButton_;
    TGlimButton* clearButton_;
    TGlimButton* addDvdButton_;
    TGlimButton* dvdDeviceButton_; // the menu of places to take a disc from
    TGlimButton* convertButton_;
    TGlimButton* cancelButton_;   // visible while a conversion runs
    TGlimButton* doneMenuButton_; // the action after this run
    TGlimButton* updateButton_;
    TGlimButton* optionsButton_;
    TGlimButton* helpButton_;
    TGlimButton* menuButton_;
    TGlimButton* facebookButton_;
    TGlimButton* downloadButton_;   // shown when the program has a link service
    TGlimButton* downloadedButton_; // shown with downloadButton_
    TGlimButton* browseButton_;
    TGlimButton* openFolderButton_;
    TGlimButton* mergeButton_;
    TFolderEdit* outputFolderEdit_;
    QString outputFolder_; // the box's folder as last taken (and stored)
    QLineEdit* focusSink_; // holds the focus off the window, so no control shows a focus frame
    QMenu* addMenu_;
    QMenu* infoMenu_;
    QMenu* downloadedMenu_;
    TWaitDialog* waitDialog_ = nullptr; // shown while an import runs
    // Enabled state of the window's controls before a run or an import locked them.
    std::vector<std::pair<QWidget*, bool>> runLock_;
    std::vector<std::pair<QWidget*, bool>> busyLock_;

    std::unique_ptr<TFileImporter> importer_;
    TTaskListView* taskListView_;
    TProfileMenu* profileMenu_;
    TOutputSettingsDialog* outputSettings_;
    std::unique_ptr<TConversionRun> run_;
    std::unique_ptr<TSubtitlePreparation> subtitles_;
    std::unique_ptr<TDvdImport> dvdImport_;
    std::unique_ptr<TUpdateCheck> updateCheck_;
    TOptionsDialog* optionsDialog_ = nullptr;
    TMergeLayout mergeLayout_;
    // The old-film clip, decoded once for the effects dialog and every conversion thread.
    std::shared_ptr<TFilmClip> film_;
    TDownloadServices downloadServices_;
    std::shared_ptr<TProbeWorker> downloadProbe_; // probes downloaded files; made on first use
    std::unique_ptr<TDownloadWorker> downloads_;
};
