#include <QApplication>

#include "controls/Skin.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/SplashScreen.h"
#include "platform/SingleInstance.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ravelstone"));
    QApplication::setApplicationVersion(QStringLiteral(RAVEL_VERSION));

    platform::TSingleInstance guard(QStringLiteral("Ravelstone"));
    if (!guard.Claim())
        return 0; // the running copy comes to the front instead

    app.setStyleSheet(SkinStyleSheet());
    // The splash closes before the main window shows; that must not end the program.
    QApplication::setQuitOnLastWindowClosed(false);

    TMainWindow mainWindow;
    QObject::connect(&guard, &platform::TSingleInstance::ActivateRequested, &mainWindow,
                     &TMainWindow::BringToFront);
    if (mainWindow.Terminated())
        return 1;
    {
        TSplashScreen splash;
        splash.exec();
    }
    mainWindow.show();
    QApplication::setQuitOnLastWindowClosed(true);
    return app.exec();
}
