// The options dialog: the action after a run, the completion sound, how many conversions run
// at once, the encoder's cores and priority, the download limit and the automatic update
// check. Every change is stored at once in Se001.ini (no apply step); Cancel puts back what
// was stored when the dialog opened.
//
// Main thread only.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <vector>

#include "controls/SkinForm.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;
class QStackedWidget;
class TAppHost;
class TGlimButton;
class TGlimButton_trun;
struct TSettingKey;

class TOptionsDialog : public TSkinForm {
    Q_OBJECT
public:
    // processors: the core counts offered ("1" .. processors); 0 asks the system.
    explicit TOptionsDialog(TAppHost& host, QWidget* parent = nullptr, int processors = 0);

    static constexpr int kPageCount = 4;
    void ShowPage(int page);
    int Page() const;

    // OK: everything is stored already.
    void Confirm();
    // Cancel (and the close button): what was stored when the dialog opened comes back.
    void Cancel();
    void reject() override { Cancel(); }
    // Default: the usual values (the core count and the download limit stay).
    void Defaults();

    // Asks for a completion sound (the browse button); tests replace it. Empty: cancelled.
    std::function<QString(const QString& current)> ChooseSoundFile;

    // True when the file starts like a WAV file ("RIFF" … "WAVE").
    static bool IsWaveFile(const QString& path);

signals:
    // "Check Now": the update check should run and say what it found.
    void CheckNowRequested();
    // The after-conversion action changed (the main window's menu follows).
    void DoneActionChanged(int index);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void CreatePages();
    QWidget* CreateGeneralPage();
    QWidget* CreatePerformancePage();
    QWidget* CreateDownloadPage();
    QWidget* CreateUpdatePage();
    void ReadSettings();
    void Remember();
    void BrowseSound();
    void SetSoundFile(const QString& path);
    void Store(const TSettingKey& key, const QString& value);
    void Store(const TSettingKey& key, int value);
    void FollowSound();
    void FollowUpdate();

    TAppHost& host_;
    int processors_;
    bool loading_ = false; // controls are being set from the file: nothing is written
    QStackedWidget* pages_;
    std::vector<TGlimButton_trun*> pageButtons_;
    QComboBox* doneActionBox_;
    QCheckBox* soundCheck_;
    QLineEdit* soundFileEdit_;
    TGlimButton* soundBrowseButton_;
    QComboBox* batchBox_;
    QComboBox* coreBox_;
    QComboBox* chunksBox_;
    QRadioButton* priorityButtons_[6];
    QComboBox* downloadBox_;
    QCheckBox* updateCheck_;
    QComboBox* intervalBox_;
    TGlimButton* checkNowButton_;
    QCheckBox* dvdTipCheck_; // kept for the DVD import's tip; its page is not shown

    // What was stored when the dialog opened: each key's text (absent: not stored), the
    // whole file, and the after-conversion action.
    struct TStored {
        const TSettingKey* key;
        bool stored;
        QString text;
    };
    std::vector<TStored> remembered_;
    QByteArray rememberedFile_;
    bool fileExisted_ = false;
    int rememberedDoneAction_ = 0;
};
