/*
 * Runs a frameless dialog whose face is a picture cut to a rounded region. The constructor fixes
 * size, palette and style; after that resizeEvent cuts the mask, showEvent centres the window and
 * paintEvent draws the face. Escape and the close button both end in reject, which uses the result
 * stored by setKeyResults. The three mouse handlers share manualDrag_ and dragOffset_ to move the
 * window when the system does not.
 */
#include "controls/SkinForm.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include "controls/GlimButton.h"
#include "controls/Skin.h"
#include "controls/Theme.h"

TSkinForm::TSkinForm(QWidget* parent, const QString& skinName, int width, int height, int ellipse,
                     bool stayOnTop)
    : QDialog(parent), ellipse_(ellipse) {
    Qt::WindowFlags flags = Qt::Dialog | Qt::FramelessWindowHint;
    if (stayOnTop)
        flags |= Qt::WindowStaysOnTopHint;
    setWindowFlags(flags);
    // Qt erases nothing beforehand, so paintEvent has to cover the whole window.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedSize(width, height);
    setBackground(SkinPicture(skinName));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, theme::Window);
    pal.setColor(QPalette::WindowText, theme::Text);
    pal.setColor(QPalette::Text, theme::Text);
    pal.setColor(QPalette::Base, theme::Surface);
    pal.setColor(QPalette::Button, theme::Raised);
    pal.setColor(QPalette::ButtonText, theme::Text);
    pal.setColor(QPalette::Highlight, theme::Accent);
    pal.setColor(QPalette::HighlightedText, Qt::white);
    setPalette(pal);
    setFont(theme::UiFont(12));
    setStyleSheet(SkinStyleSheet());
}

void TSkinForm::setBackground(const QPixmap& background) {
    background_ = background;
    update();
}

void TSkinForm::CentreOn(const QWidget* other) {
    QRect area;
    // A hidden window is no target; its screen's free area is used instead. A form 400 wide over
    // an area at x 100, 1000 wide, goes to 100 + 300 = 400. With no valid area it stays put.
    if (other && other->isVisible())
        area = other->frameGeometry();
    else if (QScreen* screen = (other ? other->screen() : QGuiApplication::primaryScreen()))
        area = screen->availableGeometry();
    if (area.isValid())
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
}

void TSkinForm::CentreOnOwner() {
    // Without a parent the active window stands in, which may be this form itself, hence the check
    // below.
    QWidget* owner = parentWidget() ? parentWidget()->window() : QApplication::activeWindow();
    CentreOn(owner && owner != this ? owner : nullptr);
}

void TSkinForm::setKeyResults(int enter, int escape) {
    enterResult_ = enter;
    escapeResult_ = escape;
}

void TSkinForm::reject() {
    // Zero means no special result, leaving the ordinary QDialog rejection.
    if (escapeResult_ != 0)
        done(escapeResult_);
    else
        QDialog::reject();
}

void TSkinForm::keyPressEvent(QKeyEvent* event) {
    // Taken before QDialog sees the key, as it would press the default button instead.
    if (enterResult_ != 0 && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        done(enterResult_);
        return;
    }
    QDialog::keyPressEvent(event);
}

TGlimButton* TSkinForm::AddCloseButton(const QString& picture, int x, int y) {
    auto* b = new TGlimButton(this);
    b->setObjectName("closeButton");
    b->setGeometry(x, y, 24, 24);
    b->setPicture(SkinPicture(picture));
    if (b->Picture().isNull())
        b->setMYText(QString(QChar(0x00d7)));
    b->setToolTip("Close");
    // reject is virtual, so the click reaches TSkinForm::reject and its escapeResult_.
    connect(b, &TGlimButton::OnClick, this, &QDialog::reject);
    return b;
}

void TSkinForm::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!background_.isNull()) {
        p.drawPixmap(0, 0, background_);
        return;
    }
    // No picture: a plain face in the same colours, so the window stays usable.
    p.fillRect(rect(), theme::Window);
    p.setPen(theme::Border);
    // The outline extends one pixel beyond the given size, so the rectangle shrinks by one to keep
    // the right and bottom edges visible.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TSkinForm::resizeEvent(QResizeEvent* event) {
    setMask(RoundedRegion(width(), height(), ellipse_));
    QDialog::resizeEvent(event);
}

void TSkinForm::showEvent(QShowEvent* event) {
    // Spontaneous shows come from the window system, such as a restore after minimising; centring
    // then would lose the place the user chose.
    if (centreOnShow_ && !event->spontaneous())
        CentreOnOwner();
    QDialog::showEvent(event);
}

void TSkinForm::mousePressEvent(QMouseEvent* event) {
    // A band of 0 or less makes the whole face draggable; a band of 30 takes y from 0 to just
    // under 30.
    const bool inBand = dragBand_ <= 0 || event->position().y() < dragBand_;
    if (event->button() != Qt::RightButton && inBand) {
        // The window manager moves the window when it can; otherwise follow the mouse here.
        manualDrag_ = !(windowHandle() && windowHandle()->startSystemMove());
        // The grab point within the window. Pressed at x 150 with the window at 100 it is 50, so a
        // pointer at 170 moves the window to 120.
        dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
        event->accept();
        return;
    }
    QDialog::mousePressEvent(event);
}

void TSkinForm::mouseMoveEvent(QMouseEvent* event) {
    if (manualDrag_ && (event->buttons() & ~Qt::RightButton)) {
        move(event->globalPosition().toPoint() - dragOffset_);
        event->accept();
        return;
    }
    QDialog::mouseMoveEvent(event);
}

void TSkinForm::mouseReleaseEvent(QMouseEvent* event) {
    manualDrag_ = false;
    QDialog::mouseReleaseEvent(event);
}
