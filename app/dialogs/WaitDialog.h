// The busy indicator, shown without modality around a long operation and closed after it.
#pragma once

#include <QTimer>

#include "controls/SkinForm.h"

class QMovie;

class TWaitDialog : public TSkinForm {
    Q_OBJECT
public:
    explicit TWaitDialog(QWidget* parent = nullptr);

    QMovie* Movie() const { return movie_; }
    const QTimer& RedrawTimer() const { return redrawTimer_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QMovie* movie_;
    QTimer redrawTimer_; // redraws the animation while the window shows
    const QRect strip_{11, 54, 331, 10};
};
