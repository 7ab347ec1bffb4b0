// The profile area of the main window: the slide-in profile menu with its 14 category tabs
// and profile icons, the format button, the format information panel, the profile bar and
// the settings button. It shows the host's catalogue and applies a pick to every task.
//
// Main thread only.
#pragma once

#include <QHash>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include "core/ProfileCatalogue.h"

class QLineEdit;
class TAppHost;
class TGlimButton;
class TGlimLabel;
class TMYPaintBox;

class TProfileMenu : public QWidget {
    Q_OBJECT
public:
    // Creates the panel (hidden) and the profile controls on owner, the main window; the
    // information panel is drawn over background (the window's own picture).
    TProfileMenu(TAppHost& host, QWidget* owner, const QPixmap& background);
    ~TProfileMenu() override;

    // Start-up: reads format.dat beside the program, User.ini and Se001.ini in the data
    // folder into the host's catalogue, and shows the current profile. False with the
    // message for the user.
    bool LoadCatalogue(QString& error);

    // The format button, the profile bar and the information panel show profile index.
    void ShowFormatInfo(int index);

    void OpenMenu();  // the format button: the panel slides in
    void CloseMenu(); // hides the panel and stops its animation
    bool Sliding() const { return slideTimer_.isActive(); }

    int CurrentPage() const { return currentPage_; }
    bool MenuActive() const { return menuActive_; }
    // Where an icon of the current page is shown, in canvas coordinates (empty for none or
    // when it is scrolled out of view).
    QRect IconRect(int profileIndex) const;
    // Pages with more than two rows of icons scroll by whole rows (wheel or the bar at the right).
    int ScrollRows() const { return scrollRows_; }
    int MaxScrollRows() const;
    void ScrollBy(int rows);
    // The search box: the tiles of every page whose name holds the text, as it is typed;
    // empty: the pages again.
    void Search(const QString& text);
    bool Searching() const { return !search_.isEmpty(); }

signals:
    // A profile was picked and applied to every task.
    void ProfilePicked(int index);
    // The settings button: the output settings dialog should open.
    void SettingsRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void PaintCanvas(QPainter& canvas);
    void OnCanvasMouseMove(QMouseEvent* event);
    void OnCanvasMouseDown(QMouseEvent* event);
    void OnCanvasMouseUp(QMouseEvent* event);
    void PickProfile(int index);
    void SlideStep();
    void PaintProfilePicture(QPainter& canvas);
    const QPixmap& IconPicture(const QString& icon);
    bool InTabStrip(int x, int y) const;
    bool InIconArea(int x, int y) const;
    QRect ScrollTrack() const;
    QRect ScrollThumb() const;
    // The page the canvas shows: the search results while searching, else the current page
    // (null when there is none).
    TProfilePage* ShownPage();
    const TProfilePage* ShownPage() const;

    TAppHost& host_;
    QWidget* owner_;
    QPixmap background_;
    TMYPaintBox* canvas_;
    TGlimButton* formatButton_;
    TGlimButton* settingsButton_;
    TMYPaintBox* profilePicture_;
    TGlimLabel* formatLabel_;
    TGlimLabel* videoCodecLabel_;
    TGlimLabel* audioCodecLabel_;
    TGlimLabel* profileName_;
    TMYPaintBox* categoryIcon_;
    QLineEdit* searchBox_;
    QString search_;
    TProfilePage searchPage_;
    int currentPage_ = 2;
    int scrollRows_ = 0;
    bool menuActive_ = false;
    QTimer slideTimer_;
    int slideWidth_ = 0;
    int slideLeft_ = 0;
    int slideV_ = 0;
    QHash<QString, QPixmap> icons_;
    QImage panelImage_; // the information panel as drawn
    QPixmap categoryPicture_;
};
