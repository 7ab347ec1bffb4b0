// The fading splash picture shown before the main window.
#pragma once

#include <QDialog>
#include <QImage>
#include <QTimer>

// The splash's fade as a small state machine, so its steps can be followed without timers.
// Alpha climbs by 15 per step to full, holds, then falls by 10 per step until it is negative.
class TSplashFader {
public:
    enum Action { None, Draw, StartHold, Close };

    void Start(); // step timer on, alpha 0, fading in
    // One step-timer tick. Draw: show DrawnAlpha(); StartHold: step timer off, hold on.
    Action Tick();
    void HoldElapsed(); // hold over: fade out
    // A mouse button on the picture. Returns Draw when the full picture must be shown at once.
    Action MouseDown();
    void MouseUp();

    int Alpha() const { return alpha_; }
    int DrawnAlpha() const { return drawn_; }
    bool FadingIn() const { return in_; }
    bool StepRunning() const { return step_; }
    bool HoldRunning() const { return hold_; }

private:
    Action ClickDuringFade(bool press);

    int alpha_ = 0;
    int drawn_ = 0;
    bool in_ = true;
    bool step_ = false;
    bool hold_ = false;
    bool pressJumped_ = false;
};

class TSplashScreen : public QDialog {
    Q_OBJECT
public:
    explicit TSplashScreen(QWidget* parent = nullptr);

    // The picture "App_date.dat" (a PNG) from the program folder; null when it cannot be read.
    const QImage& Picture() const { return picture_; }
    const TSplashFader& Fader() const { return fader_; }
    // Shows the splash modally until it has faded out; returns at once without a picture.
    int exec() override;

    static constexpr int StepMs = 30;
    static constexpr int HoldMs = 2000;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void Timer1Timer();
    void Timer2Timer();
    void Apply(TSplashFader::Action action);

    QImage picture_;
    TSplashFader fader_;
    QTimer Timer1; // step
    QTimer Timer2; // hold
    bool cursorSet_ = false;
};
