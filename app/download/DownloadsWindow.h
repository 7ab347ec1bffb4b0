// The add-download dialog: the user pastes a video page's address, Analyze asks the link
// service which versions of the video exist, and Download starts the chosen one as a new
// row of the task list (the download worker fetches it). The opener owns it.
//
// Main thread only.
#pragma once

#include <QImage>

#include "controls/SkinForm.h"
#include "download/VideoPageAnalysis.h"

class QComboBox;
class QLabel;
class QLineEdit;
class TAppHost;
class TDownloadWorker;
class TGlimButton;
class TGlimImage;
class TMYPaintBox;

class TDownloadsWindow : public TSkinForm {
    Q_OBJECT
public:
    TDownloadsWindow(TAppHost& host, TDownloadWorker& worker, QWidget* parent = nullptr);
    ~TDownloadsWindow() override;

    TVideoPageAnalysis& Analysis() { return analysis_; }

    // The Analyze and Download buttons' work.
    void Analyze();
    void StartDownload();

protected:
    void done(int result) override;

private:
    void SetEditing(bool on);
    void OnAnalysisFinished(bool ok);
    void PaintProgress(QPainter& p);
    QImage RowPicture() const;

    TAppHost& host_;
    TDownloadWorker& worker_;
    TVideoPageAnalysis analysis_;
    QImage defaultPicture_;
    QLineEdit* addressEdit_;
    TGlimButton* analyzeButton_;
    TGlimButton* downloadButton_;
    QLabel* qualityLabel_;
    QComboBox* qualityBox_;
    QLabel* titleLabel_;
    TGlimImage* thumbnailView_;
    TMYPaintBox* progressStrip_;
};
