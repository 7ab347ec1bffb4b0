/*
 * Shows the output settings of the task list in combo and check boxes and writes each change
 * straight into the tasks. FillBoxes loads a profile's lists and a task's values into the boxes;
 * after that, OnBoxChanged reads the boxes back and passes them through ApplyBoxesTo to every task
 * and its parts. The flag filling_ separates the two directions: while it is set, box signals do
 * not reach the tasks. Because edits take effect at once, showing the dialog takes a snapshot with
 * RememberState, OK merely closes, and Cancel may bring the snapshot back through RestoreState.
 * The encoder choices depend on the encoder family last filled, kept in qualityFamily_, where -1
 * forces a refill from the task.
 */
#include "settings/OutputSettingsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QRegularExpression>
#include <QShowEvent>

#include "controls/ButtonStrips.h"
#include "controls/GlimButton.h"
#include "controls/Skin.h"
#include "controls/Theme.h"
#include "core/AppHost.h"
#include "core/ConvertChoices.h"
#include "core/EncoderQuality.h"
#include "core/NumberText.h"
#include "core/ProfileApply.h"
#include "core/ProfileCatalogue.h"
#include "core/Settings.h"
#include "core/SizeEstimate.h"
#include "core/TaskList.h"
#include "dialogs/MessageDialog.h"
#include "dialogs/NameDialog.h"

namespace {

// FillBox looks for this exact text in a profile's list and ApplyBoxesTo tests for it in the
// chosen item, so it must stay the same as the wording in the lists.
const QString kSmartFit = QStringLiteral("Smart Fit");
const char* const kMergeTip =
    "1.After activate the \"Merge into one file\", all of selected items \r  will be merged to one video "
    "file. \r2.If you have used video cutting, this function will be disabled.";

// Families are tried in order, narrow faces first, because captions have at most 82 pixels beside
// their controls.
QFont LabelFont() {
    QFont f = theme::UiFont(12);
    f.setFamilies({"DejaVu Sans Condensed", "Liberation Sans Narrow", "DejaVu Sans"});
    return f;
}

// The leading run of digits and "." of a text.
QString LeadingNumber(const QString& text) {
    // "29.97 fps" gives "29.97" and "44100 Hz" gives "44100". A text that starts with a letter
    // gives an empty string, whose conversion to a number fails, and the callers then leave the
    // old value alone.
    qsizetype n = 0;
    while (n < text.size() && (text[n].isDigit() || text[n] == '.'))
        ++n;
    return text.left(n);
}

// Items from a comma-separated list; the item equal to wanted is selected, else item 0.
void FillBox(QComboBox* box, const QString& list, const QString& wanted, bool wantedIsAuto) {
    // Clearing and adding items both move the current index and so send signals; callers set
    // filling_ first, or half-filled boxes would be written to the tasks. An empty list leaves the
    // box empty with index -1.
    box->clear();
    if (!list.isEmpty())
        box->addItems(list.split(','));
    int i = box->findText(wanted);
    // A task value of "automatic" has no item of its own text, so it is looked up a second time as
    // Smart Fit before item 0 is taken.
    if (i < 0 && wantedIsAuto)
        i = box->findText(kSmartFit);
    if (i < 0 && box->count() > 0)
        i = 0;
    box->setCurrentIndex(i);
}

// The result is compared with whole items of the profile's channel list, so the spelling matters,
// including the plural in "2 Channels Stereo". Another count, such as 4, becomes the bare "4", and
// FillBox falls back when no item matches it.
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
    // The words are tested before the number, so an entry with "stereo" gives 2 whatever digits it
    // holds. Otherwise the digits must stand right before "channel" or "ch": "Track 3, 6 channels"
    // gives 6, not 3.
    const QString e = entry.toLower();
    if (e.contains(QLatin1String("mono")))
        return 1;
    if (e.contains(QLatin1String("stereo")))
        return 2;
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
    // Replaces the style's painting completely, so the hover, disabled and elided states all have
    // to be handled here. Hover shows because the dialog sets WA_Hover on these boxes, which makes
    // Qt repaint on enter and leave.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool hot = underMouse() && isEnabled();
        p.setPen(QPen(hot ? theme::AccentHover : theme::Border, 1));
        p.setBrush(isEnabled() ? theme::Raised : theme::Surface);
        // The half-pixel inset puts a one-pixel pen on pixel centres; on whole coordinates the
        // antialiased frame would blur over two pixels.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        // The 20 pixels kept free on the right hold the chevron, whose tips reach from 15.5 to 7.5
        // pixels before the edge.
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
    // 22 is the 16-pixel box plus a gap and equals the text offset in paintEvent; change both
    // together. A caption 60 pixels wide gives 22 + 60 + 2 = 84, and the dialog's adjustSize()
    // relies on this to avoid cutting the text.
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
    // The whole widget takes the click, caption included. The style's own hit area need not match
    // a box that is drawn by hand.
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

} // namespace

