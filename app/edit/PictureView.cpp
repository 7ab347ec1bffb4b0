/*
 * Paints an image fitted and centred on black, with a frame over it that the left button drags. A
 * press picks the gripped edges and remembers the frame, each move works out a new frame from that
 * memory, and the release ends the drag. Frames set or dragged pass through Kept, which confines
 * them to the current PictureRect. They are held in view pixels, so they refer to the sizes of
 * that moment.
 */
#include "edit/PictureView.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

constexpr int kGrip = 5;     // how near an edge the pointer grips it
constexpr int kSmallest = 4; // the frame is never smaller than this (view pixels)

const QColor kStippleRed(255, 0, 0);
const QColor kStippleYellow(255, 255, 0);

} // namespace

TPictureView::TPictureView(QWidget* parent) : QWidget(parent) {
    // With this attribute Qt no longer clears the background, so paintEvent has to cover the whole
    // widget, which its black fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
}

void TPictureView::SetPicture(const QImage& picture) {
    picture_ = picture;
    update();
}

QRect TPictureView::PictureRect() const {
    if (picture_.isNull() || width() <= 0 || height() <= 0)
        return {};
    // The smaller ratio lets both sides fit: 1920 x 1080 in a 400 x 300 view scales by about 0.208
    // to 400 x 225, placed at (0, 37).
    const double scale = std::min(double(width()) / picture_.width(), double(height()) / picture_.height());
    const int w = std::max(1, int(std::lround(picture_.width() * scale)));
    const int h = std::max(1, int(std::lround(picture_.height() * scale)));
    return QRect((width() - w) / 2, (height() - h) / 2, w, h);
}

void TPictureView::SetSelectionVisible(bool visible) {
    selectionVisible_ = visible;
    // ShowCursorFor does nothing while the frame is hidden, so the last grip cursor would stay.
    if (!visible)
        unsetCursor();
    update();
}

QRect TPictureView::Kept(QRect r) const {
    const QRect pic = PictureRect();
    if (pic.isEmpty())
        return r.normalized();
    r = r.normalized();
    // Size comes before place, since the limits for moving depend on it. The lower limit shrinks
    // with a picture under four pixels wide, as std::clamp needs low <= high.
    r.setWidth(std::clamp(r.width(), std::min(kSmallest, pic.width()), pic.width()));
    r.setHeight(std::clamp(r.height(), std::min(kSmallest, pic.height()), pic.height()));
    r.moveLeft(std::clamp(r.left(), pic.left(), pic.left() + pic.width() - r.width()));
    r.moveTop(std::clamp(r.top(), pic.top(), pic.top() + pic.height() - r.height()));
    return r;
}

void TPictureView::SetSelection(const QRect& rect) {
    selection_ = Kept(rect);
    update();
}

void TPictureView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (!picture_.isNull())
        p.drawImage(PictureRect(), picture_); // no smoothing: the nearest pixel
    if (!selectionVisible_ || selection_.isEmpty())
        return;
    // The frame on the pixels just inside the selection: four red pixels, three yellow.
    const QRect r = selection_.adjusted(0, 0, -1, -1);
    p.setPen(QPen(kStippleYellow, 1));
    p.drawRect(r);
    QPen red(kStippleRed, 1);
    // Dash lengths count in pen widths. The solid yellow beneath shows through the gaps, and the
    // flat cap keeps the dashes from growing into them.
    red.setDashPattern({4, 3});
    red.setCapStyle(Qt::FlatCap);
    p.setPen(red);
    p.drawRect(r);
    // Grips at the corners and the middles of the sides.
    p.setPen(QPen(kStippleRed, 1));
    p.setBrush(kStippleYellow);
    const int cx = r.center().x(), cy = r.center().y();
    for (const QPoint& g : {r.topLeft(), QPoint(cx, r.top()), r.topRight(), QPoint(r.right(), cy),
                            r.bottomRight(), QPoint(cx, r.bottom()), r.bottomLeft(), QPoint(r.left(), cy)})
        p.drawRect(QRect(g.x() - 2, g.y() - 2, 4, 4));
}

