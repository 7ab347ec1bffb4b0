// Shown modally while subtitles are extracted; the conversion progress feeds its bar and the
// end of the run closes it.
#pragma once

#include "controls/SkinForm.h"

class QProgressBar;

class TSubtitleWaitDialog : public TSkinForm {
    Q_OBJECT
public:
    explicit TSubtitleWaitDialog(QWidget* parent = nullptr);

    // 0..100, reset on every show.
    void SetProgress(int percent);
    int Progress() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QProgressBar* progressBar_;
};
