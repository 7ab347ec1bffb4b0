/*
 * Shows the facts of one source file in read-only boxes, taken from the decoder's description
 * text, its stream records and the file system. Being shown or activated queues one delayed
 * OnActivated, which asks sourcePath_ for the current path and lets ShowFileFacts fill the boxes;
 * the dialog rejects itself when there is no path or the file cannot be read. The free functions
 * at the top cut values out of the description text and format numbers and times. The folder box
 * also serves as the state that OpenSourceFolder reads.
 */
#include "tasklist/SourceInfoDialog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <exception>

#include "controls/GlimButton.h"
#include "controls/GlimLabel.h"
#include "controls/Skin.h"
#include "controls/Theme.h"
#include "platform/ShellOpen.h"
#include "ravel/FFDecode.h"

// Takes at most lookahead characters after the first occurrence of key and cuts them at the first
// comma or CR. With the key "Duration: ", the text "Duration: 00:01:02.50, start" gives
// "00:01:02.50". The key has to include its trailing blank, or the value starts with it. A missing
// key gives an empty string.
QString InfoValue(const QString& text, const QString& key, int lookahead) {
    const qsizetype at = text.indexOf(key);
    if (at < 0)
        return {};
    QString value = text.mid(at + key.size(), lookahead);
    const qsizetype end = value.indexOf(QRegularExpression(QStringLiteral("[,\r]")));
    if (end >= 0)
        value.truncate(end);
    return value;
}

// Cuts at the first comma, then at the first blank, so that only the codec's short name is left:
// "h264 (High), yuv420p" becomes "h264 (High)" and then "h264". Only the first stream with this
// key in the text is seen.
QString InfoCodec(const QString& text, const QString& key) {
    const qsizetype at = text.indexOf(key);
    if (at < 0)
        return {};
    QString value = text.mid(at + key.size(), 51);
    value.truncate(value.indexOf(',') < 0 ? value.size() : value.indexOf(','));
    const qsizetype blank = value.indexOf(' ');
    return blank < 0 ? value : value.left(blank);
}

// Rounds to two decimals, then drops trailing zeros and the zero before the point: 25 gives "25",
// 23.976 gives "23.98", 0.5 gives ".5" and -0.5 gives "-.5". Zero gives an empty string.
QString TwoDecimals(double value) {
    QString s = QString::number(value, 'f', 2);
    // Zeros are stripped only behind a decimal point; without this check a whole "100" would
    // shrink to "1".
    if (s.contains('.')) {
        while (s.endsWith('0'))
            s.chop(1);
        if (s.endsWith('.'))
            s.chop(1);
    }
    if (s.startsWith(QLatin1String("0.")))
        s.remove(0, 1);
    else if (s.startsWith(QLatin1String("-0.")))
        s.remove(1, 1);
    return s == QLatin1String("0") || s == QLatin1String("-0") ? QString() : s;
}

// The hours run from 00 to 23, because the format has no AM/PM mark.
QString CreatedText(const QDateTime& time) {
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd,hh:mm:ss"));
}

