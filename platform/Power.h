// Restarting or shutting down the computer after a conversion run.
#pragma once

#include <QString>

namespace platform {

// Keys in the [Setup] section of the settings file naming a command that replaces the
// system request ("systemctl reboot", a script, …).
inline constexpr const char* kRestartCommandKey = "RestartCommand";
inline constexpr const char* kShutDownCommandKey = "ShutDownCommand";

// Asks the system (logind) to restart or power off, or runs the command the settings file
// names for it. The command is split like a command line (double quotes group words) and started
// directly, never through a shell. True when the request was accepted or the command started.
bool ShutdownComputer(bool restart, const QString& settingsFile);

// Starts a command line without a shell, detached. False when it is empty or cannot start.
bool RunCommandLine(const QString& commandLine);

} // namespace platform