TOutputSettingsDialog::TOutputSettingsDialog(TAppHost& host, QWidget* parent)
    : TSkinForm(parent, QStringLiteral("TForm_Set"), 650, 540, 11, true), host_(host) {
    setObjectName(QStringLiteral("outputSettingsDialog"));
    setWindowTitle(QStringLiteral("Setting"));
    setDragBand(20);

    // rightX is the left edge of the control the caption belongs to. The caption ends 4 pixels
    // before it: for a control at 88, the right end is 84 and, at the full width of 82, the left
    // end is 2.
    auto label = [this](const QString& text, int rightX, int y) {
        auto* l = new QLabel(text, this);
        l->setFont(LabelFont());
        l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(theme::TextDim.name()));
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // As wide as its text: the control before it may end close by.
        const int w = std::min(82, l->fontMetrics().horizontalAdvance(text) + 4);
        l->setGeometry(rightX - 4 - w, y, w, 24);
        return l;
    };
    auto combo = [this, &label](const char* name, const char* caption, int x, int y, int w) {
        auto* c = new TSetCombo(this);
        c->setAttribute(Qt::WA_Hover); // repaints on entering and leaving
        c->setObjectName(QString::fromLatin1(name));
        c->setGeometry(x, y, w, 24);
        c->setFont(theme::UiFont(12));
        c->setCursor(Qt::PointingHandCursor);
        // The drop-down list is wider than the narrow boxes, so items that are elided in a
        // 92-pixel box have more room in the open list.
        c->view()->setMinimumWidth(150);
        if (caption)
            label(QString::fromLatin1(caption), x, y);
        return c;
    };
    sizeBox_ = combo("sizeBox", "Resolution:", 88, 70, 110);
    videoEncoderBox_ = combo("videoEncoderBox", "Encoder:", 88, 110, 110);
    videoBitrateBox_ = combo("videoBitrateBox", "Bit Rate:", 288, 70, 92);
    // Lies on exactly the same rectangle as the bit-rate box and stays hidden until VBR is
    // checked; OnVbrToggled then shows and raises it.
    vbrQualityBox_ = combo("vbrQualityBox", nullptr, 288, 70, 92);
    vbrQualityBox_->addItems({"Highest", "Medium", "Lowest"});
    vbrQualityBox_->setCurrentIndex(0);
    vbrQualityBox_->hide();
    frameRateBox_ = combo("frameRateBox", "Frame Rate:", 288, 110, 92);
    aspectBox_ = combo("aspectBox", "Aspect Ratio:", 513, 70, 120);
    aspectBox_->addItems({"Auto", "4:3", "16:9", "37:20", "47:20"});
    speedBox_ = combo("speedBox", "Speed:", 513, 110, 120);
    speedBox_->setToolTip(QStringLiteral("Faster encoding gives a larger file at the same quality"));
    qualityBox_ = combo("qualityBox", "Quality:", 88, 150, 110);
    qualityBox_->setToolTip(
        QStringLiteral("Constant quality instead of the bit rate: the size follows the picture"));
    channelsBox_ = combo("channelsBox", "Channels:", 88, 230, 110);
    audioEncoderBox_ = combo("audioEncoderBox", "Encoder:", 88, 270, 110);
    audioBitrateBox_ = combo("audioBitrateBox", "Bit Rate:", 288, 230, 92);
    sampleRateBox_ = combo("sampleRateBox", "Sample Rate:", 288, 270, 92);
    volumeBox_ = combo("volumeBox", "Volume:", 513, 230, 120);
    volumeBox_->addItems({"Keep original", "255", "225", "200", "180", "150", "100", "50", "0"});
    audioTracksBox_ = combo("audioTracksBox", "Tracks:", 513, 270, 120);
    audioTracksBox_->addItems({"Chosen track", "All tracks"});
    audioQualityBox_ = combo("audioQualityBox", "Quality:", 513, 310, 120);
    // Item data carries the value and the text is for display. The -1 here matches the task's "no
    // quality" value, so findData() in FillBoxes lands on this item for a task that uses a bit
    // rate.
    audioQualityBox_->addItem(QStringLiteral("Bit rate"), -1);
    for (int v : AudioQualityValues())
        audioQualityBox_->addItem(AudioQualityLabel(v), v);
    audioQualityBox_->setToolTip(QStringLiteral("Vorbis quality instead of the bit rate"));
    normBox_ = combo("normBox", "Norm:", 88, 390, 110);
    normBox_->addItems({"Auto", "PAL", "NTSC"});
    subtitleModeBox_ = combo("subtitleModeBox", "Subtitles:", 88, 430, 150);
    subtitleModeBox_->addItems({"Draw into picture", "As a track"});
    subtitleModeBox_->setToolTip(QStringLiteral(
        "A subtitle track of the source goes in as a track where the format takes one (MKV, MP4)"));
    // Hidden at once, yet in use: its index goes to the selected task through OnSubtitleChanged
    // and is part of the state that Cancel restores. The audio track box below works the same way.
    subtitleBox_ = combo("subtitleBox", nullptr, 0, 0, 10);
    subtitleBox_->hide();
    audioTrackBox_ = combo("audioTrackBox", nullptr, 0, 0, 10);
    audioTrackBox_->hide();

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
    vbrCheck_ = check("vbrCheck", "VBR", 383, 74);
    vbrCheck_->setToolTip(QStringLiteral("Constant quality instead of a fixed bit rate"));
    deinterlaceCheck_ = check("deinterlaceCheck", "Deinterlace", 225, 394);
    twoPassCheck_ = check("twoPassCheck", "Two-pass", 225, 154);
    twoPassCheck_->setToolTip(QStringLiteral("Two passes hit the bit rate more closely and spend it better"));
    audioCopyCheck_ = check("audioCopyCheck", "Copy the source's audio when the format takes it", 88, 314);
    chaptersCheck_ = check("chaptersCheck", "Keep chapters", 383, 394);
    chaptersCheck_->setChecked(true);
    // Made by the caption helper for its font and colour, then given its own geometry and left
    // alignment, since that helper would size it for an empty text.
    estimateLabel_ = label(QString(), 633, 150);
    estimateLabel_->setGeometry(330, 150, 303, 24);
    estimateLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    estimateLabel_->setObjectName(QStringLiteral("estimateLabel"));
    mergeCheck_ = check("mergeCheck", "Merge into one file", 0, 0);
    mergeCheck_->hide();

    // Connected after the fixed items were added and the first states set, so building the dialog
    // neither marks it as changed nor writes to the tasks. Boxes with a handler of their own are
    // not in Boxes() and are connected one by one.
    for (QComboBox* box : Boxes())
        connect(box, &QComboBox::currentIndexChanged, this, &TOutputSettingsDialog::OnBoxChanged);
    connect(vbrQualityBox_, &QComboBox::currentIndexChanged, this,
            &TOutputSettingsDialog::OnVbrQualityChanged);
    connect(subtitleBox_, &QComboBox::currentIndexChanged, this, &TOutputSettingsDialog::OnSubtitleChanged);
    connect(audioTrackBox_, &QComboBox::currentIndexChanged, this,
            &TOutputSettingsDialog::OnAudioTrackChanged);
    connect(vbrCheck_, &QCheckBox::toggled, this, &TOutputSettingsDialog::OnVbrToggled);
    connect(deinterlaceCheck_, &QCheckBox::toggled, this, &TOutputSettingsDialog::OnDeinterlaceToggled);
    connect(mergeCheck_, &QCheckBox::toggled, this, &TOutputSettingsDialog::OnMergeToggled);
    for (QCheckBox* c : {twoPassCheck_, audioCopyCheck_, chaptersCheck_})
        connect(c, &QCheckBox::toggled, this, &TOutputSettingsDialog::OnBoxChanged);

    auto button = [this](const char* name, const char* picture, const QString& caption, bool accent, int x) {
        auto* b = new TGlimButton(this);
        b->setObjectName(QString::fromLatin1(name));
        const QPixmap skin = picture ? SkinPicture(QString::fromLatin1(picture)) : QPixmap();
        // A skin without this picture, or a null name as for Save, gets a strip drawn with the
        // caption, so the button can be read either way.
        b->setPicture(skin.isNull() ? CaptionButtonStrip(QSize(80, 23), caption, accent) : skin);
        b->move(x, 508);
        return b;
    };
    okButton_ = button("okButton", "TForm_Set.OK_BUTTON", QStringLiteral("OK"), true, 458);
    cancelButton_ = button("cancelButton", "TForm_Set.CANCEL_BUTTON", QStringLiteral("Cancel"), false, 547);
    defaultButton_ = button("defaultButton", "Button.Default", QStringLiteral("Default"), false, 19);
    defaultButton_->setToolTip(QStringLiteral("Back to the values of the profile"));
    saveButton_ = button("saveButton", nullptr, QStringLiteral("Save"), false, 120);
    saveButton_->setToolTip(QStringLiteral("Save these settings as a custom profile"));
    connect(okButton_, &TGlimButton::OnClick, this, &TOutputSettingsDialog::OnOk);
    connect(cancelButton_, &TGlimButton::OnClick, this, &TOutputSettingsDialog::OnCancel);
    connect(defaultButton_, &TGlimButton::OnClick, this, &TOutputSettingsDialog::RestoreProfileDefaults);
    connect(saveButton_, &TGlimButton::OnClick, this, &TOutputSettingsDialog::SaveAsCustomProfile);
    closeButton_ = AddCloseButton(QStringLiteral("TForm_Set.Close"), 620, 1);
    if (closeButton_->Picture().isNull()) {
        closeButton_->setMYText({});
        closeButton_->setPicture(CloseButtonStrip());
    }
    // The run reads these choices; they follow the boxes whenever those change, filled or chosen.
    connect(normBox_, &QComboBox::currentIndexChanged, this,
            [this](int i) { host_.Choices().NormIndex = std::max(0, i); });
    // The index is -1 while a refill has the box empty; max() turns that into 0, so the run never
    // sees a negative index. The handler ignores filling_ on purpose of staying in step with the
    // box.
    connect(audioEncoderBox_, &QComboBox::currentIndexChanged, this,
            [this](int i) { host_.Choices().AudioEncoderIndex = std::max(0, i); });
}

