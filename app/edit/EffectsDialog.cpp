/*
 * Turns preset buttons into effect values, previews them on the source picture and moves them to
 * and from the task. The values are the one state behind the buttons: a click or a load replaces
 * them, ShowPressed derives every button from them, and Render draws them into a fresh copy of the
 * source. The area is held in the coordinates of the picture as shown and converted when it is
 * stored or read back. The button pictures come from the same renderer, run on a small painted
 * scene.
 */
#include "edit/EffectsDialog.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "controls/GlimButton.h"
#include "controls/Theme.h"
#include "edit/FilmClip.h"
#include "edit/PictureEffects.h"
#include "edit/PictureView.h"

namespace {

// Filled in the order of TPlaybackPlaces. The last two are a 33 ms tick, about 30 a second, and a
// stop position 0.2 s into the source.
const TPlaybackPlaces kPlaces{
    QPoint(16, 432), QPoint(48, 431), QPoint(18, 399), QPoint(69, 399), QPoint(77, 399), QPoint(19, 458), 33,
    200000};

struct TPresetFace {
    const char* name;    // objectName
    const char* hint;    // the button's hint
    const char* caption; // under the button
};

// Row i belongs to the TPreset with value i: the constructor uses one index for the face, the
// button and the preset, so both lists must change together.
const TPresetFace kFaces[TEffectsDialog::kPresets] = {
    {"effectNone", "None", "None"},       {"effectHighlight", "Highlight", "Highlight"},
    {"effectDarken", "Darken", "Darken"}, {"effectGrayscale", "Grayscale", "Grayscale"},
    {"effectBright", "Bright", "Bright"}, {"effectPencil", "Pencil drawing", "Pencil"},
    {"effectBlur", "Blur", "Blur"},       {"effectSharpen", "Sharpen", "Sharpen"},
    {"effectEmboss", "Emboss", "Emboss"}, {"effectNoise", "Noise", "Noise"},
    {"effectMosaic", "Mosaic", "Mosaic"}, {"effectOldFilm", "Old film", "Old film"},
};

constexpr QSize kButton(59, 50);

// A small landscape the preset buttons show their effect on.
TFastBitmap SampleScene(QSize size) {
    // The hill scales with the size, but the sun and the house have fixed pixel sizes that suit a
    // button of about 55 x 46.
    QImage img(size, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor(0x4f, 0x8f, 0xe6));
    sky.setColorAt(1, QColor(0xc9, 0xe2, 0xfa));
    p.fillRect(img.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xff, 0xd2, 0x4a));
    p.drawEllipse(QPointF(size.width() * 0.74, size.height() * 0.3), 6, 6);
    QPainterPath hill;
    hill.moveTo(0, size.height() * 0.7);
    hill.cubicTo(size.width() * 0.3, size.height() * 0.45, size.width() * 0.6, size.height() * 0.85,
                 size.width(), size.height() * 0.6);
    hill.lineTo(size.width(), size.height());
    hill.lineTo(0, size.height());
    p.setBrush(QColor(0x3f, 0xa3, 0x4d));
    p.drawPath(hill);
    p.setBrush(QColor(0xd9, 0x4a, 0x3c));
    p.drawRect(QRectF(size.width() * 0.2, size.height() * 0.55, 10, 8));
    p.setBrush(QColor(0x7a, 0x3b, 0x2e));
    p.drawPolygon(QPolygonF({QPointF(size.width() * 0.2 - 2, size.height() * 0.55),
                             QPointF(size.width() * 0.2 + 5, size.height() * 0.55 - 6),
                             QPointF(size.width() * 0.2 + 12, size.height() * 0.55)}));
    p.end();
    return TFastBitmap(img);
}

} // namespace

// Starts from default values and sets a single effect, so choosing a preset replaces the previous
// one instead of adding to it.
TEffectValues TEffectsDialog::PresetValues(TPreset preset) {
    TEffectValues v;
    switch (preset) {
    case Highlight:
        v.Light = 60;
        break;
    case Darken:
        v.Light = -80;
        break;
    case Grayscale:
        v.Gray = -255;
        break;
    case Bright:
        v.Gray = 125;
        break;
    case Pencil:
        v.Pencil = true;
        break;
    case Blur:
        v.Blur = 2;
        break;
    case Sharpen:
        v.Sharpen = 3;
        break;
    case Emboss:
        v.Emboss = 1;
        break;
    case Noise:
        v.Noise = 30;
        break;
    case Mosaic:
        v.Mosaic = 20;
        break;
    case OldFilm:
        v.OldFilm = 10;
        break;
    case None:
        break;
    }
    return v;
}

