/*
 * Works out folder names that end in a slash, so a file name can be appended directly. The data
 * folder is looked for under the documents folder first and falls back to the program folder; that
 * one comes from the override in g_programFolder, else from Qt, else from /proc.
 */
#include "platform/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace platform {

namespace {
QString WithSlash(QString folder) {
    if (!folder.endsWith('/'))
        folder += '/';
    return folder;
}

QString g_programFolder;

} // namespace

void SetProgramFolder(const QString& folder) {
    // Empty stays empty: a slash added to it would set the override to "/" instead of clearing it.
    g_programFolder = folder.isEmpty() ? folder : WithSlash(folder);
}

QString ProgramFolder() {
    if (!g_programFolder.isEmpty())
        return g_programFolder;
    if (QCoreApplication::instance())
        return WithSlash(QCoreApplication::applicationDirPath());
    // Before the application object exists (or in a tool without one).
    return WithSlash(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section('/', 0, -2));
}

QString DocumentsDataFolder() {
    QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (docs.isEmpty())
        docs = QDir::homePath() + QStringLiteral("/Documents");
    return WithSlash(docs) + QStringLiteral("Tarnwick/Ravelstone/");
}

QString DataFolder() {
    const QString folder = DocumentsDataFolder();
    if (QFileInfo(folder).isDir() || QDir().mkpath(folder))
        return folder;
    return ProgramFolder();
}

} // namespace platform
