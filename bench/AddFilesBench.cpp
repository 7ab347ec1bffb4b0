// ravel_addfiles_bench FILE...: adds the files to a real main window (offscreen) the way a drop
// does and prints the import's wall time in seconds and the task count.
#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>

#include "controls/Skin.h"
#include "mainwindow/MainWindow.h"
#include "platform/AppPaths.h"
#include "tasklist/FileImporter.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList files = app.arguments().mid(1);
    if (files.isEmpty()) {
        std::fprintf(stderr, "usage: ravel_addfiles_bench FILE...\n");
        return 2;
    }
    // The window reads its catalogue and pictures from the ready program folder.
    platform::SetProgramFolder(QStringLiteral(RAVEL_PROGRAM_DIR "/"));
    SetSkinProgramFolder(QStringLiteral(RAVEL_PROGRAM_DIR "/"));
    TMainWindow form;
    if (form.Terminated())
        return 1;
    form.show();
    QElapsedTimer timer;
    timer.start();
    form.Importer().ImportFiles(files, true);
    const double seconds = timer.nsecsElapsed() / 1e9;
    std::printf("import %.3f s, %d tasks\n", seconds, form.Tasks().Count());
    return form.Tasks().Count() == int(files.size()) ? 0 : 1;
}
