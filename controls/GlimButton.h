// Picture buttons. The picture is a strip of four equal frames side by side: 0 normal,
// 1 hover, 2 pressed (or down), 3 disabled; the button takes the size of one frame.
#pragma once

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

class TGlimButton : public QWidget {
    Q_OBJECT
public:
    explicit TGlimButton(QWidget* parent = nullptr);

    const QPixmap& Picture() const { return FPicture; }
    // Copies the strip; a non-empty one sizes the button to one frame and turns Ani on.
    void setPicture(const QPixmap& picture);
    bool Ani() const { return FAni; }
    void setAni(bool ani);
    const QString& MYText() const { return FText; }
    void setMYText(const QString& text);
    const QColor& MYTextColor() const { return FTextColor; }
    void setMYTextColor(const QColor& color);

    // What is on screen, for owners that mirror it and for tests: the frame shown when no
    // fade runs, the fade level 0..255 and whether a fade runs.
    int ShownFrame() const;
    int FadeLevel() const { return FLevel; }
    bool Fading() const { return FFadeTimer.isActive(); }

signals:
    void OnClick();
    void OnMouseDown(QMouseEvent* event);
    void OnMouseUp(QMouseEvent* event);
    void OnMouseMove(QMouseEvent* event);
    void OnMouseEnter();
    void OnMouseLeave();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

    // The resting frame while enabled and not fading.
    virtual int RestFrame() const { return FFrame; }
    virtual QColor CaptionColor() const { return FTextColor; }
    // Hover fades run only when this holds.
    virtual bool CanFade() const { return FAni && isEnabled(); }

    void StartFade(bool in);
    void StopFade();
    void FadeTick();
    void DrawCaption(class QPainter& p) const;

    QPixmap FPicture;
    QImage FFrames[4];
    bool FAni = false;
    QString FText;
    QColor FTextColor;
    int FFrame = 0;
    int FLevel = 0;
    bool FFadingIn = false;
    bool FFadingOut = false;
    bool FPressed = false;
    QTimer FFadeTimer;
};

// A two-state picture button (page selectors): pressing flips Down, which shows frame 2.
class TGlimButton_trun : public TGlimButton {
    Q_OBJECT
public:
    explicit TGlimButton_trun(QWidget* parent = nullptr);

    bool Down() const { return FDown; }
    void setDown(bool down);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    QColor CaptionColor() const override;
    bool CanFade() const override { return TGlimButton::CanFade() && !FDown; }

private:
    bool FDown = false;
    bool FBright = false;
};
