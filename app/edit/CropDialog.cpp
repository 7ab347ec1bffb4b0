/*
 * Builds the crop dialog's controls and keeps the crop, mirrors and rotation in step between the
 * task, the edge boxes, the frame on the source view and the result. The crop lives in edges_, in
 * pixels of the picture as shown; a moved frame updates it through SelectionMoved and a typed
 * number through OnEdgeTyped, and both end in ShowEdges, which writes the boxes without signalling
 * back. Render cuts, mirrors and turns in that order. LoadValues, StoredSelection and StoreValues
 * translate between the shown picture and the task's stored one, which may lie on its side.
 */
#include "edit/CropDialog.h"

#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTransform>

#include "controls/GlimButton.h"
#include "controls/Skin.h"
#include "controls/Theme.h"
#include "core/PictureGeometry.h"
#include "edit/PictureEffects.h"
#include "edit/PictureView.h"

namespace {

const TPlaybackPlaces kPlaces{QPoint(23, 505),
                              QPoint(65, 506),
                              QPoint(19, 450),
                              QPoint(70, 450),
                              QPoint(78, 450),
                              QPoint(19, 464),
                              50,
                              0};

// Each frame of a button strip mirrored (the strip's order of states stays).
QPixmap MirroredFrames(const QPixmap& strip) {
    // Without a skin picture the null strip goes back unchanged, and ToolButton then falls back to
    // a fixed size.
    if (strip.isNull())
        return strip;
    const QImage img = strip.toImage();
    // The strip holds four frames side by side, so one 116 wide has frames of 29. Mirroring it in
    // one piece would also reverse the order of the frames.
    const int w = img.width() / 4;
    QImage out(img.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage starts with undefined pixels, and columns left over when the width is no
    // multiple of four are never drawn: at 118 the last two stay transparent.
    out.fill(Qt::transparent);
    QPainter p(&out);
    for (int i = 0; i < 4; ++i)
        p.drawImage(i * w, 0, img.copy(i * w, 0, w, img.height()).mirrored(true, false));
    p.end();
    return QPixmap::fromImage(out);
}

TGlimButton* ToolButton(QWidget* parent, const char* name, const QPixmap& picture, const QString& hint,
                        QPoint at) {
    auto* b = new TGlimButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setPicture(picture);
    if (picture.isNull())
        b->resize(29, 25);
    b->move(at);
    b->setToolTip(hint);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QSpinBox* EdgeBox(QWidget* parent, const char* name, const QString& caption, int x, int y) {
    auto* label = new QLabel(caption, parent);
    label->setFont(theme::UiFont(12, true));
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(theme::Text.name()));
    label->move(x, y + 3);
    // The label must have its final width before the box is placed, since the box starts 6 pixels
    // after it.
    label->adjustSize();
    auto* box = new QSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setGeometry(x + label->width() + 6, y, 72, 23);
    box->setRange(0, 16384);
    box->setSingleStep(2);
    box->setKeyboardTracking(false); // a value counts once typed out (or stepped)
    return box;
}

} // namespace

TCropDialog::TCropDialog(TAppHost& host, QWidget* parent)
    : TPictureEditDialog(host, QStringLiteral("TForm_crop"), kPlaces, parent) {
    setObjectName(QStringLiteral("cropDialog"));
    setWindowTitle(QStringLiteral("Crop"));
    flipHButton_ = ToolButton(this, "flipHButton", SkinPicture(QStringLiteral("Edit.FlipH")),
                              QStringLiteral("Flip horizontal"), QPoint(110, 505));
    flipVButton_ = ToolButton(this, "flipVButton", SkinPicture(QStringLiteral("Edit.FlipV")),
                              QStringLiteral("Flip vertical"), QPoint(156, 505));
    const QPixmap rotate = SkinPicture(QStringLiteral("Edit.RotateLeft"));
    rotateLeftButton_ =
        ToolButton(this, "rotateLeftButton", rotate, QStringLiteral("Rotate left 90"), QPoint(204, 505));
    rotateRightButton_ = ToolButton(this, "rotateRightButton", MirroredFrames(rotate),
                                    QStringLiteral("Rotate right 90"), QPoint(251, 505));

    leftBox_ = EdgeBox(this, "cropLeftBox", QStringLiteral("Left"), 330, 506);
    topBox_ = EdgeBox(this, "cropTopBox", QStringLiteral("Top"), 465, 506);
    widthBox_ = EdgeBox(this, "cropWidthBox", QStringLiteral("Width"), 595, 506);
    heightBox_ = EdgeBox(this, "cropHeightBox", QStringLiteral("Height"), 740, 506);
    for (QSpinBox* box : {leftBox_, topBox_, widthBox_, heightBox_})
        connect(box, &QSpinBox::valueChanged, this, &TCropDialog::OnEdgeTyped);

    connect(flipHButton_, &TGlimButton::OnClick, this, [this] { Edit([this] { mirrorH_ = !mirrorH_; }); });
    connect(flipVButton_, &TGlimButton::OnClick, this, [this] { Edit([this] { mirrorV_ = !mirrorV_; }); });
    connect(rotateLeftButton_, &TGlimButton::OnClick, this, [this] { Edit([this] { rotation_ -= 90; }); });
    // The angle is added up without wrapping, so four right turns give 360, which Render treats as
    // no turn through its remainder by 360.
    connect(rotateRightButton_, &TGlimButton::OnClick, this, [this] { Edit([this] { rotation_ += 90; }); });
}

void TCropDialog::Edit(const std::function<void()>& change) {
    change();
    MarkChanged();
    if (Loaded())
        Render();
}

void TCropDialog::LoadValues(const TTask& t) {
    // The task's mirrors act on the stored picture: on one shown on its side a mirror left
    // to right is one top to bottom of the stored picture.
    const bool sideways = SourceTurn() % 180 != 0;
    // FlipB mirrors the stored picture left to right, FlipA top to bottom. At a source turn of 90
    // the two change places, at 180 they don't; StoreValues makes the same exchange, so an
    // untouched task gets its own flags back.
    mirrorH_ = sideways ? t.FlipA : t.FlipB;
    mirrorV_ = sideways ? t.FlipB : t.FlipA;
    rotation_ = t.Rotation;
    cropOn_ = t.CropOn;
}

QRect TCropDialog::StoredSelection(const TTask& t) {
    const TFastBitmap& picture = SourcePicture();
    // TCropEdges lists left, right, top, bottom, while TEdgeRect lists left, top, right, bottom;
    // mixing the two orders still compiles.
    edges_ = EvenCropEdges({0, picture.Width(), 0, picture.Height()}, picture.Width(), picture.Height());
    // Equal opposite edges mean the task has no crop: edges_ keeps the whole picture and the null
    // rectangle reports no frame.
    if (t.CropLeft == t.CropRight || t.CropTop == t.CropBottom) {
        ShowEdges();
        return {};
    }
    // The stored numbers stay as they were; the frame goes where it was drawn.
    const TEdgeRect shown = ShownFromStored({t.CropLeft, t.CropTop, t.CropRight, t.CropBottom});
    edges_ =
        EvenCropEdges({shown.Left, shown.Right, shown.Top, shown.Bottom}, picture.Width(), picture.Height());
    ShowEdges();
    // The task keeps right and bottom as one past the frame, but QRect takes its last pixel.
    // Stored 10 and 110 become 10 to 109, a width of 100. All zeros give an invalid rectangle, so
    // the frame is then placed from the edges.
    const QRect view(QPoint(t.CropViewLeft, t.CropViewTop),
                     QPoint(t.CropViewRight - 1, t.CropViewBottom - 1));
    // A frame drawn over a turned picture is placed from the edges.
    return view.isValid() && SourceTurn() == 0
               ? view
               : SourceToView({edges_.Left, edges_.Top, edges_.Right, edges_.Bottom});
}

void TCropDialog::EdgesFromSelection() {
    const TEdgeRect r = SelectionInSource();
    const TFastBitmap& picture = SourcePicture();
    edges_ = EvenCropEdges({r.Left, r.Right, r.Top, r.Bottom}, picture.Width(), picture.Height());
    ShowEdges();
}

void TCropDialog::ShowEdges() {
    const TFastBitmap& picture = SourcePicture();
    for (QSpinBox* box : {leftBox_, topBox_, widthBox_, heightBox_}) {
        // Lowering the maximum can clamp a value and emit valueChanged, which would run
        // OnEdgeTyped on half-updated boxes and overwrite edges_.
        const QSignalBlocker quiet(box);
        box->setMaximum(std::max(picture.Width(), picture.Height()));
    }
    // All four stay silent until the last is set; otherwise the new left would be combined with
    // the old width.
    const QSignalBlocker a(leftBox_), b(topBox_), c(widthBox_), d(heightBox_);
    leftBox_->setValue(edges_.Left);
    topBox_->setValue(edges_.Top);
    widthBox_->setValue(edges_.Right - edges_.Left);
    heightBox_->setValue(edges_.Bottom - edges_.Top);
}

void TCropDialog::SelectionMoved() {
    cropOn_ = true;
    EdgesFromSelection();
}

void TCropDialog::OnEdgeTyped() {
    if (!Loaded())
        return;
    const TFastBitmap& picture = SourcePicture();
    const int left = leftBox_->value(), top = topBox_->value();
    // Typing a new left or top moves the crop and keeps its size. With a picture 640 wide, left
    // 600 and width 100 ask for a right edge of 700; ShowEdges then puts the fitted numbers back
    // into the boxes.
    edges_ = EvenCropEdges({left, left + widthBox_->value(), top, top + heightBox_->value()}, picture.Width(),
                           picture.Height());
    ShowEdges();
    sourceView_->SetSelection(SourceToView({edges_.Left, edges_.Top, edges_.Right, edges_.Bottom}));
    // Set before Render, which shows the uncropped picture while this is false.
    cropOn_ = true;
    MarkChanged();
    Render();
}

void TCropDialog::Render() {
    const TFastBitmap& source = SourcePicture();
    // The duration is rounded to whole seconds: 499999 microseconds count as 0 and draw nothing,
    // 500000 count as 1.
    if (source.Empty() || (durationUs_ + 500000) / 1000000 == 0)
        return;
    TFastBitmap work = cropOn_ ? source.Copy(edges_.Left, edges_.Top, std::max(1, edges_.Right - edges_.Left),
                                             std::max(1, edges_.Bottom - edges_.Top))
                               : source;
    // Mirrors come before the turn; after a quarter turn the same mirror would act along the other
    // axis of the picture.
    if (mirrorV_)
        effects::MirrorVertical(work);
    if (mirrorH_)
        effects::MirrorHorizontal(work);
    // A quarter turn stands the picture on its side, as the conversion does.
    ShowResult(rotation_ % 360 != 0 ? effects::Rotate(work, rotation_) : work);
}

void TCropDialog::StoreValues(TTask& t) {
    const TFastBitmap& picture = SourcePicture();
    const QRect view = sourceView_->Selection();
    const bool sideways = SourceTurn() % 180 != 0;
    t.FlipB = sideways ? mirrorV_ : mirrorH_;
    t.FlipA = sideways ? mirrorH_ : mirrorV_;
    t.Rotation = rotation_;
    // Decided by the size of the edges, not by cropOn_, so a frame pulled out to the whole picture
    // stores no crop.
    t.CropOn =
        !(picture.Width() == edges_.Right - edges_.Left && picture.Height() == edges_.Bottom - edges_.Top);
    t.CropScaleX = ScaleX();
    t.CropScaleY = ScaleY();
    // The edges of the picture as stored, where the conversion cuts it.
    const TEdgeRect s = StoredFromShown({edges_.Left, edges_.Top, edges_.Right, edges_.Bottom});
    // Fitted again, this time within the stored picture's own size, because the edges now refer to
    // that picture.
    const TCropEdges stored =
        EvenCropEdges({s.Left, s.Right, s.Top, s.Bottom}, StoredSize().width(), StoredSize().height());
    t.CropLeft = stored.Left;
    t.CropTop = stored.Top;
    t.CropRight = stored.Right;
    t.CropBottom = stored.Bottom;
    t.CropRect = stored;
    t.CropViewLeft = view.left();
    t.CropViewTop = view.top();
    // Left plus width rather than QRect's right(), which is one less; StoredSelection takes the
    // one off again.
    t.CropViewRight = view.left() + view.width();
    t.CropViewBottom = view.top() + view.height();
}

void TCropDialog::ResetValues() {
    rotation_ = 0;
    mirrorH_ = mirrorV_ = false;
    const TFastBitmap& picture = SourcePicture();
    edges_ = EvenCropEdges({0, picture.Width(), 0, picture.Height()}, picture.Width(), picture.Height());
    ShowEdges();
}
