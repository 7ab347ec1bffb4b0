// One QApplication for a widget test executable. Offscreen unless the test needs a native
// window (then it runs under the X server ctest provides).
#pragma once

#include <QApplication>

namespace ravel::test {

inline QApplication& TestApp(bool native = false) {
    static QApplication* app = [native] {
        if (!native)
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "ravel-test";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *app;
}

} // namespace ravel::test
