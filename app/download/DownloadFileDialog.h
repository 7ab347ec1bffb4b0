// The downloaded videos: every video file of the download folder with its thumbnail, format,
// duration and size, to preview, add to the task list, show in the file manager, describe,
// or delete. The list is rebuilt from the folder when the window opens (probed on the probe
// worker, never on the main thread); the pages the files came from are in "Download.ini".
// The opener owns it.
//
// Main thread only.
#pragma once

#include <QImage>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "controls/SkinForm.h"
#include "core/Task.h"
#include "download/DownloadServices.h"

class QAction;
class QLabel;
class QMenu;
class TAppHost;
class TGlimScrollBar;
class TMYPaintBox;

class TDownloadFileDialog : public TSkinForm {
    Q_OBJECT
public:
    TDownloadFileDialog(TAppHost& host, const TDownloadServices& services, QWidget* parent = nullptr);
    ~TDownloadFileDialog() override;

    // The listed files in the order found, and the selection (-1 none).
    int Count() const { return int(entries_.size()); }
    const TTask& Entry(int index) const { return *entries_[size_t(index)]; }
    // The entries as a list the preview window walks (it must not change while it shows).
    TTaskList& Entries() { return entries_; }
    int Selected() const { return selected_; }
    bool Scanning() const { return scanning_; }
    bool Adding() const { return adding_; }
    int HoverLevel() const { return hoverLevel_; }

    // Reads the folder for files not listed yet (the first showing does it).
    void Scan();
    // Adds the file to the task list as an added file's task; done(true) when a task was added.
    void AddToTaskList(const QString& path, std::function<void(bool added)> done);

    // The row commands on the selected entry.
    void PreviewSelected();
    void RemoveSelected(bool alsoTasks);
    void OpenSelectedLocation();
    void ShowSelectedInformation();
    void CopySelectedAddress();
    void OpenSelectedPage();
    void ClearAll();

    // The file manager and the desktop's handler; tests replace them.
    std::function<void(const QString& file)> ShowInFileManager;
    std::function<void(const QString& target)> OpenWithDesktop;

signals:
    // A preview of this file was asked for.
    void PreviewRequested(const QString& path);
    // A scan ended (after its message, if any).
    void ScanFinished();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void CreateMenu();
    void Paint(QPainter& canvas);
    QImage RowPicture(const TTask& entry, bool selected) const;
    void OnMouseDown(QMouseEvent* event);
    void OnMouseMove(QMouseEvent* event);
    void OnMouseUp(QMouseEvent* event);
    void OnDoubleClick();
    void OnFadeTick();
    int RowAt(QPoint at) const;
    void RemoveEntry(int index);
    QString SelectedPath() const;
    void EndScan(int failed, const QString& names);

    TAppHost& host_;
    TDownloadServices services_;
    TTaskList entries_;
    int selected_ = -1;
    int hoverRow_ = -1;
    bool hovering_ = false;
    int hoverLevel_ = 80; // the play mark's opacity over the hovered thumbnail, 80..255
    bool scanned_ = false;
    bool scanning_ = false;
    bool adding_ = false;
    QPoint lastPress_;
    QImage listBack_;
    QImage play_;
    TMYPaintBox* rows_;
    TGlimScrollBar* scrollBar_;
    QLabel* folderLabel_;
    QMenu* menu_;
    QTimer fadeTimer_;
    class TWaitDialog* wait_ = nullptr;
};
