/*
 * Keeps an arrangement of video clips, some loose as tiles and some ordered inside groups, and
 * lets the user change it with the mouse. The layout holds both data and geometry: a clip's Group,
 * Number and Position decide its rectangle, and painting and hit testing use the same rectangles.
 * The canvas turns press, move and release into a selection, a rubber band or a drag, and a
 * finished drag goes through Place. Edits that change a group's clips end in Recount, which makes
 * positions and totals agree again. Clip and group pointers lead into the layout's own lists, so
 * they must not outlive a change of those lists.
 */
#include "edit/MergeCanvas.h"

#include <QApplication>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <algorithm>
#include <climits>

#include "controls/Theme.h"

namespace {

using L = TMergeLayout;

// Fractions of a second are dropped: 3,725,900,000 us is 3725 s, shown as 01:02:05.
QString TimeText(qint64 us) {
    const qint64 s = us / 1000000;
    return QString::asprintf("%.2lld:%.2lld:%.2lld", s / 3600, s / 60 % 60, s % 60);
}

bool ByNumber(const TMergeClip* a, const TMergeClip* b) {
    return a->Number < b->Number;
}

bool ByPosition(const TMergeClip* a, const TMergeClip* b) {
    return a->Position < b->Position;
}

} // namespace

// ---- the arrangement ----

TMergeClip* TMergeLayout::Clip(const QString& path) {
    for (TMergeClip& c : Clips)
        if (c.Path == path)
            return &c;
    return nullptr;
}

TMergeClip& TMergeLayout::AddClip(const QString& path, qint64 durationUs, const QImage& thumbnail) {
    TMergeClip c;
    c.Path = path;
    c.DurationUs = durationUs;
    c.Thumbnail = thumbnail;
    // The next free number, as long as the clips are numbered 0 .. n - 1; RemoveClip renumbers to
    // keep that true.
    c.Number = int(Clips.size());
    Clips.push_back(c);
    return Clips.back();
}

// The result is a snapshot of pointers into Clips, so callers may change Group or Position while
// walking it. Number -1 picks the loose clips; they all have Position -1, so they are ordered by
// Number instead.
std::vector<TMergeClip*> TMergeLayout::GroupClips(int number) {
    std::vector<TMergeClip*> out;
    for (TMergeClip& c : Clips)
        if (c.Group == number)
            out.push_back(&c);
    std::sort(out.begin(), out.end(), number < 0 ? ByNumber : ByPosition);
    return out;
}

std::vector<const TMergeClip*> TMergeLayout::GroupClips(int number) const {
    std::vector<const TMergeClip*> out;
    for (const TMergeClip& c : Clips)
        if (c.Group == number)
            out.push_back(&c);
    std::sort(out.begin(), out.end(), [number](const TMergeClip* a, const TMergeClip* b) {
        return number < 0 ? a->Number < b->Number : a->Position < b->Position;
    });
    return out;
}

std::vector<TMergeClip*> TMergeLayout::Ungrouped() {
    return GroupClips(-1);
}

std::vector<const TMergeClip*> TMergeLayout::Ungrouped() const {
    return GroupClips(-1);
}

TMergeGroup* TMergeLayout::Group(int number) {
    for (TMergeGroup& g : Groups)
        if (g.Number == number)
            return &g;
    return nullptr;
}

const TMergeGroup* TMergeLayout::SelectedGroup() const {
    for (const TMergeGroup& g : Groups)
        if (g.Selected)
            return &g;
    return nullptr;
}

TMergeGroup* TMergeLayout::SelectedGroup() {
    for (TMergeGroup& g : Groups)
        if (g.Selected)
            return &g;
    return nullptr;
}

// A number that no group has leaves every group unselected.
void TMergeLayout::SelectOnlyGroup(int number) {
    for (TMergeGroup& g : Groups)
        g.Selected = g.Number == number;
}

void TMergeLayout::ClearClipSelection() {
    for (TMergeClip& c : Clips)
        c.Selected = false;
}