// One list for two uses: these boxes rewrite the tasks when they change, and RememberState saves
// their indexes. A new box that feeds ApplyBoxesTo belongs here, or its edits are neither applied
// nor undone.
QList<QComboBox*> TOutputSettingsDialog::Boxes() const {
    return {sizeBox_,         videoEncoderBox_, videoBitrateBox_, frameRateBox_,   aspectBox_, channelsBox_,
            audioEncoderBox_, audioBitrateBox_, sampleRateBox_,   volumeBox_,      normBox_,   qualityBox_,
            speedBox_,        audioTracksBox_,  subtitleModeBox_, audioQualityBox_};
}

QList<QCheckBox*> TOutputSettingsDialog::Checks() const {
    return {vbrCheck_, deinterlaceCheck_, mergeCheck_, twoPassCheck_, audioCopyCheck_, chaptersCheck_};
}

// Falls back to the last task when none is current, so the result is null only for an empty list.
// The list keeps ownership of the task.
TTask* TOutputSettingsDialog::SelectedTask() const {
    TTaskListModel& tasks = host_.Tasks();
    if (tasks.Empty())
        return nullptr;
    if (TTask* t = tasks.Current())
        return t;
    return tasks.Items().back().get();
}

// With a skin the base class paints the background and the panels go on top of it. Without one,
// the window colour, title bar, title and outer frame are drawn here instead.
void TOutputSettingsDialog::paintEvent(QPaintEvent* event) {
    const bool skinned = !Background().isNull();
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
    } groups[] = {{"Video", QRect(8, 40, 634, 148)},
                  {"Audio", QRect(8, 200, 634, 148)},
                  {"Other", QRect(8, 360, 634, 110)}};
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
    p.drawLine(1, 494, width() - 2, 494);
    // The frame comes last because the fill at the start covers the window right up to its edge.
    if (!skinned) {
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(0.5, 0.5, width() - 1, height() - 1));
    }
}

