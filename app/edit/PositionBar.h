// The playing-position bar of the editing dialogs: a rail with a round thumb the user drags
// (or clicks the rail to jump). 847 pixels of travel stand for the whole duration.
#pragma once

#include <QWidget>
#include <QtGlobal>

class TPositionBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kThumb = 19;
    static constexpr int kTravel = 847;

    explicit TPositionBar(QWidget* parent = nullptr);

    void SetDuration(qint64 us);
    // Moves the thumb to the position (ignored while the user drags it).
    void SetPosition(qint64 us);
    // The thumb's offset 0..kTravel.
    int ThumbOffset() const { return offset_; }
    bool Dragging() const { return dragging_; }

signals:
    // The user moved the thumb to this position (while dragging and on a click).
    void Seeking(qint64 us);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void MoveThumb(int offset);

    qint64 durationUs_ = 0;
    int offset_ = 0;
    bool dragging_ = false;
    int grab_ = 0; // where in the thumb the drag took hold
};
