/*
 * Runs the sliding profile menu and the profile area at the right of the main window. The format
 * button or the picture slides the panel in; a press on its canvas changes page, scrolls or picks
 * an icon. A pick writes the profile into the tasks with new size estimates, refreshes the labels,
 * saves the click, makes the profile current and closes the menu. FCatalogue holds the profiles
 * and pages, while the main window works with copies that SyncOwner renews. The free functions do
 * the size arithmetic and draw caption buttons.
 */
#include "ProfileMenu.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <QtDebug>
#include <cmath>

#include "AppPaths.h"
#include "Form_Set.h"
#include "Form_wait.h"
#include "GlimButton.h"
#include "GlimLabel.h"
#include "IniFile.h"
#include "MYPaintBox.h"
#include "Ostrelin.h"
#include "Setup.h"
#include "Skin.h"
#include "Theme.h"

namespace {

// Where the panel and its canvas sit when shown.
const QRect kPanelRect(73, 152, 926, 306);
// Relative to the panel. Tabs, icons and the scroll bar are in turn measured from the canvas' own
// corner.
const QRect kCanvasRect(8, 8, 910, 296);
constexpr int kSlideStep = 50;
constexpr int kSlideIntervalMs = 10;
const QPoint kHotCaption(5, 280);
const QSize kPanelPicture(200, 230);
constexpr int kRowStep = 120;        // icon rows of a page, as the catalogue lays them out
constexpr int kIconAreaTop = 30;     // below the tabs
constexpr int kIconAreaBottom = 276; // the page's frame ends 20 px above the canvas' bottom

// "-1" and "Smart Fit" in any letter case mean an automatic codec. An empty name is ambiguous: it
// reads as "Smart Fit" when the profile offers video choices and as "None" when it has no video.
QString CodecText(const QString& codec, bool hasVideoChoices) {
    if (codec == QLatin1String("-1") || codec.compare(QLatin1String("Smart Fit"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Smart Fit");
    if (codec.isEmpty())
        return hasVideoChoices ? QStringLiteral("Smart Fit") : QStringLiteral("None");
    return codec;
}

} // namespace

// Rates are in bit/s and the result is in decimal megabytes. For 60 s at 128000 and 768000 the
// streams give 16 + 96 = 112 kB/s, so 6720 kB or 6.72 MB.
double EstimateSizeMB(qint64 durationUs, qint64 audioRate, qint64 videoRate) {
    const double seconds = durationUs / 1000000.0;
    return seconds * (audioRate / 1000.0 / 8.0 + videoRate / 1000.0 / 8.0) / 1000.0;
}

// Switches to GB from 1000 MB on: 1500 gives "1.5 GB" and 6.72 gives "7 MB".
QString SizeTextMB(double megabytes) {
    if (megabytes >= 1000)
        return QString::number(megabytes / 1000, 'f', 1) + QStringLiteral(" GB");
    return QString::number(megabytes, 'f', 0) + QStringLiteral(" MB");
}

// Reads a number, a blank and a unit. "1.5 GB" gives 1536 and "512 KB" gives 0.5; a missing or
// different unit counts as MB. Text that does not start with a number gives 0 and so adds nothing
// to a sum.
double SizeTextToMB(const QString& text) {
    const QString t = text.trimmed();
    const qsizetype blank = t.indexOf(' ');
    bool ok = false;
    const double value = (blank < 0 ? t : t.left(blank)).toDouble(&ok);
    if (!ok)
        return 0;
    const QString unit = blank < 0 ? QString() : t.mid(blank + 1).trimmed().toUpper();
    if (unit == QLatin1String("KB"))
        return value / 1024;
    if (unit == QLatin1String("GB"))
        return value * 1024;
    return value;
}

QString EstimateTaskSize(const TDVDItem& task, qint64 audioRate, qint64 videoRate,
                         const QString& videoEncoder, bool dvdMode) {
    // A rate of -1 stands for the source's own rate, which the estimate has to put in before it
    // can calculate.
    const qint64 a = audioRate == -1 ? task.SrcAudioBitrate : audioRate;
    qint64 v = videoRate;
    if (v == -1) {
        // For DVD titles an automatic video rate is taken as 3 Mbit/s with H264 or AVC1, and
        // otherwise as 80 percent of the source: 5000000 becomes 4000000. The encoder names are
        // compared in upper case only.
        if (dvdMode)
            v = (videoEncoder == QLatin1String("H264") || videoEncoder == QLatin1String("AVC1"))
                    ? 3000000
                    : qRound64(0.8 * task.SrcVideoBitrate);
        else
            v = task.SrcVideoBitrate;
    }
    return SizeTextMB(EstimateSizeMB(task.DurationUs, a, v));
}

// Finds one picture size for joined parts. The height is the mean of the tallest and the lowest
// part, and the largest width is scaled by the same ratio. Parts of 1920x1080 and 640x480 give
// height 780 and width 1387, made even as 1386.
void MergedOutputSize(const TDVDItem& merged, int& width, int& height) {
    int maxW = 0, maxH = 0, minH = 100000;
    for (const auto& part : merged.Parts) {
        maxW = std::max(maxW, part->SrcWidth);
        maxH = std::max(maxH, part->SrcHeight);
        minH = std::min(minH, part->SrcHeight);
    }
    if (maxH <= 0) { // no picture to go by: keep the sources' size
        width = height = -1;
        return;
    }
    const int h = qRound((maxH + minH) / 2.0);
    const int w = qRound(double(maxW) * h / maxH);
    // Rounded down to even numbers, because common video formats store colour at half the
    // resolution and need even sides.
    width = w - w % 2;
    height = h - h % 2;
}

// Adds up the parts' size texts, so those must be set beforehand. Parts of "900 MB" and "600 MB"
// make 1500, shown as "1.5 GB". When no part has a readable size, the task's own SizeText is
// returned.
QString MergedSizeText(const TDVDItem& merged) {
    double sum = 0;
    for (const auto& part : merged.Parts)
        sum += SizeTextToMB(part->OutSizeText);
    if (sum >= 1024)
        return QString::number(sum / 1024, 'f', 1) + QStringLiteral(" GB");
    if (sum > 0)
        return QString::number(sum, 'f', 0) + QStringLiteral(" MB");
    return merged.SizeText;
}

// A single DVD title is enough to make the list a DVD list; an empty list is not one.
bool IsDvdList(const TTaskList& tasks) {
    return std::any_of(tasks.begin(), tasks.end(),
                       [](const std::unique_ptr<TDVDItem>& t) { return t->SrcExt == QLatin1String("DVD"); });
}

// Draws the four states normal, hover, pressed and disabled side by side. The caption is painted
// into the picture, so a new caption needs a new strip.
QPixmap CaptionButtonStrip(QSize size, const QString& caption, bool accent, bool chevron) {
    const int w = size.width(), h = size.height();
    QPixmap strip(w * 4, h);
    strip.fill(Qt::transparent);
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor faces[4] = {accent ? theme::Accent : theme::Raised,
                             accent ? theme::AccentHover : theme::RaisedHover,
                             accent ? theme::AccentDown : theme::RaisedDown, theme::Surface};
    const QColor texts[4] = {accent ? Qt::white : theme::Text, accent ? Qt::white : theme::Accent,
                             accent ? Qt::white : theme::AccentDown, theme::TextDisabled};
    QFont font = theme::UiFont(h >= 32 ? 15 : 12, true);
    for (int i = 0; i < 4; ++i) {
        // The half-pixel offset centres the 1 px outline on whole pixels, which keeps it sharp
        // under antialiasing.
        const QRectF cell(i * w + 0.5, 0.5, w - 1, h - 1);
        p.setPen(accent || i == 3 ? Qt::NoPen : QPen(theme::Border, 1));
        p.setBrush(faces[i]);
        p.drawRoundedRect(cell, 5, 5);
        p.setPen(texts[i]);
        p.setFont(font);
        // The chevron takes 30 px on the right. In a button 237 px wide that leaves 236 - 12 - 30
        // = 194 px for the text, and a longer caption is cut with an ellipsis.
        QRectF textRect = cell.adjusted(chevron ? 12 : 4, 0, chevron ? -30 : -4, 0);
        const QString shown = QFontMetrics(font).elidedText(caption, Qt::ElideRight, int(textRect.width()));
        p.drawText(textRect, Qt::AlignVCenter | (chevron ? Qt::AlignLeft : Qt::AlignHCenter), shown);
        if (chevron) {
            const QPointF c(cell.right() - 16, cell.center().y());
            p.setPen(QPen(texts[i], 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(QPolygonF({c + QPointF(-5, -2.5), c + QPointF(0, 2.5), c + QPointF(5, -2.5)}));
        }
    }
    return strip;
}

// The panel holds only the canvas. The profile controls are made children of the main window
// instead, so they stay visible while the panel is hidden.
TProfileMenu::TProfileMenu(TOstrelin* owner) : QWidget(owner), FOwner(owner) {
    setObjectName(QStringLiteral("PRO_MENU"));
    setGeometry(kPanelRect);
    // An explicit hide keeps Qt from showing the panel together with its parent.
    hide();

    Menu_Canvas = new TMYPaintBox(this);
    Menu_Canvas->setObjectName(QStringLiteral("Menu_Canvas"));
    Menu_Canvas->setGeometry(kCanvasRect);
    connect(Menu_Canvas, &TMYPaintBox::OnPaint, this,
            [this](TMYPaintBox*, QPainter& p) { Menu_CanvasPaint(p); });
    connect(Menu_Canvas, &TMYPaintBox::OnMouseMove, this, &TProfileMenu::Menu_CanvasMouseMove);
    connect(Menu_Canvas, &TMYPaintBox::OnMouseDown, this, &TProfileMenu::Menu_CanvasMouseDown);
    connect(Menu_Canvas, &TMYPaintBox::OnMouseUp, this, &TProfileMenu::Menu_CanvasMouseUp);

    FSlideTimer.setInterval(kSlideIntervalMs);
    connect(&FSlideTimer, &QTimer::timeout, this, &TProfileMenu::SlideStep);

    // The profile controls on the main window's right-hand panel.
    ProfileBarIcon = new TMYPaintBox(owner);
    ProfileBarIcon->setObjectName(QStringLiteral("ProfileBarIcon"));
    ProfileBarIcon->setGeometry(772, 436, 24, 24);
    connect(ProfileBarIcon, &TMYPaintBox::OnPaint, this, [this](TMYPaintBox* box, QPainter& p) {
        p.fillRect(box->rect(), theme::Surface);
        if (!FCategoryIcon.isNull())
            p.drawPixmap(box->rect(), FCategoryIcon);
    });
    ProfileBarName = new TGlimLabel(owner);
    ProfileBarName->setObjectName(QStringLiteral("ProfileBarName"));
    ProfileBarName->setGeometry(802, 435, 188, 26);
    ProfileBarName->setFont(theme::UiFont(13, true));
    ProfileBarName->setFontColor(theme::Text);
    ProfileBarName->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);

    FORMAT_BUTTON = new TGlimButton(owner);
    FORMAT_BUTTON->setObjectName(QStringLiteral("FORMAT_BUTTON"));
    FORMAT_BUTTON->setGeometry(760, 152, 237, 40);
    FORMAT_BUTTON->setToolTip(QStringLiteral("Choose the output format"));
    connect(FORMAT_BUTTON, &TGlimButton::OnClick, this, &TProfileMenu::FORMAT_BUTTONClick);

    PaintBox2 = new TMYPaintBox(owner);
    PaintBox2->setObjectName(QStringLiteral("PaintBox2"));
    PaintBox2->setGeometry(QRect(QPoint(777, 200), kPanelPicture));
    PaintBox2->setCursor(Qt::PointingHandCursor);
    connect(PaintBox2, &TMYPaintBox::OnPaint, this, [this](TMYPaintBox*, QPainter& p) { PaintBox2Paint(p); });
    connect(PaintBox2, &TMYPaintBox::OnClick, this, &TProfileMenu::FORMAT_BUTTONClick);

    TGlimLabel** labels[3] = {&Label1, &Label2, &Label3};
    // The three lines are 22 px apart, at 466, 488 and 510.
    for (int i = 0; i < 3; ++i) {
        auto* l = new TGlimLabel(owner);
        l->setObjectName(QStringLiteral("Label%1").arg(i + 1));
        l->setGeometry(772, 466 + 22 * i, 218, 22);
        l->setFont(theme::UiFont(13));
        l->setFontColor(i == 0 ? theme::Text : theme::TextDim);
        l->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
        *labels[i] = l;
    }

    Set_button = new TGlimButton(owner);
    Set_button->setObjectName(QStringLiteral("Set_button"));
    QPixmap setPicture = SkinPicture(QStringLiteral("TForm1.Set_button"));
    Set_button->setPicture(setPicture.isNull()
                               ? CaptionButtonStrip(QSize(85, 23), QStringLiteral("Settings"), false)
                               : setPicture);
    Set_button->setGeometry(905, 554, 85, 23);
    Set_button->setToolTip(QStringLiteral("Output settings"));
    connect(Set_button, &TGlimButton::OnClick, this, &TProfileMenu::Set_buttonClick);

    // A left press anywhere else on the main window closes the menu before the press acts.
    qApp->installEventFilter(this);
}

TProfileMenu::~TProfileMenu() {
    // Taken off before the members are destroyed, so no application event reaches eventFilter in
    // between.
    qApp->removeEventFilter(this);
}

// On failure the catalogue's message is handed back and the main window's copies stay as they
// were. Warnings are only logged and do not fail the load.
bool TProfileMenu::LoadCatalogue(QString& error) {
    const QString formatDat = platform::ProgramFolder() + QStringLiteral("format.dat");
    if (!FCatalogue.Load(formatDat, UserProfileFile(), SettingsFile())) {
        error = FCatalogue.LastError();
        return false;
    }
    for (const QString& w : FCatalogue.Warnings())
        qWarning("%s", qPrintable(w));
    // Keeps the flag and the index in step: the tabs are painted from Selected, while the icons
    // and hit tests go by FCurrentPage.
    for (int p = 0; p < PageCount; ++p)
        FCatalogue.Pages()[p].Selected = p == FCurrentPage;
    SyncOwner();
    ShowFormatInfo(FCatalogue.CurrentProfile());
    return true;
}

// The table is copied whole, so the main window sees a later change in the catalogue only after
// another call.
void TProfileMenu::SyncOwner() {
    FOwner->ProfileTable = FCatalogue.Table();
    FOwner->CurrentProfile = FCatalogue.CurrentProfile();
}

// Installed on the application, so it sees the events of other widgets too. Only the canvas' wheel
// events are consumed; mouse presses are looked at and passed on.
bool TProfileMenu::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Menu_Canvas && event->type() == QEvent::Wheel) {
        // Only the sign counts: one wheel event moves one row, upwards for a positive delta.
        const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
        if (delta != 0)
            ScrollBy(delta > 0 ? -1 : 1);
        return true;
    }
    if (event->type() == QEvent::MouseButtonPress && isVisible()) {
        auto* w = qobject_cast<QWidget*>(watched);
        const auto* me = static_cast<QMouseEvent*>(event);
        // The press must hit a widget of the main window outside this panel, so presses in other
        // windows leave the menu open. The format button lies outside as well: its press closes
        // the menu and the click that follows slides it in again.
        if (w && me->button() == Qt::LeftButton && w->window() == FOwner && w != this && !isAncestorOf(w))
            CloseMenu();
    }
    return QWidget::eventFilter(watched, event);
}

void TProfileMenu::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), theme::Window);
    p.setPen(QPen(theme::Accent.darker(160), 1));
    p.setBrush(theme::Window);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

