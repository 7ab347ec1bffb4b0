// The question before a disc's titles are listed: every title, or the main movie only, and
// whether to ask again. OK stores the answers in Se001.ini; the close button ends the import.
#pragma once

#include "controls/SkinForm.h"

class QCheckBox;
class QRadioButton;

class TDvdLoadDialog : public TSkinForm {
    Q_OBJECT
public:
    explicit TDvdLoadDialog(QWidget* parent = nullptr);

    bool AllTitles() const;

private:
    void OnOkClicked();

    QRadioButton* mainMovieRadio_;
    QRadioButton* allTitlesRadio_;
    QCheckBox* dontShowCheck_;
};
