/*
 * Finds a video's downloadable versions by a chain of web requests, in which each answer is
 * scanned and its handler starts the next request. Start picks one of two chains by site kind. The
 * first goes through the service's form, the video information, a second form, a probe of each
 * link and the video page; the other needs one form and no probes. Until there are choices, a
 * failed step ends the run through Fail; after that, a missing picture or title does not stop it
 * from ending in Finish. Those two emit Finished, and Abort stops a run without it.
 */
#include "download/VideoPageAnalysis.h"

#include <QFile>
#include <QPainter>
#include <QSaveFile>
#include <memory>

#include "core/Settings.h"
#include "dialogs/WebLinks.h"

namespace {

constexpr int kThumbWidth = 130;
constexpr int kThumbHeight = 100;

// A picture shrunk to fit 130x100, centred on black.
QImage FitPicture(const QImage& picture) {
    QImage thumb(kThumbWidth, kThumbHeight, QImage::Format_RGB32);
    thumb.fill(Qt::black);
    // The sides keep their ratio: 1300x500 becomes 130x50, drawn 25 pixels down with black above
    // and below. A picture smaller than the frame is enlarged.
    const QImage fitted =
        picture.scaled(kThumbWidth, kThumbHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter p(&thumb);
    p.drawImage((kThumbWidth - fitted.width()) / 2, (kThumbHeight - fitted.height()) / 2, fitted);
    return thumb;
}

QString WithoutLineBreaks(const QByteArray& text) {
    QString s = QString::fromUtf8(text);
    s.remove('\r').remove('\n');
    return s;
}

} // namespace

TVideoPageAnalysis::TVideoPageAnalysis(QObject* parent) : QObject(parent) {
    // Start calls this on each run, so another function can be put in its place before one.
    ServiceAddress = [](int kind) {
        return WebLink(kind == 1 ? QStringLiteral("LinkServiceYouTube") : QStringLiteral("LinkServiceOther"));
    };
}

// False means that the address belongs to no known site. The earlier run has been stopped and its
// results cleared by then, and no signal is emitted.
bool TVideoPageAnalysis::Start(const QString& address) {
    Abort();
    choices_.clear();
    title_.clear();
    thumbnail_ = QImage();
    thumbnailNamed_ = false;
    siteKind_ = VideoSiteKind(address);
    if (siteKind_ == 0)
        return false;
    address_ = address.trimmed();
    // Set before Step, whose signal may make a listener ask for the state.
    running_ = true;
    Step(0);
    const QUrl service(ServiceAddress ? ServiceAddress(siteKind_) : QString());
    // The callback picks the chain by siteKind_, which this run has set above.
    fetch_.Fetch(service, [this](const TFetchResult& r) {
        if (siteKind_ == 1)
            FirstSitePage(r);
        else
            OtherSitePage(r);
    });
    return true;
}

void TVideoPageAnalysis::Abort() {
    // Choices already found stay in place; only Start and Fail clear them.
    fetch_.Abort();
    running_ = false;
}

void TVideoPageAnalysis::Step(int percent, const QString& status) {
    percent_ = percent;
    status_ = status;
    emit Progress(percent_, status_);
}

void TVideoPageAnalysis::Fail(int percent) {
    fetch_.Abort();
    running_ = false;
    // The choices go before the signals, so a listener told of the failure finds none. Callers
    // pass 100 when the service did answer but offered no usable version.
    choices_.clear();
    Step(percent, QStringLiteral("Stop"));
    emit Finished(false);
}

void TVideoPageAnalysis::Finish() {
    running_ = false;
    Step(100, QStringLiteral("Finish."));
    emit Finished(true);
}

bool TVideoPageAnalysis::Fetched(const TFetchResult& r) {
    // An empty body counts as a failure too. Fail has already run when this returns false, so
    // callers must only return; failing again would emit Finished twice.
    if (r.Ok && !r.Body.isEmpty())
        return true;
    Fail();
    return false;
}

void TVideoPageAnalysis::PostForm(const TPageScan& page, int submitter, const QUrl& base,
                                  const QList<QPair<int, QString>>& values,
                                  std::function<void(const TFetchResult&)> then) {
    const TFormSubmission form = SubmitForm(page, submitter, base, values);
    if (!form.Action.isValid()) {
        Fail();
        return;
    }
    if (form.Method == "GET") {
        QUrl url = form.Action;
        // For GET the fields become the query and replace the one in the form's action, as in a
        // browser. The body is percent-encoded ASCII, so Latin-1 loses nothing.
        url.setQuery(QString::fromLatin1(form.Body));
        fetch_.Fetch(url, then);
    } else {
        fetch_.Fetch(form.Action, then, &form.Body);
    }
}

// The service's page: its address field gets the video page, and the form goes.
void TVideoPageAnalysis::FirstSitePage(const TFetchResult& r) {
    if (!Fetched(r))
        return;
    Step(15);
    const TPageScan page = ScanPage(r.Body);
    const int submitter = FirstSubmitter(page);
    if (submitter < 0) {
        Fail();
        return;
    }
    QList<QPair<int, QString>> values;
    // Only the first text box in the submitter's own form gets the address, so a search box in
    // another form is left alone. Without such a box the form goes with its own values.
    const int form = page.Elements[submitter].Form;
    for (int i = 0; i < page.Elements.size(); ++i)
        if (page.Elements[i].Form == form && IsTextInput(page.Elements[i])) {
            values.append({i, address_});
            break;
        }
    Step(30);
    PostForm(page, submitter, r.Url, values, [this](const TFetchResult& answer) { FirstSiteResult(answer); });
}

// The service's answer links to the site's video information, which it wants back.
void TVideoPageAnalysis::FirstSiteResult(const TFetchResult& r) {
    if (!Fetched(r))
        return;
    // Shared, because the page is needed again when the information arrives, long after this
    // function has returned. The base address is copied below for the same reason.
    auto page = std::make_shared<TPageScan>(ScanPage(r.Body));
    const QString info = VideoInformationLink(*page, r.Url);
    if (info.isEmpty()) {
        Fail();
        return;
    }
    Step(40);
    const QUrl base = r.Url;
    fetch_.Fetch(QUrl(info), [this, page, base](const TFetchResult& answer) {
        FirstSiteInformation(*page, base, answer);
    });
}

// The information goes into the page's text boxes and its button sends them.
void TVideoPageAnalysis::FirstSiteInformation(const TPageScan& page, const QUrl& base,
                                              const TFetchResult& r) {
    if (!Fetched(r))
        return;
    const QString text = WithoutLineBreaks(r.Body);
    QList<QPair<int, QString>> values;
    int button = -1, firstBox = -1;
    // The page is the service's earlier answer, while r holds the video information. All text
    // areas are listed, whatever their form; SubmitForm uses only those in the form it sends.
    for (int i = 0; i < page.Elements.size(); ++i) {
        const TPageElement& e = page.Elements[i];
        if (e.Tag == QLatin1String("textarea")) {
            values.append({i, text});
            if (firstBox < 0)
                firstBox = i;
        } else if (button < 0 && e.Tag == QLatin1String("input") &&
                   e.Attribute("type").compare(QLatin1String("button"), Qt::CaseInsensitive) == 0) {
            button = i;
        }
    }
    if (button < 0 || firstBox < 0) {
        Fail();
        return;
    }
    Step(50);
    // A button outside any form sends the form of the text box.
    const int sender = page.Elements[button].Form >= 0 ? button : firstBox;
    PostForm(page, sender, base, values, [this](const TFetchResult& answer) { FirstSiteLinks(answer); });
}

// The links of the answer are probed; those the server answers for are offered.
void TVideoPageAnalysis::FirstSiteLinks(const TFetchResult& r) {
    if (!Fetched(r))
        return;
    Step(60);
    const QList<TQualityChoice> found = DownloadChoices(ScanPage(r.Body), r.Url);
    if (found.isEmpty()) {
        Fail(100);
        return;
    }
    struct TProbes {
        QList<TQualityChoice> found;
        QList<qint64> sizes;
        int left = 0;
    };
    // Shared by all probe callbacks, and the last one to answer builds the list. Sizes are stored
    // by index, so the choices keep the page's order whatever order the answers come in.
    auto probes = std::make_shared<TProbes>();
    probes->found = found;
    probes->sizes = QList<qint64>(found.size(), -1);
    // The full count is set before the first probe starts, so an early answer cannot pass for the
    // last.
    probes->left = int(found.size());
    for (int i = 0; i < found.size(); ++i) {
        fetch_.ProbeLength(QUrl(found[i].Address), [this, probes, i](qint64 size) {
            probes->sizes[i] = size;
            if (--probes->left > 0)
                return;
            for (int k = 0; k < probes->found.size(); ++k)
                if (probes->sizes[k] >= 0)
                    choices_.append(probes->found[k]);
            if (choices_.isEmpty()) {
                Fail(100);
                return;
            }
            Step(80);
            fetch_.Fetch(QUrl(address_), [this](const TFetchResult& page) { FirstSiteVideoPage(page); });
        });
    }
}

// The video page's own picture and title.
void TVideoPageAnalysis::FirstSiteVideoPage(const TFetchResult& r) {
    // A failed fetch is not fatal here, as the choices are already known. It is scanned as an
    // empty page, which names no picture, and the run finishes without one.
    const TPageScan page = ScanPage(r.Ok ? r.Body : QByteArray());
    const QString picture = ResolveWebAddress(r.Url, MetaContent(page, QStringLiteral("og:image")));
    // The scan has already decoded the attribute once. This second pass is for titles escaped
    // twice: "&amp;amp;" in the page arrives as "&amp;" and becomes "&".
    const QString title = DecodeCharacterReferences(MetaContent(page, QStringLiteral("og:title")));
    thumbnailNamed_ = !picture.isEmpty();
    if (!thumbnailNamed_) {
        Finish();
        return;
    }
    LoadPicture(picture, [this, title] {
        // The title goes with the picture: a page whose picture did not come is not trusted for it.
        if (ThumbnailLoaded())
            title_ = FileTitle(title);
        Finish();
    });
}

void TVideoPageAnalysis::OtherSitePage(const TFetchResult& r) {
    if (!Fetched(r))
        return;
    Step(15);
    const TPageScan page = ScanPage(r.Body);
    QList<QPair<int, QString>> values;
    for (int i = 0; i < page.Elements.size(); ++i)
        if (page.Elements[i].Tag == QLatin1String("input") &&
            page.Elements[i].Attribute("type").compare(QLatin1String("text"), Qt::CaseInsensitive) == 0)
            values.append({i, address_});
    const int submitter = FirstSubmitter(page);
    if (submitter < 0) {
        Fail();
        return;
    }
    Step(30);
    PostForm(page, submitter, r.Url, values, [this](const TFetchResult& answer) { OtherSiteResult(answer); });
}

void TVideoPageAnalysis::OtherSiteResult(const TFetchResult& r) {
    if (!Fetched(r))
        return;
    const TPageScan page = ScanPage(r.Body);
    Step(50);
    // Offered as found, without probing the links.
    choices_ = MarkedDownloadChoices(page, r.Url);
    if (choices_.isEmpty()) {
        Fail();
        return;
    }
    Step(60);
    QString picture, title;
    InfoBlock(page, r.Url, picture, title);
    thumbnailNamed_ = !picture.isEmpty();
    if (!thumbnailNamed_) {
        Finish();
        return;
    }
    // Set before the picture is fetched, so on this path the title stays even if the picture fails
    // to load.
    title_ = FileTitle(title);
    LoadPicture(picture, [this] { Finish(); });
}

void TVideoPageAnalysis::LoadPicture(const QString& address, std::function<void()> next) {
    fetch_.Fetch(QUrl(address), [this, next](const TFetchResult& r) {
        QImage picture;
        // A failed fetch or unreadable data leaves thumbnail_ empty, and next runs all the same,
        // so a picture cannot fail the run.
        if (r.Ok && picture.loadFromData(r.Body)) {
            thumbnail_ = FitPicture(picture);
            // The last fetched picture, as the program has always kept it.
            QSaveFile keep(DataFolder() + QStringLiteral("VideoTemp.dat"));
            // The bytes are kept as fetched, not the shrunk picture. QSaveFile replaces the old
            // file only on commit, so a failed or short write leaves the previous one whole.
            if (keep.open(QIODevice::WriteOnly) && keep.write(r.Body) == r.Body.size())
                keep.commit();
        }
        next();
    });
}
