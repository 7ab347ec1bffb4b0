// What a command-line front needs of the terminal it runs in.
#pragma once

#include <cstdio>

namespace platform {

// True when the stream goes to a terminal (progress may then be redrawn in place).
bool IsTerminal(std::FILE* stream);

// Calls stop (once per signal, from the signal handler: it may only set a flag) when the user
// interrupts the program (Ctrl+C) or it is asked to terminate.
void OnInterrupt(void (*stop)());

} // namespace platform
