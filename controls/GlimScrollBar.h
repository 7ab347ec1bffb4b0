// A vertical scroll bar drawn from four picture strips (top arrow, track, thumb, bottom
// arrow), each of four frames: 0 normal, 1 hover, 2 pressed, 3 disabled.
//
// The owner keeps it in step with its content: ShowHeight is the visible extent, MaxHeight the
// total extent, Position runs from 0 to MaxHeight - ShowHeight. The bar is visible exactly when
// the two extents differ. Setting ShowHeight above MaxHeight (or MaxHeight below ShowHeight) is
// ignored, so grow MaxHeight first or use setRange.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

class TGlimScrollBar : public QWidget {
    Q_OBJECT
public:
    enum class Part { None, TopArrow, Track, Thumb, BottomArrow };

    explicit TGlimScrollBar(QWidget* parent = nullptr);

    // Arrow strips set the width (one frame) and BH1; the track strip sets BSPACH and the
    // height (BSPACH + 2 * BH1); resizing the bar later stretches the track to fit.
    void setPicture_Button1(const QPixmap& strip);
    void setPicture_Button2(const QPixmap& strip);
    void setPicture_Space(const QPixmap& strip);
    void setPicture_Bar(const QPixmap& strip);

    bool Ani() const { return FAni; }
    void setAni(bool ani) { FAni = ani; }
    int BH1() const { return FBH1; }
    void setBH1(int h);
    int BSPACH() const { return FBSPACH; }
    void setBSPACH(int h);
    int BARH() const { return FBARH; } // thumb height, derived from the extents
    int MOVE() const { return FMOVE; }
    void setMOVE(int step) { FMOVE = step; }
    int ShowHeight() const { return FShowHeight; }
    void setShowHeight(int value);
    int MaxHeight() const { return FMaxHeight; }
    void setMaxHeight(int value);
    // Both extents at once in whichever order keeps them valid; maxHeight below showHeight
    // is taken as showHeight (nothing to scroll).
    void setRange(int showHeight, int maxHeight);
    int Position() const { return FPosition; }
    void setPosition(int value);

    int ThumbOffset() const { return FOffset; }
    Part PartAt(int y) const;
    Part PressedPart() const { return FPressing ? FPressPart : Part::None; }
    Part HoverPart() const { return FHoverPart; }
    // One beat of the held-button repeat; the 50 ms timer calls it while a button is held.
    void RepeatTick();
    bool Repeating() const { return FRepeatTimer.isActive(); }

signals:
    void OnClick();
    void OnMouseDown(QMouseEvent* event);
    void OnMouseUp(QMouseEvent* event);
    void OnMouseEnter();
    void OnMouseLeave();
    // The position after every change; a handler may change it.
    void OnChanged(TGlimScrollBar* sender, int& position);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int Scrollable() const { return FMaxHeight - FShowHeight; }
    void ExtentsChanged();
    void RebuildThumb();
    void UpdateOffset();
    void FireChanged();
    void PressAt(int y);
    void SetHover(Part part);
    void FadeTick();
    QImage PartImage(Part part, const QImage* frames) const;

    QImage FButton1[4], FButton2[4], FSpace[4], FBar[4], FThumb[4];
    bool FAni = false;
    int FBH1 = 0;
    int FBSPACH = 0;
    int FBARH = 10;
    int FMOVE = 10;
    int FShowHeight = 100;
    int FMaxHeight = 150;
    int FPosition = 0;
    int FOffset = 0;
    int FLastY = 0;
    int FPressY = 0;
    bool FPressing = false;
    Part FPressPart = Part::None;
    Part FHoverPart = Part::None;
    int FLevel = 0;
    bool FFadingIn = false;
    QTimer FFadeTimer;
    QTimer FRepeatTimer;
    int FRepeatTicks = 0;
};
