/*
 * Keeps the path of the data folder in one file-level variable and builds from it the path of the
 * ini file that the setting readers and the start-day counter use. PrepareDataFolder belongs
 * before other calls at start-up, because DataFolder fills an empty path from the platform layer
 * and PrepareDataFolder then replaces it. Settings are read by key with a default passed along, so
 * a caller needs no separate set-up of the ini file.
 */
#include "Setup.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

#include "AppPaths.h"
#include "IniFile.h"

namespace {

// Must end in "/", since file and folder names are appended to it without a separator.
QString g_dataFolder;

const QString kSetup = QStringLiteral("Setup");
const QString kProFiles = QStringLiteral("ProFiles");

QString ReadSetup(const char* key, const QString& def) {
    return platform::IniReadString(SettingsFile(), kSetup, QString::fromLatin1(key), def);
}
int ReadSetupInt(const char* key, int def) {
    return platform::IniReadInt(SettingsFile(), kSetup, QString::fromLatin1(key), def);
}
bool ReadSetupBool(const char* key, bool def) {
    return platform::IniReadBool(SettingsFile(), kSetup, QString::fromLatin1(key), def);
}

} // namespace

QString DataFolder() {
    if (g_dataFolder.isEmpty())
        g_dataFolder = platform::DataFolder();
    return g_dataFolder;
}

QString SettingsFile() {
    return DataFolder() + QStringLiteral("Se001.ini");
}
QString UserProfileFile() {
    return DataFolder() + QStringLiteral("User.ini");
}

QString PrepareDataFolder() {
    const QString folder = platform::DocumentsDataFolder();
    if (QFileInfo(folder).isDir()) {
        g_dataFolder = folder;
    } else if (QDir().mkpath(folder)) {
        g_dataFolder = folder;
        // Runs only when the folder was just created, so code that uses a sub-folder later can't
        // count on its being there.
        for (const char* sub : {"Download_Videos", "MergeVideo", "Subtitle", "OutputVideo", "OutputPicture"})
            QDir(folder).mkdir(QString::fromLatin1(sub));
    } else {
        g_dataFolder = platform::ProgramFolder();
    }
    return g_dataFolder;
}

void EmptyMergeFolder() {
    QDir merge(DataFolder() + QStringLiteral("MergeVideo/"));
    const QFileInfoList entries =
        merge.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries)
        if (!entry.isDir() && (entry.isSymLink() || entry.isWritable()))
            QFile::remove(entry.absoluteFilePath());
}

QString SettingOutputDIR() {
    const QString output = DataFolder() + QStringLiteral("OutputVideo/");
    // The folder test chooses only the default; a stored path is returned as read.
    return ReadSetup("OutputDIR", QFileInfo(output).isDir() ? output : platform::ProgramFolder());
}

void WriteSettingOutputDIR(const QString& folder) {
    platform::IniWriteString(SettingsFile(), kSetup, QStringLiteral("OutputDIR"), folder);
}

QString SettingSoundFile() {
    return ReadSetup("SoundFile", platform::ProgramFolder() + QStringLiteral("Complete.wav"));
}
int SettingBatchCount() {
    return ReadSetupInt("BatchCount", 0);
}
int SettingThreadMode() {
    return ReadSetupInt("ThreadMode", 3);
}
bool SettingSound() {
    return ReadSetupBool("Sound", true);
}
bool SettingUpdata() {
    return ReadSetupBool("Updata", true);
}
int SettingAutoupdata() {
    return ReadSetupInt("Autoupdata", 1);
}
int SettingCpuCore() {
    // A zero-based index: 8 processors give 7, the entry "8". qMax keeps the result from going
    // below 0.
    return ReadSetupInt("CpuCore", qMax(1, QThread::idealThreadCount()) - 1);
}
int SettingDownloadThread() {
    return ReadSetupInt("Download_Thread", 4);
}
bool SettingLoadDVDTip() {
    return ReadSetupBool("LoadDVDTip", true);
}
bool SettingLoadDVDMode() {
    return ReadSetupBool("LoadDVDMode", true);
}
QString SettingMergeTip() {
    return ReadSetup("Merge_Tip", QStringLiteral("0"));
}

int SettingDefaultProfile() {
    return platform::IniReadInt(SettingsFile(), kProFiles, QStringLiteral("Default"), 0);
}

int SettingRecent(int slot) {
    return platform::IniReadInt(SettingsFile(), kProFiles, QStringLiteral("Recent_%1").arg(slot), -1);
}

int UpdateIntervalDays(int autoupdataIndex) {
    switch (autoupdataIndex) {
    case 0:
        return 1;
    case 2:
        return 30;
    // Covers index 1 and also any value outside the list.
    default:
        return 7;
    }
}

bool CountStartDay(const QDate& today, int intervalDays) {
    const QString file = SettingsFile();
    const QString stored =
        platform::IniReadString(file, kSetup, QStringLiteral("Date"), QStringLiteral("2010-02-02"));
    int count = platform::IniReadInt(file, kSetup, QStringLiteral("Date_count"), 0);
    const QString todayText = today.toString(QStringLiteral("yyyy-MM-dd"));
    // Any differing date counts, even an earlier one after a clock change; days without a start
    // add nothing.
    if (stored != todayText) {
        ++count;
        platform::IniWriteInt(file, kSetup, QStringLiteral("Date_count"), count);
        platform::IniWriteString(file, kSetup, QStringLiteral("Date"), todayText);
    }
    if (count < intervalDays)
        return false;
    // With an interval of 7 and a stored count of 6, a new day makes 7, resets to 0 and returns
    // true. A second start that day finds the same date and 0, so it returns false.
    platform::IniWriteInt(file, kSetup, QStringLiteral("Date_count"), 0);
    return true;
}
