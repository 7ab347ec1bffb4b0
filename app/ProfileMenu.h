// The profile area of the main window: the slide-in profile menu (PRO_MENU) with its 14
// category tabs and profile icons, the format button, the format information panel, the
// profile bar and the settings button. Owns the profile catalogue.
//
// Main thread only.
#pragma once

#include <QHash>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include "MyType.h"
#include "ProfileCatalogue.h"

class TGlimButton;
class TGlimLabel;
class TMYPaintBox;
class TOstrelin;

// Size estimates in megabytes and their texts ("734 MB", "1.2 GB").
double EstimateSizeMB(qint64 durationUs, qint64 audioRate, qint64 videoRate);
QString SizeTextMB(double megabytes);
// The megabytes an estimate text stands for ("KB" / 1024, "MB", "GB" * 1024); 0 when unreadable.
double SizeTextToMB(const QString& text);
// A task's estimate from rates that may be -1 (then the source's rates; in DVD mode an
// automatic video rate is 3 Mbit/s for H264/AVC1 and 80 % of the source otherwise).
QString EstimateTaskSize(const TDVDItem& task, qint64 audioRate, qint64 videoRate,
                         const QString& videoEncoder, bool dvdMode);
// The common output size of a merged task's parts, each side even.
void MergedOutputSize(const TDVDItem& merged, int& width, int& height);
// The sum of the parts' estimates, or the merged task's own SizeText when that sum is 0.
QString MergedSizeText(const TDVDItem& merged);
// True when the list holds DVD titles.
bool IsDvdList(const TTaskList& tasks);
// A picture-button strip (normal, hover, pressed, disabled) with the caption drawn in, for
// the profile area's and the settings dialog's buttons; a chevron marks a button that opens a menu.
QPixmap CaptionButtonStrip(QSize size, const QString& caption, bool accent, bool chevron = false);

class TProfileMenu : public QWidget {
    Q_OBJECT
public:
    // Creates the panel (hidden) and the profile controls on the main window.
    explicit TProfileMenu(TOstrelin* owner);
    ~TProfileMenu() override;

    // Start-up: reads format.dat beside the program, User.ini and Se001.ini in the data
    // folder, and shows the current profile. False with the message for the user.
    bool LoadCatalogue(QString& error);
    TProfileCatalogue& Catalogue() { return FCatalogue; }

    // Applies profile index to every task of the list (merged tasks and their parts too),
    // with new size estimates. False when index names no profile.
    bool ApplyToAllTasks(int index);
    // The format button, the profile bar and the information panel show profile index.
    void ShowFormatInfo(int index);
    // Copies the catalogue into the main window's ProfileTable/CurrentProfile.
    void SyncOwner();

    void FORMAT_BUTTONClick(); // opens the menu
    void Set_buttonClick();    // the output settings dialog
    void CloseMenu();          // hides the panel and stops its animation
    bool Sliding() const { return FSlideTimer.isActive(); }

    int CurrentPage() const { return FCurrentPage; }
    bool MenuActive() const { return FMenuActive; }
    // Where an icon of the current page is shown, in canvas coordinates (empty for none or
    // when it is scrolled out of view).
    QRect IconRect(int profileIndex) const;
    // Pages with more than two rows of icons scroll by whole rows (wheel or the bar at the right).
    int ScrollRows() const { return FScrollRows; }
    int MaxScrollRows() const;
    void ScrollBy(int rows);

    TMYPaintBox* Menu_Canvas;
    TGlimButton* FORMAT_BUTTON;
    TGlimButton* Set_button;
    TMYPaintBox* PaintBox2;
    TGlimLabel* Label1;
    TGlimLabel* Label2;
    TGlimLabel* Label3;
    TGlimLabel* ProfileBarName;
    TMYPaintBox* ProfileBarIcon;

signals:
    // Task records changed: the list repaints.
    void TasksChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void Menu_CanvasPaint(QPainter& canvas);
    void Menu_CanvasMouseMove(QMouseEvent* event);
    void Menu_CanvasMouseDown(QMouseEvent* event);
    void Menu_CanvasMouseUp(QMouseEvent* event);
    void PickProfile(int index);
    void SlideStep();
    void PaintBox2Paint(QPainter& canvas);
    void ApplyToTask(int index, TDVDItem& task, bool dvdMode);
    const QPixmap& IconPicture(const QString& icon);
    bool InTabStrip(int x, int y) const;
    bool InIconArea(int x, int y) const;
    QRect ScrollTrack() const;
    QRect ScrollThumb() const;

    TOstrelin* FOwner;
    TProfileCatalogue FCatalogue;
    int FCurrentPage = 2;
    int FScrollRows = 0;
    bool FMenuActive = false;
    QTimer FSlideTimer;
    int FSlideWidth = 0;
    int FSlideLeft = 0;
    int FSlideV = 0;
    QHash<QString, QPixmap> FIcons;
    QImage FPanelImage; // the information panel as drawn
    QPixmap FCategoryIcon;
};
