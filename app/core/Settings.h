// The per-user data folder and the settings file Se001.ini: every key the program stores is
// declared once in the table of SettingsKeys.cpp with its section, type and default, and read
// through these accessors at the moment it is needed (nothing is cached here).
#pragma once

#include <QDate>
#include <QString>
#include <vector>

// The per-user data folder, ending in "/": set once by start-up (PrepareDataFolder), read by
// every window that stores files.
QString DataFolder();
QString SettingsFile();    // DataFolder() + "Se001.ini"
QString UserProfileFile(); // DataFolder() + "User.ini"

// Documents + "Tarnwick/Ravelstone/". When it does not exist it is created with its five
// sub-folders; when it exists nothing is created or checked; when it cannot be created the
// program folder serves instead. Sets and returns DataFolder().
QString PrepareDataFolder();

// Deletes the files directly inside DataFolder() + "MergeVideo/"; folders and read-only
// files stay.
void EmptyMergeFolder();

enum class TSettingType { Text, Integer, Boolean };

// One stored setting. Default gives the value used while the file has none.
struct TSettingKey {
    const char* Section;
    const char* Name;
    TSettingType Type;
    QString (*Default)();
};

// The keys of Se001.ini.
namespace setting {
extern const TSettingKey
    OutputDIR; // text: data folder + "OutputVideo/" when it exists, else the program folder
extern const TSettingKey SoundFile;  // text: program folder + "Complete.wav"
extern const TSettingKey BatchCount; // tasks at once, 0: automatic
extern const TSettingKey ThreadMode; // worker priority 0 idle … 5 highest; 3: normal
extern const TSettingKey CpuCore;    // index in "1" .. processors; default processors - 1
extern const TSettingKey Sound;      // play the completion sound
extern const TSettingKey Updata;     // automatic update check
extern const TSettingKey Autoupdata; // 0 every day, 1 every 7 days, 2 every 30 days
extern const TSettingKey Date;       // last start day, "yyyy-MM-dd"
extern const TSettingKey DateCount;  // start days since the last automatic check
extern const TSettingKey DownloadThread;
extern const TSettingKey LoadDVDTip;
extern const TSettingKey LoadDVDMode;
extern const TSettingKey DVDPlaces;      // text: more places to look for discs (folders, images), ":" between
extern const TSettingKey MergeTip;       // "0" until the merge tip has been shown
extern const TSettingKey Version;        // layout of the stored files; see MigrateSettings
extern const TSettingKey DefaultProfile; // [ProFiles] the current profile
extern const TSettingKey LastClickRoot;  // [LastClick] the page of the last pick
extern const TSettingKey LastClickSubitem; // [LastClick] the profile of the last pick
extern const TSettingKey OpenFilter;       // the add dialog's last filter entry, 1..13; 13 "All Files"
extern const TSettingKey Chunks;           // one long file in pieces at once: 0 automatic, 1 off, n pieces
extern const TSettingKey ChunkMinSeconds;  // automatic pieces only for a source at least this long
} // namespace setting

// Every key above, in table order.
const std::vector<const TSettingKey*>& SettingKeys();

QString ReadSetting(const TSettingKey& key);
int ReadSettingInt(const TSettingKey& key);
bool ReadSettingBool(const TSettingKey& key); // any non-zero integer is true
bool WriteSetting(const TSettingKey& key, const QString& value);
bool WriteSetting(const TSettingKey& key, int value);
// An index into a list of count entries: the stored value clamped to 0 .. count - 1 (a file
// from a larger machine or a newer list can hold more).
int ReadSettingIndex(const TSettingKey& key, int count);
// Whether the file holds the key at all, and removing it (reads then give the default).
bool SettingStored(const TSettingKey& key);
bool EraseSetting(const TSettingKey& key);

// [ProFiles] Recent_1 … Recent_16 (-1 for an empty slot).
int SettingRecent(int slot);

// The layout version this program writes into Se001.ini and User.ini.
constexpr int kSettingsVersion = 1;
// Brings stored files of an older layout up to kSettingsVersion, one step per version, and
// records the version. A User.ini that does not exist is left alone.
void MigrateSettings();

// Days between automatic update checks for an Autoupdata list index.
int UpdateIntervalDays(int autoupdataIndex);
// Counts today as a start day in Setup/Date and Setup/Date_count (several starts on one day
// count once). When the count reaches intervalDays it is reset to 0 and true is returned:
// the automatic update check is due.
bool CountStartDay(const QDate& today, int intervalDays);
