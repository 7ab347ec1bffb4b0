#include "GlimScrollBar.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "Blend.h"

namespace {

constexpr int kRepeatDelayTicks = 10;
constexpr int kMinThumb = 20;

void SplitStrip(const QPixmap& strip, QImage* frames) {
    const QImage image = strip.toImage();
    for (int i = 0; i < 4; ++i)
        frames[i] = skin::StripFrame(image, i);
}

int RoundDiv(double num, double den) {
    return static_cast<int>(std::lround(num / den));
}

} // namespace

TGlimScrollBar::TGlimScrollBar(QWidget* parent) : QWidget(parent) {
    resize(105, 105);
    setMouseTracking(true);
    FFadeTimer.setInterval(10);
    connect(&FFadeTimer, &QTimer::timeout, this, &TGlimScrollBar::FadeTick);
    FRepeatTimer.setInterval(50);
    connect(&FRepeatTimer, &QTimer::timeout, this, &TGlimScrollBar::RepeatTick);
}

void TGlimScrollBar::setPicture_Button1(const QPixmap& strip) {
    SplitStrip(strip, FButton1);
    if (!strip.isNull()) {
        FBH1 = strip.height();
        resize(strip.width() / 4, FBSPACH + 2 * FBH1);
        ExtentsChanged();
    }
}

void TGlimScrollBar::setPicture_Button2(const QPixmap& strip) {
    SplitStrip(strip, FButton2);
    if (!strip.isNull()) {
        FBH1 = strip.height();
        resize(strip.width() / 4, FBSPACH + 2 * FBH1);
        ExtentsChanged();
    }
}

void TGlimScrollBar::setPicture_Space(const QPixmap& strip) {
    SplitStrip(strip, FSpace);
    if (!strip.isNull())
        setBSPACH(strip.height());
}

void TGlimScrollBar::setPicture_Bar(const QPixmap& strip) {
    SplitStrip(strip, FBar);
    RebuildThumb();
    update();
}

void TGlimScrollBar::setBH1(int h) {
    FBH1 = qMax(0, h);
    resize(width(), FBSPACH + 2 * FBH1);
    ExtentsChanged();
}

void TGlimScrollBar::setBSPACH(int h) {
    FBSPACH = qMax(0, h);
    resize(width(), FBSPACH + 2 * FBH1);
    ExtentsChanged();
}

void TGlimScrollBar::resizeEvent(QResizeEvent*) {
    // An owner sizing the bar to its list stretches the track.
    if (height() != FBSPACH + 2 * FBH1) {
        FBSPACH = qMax(0, height() - 2 * FBH1);
        ExtentsChanged();
    }
}

void TGlimScrollBar::setShowHeight(int value) {
    if (value > FMaxHeight || value == FShowHeight)
        return;
    FShowHeight = value;
    ExtentsChanged();
}

void TGlimScrollBar::setMaxHeight(int value) {
    if (value < FShowHeight || value == FMaxHeight)
        return;
    FMaxHeight = value;
    ExtentsChanged();
}

void TGlimScrollBar::setRange(int showHeight, int maxHeight) {
    maxHeight = qMax(maxHeight, showHeight);
    if (showHeight > FMaxHeight) {
        setMaxHeight(maxHeight);
        setShowHeight(showHeight);
    } else {
        setShowHeight(showHeight);
        setMaxHeight(maxHeight);
    }
}

void TGlimScrollBar::ExtentsChanged() {
    setVisible(FShowHeight != FMaxHeight);
    RebuildThumb();
    if (FPosition > Scrollable())
        FPosition = qMax(0, Scrollable());
    UpdateOffset();
    update();
}

void TGlimScrollBar::RebuildThumb() {
    const int track = height() - 2 * FBH1;
    FBARH = FMaxHeight > 0 ? RoundDiv(double(track) * FShowHeight, FMaxHeight) : track;
    FBARH = qMax(FBARH, kMinThumb);
    for (int i = 0; i < 4; ++i) {
        const QImage& src = FBar[i];
        if (src.isNull()) {
            FThumb[i] = QImage();
            continue;
        }
        // Caps of 5 rows top and bottom, a stretched middle and a grip centred on the thumb.
        QImage thumb(src.width(), FBARH, QImage::Format_ARGB32_Premultiplied);
        thumb.fill(Qt::transparent);
        QPainter p(&thumb);
        p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        const int w = src.width();
        p.drawImage(QRect(0, 5, w, FBARH - 10), src, QRect(0, 10, w, 5));
        p.drawImage(QRect(0, 0, w, 5), src, QRect(0, 0, w, 5));
        p.drawImage(QRect(0, FBARH - 5, w, 5), src, QRect(0, 5, w, 5));
        if (src.height() >= 25)
            p.drawImage(QPoint(0, FBARH / 2 - 5), src, QRect(0, src.height() - 10, w, 10));
        p.end();
        FThumb[i] = thumb;
    }
}

void TGlimScrollBar::UpdateOffset() {
    const int room = FBSPACH - FBARH;
    if (FPosition == 0 || Scrollable() <= 0 || room <= 0)
        FOffset = 0;
    else
        FOffset = qBound(0, RoundDiv(double(room) * FPosition, Scrollable()), room);
}

void TGlimScrollBar::FireChanged() {
    int pos = FPosition;
    emit OnChanged(this, pos);
    if (pos != FPosition) {
        FPosition = qBound(0, pos, qMax(0, Scrollable()));
        UpdateOffset();
        update();
    }
}

