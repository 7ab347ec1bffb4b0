#include "platform/WindowSystem.h"

#include <QGuiApplication>
#include <cstdlib>

#include <xcb/xcb.h>

namespace platform {

void SyncWindowSystem() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c)
        return;
    // A round trip: the server answers only after the requests sent before it.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

} // namespace platform