// Works from the values alone, so a task that carries several effects shows several buttons down.
// Contrast and the colour shifts have no button and leave None pressed.
std::array<bool, TEffectsDialog::kPresets> TEffectsDialog::PressedFor(const TEffectValues& v) {
    std::array<bool, kPresets> down{};
    down[Highlight] = v.Light >= 1;
    down[Darken] = v.Light < 0;
    down[Grayscale] = v.Gray < 0;
    down[Bright] = v.Gray >= 1;
    down[Pencil] = v.Pencil;
    down[Blur] = v.Blur != 0;
    down[Sharpen] = v.Sharpen != 0;
    down[Emboss] = v.Emboss != 0;
    down[Noise] = v.Noise != 0;
    down[Mosaic] = v.Mosaic != 0;
    down[OldFilm] = v.OldFilm != 0;
    // Must come after the others are set. The search starts at index 1 to skip None itself.
    down[None] = std::find(down.begin() + 1, down.end(), true) == down.end();
    return down;
}

TEffectsDialog::TEffectsDialog(TAppHost& host, std::shared_ptr<const TFilmClip> film, QWidget* parent)
    : TPictureEditDialog(host, QStringLiteral("TForm_edit"), kPlaces, parent), film_(std::move(film)) {
    setObjectName(QStringLiteral("effectsDialog"));
    setWindowTitle(QStringLiteral("Edit"));
    // Available() decodes the clip if no one has asked for it yet, so the first dialog may wait
    // here.
    const bool filmReady = film_ && film_->Available();
    for (int i = 0; i < kPresets; ++i) {
        auto* b = new TGlimButton_trun(this);
        b->setObjectName(QLatin1String(kFaces[i].name));
        b->setPicture(PresetPicture(i));
        // The buttons stand 69 pixels apart, at 41, 110, 179 and so on up to 800.
        const int x = i == 0 ? 41 : 110 + 69 * (i - 1);
        b->move(x, 488);
        b->setToolTip(QLatin1String(kFaces[i].hint));
        b->setCursor(Qt::PointingHandCursor);
        // The index is captured by value, since i changes as the loop goes on.
        connect(b, &TGlimButton::OnClick, this, [this, i] { OnPreset(i); });
        presetButtons_[size_t(i)] = b;
        auto* caption = new QLabel(QLatin1String(kFaces[i].caption), this);
        caption->setFont(theme::UiFont(10));
        caption->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        caption->setStyleSheet(
            QStringLiteral("color: %1; background: transparent;").arg(theme::TextDim.name()));
        // Five pixels wider than the button on each side, which keeps the centred caption under
        // its middle.
        caption->setGeometry(x - 5, 540, kButton.width() + 10, 14);
    }
    auto* hint =
        new QLabel(QStringLiteral("Drag the frame on the left picture to give the effect an area."), this);
    hint->setFont(theme::UiFont(11));
    hint->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(theme::TextDim.name()));
    hint->setGeometry(4, 368, 440, 16);
    filmNote_ = new QLabel(this);
    filmNote_->setObjectName(QStringLiteral("filmNote"));
    filmNote_->setFont(theme::UiFont(11, true));
    filmNote_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(theme::Danger.name()));
    filmNote_->setGeometry(456, 368, 440, 16);
    if (!filmReady) {
        // Without its clip only the old-film effect is off; every other effect works.
        presetButtons_[OldFilm]->setEnabled(false);
        filmNote_->setText(QStringLiteral("Old film is off: its clip Data/oldfilm.dat cannot be read."));
    }
    filmNote_->setVisible(!filmReady);
}

// Builds a strip of 236 x 50 pixels with the four button states side by side. The effect is
// rendered once, and the states differ only in border and, for the disabled one, in greying.
QPixmap TEffectsDialog::PresetPicture(int preset) const {
    const int w = kButton.width(), h = kButton.height();
    TFastBitmap scene = SampleScene(QSize(w - 4, h - 4));
    TEffectValues v = PresetValues(TPreset(preset));
    if (preset == Mosaic)
        v.Mosaic = 6; // the preset's blocks would hide the whole picture at this size
    // A fixed seed before each picture, so that random grains come out the same every time.
    effects::SeedRandom(1);
    RenderEffects(scene, v, QRect(), film_.get(), 0);
    QImage strip(4 * w, h, QImage::Format_ARGB32_Premultiplied);
    strip.fill(Qt::transparent);
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);
    // Normal, hover, down, disabled.
    const QColor borders[4] = {theme::Border, theme::AccentHover, theme::Accent, theme::Border};
    const qreal widths[4] = {1, 2, 3, 1};
    for (int s = 0; s < 4; ++s) {
        // The half pixel puts the frame's edges on pixel centres.
        const QRectF frame(s * w + 0.5, 0.5, w - 1, h - 1);
        QPainterPath clip;
        clip.addRoundedRect(frame.adjusted(1.5, 1.5, -1.5, -1.5), 4, 4);
        // The rounded clip is for the picture only; without the restore below it would cut into
        // the border.
        p.save();
        p.setClipPath(clip);
        QImage picture = scene.Image();
        if (s == 3)
            picture = picture.convertToFormat(QImage::Format_Grayscale8);
        p.drawImage(QPointF(s * w + 2, 2), picture);
        if (s == 3)
            p.fillRect(frame, QColor(255, 255, 255, 150));
        p.restore();
        p.setPen(QPen(borders[s], widths[s]));
        p.setBrush(Qt::NoBrush);
        // Moved inwards by half the pen's width, so even the 3-pixel border stays in its own cell
        // and does not show in the neighbouring state.
        p.drawRoundedRect(frame.adjusted(widths[s] / 2, widths[s] / 2, -widths[s] / 2, -widths[s] / 2), 5, 5);
    }
    p.end();
    return QPixmap::fromImage(strip);
}

