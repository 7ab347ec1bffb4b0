// Facts about one task's source file in read-only boxes, read again from the file each time
// the dialog is activated.
#pragma once

#include <QString>
#include <functional>
#include <memory>

#include "SkinForm.h"

class QLineEdit;
class TGlimButton;
class TGlimLabel;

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

class TForm_INFO : public TSkinForm {
    Q_OBJECT
public:
    explicit TForm_INFO(QWidget* parent = nullptr);
    ~TForm_INFO() override;

    TGlimButton* close_button;
    TGlimLabel* Caption[13];
    QLineEdit* Edit1;         // name
    QLineEdit* Edit2;         // duration
    QLineEdit* Edit3;         // bit rate
    QLineEdit* edit4;         // folder
    QLineEdit* edit5;         // size
    QLineEdit* edit6;         // created
    QLineEdit* edit7;         // video encoder
    QLineEdit* edit8;         // resolution
    QLineEdit* edit9;         // frame rate
    QLineEdit* edit10;        // audio encoder
    QLineEdit* edit11;        // audio bit rate
    QLineEdit* edit12;        // sample rate
    QLineEdit* edit13;        // channels
    TGlimButton* GlimButton1; // opens the folder
    TGlimButton* GlimButton2;
    TGlimButton* GlimButton3;

    // The download manager's selected file while that window shows; unset or empty: the main
    // list's current task.
    std::function<QString()> DownloadSelection;
    // Opens a folder with the desktop's handler; tests replace it.
    std::function<void(const QString& folder)> OpenFolder;

    // Fills the boxes from path; false (boxes untouched) when the file cannot be opened.
    bool ShowFileFacts(const QString& path);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void FormActivate();
    void QueueActivate();
    void GlimButton1Click();

    std::unique_ptr<ravel::TFFDecoder> FDecoder;
    bool FActivatePending = false;
};

// The program's one TForm_INFO, made on first use and kept until the program ends.
TForm_INFO& Form_INFO();
