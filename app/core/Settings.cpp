/*
 * Finds the folder for the program's data and reads and writes single settings in its Se001.ini.
 * PrepareDataFolder chooses the folder and keeps it in g_dataFolder, which the file paths here are
 * built from. A setting is described by a TSettingKey, whose section, name and default go to the
 * ini functions, so a missing value falls back to the key's own default.
 */
#include "core/Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <algorithm>

#include "platform/AppPaths.h"
#include "platform/IniFile.h"

namespace {

QString g_dataFolder;

} // namespace

QString DataFolder() {
    // Asks the platform just when no folder is set yet, so a call before PrepareDataFolder works
    // too. File names are appended directly, so the folder must end in "/".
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
        // The subfolders are made only along with a new data folder; in an existing one, a missing
        // subfolder is not put back.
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

QString ReadSetting(const TSettingKey& key) {
    return platform::IniReadString(SettingsFile(), QString::fromLatin1(key.Section),
                                   QString::fromLatin1(key.Name), key.Default());
}

int ReadSettingInt(const TSettingKey& key) {
    Q_ASSERT(key.Type != TSettingType::Text);
    return platform::IniReadInt(SettingsFile(), QString::fromLatin1(key.Section),
                                QString::fromLatin1(key.Name), key.Default().toInt());
}

bool ReadSettingBool(const TSettingKey& key) {
    Q_ASSERT(key.Type == TSettingType::Boolean);
    return platform::IniReadBool(SettingsFile(), QString::fromLatin1(key.Section),
                                 QString::fromLatin1(key.Name), key.Default().toInt() != 0);
}

bool WriteSetting(const TSettingKey& key, const QString& value) {
    return platform::IniWriteString(SettingsFile(), QString::fromLatin1(key.Section),
                                    QString::fromLatin1(key.Name), value);
}

bool WriteSetting(const TSettingKey& key, int value) {
    Q_ASSERT(key.Type != TSettingType::Text);
    return platform::IniWriteInt(SettingsFile(), QString::fromLatin1(key.Section),
                                 QString::fromLatin1(key.Name), value);
}

int ReadSettingIndex(const TSettingKey& key, int count) {
    // With count 3, a stored 7 gives 2 and a stored -1 gives 0. The inner max keeps the upper
    // bound from falling below 0 when count is 0, which std::clamp does not allow.
    return std::clamp(ReadSettingInt(key), 0, std::max(0, count - 1));
}

// Tells a stored value from a default, which the reading functions cannot.
bool SettingStored(const TSettingKey& key) {
    const QStringList keys = platform::IniKeys(SettingsFile(), QString::fromLatin1(key.Section));
    return keys.contains(QString::fromLatin1(key.Name), Qt::CaseInsensitive);
}

bool EraseSetting(const TSettingKey& key) {
    return platform::IniEraseKey(SettingsFile(), QString::fromLatin1(key.Section),
                                 QString::fromLatin1(key.Name));
}

int SettingRecent(int slot) {
    return platform::IniReadInt(SettingsFile(), QStringLiteral("ProFiles"),
                                QStringLiteral("Recent_%1").arg(slot), -1);
}

int UpdateIntervalDays(int autoupdataIndex) {
    switch (autoupdataIndex) {
    case 0:
        return 1;
    case 2:
        return 30;
    default:
        return 7;
    }
}

// Counts the days on which the program was started, not calendar days. With an interval of 7, the
// seventh such day returns true and sets the count back to 0; another start on that day finds the
// same date and returns false.
bool CountStartDay(const QDate& today, int intervalDays) {
    const QString stored = ReadSetting(setting::Date);
    int count = ReadSettingInt(setting::DateCount);
    const QString todayText = today.toString(QStringLiteral("yyyy-MM-dd"));
    if (stored != todayText) {
        ++count;
        WriteSetting(setting::DateCount, count);
        WriteSetting(setting::Date, todayText);
    }
    if (count < intervalDays)
        return false;
    WriteSetting(setting::DateCount, 0);
    return true;
}
