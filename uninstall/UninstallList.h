// The installer's list of what it put on the disk, and the guarded removal of those entries.
// The list is outside input: nothing outside the program folder is removed because of it,
// except the empty folders above the program folder that an "<SDIR>" line walks up through.
#pragma once

#include <QString>
#include <QStringList>

// The first line of a list the installer wrote.
inline const QString UninstallListHeader = QStringLiteral("Ravelstone Uninstall");

// The lines of the list file, or false when it cannot be read or its first line is not
// the header.
bool LoadUninstallList(const QString& file, QStringList& lines);

enum class TEntryKind { File, Dir, SDir };

struct TUninstallEntry {
    TEntryKind Kind;
    QString Path; // the line without its marker
};

// "<SDIR>" anywhere wins over "<DIR>" anywhere; the marker's length is then cut from the
// front of the line, so markers are expected there.
TUninstallEntry ClassifyLine(const QString& line);

// The folders an "<SDIR>" entry tries, deepest first: the folder, then each parent up to
// the one just below the root.
QStringList SDirChain(const QString& path);

// Decides what may be removed. Paths are compared after resolving symbolic links, so a link
// inside the program folder never leads a removal out of it. A program folder installed as
// PREFIX/lib/ravelstone also has the places the installer writes beside it: the launchers in
// PREFIX/bin, the desktop entry in PREFIX/share/applications and the icons below
// PREFIX/share/icons/hicolor; listed files there may go, and those folders when empty.
class TRemovalGuard {
public:
    explicit TRemovalGuard(const QString& baseFolder);

    // False when the program folder is missing or is a folder that must never be emptied
    // ("/", the home folder and its parents, the user's standard folders, top-level folders).
    bool BaseUsable() const { return !base_.isEmpty(); }
    // A file (or link) whose folder lies inside the program folder.
    bool MayRemoveFile(const QString& path) const;
    // The program folder itself or a folder inside it; never a link.
    bool MayRemoveFolder(const QString& path) const;
    // Also an ancestor of the program folder, unless it is a protected folder.
    bool MayRemoveParent(const QString& path) const;

    static bool IsProtected(const QString& canonicalPath);

private:
    bool Within(const QString& canonicalPath) const;
    bool InInstallPlaces(const QString& canonicalFolder) const;
    QString base_;   // canonical, no trailing "/"; empty when unusable
    QString prefix_; // PREFIX of an installed program folder; empty otherwise
};

// Truncates a regular file that has no other name, then deletes the file or link. False when
// the guard refuses it or it could not be deleted.
bool RemoveListedFile(const TRemovalGuard& guard, const QString& path);
// Removes an empty folder the guard allows (parent: MayRemoveParent instead of MayRemoveFolder).
bool RemoveEmptyFolder(const TRemovalGuard& guard, const QString& path, bool parent = false);
// Every folder of an "<SDIR>" entry, deepest first; nothing when the entry itself lies outside.
void RemoveFolderAndEmptyParents(const TRemovalGuard& guard, const QString& path);

// The program's entry in the user's list of installed programs (the desktop entry).
QString DesktopEntryFile();
bool RemoveDesktopEntry();
