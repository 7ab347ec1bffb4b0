// A paint box that erases nothing before painting: the OnPaint handler draws the whole
// face (the lists paint from their own buffers), so nothing flickers.
#pragma once

#include <QWidget>

class QPainter;

class TMYPaintBox : public QWidget {
    Q_OBJECT
public:
    explicit TMYPaintBox(QWidget* parent = nullptr);

signals:
    void OnPaint(TMYPaintBox* sender, QPainter& canvas);
    void OnClick();
    void OnDblClick();
    void OnMouseDown(QMouseEvent* event);
    void OnMouseUp(QMouseEvent* event);
    void OnMouseMove(QMouseEvent* event);
    void OnMouseEnter();
    void OnMouseLeave();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool FPressed = false;
};
