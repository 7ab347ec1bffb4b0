// Finding the downloadable versions of a video page through the maker's link service, with
// plain HTTP: the service's form is filled in with the page's address and posted, its answer
// read for the download links; the page's own title and picture come from the page (or, for
// the other sites, from the service's answer). Percent and status follow every step.
//
// Main thread only; nothing blocks.
#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>

#include "download/PageScan.h"
#include "download/WebFetch.h"

class TVideoPageAnalysis : public QObject {
    Q_OBJECT
public:
    explicit TVideoPageAnalysis(QObject* parent = nullptr);

    // Starts reading address. False when it is no page of a supported site: nothing starts.
    bool Start(const QString& address);
    // Stops a running analysis without a word (the dialog closes).
    void Abort();
    bool Running() const { return running_; }

    int SiteKind() const { return siteKind_; }
    int Percent() const { return percent_; }
    const QString& Status() const { return status_; }
    const QList<TQualityChoice>& Choices() const { return choices_; }
    // The video's title as a file name carries it (see FileTitle); empty when none was found.
    const QString& Title() const { return title_; }
    // 130x100; null until a picture was loaded.
    const QImage& Thumbnail() const { return thumbnail_; }
    bool ThumbnailLoaded() const { return !thumbnail_.isNull(); }
    // The service's answer named a picture (loaded or not).
    bool ThumbnailNamed() const { return thumbnailNamed_; }

    // The link service page for a site kind (1 the first site, 2 the others); the program's
    // Web.ini unless a test says otherwise. Empty: no service.
    std::function<QString(int siteKind)> ServiceAddress;
    TWebFetch& Fetcher() { return fetch_; }

signals:
    void Progress(int percent, const QString& status);
    // ok: at least one choice; otherwise the analysis stopped at an error (status "Stop").
    void Finished(bool ok);

private:
    void Step(int percent, const QString& status = QStringLiteral("Analyzing..."));
    void Fail(int percent = 0);
    void Finish();
    bool Fetched(const TFetchResult& r);
    void PostForm(const TPageScan& page, int submitter, const QUrl& base,
                  const QList<QPair<int, QString>>& values, std::function<void(const TFetchResult&)> then);
    // The first site.
    void FirstSitePage(const TFetchResult& r);
    void FirstSiteResult(const TFetchResult& r);
    void FirstSiteInformation(const TPageScan& page, const QUrl& base, const TFetchResult& r);
    void FirstSiteLinks(const TFetchResult& r);
    void FirstSiteVideoPage(const TFetchResult& r);
    // The other sites.
    void OtherSitePage(const TFetchResult& r);
    void OtherSiteResult(const TFetchResult& r);
    // Loads a picture into the thumbnail; then runs next.
    void LoadPicture(const QString& address, std::function<void()> next);

    TWebFetch fetch_;
    bool running_ = false;
    int siteKind_ = 0;
    int percent_ = 0;
    QString status_;
    QString address_; // the video page
    QList<TQualityChoice> choices_;
    QString title_;
    QImage thumbnail_;
    bool thumbnailNamed_ = false;
};
