/*
 * Tells whether a stream is a terminal and passes SIGINT and SIGTERM on to one callback.
 */
#include "platform/Console.h"

#include <csignal>

#include <unistd.h>

namespace platform {

namespace {
void (*g_stop)() = nullptr;

void Handle(int) {
    if (g_stop)
        g_stop();
}
} // namespace

bool IsTerminal(std::FILE* stream) {
    return stream && isatty(fileno(stream)) == 1;
}

void OnInterrupt(void (*stop)()) {
    // Stored before the handlers are installed, so the first signal already finds it.
    g_stop = stop;
    struct sigaction action = {};
    action.sa_handler = Handle;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

} // namespace platform
