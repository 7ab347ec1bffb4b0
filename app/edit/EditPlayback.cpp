/*
 * Plays by wall clock: each tick of clock_ works out which time is due and steps the frames
 * forward until the current picture has reached it. Play, Pause and Stop switch that clock
 * together with the play/pause button pair, and Playing() is simply whether the clock runs. Jumps,
 * whether from the bar or from Stop, go through ShowAt, which seeks, updates the labels and
 * announces the picture with PictureChanged. playFromUs_ and playing_ form one time base, so they
 * have to be set together. Play and ShowAt do nothing until frames_ is open.
 */
#include "edit/EditPlayback.h"

#include <QLabel>
#include <QTimer>
#include <QWidget>
#include <algorithm>

#include "controls/GlimButton.h"
#include "controls/Skin.h"
#include "controls/Theme.h"
#include "edit/PositionBar.h"

namespace {

// A few pictures a tick at most: a slow machine drops pictures rather than freezing.
constexpr int kMaxPicturesPerTick = 8;

TGlimButton* TransportButton(QWidget* parent, const char* name, const char* picture, const QString& hint,
                             QPoint at) {
    auto* b = new TGlimButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setPicture(SkinPicture(QStringLiteral("Edit.") + QLatin1String(picture)));
    // Without a skin picture the button still gets the standard size, so it can be seen and
    // clicked.
    if (b->Picture().isNull())
        b->resize(29, 25);
    b->move(at);
    b->setToolTip(hint);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QLabel* TimeLabel(QWidget* parent, const char* name, const QString& text, QPoint at) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setFont(theme::UiFont(12, true));
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(theme::Text.name()));
    l->move(at);
    // The labels are in no layout, and ShowTime relies on their real widths to keep them apart.
    l->adjustSize();
    return l;
}

} // namespace

QString ClockText(qint64 us) {
    // Negative times show as zero, and hours are not wrapped at a day: 3725900000 us is 3725 whole
    // seconds and gives "01:02:05".
    const qint64 s = std::max<qint64>(us, 0) / 1000000;
    return QString::asprintf("%.2d:%.2d:%.2d", int(s / 3600), int(s / 60 % 60), int(s % 60));
}

TEditPlayback::TEditPlayback(QWidget* dialog, const TPlaybackPlaces& places)
    : QObject(dialog), places_(places) {
    playButton_ = TransportButton(dialog, "playButton", "Play", QStringLiteral("Play"), places.Play);
    pauseButton_ = TransportButton(dialog, "pauseButton", "Pause", QStringLiteral("Pause"), places.Play);
    pauseButton_->hide();
    stopButton_ = TransportButton(dialog, "stopButton", "Stop", QStringLiteral("Stop"), places.Stop);
    stopButton_->setEnabled(false);
    timeLabel_ = TimeLabel(dialog, "timeLabel", QStringLiteral("00:00:00"), places.Time);
    slashLabel_ = TimeLabel(dialog, "slashLabel", QStringLiteral("/"), places.Slash);
    totalLabel_ = TimeLabel(dialog, "totalLabel", QStringLiteral("00:00:00"), places.Total);
    bar_ = new TPositionBar(dialog);
    bar_->setObjectName(QStringLiteral("positionBar"));
    bar_->move(places.Bar);

    clock_.setInterval(places.TickMs);
    connect(&clock_, &QTimer::timeout, this, &TEditPlayback::OnTick);
    connect(playButton_, &TGlimButton::OnClick, this, &TEditPlayback::Play);
    connect(pauseButton_, &TGlimButton::OnClick, this, &TEditPlayback::Pause);
    connect(stopButton_, &TGlimButton::OnClick, this, &TEditPlayback::Stop);
    connect(bar_, &TPositionBar::Seeking, this, [this](qint64 us) {
        const bool wasPlaying = Playing();
        ShowAt(us);
        // A jump while playing needs a new time base. With the old one, the next tick would
        // measure what is due from the place where Play was pressed, not from the new picture.
        if (wasPlaying) {
            playFromUs_ = frames_.PictureTimeUs();
            playing_.start();
        }
    });
}

