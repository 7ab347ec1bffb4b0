// The information dialog for a real task on the X server, captured into screenshots/.
#include <QDir>
#include <QLineEdit>
#include <QScreen>

#include "SourceInfoSupport.h"
#include "controls/GlimButton.h"

namespace {

using namespace ravel::test;

class InfoShot : public InfoWindow {
protected:
    void SetUp() override { StartWindow(true); }
};

TEST_F(InfoShot, TwoLanguageMp4) {
    DropWithoutMessages(*form, {QString::fromStdString(TwoLanguageMp4())});
    ASSERT_EQ(form->Tasks().Count(), 1);
    QImage shot;
    const TInfoRun run = OpenInfo(*form, [&](TSourceInfoDialog& d) {
        QTest::qWait(300);
        shot = d.screen()->grabWindow(0, d.x(), d.y(), d.width(), d.height()).toImage();
        d.reject();
    });
    ASSERT_TRUE(run.filled);
    ASSERT_EQ(shot.size(), QSize(450, 555));
    QDir().mkpath(RAVEL_SCREENSHOT_DIR);
    ASSERT_TRUE(shot.save(RAVEL_SCREENSHOT_DIR "/TForm_INFO.png"));
    // The background picture arrived: the title band differs from the plain face below it.
    EXPECT_NE(shot.pixel(225, 10), shot.pixel(225, 250));
}

} // namespace