void TProfileMenu::FORMAT_BUTTONClick() {
    if (Form_wait().isVisible())
        return;
    // The panel starts with no width at its right edge, x = 73 + 926 = 999, and SlideStep widens
    // it to the left. Nothing happens while the wait window is up.
    FSlideLeft = kPanelRect.left();
    FSlideWidth = kPanelRect.width();
    setGeometry(FSlideLeft + FSlideWidth, kPanelRect.top(), 0, kPanelRect.height());
    show();
    raise();
    FSlideV = 0;
    FSlideTimer.start();
}

// One timer tick. FSlideV runs 0, 50, up to 900, which makes 19 growing steps; at 100 the panel
// starts at x 899. The next tick finds 950, which is not below 926, stops the timer and sets the
// exact rectangle, after about 200 ms.
void TProfileMenu::SlideStep() {
    if (FSlideV < FSlideWidth) {
        setGeometry(FSlideLeft + FSlideWidth - FSlideV, kPanelRect.top(), FSlideV, kPanelRect.height());
        FSlideV += kSlideStep;
        return;
    }
    FSlideTimer.stop();
    setGeometry(kPanelRect);
    Menu_Canvas->update();
}

void TProfileMenu::CloseMenu() {
    // The slide may still be under way when the menu closes; a running timer would go on resizing
    // the hidden panel.
    FSlideTimer.stop();
    hide();
    for (TMYPages& page : FCatalogue.Pages()) {
        // Highlights are cleared so that the next opening does not show a stale one. The page and
        // scroll position are kept.
        page.Hot = false;
        for (TIconSprite& s : page.Sprites)
            s.Hot = false;
    }
}

