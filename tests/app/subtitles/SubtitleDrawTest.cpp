// Drawing cues into frames: which cues are active, the line height rules, where the text
// lands, and the hook's drawing over the engine's bitmap bytes.
#include "subtitles/SubtitleDraw.h"

#include <QPainter>

#include <gtest/gtest.h>

#include "QtTestApp.h"
#include "subtitles/SubtitleReader.h"

namespace {

TSubtitleCue Cue(qint64 startMs, qint64 endMs, const QString& text, int playResY = 0, int size = 20) {
    TSubtitleCue c;
    c.StartUs = startMs * 1000;
    c.EndUs = endMs * 1000;
    c.Text = text;
    c.PlayResY = playResY;
    c.Font.setFamilies({QString::fromLatin1(kSubtitleFace)});
    c.Font.setPointSize(size);
    return c;
}

// Rows [first, last] that hold a pixel different from the background.
struct TInk {
    int First = -1, Last = -1;
    int Pixels = 0;
    bool Dark = false; // some pixel darker than the background (the outline)
};

TInk InkOf(const QImage& image, QRgb background) {
    TInk ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (p == background)
                continue;
            if (ink.First < 0)
                ink.First = y;
            ink.Last = y;
            ++ink.Pixels;
            ink.Dark = ink.Dark || qGray(p) + 40 < qGray(background);
        }
    return ink;
}

QImage Frame(int w, int h, QRgb colour) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

TEST(SubtitleCues, ActiveCuesDependOnTheTimeAlone) {
    // Sorted by start as loading leaves them; a cue with a malformed time is never active.
    const TSubtitleCueList cues = {Cue(-1, -1, "broken"), Cue(0, 10000, "long"), Cue(1000, 2000, "a"),
                                   Cue(1500, 3000, "b"), Cue(5000, 6000, "c")};
    const struct {
        qint64 ms;
        std::vector<int> active;
    } cases[] = {
        {0, {1}},       {1000, {1, 2}}, {1800, {1, 2, 3}}, {2000, {1, 2, 3}}, // the end is inclusive
        {2001, {1, 3}}, {4000, {1}},    {5500, {1, 4}},    {10001, {}},
    };
    // Forward, then backward: a seek back finds the earlier cues again.
    for (int pass = 0; pass < 2; ++pass)
        for (size_t i = 0; i < std::size(cases); ++i) {
            const auto& c = cases[pass == 0 ? i : std::size(cases) - 1 - i];
            EXPECT_EQ(ActiveCues(cues, c.ms * 1000), c.active) << c.ms << " pass " << pass;
        }

    // Line heights: 5% of the frame, or the script size scaled, capped at 5%.
    EXPECT_EQ(CueLineHeight(Cue(0, 1, "x"), 576), 29);
    EXPECT_EQ(CueLineHeight(Cue(0, 1, "x", 288, 20), 576), 29);  // min(40, 29)
    EXPECT_EQ(CueLineHeight(Cue(0, 1, "x", 288, 10), 576), 20);  // 576 / 288 * 10
    EXPECT_EQ(CueLineHeight(Cue(0, 1, "x", 1080, 20), 720), 13); // 720 / 1080 * 20 = 13.3
}

