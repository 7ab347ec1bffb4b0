/*
 * Lists the places a DVD can be read from, using the device folder, the mount table and the paths
 * passed in. FindDvdSources reads the mount table once, then goes through drives, other disc
 * mounts, extra places and chosen images. Its add step drops a path whose canonical form is
 * already listed, so the earliest find decides how a place is described.
 */
#include "platform/DvdDrives.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {
namespace {

struct TMount {
    QString device, mountPoint, type;
};

// The mount table's fields escape blanks, tabs, new lines and backslashes as \ooo.
QString Unescape(const QByteArray& field) {
    QByteArray out;
    for (int i = 0; i < field.size(); ++i) {
        // For \040 the octal digits give 32, a blank, and the loop skips past them. A sequence
        // that is cut short or is not octal is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            int v = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out += static_cast<char>(v);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    // Decoded only here, so a multi-byte character written as several escapes is whole again
    // first.
    return QString::fromUtf8(out);
}

QList<TMount> ReadMounts(const QString& table) {
    QList<TMount> mounts;
    QFile f(table);
    if (!f.open(QIODevice::ReadOnly))
        return mounts;
    // /proc files report no size: read line by line to the end.
    while (!f.atEnd()) {
        // Split before unescaping: a blank inside a mount point is still \040 here and does not
        // cut the field in two.
        QList<QByteArray> fields = f.readLine().simplified().split(' ');
        if (fields.size() >= 3)
            mounts.append({Unescape(fields[0]), Unescape(fields[1]), QString::fromUtf8(fields[2])});
    }
    return mounts;
}

bool IsDiscFileSystem(const QString& type) {
    return type == "udf" || type == "iso9660";
}

QString Canonical(const QString& path) {
    QString c = QFileInfo(path).canonicalFilePath();
    // canonicalFilePath is empty for a path that does not exist; the cleaned path keeps such paths
    // from all comparing equal.
    return c.isEmpty() ? QDir::cleanPath(path) : c;
}

bool DriveHasMedia(const QString& device) {
    // O_NONBLOCK lets a drive be opened for a status query even with no disc in it.
    int fd = ::open(QFile::encodeName(device).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return true;
    int status = ::ioctl(fd, CDROM_DRIVE_STATUS, CDSL_CURRENT);
    ::close(fd);
    // A failed query counts as a disc present, like a failed open above.
    return status < 0 || status == CDS_DISC_OK;
}

QString NameOf(const QString& path) {
    QString name = QFileInfo(QDir::cleanPath(path)).fileName();
    // The root folder has no file name, so "/" is returned as given.
    return name.isEmpty() ? path : name;
}

} // namespace

QStringList OpticalDrives(const QString& deviceFolder) {
    QDir dir(deviceFolder);
    static const QRegularExpression kDrive("^sr(\\d+)$");
    QList<QPair<int, QString>> found;
    // QDir::System is needed to list device nodes, which Files alone leaves out.
    for (const QString& name : dir.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        QRegularExpressionMatch m = kDrive.match(name);
        if (m.hasMatch())
            found.append({m.captured(1).toInt(), dir.filePath(name)});
    }
    // The pairs sort by number first, so sr2 comes before sr10.
    std::sort(found.begin(), found.end());
    QStringList drives;
    for (const auto& d : found)
        drives << d.second;
    return drives;
}

QString VideoTsFolder(const QString& folder) {
    QString clean = QDir::cleanPath(folder);
    QFileInfo info(clean);
    if (folder.isEmpty() || !info.isDir())
        return {};
    if (info.fileName().compare("VIDEO_TS", Qt::CaseInsensitive) == 0)
        return clean;
    QDir dir(clean);
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (name.compare("VIDEO_TS", Qt::CaseInsensitive) == 0)
            return dir.filePath(name);
    return {};
}

QList<TDvdSource> FindDvdSources(const TDvdSearchPlaces& places) {
    QList<TDvdSource> sources;
    QSet<QString> seen;
    auto add = [&](TDvdSource s) {
        QString key = Canonical(s.Path);
        if (seen.contains(key))
            return;
        seen.insert(key);
        sources.append(s);
    };
    const QList<TMount> mounts = ReadMounts(places.MountTable);
    QSet<QString> drives;
    for (const QString& drive : OpticalDrives(places.DeviceFolder)) {
        QString device = Canonical(drive);
        // The loop over the remaining mounts skips these devices, so a drive's disc mounted in two
        // places is listed once, at its first usable mount point.
        drives.insert(device);
        TDvdSource s;
        s.Device = drive;
        for (const TMount& m : mounts)
            if (Canonical(m.device) == device && QFileInfo(m.mountPoint).isDir()) {
                s.Kind = TDvdSource::MountedDisc;
                s.Path = m.mountPoint;
                s.Name = NameOf(m.mountPoint);
                s.HasVideo = !VideoTsFolder(m.mountPoint).isEmpty();
                break;
            }
        // Without a usable mount point the device stands for both path and name, and HasVideo
        // keeps its default of false.
        if (s.Path.isEmpty()) {
            s.Kind = TDvdSource::Drive;
            s.Path = s.Name = drive;
            s.HasMedia = DriveHasMedia(drive);
        }
        add(s);
    }
    for (const TMount& m : mounts) {
        if (!IsDiscFileSystem(m.type) || drives.contains(Canonical(m.device)) ||
            VideoTsFolder(m.mountPoint).isEmpty())
            continue;
        add({TDvdSource::MountedDisc, m.mountPoint, NameOf(m.mountPoint), m.device, true, true});
    }
    auto addPlace = [&](const QString& place) {
        QFileInfo info(place);
        if (info.isFile()) {
            // A file is offered without a look at its content.
            add({TDvdSource::Image, info.absoluteFilePath(), info.fileName(), {}, false, true});
            return;
        }
        QString ts = VideoTsFolder(place);
        if (ts.isEmpty())
            return;
        // The disc is the folder that holds VIDEO_TS.
        QString root = QFileInfo(ts).absolutePath();
        // /a and /a/VIDEO_TS both lead to the root /a, so add keeps one entry for them.
        add({TDvdSource::Folder, root, NameOf(root), {}, true, true});
    };
    for (const QString& place : places.ExtraPlaces)
        addPlace(place);
    // The file test matters because addPlace would accept a folder as well.
    for (const QString& image : places.Images)
        if (QFileInfo(image).isFile())
            addPlace(image);
    return sources;
}

} // namespace platform