// Rebuilds what follows from the clips' Group and Position. Positions are closed up in their
// present order, so 0, 2, 3 after a removal become 0, 1, 2. Callers may therefore leave gaps, but
// two clips of a group must not share a position, or their order is left to the sort.
void TMergeLayout::Recount() {
    for (TMergeGroup& g : Groups) {
        g.DurationUs = 0;
        g.ClipCount = 0;
        int place = 0;
        for (TMergeClip* c : GroupClips(g.Number)) {
            c->Position = place++;
            g.DurationUs += c->DurationUs;
            ++g.ClipCount;
        }
        // Scroll is zero or negative, and at its lowest the last clip stands on the first place: 4
        // clips allow -3 .. 0. An empty group allows only 0.
        g.Scroll = std::clamp(g.Scroll, -std::max(0, g.ClipCount - 1), 0);
    }
    for (TMergeClip& c : Clips)
        if (c.Group < 0)
            c.Position = -1;
}

// Groups are numbered 0 .. n - 1 in their order; their clips follow.
void TMergeLayout::RenumberGroups() {
    // The ascending order matters: a group only ever moves down to a number that is already free.
    // With 0, 2, 3 left, 2 becomes 1 and then 3 becomes 2, so the clips of two groups are never
    // mixed.
    std::sort(Groups.begin(), Groups.end(),
              [](const TMergeGroup& a, const TMergeGroup& b) { return a.Number < b.Number; });
    for (int i = 0; i < int(Groups.size()); ++i) {
        const int old = Groups[size_t(i)].Number;
        if (old == i)
            continue;
        for (TMergeClip& c : Clips)
            if (c.Group == old)
                c.Group = i;
        Groups[size_t(i)].Number = i;
    }
    // Fewer groups may leave the scroll past the end; it comes back to the last full view, or to 0
    // when all groups fit.
    GroupScroll = std::clamp(GroupScroll, 0, std::max(0, int(Groups.size()) - kGroupsInView));
}

// Closes the gaps in the clip numbers without changing their order. Grouped clips are numbered
// too, so a clip leaving its group returns to its old place among the tiles.
void TMergeLayout::RenumberClips() {
    std::vector<TMergeClip*> order;
    for (TMergeClip& c : Clips)
        order.push_back(&c);
    std::sort(order.begin(), order.end(), ByNumber);
    for (int i = 0; i < int(order.size()); ++i)
        order[size_t(i)]->Number = i;
    // Division rounded up: if a row held 8 tiles, 9 loose clips would need (9 + 7) / 8 = 2 rows.
    const int rows = (int(Ungrouped().size()) + kTilesPerRow - 1) / kTilesPerRow;
    RowScroll = std::clamp(RowScroll, 0, std::max(0, rows - kRowsInView));
}

// The group's clips become loose again and are not deleted, except those listed in partPaths.
// These are removed even when no group has the number.
void TMergeLayout::RemoveGroup(int number, const QStringList& partPaths) {
    const auto it = std::find_if(Groups.begin(), Groups.end(),
                                 [number](const TMergeGroup& g) { return g.Number == number; });
    if (it != Groups.end()) {
        Groups.erase(it);
        for (TMergeClip& c : Clips)
            if (c.Group == number) {
                c.Group = -1;
                c.Position = -1;
            }
        RenumberGroups();
        Recount();
    }
    for (const QString& path : partPaths)
        RemoveClip(path);
}

void TMergeLayout::RemoveClip(const QString& path) {
    const auto it =
        std::find_if(Clips.begin(), Clips.end(), [&](const TMergeClip& c) { return c.Path == path; });
    if (it == Clips.end())
        return;
    Clips.erase(it);
    RenumberClips();
    Recount();
}

// Assigning a fresh layout resets the scroll positions along with the clips and groups.
void TMergeLayout::Clear() {
    *this = TMergeLayout();
}

