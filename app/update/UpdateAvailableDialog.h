// The new-version window: the maker's message, the download address with the host it leads
// to, and buttons for the download and the update log.
#pragma once

#include "controls/SkinForm.h"

class TGlimButton;
class TGlimLabel;
class QLabel;

class TUpdateAvailableDialog : public TSkinForm {
    Q_OBJECT
public:
    // link: an http or https address, or empty when the notice offers none.
    TUpdateAvailableDialog(const QString& message, const QString& link, QWidget* parent = nullptr);

    const QString& Link() const { return link_; }

private:
    void OpenLink();

    QString link_;
    QLabel* messageLabel_;
    TGlimLabel* linkLabel_;
    TGlimLabel* hostLabel_;
    TGlimButton* downloadButton_;
    TGlimButton* updateLogButton_;
};
