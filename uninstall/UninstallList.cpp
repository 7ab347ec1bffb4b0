/*
 * Loads the list of installed entries and removes them one at a time, with each removal a list
 * line asks for passing through a guard first. TRemovalGuard resolves the program folder once at
 * construction and afterwards compares resolved paths with it, so it can keep answering after the
 * folder itself is gone. The free functions ask the guard, then touch the disk, and report refusal
 * and failure alike as false. The desktop entry is the exception: its path comes from the user's
 * standard folders, not from the list, so no guard is asked.
 */
#include "uninstall/UninstallList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Qt's own file name encoding is used so that the std::filesystem calls and the QFile calls name
// the same file.
fs::path NativePath(const QString& path) {
    return fs::path(QFile::encodeName(path).toStdString());
}

// An absolute path with "." and ".." folded; empty for anything else (blank or relative lines).
QString CleanAbsolute(const QString& path) {
    if (!path.startsWith('/'))
        return {};
    return QDir::cleanPath(path);
}

QString Canonical(const QString& path) {
    return QFileInfo(path).canonicalFilePath();
}

// The canonical path of a path that may no longer exist: its nearest existing folder
// resolved, the rest appended as written.
QString ResolveLoose(const QString& clean) {
    QString head = clean;
    QString tail;
    // With only "/opt/app" on disk, "/opt/app/gone/x" moves "x" and then "gone" into tail, and the
    // result is "/opt/app/gone/x" with any link in "/opt/app" resolved. If not even the top-level
    // folder exists, head runs empty and so does the result, which IsProtected treats as
    // protected.
    while (!head.isEmpty()) {
        const QString c = Canonical(head);
        if (!c.isEmpty())
            return c == QLatin1String("/") ? '/' + tail : (tail.isEmpty() ? c : c + '/' + tail);
        const qsizetype cut = head.lastIndexOf('/');
        tail = tail.isEmpty() ? head.mid(cut + 1) : head.mid(cut + 1) + '/' + tail;
        head.truncate(cut);
    }
    return {};
}

// symlink_status looks at the path itself and does not follow it, so a link to a folder still
// counts as a link.
bool IsLink(const QString& path) {
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(NativePath(path), ec));
}

} // namespace

bool LoadUninstallList(const QString& file, QStringList& lines) {
    lines.clear();
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QString text = QString::fromUtf8(f.readAll());
    if (text.startsWith(QChar(0xfeff)))
        text.remove(0, 1);
    // Pairs go first; replacing single carriage returns first would turn each "\r\n" into two line
    // ends and add blank entries.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace('\r', '\n');
    lines = text.split('\n');
    // "a\nb\n" splits into "a", "b" and an empty string; only that last empty piece is dropped,
    // while blank lines inside the list stay.
    if (text.endsWith('\n'))
        lines.removeLast();
    if (lines.isEmpty() || lines.first() != UninstallListHeader) {
        lines.clear();
        return false;
    }
    return true;
}

TUninstallEntry ClassifyLine(const QString& line) {
    if (line.contains(QLatin1String("<SDIR>")))
        return {TEntryKind::SDir, line.mid(6)};
    if (line.contains(QLatin1String("<DIR>")))
        return {TEntryKind::Dir, line.mid(5)};
    return {TEntryKind::File, line};
}

QStringList SDirChain(const QString& path) {
    QStringList chain;
    QString p = path;
    // "/opt/app/data" gives "/opt/app/data", "/opt/app", "/opt"; there the last slash is at 0 and
    // the walk stops before "/". A path without a slash gives just itself.
    while (!p.isEmpty()) {
        chain << p;
        const qsizetype cut = p.lastIndexOf('/');
        if (cut < 1)
            break;
        p.truncate(cut);
    }
    return chain;
}

TRemovalGuard::TRemovalGuard(const QString& baseFolder) {
    const QString base = Canonical(baseFolder);
    // A missing or protected folder leaves base_ empty, and then Within and the prefix test fail
    // for every path, so nothing is allowed.
    if (!base.isEmpty() && QFileInfo(base).isDir() && !IsProtected(base))
        base_ = base;
    const QString installed = QStringLiteral("/lib/ravelstone");
    // "/usr/local/lib/ravelstone" gives the prefix "/usr/local". A base that is exactly
    // "/lib/ravelstone" would give an empty one, so the size test leaves it out.
    if (base_.endsWith(installed) && base_.size() > installed.size())
        prefix_ = base_.chopped(installed.size());
}

// Expects a resolved folder. The bin and applications folders match exactly, without their
// subfolders, while the icon folder matches at any depth.
bool TRemovalGuard::InInstallPlaces(const QString& folder) const {
    if (prefix_.isEmpty() || folder.isEmpty())
        return false;
    const QString icons = prefix_ + QStringLiteral("/share/icons/hicolor");
    return folder == prefix_ + QStringLiteral("/bin") ||
           folder == prefix_ + QStringLiteral("/share/applications") || folder == icons ||
           folder.startsWith(icons + '/');
}

