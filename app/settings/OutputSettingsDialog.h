// The output settings dialog: overrides the profile's values for every task of the list at
// once. The boxes hold no copy of the values: every change is written into the tasks, and
// the check boxes and lists that are not per task into the host's conversion choices.
#pragma once

#include <QList>
#include <QMap>

#include "controls/SkinForm.h"
#include "core/OutputSettings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class TAppHost;
class TGlimButton;
struct TProfile;
struct TTask;

class TOutputSettingsDialog : public TSkinForm {
    Q_OBJECT
public:
    explicit TOutputSettingsDialog(TAppHost& host, QWidget* parent = nullptr);

    bool Changed() const { return changed_; }

    // Fills the choice boxes from profile's lists and selects the task's values (the first
    // item when a value is not offered). An empty encoder value of the task becomes "-1".
    void FillBoxes(const TProfile& profile, TTask& task);

    void reject() override; // the close button and Escape act as Cancel

signals:
    // A box changed: there is something to convert again.
    void SettingsChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // What a task's output settings were when the dialog opened, for Cancel.
    struct TTaskSnapshot {
        TTask* task;
        TOutputSettings Out;
        QString OutAspect, OutSizeText;
        int OutVolume, AudioIndex, SubtitleIndex;
    };
    void OnBoxChanged(); // applies the boxes to every task
    void OnVbrToggled();
    void OnVbrQualityChanged();
    void OnDeinterlaceToggled();
    void OnMergeToggled();
    void OnSubtitleChanged();
    void OnAudioTrackChanged();
    void RestoreProfileDefaults();
    void SaveAsCustomProfile();
    void OnOk();
    void OnCancel();
    void OnActivated();
    void ApplyBoxesTo(TTask& task, bool merged, bool dvdMode);
    // The quality and speed lists of the encoder the boxes now lead to, keeping the choices
    // that still exist; the two-pass check only where it can apply.
    void FillEncoderChoices(const TOutputSettings& out);
    void UpdateEncodingControls();
    void ShowEstimate();
    void RememberState();
    void RestoreState();
    QList<QComboBox*> Boxes() const;
    QList<QCheckBox*> Checks() const;
    TTask* SelectedTask() const;

    TAppHost& host_;
    QComboBox* sizeBox_;
    QComboBox* videoEncoderBox_;
    QComboBox* videoBitrateBox_;
    QCheckBox* vbrCheck_;
    QComboBox* vbrQualityBox_;
    QComboBox* frameRateBox_;
    QComboBox* aspectBox_;
    QComboBox* channelsBox_;
    QComboBox* audioEncoderBox_;
    QComboBox* audioBitrateBox_;
    QComboBox* sampleRateBox_;
    QComboBox* volumeBox_;
    QComboBox* normBox_;
    QComboBox* qualityBox_;      // "Bit rate", then the encoder's quality values (item data)
    QComboBox* speedBox_;        // "Default", then the encoder's speed items
    QComboBox* audioTracksBox_;  // "Chosen track", "All tracks"
    QComboBox* audioQualityBox_; // "Bit rate", then Vorbis qualities (item data)
    QComboBox* subtitleModeBox_; // "Draw into picture", "As a track"
    QCheckBox* twoPassCheck_;
    QCheckBox* audioCopyCheck_;
    QCheckBox* chaptersCheck_;
    QLabel* estimateLabel_;
    int qualityFamily_ = -1; // the encoder family the quality and speed lists were filled for
    QCheckBox* deinterlaceCheck_;
    QCheckBox* mergeCheck_;    // never shown
    QComboBox* subtitleBox_;   // never shown
    QComboBox* audioTrackBox_; // never shown
    TGlimButton* okButton_;
    TGlimButton* cancelButton_;
    TGlimButton* defaultButton_;
    TGlimButton* saveButton_;
    TGlimButton* closeButton_;

    // Set while a routine fills the boxes: the change handlers then leave the tasks alone.
    bool filling_ = false;
    bool changed_ = false;
    bool active_ = false;
    QMap<QComboBox*, int> rememberedItems_;
    QMap<QCheckBox*, bool> rememberedChecks_;
    std::vector<TTaskSnapshot> rememberedTasks_;
    bool rememberedMergeAll_ = false;
};
