// The output settings dialog: overrides the profile's values for every task of the list at
// once. The boxes hold no copy of the values: every change is written into the tasks.
#pragma once

#include <QList>
#include <QMap>

#include "MyType.h"
#include "SkinForm.h"

class QCheckBox;
class QComboBox;
class QLabel;
class TGlimButton;

class TForm_Set : public TSkinForm {
    Q_OBJECT
public:
    explicit TForm_Set(QWidget* parent = nullptr);

    QComboBox* Video_size1;
    QComboBox* Video_Encoder;
    QComboBox* video_quality1;
    QCheckBox* VBR_CHECK;
    QComboBox* Vbr_value;
    QComboBox* Video_FrameRate;
    QComboBox* AspectRatio;
    QComboBox* Channels;
    QComboBox* Audio_Encoder;
    QComboBox* audio_quality1;
    QComboBox* Audio_SampleRate;
    QComboBox* Audio_Volume;
    QComboBox* Norm;
    QCheckBox* Deinterlace_check;
    QCheckBox* Join_check;         // never shown
    QComboBox* Subtitle_item;      // never shown
    QComboBox* audiochannels_item; // never shown
    TGlimButton* ok_button;
    TGlimButton* cancel_button;
    TGlimButton* DEFAULT_BUTTON;
    TGlimButton* SAVE_BUTTON;
    TGlimButton* close_button;

    // Set while a routine fills the boxes: the change handlers then do nothing.
    bool Filling = false;
    bool Changed() const { return FChanged; }

    // Fills the choice boxes from profile's lists and selects the task's values (the first
    // item when a value is not offered). An empty encoder value of the task becomes "-1".
    void FillBoxes(const TFormat& profile, TDVDItem& task);

    void Video_size1Change(); // applies the boxes to every task
    void VBR_CHECKClick();
    void Vbr_valueChange();
    void Deinterlace_checkClick();
    void Join_checkClick();
    void Subtitle_itemChange();
    void audiochannels_itemChange();
    void DEFAULT_BUTTONClick();
    void SAVE_BUTTONClick();
    void ok_buttonClick();
    void cancel_buttonClick();

    void reject() override; // the close button and Escape act as Cancel

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // What a task's output settings were when the dialog opened, for Cancel.
    struct TTaskSnapshot {
        TDVDItem* task;
        int OutWidth, OutHeight, OutChannels, OutNorm, OutVolume;
        qint64 OutVideoBitrate, OutSampleRate, OutAudioBitrate;
        double OutFrameRate;
        QString OutVideoEncoder, OutAudioEncoder, OutAspect, OutSizeText;
        int AudioIndex, SubtitleIndex;
        bool MergeAll;
    };
    void FormActivate();
    void ApplyBoxesTo(TDVDItem& task, bool merged, bool dvdMode);
    void Remember();
    void RestoreRemembered();
    QList<QComboBox*> Boxes() const;
    QList<QCheckBox*> Checks() const;
    TDVDItem* SelectedTask() const;

    bool FChanged = false;
    bool FActive = false;
    QMap<QComboBox*, int> FRememberedItems;
    QMap<QCheckBox*, bool> FRememberedChecks;
    std::vector<TTaskSnapshot> FRememberedTasks;
};

// The program's one TForm_Set, made on first use and kept until the program ends.
TForm_Set& Form_Set();
