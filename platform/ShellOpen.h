// Opening things with the desktop's default handlers.
#pragma once

#include <QString>

namespace platform {

// A folder or file path, or an address with a scheme ("https://…", "mailto:…"), opened with
// its default handler. False when nothing could open it.
bool ShellOpen(const QString& pathOrUrl);

// Shows the file selected in the desktop's file manager; opens its folder when no file
// manager takes the request.
bool ShowInFileManager(const QString& file);

} // namespace platform
