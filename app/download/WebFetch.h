// The download work's HTTP: pages and pictures fetched whole, bounded in time and size, and
// the size a server announces for a download. Only http and https addresses are fetched; at
// most ten redirects are followed, never from https to http.
//
// Main thread only; the callbacks run on it, never after Abort or the fetcher's end.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// The request every download fetch sends: the program's name as agent, the redirect rules.
QNetworkRequest WebRequest(const QUrl& url);
constexpr int kMaxRedirects = 10;
// True for http and https addresses with a host.
bool IsWebAddress(const QUrl& url);

struct TFetchResult {
    bool Ok = false; // a 2xx answer, whole, in time and within the size bound
    int Status = 0;
    QByteArray Body;
    QUrl Url; // where the answer came from, after redirects
};

class TWebFetch : public QObject {
    Q_OBJECT
public:
    explicit TWebFetch(QObject* parent = nullptr);
    ~TWebFetch() override;

    // GET of url, or a POST of the form fields when formBody is given.
    void Fetch(const QUrl& url, std::function<void(const TFetchResult&)> done,
               const QByteArray* formBody = nullptr);
    // The announced size of url: its Content-Length, 0 when it announces none, -1 when the
    // request fails or the answer has an error status.
    void ProbeLength(const QUrl& url, std::function<void(qint64)> done);
    // Every fetch in progress ends without calling back.
    void Abort();
    bool Busy() const { return !pending_.isEmpty(); }

    // A fetch ends after this long, and a page or picture larger than this is refused.
    int TimeoutMs = 15000;
    qint64 MaxBytes = qint64(8) << 20;

private:
    struct TPending;
    void Track(QNetworkReply* reply, std::shared_ptr<TPending> pending);
    void Forget(QNetworkReply* reply);

    QNetworkAccessManager* network_;
    QList<QPointer<QNetworkReply>> pending_;
};