// Loads each icon on first use. A failed load is stored as a null pixmap too, so the warning
// appears once and not at every repaint. Use the returned reference before the next call, which
// may insert another entry.
const QPixmap& TProfileMenu::IconPicture(const QString& icon) {
    auto it = FIcons.find(icon);
    if (it == FIcons.end()) {
        QPixmap pm;
        if (!pm.load(ProfileMenuIconPath(platform::ProgramFolder(), icon)))
            qWarning("Profile icon missing: %s", qPrintable(icon));
        it = FIcons.insert(icon, pm);
    }
    return *it;
}

bool TProfileMenu::InTabStrip(int x, int y) const {
    const std::vector<TMYPages>& pages = FCatalogue.Pages();
    if (pages.empty())
        return false;
    // The first and last page bound the whole strip, which relies on the tabs standing in one row
    // from left to right.
    const TMYPages& first = pages.front();
    const TMYPages& last = pages.back();
    return x > first.Left && x < last.Left + last.Width && y > first.Top && y < first.Top + first.Height;
}

QRect TProfileMenu::IconRect(int profileIndex) const {
    if (FCurrentPage < 0 || FCurrentPage >= int(FCatalogue.Pages().size()))
        return {};
    for (const TIconSprite& s : FCatalogue.Pages()[FCurrentPage].Sprites)
        if (s.ProfileIndex == profileIndex) {
            // Sprites keep their unscrolled place and the scroll is subtracted when needed: Y 160
            // scrolled by one row gives 40. An icon that is not wholly inside the icon area gives
            // an empty rectangle, as does one on another page.
            const QRect r(s.X, s.Y - FScrollRows * kRowStep, s.Width, s.Height);
            return r.top() > kIconAreaTop && r.bottom() < kIconAreaBottom ? r : QRect();
        }
    return {};
}

