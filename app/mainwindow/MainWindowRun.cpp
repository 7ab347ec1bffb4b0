// The conversion run on the main window: Convert and Cancel follow the run's state, and the
// window's controls are locked while it runs.
#include <QLineEdit>

#include "controls/GlimButton.h"
#include "controls/GlimLabel.h"
#include "convert/ConversionRun.h"
#include "dvd/DvdImport.h"
#include "mainwindow/MainBackground.h"
#include "mainwindow/MainWindow.h"
#include "profiles/ProfileMenu.h"
#include "tasklist/TaskListView.h"

void TMainWindow::ConnectRun() {
    connect(convertButton_, &TGlimButton::OnClick, this, &TMainWindow::StartRun);
    connect(cancelButton_, &TGlimButton::OnClick, run_.get(), &TConversionRun::Cancel);
    connect(run_.get(), &TConversionRun::Preparing, this, [this] {
        runActive_ = true;
        profileMenu_->CloseMenu();
        clearButton_->setEnabled(false);
        convertButton_->setEnabled(false);
    });
    connect(run_.get(), &TConversionRun::Started, this, [this] {
        if (cancelButton_->isVisible())
            return;
        cancelButton_->setEnabled(true);
        cancelButton_->show();
        convertButton_->hide();
    });
    connect(run_.get(), &TConversionRun::Finished, this, [this] {
        runActive_ = false;
        convertButton_->show();
        convertButton_->setEnabled(!tasks_.Empty());
        clearButton_->setEnabled(!tasks_.Empty());
        cancelButton_->hide();
        cancelButton_->setEnabled(false);
    });
    connect(run_.get(), &TConversionRun::Cancelling, this, [this] { cancelButton_->setEnabled(false); });
    connect(run_.get(), &TConversionRun::LockControls, this, &TMainWindow::LockControls);
    run_->AnalyseDvd = [this] { return dvdImport_->WaitForTitleInfo(); };
}

void TMainWindow::StartRun() {
    // The folder the box names now, or nothing starts.
    if (!TakeOutputFolder())
        return;
    run_->Start();
}

// While a run lasts only the list (to follow it), the frame and Convert/Cancel stay usable.
void TMainWindow::LockControls(bool locked) {
    if (!locked) {
        for (auto& [w, enabled] : runLock_)
            w->setEnabled(enabled);
        runLock_.clear();
        // Clear waits for the end of the run, whatever gave the controls back.
        clearButton_->setEnabled(!RunActive() && !tasks_.Empty());
        return;
    }
    if (!runLock_.empty())
        return;
    for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (w->isWindow() || qobject_cast<TGlimLabel*>(w) || w == background_ || w == minimizeButton_ ||
            w == closeButton_ || w == convertButton_ || w == cancelButton_ || w == taskListView_ ||
            w == focusSink_ || w == doneMenuButton_)
            continue;
        runLock_.emplace_back(w, w->isEnabled());
        w->setEnabled(false);
    }
}
