// The downloads in progress: each fetches one video into the download folder while its row
// already stands in the task list, keeps the row's percent, status and remaining time
// current, records the finished file in "Download.ini", and turns the row into an ordinary
// task once the file has been checked. The main window owns it; rows name their download by
// id, so removing a row whose download has ended asks nothing of anyone.
//
// Main thread only. The network work runs in Qt's own threads; the check of a finished file
// runs on a short-lived thread of its own, and its probe on the probe worker.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <map>
#include <memory>

#include "download/DownloadServices.h"

class QFile;
class QNetworkAccessManager;
class QNetworkReply;
class QThread;
class TAppHost;
struct TTask;

// "#,#0.00" of a byte count in MiB ("1,234.56").
QString MegabyteText(qint64 bytes);

class TDownloadWorker : public QObject {
    Q_OBJECT
public:
    TDownloadWorker(TAppHost& host, const TDownloadServices& services, QObject* parent = nullptr);
    // Every transfer stops and its partial file goes; a running check is waited for.
    ~TDownloadWorker() override;

    // task (a downloading row) joins the end of the list as its current task and url is
    // fetched into path, under its partial name until it is whole. Returns the id, which the
    // task keeps in DownloadThread.
    int Start(std::unique_ptr<TTask> task, const QUrl& url, const QString& path);
    // Stops a transfer; nothing happens for an id that has ended.
    void Cancel(int id);
    void CancelAll();
    // Transfers in progress (a finished file being checked no longer counts).
    int RunningCount() const { return int(transfers_.size()); }
    bool IsRunning(int id) const { return transfers_.count(id) != 0; }
    // The target paths of the transfers in progress, which a new download must not take.
    QStringList TakenPaths() const;
    // How many downloads may run at once: the options' Max Tasks (1..5).
    static int MaxTasks();

    // A transfer that moves nothing this long fails.
    int StallTimeoutMs = 15000;
    // The rows repaint at most this often (all downloads together).
    int RepaintIntervalMs = 100;

signals:
    // A transfer ended: ok when the whole file arrived (its check comes next).
    void Ended(int id, bool ok);
    // The check of a finished file ended: ok when its row became an ordinary task.
    void Checked(int id, bool ok);

private:
    struct TTransfer;
    TTask* TaskOf(int id) const;
    void OnData(TTransfer& t);
    void OnFinished(int id);
    void Fail(int id, const QString& status);
    void Repaint();
    void Tick();
    void StartCheck(int id, const QString& path);
    void OnCheckedFile(int id, const QString& path, const QString& failure);
    void Complete(int id, const QString& path, std::unique_ptr<TTask> probed);

    TAppHost& host_;
    TDownloadServices services_;
    QNetworkAccessManager* network_;
    std::map<int, std::unique_ptr<TTransfer>> transfers_;
    QList<QPointer<QThread>> checks_;
    int nextId_ = 1;
    bool dirty_ = false;
    QTimer repaintTimer_; // at most one repaint per interval
    QTimer clock_;        // the remaining-time estimate, every second
};
