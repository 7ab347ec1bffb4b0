// The open profile menu and the settings dialog on a real X server, saved as pictures.
#include <QScreen>

#include <gtest/gtest.h>

#include "ProfileMenuSupport.h"

using namespace ravel::test;

namespace {

QImage Grab(QWidget& w) {
    const QRect frame = w.geometry();
    return w.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
}

class ProfileMenuShot : public TMainWindowTest {};

TEST_F(ProfileMenuShot, OpenMenuAndSettingsDialog) {
    PrepareFolders(true, true);
    StartWindow(true);
    TMainWindow& form = *window;
    Tasks().Append(MakeTask(1280, 720, 100, 2000000, 128000));
    TProfileMenu& menu = form.ProfileMenu();
    const auto& pages = form.Catalogue().Pages();

    OpenMenu(form);
    Click(MenuCanvas(form), TabCentre(6));
    const QRect icon = menu.IconRect(pages[6].Sprites[2].ProfileIndex);
    QTest::mouseMove(MenuCanvas(form), icon.center());
    QTest::qWait(300);
    const QImage open = Grab(form);
    ASSERT_TRUE(open.save(QStringLiteral(RAVEL_BINARY_DIR "/profile_menu.png")));
    // The panel covers the window where it opened.
    EXPECT_NE(open.pixel(500, 300), QColor(theme::Window).rgb());

    ClickIcon(form, pages[6].Sprites[2].ProfileIndex);
    QTest::qWait(200);
    ASSERT_TRUE(Grab(form).save(QStringLiteral(RAVEL_BINARY_DIR "/profile_area.png")));

    TOutputSettingsDialog& set = form.OutputSettings();
    QImage dialog;
    OnNextWindow<TOutputSettingsDialog>([&dialog](TOutputSettingsDialog& d) {
        QTest::qWait(300);
        dialog = Grab(d);
        d.done(1);
    });
    Click(SettingsButton(form));
    ASSERT_EQ(dialog.size(), QSize(650, 540));
    ASSERT_TRUE(dialog.save(QStringLiteral(RAVEL_BINARY_DIR "/settings_dialog.png")));
    EXPECT_FALSE(set.isVisible());
}

} // namespace
