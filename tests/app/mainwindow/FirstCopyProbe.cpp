// The converter's first copy as the program starts it (the single-instance guard, the main
// window, the file arguments and the hand-over), offscreen, printing its task list as
// "tasks: PATH|PATH..." each time the list changes.
#include <QApplication>
#include <QTimer>
#include <cstdio>

#include "controls/Skin.h"
#include "core/TaskList.h"
#include "mainwindow/FileArguments.h"
#include "mainwindow/MainWindow.h"
#include "platform/AppPaths.h"
#include "platform/SingleInstance.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("SDL_AUDIODRIVER", "dummy");
    QApplication app(argc, argv);
    platform::SetProgramFolder(QStringLiteral(RAVEL_PROGRAM_DIR "/"));
    SetSkinProgramFolder(QStringLiteral(RAVEL_PROGRAM_DIR "/"));

    const QStringList files = FileArguments(QApplication::arguments().mid(1));
    platform::TSingleInstance guard(QStringLiteral("Ravelstone"));
    if (!guard.Claim(files)) {
        std::printf("secondary\n");
        return 3;
    }
    TMainWindow window;
    if (window.Terminated())
        return 1;
    AcceptHandedOverFiles(guard, window);
    QObject::connect(&window.Tasks(), &TTaskListModel::Changed, [&window] {
        QStringList paths;
        for (const auto& t : window.Tasks().Items())
            paths << t->SourcePath;
        std::printf("tasks: %s\n", qPrintable(paths.join('|')));
        std::fflush(stdout);
    });
    window.show();
    AddFiles(window, files);
    std::printf("ready\n");
    std::fflush(stdout);
    QTimer::singleShot(60000, &app, &QCoreApplication::quit); // never outlive a broken test
    return app.exec();
}