// Puts the selected loose clips into a new, selected group in tile order. With none selected the
// group is simply empty, ready for clips to be dropped on it.
void TMergeLayout::Merge() {
    TMergeGroup g;
    // Groups are numbered without gaps, so their count is the next free number.
    g.Number = int(Groups.size());
    for (TMergeGroup& other : Groups)
        other.Selected = false;
    g.Selected = true;
    Groups.push_back(g);
    int place = 0;
    for (TMergeClip* c : Ungrouped())
        if (c->Selected) {
            c->Group = g.Number;
            c->Position = place++;
        }
    Recount();
    // The new group comes into view.
    if (g.Number - GroupScroll >= kGroupsInView)
        GroupScroll = g.Number - kGroupsInView + 1;
}

void TMergeLayout::Split() {
    TMergeGroup* g = SelectedGroup();
    if (!g)
        return;
    const int number = g->Number;
    RemoveGroup(number, {});
}

// Only clips of the selected group leave it; selected clips in other groups stay where they are.
// Recount then closes the gaps.
void TMergeLayout::RemoveFromGroup() {
    TMergeGroup* g = SelectedGroup();
    if (!g)
        return;
    for (TMergeClip* c : GroupClips(g->Number))
        if (c->Selected) {
            c->Group = -1;
            c->Position = -1;
        }
    Recount();
}

void TMergeLayout::AddToGroup() {
    TMergeGroup* g = SelectedGroup();
    if (!g)
        return;
    // ClipCount is the first free position after the last Recount: in a group of 3, two added
    // clips get 3 and 4.
    int place = g->ClipCount;
    for (TMergeClip* c : Ungrouped())
        if (c->Selected) {
            c->Group = g->Number;
            c->Position = place++;
        }
    Recount();
}

// Moves the selected clips one place, keeping their order among themselves. With A B C D and B, C
// selected, a step of -1 first swaps B with A, then C with A, giving B C A D. For a positive step
// the list is reversed, so the same loop works towards the other end.
void TMergeLayout::MoveInGroup(int step) {
    if (!CanMove(step))
        return;
    std::vector<TMergeClip*> clips = GroupClips(SelectedGroup()->Number);
    if (step > 0)
        std::reverse(clips.begin(), clips.end());
    // Scanning from the end the clips move towards, each selected clip swaps with the
    // unselected neighbour on that side.
    for (size_t i = 1; i < clips.size(); ++i) {
        TMergeClip* c = clips[i];
        TMergeClip* before = clips[i - 1];
        if (c->Selected && !before->Selected) {
            // Position and the slot in the list are swapped together; otherwise the next round
            // would compare with the wrong neighbour.
            std::swap(c->Position, before->Position);
            std::swap(clips[i], clips[i - 1]);
        }
    }
    Recount();
}

bool TMergeLayout::CanRemoveFromGroup() const {
    const TMergeGroup* g = SelectedGroup();
    if (!g)
        return false;
    const auto clips = GroupClips(g->Number);
    return std::any_of(clips.begin(), clips.end(), [](const TMergeClip* c) { return c->Selected; });
}

bool TMergeLayout::CanAddToGroup() const {
    const auto clips = Ungrouped();
    return SelectedGroup() &&
           std::any_of(clips.begin(), clips.end(), [](const TMergeClip* c) { return c->Selected; });
}

// The move is all or nothing: one selected clip already at the end it would move towards forbids
// it for the whole selection. Positions must be 0 .. n - 1 here, as Recount leaves them.
bool TMergeLayout::CanMove(int step) const {
    const TMergeGroup* g = SelectedGroup();
    if (!g)
        return false;
    const auto clips = GroupClips(g->Number);
    bool any = false;
    for (const TMergeClip* c : clips) {
        if (!c->Selected)
            continue;
        any = true;
        if ((step < 0 && c->Position == 0) || (step > 0 && c->Position == int(clips.size()) - 1))
            return false;
    }
    return any;
}

bool TMergeLayout::CanScrollRows(int step) const {
    const int rows = (int(Ungrouped().size()) + kTilesPerRow - 1) / kTilesPerRow;
    return step < 0 ? RowScroll > 0 : RowScroll < rows - kRowsInView;
}

bool TMergeLayout::ScrollRows(int step) {
    if (!CanScrollRows(step))
        return false;
    RowScroll += step < 0 ? -1 : 1;
    return true;
}