void TEffectsDialog::LoadValues(const TTask& t) {
    values_ = TEffectValues::Of(t);
    rotation_ = t.Rotation;
    ShowPressed();
}

void TEffectsDialog::ShowPressed() {
    const std::array<bool, kPresets> down = PressedFor(values_);
    for (int i = 0; i < kPresets; ++i)
        presetButtons_[size_t(i)]->setDown(down[size_t(i)]);
}

// Gives the selection frame to show for the area stored in the task, or an empty one when there is
// none or it does not fit.
QRect TEffectsDialog::StoredSelection(const TTask& t) {
    const TEdgeRect& stored = t.EffectArea;
    if (stored.Left == stored.Right || stored.Top == stored.Bottom)
        return {};
    const TFastBitmap& picture = SourcePicture();
    // An area that no longer fits the picture (another source size) is dropped.
    const TEdgeRect a = ShownFromStored(stored);
    // The smaller and larger of each pair are compared, so the test holds whichever way round the
    // edges come. A right edge at 700 on a 640-pixel-wide picture drops the area.
    if (std::min(a.Left, a.Right) < 0 || std::min(a.Top, a.Bottom) < 0 ||
        std::max(a.Left, a.Right) > picture.Width() || std::max(a.Top, a.Bottom) > picture.Height())
        return {};
    const TEdgeRect& v = t.EffectViewRect;
    const QRect view(v.Left, v.Top, v.Right - v.Left, v.Bottom - v.Top);
    // A frame drawn over a turned picture is placed from the area.
    return view.isValid() && SourceTurn() == 0 ? view : SourceToView(a);
}

void TEffectsDialog::OnPreset(int preset) {
    // Down() tells the state after the click: down means the preset was chosen, up means it was
    // taken back. None always clears, and ShowPressed puts it down again.
    TGlimButton_trun* pressed = presetButtons_[size_t(preset)];
    if (preset == None || pressed->Down()) {
        values_ = PresetValues(TPreset(preset));
    } else {
        // Raised again: that effect goes (the highlight takes its contrast with it).
        values_ = TEffectValues();
    }
    ShowPressed();
    MarkChanged();
    if (Loaded())
        Render();
}

void TEffectsDialog::Render() {
    const TFastBitmap& source = SourcePicture();
    // The length is rounded to whole seconds: 499999 us counts as 0 and shows nothing, 500000 us
    // counts as 1.
    if (source.Empty() || (durationUs_ + 500000) / 1000000 == 0)
        return;
    // The renderer writes in place, so it gets a copy and the source stays clean for the next
    // change of values.
    TFastBitmap work(source);
    const TEdgeRect a = SelectionInSource();
    // Without a selection the rectangle has no size, which the renderer takes as the whole
    // picture.
    RenderEffects(work, values_, QRect(a.Left, a.Top, a.Right - a.Left, a.Bottom - a.Top), film_.get(),
                  PictureTimeUs());
    // Turned only after the effects, because the area is given in the unturned picture's
    // coordinates.
    ShowResult(rotation_ % 360 != 0 ? effects::Rotate(work, rotation_) : work);
}

// Writes what LoadValues and StoredSelection read back; the two sides must agree on the meaning of
// each edge.
void TEffectsDialog::StoreValues(TTask& t) {
    values_.StoreInto(t);
    t.EffectScaleX = ScaleX();
    t.EffectScaleY = ScaleY();
    t.EffectArea = StoredFromShown(SelectionInSource()); // of the picture as stored
    const QRect view = sourceView_->Selection();
    // Right and bottom are stored one past the last pixel. QRect::right() would give 109 for a
    // left of 10 and a width of 100, where 110 is needed.
    t.EffectViewRect = {view.left(), view.top(), view.left() + view.width(), view.top() + view.height()};
}

void TEffectsDialog::ResetValues() {
    values_ = TEffectValues();
    ShowPressed();
    // The same 0.2 s position that Stop goes back to.
    playback_->ShowAt(200000);
}
