// The open profile menu and the settings dialog on a real X server, saved as pictures.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QScreen>

#include <gtest/gtest.h>

#include "ProfileMenuSupport.h"

using namespace ravel::test;

namespace {

// Reads pixels back from the screen, so whatever lies over the window is in the picture too. The
// rectangle is in desktop coordinates only for a top-level widget; a child's geometry() is
// relative to its parent and would cut out the wrong area.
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
    // Taken after the tab click, because IconRect gives an empty rectangle for a profile that is
    // not on the shown page.
    const QRect icon = menu.IconRect(pages[6].Sprites[2].ProfileIndex);
    QTest::mouseMove(MenuCanvas(form), icon.center());
    // The picture comes from the screen, so the hover highlight must have been painted before Grab
    // reads it.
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
    // Registered before the click that opens the dialog. The size check right after that click
    // relies on the handler having run, taken the picture and closed the dialog with done.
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

// The settings dialog with its encoding choices in use, into the screenshots folder: every
// control inside the window and clear of every other.
TEST_F(ProfileMenuShot, SettingsDialogWithEncodingChoices) {
    PrepareFolders(true, true);
    StartWindow(true);
    TMainWindow& form = *window;
    Tasks().Append(MakeTask(1280, 720, 100, 2000000, 128000));
    OpenMenu(form);
    Click(MenuCanvas(form), TabCentre(2));
    ClickIcon(form, 0); // MP4 Video (H.264, AAC): the boxes are filled from it
    // The encoding choices below exist only if the click really hit an MP4 profile, so the test
    // stops here otherwise.
    ASSERT_EQ(Tasks().At(0).Out.Ext, ".mp4");
    TOutputSettingsDialog& set = form.OutputSettings();
    QImage shot;
    std::vector<std::pair<QString, QRect>> controls;
    OnNextWindow<TOutputSettingsDialog>([&](TOutputSettingsDialog& d) {
        auto* quality = Child<QComboBox>(&d, "qualityBox");
        quality->setCurrentIndex(quality->findText("CRF 20"));
        // findText gives -1 for an unknown item and setting -1 empties the box, so this check
        // shows that the item was there.
        EXPECT_EQ(quality->currentText(), "CRF 20");
        auto* speed = Child<QComboBox>(&d, "speedBox");
        speed->setCurrentIndex(speed->findText("slow"));
        Child<QComboBox>(&d, "audioTracksBox")->setCurrentIndex(1);
        Child<QComboBox>(&d, "subtitleModeBox")->setCurrentIndex(1);
        Child<QCheckBox>(&d, "audioCopyCheck")->setChecked(true);
        QTest::qWait(300);
        shot = Grab(d);
        // Direct children only: the inner parts of a combo box would count as overlapping their
        // owner, and their geometry would not be in dialog coordinates. Hidden controls are
        // skipped because some share a place, such as the VBR quality box over the bit-rate box.
        for (QWidget* w : d.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (w->isVisible())
                controls.push_back({w->objectName() + " " + w->metaObject()->className(), w->geometry()});
        d.done(1);
    });
    Click(SettingsButton(form));
    ASSERT_FALSE(shot.isNull());
    QDir().mkpath(RAVEL_SCREENSHOT_DIR);
    ASSERT_TRUE(shot.save(QStringLiteral(RAVEL_SCREENSHOT_DIR "/settings_dialog_encoding.png")));
    EXPECT_EQ(shot.size(), QSize(650, 540));
    // With an empty or short list the loops below would pass without checking much.
    ASSERT_GT(controls.size(), 30u);
    for (size_t i = 0; i < controls.size(); ++i) {
        EXPECT_TRUE(QRect(0, 0, 650, 540).contains(controls[i].second)) << controls[i].first.toStdString();
        // Starting at i + 1 compares each pair once and never a control with itself. Controls may
        // touch: x 0 to 9 and x 10 to 19 share no pixel and do not intersect.
        for (size_t j = i + 1; j < controls.size(); ++j)
            EXPECT_FALSE(controls[i].second.intersects(controls[j].second))
                << controls[i].first.toStdString() << " overlaps " << controls[j].first.toStdString();
    }
    EXPECT_FALSE(set.isVisible());
}

} // namespace