bool TMergeLayout::CanScrollGroups(int step) const {
    return step < 0 ? GroupScroll > 0 : GroupScroll < int(Groups.size()) - kGroupsInView;
}

bool TMergeLayout::ScrollGroups(int step) {
    if (!CanScrollGroups(step))
        return false;
    GroupScroll += step < 0 ? -1 : 1;
    return true;
}

// Scroll runs the other way from the row and group scrolls: a negative step lowers it, the clips
// slide left and later ones appear. A positive step brings them back until Scroll is 0.
bool TMergeLayout::CanScrollGroupClips(int step) const {
    const TMergeGroup* g = SelectedGroup();
    if (!g || g->ClipCount == 0)
        return false;
    if (step < 0) // the last clip is at or beyond the last full place
        return kGroupClipLeft + kGroupClipStep * (g->ClipCount - 1 + g->Scroll) >= 780;
    return g->Scroll < 0;
}

bool TMergeLayout::ScrollGroupClips(int step) {
    if (!CanScrollGroupClips(step))
        return false;
    SelectedGroup()->Scroll += step < 0 ? -1 : 1;
    return true;
}

// Gives an empty rectangle for a clip scrolled out of view, which callers test before painting and
// which contains no point. The clip must be an element of Clips, not a copy: a loose clip is found
// by its address, and a copy would land after the last tile.
QRect TMergeLayout::ClipRect(const TMergeClip& clip) const {
    if (clip.Group < 0) {
        int index = 0;
        for (const TMergeClip* c : Ungrouped()) {
            if (c == &clip)
                break;
            ++index;
        }
        // The index splits into column and row: if a row held 8 tiles, index 9 would be column 1
        // of row 1. RowScroll then moves the rows up, and rows above the area get a y of 0 or
        // less.
        const int x = 1 + kTileWidth * (index % kTilesPerRow);
        const int y = 1 + kTileHeight * (index / kTilesPerRow - RowScroll);
        if (y <= 0 || y >= kClipAreaBottom)
            return {};
        return QRect(x, y, kTileWidth, kTileHeight);
    }
    for (const TMergeGroup& g : Groups)
        if (g.Number == clip.Group) {
            const QRect bar = GroupRect(g);
            // With Scroll -2 the clip at position 2 stands on the first place, and those at 0 and
            // 1 fall left of it and are hidden.
            const int x = kGroupClipLeft + kGroupClipStep * (clip.Position + g.Scroll);
            if (bar.isEmpty() || x < kGroupClipLeft || x >= kSurfaceWidth)
                return {};
            return QRect(x, bar.top(), kTileWidth, kTileHeight);
        }
    return {};
}

// The bar's place comes from the group's number, so a gap in the numbering would show as a gap on
// the surface. Groups above the scroll or below the surface get an empty rectangle.
QRect TMergeLayout::GroupRect(const TMergeGroup& group) const {
    const int y = kGroupTop + kGroupStep * (group.Number - GroupScroll);
    if (y <= kGroupTop - 1 || y >= kSurfaceHeight)
        return {};
    return QRect(0, y, kSurfaceWidth - 1, kGroupHeight);
}

TMergeClip* TMergeLayout::ClipAt(QPoint p) {
    for (TMergeClip& c : Clips)
        if (ClipRect(c).contains(p))
            return &c;
    return nullptr;
}

TMergeGroup* TMergeLayout::GroupAt(QPoint p) {
    for (TMergeGroup& g : Groups)
        if (GroupRect(g).contains(p))
            return &g;
    return nullptr;
}

