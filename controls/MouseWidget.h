// A widget that publishes its mouse as events: press, release, a click (press and
// release of the left button inside), double click, move, enter and leave.
#pragma once

#include <QWidget>

class TMouseWidget : public QWidget {
    Q_OBJECT
public:
    explicit TMouseWidget(QWidget* parent = nullptr) : QWidget(parent) {}

signals:
    void OnClick();
    void OnDblClick();
    void OnMouseDown(QMouseEvent* event);
    void OnMouseUp(QMouseEvent* event);
    void OnMouseMove(QMouseEvent* event);
    void OnMouseEnter();
    void OnMouseLeave();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool pressed_ = false;
};
