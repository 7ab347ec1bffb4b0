// The settings keys table and the layout version of the stored files.
#include "core/Settings.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "platform/IniFile.h"

namespace {

class Settings : public ::testing::Test {
protected:
    void SetUp() override {
        ravel::test::FreshHome(ravel::test::TestName());
        ravel::test::FreshProgramFolder(ravel::test::TestName());
        PrepareDataFolder();
    }
};

TEST_F(Settings, EveryKeyReadsItsDefaultAndKeepsWhatIsWritten) {
    for (const TSettingKey* key : SettingKeys()) {
        SCOPED_TRACE(key->Name);
        EXPECT_EQ(ReadSetting(*key), key->Default());
        const QString stored =
            key->Type == TSettingType::Text ? QStringLiteral("some text") : QStringLiteral("7");
        ASSERT_TRUE(WriteSetting(*key, stored));
        EXPECT_EQ(ReadSetting(*key), stored);
        if (key->Type != TSettingType::Text) {
            EXPECT_EQ(ReadSettingInt(*key), 7);
        }
        if (key->Type == TSettingType::Boolean) {
            EXPECT_TRUE(ReadSettingBool(*key));
        }
        // The file keeps the key where its section says.
        EXPECT_EQ(platform::IniReadString(SettingsFile(), key->Section, key->Name), stored);
    }
}

TEST_F(Settings, StoredFilesRecordTheirLayoutVersionOnce) {
    // A User.ini written before versions existed, with a saved profile in it.
    ASSERT_TRUE(platform::IniWriteString(UserProfileFile(), "Save_1", "Name", "Mine"));
    MigrateSettings();
    EXPECT_EQ(platform::IniReadInt(SettingsFile(), "Setup", "Version", 0), kSettingsVersion);
    EXPECT_EQ(platform::IniReadInt(UserProfileFile(), "Version", "Version", 0), kSettingsVersion);
    EXPECT_EQ(platform::IniReadString(UserProfileFile(), "Save_1", "Name"), "Mine");

    // Up to date: nothing is written again.
    const QDateTime written = QFileInfo(SettingsFile()).lastModified();
    QFile::remove(UserProfileFile());
    MigrateSettings();
    EXPECT_EQ(QFileInfo(SettingsFile()).lastModified(), written);
    EXPECT_FALSE(QFileInfo::exists(UserProfileFile())); // none is made where there was none
}

} // namespace
