// For tests of the converter's windows: a fresh home and program folder per test, the main
// window over them, finding controls by name, answering message dialogs.
#pragma once

#include <QApplication>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "controls/GlimButton.h"
#include "controls/GlimScrollBar.h"
#include "controls/MYPaintBox.h"
#include "convert/ConversionRun.h"
#include "dialogs/MessageDialog.h"
#include "mainwindow/MainWindow.h"
#include "profiles/ProfileMenu.h"
#include "settings/OutputSettingsDialog.h"
#include "tasklist/FileImporter.h"
#include "tasklist/TaskListView.h"

class QAction;
class QMenu;

namespace ravel::test {

// The running test's name, for folders of its own (tests run in parallel processes).
std::string TestName();
// A fresh home (HOME, XDG_CONFIG_HOME) whose Documents folder does not exist yet; returns the
// data folder the program will make in it.
QString FreshHome(const std::string& name);
// A fresh program folder with the shipped catalogue beside the program; the pictures stay
// those of the built program folder.
QString FreshProgramFolder(const std::string& name);
// The built program folder (pictures, catalogue, sounds) as the program folder.
void UseBuiltProgramFolder();

// The child of parent with that object name; fails the test when there is none.
template <class T> T* Child(const QObject* parent, const char* name) {
    T* child = parent->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << "no " << name;
    return child;
}

// The visible dialog of that class, or null.
template <class T> T* VisibleWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<T*>(w); d && d->isVisible())
            return d;
    return nullptr;
}

// Watchers of OnNextWindow that have not fired yet; the window fixture ends them after each
// test, so one that never fired cannot answer a later test's window.
void TrackWindowWatch(QTimer* poll);
void StopWindowWatches();

// Runs act on the next visible dialog of the class, once.
template <class T> void OnNextWindow(std::function<void(T&)> act) {
    auto* poll = new QTimer;
    TrackWindowWatch(poll);
    QObject::connect(poll, &QTimer::timeout, [poll, act] {
        T* d = VisibleWindow<T>();
        if (!d)
            return;
        poll->stop();
        poll->deleteLater();
        act(*d);
    });
    poll->start(10);
}

// Answers the next message dialog with result and hands back its text.
void AnswerNextMessage(int result, QString* text = nullptr);

// Answers every message dialog with result while it lives, keeping the texts it saw.
class TMessageAnswerer {
public:
    explicit TMessageAnswerer(int result);
    QStringList texts;

private:
    QTimer poll_;
};

// Catches the addresses the program opens with the desktop (http, https, mailto, file) while
// it lives, instead of starting a browser, mail program or file manager.
class TUrlCatcher : public QObject {
    Q_OBJECT
public:
    TUrlCatcher();
    ~TUrlCatcher() override;
    QList<QUrl> urls;
public slots:
    void Open(const QUrl& url) { urls.append(url); }
};

// Clicks w (at its centre unless told), after moving the mouse there.
void Click(QWidget* w, QPoint at = {});

// The shared fixture of the window tests: a fresh home and program folder, and the main window
// over them (started by StartWindow, shown).
class TMainWindowTest : public ::testing::Test {
protected:
    void TearDown() override;
    // A fresh home (data is its data folder) and a program folder: a fresh one holding the
    // catalogue, or the built one with every picture.
    void PrepareFolders(bool builtProgramFolder = false, bool native = false);
    // The window over the folders (prepared first when they are not yet), shown; native: on
    // the X server (for screenshots and window-manager behaviour), else offscreen.
    void StartWindow(bool native = false);

    TMainWindow& Window() { return *window; }
    TTaskListModel& Tasks() { return window->Tasks(); }
    TTask& Task(int index) { return Tasks().At(index); }
    TGlimButton* Button(const char* name) { return Child<TGlimButton>(window.get(), name); }
    // The task list's rows, scroll bar and context menu.
    TMYPaintBox* Rows();
    TGlimScrollBar* ScrollBar();
    QMenu* TaskMenu();
    QAction* MenuAction(const char* name);
    void SetOutputFolder(const QString& folder);

    QString data, program;
    std::unique_ptr<TMainWindow> window;
};

} // namespace ravel::test
