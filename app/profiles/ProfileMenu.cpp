/*
 * Lets the user choose an output profile from tabs of icon tiles or from a name search, and shows
 * the choice on the main window's right-hand panel. The format button or the profile picture
 * slides the panel in; a press on a tile applies that profile to the tasks, refreshes the
 * right-hand controls, saves the choice and hides the panel again. Painting and mouse handling
 * both work on the page ShownPage() returns, either a catalogue tab or the search results, and
 * both shift its tiles up by scrollRows_ rows. Hot and Selected flags live in the pages
 * themselves, so a mouse handler changes them and then asks for a repaint. LoadCatalogue has to
 * succeed before the panel has anything to show.
 */
#include "profiles/ProfileMenu.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <QtDebug>
#include <cmath>

#include "controls/ButtonStrips.h"
#include "controls/GlimButton.h"
#include "controls/GlimLabel.h"
#include "controls/MYPaintBox.h"
#include "controls/Skin.h"
#include "controls/Theme.h"
#include "core/AppHost.h"
#include "core/ProfileApply.h"
#include "core/ProfileCatalogue.h"
#include "core/Settings.h"
#include "core/TaskList.h"
#include "platform/AppPaths.h"
#include "platform/IniFile.h"

namespace {

// Where the panel and its canvas sit when shown.
const QRect kPanelRect(73, 152, 926, 306);
const QRect kCanvasRect(8, 8, 910, 296);
// Pixels the panel widens per timer tick. 926 px at 50 per tick, one tick each 10 ms, takes about
// a fifth of a second.
constexpr int kSlideStep = 50;
constexpr int kSlideIntervalMs = 10;
const QPoint kHotCaption(5, 280);
const QSize kPanelPicture(200, 230);
constexpr int kRowStep = 120;        // icon rows of a page, as the catalogue lays them out
constexpr int kIconAreaTop = 30;     // below the tabs
// Has to agree with the frame PaintCanvas draws: the canvas is 296 high and the frame stops 20
// above that, at 276. The strip below holds the hot tile's name and the search box.
constexpr int kIconAreaBottom = 276; // the page's frame ends 20 px above the canvas' bottom

// The text a codec label shows. "-1" and any casing of "Smart Fit" give the same words. An empty
// codec means "None" only when the caller says there is nothing to choose from, as with a profile
// that has no video encoders and no sizes.
QString CodecText(const QString& codec, bool hasVideoChoices) {
    if (codec == QLatin1String("-1") || codec.compare(QLatin1String("Smart Fit"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Smart Fit");
    if (codec.isEmpty())
        return hasVideoChoices ? QStringLiteral("Smart Fit") : QStringLiteral("None");
    return codec;
}

} // namespace

// The panel is a child of the owner and starts hidden. The category icon, name, format button,
// picture, codec labels and settings button are children of the owner instead, so they stay
// visible while the panel is closed.
TProfileMenu::TProfileMenu(TAppHost& host, QWidget* owner, const QPixmap& background)
    : QWidget(owner), host_(host), owner_(owner), background_(background) {
    setObjectName(QStringLiteral("profileMenu"));
    setGeometry(kPanelRect);
    hide();

    canvas_ = new TMYPaintBox(this);
    canvas_->setObjectName(QStringLiteral("profileCanvas"));
    canvas_->setGeometry(kCanvasRect);
    connect(canvas_, &TMYPaintBox::OnPaint, this, [this](TMYPaintBox*, QPainter& p) { PaintCanvas(p); });
    connect(canvas_, &TMYPaintBox::OnMouseMove, this, &TProfileMenu::OnCanvasMouseMove);
    connect(canvas_, &TMYPaintBox::OnMouseDown, this, &TProfileMenu::OnCanvasMouseDown);
    connect(canvas_, &TMYPaintBox::OnMouseUp, this, &TProfileMenu::OnCanvasMouseUp);

    // Created after the canvas, so it stacks above it. In panel coordinates it starts at x 702, y
    // 285, just under the page frame, which ends at 284.
    searchBox_ = new QLineEdit(this);
    searchBox_->setObjectName(QStringLiteral("profileSearch"));
    searchBox_->setPlaceholderText(QStringLiteral("Search profiles"));
    searchBox_->setClearButtonEnabled(true);
    searchBox_->setFont(theme::UiFont(11));
    searchBox_->setGeometry(kCanvasRect.left() + kCanvasRect.width() - 216,
                            kCanvasRect.top() + kCanvasRect.height() - 19, 206, 18);
    connect(searchBox_, &QLineEdit::textChanged, this, &TProfileMenu::Search);

    slideTimer_.setInterval(kSlideIntervalMs);
    connect(&slideTimer_, &QTimer::timeout, this, &TProfileMenu::SlideStep);

    // The profile controls on the main window's right-hand panel.
    categoryIcon_ = new TMYPaintBox(owner);
    categoryIcon_->setObjectName(QStringLiteral("categoryIcon"));
    categoryIcon_->setGeometry(772, 436, 24, 24);
    connect(categoryIcon_, &TMYPaintBox::OnPaint, this, [this](TMYPaintBox* box, QPainter& p) {
        p.fillRect(box->rect(), theme::Surface);
        if (!categoryPicture_.isNull())
            p.drawPixmap(box->rect(), categoryPicture_);
    });
    profileName_ = new TGlimLabel(owner);
    profileName_->setObjectName(QStringLiteral("profileName"));
    profileName_->setGeometry(802, 433, 188, 30);
    profileName_->setFont(theme::UiFont(13, true));
    profileName_->setFontColor(theme::Text);
    profileName_->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);

    formatButton_ = new TGlimButton(owner);
    formatButton_->setObjectName(QStringLiteral("formatButton"));
    formatButton_->setGeometry(760, 152, 237, 40);
    formatButton_->setToolTip(QStringLiteral("Choose the output format"));
    connect(formatButton_, &TGlimButton::OnClick, this, &TProfileMenu::OpenMenu);

    profilePicture_ = new TMYPaintBox(owner);
    profilePicture_->setObjectName(QStringLiteral("profilePicture"));
    profilePicture_->setGeometry(QRect(QPoint(777, 200), kPanelPicture));
    profilePicture_->setCursor(Qt::PointingHandCursor);
    connect(profilePicture_, &TMYPaintBox::OnPaint, this,
            [this](TMYPaintBox*, QPainter& p) { PaintProfilePicture(p); });
    connect(profilePicture_, &TMYPaintBox::OnClick, this, &TProfileMenu::OpenMenu);

    // The array holds the addresses of the three label members, so the loop both creates the
    // labels and fills the members. They stand 22 px apart, at y 466, 488 and 510.
    TGlimLabel** labels[3] = {&formatLabel_, &videoCodecLabel_, &audioCodecLabel_};
    const char* labelNames[3] = {"formatLabel", "videoCodecLabel", "audioCodecLabel"};
    for (int i = 0; i < 3; ++i) {
        auto* l = new TGlimLabel(owner);
        l->setObjectName(QLatin1String(labelNames[i]));
        l->setGeometry(772, 466 + 22 * i, 218, 22);
        l->setFont(theme::UiFont(13));
        l->setFontColor(i == 0 ? theme::Text : theme::TextDim);
        l->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
        *labels[i] = l;
    }

    settingsButton_ = new TGlimButton(owner);
    settingsButton_->setObjectName(QStringLiteral("settingsButton"));
    QPixmap setPicture = SkinPicture(QStringLiteral("TForm1.Set_button"));
    settingsButton_->setPicture(setPicture.isNull()
                                    ? CaptionButtonStrip(QSize(85, 23), QStringLiteral("Settings"), false)
                                    : setPicture);
    settingsButton_->setGeometry(905, 554, 85, 23);
    settingsButton_->setToolTip(QStringLiteral("Output settings"));
    connect(settingsButton_, &TGlimButton::OnClick, this, &TProfileMenu::SettingsRequested);

    // A left press anywhere else on the main window closes the menu before the press acts.
    qApp->installEventFilter(this);
}

// The constructor put this object on the events of the whole application; it comes off before the
// members that eventFilter reads are destroyed.
TProfileMenu::~TProfileMenu() {
    qApp->removeEventFilter(this);
}

// Returns false with the catalogue's own error text when loading fails, and leaves the right-hand
// controls as they were. Warnings are logged and do not make the load fail.
bool TProfileMenu::LoadCatalogue(QString& error) {
    const QString formatDat = platform::ProgramFolder() + QStringLiteral("format.dat");
    if (!host_.Catalogue().Load(formatDat, UserProfileFile(), SettingsFile())) {
        error = host_.Catalogue().LastError();
        return false;
    }
    for (const QString& w : host_.Catalogue().Warnings())
        qWarning("%s", qPrintable(w));
    // Makes the tabs' flags agree with currentPage_. PageCount pages are indexed without a check,
    // so a loaded catalogue has to hold at least that many.
    for (int p = 0; p < PageCount; ++p)
        host_.Catalogue().Pages()[p].Selected = p == currentPage_;
    ShowFormatInfo(host_.Catalogue().CurrentProfile());
    return true;
}

// Sees the events of every object in the application, so each branch first checks whom the event
// is for.
bool TProfileMenu::eventFilter(QObject* watched, QEvent* event) {
    if (watched == canvas_ && event->type() == QEvent::Wheel) {
        // One row per wheel event, however large the turn; turning away from the user scrolls up.
        // A purely horizontal turn has a delta of 0 and moves nothing, but it is consumed as well,
        // so it does not travel on to the widgets behind.
        const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
        if (delta != 0)
            ScrollBy(delta > 0 ? -1 : 1);
        return true;
    }
    if (event->type() == QEvent::MouseButtonPress && isVisible()) {
        // Events also pass through objects that are not widgets, such as native window objects;
        // the cast gives null for those and they are skipped. Presses in other windows, on the
        // panel itself or on its children leave the menu open. The press is not consumed here, so
        // the widget under it still gets it.
        auto* w = qobject_cast<QWidget*>(watched);
        const auto* me = static_cast<QMouseEvent*>(event);
        if (w && me->button() == Qt::LeftButton && w->window() == owner_->window() && w != this &&
            !isAncestorOf(w))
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
    // The half-pixel inset puts the 1 px pen on pixel centres, which keeps the straight edges
    // sharp with antialiasing on.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
}

// Does nothing while the host is busy. The panel starts with no width at its right edge, x 999,
// and SlideStep widens it leftwards from there. The scroll position is not touched, so a tab
// reopens at the row where it was left.
void TProfileMenu::OpenMenu() {
    if (host_.Busy())
        return;
    slideLeft_ = kPanelRect.left();
    slideWidth_ = kPanelRect.width();
    setGeometry(slideLeft_ + slideWidth_, kPanelRect.top(), 0, kPanelRect.height());
    show();
    raise();
    slideV_ = 0;
    slideTimer_.start();
}

// The right edge stays at 999 while the left edge moves: widths run 0, 50, up to 900. The next
// value, 950, is past 926, so the twentieth tick stops the timer and sets the exact final
// rectangle instead of overshooting.
void TProfileMenu::SlideStep() {
    if (slideV_ < slideWidth_) {
        setGeometry(slideLeft_ + slideWidth_ - slideV_, kPanelRect.top(), slideV_, kPanelRect.height());
        slideV_ += kSlideStep;
        return;
    }
    slideTimer_.stop();
    setGeometry(kPanelRect);
    canvas_->update();
}

// Also ends a slide still in progress, which would otherwise go on resizing the hidden panel.
// Clearing the search box runs Search with an empty text through textChanged, which empties the
// result page and resets the scroll. The hot flags are dropped because no mouse move will come to
// clear them while the panel is hidden, and the next opening would show them lit.
void TProfileMenu::CloseMenu() {
    slideTimer_.stop();
    hide();
    if (Searching())
        searchBox_->clear();
    for (TProfilePage& page : host_.Catalogue().Pages()) {
        page.Hot = false;
        for (TIconSprite& s : page.Sprites)
            s.Hot = false;
    }
}

// The page that painting, hit tests and scrolling use. A search hides the current tab's page
// without changing currentPage_. Null when currentPage_ is no valid index, as with an empty
// catalogue, so callers check it.
TProfilePage* TProfileMenu::ShownPage() {
    if (Searching())
        return &searchPage_;
    std::vector<TProfilePage>& pages = host_.Catalogue().Pages();
    return currentPage_ >= 0 && currentPage_ < int(pages.size()) ? &pages[size_t(currentPage_)] : nullptr;
}

const TProfilePage* TProfileMenu::ShownPage() const {
    return const_cast<TProfileMenu*>(this)->ShownPage();
}

// Rebuilds the result page on each change of the text, over the profiles of all tabs, matching
// name or title without regard to case. The scroll goes back to the top first, since the old row
// may not exist in the new results.
void TProfileMenu::Search(const QString& text) {
    search_ = text.trimmed();
    scrollRows_ = 0;
    searchPage_.Sprites.clear();
    if (Searching()) {
        // The pages' own layout: nine tiles to a row.
        const TProfileCatalogue& catalogue = host_.Catalogue();
        int x = 16, y = 40;
        for (int i = 0; i < catalogue.Count(); ++i) {
            const TProfile& f = catalogue.Profile(i);
            if (!f.Name.contains(search_, Qt::CaseInsensitive) &&
                !f.Title.contains(search_, Qt::CaseInsensitive))
                continue;
            TIconSprite s;
            s.ProfileIndex = i;
            s.Icon = f.Icon;
            s.Caption = f.Name;
            s.X = x;
            s.Y = y;
            searchPage_.Sprites.push_back(s);
            // Tiles start at x 16, 111 and so on to 776; the step after the ninth gives 871, which
            // is past 855, so the tenth match lands at 18, 160.
            x += 95;
            if (x > 855) {
                x = 18;
                y += kRowStep;
            }
        }
    }
    // The tiles changed under a pointer that may not have moved, so the tooltip could still name a
    // tile that is gone.
    canvas_->setToolTip(QString());
    canvas_->update();
}

// Loads each icon once. A missing one is cached as a null pixmap, so its warning appears once and
// not at every repaint. The result refers into the cache; PaintCanvas finishes with it before
// asking for the next icon.
const QPixmap& TProfileMenu::IconPicture(const QString& icon) {
    auto it = icons_.find(icon);
    if (it == icons_.end()) {
        const QPixmap pm = LoadPicture(ProfileMenuIconPath(platform::ProgramFolder(), icon));
        if (pm.isNull())
            qWarning("Profile icon missing: %s", qPrintable(icon));
        it = icons_.insert(icon, pm);
    }
    return *it;
}

// Treats the tabs as one box from the first page's left edge to the last page's right edge, with
// the first page's top and height. This relies on the pages being ordered from left to right and
// sharing one height. The edge pixels themselves do not count.
bool TProfileMenu::InTabStrip(int x, int y) const {
    const std::vector<TProfilePage>& pages = host_.Catalogue().Pages();
    if (pages.empty())
        return false;
    const TProfilePage& first = pages.front();
    const TProfilePage& last = pages.back();
    return x > first.Left && x < last.Left + last.Width && y > first.Top && y < first.Top + first.Height;
}

// A profile's tile in canvas coordinates after scrolling. Empty when the shown page lacks the
// profile or the tile is not wholly inside the icon area: a tile at y 40 scrolled by one row sits
// at -80 and gives an empty rectangle.
QRect TProfileMenu::IconRect(int profileIndex) const {
    const TProfilePage* page = ShownPage();
    if (!page)
        return {};
    for (const TIconSprite& s : page->Sprites)
        if (s.ProfileIndex == profileIndex) {
            const QRect r(s.X, s.Y - scrollRows_ * kRowStep, s.Width, s.Height);
            return r.top() > kIconAreaTop && r.bottom() < kIconAreaBottom ? r : QRect();
        }
    return {};
}

// Rows that can be scrolled away while two stay in view. A lowest tile at y 400 means (400 - 40) /
// 120 + 1 = 4 rows, so the result is 2. Two rows or fewer, or an empty page, give 0, which also
// hides the scroll bar.
int TProfileMenu::MaxScrollRows() const {
    const TProfilePage* page = ShownPage();
    if (!page)
        return 0;
    int lastY = 0;
    for (const TIconSprite& s : page->Sprites)
        lastY = std::max(lastY, s.Y);
    const int rows = page->Sprites.empty() ? 0 : (lastY - 40) / kRowStep + 1;
    return std::max(0, rows - 2);
}

void TProfileMenu::ScrollBy(int rows) {
    const int next = std::clamp(scrollRows_ + rows, 0, MaxScrollRows());
    if (next == scrollRows_)
        return;
    scrollRows_ = next;
    // Other tiles now lie under the pointer, so the old highlight goes; the next mouse move sets
    // it anew.
    for (TIconSprite& s : ShownPage()->Sprites)
        s.Hot = false;
    canvas_->update();
}

// Keeps the part of a scrolled tile that is clipped away, under the tabs or below the frame, from
// reacting to the mouse. The right limit leaves room for the scroll bar.
bool TProfileMenu::InIconArea(int x, int y) const {
    return y > kIconAreaTop && y < kIconAreaBottom && x > 0 && x < ScrollTrack().left() - 2;
}

QRect TProfileMenu::ScrollTrack() const {
    return QRect(canvas_->width() - 12, kIconAreaTop + 8, 6, kIconAreaBottom - kIconAreaTop - 16);
}

// The thumb's share of the track is two visible rows out of max + 2. With the 230 px track and a
// maximum of 2 it is 115 high and moves by 0, 57 or 115, reaching the track's end at the last row.
// A maximum of 0 fills the track and must skip the division.
QRect TProfileMenu::ScrollThumb() const {
    const QRect track = ScrollTrack();
    const int max = MaxScrollRows();
    const int h = track.height() * 2 / (max + 2);
    const int y = max == 0 ? 0 : (track.height() - h) * scrollRows_ / max;
    return QRect(track.left(), track.top() + y, track.width(), h);
}

// Draws everything into an off-screen image and copies it to the canvas in one go. The order
// matters: the tabs come after the page frame so that the selected one can cover the frame's top
// line, and the scroll bar comes after the tiles.
void TProfileMenu::PaintCanvas(QPainter& canvas) {
    QImage buffer = ScaledBuffer(canvas_->width(), canvas_->height());
    buffer.fill(theme::Window);
    QPainter p(&buffer);
    p.setRenderHint(QPainter::Antialiasing);
    const int w = canvas_->width(), h = canvas_->height();
    p.setPen(QPen(theme::Border, 1));
    p.setBrush(theme::Surface);
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 20 - 1), 5, 5);

    p.setFont(theme::UiFont(11));
    for (const TProfilePage& page : host_.Catalogue().Pages()) {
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

    if (const TProfilePage* shown = ShownPage()) {
        const TProfilePage& page = *shown;
        p.save();
        // Tiles scrolled partly out must not paint over the tabs or the bottom strip. The clip
        // ends at y 275, so the hot tile's name, drawn from 276 down, has to wait for the restore
        // below.
        p.setClipRect(QRect(1, kIconAreaTop + 1, w - 2, kIconAreaBottom - kIconAreaTop - 1));
        QString hotCaption;
        for (const TIconSprite& s : page.Sprites) {
            const QRect r(s.X, s.Y - scrollRows_ * kRowStep, s.Width, s.Height);
            if (s.Hot) {
                p.setPen(Qt::NoPen);
                p.setBrush(theme::AccentSoft);
                p.drawRoundedRect(QRectF(r).adjusted(-4, -4, 4, 4), 6, 6);
            }
            const QPixmap& pm = IconPicture(s.Icon);
            if (!pm.isNull()) {
                p.drawPixmap(r, pm);
            } else {
                p.setPen(QPen(theme::Border, 1));
                p.setBrush(theme::Raised);
                p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
                p.setPen(theme::Text);
                p.drawText(r.adjusted(4, 4, -4, -4), Qt::AlignCenter | Qt::TextWordWrap, s.Caption);
            }
            // Indexes above CatalogueLast() belong to the user's own profiles. A tile without a
            // picture already shows its caption as text, so it needs no band.
            if (!pm.isNull() && s.ProfileIndex > host_.Catalogue().CatalogueLast()) {
                // A custom profile wears its base's picture: the name the user gave it tells it apart.
                const QRect band(r.left(), r.bottom() - 21, r.width(), 22);
                p.setPen(Qt::NoPen);
                p.setBrush(QColor(0, 0, 0, 170));
                p.drawRoundedRect(QRectF(band), 4, 4);
                p.setPen(Qt::white);
                p.setFont(theme::UiFont(10, true));
                p.drawText(band.adjusted(3, 0, -3, 0), Qt::AlignCenter,
                           p.fontMetrics().elidedText(s.Caption, Qt::ElideRight, band.width() - 6));
                // Back to the tile font, since a later tile without a picture draws its caption
                // with whatever font is set.
                p.setFont(theme::UiFont(11));
            }
            if (s.Hot)
                hotCaption = s.Caption;
        }
        p.restore();
        if (!hotCaption.isEmpty()) {
            p.setPen(theme::Text);
            p.setFont(theme::UiFont(13, true));
            // The search box is placed in panel coordinates, so the canvas' left offset is taken
            // off: 702 - 8 - 16 leaves 678 px. Starting at x 9, a long name is cut just before the
            // box.
            p.drawText(QRect(kHotCaption.x() + 4, kHotCaption.y() - 4,
                             searchBox_->x() - kCanvasRect.left() - 16, 20),
                       Qt::AlignLeft | Qt::AlignVCenter,
                       p.fontMetrics().elidedText(hotCaption, Qt::ElideRight,
                                                  searchBox_->x() - kCanvasRect.left() - 16));
        }
        if (MaxScrollRows() > 0) {
            p.setPen(Qt::NoPen);
            p.setBrush(theme::Subtle);
            p.drawRoundedRect(ScrollTrack(), 3, 3);
            p.setBrush(theme::Accent);
            p.drawRoundedRect(ScrollThumb(), 3, 3);
        }
        // The search is tested first because its results stand in for whichever tab is current.
        // Page 0 is the one that holds the user's saved profiles.
        if (page.Sprites.empty()) {
            p.setPen(theme::TextDim);
            p.setFont(theme::UiFont(13));
            p.drawText(QRect(0, 40, w, h - 60), Qt::AlignCenter,
                       Searching()         ? QStringLiteral("No profile's name holds \"%1\".").arg(search_)
                       : currentPage_ == 0 ? QStringLiteral("Profiles you save in the settings appear here.")
                                           : QStringLiteral("No profiles on this page yet."));
        }
    }
    // The painter must let go of the buffer before the buffer is drawn onto the canvas.
    p.end();
    canvas.drawImage(0, 0, buffer);
}

void TProfileMenu::OnCanvasMouseMove(QMouseEvent* event) {
    const int x = int(event->position().x()), y = int(event->position().y());
    menuActive_ = true;
    std::vector<TProfilePage>& pages = host_.Catalogue().Pages();
    Qt::CursorShape cursor = Qt::ArrowCursor;
    if (InTabStrip(x, y)) {
        for (TProfilePage& page : pages)
            page.Hot =
                x > page.Left && x < page.Left + page.Width && y > page.Top && y < page.Top + page.Height;
        cursor = Qt::PointingHandCursor;
    } else {
        for (TProfilePage& page : pages)
            page.Hot = false;
        QString tip;
        if (TProfilePage* page = ShownPage())
            for (TIconSprite& s : page->Sprites) {
                // The same shifted position PaintCanvas uses; the stored Y is that of the
                // unscrolled page.
                const int sy = s.Y - scrollRows_ * kRowStep;
                s.Hot = InIconArea(x, y) && x > s.X && x < s.X + s.Width && y > sy && y < sy + s.Height;
                if (s.Hot) {
                    cursor = Qt::PointingHandCursor;
                    tip = s.Caption; // the whole name, which the tile may cut
                }
            }
        canvas_->setToolTip(tip);
        if (MaxScrollRows() > 0 && ScrollTrack().adjusted(-4, 0, 4, 0).contains(x, y))
            cursor = Qt::PointingHandCursor;
    }
    canvas_->setCursor(cursor);
    canvas_->update();
}

void TProfileMenu::OnCanvasMouseDown(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    const int x = int(event->position().x()), y = int(event->position().y());
    std::vector<TProfilePage>& pages = host_.Catalogue().Pages();
    if (InTabStrip(x, y)) {
        // Clearing runs Search at once, so ShownPage() is a catalogue page again and the scroll is
        // 0 before the tabs are examined.
        if (Searching())
            searchBox_->clear(); // a tab shows its page again
        for (int p = 0; p < int(pages.size()); ++p) {
            TProfilePage& page = pages[p];
            page.Selected =
                x > page.Left && x < page.Left + page.Width && y > page.Top && y < page.Top + page.Height;
            // A press on the tab already shown keeps its scroll position; another tab starts at
            // its top row.
            if (page.Selected && currentPage_ != p) {
                currentPage_ = p;
                scrollRows_ = 0;
            }
        }
        canvas_->update();
        return;
    }
    TProfilePage* page = ShownPage();
    if (!page)
        return;
    // The bar reacts 4 px to either side of its 6 px width. It is tested before the tiles, so it
    // wins where that margin overlaps the icon area. A press above the thumb goes up one row,
    // below it down one row, and on it nowhere.
    if (MaxScrollRows() > 0 && ScrollTrack().adjusted(-4, 0, 4, 0).contains(x, y)) {
        ScrollBy(y < ScrollThumb().top() ? -1 : y > ScrollThumb().bottom() ? 1 : 0);
        return;
    }
    for (TIconSprite& s : page->Sprites) {
        const int sy = s.Y - scrollRows_ * kRowStep;
        s.Hot = InIconArea(x, y) && x > s.X && x < s.X + s.Width && y > sy && y < sy + s.Height;
        if (s.Hot) {
            PickProfile(s.ProfileIndex);
            // The loop must end here: PickProfile may close the menu, which clears a search and
            // with it the very list of sprites being walked. The index was passed by value, so it
            // outlives that.
            return;
        }
    }
    canvas_->update();
}

// Follows a press on the canvas. When that press picked a profile the panel is already hidden, and
// the menu no longer counts as active.
void TProfileMenu::OnCanvasMouseUp(QMouseEvent*) {
    if (!isVisible())
        menuActive_ = false;
    host_.Tasks().NotifyChanged();
    owner_->update();
}

// When the profile cannot be applied to the tasks the menu stays open and nothing is saved or
// announced.
void TProfileMenu::PickProfile(int index) {
    if (!ApplyProfileToTasks(host_.Catalogue(), index, host_.Tasks())) {
        canvas_->update();
        return;
    }
    emit ProfilePicked(index);
    // Runs after the tasks took the profile, because the codec labels read the first task's
    // settings.
    ShowFormatInfo(index);
    // Remembers the tab's caption and the profile's index. For a profile picked from search
    // results the caption is that of the tab behind the search.
    platform::IniWriteSection(
        SettingsFile(), QLatin1String(setting::LastClickRoot.Section),
        {QLatin1String(setting::LastClickRoot.Name), QLatin1String(setting::LastClickSubitem.Name)},
        {PageCaption(currentPage_), QString::number(index)});
    host_.Catalogue().UseProfile(index);
    CloseMenu();
    menuActive_ = false;
    host_.Tasks().NotifyChanged();
    owner_->update();
}

// Fills the right-hand controls for one profile; the index has to be valid in the catalogue.
void TProfileMenu::ShowFormatInfo(int index) {
    const TProfile& f = host_.Catalogue().Profile(index);
    // The skin's button carries its own chevron; the title is its caption.
    const QPixmap formatPicture = SkinPicture(QStringLiteral("TForm1.FORMAT_BUTTON"));
    // Without a skin picture the title is part of the drawn strip, so the strip is made anew for
    // each profile. With one, the picture is set once and just the text changes.
    if (formatPicture.isNull()) {
        formatButton_->setPicture(CaptionButtonStrip(QSize(237, 40), f.Title, true, true));
    } else {
        if (formatButton_->Picture().isNull())
            formatButton_->setPicture(formatPicture);
        formatButton_->setMYText(f.Title);
    }
    formatButton_->move(760, 152);
    // The whole name: one line when it fits, else two in a smaller size.
    const QFont one = theme::UiFont(13, true);
    const bool fits = QFontMetrics(one).horizontalAdvance(f.Name) <= profileName_->width();
    profileName_->setFont(fits ? one : theme::UiFont(11, true));
    profileName_->setWordWrap(!fits);
    profileName_->setText(f.Name);
    profileName_->setToolTip(f.Name);
    categoryPicture_ = LoadPicture(CategoryIconPath(platform::ProgramFolder(), f.categoryid));
    categoryIcon_->update();

    const TTaskList& tasks = host_.Tasks().Items();
    const bool hasVideo = !f.VideoEnclist.isEmpty() || !f.SizeList.isEmpty();
    // Drops the first character, the extension's dot: ".mp4" becomes "MP4".
    formatLabel_->setText(QStringLiteral("Format: ") + f.Ext.toUpper().mid(1));
    // The first task speaks for the whole list; with no tasks the profile's own codec is shown in
    // capitals.
    videoCodecLabel_->setText(
        QStringLiteral("Video Codec: ") +
        CodecText(tasks.empty() ? f.VideoEncoder.toUpper() : tasks.front()->Out.VideoEncoder, hasVideo));
    // Passing true makes an empty audio codec read "Smart Fit", never "None".
    audioCodecLabel_->setText(
        QStringLiteral("Audio Codec: ") +
        CodecText(tasks.empty() ? f.AudioEncoder.toUpper() : tasks.front()->Out.AudioEncoder, true));

    panelImage_ = ScaledBuffer(kPanelPicture.width(), kPanelPicture.height());
    panelImage_.fill(theme::Surface);
    QPainter p(&panelImage_);
    // The piece of the window background behind the picture goes in first, so transparent parts of
    // the picture show it. The source rectangle has to be in the pixmap's own pixels, hence the
    // conversion by its pixel ratio.
    const QPixmap& back = background_;
    if (!back.isNull())
        p.drawPixmap(QRect(QPoint(0, 0), kPanelPicture), back,
                     DeviceRect(profilePicture_->geometry(), back.devicePixelRatio()));
    const QPixmap picture = LoadPicture(ProfilePicturePath(platform::ProgramFolder(), f.Icon));
    if (!picture.isNull())
        p.drawPixmap(0, 0, picture);
    p.end();
    profilePicture_->update();
}

// Until ShowFormatInfo has composed an image there is none to draw, and the area gets the plain
// surface colour.
void TProfileMenu::PaintProfilePicture(QPainter& canvas) {
    if (panelImage_.isNull())
        canvas.fillRect(profilePicture_->rect(), theme::Surface);
    else
        canvas.drawImage(0, 0, panelImage_);
}
