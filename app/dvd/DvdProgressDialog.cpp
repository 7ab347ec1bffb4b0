/*
 * Shows a line of text above either a progress bar or a looping picture, and remembers whether the
 * user asked to stop. Closing never ends the work by itself: reject sets cancelled_, and the code
 * that does the work has to poll Cancelled. Each showing clears that flag, so one window can serve
 * several waits.
 */
#include "dvd/DvdProgressDialog.h"

#include <QLabel>
#include <QMovie>
#include <QProgressBar>

#include "controls/GlimButton.h"
#include "controls/Skin.h"
#include "controls/Theme.h"

TDvdProgressDialog::TDvdProgressDialog(QWidget* parent)
    : TSkinForm(parent, "TForm_loaddvdprogress", 352, 151, 9, true) {
    setObjectName(QStringLiteral("dvdProgressDialog"));
    setWindowTitle(QStringLiteral("Loading DVD"));
    setStyleSheet(SkinStyleSheet());
    setDragBand(20);
    AddCloseButton(QStringLiteral("TForm_loaddvdprogress.Close"), 326, -2);

    label_ = new QLabel(QStringLiteral("Add:"), this);
    label_->setObjectName(QStringLiteral("progressLabel"));
    label_->setGeometry(25, 40, 301, 22);
    label_->setFont(theme::UiFont(12));

    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("progressBar"));
    bar_->setGeometry(25, 72, 301, 9);
    bar_->setTextVisible(false);
    // An empty bar until the real count is known. A range of 0 to 0 would make Qt draw its busy
    // indicator instead.
    bar_->setRange(0, 1);
    bar_->setValue(0);

    animation_ = new QLabel(this);
    animation_->setObjectName(QStringLiteral("animationImage"));
    animation_->setGeometry(25, 64, 301, 26);
    animation_->setAlignment(Qt::AlignCenter);
    movie_ = new QMovie(SkinProgramFolder() + QStringLiteral("LoadDVD.gif"), "GIF", this);
    movie_->setCacheMode(QMovie::CacheAll);
    // A missing picture is just reported; the movie is started after a check that it is valid.
    if (!movie_->isValid())
        qWarning("DVD animation missing or unreadable: %s", qPrintable(movie_->fileName()));
    animation_->setMovie(movie_);
    animation_->hide();

    auto* ok = new TGlimButton(this);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setGeometry(136, 112, 80, 23);
    ok->setPicture(SkinPicture(QStringLiteral("TForm_loaddvdprogress.OK_BUTTON")));
    if (ok->Picture().isNull())
        ok->setMYText(QStringLiteral("OK"));
    // OK takes the same way as a cancel, since there is nothing to accept here.
    connect(ok, &TGlimButton::OnClick, this, &TDvdProgressDialog::reject);
}

void TDvdProgressDialog::SetText(const QString& text) {
    label_->setText(text);
}

QString TDvdProgressDialog::Text() const {
    return label_->text();
}

void TDvdProgressDialog::SetRange(int maximum) {
    bar_->setRange(0, maximum);
}

void TDvdProgressDialog::SetPosition(int position) {
    bar_->setValue(position);
}

void TDvdProgressDialog::ShowAnimation(bool on) {
    // The two widgets overlap, so one is hidden whenever the other shows.
    bar_->setVisible(!on);
    animation_->setVisible(on);
    if (on && movie_->isValid())
        movie_->start();
    else
        movie_->stop();
}

void TDvdProgressDialog::reject() {
    // Set before the base class closes the window, so code that resumes on the closing already
    // finds the flag.
    cancelled_ = true;
    TSkinForm::reject();
}

void TDvdProgressDialog::showEvent(QShowEvent* event) {
    cancelled_ = false;
    // Hiding the window stopped the movie, so it must be started again if the animation is still
    // switched on.
    if (animation_->isVisible() && movie_->isValid())
        movie_->start();
    TSkinForm::showEvent(event);
}

void TDvdProgressDialog::hideEvent(QHideEvent* event) {
    movie_->stop();
    TSkinForm::hideEvent(event);
}