void TEditPlayback::SetDuration(qint64 durationUs) {
    durationUs_ = durationUs;
    bar_->SetDuration(durationUs);
    bar_->SetPosition(0);
    totalLabel_->setText(ClockText(durationUs));
    totalLabel_->adjustSize();
    // Resets the current time and also moves the slash and total labels to fit it.
    ShowTime(0);
}

void TEditPlayback::ShowTime(qint64 us) {
    timeLabel_->setText(ClockText(us));
    timeLabel_->adjustSize();
    // The labels start at their places, but never run into each other.
    slashLabel_->move(std::max(places_.Slash.x(), timeLabel_->x() + timeLabel_->width() + 2),
                      places_.Slash.y());
    totalLabel_->move(std::max(places_.Total.x(), slashLabel_->x() + slashLabel_->width() + 2),
                      places_.Total.y());
}

void TEditPlayback::Play() {
    if (!frames_.IsOpen())
        return;
    playButton_->hide();
    pauseButton_->show();
    // The length is rounded to the nearest second, so anything under half a second counts as
    // nothing: 499999 us gives 0, 500000 us gives 1.
    if ((durationUs_ + 500000) / 1000000 == 0) {
        // Nothing to play: the button only answers the press.
        QTimer::singleShot(200, this, [this] {
            pauseButton_->hide();
            playButton_->show();
        });
        return;
    }
    // At the end there is no next picture to step to, so playing starts over from the stop
    // position.
    if (frames_.AtEnd())
        ShowAt(places_.StopUs);
    stopButton_->setEnabled(true);
    // Counts from the time of the picture actually shown, which can differ from the time last
    // asked for.
    playFromUs_ = frames_.PictureTimeUs();
    playing_.start();
    clock_.start();
}

void TEditPlayback::Pause() {
    clock_.stop();
    pauseButton_->hide();
    playButton_->show();
}

void TEditPlayback::Stop() {
    clock_.stop();
    pauseButton_->hide();
    playButton_->show();
    stopButton_->setEnabled(false);
    ShowAt(places_.StopUs);
    // ShowAt has just put the thumb at StopUs. Stop wants it at the very start, even when the
    // picture shown lies a little later, so this has to come second.
    bar_->SetPosition(0);
}

void TEditPlayback::ShowAt(qint64 us) {
    if (!frames_.IsOpen())
        return;
    // When the seek fails, the time label and the drawn picture stay as they were; the thumb still
    // moves to the requested place.
    if (frames_.Seek(us)) {
        ShowTime(frames_.PictureTimeUs());
        emit PictureChanged();
    }
    bar_->SetPosition(us);
}

void TEditPlayback::OnTick() {
    // elapsed() is in milliseconds, the picture times in microseconds.
    const qint64 due = playFromUs_ + playing_.elapsed() * 1000;
    bool fresh = false;
    // Steps to the first picture at or after the due time. With pictures 40 ms apart, starting
    // from 0 and 100 ms elapsed, it takes three steps, to 120 ms, and only that last picture is
    // announced. When the limit cuts the loop short, the time base stays, so later ticks go on
    // catching up.
    for (int i = 0; i < kMaxPicturesPerTick && frames_.PictureTimeUs() < due; ++i) {
        if (!frames_.Next())
            break;
        fresh = true;
    }
    if (fresh) {
        ShowTime(frames_.PictureTimeUs());
        bar_->SetPosition(frames_.PictureTimeUs());
        emit PictureChanged();
    }
    if (frames_.AtEnd())
        Stop();
}

void TEditPlayback::SetControlsEnabled(bool enabled) {
    for (QWidget* w : {static_cast<QWidget*>(playButton_), static_cast<QWidget*>(pauseButton_),
                       static_cast<QWidget*>(bar_)})
        w->setEnabled(enabled);
    stopButton_->setEnabled(enabled && Playing());
}
