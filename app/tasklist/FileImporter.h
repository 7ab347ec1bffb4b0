// Adding files to the task list: the open dialog with its filter, dropped files, probing
// each file on the import worker and filling its task from the current profile.
//
// Main thread only.
#pragma once

#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>

class QFileDialog;
class TAppHost;
class TProbeWorker;
struct TTask;

class TFileImporter : public QObject {
    Q_OBJECT
public:
    explicit TFileImporter(TAppHost& host, QObject* parent = nullptr);
    ~TFileImporter() override;

    // The open dialog's filter: entries 1..13 joined by "|".
    static QString OpenDialogFilter();
    // The filter entry (1..13) the open dialog starts on; 0 until a dialog is shown: then the
    // one chosen last time (stored in the settings), "All Files" at first. The add menu's
    // entries pick their own.
    int FilterIndex = 0;
    int DialogFilter() const;
    // The open dialog's filters, with entry (1..13) selected; the entry the user left it on.
    static void PrepareOpenDialog(QFileDialog& dialog, int filterEntry);
    static int ChosenFilterEntry(const QFileDialog& dialog);
    // Asks for files to add (the open dialog); tests replace it. Empty: cancelled.
    std::function<QStringList()> OpenFilesDialog;

    // Turns paths (dropped) or the open dialog's choice into tasks at the end of the list.
    // The files are probed in order on the worker, which runs ahead while this fills the tasks
    // it has, with the window's events flowing.
    void ImportFiles(const QStringList& paths, bool dropped);
    // The add menu's entries: the open dialog with that filter entry.
    void ImportWithDialog(int filterEntry);
    bool Importing() const { return importing_; }

    // The task's output fields from the current profile, its estimate and its output name.
    void FillFromProfile(TTask& task);

signals:
    // Tasks were added; the last one is now current.
    void Imported();

private:
    QStringList RunOpenDialog();

    TAppHost& host_;
    bool importing_ = false;
    std::shared_ptr<TProbeWorker> probeWorker_; // shared with the probes' callbacks
};
