/*
 * Names the files of the download folder and keeps the list of the pages they came from. A
 * download takes a free path from FreeDownloadPath, is written under PartialPath of it, and enters
 * the list by its bare file name. DownloadFolder ends in a slash, because the functions here join
 * names to it by plain concatenation.
 */
#include "download/DownloadFolder.h"

#include <QDir>
#include <QFileInfo>

#include "core/Settings.h"
#include "platform/IniFile.h"

namespace {

const QString kSection = QStringLiteral("Download");

QString ListFile() {
    return DownloadFolder() + QStringLiteral("Download.ini");
}

bool Taken(const QString& path, const QStringList& taken) {
    return QFileInfo::exists(path) || QFileInfo::exists(PartialPath(path)) || taken.contains(path);
}

} // namespace

QString DownloadFolder() {
    return DataFolder() + QStringLiteral("Download_Video/");
}

bool MakeDownloadFolder() {
    return QDir().mkpath(DownloadFolder()) && QFileInfo(DownloadFolder()).isDir();
}

QString DownloadPageAddress(const QString& fileName) {
    return platform::IniReadString(ListFile(), kSection, fileName);
}

void RecordDownload(const QString& fileName, const QString& pageAddress) {
    QString value = pageAddress;
    // A line break inside the value would split the entry in the list file.
    value.remove('\r').remove('\n');
    platform::IniWriteString(ListFile(), kSection, fileName, value);
}

void ForgetDownload(const QString& fileName) {
    platform::IniEraseKey(ListFile(), kSection, fileName);
}

QString PartialPath(const QString& path) {
    return path + QStringLiteral(".part");
}

// With Clip0.mp4 present, the loop tries Clip0_(new_1).mp4, then Clip0_(new_2).mp4. The
// containment test runs on the finished path, since a separator or ".." inside base could lead
// elsewhere.
QString FreeDownloadPath(const QString& folder, const QString& base, const QString& ext,
                         const QStringList& taken) {
    const QString dot = QStringLiteral(".") + ext;
    QString path = folder + base + dot;
    for (int n = 1; Taken(path, taken); ++n)
        path = folder + base + QStringLiteral("_(new_") + QString::number(n) + QLatin1Char(')') + dot;
    return DirectlyInside(folder, path) ? path : QString();
}

bool DirectlyInside(const QString& folder, const QString& path) {
    const QString dir = QDir::cleanPath(QDir(folder).absolutePath());
    // An absolute path stays as it is, while a relative one is taken from folder.
    const QFileInfo file(QDir::cleanPath(QDir(folder).absoluteFilePath(path)));
    return QDir::cleanPath(file.absolutePath()) == dir && !file.fileName().isEmpty() &&
           file.fileName() != QLatin1String("..") && file.fileName() != QLatin1String(".");
}

bool IsListedDownloadName(const QString& name) {
    return !name.startsWith('.') && !name.contains(QLatin1String(".ini"), Qt::CaseInsensitive) &&
           !name.endsWith(QLatin1String(".part"));
}
