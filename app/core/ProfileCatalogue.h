// The profile catalogue: the shipped profiles of format.dat followed by the user's saved
// profiles (User.ini), the 14 category pages of the profile menu, the current profile and the
// recent list (Se001.ini). No windows here: failures come back as text for the caller to show.
//
// Main thread only. Worker threads that create tasks read the table while it does not change.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "core/Profile.h"
#include "core/Task.h"

constexpr int PageCount = 14;
constexpr int MaxCustomProfiles = 18;
constexpr int RecentCount = 16;
constexpr int ProfileIconWidth = 82;
constexpr int ProfileIconHeight = 107;

// One icon of a category page. The menu loads the picture named by Icon.
struct TIconSprite {
    int ProfileIndex = -1;
    QString Icon;
    QString Caption; // the profile's Name
    int X = 0;
    int Y = 0;
    int Width = ProfileIconWidth;
    int Height = ProfileIconHeight;
    bool Hot = false;
};

struct TProfilePage {
    int Left = 0;
    int Top = 0;
    int Width = 65;
    int Height = 30;
    bool Selected = false;
    bool Hot = false;
    QString Caption;
    std::vector<TIconSprite> Sprites; // insertion order is display order
};

// Where the pictures of a profile live in the program folder (folder ends in "/").
QString ProfilePicturePath(const QString& programFolder, const QString& icon);  // "Format/" + icon + ".png"
QString ProfileMenuIconPath(const QString& programFolder, const QString& icon); // "Format/Menu/", 82x107
QString CategoryIconPath(const QString& programFolder, int category);           // "Format/Category/<n>.png"

// The caption of page p (0 "Custom" … 13 "Others"); empty outside 0..13.
QString PageCaption(int page);

// format.dat's bytes as lines: UTF-8, "\n" or "\r\n" line ends, no empty last line.
QStringList CatalogueLines(const QByteArray& text);
// Reads the lines of format.dat into profiles in file order. False with a short reason
// ("line 12: …") when a line is not where the layout puts it or a number does not parse.
bool ParseCatalogue(const QStringList& lines, TProfileTable& profiles, QString& error);
// Stable sort by categoryid, then renumbering of the categories from 2 without gaps;
// fileCategories (when given) receives each sorted profile's category as the file wrote it.
void SortAndRenumber(TProfileTable& profiles, std::vector<int>* fileCategories = nullptr);
// The shipped catalogue of formatDatPath read, sorted and renumbered, every category on a page.
// False with the message for the user ("Initialization failed, please reinstall! Code=003", and
// for a damaged file the line and the fault after a "\r").
bool ReadShippedCatalogue(const QString& formatDatPath, TProfileTable& profiles, QString& error);

class TProfileCatalogue {
public:
    // Builds the whole catalogue. On false LastError() holds the message for the user and the
    // catalogue is empty. Stale stored indexes do not fail the load; they are dropped and
    // described in Warnings().
    bool Load(const QString& formatDatPath, const QString& userIniPath, const QString& settingsIniPath);
    const QString& LastError() const { return lastError_; }
    const QStringList& Warnings() const { return warnings_; }

    const TProfileTable& Table() const { return table_; }
    int Count() const { return static_cast<int>(table_.size()); }
    int CatalogueLast() const { return catalogueLast_; } // -1 for an empty shipped catalogue
    int CustomCount() const { return Count() - catalogueLast_ - 1; }
    bool IsValid(int index) const { return index >= 0 && index < Count(); }
    // An empty record for an index outside the table, so a stale index never crashes a reader.
    const TProfile& Profile(int index) const;

    // -1 only when the table is empty.
    int CurrentProfile() const { return currentProfile_; }
    // Makes index the current profile: Default and the recent list in Se001.ini, the Recent page.
    // Returns false (nothing changed) when index is already current or names no profile.
    bool UseProfile(int index);
    // Recent_1 … Recent_16 as stored (-1 for an empty slot).
    std::vector<int> RecentList() const;

    std::vector<TProfilePage>& Pages() { return pages_; }
    const std::vector<TProfilePage>& Pages() const { return pages_; }
    void RebuildPage(int page);

    // Copies profile index into the task's output settings. False with a message when index
    // names no profile; the task is then left as it was.
    bool ApplyProfile(int index, TTask& task, QString* error = nullptr) const;

    // Saves the task's current settings as custom profile name: Save_1 of User.ini, the older
    // sections moving down (18 kept), and position CatalogueLast()+1 of the table.
    bool SaveCustomProfile(const QString& name, const TTask& task, QString* error = nullptr);

private:
    void LoadCustomProfiles();
    int BaseOf(int index) const; // the shipped profile a profile was made from

    QString userIni_;
    QString settingsIni_;
    TProfileTable table_;
    std::vector<int> customBase_; // per custom profile, its shipped base index
    int catalogueLast_ = -1;
    int currentProfile_ = -1;
    std::vector<TProfilePage> pages_;
    QString lastError_;
    QStringList warnings_;
};