// The rows follow from the lowest icon: the first row is at Y 40, so a lowest Y of 400 means 360 /
// 120 + 1 = 4 rows. Two rows fit in the area, which leaves 2 to scroll.
int TProfileMenu::MaxScrollRows() const {
    if (FCurrentPage < 0 || FCurrentPage >= int(FCatalogue.Pages().size()))
        return 0;
    int lastY = 0;
    for (const TIconSprite& s : FCatalogue.Pages()[FCurrentPage].Sprites)
        lastY = std::max(lastY, s.Y);
    const int rows = FCatalogue.Pages()[FCurrentPage].Sprites.empty() ? 0 : (lastY - 40) / kRowStep + 1;
    return std::max(0, rows - 2);
}

void TProfileMenu::ScrollBy(int rows) {
    const int next = std::clamp(FScrollRows + rows, 0, MaxScrollRows());
    // Ends the call at either limit. For a page index out of range the maximum is 0, so an
    // unscrolled menu also returns here before the page is indexed.
    if (next == FScrollRows)
        return;
    FScrollRows = next;
    // The icons move under a resting mouse, so the old highlight no longer fits; the next mouse
    // move sets it again.
    for (TIconSprite& s : FCatalogue.Pages()[FCurrentPage].Sprites)
        s.Hot = false;
    Menu_Canvas->update();
}

