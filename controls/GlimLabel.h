// A label that ends a caption that does not fit with an ellipsis and can centre it.
// Not auto-sized; transparent by default, else filled with its colour.
#pragma once

#include <QColor>
#include <QLabel>

class TGlimLabel : public QLabel {
    Q_OBJECT
public:
    explicit TGlimLabel(QWidget* parent = nullptr);
    explicit TGlimLabel(const QString& caption, QWidget* parent = nullptr);

    bool Center() const { return FCenter; }
    void setCenter(bool center);
    bool Transparent() const { return FTransparent; }
    void setTransparent(bool transparent);
    const QColor& Color() const { return FColor; }
    void setColor(const QColor& color);
    const QColor& FontColor() const { return FFontColor; }
    void setFontColor(const QColor& color);

    // The caption as drawn in the current width.
    QString ShownText() const;

signals:
    void OnClick();
    void OnMouseEnter();
    void OnMouseLeave();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool FCenter = false;
    bool FTransparent = true;
    QColor FColor;
    QColor FFontColor;
};
