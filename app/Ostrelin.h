// The program's main window: its frame, start-up and exit, the task list it owns.
#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

#include "MyType.h"
#include "ravel/libsdl.h"

class QAction;
class QLineEdit;
class QListWidget;
class QMenu;
class TGlimButton;
class TGlimImage;
class TGlimScrollBar;
class TMYPaintBox;
class TProbeWorker;
class TProfileMenu;
struct TConvertState;
struct TDVDItem;
namespace ravel {
struct TProgressInfo;
struct TTerminateInfo;
struct TPreviewInfo;
struct THookInfo;
} // namespace ravel

// The background picture of the main window; pressing it (not with the right button) drags
// the window.
class TMainBack : public QWidget {
    Q_OBJECT
public:
    explicit TMainBack(QWidget* parent);
    const QPixmap& Picture() const { return FPicture; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void PaintPlainFace(class QPainter& p);

    QPixmap FPicture;
    bool FManualDrag = false;
    QPoint FDragOffset;
};

class TOstrelin : public QWidget {
    Q_OBJECT
public:
    // Runs the start-up sequence; when a step fails its message has been shown and
    // Terminated() tells the program to end.
    explicit TOstrelin(QWidget* parent = nullptr);
    ~TOstrelin() override; // the exit clean-up

    bool Terminated() const { return FTerminated; }

    // Restores, raises and activates the window (a second copy of the program asked for it).
    void BringToFront();

    // Task list: list order is display order. CurrentIndex is -1 when no task is current.
    TTaskList TaskList;
    int CurrentIndex = -1;
    TDVDItem* CurrentTask() const;
    void AppendTask(std::unique_ptr<TDVDItem> task);
    // Frees the task and keeps CurrentIndex on the same task (or -1 when it was removed).
    void RemoveTask(int index);
    void ClearTasks();

    // Profile table, current profile index (position in ProfileTable).
    TProfileTable ProfileTable;
    int CurrentProfile = 0;
    // The catalogue the table was loaded from; null when format.dat could not be read.
    // The current profile, or a plain MP4 profile when the table has none.
    const TFormat& CurrentProfileRecord() const;

    // ---- Adding files (AddFiles.cpp) ----
    // The open dialog's filter: entries 1..13 joined by "|"; FilterIndex is the chosen entry.
    static QString OpenDialogFilter();
    int FilterIndex = 12;
    // Asks for files to add (the open dialog); tests replace it. Empty: cancelled.
    std::function<QStringList()> OpenFilesDialog;
    // Turns paths into tasks at the end of the list. The files are probed in order on the
    // import worker thread, which runs ahead while this fills the tasks it has, with the
    // window's events flowing.
    void ImportFiles(const QStringList& paths, bool dropped);
    bool Importing() const { return FImporting; }
    bool DvdMode = false; // the list holds DVD titles
    QString PreviewFile;  // the file the preview window plays
    qint64 PreviewLength = 0;

    // ---- Task list view and its commands (TaskListView.cpp) ----
    TMYPaintBox* PaintBox1;
    TGlimScrollBar* GlimScrollBar1;
    TGlimImage* LOGO_IMAGE;
    TGlimButton* ADD_VIDEO;
    TGlimButton* GlimButton9; // the add menu
    TGlimButton* Clear_button;
    TGlimButton* run_button;
    QTimer ANi_Timer;          // hover fade
    QListWidget* ListBox_item; // the floating audio or subtitle choice
    QMenu* PopupMenu3;         // add menu
    QAction* AddVideos1;
    QAction* AddAudios1;
    QMenu* PopupMenu_list;
    QAction *Preview1, *N1, *Remove1, *Clear1, *N2, *Edit2, *N3, *OpenFildLocation1, *SourceFileInformation1,
        *N4, *CopyURL1, *GotoSourcePage1;
    // Asks for a subtitle file for "Add subtitle" (OpenDialog3); tests replace it. Empty: cancelled.
    std::function<QString()> OpenSubtitleDialog;
    // Loads a subtitle file's cues into the task; false when it cannot be read.
    std::function<bool(TDVDItem& task, const QString& file)> LoadSubtitleCues;

