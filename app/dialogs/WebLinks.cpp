/*
 * Finds web addresses by key in one INI file, chosen anew at each lookup, so SetWebLinksFile
 * counts from the next call; a blank value opens nothing.
 */
#include "dialogs/WebLinks.h"

#include "platform/AppPaths.h"
#include "platform/IniFile.h"
#include "platform/ShellOpen.h"

namespace {
QString g_file;
}

void SetWebLinksFile(const QString& file) {
    g_file = file;
}

QString WebLink(const QString& key) {
    const QString file = g_file.isEmpty() ? platform::ProgramFolder() + "Web.ini" : g_file;
    return platform::IniReadString(file, "Links", key).trimmed();
}

bool OpenWebLink(const QString& key) {
    const QString url = WebLink(key);
    return !url.isEmpty() && platform::ShellOpen(url);
}
