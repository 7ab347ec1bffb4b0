/*
 * Paints a black video area and, on X11, lays a native child window over it for the player to draw
 * into. The constructor decides once whether that child exists; without it ShowSurface() returns 0
 * and pictures arrive through SetFrame() instead. paintEvent() fits such a frame into the panel
 * and falls back to the idle picture. Mouse events that the child leaves unhandled reach the panel
 * by Qt's normal propagation to the parent and come out as signals.
 */
#include "controls/VideoPanel.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>

namespace {

// The player's window: a native X window Qt never paints (SDL draws all of it). Mouse input
// it gets goes on to the panel.
class TNativeSurface : public QWidget {
public:
    explicit TNativeSurface(TVideoPanel* panel) : QWidget(panel), panel_(panel) {
        setAttribute(Qt::WA_NativeWindow);
        // Works together with the null paintEngine(): Qt then neither buffers nor paints over this
        // window, so the player's picture is not wiped.
        setAttribute(Qt::WA_PaintOnScreen);
        setAttribute(Qt::WA_NoSystemBackground);
        // Keeps Qt from making the panel and its parents native windows just because this child is
        // one.
        setAttribute(Qt::WA_DontCreateNativeAncestors);
        setMouseTracking(true);
        setFocusPolicy(Qt::NoFocus);
    }
    QPaintEngine* paintEngine() const override { return nullptr; }

protected:
    void paintEvent(QPaintEvent*) override {}
    void resizeEvent(QResizeEvent*) override { emit panel_->SurfaceGeometryChanged(); }
    void moveEvent(QMoveEvent*) override { emit panel_->SurfaceGeometryChanged(); }

private:
    TVideoPanel* panel_;
};

} // namespace

TVideoPanel::TVideoPanel(QWidget* parent) : QWidget(parent) {
    // Promises Qt that paintEvent() covers the whole panel, which its black fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    if (NativeDrawing()) {
        surface_ = new TNativeSurface(this);
        surface_->hide();
    }
}

bool TVideoPanel::NativeDrawing() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

std::uintptr_t TVideoPanel::ShowSurface() {
    if (!surface_)
        return 0;
    surface_->setGeometry(rect());
    surface_->show();
    return std::uintptr_t(surface_->winId());
}

void TVideoPanel::HideSurface() {
    if (surface_)
        surface_->hide();
    update();
}

bool TVideoPanel::SurfaceShown() const {
    return surface_ && surface_->isVisible();
}

void TVideoPanel::setIdlePicture(const QPixmap& picture) {
    idle_ = picture;
    update();
}

void TVideoPanel::SetFrame(const QImage& frame) {
    frame_ = frame;
    update();
}

void TVideoPanel::ClearFrame() {
    frame_ = QImage();
    update();
}

void TVideoPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (!frame_.isNull() && frame_.width() > 0 && frame_.height() > 0) {
        // A 1920x1080 frame in an 800x600 panel becomes 800x450 and is drawn at (0, 75).
        const QSize fitted = frame_.size().scaled(size(), Qt::KeepAspectRatio);
        const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, frame_);
        return;
    }
    if (!idle_.isNull()) {
        const QSize s = idle_.deviceIndependentSize().toSize();
        p.drawPixmap((width() - s.width()) / 2, (height() - s.height()) / 2, idle_);
    }
}

void TVideoPanel::resizeEvent(QResizeEvent* event) {
    if (surface_)
        surface_->setGeometry(rect());
    QWidget::resizeEvent(event);
}

void TVideoPanel::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
}

void TVideoPanel::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = pressed_ && event->button() == Qt::LeftButton;
    pressed_ = false;
    if (click)
        emit OnClick();
}

void TVideoPanel::mouseDoubleClickEvent(QMouseEvent* event) {
    // The release that ends a double click then finds no press pending, so the pair gives one
    // OnClick before OnDblClick rather than two.
    pressed_ = false;
    if (event->button() == Qt::LeftButton)
        emit OnDblClick();
}

void TVideoPanel::mouseMoveEvent(QMouseEvent* event) {
    emit OnMouseMove(mapFromGlobal(event->globalPosition().toPoint()));
}

void TVideoPanel::leaveEvent(QEvent*) {
    emit OnMouseLeave();
}
