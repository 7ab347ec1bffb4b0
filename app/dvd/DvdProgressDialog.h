// The window that follows a disc's import: the titles being added (a bar), then the
// information being read (an animation). Its OK and close buttons stop the import's adding
// of titles, or a conversion's wait for the titles' information.
#pragma once

#include <QString>

#include "controls/SkinForm.h"

class QLabel;
class QMovie;
class QProgressBar;

class TDvdProgressDialog : public TSkinForm {
    Q_OBJECT
public:
    explicit TDvdProgressDialog(QWidget* parent = nullptr);

    // The user asked to stop (OK or close) since the window was last shown.
    bool Cancelled() const { return cancelled_; }

    void SetText(const QString& text);
    QString Text() const;
    void SetRange(int maximum);
    void SetPosition(int position);
    // The animation in place of the bar, while the wait cannot be measured.
    void ShowAnimation(bool on);

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QLabel* label_;
    QProgressBar* bar_;
    QLabel* animation_;
    QMovie* movie_;
    bool cancelled_ = false;
};
