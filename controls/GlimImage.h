// A picture with mouse events, enter and leave included.
#pragma once

#include <QPixmap>

#include "controls/MouseWidget.h"

class TGlimImage : public TMouseWidget {
    Q_OBJECT
public:
    explicit TGlimImage(QWidget* parent = nullptr);

    const QPixmap& Picture() const { return picture_; }
    void setPicture(const QPixmap& picture);
    // Stretch fills the box (Proportional keeps the aspect); Center centres an unstretched
    // picture; otherwise it sits at the top left.
    void setStretch(bool on);
    void setProportional(bool on);
    void setCenter(bool on);
    QRect PictureRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap picture_;
    bool stretch_ = false;
    bool proportional_ = false;
    bool center_ = false;
};
