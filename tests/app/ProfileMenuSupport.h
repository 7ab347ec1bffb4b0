// Shared by the profile menu and settings dialog tests: a main window over the built program
// folder with a fresh data folder, tasks made as records, and answering the modal dialogs.
#pragma once

#include <QDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "AppPaths.h"
#include "Form_Set.h"
#include "Form_Tips.h"
#include "Form_saveof.h"
#include "GlimButton.h"
#include "MYPaintBox.h"
#include "Ostrelin.h"
#include "ProfileMenu.h"
#include "QtTestApp.h"
#include "Setup.h"
#include "Skin.h"
#include "TestMedia.h"
#include "Theme.h"

namespace ravel::test {

// A fresh home (so a fresh data folder) named after the running test; returns the data folder.
inline QString FreshProfileHome(const std::string& suffix = {}) {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const QString home = QString::fromStdString(FreshDir("profile_home_" + name + suffix));
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + ".config").toUtf8());
    qunsetenv("XDG_DOCUMENTS_DIR");
    platform::SetProgramFolder(RAVEL_PROGRAM_DIR);
    SetSkinProgramFolder(RAVEL_PROGRAM_DIR);
    const QString data = home + "Documents/Tarnwick/Ravelstone/";
    QDir().mkpath(data);
    return data;
}

// A file task as adding a file leaves it.
inline std::unique_ptr<TDVDItem> MakeTask(int w, int h, qint64 seconds, qint64 videoRate, qint64 audioRate) {
    auto t = std::make_unique<TDVDItem>();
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

// Runs act on the next visible dialog of the kind, once, and hands it back its result.
template <typename Dialog> void OnNextDialog(Dialog& (*get)(), std::function<void(Dialog&)> act) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, get, act] {
        Dialog& d = get();
        if (!d.isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        act(d);
    });
    poll->start(10);
}

// Answers the next message dialog with result and hands back its text.
inline void AnswerNextTips(int result, QString* text = nullptr) {
    OnNextDialog<TForm_Tips>(&Form_Tips, [result, text](TForm_Tips& tips) {
        if (text)
            *text = tips.Text();
        tips.done(result);
    });
}

inline void Click(QWidget* w, QPoint at = {}) {
    if (at.isNull())
        at = w->rect().center();
    QTest::mouseMove(w, at);
    QTest::mouseClick(w, Qt::LeftButton, {}, at);
}

// Opens the menu with the format button and waits for the slide to end.
inline void OpenMenu(TProfileMenu& menu) {
    Click(menu.FORMAT_BUTTON);
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu.isVisible() && !menu.Sliding(); }, 15000));
}

inline QPoint TabCentre(int page) {
    return QPoint(65 * page + 32, 15);
}

// Clicks the icon of profile index on the open menu's current page.
inline void ClickIcon(TProfileMenu& menu, int index) {
    const QRect r = menu.IconRect(index);
    ASSERT_FALSE(r.isEmpty()) << "profile " << index << " is not on the shown page";
    Click(menu.Menu_Canvas, r.center());
}

} // namespace ravel::test
