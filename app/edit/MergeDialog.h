// The merge dialog: the checked tasks as clip tiles, numbered groups of clips in playing
// order, and on OK one joined task per group of two clips or more (its parts are the clips'
// tasks, which the conversion joins into one output). The arrangement is kept between
// showings by the opener; Cancel drops the changes.
//
// Main thread only.
#pragma once

#include <QImage>

#include "controls/SkinForm.h"
#include "edit/MergeCanvas.h"

class TAppHost;
class TGlimButton;

class TMergeDialog : public TSkinForm {
    Q_OBJECT
public:
    // saved: the arrangement of the last OK, which the opener keeps; OK replaces it.
    TMergeDialog(TAppHost& host, TMergeLayout& saved, QWidget* parent = nullptr);

    TMergeCanvas& Canvas() { return *canvas_; }
    bool Changed() const { return changed_; }

    // OK: the groups become joined tasks.
    void Confirm();
    // Cancel and the close button: asks first when the arrangement changed.
    void reject() override;

    // The joined task's thumbnail.
    static QImage MergeIcon();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Activate();
    void UpdateButtons();
    TGlimButton* CommandButton(const char* name, const QString& caption, const QString& tip, QRect at);
    void Run(void (TMergeLayout::*command)());
    void Scroll(bool (TMergeLayout::*command)(int), int step);

    TAppHost& host_;
    TMergeLayout& saved_;
    TMergeCanvas* canvas_;
    TGlimButton* mergeButton_;
    TGlimButton* splitButton_;
    TGlimButton* removeButton_;
    TGlimButton* addButton_;
    TGlimButton* previousButton_;
    TGlimButton* nextButton_;
    TGlimButton* rowsUpButton_;
    TGlimButton* rowsDownButton_;
    TGlimButton* groupsUpButton_;
    TGlimButton* groupsDownButton_;
    TGlimButton* clipsLeftButton_;
    TGlimButton* clipsRightButton_;
    bool changed_ = false;
};
