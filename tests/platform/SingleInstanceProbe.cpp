// A tiny program around the single-instance guard: prints "primary" and serves later copies,
// appending "activated" to a file for each, or prints "secondary" and exits with 3.
#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include <cstdio>

#include "platform/SingleInstance.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    platform::TSingleInstance guard(QString::fromLocal8Bit(argv[1]));
    if (!guard.Claim()) {
        std::printf("secondary\n");
        return 3;
    }
    const QString log = QString::fromLocal8Bit(argv[2]);
    QObject::connect(&guard, &platform::TSingleInstance::ActivateRequested, [log] {
        QFile f(log);
        if (f.open(QIODevice::Append))
            f.write("activated\n");
    });
    std::printf("primary\n");
    std::fflush(stdout);
    QTimer::singleShot(60000, &app, &QCoreApplication::quit); // never outlive a broken test
    return app.exec();
}
