// A paint box that erases nothing before painting: the OnPaint handler draws the whole
// face (the lists paint from their own buffers), so nothing flickers.
#pragma once

#include "controls/MouseWidget.h"

class QPainter;

class TMYPaintBox : public TMouseWidget {
    Q_OBJECT
public:
    explicit TMYPaintBox(QWidget* parent = nullptr);

signals:
    void OnPaint(TMYPaintBox* sender, QPainter& canvas);

protected:
    void paintEvent(QPaintEvent* event) override;
};