// Expects a canonical path. An empty path has no slash and so counts as protected, which makes a
// failed resolution end in refusal.
bool TRemovalGuard::IsProtected(const QString& canonicalPath) {
    // "/" and every top-level folder (/home, /opt, /usr ...).
    if (canonicalPath.count('/') <= 1)
        return true;
    static const QStandardPaths::StandardLocation standard[] = {
        QStandardPaths::HomeLocation,          QStandardPaths::DesktopLocation,
        QStandardPaths::DocumentsLocation,     QStandardPaths::DownloadLocation,
        QStandardPaths::MusicLocation,         QStandardPaths::MoviesLocation,
        QStandardPaths::PicturesLocation,      QStandardPaths::PublicShareLocation,
        QStandardPaths::TemplatesLocation,     QStandardPaths::GenericDataLocation,
        QStandardPaths::GenericConfigLocation, QStandardPaths::GenericCacheLocation,
        QStandardPaths::ApplicationsLocation,  QStandardPaths::FontsLocation,
        QStandardPaths::TempLocation,
    };
    for (QStandardPaths::StandardLocation loc : standard) {
        const QString s = Canonical(QStandardPaths::writableLocation(loc));
        if (s.isEmpty())
            continue;
        if (canonicalPath == s)
            return true;
        // The folders above the home folder (and above the user's data folders) hold other
        // people's or the system's files.
        if (loc == QStandardPaths::HomeLocation && s.startsWith(canonicalPath + '/'))
            return true;
    }
    return false;
}

bool TRemovalGuard::Within(const QString& canonicalPath) const {
    // The added slash keeps siblings apart: for the base "/opt/app", "/opt/app/x" is inside but
    // "/opt/app2" is not.
    return !base_.isEmpty() && !canonicalPath.isEmpty() &&
           (canonicalPath == base_ || canonicalPath.startsWith(base_ + '/'));
}

bool TRemovalGuard::MayRemoveFile(const QString& path) const {
    const QString clean = CleanAbsolute(path);
    if (clean.isEmpty() || clean == QLatin1String("/"))
        return false;
    const QFileInfo info(clean);
    if (info.fileName().isEmpty() || (info.isDir() && !info.isSymLink()))
        return false;
    // Only the containing folder is resolved, not the last name, so a link is judged by where it
    // lies and not by its target. A folder that does not exist resolves to an empty string and is
    // refused.
    const QString folder = Canonical(info.absolutePath());
    return Within(folder) || InInstallPlaces(folder);
}

bool TRemovalGuard::MayRemoveFolder(const QString& path) const {
    const QString clean = CleanAbsolute(path);
    if (clean.isEmpty() || IsLink(clean))
        return false;
    if (QFileInfo::exists(clean) && !QFileInfo(clean).isDir())
        return false;
    // A folder that is already gone can still pass, which lets an "<SDIR>" entry go on to its
    // parents.
    const QString canonical = ResolveLoose(clean);
    // This comes before the install places: with the prefix "/home/ann/.local", the "share" folder
    // is normally the user's data folder and stays even when empty.
    if (IsProtected(canonical))
        return false;
    // The installer's places and the folders it may have made to hold them.
    const bool place =
        !prefix_.isEmpty() && (InInstallPlaces(canonical) || canonical == prefix_ + QStringLiteral("/lib") ||
                               canonical == prefix_ + QStringLiteral("/share") ||
                               canonical == prefix_ + QStringLiteral("/share/icons"));
    return Within(canonical) || place;
}

bool TRemovalGuard::MayRemoveParent(const QString& path) const {
    if (MayRemoveFolder(path))
        return true;
    const QString clean = CleanAbsolute(path);
    if (clean.isEmpty() || IsLink(clean) || base_.isEmpty())
        return false;
    const QString canonical = ResolveLoose(clean);
    // For the base "/opt/vendor/app" this allows "/opt/vendor" but not "/opt", which is a
    // top-level folder.
    return !canonical.isEmpty() && base_.startsWith(canonical + '/') && !IsProtected(canonical);
}

bool RemoveListedFile(const TRemovalGuard& guard, const QString& path) {
    if (!guard.MayRemoveFile(path))
        return false;
    const fs::path p = NativePath(QDir::cleanPath(path));
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(p, ec);
    if (ec || fs::is_directory(st) || !fs::exists(st))
        return false;
    // Truncating first leaves a file that cannot be deleted at least empty; never through a
    // link or a second name, which would empty a file elsewhere.
    if (fs::is_regular_file(st) && fs::hard_link_count(p, ec) == 1 && !ec) {
        QFile f(QDir::cleanPath(path));
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.close();
    }
    // Removes a link itself and leaves its target. It returns false without an error when nothing
    // was there, so true means that something was deleted.
    return fs::remove(p, ec) && !ec;
}

bool RemoveEmptyFolder(const TRemovalGuard& guard, const QString& path, bool parent) {
    if (!(parent ? guard.MayRemoveParent(path) : guard.MayRemoveFolder(path)))
        return false;
    // rmdir fails on a folder that still holds anything, so contents must go before their folder.
    return QDir().rmdir(QDir::cleanPath(path));
}

void RemoveFolderAndEmptyParents(const TRemovalGuard& guard, const QString& path) {
    const QString clean = CleanAbsolute(path);
    if (clean.isEmpty() || !guard.MayRemoveFolder(clean))
        return;
    bool first = true;
    // The entry itself needs the stricter check, while its parents may lie above the program
    // folder. A failure does not stop the walk; a parent of a folder that stayed is not empty, so
    // its rmdir fails too.
    for (const QString& folder : SDirChain(clean)) {
        RemoveEmptyFolder(guard, folder, !first);
        first = false;
    }
}

QString DesktopEntryFile() {
    return QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation) +
           QStringLiteral("/ravelstone.desktop");
}

bool RemoveDesktopEntry() {
    const fs::path p = NativePath(DesktopEntryFile());
    std::error_code ec;
    // fs::remove would also delete an empty folder, so a folder with this name is refused first.
    if (fs::is_directory(fs::symlink_status(p, ec)))
        return false;
    return fs::remove(p, ec) && !ec;
}
