/*
 * Lets the user enter a page address, pick one of the qualities found there and start its
 * download. Analyze locks the input and starts the analysis, which reports back through its
 * Progress and Finished signals; OnAnalysisFinished then fills the quality list and enables the
 * download. StartDownload checks the limits, builds the task with its file path, hands both to the
 * worker and closes the window. The analysis object holds the results between these steps, and the
 * quality list follows the order of its choices.
 */
#include "download/DownloadsWindow.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "controls/ButtonStrips.h"
#include "controls/GlimButton.h"
#include "controls/GlimImage.h"
#include "controls/MYPaintBox.h"
#include "controls/Skin.h"
#include "controls/Theme.h"
#include "core/AppHost.h"
#include "core/TaskList.h"
#include "dialogs/MessageDialog.h"
#include "download/DownloadFolder.h"
#include "download/DownloadWorker.h"

namespace {

const QString kNetworkError = QStringLiteral("Error! Please check your network connection, then try again.");
constexpr int kStripWidth = 345;
constexpr int kStripHeight = 21;

// The skin's picture wins; without one a button strip with the caption is drawn, so the button
// stays readable.
QPixmap Picture(const char* name, const char* caption, bool accent, QSize size = QSize(80, 23)) {
    const QPixmap skin = SkinPicture(QLatin1String(name));
    return skin.isNull() ? CaptionButtonStrip(size, QLatin1String(caption), accent) : skin;
}

// The picture of a video whose page gave none. Without the skin's, a plain frame keeps the
// task list's row whole.
QImage DefaultVideoPicture() {
    QImage picture = SkinPicture(QStringLiteral("TForm_download.Image_video")).toImage();
    if (picture.isNull()) {
        picture = QImage(130, 100, QImage::Format_RGB32);
        picture.fill(theme::Slate);
    }
    return picture;
}

} // namespace

TDownloadsWindow::TDownloadsWindow(TAppHost& host, TDownloadWorker& worker, QWidget* parent)
    : TSkinForm(parent, QStringLiteral("TForm_download"), 600, 425, 9, true), host_(host), worker_(worker) {
    setObjectName(QStringLiteral("downloadsWindow"));
    setWindowTitle(QStringLiteral("Download Video"));
    setDragBand(20);
    setKeyResults(0, 0);
    AddCloseButton(QStringLiteral("TForm_download.Close"), 570, 3);
    // Must be set before the thumbnail view below, which shows it first.
    defaultPicture_ = DefaultVideoPicture();

    auto* caption = new QLabel(QStringLiteral("Add URL:"), this);
    caption->setGeometry(24, 52, 70, 22);
    caption->setFont(theme::UiFont(13));

    addressEdit_ = new QLineEdit(this);
    addressEdit_->setObjectName(QStringLiteral("addressEdit"));
    addressEdit_->setGeometry(96, 50, 390, 26);
    addressEdit_->setFont(theme::UiFont(12));
    addressEdit_->setStyleSheet(SkinStyleSheet());
    // The hint shows in grey while the box is empty.
    addressEdit_->setPlaceholderText(QStringLiteral("Copy and paste URL from browser to here..."));
    // Enter in the box and the Analyze button take the same path, and Analyze itself ignores a
    // call while an analysis runs.
    connect(addressEdit_, &QLineEdit::returnPressed, this, &TDownloadsWindow::Analyze);

    analyzeButton_ = new TGlimButton(this);
    analyzeButton_->setObjectName(QStringLiteral("analyzeButton"));
    analyzeButton_->setPicture(Picture("TForm_download.Analyze", "Analyze", false));
    analyzeButton_->setGeometry(496, 51, 80, 23);
    analyzeButton_->setCursor(Qt::PointingHandCursor);
    connect(analyzeButton_, &TGlimButton::OnClick, this, &TDownloadsWindow::Analyze);

    thumbnailView_ = new TGlimImage(this);
    thumbnailView_->setObjectName(QStringLiteral("thumbnailView"));
    thumbnailView_->setGeometry(24, 96, 130, 100);
    thumbnailView_->setPicture(QPixmap::fromImage(defaultPicture_));

    titleLabel_ = new QLabel(this);
    titleLabel_->setObjectName(QStringLiteral("titleLabel"));
    titleLabel_->setGeometry(172, 96, 404, 22);
    titleLabel_->setFont(theme::UiFont(13, true));
    // The title comes from a web page; as plain text, any tags in it are shown as characters
    // instead of being rendered.
    titleLabel_->setTextFormat(Qt::PlainText);

    qualityLabel_ = new QLabel(QStringLiteral("Video Quality:"), this);
    qualityLabel_->setObjectName(QStringLiteral("qualityLabel"));
    qualityLabel_->setGeometry(172, 132, 96, 22);
    qualityLabel_->setFont(theme::UiFont(13));
    qualityBox_ = new QComboBox(this);
    qualityBox_->setObjectName(QStringLiteral("qualityBox"));
    qualityBox_->setGeometry(272, 130, 304, 26);
    qualityBox_->setFont(theme::UiFont(12));
    qualityBox_->setStyleSheet(SkinStyleSheet());
    // Hidden until an analysis has succeeded, since there is nothing to choose before that.
    qualityLabel_->hide();
    qualityBox_->hide();

    progressStrip_ = new TMYPaintBox(this);
    progressStrip_->setObjectName(QStringLiteral("progressStrip"));
    progressStrip_->setGeometry(24, 380, kStripWidth, kStripHeight);
    connect(progressStrip_, &TMYPaintBox::OnPaint, this,
            [this](TMYPaintBox*, QPainter& p) { PaintProgress(p); });

    downloadButton_ = new TGlimButton(this);
    downloadButton_->setObjectName(QStringLiteral("downloadButton"));
    downloadButton_->setPicture(Picture("TForm_download.Download", "Download", true));
    downloadButton_->setGeometry(496, 379, 80, 23);
    downloadButton_->setCursor(Qt::PointingHandCursor);
    // Enabled only by a successful analysis and disabled again when the next one begins.
    downloadButton_->setEnabled(false);
    connect(downloadButton_, &TGlimButton::OnClick, this, &TDownloadsWindow::StartDownload);

    // The handler only asks for a repaint; PaintProgress reads the percent and status from the
    // analysis when it draws.
    connect(&analysis_, &TVideoPageAnalysis::Progress, this, [this] { progressStrip_->update(); });
    connect(&analysis_, &TVideoPageAnalysis::Finished, this, &TDownloadsWindow::OnAnalysisFinished);
}

