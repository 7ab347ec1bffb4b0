// The common frame of the program's windows: no border or caption bar, a full-size
// background picture, a rounded window shape, moved by dragging the background, centred on
// the main window when shown.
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

    const QPixmap& Background() const { return FBackground; }
    void setBackground(const QPixmap& background);
    // Only presses in the top band pixels move the window; 0 (the default) allows the whole face.
    void setDragBand(int band) { FDragBand = band; }
    // Centre on the main window when it is visible, else on the screen. Called on every show
    // unless turned off with setCentreOnShow(false).
    void CentreOnMainForm();
    void CentreOn(const QWidget* other);
    void setCentreOnShow(bool on) { FCentreOnShow = on; }
    // A 24x24 close button from the picture strip at x, y; a click rejects the dialog.
    class TGlimButton* AddCloseButton(const QString& picture, int x, int y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPixmap FBackground;
    int FEllipse;
    int FDragBand = 0;
    bool FCentreOnShow = true;
    bool FManualDrag = false;
    QPoint FDragOffset;
};

// The program's main window, which dialogs centre on. Set by the main window at creation;
// until then a top-level widget of class TOstrelin is looked up.
void SetMainForm(QWidget* form);
QWidget* MainForm();
