/*
 * Fills a read-only dialog with the facts of one media file, taken from the decoder's text report,
 * its video and audio stream records and the file system. Showing or activating the window queues
 * a single deferred read, which picks the path, loads the file and writes the boxes, or rejects
 * the dialog when there is no path or the load fails. The text helpers at the top cut values out
 * of the report and format numbers; the constructor lays out captions and boxes from one row
 * table. The decoder belongs to the form and is reused from one read to the next.
 */
#include "Form_INFO.h"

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

#include "Form_downloadfile.h"
#include "GlimButton.h"
#include "GlimLabel.h"
#include "MyType.h"
#include "Ostrelin.h"
#include "ShellOpen.h"
#include "Skin.h"
#include "Theme.h"
#include "ravel/FFDecode.h"

// Takes at most lookahead characters after the first occurrence of key and cuts them at the first
// comma or carriage return. Without either, the whole window comes back; a missing key gives an
// empty string.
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

// Cuts at the first comma and then at the first blank, so "Video: h264 (High), yuv420p" gives
// "h264" for the key "Video: ". Empty when the key is absent.
QString InfoCodec(const QString& text, const QString& key) {
    const qsizetype at = text.indexOf(key);
    if (at < 0)
        return {};
    QString value = text.mid(at + key.size(), 51);
    value.truncate(value.indexOf(',') < 0 ? value.size() : value.indexOf(','));
    const qsizetype blank = value.indexOf(' ');
    return blank < 0 ? value : value.left(blank);
}