    enum { IconTrim, IconCrop, IconEffect };
    int HoverLevel = 80; // 80 resting .. 255 fully lit
    int HoverRow = -1;
    bool Hovering = false;
    bool HoverClose = false;
    int IconRow = -1;
    int IconState[3] = {0, 0, 0};
    int ChoiceMode = 0; // 0 audio, 1 subtitle
    bool ButtonDown = false;

    void RepaintList();
    void ScrollList(int delta); // the wheel's step
    void RemoveCurrentTask();   // Remove
    void Clear_buttonClick();
    void RemoveBySourcePath(const QString& path);

    // ---- Conversion run (ConvertRun.cpp) and its end (ConvertDone.cpp) ----
    std::unique_ptr<TConvertState> Conv;
    void run_buttonClick();
    void cancel_buttonClick();
    // The after-conversion action (the checked item of the after-conversion menu).
    int DoneAction() const;
    void SetDoneAction(int index);

    bool FirstShow = true;
    bool MergeAll = false; // join every selected task into one output

    // Starts the update check; automatic: the "no newer version" window stays hidden.
    std::function<void(bool automatic)> UpdateCheck;

    TMainBack* main_back;
    TGlimButton* GlimButton6;         // minimise
    TGlimButton* close_button;        // title bar close
    TGlimButton* cancel_button;       // visible while a conversion runs
    QLineEdit* Edit1;                 // output folder
    QLineEdit* Edit3;                 // focus holder off the window
    TProfileMenu* PRO_MENU = nullptr; // the profile menu and the profile area; owns the catalogue

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    void FormDestroy();
    bool Fail(const QString& text);
    bool LoadEncoderLibs();
    bool LoadPlayerLibs();
    bool LoadPlayerSDL();
    void CreateControls();
    void CreateListControls();
    void ImportWithDialog(int filterEntry);
    QStringList RunOpenDialog();
    void FillFromProfile(TDVDItem& task);
    void SetBusy(bool busy);
    void ShowListState();
    void LoadTaskSettings(); // the output settings dialog's choices for the current task

    void PaintBox1Paint(QPainter& canvas);
    void PaintRow(QPainter& p, const TDVDItem& task, int index);
    void PaintBox1MouseDown(QMouseEvent* event);
    void PaintBox1MouseMove(QMouseEvent* event);
    void PaintBox1MouseUp(QMouseEvent* event);
    void ANi_TimerTimer();
    void ListBox_itemClick(int index);
    void OpenPreview();
    void OpenEditDialog(int icon);
    void Preview1Click();
    void Edit2Click();
    void OpenFildLocation1Click();
    void SourceFileInformation1Click();
    void CopyURL1Click();
    void GotoSourcePage1Click();
    void SetTasksEnabled(bool on);
    void FreeTask(TDVDItem& task);
    void CreateConvertControls();
    void FFEncoderProgress(ravel::TProgressInfo& p);
    void FFEncoderTerminate(const ravel::TTerminateInfo& t);
    void FFEncoderPreviewBitmap(const ravel::TPreviewInfo& p);
    void FFEncoderVideoInputHook(ravel::THookInfo& h);
    void FFEncoderVideoOutputHook(ravel::THookInfo& h);
    void Timer1Timer();
    void Timer_mergeTimer();
    void TakeSnapshot();
    void RestoreSnapshot();
    TDVDItem* JobRecord(int jobIndex) const;
    struct TArgsSettings ArgsSettings(const TDVDItem& record) const;
    bool AddFileTask(TDVDItem& record, bool isPart, const QString& wavePath);
    QString SilentWaveFor(const TDVDItem& record, int position);
    void AfterConversion();
    void OpenDestination();
    // A conversion is running: ask before closing, then stop it.
    bool ConversionRunning() const;
    void StopConversion();

    bool FTerminated = false;
    bool FImporting = false;
    std::shared_ptr<TProbeWorker> FProbeWorker; // shared: its type is known only where it is made
    QImage FListBack;                           // the main background under the list

public:
    // The player's SDL, loaded at start-up; the player component works with this copy
    // (SDL keeps process-wide state, so one loader holds it).
    ravel::TSDLLoader PlayerSDL;
};

// The main window while it exists.
extern TOstrelin* Ostrelin;

// The update check the main window starts (the update window's work).
void StartUpdateCheck(bool automatic);
