// Draws the profile pictures into a program folder: ravel_profileart FORMAT_DAT OUT_DIR.
#include <QGuiApplication>
#include <cstdio>

#include "ProfileArt.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FORMAT_DAT OUT_DIR\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return DrawProfileArt(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2])) ? 0 : 1;
}
