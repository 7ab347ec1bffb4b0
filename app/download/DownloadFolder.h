// The download folder: where downloads are written, how their files are named, and its list
// file "Download.ini" (section Download: file name = the page the file came from).
//
// Main thread only (the list file is read and written as the settings are: at once).
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// DataFolder() + "Download_Video/".
QString DownloadFolder();
// The folder with all missing parents; false when it cannot be made.
bool MakeDownloadFolder();

// The page a downloaded file came from (file name without folder); empty when not recorded.
QString DownloadPageAddress(const QString& fileName);
void RecordDownload(const QString& fileName, const QString& pageAddress);
void ForgetDownload(const QString& fileName);

// The name a download is written under until it is whole.
QString PartialPath(const QString& path);
// A path in folder for base + "." + ext that names no file, no partial file and none of taken;
// when that one does, base + "_(new_" + n + ")" + "." + ext for the smallest such n >= 1.
// Empty when the result would not lie directly inside folder.
QString FreeDownloadPath(const QString& folder, const QString& base, const QString& ext,
                         const QStringList& taken);
// True when path names an entry directly inside folder (after "." and ".." are resolved).
bool DirectlyInside(const QString& folder, const QString& path);

// A file this short (or of no length at all) is a single picture, not a video to convert.

// Whether an entry of the folder is listed as a downloaded video: not hidden (a leading "."),
// not a list file (".ini" anywhere in the name), not a download still being written.
bool IsListedDownloadName(const QString& name);
