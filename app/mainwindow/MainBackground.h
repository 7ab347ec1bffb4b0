// The background picture of the main window; pressing it (not with the right button) drags
// the window.
#pragma once

#include <QPixmap>
#include <QPoint>
#include <QWidget>

class QPainter;

class TMainBackground : public QWidget {
    Q_OBJECT
public:
    explicit TMainBackground(QWidget* parent);
    const QPixmap& Picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void PaintPlainFace(QPainter& p);

    QPixmap picture_;
    bool manualDrag_ = false;
    QPoint dragOffset_;
};
