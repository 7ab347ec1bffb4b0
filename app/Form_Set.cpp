/*
 * Shows the output settings of the conversion tasks and writes each choice straight into them. A
 * changed box runs Video_size1Change, which has ApplyBoxesTo read the boxes into every task and
 * part in Ostrelin's TaskList. OK therefore only closes the dialog, while Cancel has to undo:
 * Remember takes a snapshot when the dialog is shown and RestoreRemembered puts it back. The
 * Filling flag is shared by the handlers and must be true while code, not the user, sets the
 * boxes, or half-filled boxes would reach the tasks.
 */
#include "Form_Set.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QRegularExpression>
#include <QShowEvent>

#include "Form_Tips.h"
#include "Form_saveof.h"
#include "GlimButton.h"
#include "IniFile.h"
#include "NumberText.h"
#include "Ostrelin.h"
#include "ProfileMenu.h"
#include "Setup.h"
#include "Skin.h"
#include "Theme.h"

namespace {

// An entry containing this text means an automatic value. ApplyBoxesTo stores it as -1, except for
// the picture size, and FillBox picks it when the task holds an automatic value that has no entry
// of its own.
const QString kSmartFit = QStringLiteral("Smart Fit");
const char* const kMergeTip =
    "1.After activate the \"Merge into one file\", all of selected items \r  will be merged to one video "
    "file. \r2.If you have used video cutting, this function will be disabled.";

// setFamilies replaces the theme font's family but keeps its size; Qt takes the first family in
// the list that is installed.
QFont LabelFont() {
    QFont f = theme::UiFont(12);
    f.setFamilies({"DejaVu Sans Condensed", "Liberation Sans Narrow", "DejaVu Sans"});
    return f;
}

// The leading run of digits and "." of a text.
QString LeadingNumber(const QString& text) {
    qsizetype n = 0;
    while (n < text.size() && (text[n].isDigit() || text[n] == '.'))
        ++n;
    return text.left(n);
}

// Items from a comma-separated list; the item equal to wanted is selected, else item 0.
void FillBox(QComboBox* box, const QString& list, const QString& wanted, bool wantedIsAuto) {
    // clear() and the first added item both change the current index and so fire
    // currentIndexChanged; callers must have set Filling beforehand.
    box->clear();
    // Splitting an empty string would give one blank entry, so an empty list adds nothing and the
    // box ends with index -1.
    if (!list.isEmpty())
        box->addItems(list.split(','));
    // The match is exact and case-sensitive, so wanted must be spelled just as in the profile's
    // list: "1500 kbps" does not find "1500kbps".
    int i = box->findText(wanted);
    if (i < 0 && wantedIsAuto)
        i = box->findText(kSmartFit);
    if (i < 0 && box->count() > 0)
        i = 0;
    box->setCurrentIndex(i);
}

// Turns a count into the wording FillBox looks for in a profile's channel list, so the texts here
// must agree with the entries there. Other counts come out as the bare number, such as "4".
QString ChannelsText(int channels) {
    switch (channels) {
    case 1:
        return QStringLiteral("1 Channel Mono");
    case 2:
        return QStringLiteral("2 Channels Stereo");
    case 6:
        return QStringLiteral("6 Channels");
    default:
        return QString::number(channels);
    }
}

// The channel count an audio track entry names ("… Mono", "… Stereo", "… 6 channels"); 0 unknown.
int EntryChannels(const QString& entry) {
    // Lower case first, so the word tests and the pattern hold for any spelling. The words win
    // over a number in the same entry.
    const QString e = entry.toLower();
    if (e.contains(QLatin1String("mono")))
        return 1;
    if (e.contains(QLatin1String("stereo")))
        return 2;
    // Finds "6 channels" or "6ch" and captures 6. The word boundary after "ch" keeps a longer word
    // such as "2 chapters" from counting.
    static const QRegularExpression count(QStringLiteral("(\\d+)\\s*(?:channel|ch\\b)"));
    const QRegularExpressionMatch m = count.match(e);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

// A choice box drawn in the program's look: the text ends with an ellipsis when it does not
// fit, and a chevron marks the list.
class TSetCombo : public QComboBox {
public:
    using QComboBox::QComboBox;

protected:
    // Draws the closed box entirely by itself without calling the base class; the drop-down list
    // is still QComboBox's own.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool hot = underMouse() && isEnabled();
        p.setPen(QPen(hot ? theme::AccentHover : theme::Border, 1));
        p.setBrush(isEnabled() ? theme::Raised : theme::Surface);
        // The half-pixel inset puts the one-pixel outline on pixel centres, so it is not smeared
        // over two rows by antialiasing.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        // The 20 pixels kept free on the right hold the chevron, whose centre lies 11.5 pixels
        // from the edge; a longer text is shortened before it gets there.
        const QRect text = rect().adjusted(8, 0, -20, 0);
        p.setPen(isEnabled() ? theme::Text : theme::TextDisabled);
        p.setFont(font());
        p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                   fontMetrics().elidedText(currentText(), Qt::ElideRight, text.width()));
        const QPointF c(width() - 11.5, height() / 2.0);
        p.setPen(QPen(isEnabled() ? theme::TextDim : theme::TextDisabled, 1.5, Qt::SolidLine, Qt::RoundCap,
                      Qt::RoundJoin));
        p.drawPolyline(QPolygonF({c + QPointF(-4, -2), c + QPointF(0, 2), c + QPointF(4, -2)}));
    }
};

