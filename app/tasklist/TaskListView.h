// The task list as the main window shows it: the drawn rows with their hover fade, check
// boxes, edit icons and audio/subtitle choices, the scroll bar, the empty-list picture, and
// the list's context menu with its commands. It draws the host's task list and changes it
// only through the host.
//
// Main thread only.
#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <functional>

class QAction;
class QListWidget;
class QMenu;
class TAppHost;
class TGlimImage;
class TGlimScrollBar;
class TMYPaintBox;
struct TTask;

class TTaskListView : public QWidget {
    Q_OBJECT
public:
    // Sits on window (the main window) over the list panel; windowBackground is the window's
    // own picture, which the rows are drawn on.
    TTaskListView(TAppHost& host, QWidget* window, const QPixmap& windowBackground);

    void Repaint();
    // The wheel's step: the list moves by delta pixels.
    void ScrollBy(int delta);
    // The empty-list picture and the commands that need tasks follow the list.
    void ShowListState();

    // Remove (the menu and a row's close mark): the current task goes.
    void RemoveCurrent();
    // Clear: every task goes.
    void Clear();
    void RemoveBySourcePath(const QString& path);

    // 80 resting .. 255 fully lit.
    int HoverLevel() const { return hoverLevel_; }
    // The hover fade moves 20 levels a step, a step every 50 ms; tests stop that clock and
    // take the steps themselves.
    bool HoverFading() const { return fading_; }
    void DriveHoverFadeByHand();
    void StepHoverFade();

    // Asks for a subtitle file for "Add subtitle"; tests replace it. Empty: cancelled.
    std::function<QString()> OpenSubtitleDialog;
    // Loads a subtitle file's cues into the task; false when it cannot be read.
    std::function<bool(TTask& task, const QString& file)> LoadSubtitleCues;
    // Opens a folder or shows a file in the file manager; tests replace them.
    std::function<void(const QString& file)> ShowInFileManager;
    std::function<void(const QString& target)> OpenWithDesktop;

signals:
    // The current task's preview (its picture or the menu).
    void PreviewRequested();
    // An edit icon or Edit: 0 trim, 1 crop, 2 effects, for the current task.
    void EditRequested(int kind);
    // The list became empty or got tasks: Clear and Convert follow.
    void HasTasksChanged(bool any);
    // A task is about to leave the list (Remove), or every task did (Clear).
    void TaskRemoving(const TTask& task);
    void Cleared();

private:
    enum { IconTrim, IconCrop, IconEffect };
    void CreateMenu();
    void PaintList(QPainter& canvas);
    void PaintRow(QPainter& p, const TTask& task, int index);
    void OnMouseDown(QMouseEvent* event);
    void OnMouseMove(QMouseEvent* event);
    void OnMouseUp(QMouseEvent* event);
    void OnHoverTick();
    void StartFade();
    void StopFade();
    void OnChoiceClicked(int index);
    void OpenPreview();
    void OpenEditor(int icon);
    void PreviewFromMenu();
    void EditFromMenu();
    void OpenFileLocation();
    void ShowSourceInfo();
    void CopyPageAddress();
    void OpenSourcePage();
    void SetTasksEnabled(bool on);
    bool Converting() const;

    TAppHost& host_;
    QImage listBack_; // the window's picture under the list
    TMYPaintBox* rows_;
    TGlimScrollBar* scrollBar_;
    TGlimImage* emptyLogo_;
    QListWidget* choiceList_; // the floating audio or subtitle choice
    QMenu* menu_;
    QAction* previewAction_;
    QAction* removeAction_;
    QAction* clearAction_;
    QAction* editAction_;
    QAction* openLocationAction_;
    QAction* sourceInfoAction_;
    QAction* copyAddressAction_;
    QAction* sourcePageAction_;
    QList<QAction*> separators_;
    QTimer hoverTimer_;

    bool fading_ = false;     // the fade runs (on the timer, or by hand)
    bool fadeByHand_ = false; // a test takes the steps
    int hoverLevel_ = 80;
    int hoverRow_ = -1;
    bool hovering_ = false;
    bool hoverClose_ = false;
    int iconRow_ = -1;
    int iconState_[3] = {0, 0, 0};
    int choiceMode_ = 0; // 0 audio, 1 subtitle
};