void TGlimScrollBar::setPosition(int value) {
    if (FShowHeight == FMaxHeight)
        return;
    value = qBound(0, value, qMax(0, Scrollable()));
    if (value == FPosition) {
        update();
        return;
    }
    FPosition = value;
    UpdateOffset();
    update();
    FireChanged();
}

TGlimScrollBar::Part TGlimScrollBar::PartAt(int y) const {
    if (y <= FBH1)
        return Part::TopArrow;
    if (y >= FBH1 + FBSPACH)
        return Part::BottomArrow;
    if (y >= FBH1 + FOffset && y < FBH1 + FOffset + FBARH)
        return Part::Thumb;
    return Part::Track;
}

void TGlimScrollBar::PressAt(int y) {
    FPressPart = PartAt(y);
    switch (FPressPart) {
    case Part::TopArrow:
        setPosition(FPosition - FMOVE);
        break;
    case Part::BottomArrow:
        setPosition(FPosition + FMOVE);
        break;
    case Part::Track:
        setPosition(y < FBH1 + FOffset ? FPosition - 2 * FMOVE : FPosition + 2 * FMOVE);
        break;
    default:
        break;
    }
    update();
}

void TGlimScrollBar::RepeatTick() {
    if (!FPressing)
        return;
    if (++FRepeatTicks > kRepeatDelayTicks)
        PressAt(FLastY);
}

void TGlimScrollBar::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && isEnabled()) {
        FFadeTimer.stop();
        FLastY = FPressY = event->position().toPoint().y();
        FPressing = true;
        PressAt(FPressY);
        FRepeatTicks = 0;
        if (FPressPart != Part::Thumb)
            FRepeatTimer.start();
    }
    emit OnMouseDown(event);
}

void TGlimScrollBar::mouseMoveEvent(QMouseEvent* event) {
    const int y = event->position().toPoint().y();
    if (FPressing && FPressPart == Part::Thumb) {
        const int room = qMax(0, FBSPACH - FBARH);
        FOffset = qBound(0, FOffset + (y - FLastY), room);
        FPosition = (FOffset == 0 || room == 0) ? 0 : RoundDiv(double(Scrollable()) * FOffset, room);
        update();
        FireChanged();
    } else if (!FPressing) {
        SetHover(PartAt(y));
    }
    FLastY = y;
}

void TGlimScrollBar::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        const bool click = FPressing && rect().contains(event->position().toPoint());
        FRepeatTimer.stop();
        FRepeatTicks = 0;
        FFadeTimer.stop();
        FPressing = false;
        FPressPart = Part::None;
        FHoverPart = rect().contains(event->position().toPoint()) ? PartAt(event->position().toPoint().y())
                                                                  : Part::None;
        FLevel = 255;
        update();
        emit OnMouseUp(event);
        if (click)
            emit OnClick();
        return;
    }
    emit OnMouseUp(event);
}

void TGlimScrollBar::SetHover(Part part) {
    if (part == FHoverPart)
        return;
    FHoverPart = part;
    if (FAni && isEnabled() && part != Part::None) {
        FLevel = 0;
        FFadingIn = true;
        FFadeTimer.start();
    } else {
        FFadeTimer.stop();
        FLevel = 255;
    }
    update();
}

void TGlimScrollBar::FadeTick() {
    FLevel += FFadingIn ? 10 : -10;
    if (FLevel > 255 || FLevel < 0) {
        FLevel = FFadingIn ? 255 : 0;
        if (!FFadingIn)
            FHoverPart = Part::None;
        FFadeTimer.stop();
    }
    update();
}

void TGlimScrollBar::enterEvent(QEnterEvent* event) {
    if (!FPressing)
        SetHover(PartAt(event->position().toPoint().y()));
    emit OnMouseEnter();
}

void TGlimScrollBar::leaveEvent(QEvent*) {
    if (!FPressing) {
        if (FAni && isEnabled() && FHoverPart != Part::None) {
            FFadingIn = false;
            FFadeTimer.start();
        } else {
            FFadeTimer.stop();
            FHoverPart = Part::None;
        }
        update();
    }
    emit OnMouseLeave();
}

void TGlimScrollBar::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        FRepeatTimer.stop();
        FFadeTimer.stop();
        FPressing = false;
        FHoverPart = Part::None;
        update();
    }
    QWidget::changeEvent(event);
}

QImage TGlimScrollBar::PartImage(Part part, const QImage* frames) const {
    if (!isEnabled())
        return frames[3];
    if (FPressing && FPressPart == part)
        return frames[2];
    if (FHoverPart == part) {
        if (FLevel >= 255)
            return frames[1];
        if (!frames[0].isNull() && FLevel > 0)
            return skin::BlendFrames(frames[1], frames[0], FLevel);
    }
    return frames[0];
}

void TGlimScrollBar::paintEvent(QPaintEvent*) {
    QImage buffer(size(), QImage::Format_ARGB32_Premultiplied);
    buffer.fill(Qt::transparent);
    {
        QPainter p(&buffer);
        const QImage top = PartImage(Part::TopArrow, FButton1);
        if (!top.isNull())
            p.drawImage(0, 0, top);
        const QImage track = PartImage(Part::Track, FSpace);
        if (!track.isNull())
            p.drawImage(QRect(0, FBH1, width(), FBSPACH), track);
        const QImage thumb = PartImage(Part::Thumb, FThumb);
        if (!thumb.isNull())
            p.drawImage(0, FBH1 + FOffset, thumb);
        const QImage bottom = PartImage(Part::BottomArrow, FButton2);
        if (!bottom.isNull())
            p.drawImage(0, FBH1 + FBSPACH, bottom);
    }
    QPainter(this).drawImage(0, 0, buffer);
}