// Keeps hits away from icons scrolled under the tabs or below the frame, and from the scroll track
// at the right.
bool TProfileMenu::InIconArea(int x, int y) const {
    return y > kIconAreaTop && y < kIconAreaBottom && x > 0 && x < ScrollTrack().left() - 2;
}

QRect TProfileMenu::ScrollTrack() const {
    // On the 910 px wide canvas this is x 898, y 38, 6 wide and 230 high.
    return QRect(Menu_Canvas->width() - 12, kIconAreaTop + 8, 6, kIconAreaBottom - kIconAreaTop - 16);
}

QRect TProfileMenu::ScrollThumb() const {
    const QRect track = ScrollTrack();
    const int max = MaxScrollRows();
    // The thumb shows two visible rows out of max + 2. With max 2 it is 230 * 2 / 4 = 115 high,
    // and at row 1 it sits 115 / 2 = 57 px down the track. With max 0 it fills the track, and y
    // must avoid the division.
    const int h = track.height() * 2 / (max + 2);
    const int y = max == 0 ? 0 : (track.height() - h) * FScrollRows / max;
    return QRect(track.left(), track.top() + y, track.width(), h);
}

void TProfileMenu::Menu_CanvasPaint(QPainter& canvas) {
    // Drawn into an off-screen image and copied in one go, so no half-drawn state shows.
    QImage buffer(Menu_Canvas->size(), QImage::Format_ARGB32_Premultiplied);
    buffer.fill(theme::Window);
    QPainter p(&buffer);
    p.setRenderHint(QPainter::Antialiasing);
    const int w = buffer.width(), h = buffer.height();
    p.setPen(QPen(theme::Border, 1));
    p.setBrush(theme::Surface);
    // The frame leaves the lowest 20 px free for the caption of the highlighted icon.
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 20 - 1), 5, 5);

    p.setFont(theme::UiFont(11));
    for (const TMYPages& page : FCatalogue.Pages()) {
        const QRectF tab(page.Left + 0.5, page.Top + 0.5, page.Width - 1, page.Height - 1);
        p.setPen(QPen(theme::Border, 1));
        p.setBrush(page.Selected ? theme::Surface : page.Hot ? theme::RaisedHover : theme::Subtle);
        p.drawRoundedRect(tab, 5, 5);
        if (page.Selected) { // the selected tab opens into the page below it
            p.fillRect(QRectF(page.Left + 1, page.Top + page.Height - 6, page.Width - 2, 7), theme::Surface);
            p.fillRect(QRectF(page.Left + 6, page.Top + page.Height - 3, page.Width - 12, 2), theme::Accent);
        }
        p.setPen(page.Selected ? theme::Text : page.Hot ? theme::Text : theme::TextDim);
        p.drawText(QRect(page.Left, page.Top + 8, page.Width, page.Height - 8),
                   Qt::AlignHCenter | Qt::AlignTop, page.Caption);
    }

    if (FCurrentPage >= 0 && FCurrentPage < int(FCatalogue.Pages().size())) {
        const TMYPages& page = FCatalogue.Pages()[FCurrentPage];
        p.save();
        // Rows scrolled partly out would otherwise paint over the tabs and the caption line.
        p.setClipRect(QRect(1, kIconAreaTop + 1, w - 2, kIconAreaBottom - kIconAreaTop - 1));
        QString hotCaption;
        for (const TIconSprite& s : page.Sprites) {
            const QRect r(s.X, s.Y - FScrollRows * kRowStep, s.Width, s.Height);
            if (s.Hot) {
                p.setPen(Qt::NoPen);
                p.setBrush(theme::AccentSoft);
                p.drawRoundedRect(QRectF(r).adjusted(-4, -4, 4, 4), 6, 6);
            }
            const QPixmap& pm = IconPicture(s.Icon);
            if (!pm.isNull()) {
                p.drawPixmap(r, pm);
            } else {
                // Without a picture the icon becomes a plain tile with its caption inside, so the
                // profile can still be recognised and picked.
                p.setPen(QPen(theme::Border, 1));
                p.setBrush(theme::Raised);
                p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
                p.setPen(theme::Text);
                p.drawText(r.adjusted(4, 4, -4, -4), Qt::AlignCenter | Qt::TextWordWrap, s.Caption);
            }
            if (s.Hot)
                hotCaption = s.Caption;
        }
        p.restore();
        // Painted only after the clip is lifted: the caption's rectangle starts at y 276, while
        // the clip ends at 275.
        if (!hotCaption.isEmpty()) {
            p.setPen(theme::Text);
            p.setFont(theme::UiFont(13, true));
            p.drawText(QRect(kHotCaption.x() + 4, kHotCaption.y() - 4, w - 16, 20),
                       Qt::AlignLeft | Qt::AlignVCenter, hotCaption);
        }
        if (MaxScrollRows() > 0) {
            p.setPen(Qt::NoPen);
            p.setBrush(theme::Subtle);
            p.drawRoundedRect(ScrollTrack(), 3, 3);
            p.setBrush(theme::Accent);
            p.drawRoundedRect(ScrollThumb(), 3, 3);
        }
        if (page.Sprites.empty()) {
            p.setPen(theme::TextDim);
            // Page 0 gets its own text, since it is filled by profiles the user saves.
            p.setFont(theme::UiFont(13));
            p.drawText(QRect(0, 40, w, h - 60), Qt::AlignCenter,
                       FCurrentPage == 0 ? QStringLiteral("Profiles you save in the settings appear here.")
                                         : QStringLiteral("No profiles on this page yet."));
        }
    }
    // The painter must let go of the image before the image is drawn elsewhere.
    p.end();
    canvas.drawImage(0, 0, buffer);
}