TEST(SubtitleCues, TextLandsInTheBandOnlyWhileACueIsActive) {
    ravel::test::TestApp();
    const TSubtitleCueList cues = {Cue(1000, 2000, "Hello"), Cue(1500, 2500, "Two\r\nlines"),
                                   Cue(3000, 4000, "")};
    const QRgb back = qRgb(40, 60, 90);
    const int h = 400, lineHeight = 20, top = 352; // round(0.879 * 400)

    QImage frame = Frame(640, h, back);
    EXPECT_FALSE(DrawCues(frame, cues, 500000));
    EXPECT_FALSE(DrawCues(frame, cues, 3500000)); // a cue without text draws nothing
    EXPECT_EQ(InkOf(frame, back).Pixels, 0);

    ASSERT_TRUE(DrawCues(frame, cues, 1200000));
    const TInk one = InkOf(frame, back);
    EXPECT_GE(one.First, top - 2); // the outline may reach a pixel or two above the line
    EXPECT_LE(one.Last, top + lineHeight + 1);
    EXPECT_GT(one.Pixels, 50);

    // Three lines at once: they stack down and the stack moves up to end at the bottom edge.
    QImage three = Frame(640, h, back);
    ASSERT_TRUE(DrawCues(three, cues, 1800000));
    const TInk stack = InkOf(three, back);
    EXPECT_GE(stack.First, h - 3 * lineHeight - 2);
    EXPECT_LT(stack.First, top - 2);
    EXPECT_GT(stack.Last, h - lineHeight);

    // White text on a white picture stays readable through its dark edge.
    QImage white = Frame(640, h, qRgb(255, 255, 255));
    ASSERT_TRUE(DrawCues(white, cues, 1200000));
    EXPECT_TRUE(InkOf(white, qRgb(255, 255, 255)).Dark);
}

TEST(SubtitleCues, ChineseTextDrawsRealGlyphs) {
    ravel::test::TestApp();
    // Glyphs missing from the face would all draw as the same box.
    auto draw = [](const QString& text) {
        QImage frame = Frame(320, 240, qRgb(0, 0, 0));
        EXPECT_TRUE(DrawCues(frame, {Cue(0, 1000, text)}, 500000));
        return frame;
    };
    const QImage a = draw(QStringLiteral("你")), b = draw(QStringLiteral("好")),
                 c = draw(QStringLiteral("字"));
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
    EXPECT_GT(InkOf(a, qRgb(0, 0, 0)).Pixels, 20);
}

TEST(SubtitleCues, HookDrawsOverTheEngineBitmapAtTheSourceTime) {
    ravel::test::TestApp();
    TTask task;
    task.SubtitleCues = std::make_unique<TSubtitleCueList>(
        TSubtitleCueList{Cue(1000, 2000, "first"), Cue(3000, 4000, "second")});
    ravel::TEngineBitmap frame;
    for (int bpp : {32, 24, 16}) {
        SCOPED_TRACE(bpp);
        frame.Allocate(320, 240, bpp);
        EXPECT_FALSE(DrawTaskSubtitles(task, frame, 2500000));
        EXPECT_TRUE(std::all_of(frame.Pixels.begin(), frame.Pixels.end(), [](uint8_t v) { return v == 0; }));
        ASSERT_TRUE(DrawTaskSubtitles(task, frame, 3500000));
        EXPECT_EQ(task.CueCursor, 1);
        // Only the band's rows changed.
        const int top = 211; // round(0.879 * 240)
        int firstChanged = -1;
        for (int y = 0; y < frame.Height && firstChanged < 0; ++y)
            for (int x = 0; x < frame.Stride; ++x)
                if (frame.Row(y)[x] != 0) {
                    firstChanged = y;
                    break;
                }
        EXPECT_GE(firstChanged, top - 2);
    }

    // Backwards: the first cue comes back, and the cursor with it.
    frame.Allocate(320, 240, 32);
    ASSERT_TRUE(DrawTaskSubtitles(task, frame, 1500000));
    EXPECT_EQ(task.CueCursor, 0);

    // A trimmed source's frames count from the trim start.
    task.TrimStartUs = 2000000;
    frame.Allocate(320, 240, 32);
    EXPECT_FALSE(DrawTaskSubtitles(task, frame, 500000)); // 2.5 s into the source
    EXPECT_TRUE(DrawTaskSubtitles(task, frame, 1500000)); // 3.5 s

    TTask none;
    EXPECT_FALSE(DrawTaskSubtitles(none, frame, 0));
    frame.Allocate(320, 240, 12);
    EXPECT_FALSE(DrawTaskSubtitles(task, frame, 1500000));
}

} // namespace
