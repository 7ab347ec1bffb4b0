// The update check: fetches the maker's small update file, compares its version with the
// program's own and shows the new-version window (message and download link) or, when the
// user asked, the no-update window. Runs without blocking the window; at most one at a time.
//
// Main thread only.
#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <functional>

#include "update/UpdateNotice.h"

class QNetworkAccessManager;
class QWidget;

// The update file's address: the UpdateHost web link (https when it names no scheme) followed
// by "/update/ravelstone/up.txt". Invalid when there is no host.
QUrl UpdateFileUrl();

class TUpdateCheck : public QObject {
    Q_OBJECT
public:
    enum TOutcome { NewVersion, NoUpdate, NoNotice, Failed, NotText };

    // window: the windows and messages belong to it; its cursor is busy during a manual check.
    explicit TUpdateCheck(QWidget* window, QObject* parent = nullptr);
    ~TUpdateCheck() override;

    // Starts a check unless one runs. manual: started by the user (the update button, the
    // options dialog), so "no newer version" is said too; the automatic check at start-up
    // says nothing unless there is a newer version.
    void Start(bool manual);
    bool Running() const { return reply_ != nullptr; }

    // True while failures are reported (the options dialog is open); null: never.
    std::function<bool()> ReportFailures;
    // The program's own version (the About window's).
    QString OwnVersion;
    // The whole check ends after this long.
    int TimeoutMs = 10000;
    // An answer is read up to this size; the rest is not fetched.
    static constexpr qint64 kMaxAnswer = 64 * 1024;

signals:
    void RunningChanged(bool running);
    // After the window (if any) was closed.
    void Finished(int outcome);

private:
    void OnReadyRead();
    void OnFinished();
    int Show(const QByteArray& body);
    void End(int outcome);

    QWidget* window_;
    QNetworkAccessManager* network_;
    QPointer<QNetworkReply> reply_;
    QByteArray body_;
    bool manual_ = false;
    bool capped_ = false;
    bool timedOut_ = false;
    QTimer timeout_;
};
