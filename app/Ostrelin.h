// The program's main window: its frame, start-up and exit, the task list it owns.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "MyType.h"
#include "libsdl.h"

class QLineEdit;
class TGlimButton;
class TProfileMenu;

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

    bool FirstShow = true;
    bool MergeAll = false; // join every selected task into one output

    // Starts the update check; automatic: the "no newer version" window stays hidden.
    std::function<void(bool automatic)> UpdateCheck;

    TMainBack* main_back;
    TGlimButton* GlimButton6;   // minimise
    TGlimButton* close_button;  // title bar close
    TGlimButton* cancel_button; // visible while a conversion runs
    QLineEdit* Edit1;           // output folder
    QLineEdit* Edit3;           // focus holder off the window
    TProfileMenu* PRO_MENU = nullptr; // the profile menu and the profile area; owns the catalogue

protected:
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
    // A conversion is running: ask before closing, then stop it.
    bool ConversionRunning() const;
    void StopConversion();

    bool FTerminated = false;

public:
    // The player's SDL, loaded at start-up; the player component works with this copy
    // (SDL keeps process-wide state, so one loader holds it).
    ravel::TSDLLoader PlayerSDL;
};

// The main window while it exists.
extern TOstrelin* Ostrelin;

// The update check the main window starts (the update window's work).
void StartUpdateCheck(bool automatic);