// Finds the tab or icon under the mouse, sets the highlights and cursor from it and repaints. It
// only marks; choosing is done in Menu_CanvasMouseDown with the same tests.
void TProfileMenu::Menu_CanvasMouseMove(QMouseEvent* event) {
    const int x = int(event->position().x()), y = int(event->position().y());
    FMenuActive = true;
    std::vector<TMYPages>& pages = FCatalogue.Pages();
    Qt::CursorShape cursor = Qt::ArrowCursor;
    if (InTabStrip(x, y)) {
        for (TMYPages& page : pages)
            page.Hot =
                x > page.Left && x < page.Left + page.Width && y > page.Top && y < page.Top + page.Height;
        cursor = Qt::PointingHandCursor;
    } else {
        for (TMYPages& page : pages)
            page.Hot = false;
        if (FCurrentPage >= 0 && FCurrentPage < int(pages.size()))
            for (TIconSprite& s : pages[FCurrentPage].Sprites) {
                const int sy = s.Y - FScrollRows * kRowStep;
                // Tested at the scrolled position, so an icon at Y 160 answers at 40 after one
                // row. InIconArea keeps the clipped part of a row from lighting up.
                s.Hot = InIconArea(x, y) && x > s.X && x < s.X + s.Width && y > sy && y < sy + s.Height;
                if (s.Hot)
                    cursor = Qt::PointingHandCursor;
            }
        // Widened by 4 px on both sides, so the 6 px track can be hit over 14 px.
        if (MaxScrollRows() > 0 && ScrollTrack().adjusted(-4, 0, 4, 0).contains(x, y))
            cursor = Qt::PointingHandCursor;
    }
    Menu_Canvas->setCursor(cursor);
    Menu_Canvas->update();
}

