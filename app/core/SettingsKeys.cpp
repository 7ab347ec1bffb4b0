// The table of every key of Se001.ini: section, name, type and default. A new setting is one
// line here (and one declaration in Settings.h); a change of its meaning is a migration step.
#include <QFileInfo>
#include <QThread>

#include "core/Settings.h"
#include "platform/AppPaths.h"
#include "platform/IniFile.h"

namespace setting {
namespace {

// The captureless lambdas in the table below call this, as the Default field is a plain function
// pointer and cannot hold a capture.
QString Text(const char* value) {
    return QString::fromLatin1(value);
}

// Looks at the disk on each call, so the answer follows the folder as it appears or goes.
// DataFolder() must be set before the first read of this default.
QString DefaultOutputDir() {
    const QString output = DataFolder() + QStringLiteral("OutputVideo/");
    return QFileInfo(output).isDir() ? output : platform::ProgramFolder();
}

QString DefaultSoundFile() {
    return platform::ProgramFolder() + QStringLiteral("Complete.wav");
}

QString DefaultCpuCore() {
    // The result is an index counted from 0: 8 processors give 7, the entry "8". qMax keeps it at
    // 0 or above even if the thread count came back below 1.
    return QString::number(qMax(1, QThread::idealThreadCount()) - 1);
}

} // namespace

using T = TSettingType;
// These constants have external linkage only because Settings.h declares them extern; without that
// include, const would keep them private to this file. The defaults are functions so that folders
// and processor count are asked for at the time of reading, not during static initialisation.
const TSettingKey OutputDIR{"Setup", "OutputDIR", T::Text, DefaultOutputDir};
const TSettingKey SoundFile{"Setup", "SoundFile", T::Text, DefaultSoundFile};
const TSettingKey BatchCount{"Setup", "BatchCount", T::Integer, [] { return Text("0"); }};
const TSettingKey ThreadMode{"Setup", "ThreadMode", T::Integer, [] { return Text("3"); }};
const TSettingKey CpuCore{"Setup", "CpuCore", T::Integer, DefaultCpuCore};
const TSettingKey Sound{"Setup", "Sound", T::Boolean, [] { return Text("1"); }};
const TSettingKey Updata{"Setup", "Updata", T::Boolean, [] { return Text("1"); }};
const TSettingKey Autoupdata{"Setup", "Autoupdata", T::Integer, [] { return Text("1"); }};
const TSettingKey Date{"Setup", "Date", T::Text, [] { return Text("2010-02-02"); }};
// The stored name differs from the identifier here. The string is what users' files hold, so
// changing it would orphan the saved value.
const TSettingKey DateCount{"Setup", "Date_count", T::Integer, [] { return Text("0"); }};
const TSettingKey DownloadThread{"Setup", "Download_Thread", T::Integer, [] { return Text("4"); }};
const TSettingKey LoadDVDTip{"Setup", "LoadDVDTip", T::Boolean, [] { return Text("1"); }};
const TSettingKey LoadDVDMode{"Setup", "LoadDVDMode", T::Boolean, [] { return Text("1"); }};
const TSettingKey DVDPlaces{"Setup", "DVDPlaces", T::Text, [] { return QString(); }};
const TSettingKey MergeTip{"Setup", "Merge_Tip", T::Text, [] { return Text("0"); }};
const TSettingKey Version{"Setup", "Version", T::Integer, [] { return Text("0"); }};
const TSettingKey DefaultProfile{"ProFiles", "Default", T::Integer, [] { return Text("0"); }};
const TSettingKey LastClickRoot{"LastClick", "Root", T::Text, [] { return QString(); }};
const TSettingKey LastClickSubitem{"LastClick", "Subitem", T::Integer, [] { return Text("-1"); }};
const TSettingKey OpenFilter{"Setup", "OpenFilter", T::Integer, [] { return Text("13"); }};
const TSettingKey Chunks{"Setup", "Chunks", T::Integer, [] { return Text("0"); }};
const TSettingKey ChunkMinSeconds{"Setup", "ChunkMinSeconds", T::Integer, [] { return Text("120"); }};

} // namespace setting

const std::vector<const TSettingKey*>& SettingKeys() {
    using namespace setting;
    // Built once, on the first call. A new key must be added here too, or code walking the list
    // will not see it.
    static const std::vector<const TSettingKey*> keys = {
        &OutputDIR,  &SoundFile, &BatchCount,     &ThreadMode,     &CpuCore,         &Sound,       &Updata,
        &Autoupdata, &Date,      &DateCount,      &DownloadThread, &LoadDVDTip,      &LoadDVDMode, &DVDPlaces,
        &MergeTip,   &Version,   &DefaultProfile, &LastClickRoot,  &LastClickSubitem, &OpenFilter,
        &Chunks,     &ChunkMinSeconds};
    return keys;
}

namespace {

// One step from version n to n + 1 of a stored file; none exists yet (version 1 is the first
// layout that records itself, and it changed nothing).
struct TMigrationStep {
    int from;
    void (*run)(const QString& file);
};
const TMigrationStep kSettingsSteps[] = {{0, [](const QString&) {}}};
const TMigrationStep kUserProfileSteps[] = {{0, [](const QString&) {}}};

template <std::size_t N>
void Migrate(const QString& file, const char* section, const TMigrationStep (&steps)[N]) {
    const QString sectionName = QString::fromLatin1(section);
    // A file without a Version entry counts as version 0 and so starts at the first step.
    int version = platform::IniReadInt(file, sectionName, QStringLiteral("Version"), 0);
    if (version >= kSettingsVersion)
        return;
    // One pass is enough only while the steps stand in ascending order of from: after step 0 the
    // version is 1, and a later entry with from 1 would then match.
    for (const TMigrationStep& step : steps)
        if (step.from == version) {
            step.run(file);
            ++version;
        }
    // Written after the steps, so a run broken off midway starts again from the old version.
    platform::IniWriteInt(file, sectionName, QStringLiteral("Version"), kSettingsVersion);
}

} // namespace

void MigrateSettings() {
    Migrate(SettingsFile(), "Setup", kSettingsSteps);
    // Migrate ends by writing the version, hence the check beforehand.
    if (QFileInfo::exists(UserProfileFile()))
        Migrate(UserProfileFile(), "Version", kUserProfileSteps);
}
