// The main window's start-up globals and the keys of Se001.ini with their defaults. Every
// read goes to the file; nothing is cached.
#pragma once

#include <QDate>
#include <QString>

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

// [Setup] keys with their defaults.
QString SettingOutputDIR(); // data folder + "OutputVideo/" when it exists, else the program folder
void WriteSettingOutputDIR(const QString& folder);
QString SettingSoundFile(); // program folder + "Complete.wav"
int SettingBatchCount();    // 0: automatic
int SettingThreadMode();    // 3: normal
bool SettingSound();
bool SettingUpdata();    // automatic update check
int SettingAutoupdata(); // 0 every day, 1 every 7 days, 2 every 30 days
int SettingCpuCore();    // index in "1" .. processors; default processors - 1
int SettingDownloadThread();
bool SettingLoadDVDTip();
bool SettingLoadDVDMode();
QString SettingMergeTip(); // "0" / "1"
// [ProFiles]
int SettingDefaultProfile();
int SettingRecent(int slot); // slot 1..16, -1 for an empty slot

// Days between automatic update checks for an Autoupdata list index.
int UpdateIntervalDays(int autoupdataIndex);
// Counts today as a start day in Setup/Date and Setup/Date_count (several starts on one day
// count once). When the count reaches intervalDays it is reset to 0 and true is returned:
// the automatic update check is due.
bool CountStartDay(const QDate& today, int intervalDays);
