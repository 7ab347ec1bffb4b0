// Shown modally while subtitles are extracted; the conversion progress feeds its bar and the
// end of the run closes it.
#pragma once

#include "SkinForm.h"

class QProgressBar;
class TGlimLabel;

class TForm_sub_wait : public TSkinForm {
    Q_OBJECT
public:
    explicit TForm_sub_wait(QWidget* parent = nullptr);

    TGlimLabel* Label1;
    QProgressBar* ProgressBar1; // 0..100, reset on every show

protected:
    void showEvent(QShowEvent* event) override;
};

TForm_sub_wait& Form_sub_wait();
