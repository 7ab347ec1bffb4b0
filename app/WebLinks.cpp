/*
 * Reads a named web address from the "Links" section of an ini file, Web.ini in the program folder
 * by default, and opens it unless it is blank.
 */
#include "WebLinks.h"

#include "AppPaths.h"
#include "IniFile.h"
#include "ShellOpen.h"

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