// Takes the clips out of their groups first and then inserts them, in the order given, before the
// index-th clip that stays. Moving B in A B C D with index 2 leaves A C D and gives A C B D. A
// negative or unknown number just leaves the clips loose.
void TMergeLayout::Place(const std::vector<TMergeClip*>& clips, int number, int index) {
    for (TMergeClip* c : clips) {
        c->Group = -1;
        c->Position = -1;
    }
    // The old groups must be counted again before the insertion, because KeepGroupScrolls relies
    // on their new clip counts.
    Recount();
    KeepGroupScrolls();
    if (number < 0 || !Group(number))
        return;
    std::vector<TMergeClip*> staying = GroupClips(number);
    index = std::clamp(index, 0, int(staying.size()));
    staying.insert(staying.begin() + index, clips.begin(), clips.end());
    for (int i = 0; i < int(staying.size()); ++i) {
        staying[size_t(i)]->Group = number;
        staying[size_t(i)]->Position = i;
    }
    Recount();
}

// A group scrolled to the left comes back one place once its last clip lies left of the
// last full place.
void TMergeLayout::KeepGroupScrolls() {
    for (TMergeGroup& g : Groups)
        if (g.Scroll < 0 && kGroupClipLeft + kGroupClipStep * (g.ClipCount - 1 + g.Scroll) < 688)
            ++g.Scroll;
}

// ---- the surface ----