int TPictureView::HitTest(const QPoint& at) const {
    if (!selectionVisible_ || selection_.isEmpty())
        return 0;
    const QRect outer = selection_.adjusted(-kGrip, -kGrip, kGrip, kGrip);
    if (!outer.contains(at))
        return 0;
    int edges = 0;
    // Left wins over right on a narrow frame: with left 100 and width 4, x = 103 grips the left
    // edge and x = 106 the right. At most one edge per axis is set, so the result can't be
    // mistaken for kMove.
    if (std::abs(at.x() - selection_.left()) <= kGrip)
        edges |= kLeft;
    else if (std::abs(at.x() - (selection_.left() + selection_.width())) <= kGrip)
        edges |= kRight;
    if (std::abs(at.y() - selection_.top()) <= kGrip)
        edges |= kTop;
    else if (std::abs(at.y() - (selection_.top() + selection_.height())) <= kGrip)
        edges |= kBottom;
    if (edges == 0 && selection_.contains(at))
        return kMove;
    return edges;
}

void TPictureView::ShowCursorFor(int hit) {
    if (!selectionVisible_)
        return;
    switch (hit) {
    case kMove:
        setCursor(Qt::SizeAllCursor);
        break;
    case kLeft | kTop:
    case kRight | kBottom:
        setCursor(Qt::SizeFDiagCursor);
        break;
    case kRight | kTop:
    case kLeft | kBottom:
        setCursor(Qt::SizeBDiagCursor);
        break;
    case kLeft:
    case kRight:
        setCursor(Qt::SizeHorCursor);
        break;
    case kTop:
    case kBottom:
        setCursor(Qt::SizeVerCursor);
        break;
    default:
        setCursor(PictureRect().contains(mapFromGlobal(QCursor::pos())) ? Qt::CrossCursor : Qt::ArrowCursor);
        break;
    }
}

void TPictureView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !selectionVisible_)
        return;
    const QPoint at = event->position().toPoint();
    dragEdges_ = HitTest(at);
    dragStart_ = at;
    if (dragEdges_ == 0) {
        // A press on the picture outside the frame draws a new one from there.
        if (!PictureRect().contains(at))
            return;
        // The new frame starts at the smallest size with its lower right corner gripped, so the
        // same drag sizes it.
        dragEdges_ = kRight | kBottom;
        selection_ = Kept(QRect(at, QSize(kSmallest, kSmallest)));
        emit SelectionChanged();
        update();
    }
    dragFrom_ = selection_;
}

void TPictureView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (!(event->buttons() & Qt::LeftButton) || dragEdges_ == 0) {
        ShowCursorFor(HitTest(at));
        return;
    }
    // Measured from the press, not from the last event, so a frame stopped at a border meets the
    // pointer again when it comes back.
    const QPoint d = at - dragStart_;
    QRect r = dragFrom_;
    if (dragEdges_ == kMove) {
        r.translate(d);
    } else {
        const QRect pic = PictureRect();
        // Here right and bottom are exclusive, unlike QRect::right(). A moved edge stops kSmallest
        // short of its opposite: left 100 dragged by 60 towards right 150 ends at 146.
        int left = r.left(), top = r.top(), right = r.left() + r.width(), bottom = r.top() + r.height();
        if (dragEdges_ & kLeft)
            left = std::clamp(left + d.x(), pic.left(), right - kSmallest);
        if (dragEdges_ & kRight)
            right = std::clamp(right + d.x(), left + kSmallest, pic.left() + pic.width());
        if (dragEdges_ & kTop)
            top = std::clamp(top + d.y(), pic.top(), bottom - kSmallest);
        if (dragEdges_ & kBottom)
            bottom = std::clamp(bottom + d.y(), top + kSmallest, pic.top() + pic.height());
        r = QRect(left, top, right - left, bottom - top);
    }
    r = Kept(r);
    if (r != selection_) {
        selection_ = r;
        update();
        emit SelectionChanged();
    }
}

void TPictureView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || dragEdges_ == 0)
        return;
    // SelectionDone also follows a grip released without moving, while a press on the black border
    // raises nothing.
    dragEdges_ = 0;
    emit SelectionDone();
}
