/*
 * Downloads a small text file and turns it into one TOutcome, with a window where one is due.
 * Start sends the request, OnReadyRead collects the answer, OnFinished judges it, Show compares
 * versions, and End reports the outcome. A set reply_ means a check is running; it is cleared
 * before any result window opens, so RunningChanged(false) comes before the window and Finished
 * after it.
 */
#include "update/UpdateCheck.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QWidget>
#include <algorithm>

#include "dialogs/MessageDialog.h"
#include "dialogs/WebLinks.h"
#include "platform/NetworkAccess.h"
#include "update/NoUpdateDialog.h"
#include "update/UpdateAvailableDialog.h"

namespace {

const QString kNoNetwork = QStringLiteral("Can not updating, please check your network connection!");
const QString kUnavailable = QStringLiteral("Server is unavailable, please try again later!");
const QString kUpdatePath = QStringLiteral("/update/ravelstone/up.txt");

} // namespace

QUrl UpdateFileUrl() {
    QString host = WebLink(QStringLiteral("UpdateHost"));
    // The path begins with a slash, so trailing ones are cut: "host//" becomes "host". A value of
    // slashes alone becomes empty and gives an invalid URL.
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    if (host.isEmpty())
        return {};
    if (!host.contains(QLatin1String("://")))
        host = QStringLiteral("https://") + host;
    QUrl url(host + kUpdatePath, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() ? url : QUrl();
}

TUpdateCheck::TUpdateCheck(QWidget* window, QObject* parent)
    : QObject(parent), OwnVersion(QStringLiteral(RAVEL_VERSION)), window_(window),
      network_(platform::NewNetworkAccess(this)) {
    timeout_.setSingleShot(true);
    connect(&timeout_, &QTimer::timeout, this, [this] {
        // Set before abort(), which emits finished at once: OnFinished then already sees the
        // timeout.
        timedOut_ = true;
        if (reply_)
            reply_->abort();
    });
}

TUpdateCheck::~TUpdateCheck() {
    if (reply_) {
        // Disconnecting first keeps abort() from calling OnFinished on an object being destroyed.
        reply_->disconnect(this);
        reply_->abort();
    }
}

void TUpdateCheck::Start(bool manual) {
    if (Running())
        return;
    manual_ = manual;
    body_.clear();
    capped_ = timedOut_ = false;
    const QUrl url = UpdateFileUrl();
    // This path emits Finished from inside Start, with no RunningChanged, so listeners must be
    // connected before the call.
    if (!url.isValid()) {
        if (ReportFailures && ReportFailures())
            ShowMessageDialog(kNoNetwork, 0, window_);
        End(Failed);
        return;
    }
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    // Redirects are followed, never from https to plain http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    // This limit restarts whenever data moves, so a slow trickle could outlast it; timeout_ bounds
    // the whole check.
    request.setTransferTimeout(TimeoutMs);
    reply_ = network_->get(request);
    connect(reply_, &QNetworkReply::readyRead, this, &TUpdateCheck::OnReadyRead);
    connect(reply_, &QNetworkReply::finished, this, &TUpdateCheck::OnFinished);
    timeout_.start(TimeoutMs);
    if (manual_ && window_)
        window_->setCursor(Qt::BusyCursor);
    emit RunningChanged(true);
}

void TUpdateCheck::OnReadyRead() {
    if (!reply_ || capped_)
        return;
    // Reads only what still fits: with 60000 bytes held, at most 5536 more.
    body_ += reply_->read(kMaxAnswer - body_.size());
    if (body_.size() >= kMaxAnswer) {
        // The rest is not fetched; the answer so far is what the file says.
        capped_ = true;
        reply_->abort();
    }
}

void TUpdateCheck::OnFinished() {
    QNetworkReply* reply = reply_;
    if (!reply)
        return;
    timeout_.stop();
    if (!capped_)
        body_ += reply->read(kMaxAnswer - body_.size());
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A capped answer passes despite its abort error, but a timeout or any status other than 200
    // fails.
    const bool ok = !timedOut_ && status == 200 && (capped_ || reply->error() == QNetworkReply::NoError);
    // Cleared before the signal, so listeners find Running() false. The reply is deleted later
    // because its own signal is still being delivered.
    reply_ = nullptr;
    reply->deleteLater();
    if (manual_ && window_)
        window_->unsetCursor();
    emit RunningChanged(false);
    if (!ok) {
        if (ReportFailures && ReportFailures())
            ShowMessageDialog(kNoNetwork, 0, window_);
        End(Failed);
        return;
    }
    End(Show(body_));
}

int TUpdateCheck::Show(const QByteArray& body) {
    // A zero byte means the answer is not text, so it is never parsed; only a manual check says
    // so.
    if (body.contains('\0')) {
        if (manual_)
            ShowMessageDialog(kUnavailable, 0, window_);
        return NotText;
    }
    const TUpdateNotice notice = ParseUpdateFile(body);
    if (CompareVersions(notice.Version, OwnVersion) <= 0) {
        if (manual_) {
            TNoUpdateDialog none(window_);
            none.exec();
        }
        return NoUpdate;
    }
    // A newer version without a download opens no window, even in a manual check.
    if (!notice.HasDownload)
        return NoNotice;
    TUpdateAvailableDialog available(notice.Message, notice.Link, window_);
    available.exec();
    return NewVersion;
}

void TUpdateCheck::End(int outcome) {
    emit Finished(outcome);
}
