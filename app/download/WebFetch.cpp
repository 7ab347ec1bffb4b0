/*
 * Runs GET and POST requests through one network manager and hands each result to the caller's
 * callback. Fetch gathers the body under a byte limit, while ProbeLength stops at the response
 * head and reports a length. Both keep their state in a TPending shared by the reply's handlers,
 * and Track lists the reply and starts its deadline. The reply leaves pending_ before the callback
 * runs, so a callback may start the next request or call Abort.
 */
#include "download/WebFetch.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include "platform/NetworkAccess.h"

// Owned by the lambdas connected to the reply: cutting those connections frees it, and its timer
// with it.
struct TWebFetch::TPending {
    QByteArray body;
    bool capped = false;
    bool timedOut = false;
    bool probing = false;
    bool concluded = false;
    QTimer timer;
};

QNetworkRequest WebRequest(const QUrl& url) {
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    return request;
}

// A relative link such as "page/2" has no scheme or host and is refused, so callers resolve links
// first.
bool IsWebAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

TWebFetch::TWebFetch(QObject* parent) : QObject(parent), network_(platform::NewNetworkAccess(this)) {}

TWebFetch::~TWebFetch() {
    Abort();
}

void TWebFetch::Abort() {
    const QList<QPointer<QNetworkReply>> replies = pending_;
    pending_.clear();
    for (const QPointer<QNetworkReply>& reply : replies) {
        if (!reply)
            continue;
        // abort() itself emits finished, so the handlers are cut off first; otherwise the callback
        // would still run.
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

// Called from inside the reply's finished signal, hence deleteLater: a direct delete would destroy
// the sender while it is emitting.
void TWebFetch::Forget(QNetworkReply* reply) {
    pending_.removeAll(QPointer<QNetworkReply>(reply));
    reply->disconnect(this);
    reply->deleteLater();
}

void TWebFetch::Track(QNetworkReply* reply, std::shared_ptr<TPending> pending) {
    pending_.append(reply);
    pending->timer.setSingleShot(true);
    // This deadline covers the whole request, whereas the transfer timeout starts again whenever
    // bytes arrive. The pointer is raw because a shared one, held by the timer's own connection,
    // would keep TPending alive for good.
    connect(&pending->timer, &QTimer::timeout, reply, [reply, p = pending.get()] {
        p->timedOut = true;
        reply->abort();
    });
    pending->timer.start(TimeoutMs);
}

void TWebFetch::Fetch(const QUrl& url, std::function<void(const TFetchResult&)> done,
                      const QByteArray* formBody) {
    if (!IsWebAddress(url)) {
        // Answered later, as a network answer would be.
        QTimer::singleShot(0, this, [done, url] {
            TFetchResult r;
            r.Url = url;
            done(r);
        });
        return;
    }
    QNetworkRequest request = WebRequest(url);
    request.setTransferTimeout(TimeoutMs);
    QNetworkReply* reply = nullptr;
    if (formBody) {
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QByteArray("application/x-www-form-urlencoded"));
        reply = network_->post(request, *formBody);
    } else {
        reply = network_->get(request);
    }
    auto pending = std::make_shared<TPending>();
    Track(reply, pending);
    const qint64 max = MaxBytes;
    connect(reply, &QNetworkReply::readyRead, this, [reply, pending, max] {
        if (pending->capped)
            return;
        // Reads at most one byte past the limit: with 8388608 allowed, byte 8388609 proves the
        // body too large and nothing more is buffered.
        pending->body += reply->read(max + 1 - pending->body.size());
        if (pending->body.size() > max) {
            // Set before abort(), whose finished signal runs the handler below, which must already
            // see it.
            pending->capped = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, pending, done, max] {
        pending->timer.stop();
        if (!pending->capped && reply->isOpen())
            pending->body += reply->read(max + 1 - pending->body.size());
        TFetchResult r;
        r.Status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        r.Url = reply->url();
        r.Ok = !pending->timedOut && !pending->capped && pending->body.size() <= max &&
               reply->error() == QNetworkReply::NoError && r.Status >= 200 && r.Status < 300;
        if (r.Ok)
            r.Body = std::move(pending->body);
        // Copied so that the call doesn't depend on the connection that Forget cuts. The callback
        // comes last, as it may start or abort other requests.
        const auto callback = done;
        Forget(reply);
        callback(r);
    });
}

void TWebFetch::ProbeLength(const QUrl& url, std::function<void(qint64)> done) {
    if (!IsWebAddress(url)) {
        QTimer::singleShot(0, this, [done] { done(-1); });
        return;
    }
    QNetworkRequest request = WebRequest(url);
    request.setTransferTimeout(TimeoutMs);
    // An open range from byte 0 is the whole content, so a 206 answer's Content-Length is still
    // the full size.
    request.setRawHeader("Range", "bytes=0-");
    QNetworkReply* reply = network_->get(request);
    reply->setReadBufferSize(qint64(64) << 10); // the body is never read
    auto pending = std::make_shared<TPending>();
    pending->probing = true;
    Track(reply, pending);
    // Only the head is wanted: the answer ends as soon as it is there.
    auto conclude = [this, reply, pending, done](bool fromHead) {
        if (pending->concluded)
            return;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (fromHead && status >= 300 && status < 400)
            return; // a redirect on its way
        pending->concluded = true;
        pending->timer.stop();
        qint64 size = -1;
        // Status 0 means no HTTP answer came. Error statuses are caught by the next test: a 404
        // leaves size at -1, while a 200 without a length gives 0.
        const bool failed =
            pending->timedOut || status == 0 || (!fromHead && reply->error() != QNetworkReply::NoError);
        if (!failed && status < 400) {
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            size = length.isValid() ? length.toLongLong() : 0;
        }
        const auto callback = done;
        pending_.removeAll(QPointer<QNetworkReply>(reply));
        // Cuts only this object's handlers; the clean-up connections below use the reply as
        // context and so still work.
        reply->disconnect(this);
        if (reply->isFinished()) {
            reply->deleteLater();
        } else if (status >= 400) {
            // An error answer ends by itself (Qt reports its error after the head); aborting
            // it now would report a second one.
            connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
        } else {
            // Not from inside the reply's own signal: the rest of the answer is dropped.
            QTimer::singleShot(0, reply, [reply] {
                if (reply->isRunning())
                    reply->abort();
                reply->deleteLater();
            });
        }
        callback(size);
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, [conclude] { conclude(true); });
    connect(reply, &QNetworkReply::finished, this, [conclude] { conclude(false); });
}
