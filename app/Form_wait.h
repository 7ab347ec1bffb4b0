// The busy indicator, shown without modality around a long operation and closed after it.
#pragma once

#include <QTimer>

#include "SkinForm.h"

class QMovie;

class TForm_wait : public TSkinForm {
    Q_OBJECT
public:
    explicit TForm_wait(QWidget* parent = nullptr);

    QTimer Timer1; // redraws the animation while the window shows
    QMovie* Movie() const { return FMovie; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QMovie* FMovie;
    const QRect FStrip{11, 54, 331, 10};
};

TForm_wait& Form_wait();