// Tests the tabs first, then the scroll track, then the icons, and stops at the first area that
// takes the press.
void TProfileMenu::Menu_CanvasMouseDown(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const int x = int(event->position().x()), y = int(event->position().y());
    std::vector<TMYPages>& pages = FCatalogue.Pages();
    if (InTabStrip(x, y)) {
        for (int p = 0; p < int(pages.size()); ++p) {
            TMYPages& page = pages[p];
            page.Selected =
                x > page.Left && x < page.Left + page.Width && y > page.Top && y < page.Top + page.Height;
            if (page.Selected && FCurrentPage != p) {
                FCurrentPage = p;
                // The new page may have fewer rows, so the old scroll position could lie beyond
                // its end.
                FScrollRows = 0;
            }
        }
        Menu_Canvas->update();
        return;
    }
    if (FCurrentPage < 0 || FCurrentPage >= int(pages.size()))
        return;
    if (MaxScrollRows() > 0 && ScrollTrack().adjusted(-4, 0, 4, 0).contains(x, y)) {
        // A press above the thumb goes up one row and one below it goes down one. On the thumb
        // itself the step is 0, which ScrollBy ignores.
        ScrollBy(y < ScrollThumb().top() ? -1 : y > ScrollThumb().bottom() ? 1 : 0);
        return;
    }
    for (TIconSprite& s : pages[FCurrentPage].Sprites) {
        const int sy = s.Y - FScrollRows * kRowStep;
        s.Hot = InIconArea(x, y) && x > s.X && x < s.X + s.Width && y > sy && y < sy + s.Height;
        if (s.Hot) {
            PickProfile(s.ProfileIndex);
            // PickProfile calls into the catalogue and closes the menu, so the loop over the
            // sprites does not go on after it.
            return;
        }
    }
    Menu_Canvas->update();
}

void TProfileMenu::Menu_CanvasMouseUp(QMouseEvent*) {
    if (!isVisible())
        FMenuActive = false;
    // Sent on each release over the canvas, even when nothing was picked, so receivers must accept
    // it without a real change.
    emit TasksChanged();
    FOwner->update();
}

void TProfileMenu::ApplyToTask(int index, TDVDItem& task, bool dvdMode) {
    const TFormat& f = FCatalogue.Profile(index);
    if (task.Merged && !task.Parts.empty()) {
        // The parts come first because MergedSizeText below adds up the size texts set here.
        for (auto& part : task.Parts) {
            FCatalogue.ApplyProfile(index, *part);
            part->OutSizeText =
                EstimateTaskSize(*part, f.Audio_Bitrate, f.Video_Bitrate, f.VideoEncoder, dvdMode);
        }
        int w = -1, h = -1;
        MergedOutputSize(task, w, h);
        task.OutSizeText = MergedSizeText(task);
        FCatalogue.ApplyProfile(index, task);
        // Must follow ApplyProfile, so that the common size is what remains in the task. With a
        // width of -1 each part would keep its own size, but a joined output needs a single one.
        // If no part has a picture, both values stay -1.
        if (f.Width == -1) {
            task.OutWidth = w;
            task.OutHeight = h;
        }
        return;
    }
    FCatalogue.ApplyProfile(index, task);
    task.OutSizeText = EstimateTaskSize(task, f.Audio_Bitrate, f.Video_Bitrate, f.VideoEncoder, dvdMode);
}

// An invalid index changes nothing and returns false. An empty list returns true, so a profile can
// be picked before any file is added.
bool TProfileMenu::ApplyToAllTasks(int index) {
    if (!FCatalogue.IsValid(index))
        return false;
    // Decided once for the whole list, so the tasks are estimated by the same rule.
    const bool dvd = IsDvdList(FOwner->TaskList);
    for (auto& task : FOwner->TaskList)
        ApplyToTask(index, *task, dvd);
    return true;
}

