// The common frame of the program's windows: no border or caption bar, a full-size
// background picture, a rounded window shape, moved by dragging the background, centred on
// the window it belongs to when shown.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <QPoint>

class TSkinForm : public QDialog {
    Q_OBJECT
public:
    // skinName: the background picture ("Skin/<skinName>.png"); ellipse: the corner ellipse.
    TSkinForm(QWidget* parent, const QString& skinName, int width, int height, int ellipse = 11,
              bool stayOnTop = false);

    const QPixmap& Background() const { return background_; }
    void setBackground(const QPixmap& background);
    // Only presses in the top band pixels move the window; 0 (the default) allows the whole face.
    void setDragBand(int band) { dragBand_ = band; }
    // Centre on the window of the parent (without a parent: the active window) when it is
    // visible, else on the screen. Called on every show unless turned off with
    // setCentreOnShow(false).
    void CentreOnOwner();
    void CentreOn(const QWidget* other);
    void setCentreOnShow(bool on) { centreOnShow_ = on; }
    // A 24x24 close button from the picture strip at x, y; a click rejects the dialog.
    class TGlimButton* AddCloseButton(const QString& picture, int x, int y);
    // Enter and Escape (or closing the window) end the dialog with these results; 0 leaves
    // the key to the dialog's default handling.
    void setKeyResults(int enter, int escape);
    void reject() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPixmap background_;
    int ellipse_;
    int dragBand_ = 0;
    int enterResult_ = 0;
    int escapeResult_ = 0;
    bool centreOnShow_ = true;
    bool manualDrag_ = false;
    QPoint dragOffset_;
};
