#include <QApplication>

#include "uninstall/UninstallWindow.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The name the desktop shows for the running program (its taskbar entry).
    QApplication::setApplicationName(QStringLiteral("Ostrelin Uninstall"));
    TUninstallWindow form;
    if (form.Ended())
        return 0;
    form.show();
    return app.exec();
}