void TProfileMenu::PickProfile(int index) {
    // Has to come before ShowFormatInfo, which reads the codec labels back from the first task.
    if (!ApplyToAllTasks(index)) {
        Menu_Canvas->update();
        return;
    }
    const TFormat& f = FCatalogue.Profile(index);
    // The settings dialog is filled from the last task in the list, after the profile has been
    // written into it.
    if (!FOwner->TaskList.empty())
        Form_Set().FillBoxes(f, *FOwner->TaskList.back());
    ShowFormatInfo(index);
    platform::IniWriteSection(SettingsFile(), QStringLiteral("LastClick"),
                              {QStringLiteral("Root"), QStringLiteral("Subitem")},
                              {PageCaption(FCurrentPage), QString::number(index)});
    // The main window's copies are renewed only when UseProfile reports success.
    if (FCatalogue.UseProfile(index))
        SyncOwner();
    CloseMenu();
    FMenuActive = false;
    emit TasksChanged();
    FOwner->update();
}

void TProfileMenu::ShowFormatInfo(int index) {
    const TFormat& f = FCatalogue.Profile(index);
    // The skin's button carries its own chevron; the title is its caption.
    const QPixmap formatPicture = SkinPicture(QStringLiteral("TForm1.FORMAT_BUTTON"));
    // Without the skin the title is part of the drawn strip, which is rebuilt for each profile.
    // With the skin the picture is set once and only the caption over it changes.
    if (formatPicture.isNull()) {
        FORMAT_BUTTON->setPicture(CaptionButtonStrip(QSize(237, 40), f.Title, true, true));
    } else {
        if (FORMAT_BUTTON->Picture().isNull())
            FORMAT_BUTTON->setPicture(formatPicture);
        FORMAT_BUTTON->setMYText(f.Title);
    }
    FORMAT_BUTTON->move(760, 152);
    ProfileBarName->setText(f.Name);
    ProfileBarName->setToolTip(f.Name);
    FCategoryIcon = QPixmap(CategoryIconPath(platform::ProgramFolder(), f.categoryid));
    ProfileBarIcon->update();

    const TTaskList& tasks = FOwner->TaskList;
    // Either list is enough to count as video. It decides whether an empty video codec reads
    // "Smart Fit" or "None"; the audio line passes true and so never shows "None" for one.
    const bool hasVideo = !f.VideoEnclist.isEmpty() || !f.SizeList.isEmpty();
    // mid(1) drops the dot, so ".mp4" reads "MP4".
    Label1->setText(QStringLiteral("Format: ") + f.Ext.toUpper().mid(1));
    // With tasks in the list the first one's encoder is shown, since it may differ from the
    // profile's; otherwise the profile's own.
    Label2->setText(
        QStringLiteral("Video Codec: ") +
        CodecText(tasks.empty() ? f.VideoEncoder.toUpper() : tasks.front()->OutVideoEncoder, hasVideo));
    Label3->setText(
        QStringLiteral("Audio Codec: ") +
        CodecText(tasks.empty() ? f.AudioEncoder.toUpper() : tasks.front()->OutAudioEncoder, true));

    FPanelImage = QImage(kPanelPicture, QImage::Format_ARGB32_Premultiplied);
    FPanelImage.fill(theme::Surface);
    QPainter p(&FPanelImage);
    // Copies the part of the window background that lies under PaintBox2, so the picture seems to
    // rest on it. The box's geometry can serve as the source rectangle because the background
    // starts at (0, 0) of the same window.
    const QPixmap& back = FOwner->main_back->Picture();
    if (!back.isNull())
        p.drawPixmap(QPoint(0, 0), back, PaintBox2->geometry());
    QImage picture;
    // If the profile's picture cannot be loaded, the background alone remains.
    if (picture.load(ProfilePicturePath(platform::ProgramFolder(), f.Icon)))
        p.drawImage(0, 0, picture.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    p.end();
    PaintBox2->update();
}

void TProfileMenu::PaintBox2Paint(QPainter& canvas) {
    // The image is null until ShowFormatInfo has run once.
    if (FPanelImage.isNull())
        canvas.fillRect(PaintBox2->rect(), theme::Surface);
    else
        canvas.drawImage(0, 0, FPanelImage);
}

void TProfileMenu::Set_buttonClick() {
    TForm_Set& set = Form_Set();
    set.exec();
    // exec() returns once the dialog has closed. The area is refreshed whatever the result,
    // because the dialog may have changed the current profile or the tasks the labels are read
    // from.
    ShowFormatInfo(FCatalogue.CurrentProfile());
}
