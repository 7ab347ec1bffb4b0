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

    bool Ani() const { return ani_; }
    void setAni(bool ani) { ani_ = ani; }
    int BH1() const { return bh1_; }
    void setBH1(int h);
    int BSPACH() const { return bspach_; }
    void setBSPACH(int h);
    int BARH() const { return barh_; } // thumb height, derived from the extents
    int MOVE() const { return move_; }
    void setMOVE(int step) { move_ = step; }
    int ShowHeight() const { return showHeight_; }
    void setShowHeight(int value);
    int MaxHeight() const { return maxHeight_; }
    void setMaxHeight(int value);
    // Both extents at once in whichever order keeps them valid; maxHeight below showHeight
    // is taken as showHeight (nothing to scroll).
    void setRange(int showHeight, int maxHeight);
    int Position() const { return position_; }
    void setPosition(int value);

    int ThumbOffset() const { return offset_; }
    Part PartAt(int y) const;
    Part PressedPart() const { return pressing_ ? pressPart_ : Part::None; }
    Part HoverPart() const { return hoverPart_; }
    // One beat of the held-button repeat; the 50 ms timer calls it while a button is held.
    void RepeatTick();
    bool Repeating() const { return repeatTimer_.isActive(); }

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
    int Scrollable() const { return maxHeight_ - showHeight_; }
    void ExtentsChanged();
    void RebuildThumb();
    void UpdateOffset();
    void FireChanged();
    void PressAt(int y);
    void SetHover(Part part);
    void FadeTick();
    QImage PartImage(Part part, const QImage* frames) const;

    QImage button1_[4], button2_[4], space_[4], bar_[4], thumb_[4];
    bool ani_ = false;
    int bh1_ = 0;
    int bspach_ = 0;
    int barh_ = 10;
    int move_ = 10;
    int showHeight_ = 100;
    int maxHeight_ = 150;
    int position_ = 0;
    int offset_ = 0;
    int lastY_ = 0;
    int pressY_ = 0;
    bool pressing_ = false;
    Part pressPart_ = Part::None;
    Part hoverPart_ = Part::None;
    int level_ = 0;
    bool fadingIn_ = false;
    QTimer fadeTimer_;
    QTimer repeatTimer_;
    int repeatTicks_ = 0;
};
