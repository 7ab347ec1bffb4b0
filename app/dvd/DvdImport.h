// Importing a DVD: finding a disc (drives, mounted discs, folders holding VIDEO_TS, images),
// turning its titles into the tasks of the list (the list is then in DVD mode), and the
// information chain that reads a sample of one title after another in the background. The
// conversion waits here until every title has been read.
//
// Main thread only; the information thread hands its results back to it.
#pragma once

#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/DvdDrives.h"
#include "ravel/DvdRead.h"

class QMenu;
class TAppHost;
class TDvdInfoThread;
class TDvdProgressDialog;
struct TDvdInfo;
struct TDvdInfoRequest;
struct TTask;

class TDvdImport : public QObject {
    Q_OBJECT
public:
    explicit TDvdImport(TAppHost& host, QObject* parent = nullptr);
    ~TDvdImport() override;

    // Add DVD: the disc's titles replace the list (after asking when it holds files).
    void Scan();
    // The menu of places to take the disc from: the drives and discs found, an image or a
    // folder chosen by the user (each of those scans at once).
    QMenu* DeviceMenu() const { return deviceMenu_; }
    // The disc the next scan tries first (a device, a folder or an image); empty: the first found.
    const QString& CurrentSource() const { return currentSource_; }
    void SetCurrentSource(const QString& path) { currentSource_ = path; }

    // The conversion's wait until every title's information has been read; false when the
    // user stopped it.
    bool WaitForTitleInfo();

    // Where discs are looked for; the "DVDPlaces" setting and the images and folders chosen
    // in this session are added at each scan. Tests point the device folder and mount table
    // at places of their own.
    platform::TDvdSearchPlaces Places;
    // Ask for a disc image or a VIDEO_TS folder; tests replace them. Empty: cancelled.
    std::function<QString()> OpenImageDialog;
    std::function<QString()> OpenFolderDialog;
    // Runs on the information thread before it reads a title (tests hold it there).
    std::function<void(const TDvdInfoRequest&)> BeforeInfoRead;

signals:
    // A scan put titles into the list: the list's commands and the settings follow.
    void Imported();
    // A title's information of the current scan has been read (well or not).
    void InfoRead();

private:
    QString FindDisc();
    QStringList SearchPlaces() const;
    std::unique_ptr<TTask> MakeTitleTask(const ravel::TDvdTitle& title, const QString& discPath,
                                         const QString& label) const;
    int AddTitles(const std::vector<ravel::TDvdTitle>& titles, const QString& discPath, const QString& label,
                  TDvdProgressDialog& progress);
    void FillDeviceMenu();
    void ChooseImage();
    void ChooseFolder();
    void StartNextInfo();
    void OnInfoRead(const TDvdInfo& info);
    void ApplyInfo(TTask& task, const TDvdInfo& info);
    bool AllInfoRead() const;
    // Runs the window's events until done() holds or the progress window is closed.
    void WaitFor(TDvdProgressDialog& progress, const std::function<bool()>& done);

    TAppHost& host_;
    QMenu* deviceMenu_;
    QMenu* devicesMenu_; // its drives and discs, found again each time it opens
    QImage dvdPicture_;  // a title's thumbnail until its information has been read
    QString currentSource_;
    QStringList chosenImages_;  // this session's, offered again in the menu
    QStringList chosenFolders_; // likewise
    bool scanning_ = false;
    // The scan whose titles the list holds; results of an older scan are dropped.
    std::uint64_t generation_ = 0;
    int infoFinished_ = 0;                       // reads of the current scan that have ended
    bool analysing_ = false;                     // a run waits for the titles' information
    bool discErrorShown_ = false;                // a scan tells once why its disc cannot be read
    std::unique_ptr<TDvdInfoThread> infoThread_; // at most one at a time
};