TMergeCanvas::TMergeCanvas(QWidget* parent) : QWidget(parent) {
    // The fixed size equals the layout's surface, so mouse points go to the layout unconverted.
    // Mouse tracking delivers moves without a button, which the hover needs. The opaque attribute
    // stops Qt from clearing the background, so paintEvent has to cover the whole widget.
    setObjectName(QStringLiteral("mergeCanvas"));
    setFixedSize(L::kSurfaceWidth, L::kSurfaceHeight);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TMergeCanvas::SetLayout(const TMergeLayout& layout) {
    layout_ = layout;
    // pressed_ points into the layout just replaced, so it is dropped together with any drag or
    // band in progress. Changed is not emitted for a layout set from outside.
    pressed_ = nullptr;
    dragging_ = dragBand_ = false;
    update();
}

void TMergeCanvas::PaintClip(QPainter& p, const TMergeClip& clip, QPoint at) const {
    const QRectF tile(at.x() + 1.5, at.y() + 0.5, L::kTileWidth - 3, L::kTileHeight - 1);
    p.setPen(QPen(clip.Selected ? theme::Accent
                  : clip.Hot    ? theme::AccentHover
                                : theme::Border,
                  clip.Selected ? 2 : 1));
    p.setBrush(clip.Selected ? theme::AccentSoft : theme::Surface);
    p.drawRoundedRect(tile, 5, 5);
    const QRect picture(at.x() + 15, at.y() + 2, 60, 40);
    // The thumbnail is stretched to 60 x 40 whatever its own shape.
    if (!clip.Thumbnail.isNull())
        p.drawImage(picture, clip.Thumbnail);
    else
        p.fillRect(picture, theme::Subtle);
    const QRect name(at.x() + 15, at.y() + 44, 60, 14);
    QFont f = theme::UiFont(10);
    p.setFont(f);
    p.setPen(theme::Text);
    p.drawText(name, Qt::AlignHCenter | Qt::AlignVCenter,
               QFontMetrics(f).elidedText(QFileInfo(clip.Path).fileName(), Qt::ElideRight, name.width()));
}

void TMergeCanvas::PaintGroup(QPainter& p, const TMergeGroup& g, const QRect& r) const {
    p.setPen(QPen(g.Selected ? theme::Accent
                  : g.Hot    ? theme::AccentHover
                             : theme::Border,
                  g.Selected ? 2 : 1));
    p.setBrush(g.Selected ? theme::AccentSoft : theme::Surface);
    p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    p.setPen(theme::Text);
    p.setFont(theme::UiFont(12, true));
    p.drawText(QRect(r.left() + 8, r.top() + 5, 124, 18), Qt::AlignLeft | Qt::AlignVCenter, g.Caption());
    p.setFont(theme::UiFont(11));
    p.setPen(theme::TextDim);
    p.drawText(QRect(r.left() + 8, r.top() + 23, 124, 16), Qt::AlignLeft | Qt::AlignVCenter,
               TimeText(g.DurationUs));
    p.drawText(QRect(r.left() + 8, r.top() + 40, 124, 16), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Subfile(s): ") + QString::number(g.ClipCount));
    p.fillRect(QRect(r.left() + L::kGroupClipLeft - 4, r.top() + 6, 1, r.height() - 12), theme::Border);
    if (g.ClipCount == 0) {
        p.setPen(theme::TextDisabled);
        p.drawText(QRect(r.left() + L::kGroupClipLeft, r.top(), 500, r.height()),
                   Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Drag clips here, or select clips and press Add."));
    }
}

void TMergeCanvas::paintEvent(QPaintEvent*) {
    // Everything is drawn into an image of the widget's size and shown in one piece. Later drawing
    // covers earlier: bars, loose and grouped clips, the drop markers, then the rubber band.
    QImage buffer(size(), QImage::Format_ARGB32_Premultiplied);
    buffer.fill(theme::Window);
    QPainter p(&buffer);
    p.setRenderHint(QPainter::Antialiasing);
    // The two areas.
    p.setPen(QPen(theme::Border, 1));
    p.setBrush(theme::Subtle);
    p.drawRoundedRect(QRectF(0.5, 0.5, width() - 1, L::kClipAreaBottom + 1), 6, 6);
    p.drawRoundedRect(QRectF(0.5, L::kGroupTop - 2.5, width() - 1, height() - L::kGroupTop + 2), 6, 6);
    if (layout_.Clips.empty()) {
        p.setPen(theme::TextDim);
        p.setFont(theme::UiFont(13));
        p.drawText(QRect(0, 0, width(), L::kClipAreaBottom), Qt::AlignCenter,
                   QStringLiteral("Check the videos to join in the list; they appear here."));
    }

    for (const TMergeGroup& g : layout_.Groups) {
        const QRect r = layout_.GroupRect(g);
        if (r.isEmpty())
            continue;
        PaintGroup(p, g, r);
    }
    // Unselected clips first, then the selected ones (which move when dragged) on top.
    for (bool selected : {false, true})
        for (const TMergeClip& c : layout_.Clips) {
            if (c.Selected != selected)
                continue;
            const QRect r = layout_.ClipRect(c);
            if (r.isEmpty())
                continue;
            // Only the selected clips follow the pointer; their places in the layout stay
            // unchanged until the button is released.
            PaintClip(p, c, r.topLeft() + (selected && dragging_ ? dragDelta_ : QPoint()));
        }
    for (const TMergeGroup& g : layout_.Groups) {
        const QRect r = layout_.GroupRect(g);
        if (r.isEmpty() || g.DropIndex < 0)
            continue;
        // DropIndex counts visible places, with the group's scroll already included, so Scroll is
        // not added here.
        const int x = L::kGroupClipLeft - 2 + L::kGroupClipStep * g.DropIndex;
        p.fillRect(QRect(x, r.top(), 2, r.height()), QColor(0xe0, 0x20, 0x20));
    }
    if (dragBand_) {
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(theme::Accent, 1, Qt::DotLine));
        QColor wash = theme::Accent;
        wash.setAlpha(30);
        p.setBrush(wash);
        p.drawRect(Band());
    }
    p.end();
    QPainter(this).drawImage(0, 0, buffer);
}

void TMergeCanvas::UpdateHover(QPoint at) {
    const TMergeClip* hit = layout_.ClipAt(at);
    // Comparing addresses leaves at most one clip hot, and none when hit is null. A clip inside a
    // group lights up together with its bar.
    for (TMergeClip& c : layout_.Clips)
        c.Hot = &c == hit;
    const TMergeGroup* bar = layout_.GroupAt(at);
    for (TMergeGroup& g : layout_.Groups)
        g.Hot = &g == bar;
    setCursor(hit || bar ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setToolTip(hit ? hit->Path : QString()); // the tile shows only the start of the name
}

void TMergeCanvas::UpdateDropIndex(QPoint at) {
    TMergeGroup* over = layout_.GroupAt(at);
    for (TMergeGroup& g : layout_.Groups) {
        if (&g != over) {
            g.DropIndex = -1;
            continue;
        }
        // A point left of the first place counts as place 0; elsewhere the division puts the
        // marker before the clip under the pointer.
        const int place = at.x() < L::kGroupClipLeft ? 0 : (at.x() - L::kGroupClipLeft) / L::kGroupClipStep;
        // The limit is the place right after the last clip. With 4 clips, Scroll -3 and the
        // pointer over place 2, the marker goes to min(2, 1) = 1. Recount's limit on Scroll keeps
        // this from going below 0, which would mean no marker.
        g.DropIndex = std::min(place, g.ClipCount + g.Scroll);
    }
}

// The order matters beyond the drag itself: Place inserts the clips as they come here, so it
// becomes their order in the target group.
std::vector<TMergeClip*> TMergeCanvas::DraggedClips() {
    std::vector<TMergeClip*> out;
    for (TMergeClip& c : layout_.Clips)
        if (c.Selected)
            out.push_back(&c);
    // Grouped clips in group and place order, then the ungrouped ones in tile order.
    std::sort(out.begin(), out.end(), [](const TMergeClip* a, const TMergeClip* b) {
        // INT_MAX sorts the loose clips behind every group.
        const int ga = a->Group < 0 ? INT_MAX : a->Group, gb = b->Group < 0 ? INT_MAX : b->Group;
        if (ga != gb)
            return ga < gb;
        return a->Group < 0 ? a->Number < b->Number : a->Position < b->Position;
    });
    return out;
}

// Decides what the press begins: a rubber band on empty ground, otherwise a selection change that
// may turn into a drag. The group under the pointer is selected too, even when the press hits one
// of its clips.
void TMergeCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPoint at = event->position().toPoint();
    pressAt_ = at;
    dragDelta_ = QPoint();
    dragging_ = false;
    selectOnRelease_ = false;
    if (TMergeGroup* g = layout_.GroupAt(at))
        layout_.SelectOnlyGroup(g->Number);
    pressed_ = layout_.ClipAt(at);
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (!pressed_) {
        // With Ctrl the band adds to the present selection; without it the selection starts anew.
        if (!(mods & Qt::ControlModifier))
            layout_.ClearClipSelection();
        dragBand_ = true;
        bandStart_ = bandEnd_ = at;
    } else if (mods & Qt::ShiftModifier) {
        // The anchor is kept as a path and looked up again, since the layout may have been
        // replaced meanwhile. It stays put on Shift presses, so several in a row all span from the
        // same clip.
        TMergeClip* anchor = layout_.Clip(anchor_);
        layout_.ClearClipSelection();
        if (anchor && anchor->Group == pressed_->Group) {
            const bool grouped = pressed_->Group >= 0;
            const int a = grouped ? anchor->Position : anchor->Number;
            const int b = grouped ? pressed_->Position : pressed_->Number;
            for (TMergeClip* c : layout_.GroupClips(pressed_->Group)) {
                const int k = grouped ? c->Position : c->Number;
                // The range works in both directions: anchor 5 and a press on 2 select 2 to 5.
                // Clips scrolled out of view are included.
                c->Selected = k >= std::min(a, b) && k <= std::max(a, b);
            }
        } else {
            pressed_->Selected = true;
            if (!anchor)
                anchor_ = pressed_->Path;
        }
    } else if (mods & Qt::ControlModifier) {
        pressed_->Selected = !pressed_->Selected;
        anchor_ = pressed_->Path;
        if (!pressed_->Selected)
            pressed_ = nullptr; // a clip just deselected is not dragged
    } else {
        // Pressing a clip that is already selected keeps the whole selection, so all of it can be
        // dragged. Only a release without a drag narrows it to this clip.
        if (pressed_->Selected) {
            selectOnRelease_ = true;
        } else {
            layout_.ClearClipSelection();
            pressed_->Selected = true;
        }
        anchor_ = pressed_->Path;
    }
    update();
    // False tells the listener that no clip changed its place; the release after a drag sends
    // true.
    emit Changed(false);
}

void TMergeCanvas::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (!(event->buttons() & Qt::LeftButton)) {
        UpdateHover(at);
        update();
        return;
    }
    if (dragBand_) {
        bandEnd_ = at;
        SelectInBand();
    } else if (pressed_ && pressed_->Selected) {
        // Small movements still count as a click. Once begun, the drag goes on even if the pointer
        // returns to where it started.
        if (!dragging_ && (at - pressAt_).manhattanLength() >= QApplication::startDragDistance())
            dragging_ = true;
        if (dragging_) {
            dragDelta_ = at - pressAt_;
            UpdateDropIndex(at);
        }
    }
    update();
}

// Only adds clips, so a band that shrinks again keeps those it has touched. Grouped and hidden
// clips are not picked.
void TMergeCanvas::SelectInBand() {
    const QRect band = Band();
    for (TMergeClip* c : layout_.Ungrouped()) {
        const QRect r = layout_.ClipRect(*c);
        if (!r.isEmpty() && r.intersects(band))
            c->Selected = true;
    }
}

void TMergeCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const QPoint at = event->position().toPoint();
    bool arrangement = false;
    if (dragging_) {
        TMergeGroup* target = layout_.GroupAt(at);
        // Collected before Place, which resets the groups and positions this order is built from.
        const std::vector<TMergeClip*> dragged = DraggedClips();
        int index = 0;
        int number = -1;
        if (target) {
            // Outside every group number stays -1 and Place makes the clips loose. Inside, the
            // marker's visible place is turned back into a position: with A B C D at Scroll -1,
            // DropIndex 2 means position 3. Dragging B then counts A and C, so index is 2 and the
            // result is A C B D. Without a marker the clips go to the end.
            number = target->Number;
            // The marker's place, counted among the clips that stay in the group.
            const int marker = target->DropIndex < 0 ? target->ClipCount : target->DropIndex - target->Scroll;
            for (const TMergeClip* c : layout_.GroupClips(number))
                if (c->Position < marker && !c->Selected)
                    ++index;
        }
        layout_.Place(dragged, number, index);
        arrangement = true;
    } else if (selectOnRelease_ && pressed_) {
        layout_.ClearClipSelection();
        pressed_->Selected = true;
    } else if (dragBand_) {
        // The last move event may have come before the release point, so the band is tested once
        // more.
        bandEnd_ = at;
        SelectInBand();
    }
    for (TMergeGroup& g : layout_.Groups)
        g.DropIndex = -1;
    dragging_ = dragBand_ = selectOnRelease_ = false;
    pressed_ = nullptr;
    dragDelta_ = QPoint();
    // The hover was not updated while the button was down, and the clips may now lie elsewhere.
    UpdateHover(at);
    update();
    emit Changed(arrangement);
}

