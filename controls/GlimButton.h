// Picture buttons. The picture is a strip of four equal frames side by side: 0 normal,
// 1 hover, 2 pressed (or down), 3 disabled; the button takes the size of one frame.
#pragma once

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QTimer>

#include "controls/MouseWidget.h"

class TGlimButton : public TMouseWidget {
    Q_OBJECT
public:
    explicit TGlimButton(QWidget* parent = nullptr);

    const QPixmap& Picture() const { return picture_; }
    // Copies the strip; a non-empty one sizes the button to one frame and turns Ani on.
    void setPicture(const QPixmap& picture);
    bool Ani() const { return ani_; }
    void setAni(bool ani);
    const QString& MYText() const { return text_; }
    void setMYText(const QString& text);
    const QColor& MYTextColor() const { return textColor_; }
    void setMYTextColor(const QColor& color);

    // What is on screen, for owners that mirror it and for tests: the frame shown when no
    // fade runs, the fade level 0..255 and whether a fade runs.
    int ShownFrame() const;
    int FadeLevel() const { return level_; }
    bool Fading() const { return fadeTimer_.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // A quick second click is a click too, as on any push button.
    void mouseDoubleClickEvent(QMouseEvent* event) override { mousePressEvent(event); }
    void changeEvent(QEvent* event) override;

    // The resting frame while enabled and not fading.
    virtual int RestFrame() const { return frame_; }
    virtual QColor CaptionColor() const { return textColor_; }
    // Hover fades run only when this holds.
    virtual bool CanFade() const { return ani_ && isEnabled(); }

    void StartFade(bool in);
    void StopFade();
    void FadeTick();
    void DrawCaption(class QPainter& p) const;

    QPixmap picture_;
    QImage frames_[4];
    bool ani_ = false;
    QString text_;
    QColor textColor_;
    int frame_ = 0;
    int level_ = 0;
    bool fadingIn_ = false;
    bool fadingOut_ = false;
    bool pressed_ = false;
    QTimer fadeTimer_;
};

// A two-state picture button (page selectors): pressing flips Down, which shows frame 2.
class TGlimButton_trun : public TGlimButton {
    Q_OBJECT
public:
    explicit TGlimButton_trun(QWidget* parent = nullptr);

    bool Down() const { return down_; }
    void setDown(bool down);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    QColor CaptionColor() const override;
    bool CanFade() const override { return TGlimButton::CanFade() && !down_; }

private:
    bool down_ = false;
    bool bright_ = false;
};
