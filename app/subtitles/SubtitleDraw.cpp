#include "subtitles/SubtitleDraw.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

// Where the first line starts, as a share of the frame's height.
constexpr double kBandTop = 0.879;
constexpr double kLineShare = 0.05;

// A font whose line (ascent + descent) is the given height in pixels, as the line height
// of the cue rules means the whole line, not the letters' size.
QFont FontForLine(QFont font, int lineHeight, QPaintDevice* device) {
    font.setPixelSize(std::max(1, lineHeight));
    const int natural = QFontMetrics(font, device).height();
    if (natural > lineHeight)
        font.setPixelSize(std::max(1, lineHeight * lineHeight / natural));
    return font;
}

struct TLine {
    QString Text;
    QFont Font;
    QRgb Color;
    int Height;
};

// One line centred on a frame of width w with its top at y: the text is drawn once into a
// picture of its own, and a dark copy of it laid around it first gives the edge that keeps
// light text readable on light pictures (stroking the glyphs' outlines costs far more).
void DrawLine(QPainter& p, const TLine& l, int w, int y) {
    const QFontMetrics fm(l.Font, p.device());
    const int edge = std::max(1, int(std::lround(l.Height / 16.0)));
    const int advance = fm.horizontalAdvance(l.Text);
    // Only the part that lands on the frame is drawn, however long the line.
    const int visible = std::min(advance, w);
    const int pad = edge + 1;
    QImage text(visible + 2 * pad, l.Height + 2 * pad, QImage::Format_ARGB32_Premultiplied);
    if (text.isNull())
        return;
    text.fill(Qt::transparent);
    {
        QPainter tp(&text);
        tp.setFont(l.Font);
        tp.setPen(QColor(l.Color));
        const int baseline = pad + (l.Height - fm.height()) / 2 + fm.ascent();
        tp.drawText(pad - (advance - visible) / 2, baseline, l.Text);
    }
    QImage dark = text;
    {
        QPainter dp(&dark);
        dp.setCompositionMode(QPainter::CompositionMode_SourceIn);
        dp.fillRect(dark.rect(), QColor(0, 0, 0, 200));
    }
    const int x = (w - visible) / 2 - pad;
    const int top = y - pad;
    for (int dy = -edge; dy <= edge; ++dy)
        for (int dx = -edge; dx <= edge; ++dx)
            if ((dx != 0 || dy != 0) && dx * dx + dy * dy <= edge * edge + 1)
                p.drawImage(x + dx, top + dy, dark);
    p.drawImage(x, top, text);
}

} // namespace

std::vector<int> ActiveCues(const TSubtitleCueList& cues, qint64 tUs) {
    std::vector<int> active;
    // Cues starting after t cannot be active; any before may still last.
    const auto end = std::upper_bound(cues.begin(), cues.end(), tUs,
                                      [](qint64 t, const TSubtitleCue& c) { return t < c.StartUs; });
    for (auto it = cues.begin(); it != end; ++it)
        if (it->StartUs >= 0 && it->EndUs >= tUs)
            active.push_back(int(it - cues.begin()));
    return active;
}

int CueLineHeight(const TSubtitleCue& cue, int frameHeight) {
    const int cap = int(std::lround(kLineShare * frameHeight));
    if (cue.PlayResY <= 0)
        return cap;
    const double scaled = double(frameHeight) / cue.PlayResY * cue.Font.pointSize();
    return int(std::min<double>(cap, std::round(scaled)));
}

bool DrawCues(QImage& frame, const TSubtitleCueList& cues, qint64 tUs) {
    const int w = frame.width();
    const int h = frame.height();
    if (w <= 0 || h <= 0)
        return false;
    std::vector<TLine> lines;
    for (int index : ActiveCues(cues, tUs)) {
        const TSubtitleCue& cue = cues[size_t(index)];
        if (cue.Text.isEmpty())
            continue;
        const int height = CueLineHeight(cue, h);
        if (height <= 0)
            continue;
        const QFont font = FontForLine(cue.Font, height, &frame);
        for (const QString& text : cue.Text.split(QLatin1String("\r\n")))
            lines.push_back({text, font, cue.Color, height});
    }
    if (lines.empty())
        return false;

    // The lines stack down from the band's top; a stack too tall for the frame's bottom
    // moves up so its last line stays inside the picture.
    int total = 0;
    for (const TLine& l : lines)
        total += l.Height;
    int y = int(std::lround(kBandTop * h));
    if (y + total > h)
        y = std::max(0, h - total);

    QPainter p(&frame);
    for (const TLine& l : lines) {
        if (!l.Text.trimmed().isEmpty())
            DrawLine(p, l, w, y);
        y += l.Height;
    }
    return true;
}

bool DrawTaskSubtitles(TTask& task, ravel::TEngineBitmap& frame, qint64 ptsUs) {
    const TSubtitleCueList* cues = task.SubtitleCues.get();
    if (!cues || cues->empty())
        return false;
    const qint64 t = ptsUs + std::max<qint64>(0, task.TrimStartUs);
    const std::vector<int> active = ActiveCues(*cues, t);
    if (!active.empty())
        task.CueCursor = active.front();
    if (active.empty())
        return false;
    QImage image = ImageOver(frame);
    if (image.isNull())
        return false;
    return DrawCues(image, *cues, t);
}