void TOutputSettingsDialog::FillBoxes(const TProfile& profile, TTask& task) {
    // The earlier state is put back at the end instead of plain false: RestoreProfileDefaults
    // calls this with filling_ already set and goes on changing boxes afterwards.
    const bool was = filling_;
    filling_ = true;
    // Changes the task itself. An empty encoder becomes "-1", which is also the single item
    // offered when the profile lists no video encoder, so the two match.
    if (task.Out.VideoEncoder.isEmpty())
        task.Out.VideoEncoder = QStringLiteral("-1");
    if (task.Out.AudioEncoder.isEmpty())
        task.Out.AudioEncoder = QStringLiteral("-1");
    // A task of 1280 by 720 looks for "1280*720". A width of -1 matches no size and selects Smart
    // Fit where the list has it.
    FillBox(sizeBox_, profile.SizeList,
            QString::number(task.Out.Width) + "*" + QString::number(task.Out.Height), task.Out.Width == -1);
    // The task stores bits per second and the list shows kbps: 1500000 looks for "1500 kbps".
    FillBox(videoBitrateBox_, profile.VideoBitrateList,
            QString::number(task.Out.Video_Bitrate / 1000) + " kbps", task.Out.Video_Bitrate == -1);
    FillBox(frameRateBox_, profile.FrameRateList, NumberText(task.Out.Frame_Rate) + " fps",
            task.Out.Frame_Rate <= 0);
    FillBox(videoEncoderBox_, profile.VideoEnclist.isEmpty() ? QStringLiteral("-1") : profile.VideoEnclist,
            task.Out.VideoEncoder, false);
    FillBox(audioBitrateBox_, profile.AudioBitrateList, NumberText(task.Out.Audio_Bitrate / 1000.0) + " kbps",
            task.Out.Audio_Bitrate == -1);
    FillBox(sampleRateBox_, profile.SampleRateList, QString::number(task.Out.Sample_Rate) + " Hz",
            task.Out.Sample_Rate == -1);
    FillBox(channelsBox_, profile.ChannelsList, ChannelsText(task.Out.Channels), task.Out.Channels == -1);
    FillBox(audioEncoderBox_,
            profile.AudioEnclist.isEmpty() ? QStringLiteral("Default") : profile.AudioEnclist,
            task.Out.AudioEncoder, false);
    normBox_->setCurrentIndex(profile.Norm >= 0 && profile.Norm < normBox_->count() ? profile.Norm : 0);
    // The encoder family is worked out with the profile's extension. A copy is used so that the
    // task's own Ext stays as it is.
    TOutputSettings out = task.Out;
    out.Ext = profile.Ext;
    // Makes FillEncoderChoices rebuild its lists even for the same family and take quality and
    // speed from the task rather than from what the boxes showed before.
    qualityFamily_ = -1;
    FillEncoderChoices(out);
    audioTracksBox_->setCurrentIndex(task.Out.AllAudio > 0 ? 1 : 0);
    audioQualityBox_->setCurrentIndex(std::max(0, audioQualityBox_->findData(task.Out.AudioQuality)));
    subtitleModeBox_->setCurrentIndex(task.Out.SoftSubs > 0 ? 1 : 0);
    twoPassCheck_->setChecked(task.Out.TwoPass > 0);
    audioCopyCheck_->setChecked(task.Out.AudioCopy > 0);
    // The task stores the opposite of the check box: NoChapters of 0 or less means that chapters
    // are kept.
    chaptersCheck_->setChecked(task.Out.NoChapters <= 0);
    UpdateEncodingControls();
    filling_ = was;
    // Shows the size text of the selected task, which need not be the task passed in.
    ShowEstimate();
}

