#include <QApplication>

#include "Form1.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The name the desktop shows for the running program (its taskbar entry).
    QApplication::setApplicationName(QStringLiteral("Ostrelin Uninstall"));
    TForm1 form;
    if (form.Ended())
        return 0;
    form.show();
    return app.exec();
}
