#include <QApplication>

#include "controls/Skin.h"
#include "mainwindow/FileArguments.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/SplashScreen.h"
#include "platform/SingleInstance.h"

int main(int argc, char** argv) {
    // The player draws into the windows' native X11 windows (XWayland included).
    if (qEnvironmentVariableIsSet("DISPLAY") && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ravelstone"));
    QApplication::setApplicationVersion(QStringLiteral(RAVEL_VERSION));

    const QStringList files = FileArguments(QApplication::arguments().mid(1));
    platform::TSingleInstance guard(QStringLiteral("Ravelstone"));
    if (!guard.Claim(files))
        return 0; // the running copy comes to the front (and adds the files) instead

    app.setStyleSheet(SkinStyleSheet());
    // The splash closes before the main window shows; that must not end the program.
    QApplication::setQuitOnLastWindowClosed(false);

    TMainWindow mainWindow;
    AcceptHandedOverFiles(guard, mainWindow);
    if (mainWindow.Terminated())
        return 1;
    {
        TSplashScreen splash;
        splash.exec();
    }
    mainWindow.show();
    AddFiles(mainWindow, files);
    QApplication::setQuitOnLastWindowClosed(true);
    return app.exec();
}