TDownloadsWindow::~TDownloadsWindow() {
    analysis_.Abort();
}

// Closing the window also stops a running analysis, so its work does not go on behind a closed
// window.
void TDownloadsWindow::done(int result) {
    analysis_.Abort();
    TSkinForm::done(result);
}

// Covers the address box and the Analyze button together. Each way out of an analysis, including
// an invalid address, has to switch them on again, or the user could not try another address.
void TDownloadsWindow::SetEditing(bool on) {
    analyzeButton_->setEnabled(on);
    addressEdit_->setEnabled(on);
}

void TDownloadsWindow::Analyze() {
    if (analysis_.Running())
        return;
    // The earlier result is cleared before the new start, so an address that is refused leaves no
    // old quality to download. An empty box has index -1, which StartDownload turns away.
    qualityBox_->clear();
    downloadButton_->setEnabled(false);
    SetEditing(false);
    qualityLabel_->hide();
    qualityBox_->hide();
    titleLabel_->clear();
    thumbnailView_->setPicture(QPixmap::fromImage(defaultPicture_));
    // A false return means that no analysis began, so no Finished signal can be relied on to
    // unlock the input; it is done here.
    if (!analysis_.Start(addressEdit_->text())) {
        ShowMessageDialog(QStringLiteral("Invalid URL!"), 0, this);
        SetEditing(true);
        return;
    }
    progressStrip_->update();
}

void TDownloadsWindow::OnAnalysisFinished(bool ok) {
    progressStrip_->update();
    if (!ok) {
        downloadButton_->setEnabled(false);
        // The input is unlocked after the message, so a new analysis is not started from the
        // window while the message is up.
        ShowMessageDialog(kNetworkError, 0, this);
        SetEditing(true);
        return;
    }
    // Added in the order of Choices(), because StartDownload uses the box's index directly as an
    // index into that list.
    for (const TQualityChoice& choice : analysis_.Choices())
        qualityBox_->addItem(choice.Caption);
    // With no choices the index stays -1, and StartDownload then returns without doing anything.
    qualityBox_->setCurrentIndex(0);
    if (analysis_.ThumbnailLoaded())
        thumbnailView_->setPicture(QPixmap::fromImage(analysis_.Thumbnail()));
    titleLabel_->setText(analysis_.Title());
    qualityLabel_->show();
    qualityBox_->show();
    downloadButton_->setEnabled(true);
    if (analysis_.SiteKind() == 2 && !analysis_.ThumbnailNamed())
        ShowMessageDialog(QStringLiteral("Finish."), 0, this);
    SetEditing(true);
}

