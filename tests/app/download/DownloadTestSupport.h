// The download tests' fixture: the main window over a fresh home and program folder whose
// Web.ini points the link service at the project's HTTP server, the service's pages on that
// server, a small real clip, and ways to run an analysis and a download to their end.
#pragma once

#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "AppTestSupport.h"
#include "HttpServer.h"
#include "TestMedia.h"
#include "core/Settings.h"
#include "download/DownloadFolder.h"
#include "download/DownloadWorker.h"
#include "download/DownloadsWindow.h"
#include "platform/IniFile.h"

namespace ravel::test {

// A one-second clip with pictures and sound, as a video site would serve it.
inline QByteArray ClipBytes() {
    QFile f(QString::fromStdString(MakeMedia(
        "download-clip.mp4", "-f lavfi -i testsrc=size=160x120:rate=25:duration=1 -f lavfi -i "
                             "sine=frequency=440:duration=1 -c:v mpeg4 -q:v 5 -c:a aac -shortest")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A single picture: a file of one 40 ms frame.
inline QByteArray OneFrameBytes() {
    QFile f(QString::fromStdString(MakeMedia(
        "download-one-frame.mp4", "-f lavfi -i testsrc=size=160x120:rate=25 -frames:v 1 -c:v mpeg4")));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QByteArray PngBytes() {
    QImage img(64, 48, QImage::Format_RGB32);
    img.fill(QColor(200, 40, 40));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return bytes;
}

// The names in a folder, hidden ones too, in name order.
inline QStringList FolderEntriesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

class TDownloadTest : public TMainWindowTest {
protected:
    void SetUp() override {
        PrepareFolders(false, native);
        server = std::make_unique<THttpServer>();
        ASSERT_TRUE(server->Listening());
        web = program + "Web.ini";
        platform::IniWriteString(web, "Links", "LinkServiceYouTube", server->Url("/yt/service"));
        platform::IniWriteString(web, "Links", "LinkServiceOther", server->Url("/other/service"));
        clip = ClipBytes();
        ASSERT_GT(clip.size(), 10000);
        RouteServices();
        StartWindow(native);
        ended = std::make_unique<QSignalSpy>(&Window().Downloads(), &TDownloadWorker::Ended);
        checked = std::make_unique<QSignalSpy>(&Window().Downloads(), &TDownloadWorker::Checked);
    }
    void TearDown() override {
        dialog.reset();
        ended.reset();
        checked.reset();
        TMainWindowTest::TearDown();
        server.reset();
    }

    // The first site's service: a form for the address, an answer linking to the video
    // information and asking for it back in a text box, then the download links (links,
    // set by the test), and the video page with its picture and title.
    void RouteServices() {
        server->Route("/yt/service", THttpReply::Text(R"(<html><body><form action="/yt/lookup" method="post">
            <input type="text" name="address"><input type="submit" name="go" value="Find">
            </form></body></html>)",
                                                      200, "text/html"));
        server->Route("/yt/lookup", [](const THttpRequest& q) {
            if (q.Method != "POST" || !q.Body.startsWith("address=http"))
                return THttpReply::WithStatus(400);
            return THttpReply::Text(
                R"(<a href="/info?from=www.youtube.com/get_video_info?video_id=abc">info</a>
                <form action="/yt/links" method="post"><textarea name="info"></textarea>
                <input type="button" value="Get links"></form>)",
                200, "text/html");
        });
        server->Route("/info", THttpReply::Text("video_id=abc&title=Clip\r\nfmt=18,22\n"));
        server->Route("/yt/links", [this](const THttpRequest& q) {
            // The information comes back without its line breaks.
            if (q.Body != "info=video_id%3Dabc%26title%3DClipfmt%3D18%2C22")
                return THttpReply::WithStatus(400);
            return THttpReply::Text(links, 200, "text/html");
        });
        server->Route("/watch", THttpReply::Text(R"(<html><head>
            <meta property="og:title" content="My Clip: Part 1">
            <meta property="og:image" content="/thumb.png"></head></html>)",
                                                 200, "text/html"));
        server->Route("/thumb.png", THttpReply::Text(PngBytes(), 200, "image/png"));
        // The other sites' service: every text box gets the address.
        server->Route("/other/service", THttpReply::Text(R"(<form action="/other/lookup" method="post">
            <input type="text" name="u"><input type="text" name="again"><input type="submit" value="Go"></form>)",
                                                         200, "text/html"));
        server->Route("/other/lookup", [this](const THttpRequest& q) {
            if (!q.Body.contains("u=http") || !q.Body.contains("again=http"))
                return THttpReply::WithStatus(400);
            return THttpReply::Text(otherAnswer, 200, "text/html");
        });
        const QByteArray data = clip;
        server->Route("/files/clip.mp4",
                      [data](const THttpRequest& q) { return THttpReply::Ranged(q, data); });
    }

    // A first-site address whose page is the server's /watch.
    QString FirstSitePage() const { return server->Url("/watch?u=https://www.youtube.com/watch?v=abc"); }
    QString OtherSitePage() const { return server->Url("/watch?u=https://vimeo.com/1234"); }

    // The first site's result offering these (caption, path) links.
    void OfferLinks(const QList<std::pair<QString, QString>>& offered) {
        QByteArray html;
        for (const auto& [caption, path] : offered)
            html += "<a href=\"" + path.toUtf8() + "\">Download   (" + caption.toUtf8() + ")</a><br>\n";
        links = html;
    }

    TDownloadsWindow& AddDialog() {
        dialog = std::make_unique<TDownloadsWindow>(Window(), Window().Downloads(), &Window());
        dialog->show();
        return *dialog;
    }

    // Analyses address in a fresh add-download dialog; the messages it showed are answered.
    bool Analyze(const QString& address, QStringList* messages = nullptr) {
        TDownloadsWindow& d = AddDialog();
        TMessageAnswerer answer(TMessageDialog::ResultOK);
        QSignalSpy finished(&d.Analysis(), &TVideoPageAnalysis::Finished);
        Child<QLineEdit>(&d, "addressEdit")->setText(address);
        d.Analyze();
        if (d.Analysis().Running()) {
            EXPECT_TRUE(finished.wait(20000));
        }
        QTest::qWait(50); // the closing message
        if (messages)
            *messages = answer.texts;
        return !finished.isEmpty() && finished.front().front().toBool();
    }

    QStringList Captions() {
        QStringList c;
        auto* box = Child<QComboBox>(dialog.get(), "qualityBox");
        for (int i = 0; i < box->count(); ++i)
            c << box->itemText(i);
        return c;
    }

    // Starts the download of choice in the open dialog; the new row's id (0: refused, with
    // the message in *message).
    int Download(int choice, QString* message = nullptr) {
        Child<QComboBox>(dialog.get(), "qualityBox")->setCurrentIndex(choice);
        TMessageAnswerer answer(TMessageDialog::ResultOK);
        const int before = Tasks().Count();
        dialog->StartDownload();
        // A small download may end (and its id go) at the next turn of the events.
        const int id = Tasks().Count() > before ? Tasks().Items().back()->DownloadThread : 0;
        if (message)
            *message = answer.texts.value(0);
        return id;
    }

    TTask* TaskOf(int id) {
        for (auto& t : Tasks().Items())
            if (t->DownloadThread == id)
                return t.get();
        return nullptr;
    }

    // What the worker said of download id: -1 nothing yet, 0 failed, 1 ok.
    static int Said(const QSignalSpy& spy, int id) {
        for (const QList<QVariant>& e : spy)
            if (e.at(0).toInt() == id)
                return e.at(1).toBool() ? 1 : 0;
        return -1;
    }
    // Waits until download id ended and, when it arrived whole, until its file was checked;
    // true when it became an ordinary task.
    bool Finish(int id, int timeoutMs = 30000) {
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return Said(*ended, id) == 0 || Said(*checked, id) >= 0; }, timeoutMs))
            << "download " << id << " did not end";
        return Said(*checked, id) == 1;
    }

    QString Folder() const { return DownloadFolder(); }
    QStringList FolderEntries() const {
        return QDir(DownloadFolder())
            .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    bool native = false; // on the X server, for screenshots
    std::unique_ptr<THttpServer> server;
    std::unique_ptr<TDownloadsWindow> dialog;
    std::unique_ptr<QSignalSpy> ended, checked; // the worker's Ended and Checked
    QString web;
    QByteArray clip;
    QByteArray links;       // the first site's download links page
    QByteArray otherAnswer; // the other sites' answer
};

} // namespace ravel::test
