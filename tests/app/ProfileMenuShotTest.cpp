// The open profile menu and the settings dialog on a real X server, saved as pictures.
#include <QScreen>

#include <gtest/gtest.h>

#include "ProfileMenuSupport.h"

using namespace ravel::test;

namespace {

// Reads the pixels from the screen instead of rendering the widget, so the picture holds whatever
// the X server shows inside the frame, panels lying over the window included. The rectangle is
// taken as screen coordinates, which geometry() gives only for a top-level widget.
QImage Grab(QWidget& w) {
    const QRect frame = w.geometry();
    return w.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
}

TEST(ProfileMenuShot, OpenMenuAndSettingsDialog) {
    TestApp(true);
    FreshProfileHome();
    TOstrelin form;
    ASSERT_FALSE(form.Terminated());
    form.AppendTask(MakeTask(1280, 720, 100, 2000000, 128000));
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    TProfileMenu& menu = *form.PRO_MENU;

    OpenMenu(menu);
    Click(menu.Menu_Canvas, TabCentre(6));
    const QRect icon = menu.IconRect(menu.Catalogue().Pages()[6].Sprites[2].ProfileIndex);
    QTest::mouseMove(menu.Menu_Canvas, icon.center());
    // Leaves time for the hover state to be painted before the screen is read.
    QTest::qWait(300);
    const QImage open = Grab(form);
    ASSERT_TRUE(open.save(QStringLiteral(RAVEL_BINARY_DIR "/profile_menu.png")));
    // The panel covers the window where it opened.
    EXPECT_NE(open.pixel(500, 300), QColor(theme::Window).rgb());

    ClickIcon(menu, menu.Catalogue().Pages()[6].Sprites[2].ProfileIndex);
    QTest::qWait(200);
    ASSERT_TRUE(Grab(form).save(QStringLiteral(RAVEL_BINARY_DIR "/profile_area.png")));

    TForm_Set& set = Form_Set();
    QImage dialog;
    // Armed before the click, because Click returns only after the settings dialog has ended. The
    // handler runs inside the dialog's event loop and must close it with done, or the test would
    // hang there.
    OnNextDialog<TForm_Set>(&Form_Set, [&dialog](TForm_Set& d) {
        QTest::qWait(300);
        dialog = Grab(d);
        d.done(1);
    });
    Click(menu.Set_button);
    ASSERT_EQ(dialog.size(), QSize(650, 460));
    ASSERT_TRUE(dialog.save(QStringLiteral(RAVEL_BINARY_DIR "/settings_dialog.png")));
    EXPECT_FALSE(set.isVisible());
    platform::SetProgramFolder({});
}

} // namespace