// Rounds to two places, then drops trailing zeros, a bare point and the zero before the point: 25
// gives "25", 29.970 gives "29.97", 0.5 gives ".5". A value that rounds to zero gives an empty
// string.
QString TwoDecimals(double value) {
    QString s = QString::number(value, 'f', 2);
    if (s.contains('.')) {
        // The point stops this loop, so 100.00 shrinks to "100." and keeps the zeros of its whole
        // part.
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

QString CreatedText(const QDateTime& time) {
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd,hh:mm:ss"));
}

namespace {

// Entry i of the table pairs with entry i of the constructor's boxes array. Reordering one without
// the other puts values beside the wrong captions.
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
    QPixmap strip(120, 23);
    strip.fill(Qt::transparent);
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor faces[4] = {theme::Raised, theme::RaisedHover, theme::RaisedDown, theme::Subtle};
    for (int i = 0; i < 4; ++i) {
        // Each state has a cell 30 pixels wide. The half-pixel offset centres the one-pixel
        // outline on whole pixels; cell 1 spans x 30.5 to 59.5.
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

TGlimButton* PictureButton(QWidget* parent, const QString& picture, const QString& text, int x, int y) {
    auto* b = new TGlimButton(parent);
    b->setGeometry(x, y, 80, 23);
    b->setPicture(SkinPicture(picture));
    if (b->Picture().isNull())
        b->setMYText(text);
    // Set again so that the button ends at 80 by 23 whatever the picture or text calls did to its
    // size.
    b->setGeometry(x, y, 80, 23);
    return b;
}

} // namespace

TForm_INFO::TForm_INFO(QWidget* parent)
    : TSkinForm(parent, "TForm_INFO", 450, 555, 11, true), FDecoder(std::make_unique<ravel::TFFDecoder>()) {
    setObjectName(QStringLiteral("Form_INFO"));
    setWindowTitle("Source File Information");
    setDragBand(20);
    close_button = AddCloseButton("TForm_INFO.Close", 417, 1);

    QLineEdit** boxes[13] = {&Edit1, &Edit2, &Edit3,  &edit4,  &edit5,  &edit6, &edit7,
                             &edit8, &edit9, &edit10, &edit11, &edit12, &edit13};
    // The captions share one size, the largest at which the longest fits before the boxes.
    int captionPx = 11;
    // Tries 11, 10 and 9 pixels against the 68 between the captions at x 24 and the boxes at x 92.
    // If none fits, 8 is used without measuring.
    for (; captionPx > 8; --captionPx) {
        const QFontMetrics metrics(theme::UiFont(captionPx));
        int widest = 0;
        for (const TRow& row : kRows)
            widest = std::max(widest, metrics.horizontalAdvance(QString::fromLatin1(row.caption)));
        if (widest <= 68)
            break;
    }
    for (int i = 0; i < 13; ++i) {
        Caption[i] = new TGlimLabel(kRows[i].caption, this);
        Caption[i]->setGeometry(24, kRows[i].y, 68, 21);
        Caption[i]->setFont(theme::UiFont(captionPx));
        Caption[i]->setFontColor(theme::TextDim);
        auto* box = new QLineEdit(this);
        box->setReadOnly(true);
        box->setFocusPolicy(Qt::ClickFocus); // no focus frame on the first box when shown
        box->setGeometry(92, kRows[i].y, kRows[i].width, 21);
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
        rule->setGeometry(72, s.y + 9, 353, 1);
        // A plain QFrame draws no frame, so the line is visible only through its filled
        // background, coloured by the palette below.
        rule->setAutoFillBackground(true);
        QPalette pal = rule->palette();
        pal.setColor(QPalette::Window, theme::Border);
        rule->setPalette(pal);
    }

    GlimButton1 = new TGlimButton(this);
    const QPixmap folder = SkinPicture("TForm_INFO.GlimButton1");
    GlimButton1->setPicture(folder.isNull() ? FolderStrip() : folder);
    // Fills the gap beside the shorter Location box, which ends at 92 + 297 = 389. The right edge,
    // 395 + 30 = 425, lines up with the other boxes.
    GlimButton1->setGeometry(395, 136, 30, 23);
    GlimButton1->setToolTip("Open the folder");
    connect(GlimButton1, &TGlimButton::OnClick, this, [this] { GlimButton1Click(); });

    GlimButton2 = PictureButton(this, "TForm_INFO.OK_BUTTON", "OK", 268, 522);
    GlimButton3 = PictureButton(this, "TForm_INFO.CANCEL_BUTTON", "Cancel", 357, 522);
    connect(GlimButton2, &TGlimButton::OnClick, this, [this] { accept(); });
    connect(GlimButton3, &TGlimButton::OnClick, this, [this] { reject(); });

    OpenFolder = [](const QString& folder) { platform::ShellOpen(folder); };
}

// Defaulted here, where ravel/FFDecode.h is included, so that destroying the decoder sees its
// complete type.
TForm_INFO::~TForm_INFO() = default;

void TForm_INFO::showEvent(QShowEvent* event) {
    TSkinForm::showEvent(event);
    QueueActivate();
}

void TForm_INFO::changeEvent(QEvent* event) {
    TSkinForm::changeEvent(event);
    // The event also arrives when the window loses activation; only gaining it queues a read.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        QueueActivate();
}

// Showing and the activation that follows it read the file once.
void TForm_INFO::QueueActivate() {
    if (FActivatePending)
        return;
    FActivatePending = true;
    // A zero timer runs once control is back in the event loop. The flag is cleared before the
    // read, so an activation during it can queue another, and a form hidden meanwhile is skipped.
    QTimer::singleShot(0, this, [this] {
        FActivatePending = false;
        if (isVisible())
            FormActivate();
    });
}

void TForm_INFO::FormActivate() {
    // Lets pending painting happen before the load blocks the thread. The user may close the form
    // during this call, hence the second visibility test.
    QCoreApplication::processEvents();
    if (!isVisible())
        return;
    QString path;
    // While the download window is visible its selection alone counts: an empty one closes the
    // form and does not fall back to the current task.
    if (DownloadSelection && Form_downloadfile().isVisible())
        path = DownloadSelection();
    else if (Ostrelin)
        if (const TDVDItem* task = Ostrelin->CurrentTask())
            path = task->SourcePath;
    if (path.isEmpty() || !ShowFileFacts(path))
        reject();
}

// Returns false when the file cannot be loaded or the decoder throws. The boxes are written only
// after all decoder calls succeed, so a failure leaves their earlier contents alone.
bool TForm_INFO::ShowFileFacts(const QString& path) {
    QString text;
    ravel::TVideoStreamInfo video;
    ravel::TAudioStreamInfo audio;
    try {
        if (!FDecoder->LoadFile(path.toStdString())) {
            FDecoder->CloseFile();
            return false;
        }
        text = QString::fromStdString(FDecoder->FileInfoText());
        FDecoder->GetVideoStreamInfo(-1, video);
        FDecoder->GetAudioStreamInfo(-1, audio);
    } catch (const std::exception& e) {
        qWarning("source information of %s: %s", qPrintable(path), e.what());
        FDecoder->CloseFile();
        return false;
    }

    const QString full = InfoValue(text, QStringLiteral("File Name: "), 256);
    // Splits after the last slash: "/media/a/clip.mp4" gives "clip.mp4" and "/media/a/". With no
    // slash the index is -1, so the whole text is the name and the folder stays empty, which makes
    // the folder button do nothing.
    const qsizetype slash = full.lastIndexOf('/');
    Edit1->setText(full.mid(slash + 1));
    edit4->setText(full.left(slash + 1));
    Edit2->setText(InfoValue(text, QStringLiteral("Duration: ")));
    // The stream's own rate is shown only strictly between these bounds, so 1500000 reads "1500
    // kbps". Otherwise the first "bitrate: " value of the report stands in.
    if (video.BitRate > 1000 && video.BitRate < 5000000)
        Edit3->setText(QString::number(video.BitRate / 1000) + " kbps");
    else
        Edit3->setText(InfoValue(text, QStringLiteral("bitrate: ")));
    edit5->setText(InfoValue(text, QStringLiteral("File Size: ")));
    const QFileInfo file(path);
    // Not every file system records a creation time; the last modification time is used then.
    const QDateTime born = file.birthTime();
    edit6->setText(CreatedText(born.isValid() ? born : file.lastModified()));

    edit7->setText(InfoCodec(text, QStringLiteral("Video: ")));
    edit8->setText(QStringLiteral("%1 X %2 pixels").arg(video.Width).arg(video.Height));
    // A zero denominator counts as 0 frames per second instead of being divided by.
    const double fps = video.FrameRate.den ? double(video.FrameRate.num) / video.FrameRate.den : 0.0;
    edit9->setText(TwoDecimals(fps) + " fps");

    edit10->setText(InfoCodec(text, QStringLiteral("Audio: ")));
    // Shortest form keeps fractions only where needed: 128000 gives "128", 127999 gives "127.999".
    // A minus sign here and in the two values below means a negative number, and the box is left
    // empty.
    const QString kbps = QString::number(audio.BitRate / 1000.0, 'g', QLocale::FloatingPointShortest);
    edit11->setText(kbps.contains('-') ? QString() : kbps + " kbps");
    const QString rate = QString::number(audio.SampleRate);
    edit12->setText(rate.contains('-') ? QString() : rate + " Hz");
    const QString channels = QString::number(audio.Channels);
    edit13->setText(channels.contains('-') ? QString() : channels);
    // Setting text leaves the cursor at its end, which would scroll a long name or folder out of
    // view at the start.
    for (QLineEdit* box : {Edit1, edit4})
        box->setCursorPosition(0);
    // The decoder stays open; the next probe closes it.
    return true;
}

void TForm_INFO::GlimButton1Click() {
    if (!edit4->text().isEmpty() && OpenFolder)
        OpenFolder(edit4->text());
}

// Created on the first call, which must come after the QApplication exists because widgets need
// it. Later calls share the same form, and nothing here deletes it.
TForm_INFO& Form_INFO() {
    static TForm_INFO* form = new TForm_INFO;
    return *form;
}
