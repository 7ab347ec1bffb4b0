// Online video on the main window: the two download buttons (shown when the program has a
// link service), the add-download dialog, the downloaded videos window, and the download
// worker with what it is given of the rest of the window.
#include <QPointer>
#include <algorithm>

#include "controls/GlimButton.h"
#include "dialogs/MessageDialog.h"
#include "dialogs/WebLinks.h"
#include "download/DownloadFileDialog.h"
#include "download/DownloadWorker.h"
#include "download/DownloadsWindow.h"
#include "mainwindow/MainWindow.h"
#include "tasklist/FileImporter.h"
#include "tasklist/ProbeWorker.h"
#include "tasklist/SourceInfoDialog.h"
#include "tasklist/TaskListView.h"

// Fills the callbacks in downloadServices_ before making the worker that is given them, and
// connects the list's signals last, when there is a worker to cancel.
void TMainWindow::CreateDownloads() {
    TDownloadServices& s = downloadServices_;
    s.ProbeFile = [this](const QString& path, QObject* receiver,
                         std::function<void(std::unique_ptr<TTask>)> done) {
        // Made on the first probe and kept for later ones.
        if (!downloadProbe_)
            downloadProbe_ = std::make_shared<TProbeWorker>();
        // The answer may come after the receiver is gone. The guard is then null and done is not
        // called; owned takes the task before that test, so the task is freed either way.
        QPointer<QObject> guard(receiver);
        downloadProbe_->Probe(path, receiver, [guard, done](TTask* task, const QString&) {
            std::unique_ptr<TTask> owned(task);
            if (guard)
                done(std::move(owned));
        });
    };
    s.FillFromProfile = [this](TTask& task) { importer_->FillFromProfile(task); };
    s.TasksChanged = [this] {
        taskListView_->ShowListState();
        taskListView_->Repaint();
        const TTask* current = tasks_.Current();
        // A current task that is still downloading does not get its settings shown here.
        if (current && !current->Downloading)
            ShowTaskSettings();
    };
    s.ShowSourceInfo = [this](std::function<QString()> sourcePath) {
        TSourceInfoDialog info(std::move(sourcePath), this);
        info.exec();
    };
    s.ForgetFile = [this](const QString& path) {
        taskListView_->RemoveBySourcePath(path);
        // During a conversion the row still goes, but the merge layout is not touched from here.
        if (!Converting())
            mergeLayout_.RemoveClip(path);
    };
    downloads_ = std::make_unique<TDownloadWorker>(*this, downloadServices_);

    // A row that goes takes its download with it; an ended download ignores the request.
    connect(taskListView_, &TTaskListView::TaskRemoving, this, [this](const TTask& task) {
        if (downloads_)
            downloads_->Cancel(task.DownloadThread);
    });
    connect(taskListView_, &TTaskListView::Cleared, this, [this] {
        if (downloads_)
            downloads_->CancelAll();
    });

    connect(downloadButton_, &TGlimButton::OnClick, this, &TMainWindow::OpenAddDownload);
    // A build without a link service has nothing to download from.
    const bool service = !WebLink(QStringLiteral("LinkServiceYouTube")).isEmpty() ||
                         !WebLink(QStringLiteral("LinkServiceOther")).isEmpty();
    // One link that is not empty is enough to show both buttons.
    downloadButton_->setVisible(service);
    downloadedButton_->setVisible(service);
}

void TMainWindow::OpenAddDownload() {
    if (Busy())
        return;
    if (!tasks_.Empty() && tasks_.DvdMode) {
        // Converting() is tested first, so during a conversion the method returns without asking.
        // Otherwise only OK leads on to Clear(); any other answer keeps the DVD title and opens
        // nothing.
        if (Converting() ||
            ShowMessageDialog(QStringLiteral("If you want to Add New Download, you must remove current DVD "
                                             "title.\rAre you sure remove current DVD title?"),
                              1, this) != TMessageDialog::ResultOK)
            return;
        taskListView_->Clear();
    }
    TDownloadsWindow add(*this, *downloads_, this);
    add.exec();
    taskListView_->ShowListState();
    taskListView_->Repaint();
}

void TMainWindow::OpenDownloadedVideos() {
    TDownloadFileDialog downloaded(*this, downloadServices_, this);
    // The lambda refers to a local dialog, but the connection ends when that dialog is destroyed,
    // so it cannot run afterwards. The entry is found by its source path: with paths a, b, b a
    // request for b previews index 1, the first match. A path that is not in the entries does
    // nothing.
    connect(&downloaded, &TDownloadFileDialog::PreviewRequested, this, [this, &downloaded](const QString& path) {
        TTaskList& entries = downloaded.Entries();
        const auto at = std::find_if(entries.begin(), entries.end(),
                                     [&](const std::unique_ptr<TTask>& e) { return e->SourcePath == path; });
        if (at != entries.end())
            PreviewItems(entries, int(at - entries.begin()), false);
    });
    downloaded.exec();
    taskListView_->Repaint();
}
