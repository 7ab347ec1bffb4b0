// Where a player draws: a black panel with a still picture while nothing plays and, while a
// picture plays, the native window handed to the player (X11). Where the windows have no
// native X window (offscreen, Wayland without X) the panel paints the pictures it is given.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <cstdint>

class TVideoPanel : public QWidget {
    Q_OBJECT
public:
    explicit TVideoPanel(QWidget* parent = nullptr);

    // The player can draw into native windows on this platform.
    static bool NativeDrawing();

    // Shows the native window and returns its id for the player (0 when there is none). The
    // window stays alive until the panel goes; hide it only once the player has stopped.
    std::uintptr_t ShowSurface();
    void HideSurface();
    bool SurfaceShown() const;
    // The native window the player draws into (null without native drawing).
    QWidget* Surface() const { return surface_; }

    // Shown centred while nothing plays.
    void setIdlePicture(const QPixmap& picture);
    // Without native drawing: the picture to show, fitted keeping its aspect.
    void SetFrame(const QImage& frame);
    void ClearFrame();
    const QImage& Frame() const { return frame_; }

signals:
    // The native window was resized or moved: the player's picture must follow it.
    void SurfaceGeometryChanged();
    void OnClick();
    void OnDblClick();
    void OnMouseMove(QPoint pos);
    void OnMouseLeave();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QWidget* surface_ = nullptr;
    QPixmap idle_;
    QImage frame_;
    bool pressed_ = false;
};
