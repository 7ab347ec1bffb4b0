// A picture view of the editing dialogs: the picture centred on black and scaled to fit by
// the nearest pixel, with an optional selection frame (stippled red and yellow) that the
// mouse moves, resizes or draws anew. The frame stays on the picture.
#pragma once

#include <QImage>
#include <QRect>
#include <QWidget>

class TPictureView : public QWidget {
    Q_OBJECT
public:
    explicit TPictureView(QWidget* parent = nullptr);

    void SetPicture(const QImage& picture);
    const QImage& Picture() const { return picture_; }
    // Where the picture is shown, in view pixels (empty without a picture).
    QRect PictureRect() const;

    void SetSelectionVisible(bool visible);
    bool SelectionVisible() const { return selectionVisible_; }
    // The selection in view pixels, left/top inclusive, right/bottom exclusive.
    QRect Selection() const { return selection_; }
    // Moves the frame there, kept on the picture; no SelectionChanged.
    void SetSelection(const QRect& rect);

signals:
    // The user moved or resized the frame (raised while dragging).
    void SelectionChanged();
    // The drag that changed it has ended.
    void SelectionDone();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Which parts of the frame a drag moves: edges as bits, all four to move it whole.
    enum : int { kLeft = 1, kTop = 2, kRight = 4, kBottom = 8, kMove = 15 };
    int HitTest(const QPoint& at) const;
    void ShowCursorFor(int hit);
    QRect Kept(QRect r) const;

    QImage picture_;
    bool selectionVisible_ = false;
    QRect selection_;
    int dragEdges_ = 0;
    QPoint dragStart_;
    QRect dragFrom_;
};