// Works in two ways. With qualityFamily_ at -1 the selection comes from out; with a known family
// this is a switch of encoder, and the selection is carried over from the boxes. The same family
// again returns early, so an ordinary box change does not reset the user's quality or speed.
void TOutputSettingsDialog::FillEncoderChoices(const TOutputSettings& out) {
    const TEncoderFamily family = EncoderFamily(OutputVideoEncoder(out));
    if (int(family) == qualityFamily_)
        return;
    const bool was = filling_;
    filling_ = true;
    // Constant quality stays on (at the new encoder's default) when it was on.
    const bool qualityOn = qualityFamily_ >= 0 ? qualityBox_->currentIndex() > 0 : out.Quality >= 0;
    // Has to come after qualityOn is read, because clearing the box loses the old index.
    qualityBox_->clear();
    qualityBox_->addItem(QStringLiteral("Bit rate"), -1);
    for (int v : QualityValues(family))
        qualityBox_->addItem(QualityLabel(family, v), v);
    // Numbers on one encoder's quality scale do not carry over to another, so a switch takes the
    // new family's default. A stored quality is used on a fresh fill, clamped to the family's
    // range.
    int q =
        qualityFamily_ >= 0 || out.Quality < 0 ? DefaultQuality(family) : ClampQuality(family, out.Quality);
    // Item 0, the bit rate, is taken when constant quality was off or the new family has none.
    int at = qualityOn && HasConstantQuality(family) ? qualityBox_->findData(q) : 0;
    if (at < 0) { // a stored value between the offered ones is offered too
        qualityBox_->addItem(QualityLabel(family, q), q);
        at = qualityBox_->count() - 1;
    }
    qualityBox_->setCurrentIndex(at);
    qualityBox_->setEnabled(HasConstantQuality(family));

    // Read before the clear below. The speed is carried over by name: one that the new family also
    // offers stays selected, another falls back to "Default".
    const QString speed = qualityFamily_ >= 0 ? speedBox_->currentText() : out.Speed;
    speedBox_->clear();
    speedBox_->addItem(QStringLiteral("Default"));
    speedBox_->addItems(SpeedItems(family));
    speedBox_->setCurrentIndex(std::max(0, speedBox_->findText(speed)));
    // A family without speeds leaves "Default" as the single item, and the box has nothing to
    // choose.
    speedBox_->setEnabled(speedBox_->count() > 1);
    qualityFamily_ = int(family);
    filling_ = was;
}

// Must run before ApplyBoxesTo, which reads the enabled state of the two-pass check and the audio
// quality box to decide whether their values count.
void TOutputSettingsDialog::UpdateEncodingControls() {
    const bool bitRate = qualityBox_->currentIndex() <= 0;
    // Two passes serve to hit a bit rate, so constant quality rules them out. Before the first
    // fill the family is -1, and max() keeps the cast at a valid 0.
    const bool twoPass = bitRate && HasTwoPass(TEncoderFamily(std::max(0, qualityFamily_)));
    twoPassCheck_->setEnabled(twoPass);
    // The bit-rate list says nothing at constant quality.
    videoBitrateBox_->setEnabled(bitRate || vbrCheck_->isChecked());
    // The audio encoder comes from the box, not the task: in OnBoxChanged this runs before the
    // tasks receive the new choice. The rest of the task's settings are copied because
    // OutputAudioEncoder is given the whole record.
    TOutputSettings out;
    if (const TTask* t = SelectedTask())
        out = t->Out;
    out.AudioEncoder = audioEncoderBox_->currentText();
    audioQualityBox_->setEnabled(HasAudioQuality(OutputAudioEncoder(out)));
    // Depends on the line before: a quality left selected in a disabled box does not count, and
    // the bit rate stays open.
    audioBitrateBox_->setEnabled(audioQualityBox_->currentIndex() <= 0 || !audioQualityBox_->isEnabled());
}

void TOutputSettingsDialog::ShowEstimate() {
    const TTask* t = SelectedTask();
    estimateLabel_->setText(
        t && !t->OutSizeText.isEmpty() ? QStringLiteral("Estimated size: ") + t->OutSizeText : QString());
}