void TMergeCanvas::leaveEvent(QEvent* event) {
    // No further moves arrive once the pointer has left, so the highlight has to be cleared here.
    for (TMergeClip& c : layout_.Clips)
        c.Hot = false;
    for (TMergeGroup& g : layout_.Groups)
        g.Hot = false;
    update();
    QWidget::leaveEvent(event);
}

void TMergeCanvas::wheelEvent(QWheelEvent* event) {
    // Smooth wheels and touchpads send small steps: they add up to whole rows.
    wheelRest_ += event->angleDelta().y();
    // The pointer's height decides which area scrolls: the groups below the clip area, otherwise
    // the tile rows.
    const bool groups = event->position().y() > L::kClipAreaBottom;
    bool moved = false;
    while (std::abs(wheelRest_) >= 120) {
        // Turning the wheel up is positive and steps back towards the start. Three events of 50
        // make 150: one step is taken and 30 remain for the next event.
        const int step = wheelRest_ > 0 ? -1 : 1;
        // The amount is used up even when nothing can scroll, so turns made at the end do not pile
        // up and delay the way back.
        wheelRest_ += step * 120;
        moved |= groups ? layout_.ScrollGroups(step) : layout_.ScrollRows(step);
    }
    if (moved) {
        update();
        emit Changed(false);
    }
    // Accepted even when nothing moved, so a surrounding scroll area does not take over at the
    // end.
    event->accept();
}
