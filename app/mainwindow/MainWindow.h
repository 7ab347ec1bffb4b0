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
#include "ravel/libsdl.h"

class QLineEdit;
class QMenu;
class TConversionRun;
class TDvdImport;
class TFileImporter;
class TGlimButton;
class TMainBackground;
class TOutputSettingsDialog;
class TProfileMenu;
class TSubtitlePreparation;
class TTaskListView;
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

    // The features, for the program's own wiring and its tests.
    TFileImporter& Importer() { return *importer_; }
    TTaskListView& TaskListView() { return *taskListView_; }
    TProfileMenu& ProfileMenu() { return *profileMenu_; }
    TConversionRun& Run() { return *run_; }
    TOutputSettingsDialog& OutputSettings() { return *outputSettings_; }
    TSubtitlePreparation& Subtitles() { return *subtitles_; }
    TDvdImport& DvdImport() { return *dvdImport_; }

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
    void CreateCommands();
    void ConnectFeatures();
    void OpenOutputSettings();
    void OpenPreview();
    void OpenEditor(int kind);
    void ShowTaskSettings();

    // MainWindowRun.cpp: the run's state on the window's buttons
    void ConnectRun();
    void LockControls(bool locked);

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
    TMainBackground* background_;
    TGlimButton* minimizeButton_;
    TGlimButton* closeButton_;
    TGlimButton* addButton_;
    TGlimButton* addMenuButton_;
    TGlimButton* clearButton_;
    TGlimButton* addDvdButton_;
    TGlimButton* dvdDeviceButton_; // the menu of places to take a disc from
    TGlimButton* convertButton_;
    TGlimButton* cancelButton_; // visible while a conversion runs
    QLineEdit* outputFolderEdit_;
    QLineEdit* focusSink_; // holds the focus off the window, so no control shows a focus frame
    QMenu* addMenu_;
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
};