// A check box whose box is drawn here, so it shows without the skin's pictures.
class TSetCheck : public QCheckBox {
public:
    using QCheckBox::QCheckBox;
    // 22 pixels for the box and its gap, the text, and 2 spare: a 60-pixel caption gives 84 by 18.
    // The 22 must agree with the text offset in paintEvent.
    QSize sizeHint() const override { return QSize(22 + fontMetrics().horizontalAdvance(text()) + 2, 18); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(0.5, (height() - 16) / 2.0 + 0.5, 15, 15);
        const bool hot = underMouse() && isEnabled();
        p.setPen(QPen(isChecked() ? theme::Accent : hot ? theme::AccentHover : theme::TextDisabled, 1));
        p.setBrush(isChecked() ? theme::Accent : theme::Raised);
        p.drawRoundedRect(box, 3, 3);
        if (isChecked()) {
            p.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            const QPointF o = box.topLeft();
            p.drawPolyline(QPolygonF({o + QPointF(3.5, 8), o + QPointF(6.5, 11), o + QPointF(11.5, 4.5)}));
        }
        p.setPen(isEnabled() ? theme::Text : theme::TextDisabled);
        p.setFont(font());
        p.drawText(rect().adjusted(22, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
    // Makes the whole widget clickable, since the style's own click area need not match the box
    // and text drawn here.
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

// The title bar's close button when the skin has no picture for it.
QPixmap CloseStrip() {
    // Four 24-pixel cells side by side, one for each look of the button. Cell i starts at 24 * i
    // and its plate is inset by 2, so cell 2 has its plate from x = 50 to 70.
    QPixmap strip(24 * 4, 24);
    strip.fill(Qt::transparent);
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor backs[4] = {Qt::transparent, theme::Danger, theme::Danger.darker(120), Qt::transparent};
    const QColor pens[4] = {theme::TextDim, Qt::white, Qt::white, theme::TextDisabled};
    for (int i = 0; i < 4; ++i) {
        const QRectF cell(i * 24 + 2, 2, 20, 20);
        p.setPen(Qt::NoPen);
        p.setBrush(backs[i]);
        p.drawRoundedRect(cell, 4, 4);
        p.setPen(QPen(pens[i], 1.4, Qt::SolidLine, Qt::RoundCap));
        const QPointF c = cell.center();
        p.drawLine(c + QPointF(-4, -4), c + QPointF(4, 4));
        p.drawLine(c + QPointF(-4, 4), c + QPointF(4, -4));
    }
    return strip;
}

} // namespace

TForm_Set::TForm_Set(QWidget* parent) : TSkinForm(parent, QStringLiteral("TForm_Set"), 650, 460, 11, true) {
    setObjectName(QStringLiteral("Form_Set"));
    setWindowTitle(QStringLiteral("Setting"));
    setDragBand(20);

    // Captions are right-aligned and end 4 pixels left of their box: for a box at x = 88 the label
    // runs from 2 to 84.
    auto label = [this](const QString& text, int rightX, int y) {
        auto* l = new QLabel(text, this);
        l->setFont(LabelFont());
        l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(theme::TextDim.name()));
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l->setGeometry(rightX - 86, y, 82, 24);
        return l;
    };
    // A null caption makes a box without a label, for boxes that are hidden or share another box's
    // place.
    auto combo = [this, &label](const char* name, const char* caption, int x, int y, int w) {
        auto* c = new TSetCombo(this);
        c->setAttribute(Qt::WA_Hover); // repaints on entering and leaving
        c->setObjectName(QString::fromLatin1(name));
        c->setGeometry(x, y, w, 24);
        c->setFont(theme::UiFont(12));
        c->setCursor(Qt::PointingHandCursor);
        c->view()->setMinimumWidth(150);
        if (caption)
            label(QString::fromLatin1(caption), x, y);
        return c;
    };
    Video_size1 = combo("Video_size1", "Resolution:", 88, 70, 110);
    Video_Encoder = combo("Video_Encoder", "Encoder:", 88, 110, 110);
    video_quality1 = combo("video_quality1", "Bit Rate:", 288, 70, 92);
    // Lies exactly over video_quality1 and stays hidden until VBR_CHECK is ticked, when
    // VBR_CHECKClick shows and raises it.
    Vbr_value = combo("Vbr_value", nullptr, 288, 70, 92);
    Vbr_value->addItems({"Highest", "Medium", "Lowest"});
    Vbr_value->setCurrentIndex(0);
    Vbr_value->hide();
    Video_FrameRate = combo("Video_FrameRate", "Frame Rate:", 288, 110, 92);
    AspectRatio = combo("AspectRatio", "Aspect Ratio:", 513, 70, 120);
    AspectRatio->addItems({"Auto", "4:3", "16:9", "37:20", "47:20"});
    Channels = combo("Channels", "Channels:", 88, 194, 110);
    Audio_Encoder = combo("Audio_Encoder", "Encoder:", 88, 234, 110);
    audio_quality1 = combo("audio_quality1", "Bit Rate:", 288, 194, 92);
    Audio_SampleRate = combo("Audio_SampleRate", "Sample Rate:", 288, 234, 92);
    Audio_Volume = combo("Audio_Volume", "Volume:", 513, 194, 120);
    Audio_Volume->addItems({"Keep original", "255", "225", "200", "180", "150", "100", "50", "0"});
    Norm = combo("Norm", "Norm:", 88, 320, 110);
    Norm->addItems({"Auto", "PAL", "NTSC"});
    // Hidden here, but its index is still remembered, restored and passed on to the selected task
    // by its own handler.
    Subtitle_item = combo("Subtitle_item", nullptr, 0, 0, 10);
    Subtitle_item->hide();
    audiochannels_item = combo("audiochannels_item", nullptr, 0, 0, 10);
    audiochannels_item->hide();

    auto check = [this](const char* name, const char* caption, int x, int y) {
        auto* c = new TSetCheck(QString::fromLatin1(caption), this);
        c->setAttribute(Qt::WA_Hover);
        c->setObjectName(QString::fromLatin1(name));
        c->setFont(LabelFont());
        c->move(x, y);
        c->adjustSize();
        c->setCursor(Qt::PointingHandCursor);
        return c;
    };
    VBR_CHECK = check("VBR_CHECK", "VBR", 383, 74);
    VBR_CHECK->setToolTip(QStringLiteral("Constant quality instead of a fixed bit rate"));
    Deinterlace_check = check("Deinterlace_check", "Deinterlace", 225, 324);
    Join_check = check("Join_check", "Merge into one file", 0, 0);
    Join_check->hide();

    // Connected only after the fixed lists above are filled, so that filling them does not run the
    // handlers.
    for (QComboBox* box : Boxes())
        connect(box, &QComboBox::currentIndexChanged, this, &TForm_Set::Video_size1Change);
    connect(Vbr_value, &QComboBox::currentIndexChanged, this, &TForm_Set::Vbr_valueChange);
    connect(Subtitle_item, &QComboBox::currentIndexChanged, this, &TForm_Set::Subtitle_itemChange);
    connect(audiochannels_item, &QComboBox::currentIndexChanged, this, &TForm_Set::audiochannels_itemChange);
    connect(VBR_CHECK, &QCheckBox::toggled, this, &TForm_Set::VBR_CHECKClick);
    connect(Deinterlace_check, &QCheckBox::toggled, this, &TForm_Set::Deinterlace_checkClick);
    connect(Join_check, &QCheckBox::toggled, this, &TForm_Set::Join_checkClick);

    auto button = [this](const char* name, const char* picture, const QString& caption, bool accent, int x) {
        auto* b = new TGlimButton(this);
        b->setObjectName(QString::fromLatin1(name));
        // Without a picture name, or when the skin lacks that picture, the button gets a strip
        // drawn from its caption instead.
        const QPixmap skin = picture ? SkinPicture(QString::fromLatin1(picture)) : QPixmap();
        b->setPicture(skin.isNull() ? CaptionButtonStrip(QSize(80, 23), caption, accent) : skin);
        b->move(x, 428);
        return b;
    };
    ok_button = button("ok_button", "TForm_Set.OK_BUTTON", QStringLiteral("OK"), true, 458);
    cancel_button = button("cancel_button", "TForm_Set.CANCEL_BUTTON", QStringLiteral("Cancel"), false, 547);
    DEFAULT_BUTTON = button("DEFAULT_BUTTON", "Button.Default", QStringLiteral("Default"), false, 19);
    DEFAULT_BUTTON->setToolTip(QStringLiteral("Back to the values of the profile"));
    SAVE_BUTTON = button("SAVE_BUTTON", nullptr, QStringLiteral("Save"), false, 120);
    SAVE_BUTTON->setToolTip(QStringLiteral("Save these settings as a custom profile"));
    connect(ok_button, &TGlimButton::OnClick, this, &TForm_Set::ok_buttonClick);
    connect(cancel_button, &TGlimButton::OnClick, this, &TForm_Set::cancel_buttonClick);
    connect(DEFAULT_BUTTON, &TGlimButton::OnClick, this, &TForm_Set::DEFAULT_BUTTONClick);
    connect(SAVE_BUTTON, &TGlimButton::OnClick, this, &TForm_Set::SAVE_BUTTONClick);
    close_button = AddCloseButton(QStringLiteral("TForm_Set.Close"), 620, 1);
    if (close_button->Picture().isNull()) {
        close_button->setMYText({});
        close_button->setPicture(CloseStrip());
    }
}

// The boxes whose change is written to the tasks through Video_size1Change. Being listed here gets
// a box connected and remembered, but ApplyBoxesTo must also read it. Vbr_value, Subtitle_item and
// audiochannels_item have handlers of their own, so Remember adds them separately.
QList<QComboBox*> TForm_Set::Boxes() const {
    return {Video_size1,   Video_Encoder,  video_quality1,   Video_FrameRate, AspectRatio, Channels,
            Audio_Encoder, audio_quality1, Audio_SampleRate, Audio_Volume,    Norm};
}

QList<QCheckBox*> TForm_Set::Checks() const {
    return {VBR_CHECK, Deinterlace_check, Join_check};
}

// Falls back to the last task when none is current, so null means there is no Ostrelin or its list
// is empty.
TDVDItem* TForm_Set::SelectedTask() const {
    if (!Ostrelin || Ostrelin->TaskList.empty())
        return nullptr;
    if (TDVDItem* t = Ostrelin->CurrentTask())
        return t;
    return Ostrelin->TaskList.back().get();
}

void TForm_Set::paintEvent(QPaintEvent* event) {
    const bool skinned = !Background().isNull();
    // The base class must finish its painting before the painter below is opened, because Qt
    // allows only one active painter on a widget.
    if (skinned)
        TSkinForm::paintEvent(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!skinned) {
        p.fillRect(rect(), theme::Window);
        p.fillRect(QRect(0, 0, width(), 28), theme::Surface);
        p.setPen(theme::Border);
        p.drawLine(0, 28, width(), 28);
        p.setPen(theme::Text);
        p.setFont(theme::UiFont(13, true));
        p.drawText(QRect(14, 0, 300, 28), Qt::AlignVCenter | Qt::AlignLeft, windowTitle());
    }
    // Three panels: video, audio, other.
    const struct {
        const char* title;
        QRect box;
    } groups[] = {{"Video", QRect(8, 40, 634, 108)},
                  {"Audio", QRect(8, 164, 634, 108)},
                  {"Other", QRect(8, 288, 634, 70)}};
    for (const auto& g : groups) {
        p.setPen(QPen(theme::Border, 1));
        p.setBrush(theme::Surface);
        p.drawRoundedRect(QRectF(g.box).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        p.setPen(theme::Accent);
        p.setFont(theme::UiFont(12, true));
        p.drawText(QRect(g.box.left() + 12, g.box.top() + 4, 200, 20), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromLatin1(g.title).toUpper());
    }
    p.setPen(theme::Border);
    p.drawLine(1, 414, width() - 2, 414);
    if (!skinned) {
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(0.5, 0.5, width() - 1, height() - 1));
    }
}

void TForm_Set::FillBoxes(const TFormat& profile, TDVDItem& task) {
    // The old flag is put back at the end instead of false, because DEFAULT_BUTTONClick calls this
    // with Filling already set and goes on setting boxes afterwards.
    const bool was = Filling;
    Filling = true;
    // This changes the task itself: an empty encoder becomes "-1", the same text the video box
    // gets as its only entry when the profile lists no encoders.
    if (task.OutVideoEncoder.isEmpty())
        task.OutVideoEncoder = QStringLiteral("-1");
    if (task.OutAudioEncoder.isEmpty())
        task.OutAudioEncoder = QStringLiteral("-1");
    FillBox(Video_size1, profile.SizeList,
            QString::number(task.OutWidth) + "*" + QString::number(task.OutHeight), task.OutWidth == -1);
    // Rates are held in bits per second and listed in kbps: 1500000 looks for "1500 kbps". With
    // -1, FillBox falls back to the automatic entry.
    FillBox(video_quality1, profile.VideoBitrateList, QString::number(task.OutVideoBitrate / 1000) + " kbps",
            task.OutVideoBitrate == -1);
    FillBox(Video_FrameRate, profile.FrameRateList, NumberText(task.OutFrameRate) + " fps",
            task.OutFrameRate <= 0);
    FillBox(Video_Encoder, profile.VideoEnclist.isEmpty() ? QStringLiteral("-1") : profile.VideoEnclist,
            task.OutVideoEncoder, false);
    FillBox(audio_quality1, profile.AudioBitrateList, NumberText(task.OutAudioBitrate / 1000.0) + " kbps",
            task.OutAudioBitrate == -1);
    FillBox(Audio_SampleRate, profile.SampleRateList, QString::number(task.OutSampleRate) + " Hz",
            task.OutSampleRate == -1);
    FillBox(Channels, profile.ChannelsList, ChannelsText(task.OutChannels), task.OutChannels == -1);
    FillBox(Audio_Encoder, profile.AudioEnclist.isEmpty() ? QStringLiteral("Default") : profile.AudioEnclist,
            task.OutAudioEncoder, false);
    // The profile's number is used directly as an index into Auto, PAL, NTSC; one outside 0 to 2
    // selects Auto.
    Norm->setCurrentIndex(profile.Norm >= 0 && profile.Norm < Norm->count() ? profile.Norm : 0);
    Filling = was;
}

// Reads the boxes as text into one task. A number that cannot be parsed, as from an empty box,
// leaves its field alone, while the encoders and the aspect are copied as they stand. The size
// text comes last because it depends on the values set before it.
void TForm_Set::ApplyBoxesTo(TDVDItem& t, bool merged, bool dvdMode) {
    const QString size = Video_size1->currentText();
    if (size.contains(kSmartFit)) {
        if (merged) {
            MergedOutputSize(t, t.OutWidth, t.OutHeight);
        } else {
            // Unlike the rates, an automatic size is stored as real numbers, the task's own source
            // size, and not as -1.
            t.OutWidth = t.SrcWidth2;
            t.OutHeight = t.SrcHeight2;
        }
    } else if (size.contains('*')) {
        bool ok = false;
        // "720*480" gives width 720 and height 480; each half is checked separately, so one bad
        // half does not lose the other.
        const int w = size.section('*', 0, 0).trimmed().toInt(&ok);
        if (ok)
            t.OutWidth = w;
        const int h = size.section('*', 1).trimmed().toInt(&ok);
        if (ok)
            t.OutHeight = h;
    }
    bool ok = false;
    const QString vq = video_quality1->currentText();
    if (vq.contains(kSmartFit)) {
        // -1 marks the rate as automatic; FillBoxes tests for the same value.
        t.OutVideoBitrate = -1;
    } else if (const qint64 v = vq.section(' ', 0, 0).toLongLong(&ok); ok) {
        t.OutVideoBitrate = v * 1000;
    }
    const QString aq = audio_quality1->currentText();
    if (aq.contains(kSmartFit)) {
        t.OutAudioBitrate = -1;
    } else if (const double a = aq.section(' ', 0, 0).toDouble(&ok); ok) {
        // Audio rates may have decimals: "127.5 kbps" is stored as 127500, rounded so that a
        // floating-point error cannot cost a bit.
        t.OutAudioBitrate = qRound64(a * 1000);
    }
    t.OutVideoEncoder = Video_Encoder->currentText();
    const QString fr = Video_FrameRate->currentText();
    if (fr.contains(kSmartFit)) {
        t.OutFrameRate = -1.0;
    } else if (const double r = LeadingNumber(fr).toDouble(&ok); ok) {
        t.OutFrameRate = r;
    }
    t.OutAspect = AspectRatio->currentText();
    if (const int n = Norm->currentText().toInt(&ok); ok)
        t.OutNorm = n;
    t.OutAudioEncoder = Audio_Encoder->currentText();
    const QString sr = Audio_SampleRate->currentText();
    if (sr.contains(kSmartFit)) {
        t.OutSampleRate = -1;
    } else if (const double s = LeadingNumber(sr).toDouble(&ok); ok) {
        t.OutSampleRate = qint64(s);
    }
    const QString ch = Channels->currentText();
    if (ch.contains(kSmartFit)) {
        t.OutChannels = -1;
    } else if (!ch.isEmpty() && ch[0].isDigit()) {
        // Only the first digit counts: "2 Channels Stereo" gives 2, and 5 or more is stored as 6.
        const int c = ch[0].digitValue();
        t.OutChannels = c > 4 ? 6 : c;
    }
    const int volume = Audio_Volume->currentText().toInt(&ok);
    // "Keep original" is not a number and so becomes -1, whereas "0" is a real volume of 0.
    t.OutVolume = ok ? volume : -1;

    if (merged)
        t.OutSizeText = MergedSizeText(t);
    else
        t.OutSizeText = EstimateTaskSize(t, t.OutAudioBitrate, t.OutVideoBitrate, t.OutVideoEncoder, dvdMode);
}

// Applies all boxes to the whole list, not just to the selected task. Even while Filling is set it
// marks the dialog as changed and enables the run button, which it finds by object name; only the
// writing to the tasks is held back.
void TForm_Set::Video_size1Change() {
    FChanged = true;
    if (Ostrelin)
        if (auto* run = Ostrelin->findChild<QWidget*>(QStringLiteral("run_button")))
            run->setEnabled(true);
    if (Filling || !Ostrelin)
        return;
    const bool dvd = IsDvdList(Ostrelin->TaskList);
    for (auto& task : Ostrelin->TaskList) {
        const bool merged = task->Merged && !task->Parts.empty();
        // Parts go first, so they already hold the new settings when the merged task's size and
        // size text are worked out. A part is always treated as a single file.
        for (auto& part : task->Parts)
            ApplyBoxesTo(*part, false, dvd);
        ApplyBoxesTo(*task, merged, dvd);
    }
    if (Ostrelin->PRO_MENU)
        emit Ostrelin->PRO_MENU->TasksChanged();
    Ostrelin->update();
}

void TForm_Set::VBR_CHECKClick() {
    FChanged = true;
    Vbr_value->setVisible(VBR_CHECK->isChecked());
    if (VBR_CHECK->isChecked())
        Vbr_value->raise();
    Video_size1Change();
}

void TForm_Set::Vbr_valueChange() {
    FChanged = true;
}

void TForm_Set::Deinterlace_checkClick() {
    FChanged = true;
}

void TForm_Set::Join_checkClick() {
    FChanged = true;
    // Copied even while Filling is set, so resetting or restoring the check box also resets
    // MergeAll. Only the tip is held back then.
    if (Ostrelin)
        Ostrelin->MergeAll = Join_check->isChecked();
    if (Join_check->isChecked() && !Filling && SettingMergeTip() == QLatin1String("0")) {
        ShowTips(QString::fromLatin1(kMergeTip), 0);
        platform::IniWriteString(SettingsFile(), QStringLiteral("Setup"), QStringLiteral("Merge_Tip"),
                                 QStringLiteral("1"));
    }
}

void TForm_Set::Subtitle_itemChange() {
    if (Filling)
        return;
    // Index -1 means nothing is chosen, as in an empty box, and must not reach the task.
    if (TDVDItem* t = SelectedTask(); t && Subtitle_item->currentIndex() >= 0)
        t->SubtitleIndex = Subtitle_item->currentIndex();
}

void TForm_Set::audiochannels_itemChange() {
    if (Filling)
        return;
    TDVDItem* t = SelectedTask();
    const int i = audiochannels_item->currentIndex();
    if (!t || i < 0)
        return;
    t->AudioIndex = i;
    const int c = EntryChannels(audiochannels_item->currentText());
    // Mono and stereo tracks keep their count; more channels, or an entry that names none, give 2.
    // A "6 channels" track thus comes out as stereo.
    t->OutChannels = c > 0 && c < 3 ? c : 2;
}

// Puts the selected task's profile on all tasks, then refills the boxes to match. If the profile
// is gone, the user is told and the boxes stay as they are.
void TForm_Set::DEFAULT_BUTTONClick() {
    TDVDItem* selected = SelectedTask();
    if (!selected || !Ostrelin || !Ostrelin->PRO_MENU)
        return;
    TProfileMenu& menu = *Ostrelin->PRO_MENU;
    const int b = selected->ProfileIndex;
    if (!menu.ApplyToAllTasks(b)) {
        ShowTips(QStringLiteral("The profile of this item does not exist any more. Please choose a profile "
                                "in the format list."),
                 0);
        return;
    }
    FChanged = true;
    const TFormat& f = menu.Catalogue().Profile(b);
    // The check boxes still run their handlers below, which hides Vbr_value and clears MergeAll,
    // but with Filling set none of them writes the boxes back over the tasks.
    Filling = true;
    FillBoxes(f, *Ostrelin->TaskList.back());
    VBR_CHECK->setChecked(false);
    AspectRatio->setCurrentIndex(0);
    Audio_Volume->setCurrentIndex(0);
    Join_check->setChecked(false);
    Deinterlace_check->setChecked(false);
    if (Subtitle_item->count() > 0)
        Subtitle_item->setCurrentIndex(0);
    if (audiochannels_item->count() > 2)
        audiochannels_item->setCurrentIndex(1);
    Filling = false;
    // The boxes now show the profile's aspect and volume; the tasks must say the same.
    for (auto& task : Ostrelin->TaskList) {
        task->OutAspect = QStringLiteral("Auto");
        task->OutVolume = -1;
    }
    emit menu.TasksChanged();
    Ostrelin->update();
}

// Saves the selected task's values, not the boxes, which works because every box change has
// already been written to the tasks. The name dialog starts with the current profile's name; a
// blank name or a failed save shows a message and leaves the settings unchanged.
void TForm_Set::SAVE_BUTTONClick() {
    TDVDItem* selected = SelectedTask();
    if (!selected || !Ostrelin || !Ostrelin->PRO_MENU)
        return;
    TProfileMenu& menu = *Ostrelin->PRO_MENU;
    TForm_saveof& ask = Form_saveof();
    ask.Edit1->setText(menu.Catalogue().Profile(selected->ProfileIndex).Name);
    ask.CentreOn(this);
    if (ask.exec() == TForm_saveof::ResultCancel)
        return;
    const QString name = ask.Edit1->text().trimmed();
    if (name.isEmpty()) {
        ShowTips(QStringLiteral("Please enter a name for the profile."), 0);
        return;
    }
    QString error;
    if (!menu.Catalogue().SaveCustomProfile(name, *selected, &error)) {
        ShowTips(error, 0);
        return;
    }
    menu.SyncOwner();
}

void TForm_Set::ok_buttonClick() {
    // Nothing is copied here: the tasks have held the new values since each box changed.
    done(1);
}

void TForm_Set::cancel_buttonClick() {
    // The question is asked only if something changed. Any answer but OK restores the snapshot,
    // which must happen before the dialog closes.
    if (FChanged && ShowTips(QStringLiteral("Do you want to save changes?"), 1) != TForm_Tips::ResultOK)
        RestoreRemembered();
    done(2);
}

// QDialog calls this for the Escape key, so that way out asks the same question as Cancel.
void TForm_Set::reject() {
    cancel_buttonClick();
}

void TForm_Set::showEvent(QShowEvent* event) {
    TSkinForm::showEvent(event);
    // Spontaneous events come from the window system, as when a minimized window returns. Taking a
    // new snapshot then would make Cancel restore the half-edited state.
    if (!event->spontaneous())
        FormActivate();
}

void TForm_Set::hideEvent(QHideEvent* event) {
    // Clears the flag only on a real close, so the next opening takes a fresh snapshot.
    if (!event->spontaneous())
        FActive = false;
    TSkinForm::hideEvent(event);
}

void TForm_Set::FormActivate() {
    if (FActive)
        return;
    FActive = true;
    // Filling the boxes before the dialog opens may have set this flag, so it is cleared here to
    // count only the user's changes.
    FChanged = false;
    Remember();
}

void TForm_Set::Remember() {
    FRememberedItems.clear();
    FRememberedChecks.clear();
    FRememberedTasks.clear();
    for (QComboBox* box : Boxes() + QList<QComboBox*>{Vbr_value, Subtitle_item, audiochannels_item})
        FRememberedItems[box] = box->currentIndex();
    for (QCheckBox* c : Checks())
        FRememberedChecks[c] = c->isChecked();
    if (!Ostrelin)
        return;
    auto snap = [this](TDVDItem* t) {
        // The values are matched to TTaskSnapshot's fields by position, so a new field must go in
        // the same place in both and also be added to RestoreRemembered.
        FRememberedTasks.push_back({t, t->OutWidth, t->OutHeight, t->OutChannels, t->OutNorm, t->OutVolume,
                                    t->OutVideoBitrate, t->OutSampleRate, t->OutAudioBitrate, t->OutFrameRate,
                                    t->OutVideoEncoder, t->OutAudioEncoder, t->OutAspect, t->OutSizeText,
                                    t->AudioIndex, t->SubtitleIndex, Ostrelin->MergeAll});
    };
    for (auto& task : Ostrelin->TaskList) {
        for (auto& part : task->Parts)
            snap(part.get());
        snap(task.get());
    }
}

void TForm_Set::RestoreRemembered() {
    // Without this flag, each box put back would write the boxes into all tasks; the exact values
    // come from the snapshots below instead.
    Filling = true;
    for (auto it = FRememberedItems.begin(); it != FRememberedItems.end(); ++it)
        if (it.value() < it.key()->count())
            it.key()->setCurrentIndex(it.value());
    for (auto it = FRememberedChecks.begin(); it != FRememberedChecks.end(); ++it)
        it.key()->setChecked(it.value());
    // Set directly because toggled fires only when the check box really changes state.
    Vbr_value->setVisible(VBR_CHECK->isChecked());
    Filling = false;
    if (!Ostrelin)
        return;
    // Only records still in the list: nothing removed meanwhile is touched.
    std::vector<TDVDItem*> alive;
    for (auto& task : Ostrelin->TaskList) {
        alive.push_back(task.get());
        for (auto& part : task->Parts)
            alive.push_back(part.get());
    }
    for (const TTaskSnapshot& s : FRememberedTasks) {
        // The stored pointer is only compared until it is found in the list; a removed task may
        // already be freed, so it must not be read before this test.
        if (std::find(alive.begin(), alive.end(), s.task) == alive.end())
            continue;
        TDVDItem& t = *s.task;
        t.OutWidth = s.OutWidth;
        t.OutHeight = s.OutHeight;
        t.OutChannels = s.OutChannels;
        t.OutNorm = s.OutNorm;
        t.OutVolume = s.OutVolume;
        t.OutVideoBitrate = s.OutVideoBitrate;
        t.OutSampleRate = s.OutSampleRate;
        t.OutAudioBitrate = s.OutAudioBitrate;
        t.OutFrameRate = s.OutFrameRate;
        t.OutVideoEncoder = s.OutVideoEncoder;
        t.OutAudioEncoder = s.OutAudioEncoder;
        t.OutAspect = s.OutAspect;
        t.OutSizeText = s.OutSizeText;
        t.AudioIndex = s.AudioIndex;
        t.SubtitleIndex = s.SubtitleIndex;
        // One value for the whole program, carried in each snapshot, so writing it repeatedly does
        // no harm.
        Ostrelin->MergeAll = s.MergeAll;
    }
    if (Ostrelin->PRO_MENU)
        emit Ostrelin->PRO_MENU->TasksChanged();
    Ostrelin->update();
}

TForm_Set& Form_Set() {
    // Made on the first call, so QApplication must exist by then. It is never deleted, and every
    // call returns the same dialog with its boxes as they were left.
    static TForm_Set* form = new TForm_Set;
    return *form;
}
