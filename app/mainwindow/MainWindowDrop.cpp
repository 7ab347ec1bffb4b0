// Files dropped on the main window are added to the task list.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include "mainwindow/MainWindow.h"
#include "tasklist/FileImporter.h"

void TMainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls() && !Busy())
        event->acceptProposedAction();
}

void TMainWindow::dropEvent(QDropEvent* event) {
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    event->acceptProposedAction();
    if (paths.isEmpty())
        return;
    // The drop ends before the import runs, so the source application is not held up.
    QMetaObject::invokeMethod(
        this, [this, paths] { importer_->ImportFiles(paths, true); }, Qt::QueuedConnection);
}
