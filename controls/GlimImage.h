// A picture with mouse events, enter and leave included.
#pragma once

#include <QPixmap>
#include <QWidget>

class TGlimImage : public QWidget {
    Q_OBJECT
public:
    explicit TGlimImage(QWidget* parent = nullptr);

    const QPixmap& Picture() const { return FPicture; }
    void setPicture(const QPixmap& picture);
    // Stretch fills the box (Proportional keeps the aspect); Center centres an unstretched
    // picture; otherwise it sits at the top left.
    void setStretch(bool on);
    void setProportional(bool on);
    void setCenter(bool on);
    QRect PictureRect() const;

signals:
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
    QPixmap FPicture;
    bool FStretch = false;
    bool FProportional = false;
    bool FCenter = false;
    bool FPressed = false;
};
