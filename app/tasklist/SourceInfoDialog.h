// Facts about one task's source file in read-only boxes, read again from the file each time
// the dialog is activated.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "controls/SkinForm.h"

class QLineEdit;

namespace ravel {
class TFFDecoder;
}

// The text after the first occurrence of key in the decoder's information text, up to (not
// including) the next "," or "\r", looking at most lookahead characters past the key; empty
// when the key does not occur.
QString InfoValue(const QString& text, const QString& key, int lookahead = 51);
// A codec's short name from the description after key ("Video: ", "Audio: "): up to the next
// "," within 51 characters, cut at its first blank.
QString InfoCodec(const QString& text, const QString& key);
// A number with at most two decimals and no trailing zeros or leading zero ("25", "29.97",
// ".5"; 0 gives "").
QString TwoDecimals(double value);
// A creation time as the dialog shows it: "yyyy-MM-dd,hh:mm:ss".
QString CreatedText(const class QDateTime& time);

class TSourceInfoDialog : public TSkinForm {
    Q_OBJECT
public:
    // sourcePath names the file to describe each time the dialog is activated (the main
    // list's current task, or the downloads window's selection).
    explicit TSourceInfoDialog(std::function<QString()> sourcePath, QWidget* parent = nullptr);
    ~TSourceInfoDialog() override;

    // Opens a folder with the desktop's handler; tests replace it.
    std::function<void(const QString& folder)> OpenFolder;
    // Fills the boxes from path; false (boxes untouched) when the file cannot be opened.
    bool ShowFileFacts(const QString& path);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void OnActivated();
    void QueueActivation();
    void OpenSourceFolder();

    std::function<QString()> sourcePath_;
    std::unique_ptr<ravel::TFFDecoder> decoder_;
    bool activationPending_ = false;
    QLineEdit* nameEdit_;
    QLineEdit* durationEdit_;
    QLineEdit* bitrateEdit_;
    QLineEdit* folderEdit_;
    QLineEdit* sizeEdit_;
    QLineEdit* createdEdit_;
    QLineEdit* videoCodecEdit_;
    QLineEdit* resolutionEdit_;
    QLineEdit* frameRateEdit_;
    QLineEdit* audioCodecEdit_;
    QLineEdit* audioBitrateEdit_;
    QLineEdit* sampleRateEdit_;
    QLineEdit* channelsEdit_;
};
