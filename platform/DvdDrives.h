// Where video DVDs are found: optical drives, mounted UDF and ISO 9660 volumes (from the
// mount table), folders holding VIDEO_TS, and disc images. Reading a disc is the engine's
// (ravel/DvdRead.h takes every Path below).
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace platform {

struct TDvdSource {
    enum TKind { Drive, MountedDisc, Folder, Image };
    TKind Kind = Folder;
    QString Path;   // a drive's device, a mounted disc's mount point, a folder, an image file
    QString Name;   // for the user: the device, the mount point's or folder's name, the file name
    QString Device; // the block device of a drive or a mounted disc
    // A VIDEO_TS folder is visible. False for a drive that is not mounted: only reading the
    // disc tells (the engine can read a drive's disc without mounting it).
    bool HasVideo = false;
    // A drive reports a disc in it (true when it cannot tell); true for every other kind.
    bool HasMedia = true;
};

struct TDvdSearchPlaces {
    QString DeviceFolder = "/dev";
    QString MountTable = "/proc/mounts";
    // Folders (holding VIDEO_TS, or VIDEO_TS itself) and image files to offer as well, e.g.
    // from a setting; tests point it at made-up discs.
    QStringList ExtraPlaces;
    QStringList Images; // image files the user chose
};

// The optical drives of the device folder ("sr0", "sr1", … as full paths), in number order.
QStringList OpticalDrives(const QString& deviceFolder = "/dev");

// The folder's VIDEO_TS sub-folder (in any letter case), or the folder itself when it is
// one; empty when neither.
QString VideoTsFolder(const QString& folder);

// Every place a DVD may be, in this order: each drive (as its mount point when mounted),
// other mounted UDF/ISO 9660 volumes that hold VIDEO_TS, the extra places that hold one or
// are image files, the chosen images that exist. Each place once.
QList<TDvdSource> FindDvdSources(const TDvdSearchPlaces& places = {});

} // namespace platform