// The default stands in whenever no thumbnail was loaded, so a new row gets a picture either way.
QImage TDownloadsWindow::RowPicture() const {
    return analysis_.ThumbnailLoaded() ? analysis_.Thumbnail() : defaultPicture_;
}

void TDownloadsWindow::StartDownload() {
    const int index = qualityBox_->currentIndex();
    // Guards the lookup in Choices() below against an empty selection and against an index past
    // its end.
    if (index < 0 || index >= analysis_.Choices().size())
        return;
    // RunningCount covers transfers only: with a limit of 2, one running download and one file
    // being checked still leave room for another.
    if (worker_.RunningCount() >= TDownloadWorker::MaxTasks()) {
        ShowMessageDialog(QStringLiteral("Reached max tasks, please add tasks later."), 0, this);
        return;
    }
    // A copy, so the address and caption used below do not depend on the analysis keeping its
    // list.
    const TQualityChoice choice = analysis_.Choices()[index];
    if (!MakeDownloadFolder()) {
        ShowMessageDialog(
            QStringLiteral("Oops! Can't create download folder!\r\rSolutions:\r1. If your current "
                           "account is not administrator account, please logged \r    in as "
                           "administrator and try again.\r2. Please check your disk Space."),
            0, this);
        return;
    }
    const TTaskList& tasks = host_.Tasks().Items();
    // Rows completed earlier are found as well, because the worker carries DownloadUrl over into
    // the finished task. Another quality of the same video passes when its address differs.
    if (std::any_of(tasks.begin(), tasks.end(),
                    [&](const auto& t) { return t->DownloadUrl == choice.Address; })) {
        ShowMessageDialog(QStringLiteral("The download task has been completed or in progress, please choose "
                                         "another resolution or input a new download link."),
                          0, this);
        return;
    }
    // The caption and the title come from the web: only a plain extension and a plain name
    // are taken, and the file never replaces another.
    const QString ext = ExtensionFromCaption(choice.Caption);
    // The index keeps the qualities of one title apart: title "Clip" at index 2 with extension
    // "mp4" gives Clip2.mp4, or Clip2_(new_1).mp4 when that is taken. TakenPaths is needed because
    // a running download's final name is not on disk yet.
    const QString path = FreeDownloadPath(DownloadFolder(), analysis_.Title() + QString::number(index), ext,
                                          worker_.TakenPaths());
    // No path inside the folder could be formed; the window stays open and nothing is added.
    if (path.isEmpty())
        return;

    auto task = std::make_unique<TTask>();
    // Taken from the final path, so a "_(new_1)" added for uniqueness appears in the output name
    // too.
    task->OutputName = QFileInfo(path).completeBaseName();
    task->OutputNameW = task->OutputName;
    task->Checked = false;
    task->Downloading = true;
    task->DownloadUrl = choice.Address;
    task->PageUrl = addressEdit_->text().trimmed();
    task->SrcExt = ext;
    // A deep copy, so the row shares no pixels with the analysis or with the default picture.
    task->Thumbnail = RowPicture().copy();
    // The task is moved into the worker, which appends it to the list, so it must not be used
    // after this call.
    worker_.Start(std::move(task), QUrl(choice.Address), path);
    accept();
}

void TDownloadsWindow::PaintProgress(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(QRect(0, 0, kStripWidth, kStripHeight), theme::Window);
    QPainterPath frame;
    frame.addRoundedRect(QRectF(0.5, 0.5, kStripWidth - 1, kStripHeight - 1), 4, 4);
    p.fillPath(frame, theme::Subtle);
    const int percent = std::clamp(analysis_.Percent(), 0, 100);
    // The strip is 345 pixels wide, so one percent is 3.45 pixels: 40 percent end at 138 and 100
    // at the full 345. Only 0 percent draws no bar, as 1 percent already rounds to 3.
    const int right = int(std::lround(percent * 3.45));
    if (right > 1) {
        QPainterPath bar;
        bar.addRoundedRect(QRectF(1, 1, right - 1, kStripHeight - 2), 3, 3);
        p.fillPath(bar, theme::AccentSoft.darker(108));
    }
    // Drawn last so that the status stays readable on top of the bar.
    p.setFont(theme::UiFont(12));
    p.setPen(theme::Text);
    p.drawText(QRect(2, 2, 341, 18), Qt::AlignCenter, analysis_.Status());
}
