// The merge dialog's drawing surface: clip tiles (one per task) and numbered groups ("Merge
// Item n") that hold clips in playing order. TMergeLayout is the arrangement itself, kept
// between showings of the dialog; TMergeCanvas draws one and lets the mouse select, drag and
// drop its clips.
//
// Surface coordinates (809 x 516): the clip area on top holds the ungrouped clips in tile
// order, nine 90 x 60 tiles a row, four rows in view; the group area below shows three
// 808 x 61 bars, each with its clips from x = 136 in 92-pixel places.
//
// Main thread only.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <vector>

struct TMergeClip {
    QString Path;          // the task's source path
    qint64 DurationUs = 0; // the task's duration
    QImage Thumbnail;      // 60 x 40
    int Number = 0;        // tile order, 0 .. clips - 1
    int Group = -1;        // -1: not in a group
    int Position = -1;     // place inside the group, 0 .. count - 1
    bool Selected = false;
    bool Hot = false;
};

struct TMergeGroup {
    int Number = 0; // 0-based; the caption says Number + 1
    qint64 DurationUs = 0;
    int ClipCount = 0;
    int DropIndex = -1; // where dragged clips would go; -1 none
    int Scroll = 0;     // <= 0: places scrolled out to the left
    bool Selected = false;
    bool Hot = false;
    QString Caption() const { return QStringLiteral("Merge Item ") + QString::number(Number + 1); }
};

class TMergeLayout {
public:
    static constexpr int kSurfaceWidth = 809;
    static constexpr int kSurfaceHeight = 516;
    static constexpr int kTileWidth = 90;
    static constexpr int kTileHeight = 60;
    static constexpr int kTilesPerRow = 9;
    static constexpr int kRowsInView = 4;
    static constexpr int kClipAreaBottom = 240;
    static constexpr int kGroupTop = 321;
    static constexpr int kGroupStep = 65;
    static constexpr int kGroupHeight = 61;
    static constexpr int kGroupsInView = 3;
    static constexpr int kGroupClipLeft = 136;
    static constexpr int kGroupClipStep = 92;

    std::vector<TMergeClip> Clips;
    std::vector<TMergeGroup> Groups; // in number order
    int RowScroll = 0;               // clip rows scrolled out at the top
    int GroupScroll = 0;             // groups scrolled out at the top

    bool Empty() const { return Clips.empty() && Groups.empty(); }
    TMergeClip* Clip(const QString& path);
    // A new ungrouped clip numbered after the others.
    TMergeClip& AddClip(const QString& path, qint64 durationUs, const QImage& thumbnail);

    // A joined task was removed: its group goes (its clips become ungrouped, later groups move
    // up), then the clips of its parts go.
    void RemoveGroup(int number, const QStringList& partPaths);
    // A task was removed: its clip goes and later tile numbers close the gap.
    void RemoveClip(const QString& path);
    void Clear();

    // The commands of the dialog's buttons.
    void Merge();                    // a new group of the selected ungrouped clips, in tile order
    void Split();                    // the selected group goes; its clips become ungrouped
    void RemoveFromGroup();          // the selected group's selected clips become ungrouped
    void AddToGroup();               // the selected ungrouped clips join the selected group
    void MoveInGroup(int step);      // -1: selected clips one place earlier, +1 later
    bool ScrollRows(int step);       // the clip area by one row; false at a limit
    bool ScrollGroups(int step);     // the group area by one group
    bool ScrollGroupClips(int step); // the selected group's clips: -1 left, +1 right

    // What the buttons may do now.
    bool CanSplit() const { return SelectedGroup() != nullptr; }
    bool CanRemoveFromGroup() const;
    bool CanAddToGroup() const;
    bool CanMove(int step) const;
    bool CanScrollRows(int step) const;
    bool CanScrollGroups(int step) const;
    bool CanScrollGroupClips(int step) const;

    const TMergeGroup* SelectedGroup() const;
    TMergeGroup* SelectedGroup();
    TMergeGroup* Group(int number);
    void SelectOnlyGroup(int number); // -1: none
    void ClearClipSelection();
    // The group's clips in place order, the ungrouped ones in tile order.
    std::vector<TMergeClip*> GroupClips(int number);
    std::vector<const TMergeClip*> GroupClips(int number) const;
    std::vector<TMergeClip*> Ungrouped();
    std::vector<const TMergeClip*> Ungrouped() const;

    // Where a clip or a group is drawn; an empty rectangle when it is out of view.
    QRect ClipRect(const TMergeClip& clip) const;
    QRect GroupRect(const TMergeGroup& group) const;
    // The visible clip or group under a point (clips in front).
    TMergeClip* ClipAt(QPoint p);
    TMergeGroup* GroupAt(QPoint p);

    // Puts clips (in the given order) into a group at a place among the clips that stay there;
    // number -1: they become ungrouped.
    void Place(const std::vector<TMergeClip*>& clips, int number, int index);
    // Durations, counts and places of every group from its clips.
    void Recount();

private:
    void RenumberGroups();
    void RenumberClips();
    void KeepGroupScrolls();
};

class TMergeCanvas : public QWidget {
    Q_OBJECT
public:
    explicit TMergeCanvas(QWidget* parent = nullptr);

    TMergeLayout& Layout() { return layout_; }
    const TMergeLayout& Layout() const { return layout_; }
    void SetLayout(const TMergeLayout& layout);

    // The rubber band while one is drawn (surface coordinates), else empty.
    QRect Band() const { return dragBand_ ? QRect(bandStart_, bandEnd_).normalized() : QRect(); }
    bool Dragging() const { return dragging_; }

signals:
    // The arrangement changed (a drop) or the selection did: buttons follow.
    void Changed(bool arrangement);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void PaintClip(class QPainter& p, const TMergeClip& clip, QPoint at) const;
    void PaintGroup(class QPainter& p, const TMergeGroup& group, const QRect& r) const;
    void UpdateHover(QPoint p);
    void UpdateDropIndex(QPoint p);
    void SelectInBand();
    std::vector<TMergeClip*> DraggedClips();

    TMergeLayout layout_;
    TMergeClip* pressed_ = nullptr; // the clip a press landed on
    QString anchor_;                // path of the last clip pressed without Shift
    bool selectOnRelease_ = false;  // a plain press on a selected clip: only it stays, unless dragged
    bool dragging_ = false;
    bool dragBand_ = false;
    QPoint pressAt_;
    QPoint dragDelta_;
    QPoint bandStart_, bandEnd_;
    int wheelRest_ = 0; // wheel units not yet turned into a step
};
