// Finding DVDs in a made-up device folder and mount table.
#include "platform/DvdDrives.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "TestMedia.h"

using namespace platform;

namespace {

// Creates an empty file, since only names matter in these tests. A failed ASSERT returns from this
// helper only, not from the test.
void Touch(const QString& file) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

// kinds is indexed by Kind, so its order has to follow the enum's.
QString Describe(const TDvdSource& s) {
    static const char* const kinds[] = {"drive", "mounted", "folder", "image"};
    return QString("%1 %2 [%3] video=%4 media=%5")
        .arg(kinds[s.Kind], s.Path, s.Name)
        .arg(int(s.HasVideo))
        .arg(int(s.HasMedia));
}

TEST(DvdDrives, DrivesMountedDiscsFoldersAndImagesInTheirOrder) {
    QString root = QString::fromStdString(ravel::test::FreshDir("dvd-drives"));
    QDir(root).mkpath("dev");
    // sda, sr and srx1 are there to be passed over: they lack the form of sr followed by a number.
    for (const char* name : {"sr0", "sr10", "sr2", "sda", "sr", "srx1"})
        Touch(root + "dev/" + name);
    QDir(root).mkpath("mnt/cdrom0/VIDEO_TS");
    QDir(root).mkpath("mnt/Data Disc");
    QDir(root).mkpath("mnt/loop/video_ts");
    QDir(root).mkpath("mnt/usb/VIDEO_TS");
    QDir(root).mkpath("mnt/plain");
    QDir(root).mkpath("extra/Holiday/VIDEO_TS");
    QDir(root).mkpath("extra/nothing here");
    Touch(root + "extra/disc.iso");

    QFile table(root + "mounts");
    ASSERT_TRUE(table.open(QIODevice::WriteOnly));
    // Each %1 becomes root. "\\040" reaches the table as \040, the octal escape mount tables use
    // for a space, and has to come back as "Data Disc". The usb row has a VIDEO_TS folder but an
    // ext4 file system, and loop4 a disc file system but no video, so neither is listed. The disc
    // from sr10 is listed even without video.
    table.write(QString("proc /proc proc rw 0 0\n"
                        "%1dev/sr2 %1mnt/cdrom0 udf ro,nosuid 0 0\n"
                        "%1dev/sr10 %1mnt/Data\\040Disc iso9660 ro 0 0\n"
                        "/dev/loop3 %1mnt/loop iso9660 ro 0 0\n"
                        "/dev/sdb1 %1mnt/usb ext4 rw 0 0\n"
                        "/dev/loop4 %1mnt/plain iso9660 ro 0 0\n")
                    .arg(root)
                    .toUtf8());
    // Closing flushes the table before FindDvdSources opens it by name.
    table.close();

    // Drives are ordered by number; plain text order would put sr10 before sr2.
    EXPECT_EQ(OpticalDrives(root + "dev"),
              (QStringList{root + "dev/sr0", root + "dev/sr2", root + "dev/sr10"}));

    TDvdSearchPlaces places;
    places.DeviceFolder = root + "dev";
    places.MountTable = root + "mounts";
    // Holiday and its own VIDEO_TS are one source and give one line. disc.iso is named here and
    // again in Images, and is also listed once. The folder without video and the missing image
    // drop out.
    places.ExtraPlaces = {root + "extra/Holiday", root + "extra/Holiday/VIDEO_TS",
                          root + "extra/nothing here", root + "extra/disc.iso"};
    places.Images = {root + "extra/disc.iso", root + "extra/missing.iso"};
    QStringList found;
    for (const TDvdSource& s : FindDvdSources(places))
        found << Describe(s);
    EXPECT_EQ(found.join("\n").toStdString(),
              QStringList({
                              // A drive that is not mounted: only reading it tells whether it holds video.
                              "drive " + root + "dev/sr0 [" + root + "dev/sr0] video=0 media=1",
                              "mounted " + root + "mnt/cdrom0 [cdrom0] video=1 media=1",
                              "mounted " + root + "mnt/Data Disc [Data Disc] video=0 media=1",
                              "mounted " + root + "mnt/loop [loop] video=1 media=1",
                              "folder " + root + "extra/Holiday [Holiday] video=1 media=1",
                              "image " + root + "extra/disc.iso [disc.iso] video=0 media=1",
                          })
                  .join("\n")
                  .toStdString());
}

// The argument may be the parent or the video folder itself, even with a slash at the end. The
// result keeps the spelling found on disk and carries no final slash.
TEST(DvdDrives, VideoTsFolderInAnyLetterCase) {
    QString root = QString::fromStdString(ravel::test::FreshDir("dvd-videots"));
    QDir(root).mkpath("a/Video_Ts");
    QDir(root).mkpath("b");
    EXPECT_EQ(VideoTsFolder(root + "a").toStdString(), (root + "a/Video_Ts").toStdString());
    EXPECT_EQ(VideoTsFolder(root + "a/Video_Ts/").toStdString(), (root + "a/Video_Ts").toStdString());
    EXPECT_EQ(VideoTsFolder(root + "b").toStdString(), "");
    EXPECT_EQ(VideoTsFolder(root + "missing").toStdString(), "");
}

} // namespace