// Reads each box back from its shown text. Text that does not parse leaves the task's old value in
// place, so an empty box does no damage. The merged flag selects the size rules for a task made of
// parts.
void TOutputSettingsDialog::ApplyBoxesTo(TTask& t, bool merged, bool dvdMode) {
    const QString size = sizeBox_->currentText();
    // Unlike the rates below, Smart Fit is not stored as -1 here: it is turned into real
    // dimensions at once, from the merged size or from the task's own shown size.
    if (size.contains(kSmartFit)) {
        if (merged) {
            MergedOutputSize(t, t.Out.Width, t.Out.Height);
        } else {
            t.Out.Width = ShownWidth(t);
            t.Out.Height = ShownHeight(t);
        }
    } else if (size.contains('*')) {
        // Width and height are parsed separately: "1280*720" gives 1280 before the star and 720
        // after it, with spaces around the numbers ignored.
        bool ok = false;
        const int w = size.section('*', 0, 0).trimmed().toInt(&ok);
        if (ok)
            t.Out.Width = w;
        const int h = size.section('*', 1).trimmed().toInt(&ok);
        if (ok)
            t.Out.Height = h;
    }
    bool ok = false;
    const QString vq = videoBitrateBox_->currentText();
    if (vq.contains(kSmartFit)) {
        t.Out.Video_Bitrate = -1;
    } else if (const qint64 v = vq.section(' ', 0, 0).toLongLong(&ok); ok) {
        // "1500 kbps" is cut at the space and stored as 1500000 bits per second.
        t.Out.Video_Bitrate = v * 1000;
    }
    const QString aq = audioBitrateBox_->currentText();
    if (aq.contains(kSmartFit)) {
        t.Out.Audio_Bitrate = -1;
    } else if (const double a = aq.section(' ', 0, 0).toDouble(&ok); ok) {
        // Audio rates may have a fraction: "62.5 kbps" gives 62500. Rounding guards against a
        // product that lands just below the whole number.
        t.Out.Audio_Bitrate = qRound64(a * 1000);
    }
    t.Out.VideoEncoder = videoEncoderBox_->currentText();
    const QString fr = frameRateBox_->currentText();
    if (fr.contains(kSmartFit)) {
        t.Out.Frame_Rate = -1.0;
    } else if (const double r = LeadingNumber(fr).toDouble(&ok); ok) {
        t.Out.Frame_Rate = r;
    }
    t.OutAspect = aspectBox_->currentText();
    if (const int n = normBox_->currentText().toInt(&ok); ok)
        t.Out.Norm = n;
    t.Out.AudioEncoder = audioEncoderBox_->currentText();
    const QString sr = sampleRateBox_->currentText();
    if (sr.contains(kSmartFit)) {
        t.Out.Sample_Rate = -1;
    } else if (const double s = LeadingNumber(sr).toDouble(&ok); ok) {
        t.Out.Sample_Rate = qint64(s);
    }
    const QString ch = channelsBox_->currentText();
    if (ch.contains(kSmartFit)) {
        t.Out.Channels = -1;
    } else if (!ch.isEmpty() && ch[0].isDigit()) {
        // Uses the first digit alone: "2 Channels Stereo" gives 2, and 5 or more is stored as 6.
        const int c = ch[0].digitValue();
        t.Out.Channels = c > 4 ? 6 : c;
    }
    // "Keep original" is not a number and becomes -1, which stays distinct from the real volume 0.
    const int volume = volumeBox_->currentText().toInt(&ok);
    t.OutVolume = ok ? volume : -1;
    t.Out.Quality = qualityBox_->currentIndex() > 0 ? qualityBox_->currentData().toInt() : -1;
    // A disabled box counts as "Bit rate" even when a quality is still selected in it, so a value
    // left from another audio encoder does not reach the task.
    t.Out.AudioQuality = audioQualityBox_->isEnabled() && audioQualityBox_->currentIndex() > 0
                             ? audioQualityBox_->currentData().toInt()
                             : -1;
    // Follows the assignment of Quality above because it tests the new value; a check mark left on
    // a disabled box is ignored.
    t.Out.TwoPass = t.Out.Quality < 0 && twoPassCheck_->isEnabled() && twoPassCheck_->isChecked() ? 1 : 0;
    t.Out.Speed = speedBox_->currentIndex() > 0 ? speedBox_->currentText() : QString();
    t.Out.AllAudio = audioTracksBox_->currentIndex() == 1 ? 1 : 0;
    t.Out.SoftSubs = subtitleModeBox_->currentIndex() == 1 ? 1 : 0;
    t.Out.AudioCopy = audioCopyCheck_->isChecked() ? 1 : 0;
    t.Out.NoChapters = chaptersCheck_->isChecked() ? 0 : 1;

    // Comes last, since the size text is worked out from the rates, encoder and dimensions just
    // stored.
    if (merged)
        t.OutSizeText = MergedSizeText(t);
    else
        t.OutSizeText =
            EstimateTaskSize(t, t.Out.Audio_Bitrate, t.Out.Video_Bitrate, t.Out.VideoEncoder, dvdMode);
}

// One change goes to all tasks in the list, not just the selected one. While boxes are being
// filled, the dialog is still marked as changed and SettingsChanged is still sent, but the tasks
// are left alone.
void TOutputSettingsDialog::OnBoxChanged() {
    changed_ = true;
    emit SettingsChanged();
    if (filling_)
        return;
    if (TTask* selected = SelectedTask()) {
        // Another encoder may have another quality scale and other speeds.
        TOutputSettings out = selected->Out;
        // The task still holds the previous encoder at this point, so the new one is put into the
        // copy from the box.
        out.VideoEncoder = videoEncoderBox_->currentText();
        FillEncoderChoices(out);
    }
    UpdateEncodingControls();
    TTaskListModel& tasks = host_.Tasks();
    const bool dvd = tasks.HasDvdTitles();
    for (auto& task : tasks.Items()) {
        // Parts are updated before their task, so they already hold the new settings when
        // ApplyBoxesTo works out the merged size and size text. A task flagged as merged but
        // without parts is treated as a single one.
        const bool merged = task->Merged && !task->Parts.empty();
        for (auto& part : task->Parts)
            ApplyBoxesTo(*part, false, dvd);
        // Taken before the boxes are applied; afterwards there would be nothing left to compare
        // and ReopenWhenChanged could not see a difference.
        const TOutputChoice before = TOutputChoice::Of(*task);
        ApplyBoxesTo(*task, merged, dvd);
        ReopenWhenChanged(*task, before);
    }
    // Sent once after the loop, so listeners see all tasks updated together.
    tasks.NotifyChanged();
    ShowEstimate();
}

