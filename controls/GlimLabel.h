// A label that ends a caption that does not fit with an ellipsis (or, with word wrap on,
// breaks it into lines) and can centre it.
// Not auto-sized; transparent by default, else filled with its colour.
#pragma once

#include <QColor>
#include <QLabel>

class TGlimLabel : public QLabel {
    Q_OBJECT
public:
    explicit TGlimLabel(QWidget* parent = nullptr);
    explicit TGlimLabel(const QString& caption, QWidget* parent = nullptr);

    bool Center() const { return center_; }
    void setCenter(bool center);
    bool Transparent() const { return transparent_; }
    void setTransparent(bool transparent);
    const QColor& Color() const { return color_; }
    void setColor(const QColor& color);
    const QColor& FontColor() const { return fontColor_; }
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
    bool center_ = false;
    bool transparent_ = true;
    QColor color_;
    QColor fontColor_;
};