namespace {

// One line of the form. The width is that of the box when it starts at x 92, so 333 ends at 425;
// the location's 297 ends at 389 and leaves room for the folder button at 395.
struct TRow {
    const char* caption;
    int y;
    int width;
};
// Caption and box rows, top to bottom; the boxes stand at x 92.
constexpr TRow kRows[13] = {
    {"Name :", 56, 333},      {"Duration :", 83, 333},    {"Bit Rate :", 111, 333},
    {"Location :", 139, 297}, {"File Size :", 167, 333},  {"Created :", 195, 333},
    {"Encoder :", 264, 333},  {"Resolution :", 292, 333}, {"Frame Rate :", 320, 333},
    {"Encoder :", 388, 333},  {"Bit Rate :", 416, 333},   {"Sample Rate :", 444, 333},
    {"Channels :", 472, 333},
};

// The folder button's strip when the skin has none: rest, hover, pressed, disabled.
QPixmap FolderStrip() {
    // Four faces of 30 by 23 side by side, the size the folder button is given in the constructor.
    QPixmap strip(120, 23);
    strip.fill(Qt::transparent);
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor faces[4] = {theme::Raised, theme::RaisedHover, theme::RaisedDown, theme::Subtle};
    for (int i = 0; i < 4; ++i) {
        // The half-pixel offset puts the one-pixel outline on whole pixels. The second face runs
        // from 30.5 to 59.5, so neighbouring outlines do not touch the same column.
        const QRectF r(i * 30 + 0.5, 0.5, 29, 22);
        p.setPen(QPen(i == 1 || i == 2 ? theme::Accent : theme::Border, 1));
        p.setBrush(faces[i]);
        p.drawRoundedRect(r, 4, 4);
        const QColor ink = i == 3 ? theme::TextDisabled : theme::Accent;
        QPainterPath folder;
        const qreal x = i * 30 + 8, y = 6;
        folder.moveTo(x, y + 1);
        folder.lineTo(x + 5, y + 1);
        folder.lineTo(x + 6.5, y + 2.5);
        folder.lineTo(x + 14, y + 2.5);
        folder.lineTo(x + 14, y + 11);
        folder.lineTo(x, y + 11);
        folder.closeSubpath();
        p.setPen(QPen(ink, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(folder);
        p.drawLine(QPointF(x, y + 4.5), QPointF(x + 14, y + 4.5));
    }
    return strip;
}

// The text is a fallback for a skin without this picture.
TGlimButton* PictureButton(QWidget* parent, const QString& picture, const QString& text, int x, int y) {
    auto* b = new TGlimButton(parent);
    b->setGeometry(x, y, 80, 23);
    b->setPicture(SkinPicture(picture));
    if (b->Picture().isNull())
        b->setMYText(text);
    // Set once more after the picture and text, so the button ends up 80 by 23 whatever those
    // calls did to its size.
    b->setGeometry(x, y, 80, 23);
    return b;
}

} // namespace

// Keeps the function rather than a path: it is called anew at each activation, so the boxes follow
// whatever source it returns then.
TSourceInfoDialog::TSourceInfoDialog(std::function<QString()> sourcePath, QWidget* parent)
    : TSkinForm(parent, "TForm_INFO", 450, 555, 11, true), sourcePath_(std::move(sourcePath)),
      decoder_(std::make_unique<ravel::TFFDecoder>()) {
    setObjectName(QStringLiteral("sourceInfoDialog"));
    setWindowTitle("Source File Information");
    setDragBand(20);
    AddCloseButton("TForm_INFO.Close", 417, 1);

    // This list, boxNames and kRows run in parallel, and index i must mean the same row in all
    // three. A new row has to be added at the same place in each, and the count of 13 changed with
    // them.
    QLineEdit** boxes[13] = {&nameEdit_,      &durationEdit_,   &bitrateEdit_,      &folderEdit_,
                             &sizeEdit_,      &createdEdit_,    &videoCodecEdit_,   &resolutionEdit_,
                             &frameRateEdit_, &audioCodecEdit_, &audioBitrateEdit_, &sampleRateEdit_,
                             &channelsEdit_};
    const char* boxNames[13] = {"nameEdit",      "durationEdit",   "bitrateEdit",      "folderEdit",
                                "sizeEdit",      "createdEdit",    "videoCodecEdit",   "resolutionEdit",
                                "frameRateEdit", "audioCodecEdit", "audioBitrateEdit", "sampleRateEdit",
                                "channelsEdit"};
    // The captions are in the window's own text size; the boxes start after the longest
    // and keep their right edges.
    const QFont captionFont = theme::UiFont(12);
    const QFontMetrics metrics(captionFont);
    int widest = 0;
    for (const TRow& row : kRows)
        widest = std::max(widest, metrics.horizontalAdvance(QString::fromLatin1(row.caption)));
    // With a widest caption of 80 pixels the boxes start at 24 + 80 + 6 = 110 instead of 92. Their
    // width shrinks by the same 18 pixels below, from 333 to 315, so the right edge stays at 425.
    const int boxX = std::max(92, 24 + widest + 6);
    for (int i = 0; i < 13; ++i) {
        auto* caption = new TGlimLabel(kRows[i].caption, this);
        caption->setObjectName(QStringLiteral("caption%1").arg(i));
        caption->setGeometry(24, kRows[i].y, boxX - 24, 21);
        caption->setFont(captionFont);
        caption->setFontColor(theme::TextDim);
        caption->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
        auto* box = new QLineEdit(this);
        box->setObjectName(QLatin1String(boxNames[i]));
        box->setReadOnly(true);
        box->setFocusPolicy(Qt::ClickFocus); // no focus frame on the first box when shown
        box->setGeometry(boxX, kRows[i].y, kRows[i].width - (boxX - 92), 21);
        box->setFont(theme::UiFont(12));
        *boxes[i] = box;
    }
    // Section headings over the video and the audio rows.
    const struct {
        const char* text;
        int y;
    } sections[] = {{"Video", 234}, {"Audio", 358}};
    for (const auto& s : sections) {
        auto* heading = new TGlimLabel(s.text, this);
        heading->setGeometry(24, s.y, 60, 18);
        heading->setFont(theme::UiFont(12, true));
        heading->setFontColor(theme::Accent);
        auto* rule = new QFrame(this);
        // Nine pixels down is the middle of the 18-pixel heading, and 72 + 353 ends the line at
        // 425 like the boxes.
        rule->setGeometry(72, s.y + 9, 353, 1);
        // The line is the frame's own background, one pixel high; without automatic filling the
        // palette colour set below would not be painted.
        rule->setAutoFillBackground(true);
        QPalette pal = rule->palette();
        pal.setColor(QPalette::Window, theme::Border);
        rule->setPalette(pal);
    }

    auto* openFolder = new TGlimButton(this);
    openFolder->setObjectName("openFolderButton");
    const QPixmap folder = SkinPicture("TForm_INFO.GlimButton1");
    openFolder->setPicture(folder.isNull() ? FolderStrip() : folder);
    openFolder->setGeometry(395, 136, 30, 23);
    openFolder->setToolTip("Open the folder");
    connect(openFolder, &TGlimButton::OnClick, this, [this] { OpenSourceFolder(); });

    TGlimButton* ok = PictureButton(this, "TForm_INFO.OK_BUTTON", "OK", 268, 522);
    TGlimButton* cancel = PictureButton(this, "TForm_INFO.CANCEL_BUTTON", "Cancel", 357, 522);
    ok->setObjectName("okButton");
    cancel->setObjectName("cancelButton");
    connect(ok, &TGlimButton::OnClick, this, [this] { accept(); });
    connect(cancel, &TGlimButton::OnClick, this, [this] { reject(); });

    OpenFolder = [](const QString& folder) { platform::ShellOpen(folder); };
}

TSourceInfoDialog::~TSourceInfoDialog() = default;

void TSourceInfoDialog::showEvent(QShowEvent* event) {
    TSkinForm::showEvent(event);
    QueueActivation();
}

// The event also comes when the window loses activation; the second test leaves only the gain.
// Returning to the open dialog therefore reads the file again.
void TSourceInfoDialog::changeEvent(QEvent* event) {
    TSkinForm::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        QueueActivation();
}

// Showing and the activation that follows it read the file once.
void TSourceInfoDialog::QueueActivation() {
    if (activationPending_)
        return;
    activationPending_ = true;
    // A zero timer fires once control is back in the event loop, so requests made until then fall
    // together into one. With this as its context it is dropped if the dialog is destroyed first.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the call, because OnActivated processes events and an activation arriving
        // there must be able to queue another reading.
        activationPending_ = false;
        if (isVisible())
            OnActivated();
    });
}