void TOutputSettingsDialog::OnVbrToggled() {
    changed_ = true;
    host_.Choices().Vbr = vbrCheck_->isChecked();
    vbrQualityBox_->setVisible(vbrCheck_->isChecked());
    // Both boxes share one rectangle, so the quality box must be on top to be seen and clicked;
    // hiding it uncovers the bit-rate box again.
    if (vbrCheck_->isChecked())
        vbrQualityBox_->raise();
    OnBoxChanged();
}

// Stored as a choice of the whole program, not in the tasks, so no task is rewritten. The
// deinterlace handler below follows the same pattern.
void TOutputSettingsDialog::OnVbrQualityChanged() {
    changed_ = true;
    host_.Choices().VbrIndex = std::max(0, vbrQualityBox_->currentIndex());
}

void TOutputSettingsDialog::OnDeinterlaceToggled() {
    changed_ = true;
    host_.Choices().Deinterlace = deinterlaceCheck_->isChecked();
}

void TOutputSettingsDialog::OnMergeToggled() {
    changed_ = true;
    host_.Choices().MergeAll = mergeCheck_->isChecked();
    // The tip appears when the stored setting is "0" and is then marked as seen with "1". Testing
    // filling_ keeps it from popping up when Cancel restores the check box.
    if (mergeCheck_->isChecked() && !filling_ && ReadSetting(setting::MergeTip) == QLatin1String("0")) {
        ShowMessageDialog(QString::fromLatin1(kMergeTip), 0, this);
        WriteSetting(setting::MergeTip, QStringLiteral("1"));
    }
}

void TOutputSettingsDialog::OnSubtitleChanged() {
    if (filling_)
        return;
    // Applies to the selected task alone, because subtitle indexes belong to one source. Index -1,
    // an empty box, is ignored.
    if (TTask* t = SelectedTask(); t && subtitleBox_->currentIndex() >= 0)
        t->SubtitleIndex = subtitleBox_->currentIndex();
}

void TOutputSettingsDialog::OnAudioTrackChanged() {
    if (filling_)
        return;
    TTask* t = SelectedTask();
    const int i = audioTrackBox_->currentIndex();
    if (!t || i < 0)
        return;
    t->AudioIndex = i;
    const int c = EntryChannels(audioTrackBox_->currentText());
    // One or two channels are taken from the entry. An unknown count (0) or a larger one such as 6
    // becomes 2.
    t->Out.Channels = c > 0 && c < 3 ? c : 2;
}

// Takes the selected task's profile and applies it to the whole list, so tasks that had another
// profile change too.
void TOutputSettingsDialog::RestoreProfileDefaults() {
    TTask* selected = SelectedTask();
    if (!selected)
        return;
    TTaskListModel& tasks = host_.Tasks();
    const int b = selected->ProfileIndex;
    if (!ApplyProfileToTasks(host_.Catalogue(), b, tasks)) {
        ShowMessageDialog(
            QStringLiteral("The profile of this item does not exist any more. Please choose a profile "
                           "in the format list."),
            0);
        return;
    }
    // Makes Cancel ask its question, so this reset can be undone like any other edit.
    changed_ = true;
    const TProfile& f = host_.Catalogue().Profile(b);
    // Stays set until all boxes are reset; otherwise each step would write a mix of old and new
    // values to the tasks. The check box handlers still update the program's choices, as they do
    // so without testing filling_.
    filling_ = true;
    FillBoxes(f, *tasks.Items().back());
    vbrCheck_->setChecked(false);
    aspectBox_->setCurrentIndex(0);
    volumeBox_->setCurrentIndex(0);
    mergeCheck_->setChecked(false);
    deinterlaceCheck_->setChecked(false);
    if (subtitleBox_->count() > 0)
        subtitleBox_->setCurrentIndex(0);
    if (audioTrackBox_->count() > 2)
        audioTrackBox_->setCurrentIndex(1);
    filling_ = false;
    // The boxes now show the profile's aspect and volume; the tasks must say the same.
    for (auto& task : tasks.Items()) {
        task->OutAspect = QStringLiteral("Auto");
        task->OutVolume = -1;
    }
    tasks.NotifyChanged();
}

