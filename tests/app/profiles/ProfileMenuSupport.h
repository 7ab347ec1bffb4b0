// Shared by the profile menu and settings dialog tests: tasks made as records, and working
// the profile area of a main window.
#pragma once

#include <QTest>
#include <memory>

#include "AppTestSupport.h"
#include "QtTestApp.h"
#include "TestMedia.h"
#include "controls/GlimLabel.h"
#include "controls/Theme.h"
#include "core/Settings.h"
#include "dialogs/NameDialog.h"
#include "platform/AppPaths.h"

namespace ravel::test {

// A file task as adding a file leaves it.
inline std::unique_ptr<TTask> MakeTask(int w, int h, qint64 seconds, qint64 videoRate, qint64 audioRate) {
    auto t = std::make_unique<TTask>();
    t->SrcWidth = t->SrcWidth2 = w;
    t->SrcHeight = t->SrcHeight2 = h;
    t->DurationUs = seconds * 1000000;
    t->SrcVideoBitrate = videoRate;
    t->SrcAudioBitrate = audioRate;
    t->SizeText = "12 MB";
    t->Checked = true;
    t->WideFlag = 999;
    t->SrcExt = "MP4";
    t->AudioTracks = QStringList{"Language 1"};
    t->SubtitleTracks = QStringList{"Disabled", "Add subtitle"};
    return t;
}

inline void AnswerNextTips(int result, QString* text = nullptr) {
    AnswerNextMessage(result, text);
}

// The profile area's controls on the main window.
inline TGlimButton* FormatButton(TMainWindow& w) {
    return Child<TGlimButton>(&w, "formatButton");
}
inline TGlimButton* SettingsButton(TMainWindow& w) {
    return Child<TGlimButton>(&w, "settingsButton");
}
inline TMYPaintBox* MenuCanvas(TMainWindow& w) {
    return Child<TMYPaintBox>(&w, "profileCanvas");
}
inline TGlimLabel* ProfileLabel(TMainWindow& w, const char* name) {
    return Child<TGlimLabel>(&w, name);
}

// Opens the menu with the format button and waits for the slide to end.
inline void OpenMenu(TMainWindow& w) {
    Click(FormatButton(w));
    TProfileMenu& menu = w.ProfileMenu();
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu.isVisible() && !menu.Sliding(); }, 15000));
}

inline QPoint TabCentre(int page) {
    return QPoint(65 * page + 32, 15);
}

// Clicks the icon of profile index on the open menu's current page.
inline void ClickIcon(TMainWindow& w, int index) {
    const QRect r = w.ProfileMenu().IconRect(index);
    ASSERT_FALSE(r.isEmpty()) << "profile " << index << " is not on the shown page";
    Click(MenuCanvas(w), r.center());
}

} // namespace ravel::test
