// Draws every picture, animation and sound the program shows into its program folder:
//   artgen PROGRAM_FOLDER [FORMAT_DAT]
#include <QFile>
#include <QGuiApplication>
#include <cstdio>

#include "Art.h"
#include "Painting.h"
#include "ProfileArt.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: artgen PROGRAM_FOLDER [FORMAT_DAT]\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString out = QString::fromLocal8Bit(argv[1]);
    art::SetOutputFolder(out);

    // Each part writes its own files; add new parts here.
    const struct {
        const char* what;
        void (*draw)();
    } parts[] = {
        {"common", art::DrawCommonArt},     {"windows", art::DrawWindowArt},
        {"main window", art::DrawMainArt},  {"splash, animations, sound", art::DrawMotionArt},
        {"desktop icon", art::DrawIconArt},
    };
    for (int scale : {1, 2}) {
        art::SetScale(scale);
        for (const auto& part : parts)
            part.draw();
        // The profile pictures follow the shipped catalogue.
        if (argc > 2 && !DrawProfileArt(QString::fromLocal8Bit(argv[2]), art::OutputFolder()))
            return 1;
    }
    // The build's witness that the folder is complete.
    QFile stamp(art::OutputFolder() + "Skin/.generated");
    return stamp.open(QIODevice::WriteOnly) ? 0 : 1;
}