void TSourceInfoDialog::OnActivated() {
    // Lets the window paint before the file is read, which blocks this thread. The events may also
    // close the dialog, hence the second test of isVisible().
    QCoreApplication::processEvents();
    if (!isVisible())
        return;
    const QString path = sourcePath_ ? sourcePath_() : QString();
    if (path.isEmpty() || !ShowFileFacts(path))
        reject();
}

// False when the decoder cannot open the file or throws. No box is written before the reading has
// succeeded, so a failure leaves the earlier contents.
bool TSourceInfoDialog::ShowFileFacts(const QString& path) {
    QString text;
    ravel::TVideoStreamInfo video;
    ravel::TAudioStreamInfo audio;
    try {
        if (!decoder_->LoadFile(path.toStdString())) {
            decoder_->CloseFile();
            return false;
        }
        text = QString::fromStdString(decoder_->FileInfoText());
        decoder_->GetVideoStreamInfo(-1, video);
        decoder_->GetAudioStreamInfo(-1, audio);
    } catch (const std::exception& e) {
        qWarning("source information of %s: %s", qPrintable(path), e.what());
        decoder_->CloseFile();
        return false;
    }

    const QString full = InfoValue(text, QStringLiteral("File Name: "), 256);
    // The folder keeps its final slash. Without a slash the index is -1, so the whole text becomes
    // the name and the folder stays empty, which turns OpenSourceFolder into a no-op.
    const qsizetype slash = full.lastIndexOf('/');
    nameEdit_->setText(full.mid(slash + 1));
    folderEdit_->setText(full.left(slash + 1));
    durationEdit_->setText(InfoValue(text, QStringLiteral("Duration: ")));
    // The stream's own rate is used only between 1000 and 5000000 bit/s, both excluded: 2500000
    // shows as "2500 kbps". Otherwise the rate in the description text is shown as it stands
    // there.
    if (video.BitRate > 1000 && video.BitRate < 5000000)
        bitrateEdit_->setText(QString::number(video.BitRate / 1000) + " kbps");
    else
        bitrateEdit_->setText(InfoValue(text, QStringLiteral("bitrate: ")));
    sizeEdit_->setText(InfoValue(text, QStringLiteral("File Size: ")));
    const QFileInfo file(path);
    // Not every file system records a creation time; birthTime() is then invalid and the last
    // change is shown instead.
    const QDateTime born = file.birthTime();
    createdEdit_->setText(CreatedText(born.isValid() ? born : file.lastModified()));

    videoCodecEdit_->setText(InfoCodec(text, QStringLiteral("Video: ")));
    resolutionEdit_->setText(QStringLiteral("%1 X %2 pixels").arg(video.Width).arg(video.Height));
    // A zero denominator counts as rate 0 instead of being divided by.
    const double fps = video.FrameRate.den ? double(video.FrameRate.num) / video.FrameRate.den : 0.0;
    frameRateEdit_->setText(TwoDecimals(fps) + " fps");

    audioCodecEdit_->setText(InfoCodec(text, QStringLiteral("Audio: ")));
    // Shortest form that still identifies the number: 128000 shows as "128" and 127999 as
    // "127.999". A minus sign in this or the next two numbers marks a value that is not shown, and
    // the box is emptied.
    const QString kbps = QString::number(audio.BitRate / 1000.0, 'g', QLocale::FloatingPointShortest);
    audioBitrateEdit_->setText(kbps.contains('-') ? QString() : kbps + " kbps");
    const QString rate = QString::number(audio.SampleRate);
    sampleRateEdit_->setText(rate.contains('-') ? QString() : rate + " Hz");
    const QString channels = QString::number(audio.Channels);
    channelsEdit_->setText(channels.contains('-') ? QString() : channels);
    // setText() leaves the cursor at the end, which would scroll a long name or folder to its
    // tail; position 0 shows the beginning.
    for (QLineEdit* box : {nameEdit_, folderEdit_})
        box->setCursorPosition(0);
    // The decoder stays open; the next probe closes it.
    return true;
}

void TSourceInfoDialog::OpenSourceFolder() {
    if (!folderEdit_->text().isEmpty() && OpenFolder)
        OpenFolder(folderEdit_->text());
}