// Saves from the selected task rather than from the boxes; this works because edits have already
// been written to it.
void TOutputSettingsDialog::SaveAsCustomProfile() {
    TTask* selected = SelectedTask();
    if (!selected)
        return;
    TProfileCatalogue& catalogue = host_.Catalogue();
    TNameDialog ask(this);
    ask.SetName(catalogue.Profile(selected->ProfileIndex).Name);
    ask.CentreOn(this);
    if (ask.exec() == TNameDialog::ResultCancel)
        return;
    // Trimmed first, so a name made of spaces is refused as empty.
    const QString name = ask.Name().trimmed();
    if (name.isEmpty()) {
        ShowMessageDialog(QStringLiteral("Please enter a name for the profile."), 0);
        return;
    }
    QString error;
    if (!catalogue.SaveCustomProfile(name, *selected, &error))
        ShowMessageDialog(error, 0, this);
}

void TOutputSettingsDialog::OnOk() {
    done(1);
}

// The question appears only after a change. Any answer but OK, closing the message included,
// restores the snapshot; the dialog closes with result 2 in both cases.
void TOutputSettingsDialog::OnCancel() {
    if (changed_ && ShowMessageDialog(QStringLiteral("Do you want to save changes?"), 1, this) !=
                        TMessageDialog::ResultOK)
        RestoreState();
    done(2);
}

// Qt dialogs call this for Escape, so that way out asks about changes as well.
void TOutputSettingsDialog::reject() {
    OnCancel();
}

void TOutputSettingsDialog::showEvent(QShowEvent* event) {
    TSkinForm::showEvent(event);
    // Spontaneous events come from the window system, for example when the window is restored from
    // minimised. Taking a new snapshot then would make Cancel return to a half-edited state.
    if (!event->spontaneous())
        OnActivated();
}

void TOutputSettingsDialog::hideEvent(QHideEvent* event) {
    if (!event->spontaneous())
        active_ = false;
    TSkinForm::hideEvent(event);
}

void TOutputSettingsDialog::OnActivated() {
    // Guards the snapshot: a second call while the dialog is open would replace the opening values
    // with edited ones. hideEvent clears the flag for the next opening.
    if (active_)
        return;
    active_ = true;
    changed_ = false;
    RememberState();
}

void TOutputSettingsDialog::RememberState() {
    rememberedItems_.clear();
    rememberedChecks_.clear();
    rememberedTasks_.clear();
    // The three boxes missing from Boxes() are added by hand so that Cancel covers them too.
    for (QComboBox* box : Boxes() + QList<QComboBox*>{vbrQualityBox_, subtitleBox_, audioTrackBox_})
        rememberedItems_[box] = box->currentIndex();
    for (QCheckBox* c : Checks())
        rememberedChecks_[c] = c->isChecked();
    rememberedMergeAll_ = host_.Choices().MergeAll;
    // Keeps a bare pointer next to copies of the values. The pointer may outlive its task, so
    // RestoreState must find it in the list before using it.
    auto snap = [this](TTask* t) {
        rememberedTasks_.push_back(
            {t, t->Out, t->OutAspect, t->OutSizeText, t->OutVolume, t->AudioIndex, t->SubtitleIndex});
    };
    for (auto& task : host_.Tasks().Items()) {
        for (auto& part : task->Parts)
            snap(part.get());
        snap(task.get());
    }
}

void TOutputSettingsDialog::RestoreState() {
    filling_ = true;
    for (auto it = rememberedItems_.begin(); it != rememberedItems_.end(); ++it)
        if (it.value() < it.key()->count())
            it.key()->setCurrentIndex(it.value());
    for (auto it = rememberedChecks_.begin(); it != rememberedChecks_.end(); ++it)
        it.key()->setChecked(it.value());
    vbrQualityBox_->setVisible(vbrCheck_->isChecked());
    filling_ = false;
    // Only records still in the list: nothing removed meanwhile is touched.
    TTaskListModel& tasks = host_.Tasks();
    std::vector<TTask*> alive;
    for (auto& task : tasks.Items()) {
        alive.push_back(task.get());
        for (auto& part : task->Parts)
            alive.push_back(part.get());
    }
    for (const TTaskSnapshot& s : rememberedTasks_) {
        // Compares addresses only; the pointer is not followed until it is known to belong to a
        // task or part still in the list.
        if (std::find(alive.begin(), alive.end(), s.task) == alive.end())
            continue;
        TTask& t = *s.task;
        t.Out = s.Out;
        t.OutAspect = s.OutAspect;
        t.OutSizeText = s.OutSizeText;
        t.OutVolume = s.OutVolume;
        t.AudioIndex = s.AudioIndex;
        t.SubtitleIndex = s.SubtitleIndex;
    }
    // Comes after the check boxes, because restoring the merge check runs OnMergeToggled, which
    // writes this same choice.
    host_.Choices().MergeAll = rememberedMergeAll_;
    if (const TTask* t = SelectedTask()) {
        // The encoder may be back to another one: its own lists, with the task's values.
        filling_ = true;
        // The index restored above may have been applied to another encoder's list, where the same
        // position means another quality. Forcing a refill selects by the task's restored values
        // instead.
        qualityFamily_ = -1;
        FillEncoderChoices(t->Out);
        filling_ = false;
    }
    // Waits for the refill, since it reads the quality index and the encoder family.
    UpdateEncodingControls();
    tasks.NotifyChanged();
    ShowEstimate();
}
