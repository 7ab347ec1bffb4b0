// A horizontal slider in the program's look: a rounded track, the part up to the value
// filled, and a round thumb. A press jumps to the pointer and drags from there. Serves the
// players' position bar and volume.
#pragma once

#include <QColor>
#include <QWidget>

class TGlimSlider : public QWidget {
    Q_OBJECT
public:
    explicit TGlimSlider(QWidget* parent = nullptr);

    int Maximum() const { return maximum_; }
    void setMaximum(int maximum);
    int Value() const { return value_; }
    // Clamped to 0..Maximum; OnChanged(value, false) when it changes.
    void setValue(int value);
    // The left button is held on the slider.
    bool Dragging() const { return dragging_; }

    void setColors(const QColor& track, const QColor& fill, const QColor& thumb);
    void setTrackHeight(int height);

    // Where a value sits (the thumb's centre) and the value under an x, in the slider's pixels.
    int XOfValue(int value) const;
    int ValueAt(int x) const;

signals:
    // byMouse: a press or a drag moved it, else setValue.
    void OnChanged(int value, bool byMouse);
    void OnPressed();
    void OnReleased(int value);
    void OnMouseEnter();
    void OnMouseLeave();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int ThumbRadius() const;
    void MoveTo(int x);

    int maximum_ = 1000;
    int value_ = 0;
    bool dragging_ = false;
    bool hover_ = false;
    int trackHeight_ = 4;
    QColor track_, fill_, thumb_;
};
