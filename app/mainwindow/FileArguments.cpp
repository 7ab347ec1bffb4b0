/*
 * Picks the files out of the program's arguments and passes them, like those of a later copy, to
 * the window's importer. AddFiles never imports inside the caller: it queues the work and, while
 * the window is busy, starts itself again after a delay.
 */
#include "mainwindow/FileArguments.h"

#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include "mainwindow/MainWindow.h"
#include "platform/SingleInstance.h"
#include "tasklist/FileImporter.h"

QStringList FileArguments(const QStringList& arguments) {
    QStringList files;
    for (const QString& a : arguments) {
        const QFileInfo info(a);
        // An argument starting with "-" counts as an option even if a file has that name.
        if (!a.startsWith('-') && info.isFile())
            files << info.absoluteFilePath();
    }
    return files;
}

void AddFiles(TMainWindow& window, const QStringList& files) {
    if (files.isEmpty())
        return;
    QPointer<TMainWindow> guard(&window);
    // An import or a run in progress keeps the window's commands; the files wait for it.
    QTimer::singleShot(0, &window, [guard, files] {
        if (!guard)
            return;
        if (guard->Busy() || guard->Importer().Importing()) {
            // The retry goes through AddFiles again, so the busy test is repeated every 200 ms or
            // so until the import can start.
            QTimer::singleShot(200, guard.data(), [guard, files] {
                if (guard)
                    AddFiles(*guard, files);
            });
            return;
        }
        guard->Importer().ImportFiles(files, true);
    });
}

void AcceptHandedOverFiles(platform::TSingleInstance& guard, TMainWindow& window) {
    QObject::connect(&guard, &platform::TSingleInstance::ActivateRequested, &window,
                     &TMainWindow::BringToFront);
    QObject::connect(&guard, &platform::TSingleInstance::FilesRequested, &window,
                     [&window](const QStringList& files) { AddFiles(window, files); });
}
