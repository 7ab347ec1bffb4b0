/*
 * Paints the main window's background and lets the user drag the frameless window by it. Painting
 * uses the skin picture, or a drawn layout when that is null. A press first asks the window system
 * to move the window; if that is refused, the press, move and release handlers do it together
 * through manualDrag_ and dragOffset_.
 */
#include "mainwindow/MainBackground.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include "controls/Skin.h"
#include "controls/Theme.h"

namespace {
constexpr int kWidth = 1000;
constexpr int kHeight = 650;
} // namespace

TMainBackground::TMainBackground(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("mainBackground"));
    picture_ = SkinPicture(QStringLiteral("TForm1"));
    setGeometry(0, 0, kWidth, kHeight);
}

void TMainBackground::PaintPlainFace(QPainter& p) {
    // Used when the picture is missing: the same layout in the palette's colours.
    p.fillRect(rect(), theme::Window);
    p.fillRect(QRect(0, 0, kWidth, 28), theme::Surface);
    p.setPen(theme::Border);
    p.drawLine(0, 28, kWidth, 28);
    p.setPen(theme::Text);
    p.setFont(theme::UiFont(14, true));
    p.drawText(QRect(14, 0, 300, 28), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Ravelstone"));
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(theme::Border);
    p.setBrush(theme::Surface);
    p.drawRoundedRect(QRectF(1.5, 113.5, 752, 472), 6, 6);
    p.drawRoundedRect(QRectF(760.5, 113.5, 236, 472), 6, 6);
    p.fillRect(QRect(0, 590, kWidth, 60), theme::Surface);
    p.drawLine(0, 590, kWidth, 590);
    p.setPen(theme::TextDim);
    p.setFont(theme::UiFont(12));
    p.drawText(QRect(14, 606, 90, 26), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Output folder:"));
    p.setBrush(Qt::NoBrush);
    p.setPen(theme::Border);
    // The half-pixel offset puts the one-pixel pen on the outermost pixels, so the frame is
    // neither blurred nor cut off at the right and bottom.
    p.drawRect(QRectF(0.5, 0.5, kWidth - 1, kHeight - 1));
}

void TMainBackground::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (picture_.isNull())
        PaintPlainFace(p);
    else
        p.drawPixmap(0, 0, picture_);
}

void TMainBackground::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    QWidget* top = window();
    // The window manager moves the window when it can; otherwise follow the mouse here.
    manualDrag_ = !(top->windowHandle() && top->windowHandle()->startSystemMove());
    // The distance from the frame's corner to the mouse stays fixed during a drag. Pressed at
    // (500, 300) with the frame at (100, 50) it is (400, 250), so a mouse at (510, 305) puts the
    // frame at (110, 55).
    dragOffset_ = event->globalPosition().toPoint() - top->frameGeometry().topLeft();
    event->accept();
}

void TMainBackground::mouseMoveEvent(QMouseEvent* event) {
    // Masking out the right button means that holding it alone does not move the window.
    if (manualDrag_ && (event->buttons() & ~Qt::RightButton))
        window()->move(event->globalPosition().toPoint() - dragOffset_);
    event->accept();
}

void TMainBackground::mouseReleaseEvent(QMouseEvent* event) {
    manualDrag_ = false;
    event->accept();
}
