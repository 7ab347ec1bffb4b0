// The update check against the project's own HTTP server: versions, the answers a server may
// give (chunked, without a length, slow, redirected, refused, missing) and the windows shown.
#include "update/UpdateCheck.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "HttpServer.h"
#include "QtTestApp.h"
#include "TestMedia.h"
#include "controls/GlimLabel.h"
#include "dialogs/MessageDialog.h"
#include "dialogs/WebLinks.h"
#include "platform/IniFile.h"
#include "update/NoUpdateDialog.h"
#include "update/UpdateAvailableDialog.h"

namespace {

using ravel::test::Child;
using ravel::test::THttpReply;
using ravel::test::THttpServer;
using ravel::test::VisibleWindow;

// The part of the address the check adds to the host; the expected addresses in
// TheHostIsHttpsUnlessItSaysOtherwise spell out the same path, so they change together.
const QByteArray kPath = "/update/ravelstone/up.txt";

// What one check showed.
struct TShown {
    // Stays -1 when Finished never came, so a hung check does not match an expected outcome.
    int outcome = -1;
    // One entry per window closed, in the order they appeared; an empty list means nothing was
    // shown.
    QStringList windows; // "new", "none", "message"
    // The first three are read from the new-version window, text from the message window; a window
    // that did not appear leaves its fields empty.
    QString message, link, host, text;
};

// Base classes are built before members, so making the application here has it ready when the
// fixture's server member is constructed. SetUp would be too late for that.
struct TAppFirst {
    TAppFirst() { ravel::test::TestApp(); }
};

// Gives each test its own server and its own Web.ini pointing at that server, so a test may change
// the host or the routes without disturbing the next one.
class UpdateCheck : public ::testing::Test, TAppFirst {
protected:
    void SetUp() override {
        ravel::test::TestApp();
        ravel::test::UseBuiltProgramFolder();
        // The folder carries the test's name, so tests do not share a links file. The path must be
        // set before SetHost, which writes into it.
        links =
            QString::fromStdString(ravel::test::FreshDir("update_" + ravel::test::TestName())) + "Web.ini";
        SetHost(server.Origin());
        platform::IniWriteString(links, "Links", "UpdateLog", "https://www.example.com/changes.html");
        SetWebLinksFile(links);
        ASSERT_TRUE(server.Listening());
    }
    // The links file is set through a free function and would outlive the fixture, so it is reset
    // here to keep a later test from reading this one's Web.ini.
    void TearDown() override { SetWebLinksFile({}); }

    // Rewrites the entry in the file already in use. Tests call it again halfway through and rely
    // on the next address being built from the new value.
    void SetHost(const QString& host) { platform::IniWriteString(links, "Links", "UpdateHost", host); }

    // Runs a check to its end, closing (and describing) every window it opens.
    TShown Check(bool manual, bool report = false, const QString& own = "7.6", int timeoutMs = 10000,
                 std::function<void(TUpdateAvailableDialog&)> onNew = nullptr) {
        TShown shown;
        // Declared before the check that is given it, so it is destroyed after it.
        QWidget window;
        TUpdateCheck check(&window);
        // Fixed by the caller, so the results do not depend on the version the program is built
        // as.
        check.OwnVersion = own;
        check.TimeoutMs = timeoutMs;
        check.ReportFailures = [report] { return report; };
        // A dialog may run an event loop of its own and hold up the code below; timers still fire
        // inside such a loop, so the windows are found and closed from here.
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            // One tick closes at most one window. A second window would be picked up by a later
            // tick and added to the list.
            if (auto* d = VisibleWindow<TUpdateAvailableDialog>()) {
                shown.windows << "new";
                shown.message = Child<QLabel>(d, "messageLabel")->text();
                shown.link = Child<TGlimLabel>(d, "linkLabel")->text();
                shown.host = Child<TGlimLabel>(d, "hostLabel")->text();
                // Runs after the texts are read and before the window is closed, so the callback
                // can click in a live dialog without altering what was recorded.
                if (onNew)
                    onNew(*d);
                d->reject();
            } else if (auto* n = VisibleWindow<TNoUpdateDialog>()) {
                shown.windows << "none";
                n->accept();
            } else if (auto* m = VisibleWindow<TMessageDialog>()) {
                shown.windows << "message";
                shown.text = m->Text();
                m->done(TMessageDialog::ResultOK);
            }
        });
        watch.start(10);
        // Must be listening before Start, because a check may finish before Start returns.
        QSignalSpy finished(&check, &TUpdateCheck::Finished);
        check.Start(manual);
        // wait() reports only signals that arrive after it is called, so the count is looked at
        // first. The five extra seconds let the check's own time-out end it: with 600 ms the wait
        // lasts up to 5600 ms.
        EXPECT_TRUE(finished.count() > 0 || finished.wait(timeoutMs + 5000));
        // Reading the first entry of an empty spy would be invalid, so a check that never finished
        // keeps outcome at -1.
        if (!finished.isEmpty())
            shown.outcome = finished.front().front().toInt();
        EXPECT_FALSE(check.Running());
        return shown;
    }

    THttpServer server; // after the application, which the base made
    QString links;
};

// Parts compare as numbers, so 7.10 beats 7.6, and absent parts count as zero, so 7.6.0 equals
// 7.6. Text that is not a plain dotted number ranks like version 1: "7.x" equals "1", while "abc"
// and "1e3" fall below "7.6". Spaces around the number do not matter.
TEST(UpdateVersions, DotSeparatedNumbersAreComparedAsIntegers) {
    struct {
        const char *a, *b;
        int sign;
    } cases[] = {
        {"7.10", "7.6", 1},  {"7.6", "7.10", -1}, {"7.6", "7.6", 0}, {"7.6.0", "7.6", 0}, {"7.6.1", "7.6", 1},
        {"8", "7.99", 1},    {"abc", "7.6", -1},  {"", "1", 0},      {"7.x", "1", 0},     {"1e3", "7.6", -1},
        {" 7.7 ", "7.6", 1}, {"7..6", "1", 0},    {"-8", "1", 0},
    };
    for (const auto& c : cases) {
        const int r = CompareVersions(c.a, c.b);
        // Reduces the result to -1, 0 or 1, so CompareVersions is held to the sign and not to a
        // particular value.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    }
}

// The first line is the version, and the message runs from there to the download marker with the
// link cut out. The line break after the link stays: "Run me\n<link>...\n<download>" gives "Run
// me\n" plus "\n". Without the marker there is no download and the message is empty, though the
// version is still read.
TEST(UpdateVersions, TheFileGivesVersionMessageAndOnlyWebLinks) {
    struct {
        const char* body;
        bool download;
        const char *message, *link, *refused;
    } cases[] = {
        {"7.7\nNew things<link>https://dl.example.com/rs.deb\n<download>junk", true, "New things\n",
         "https://dl.example.com/rs.deb", ""},
        {"7.7\nJust a note\n<download>", true, "Just a note\n", "", ""},
        {"7.7\nNo marker at all\n", false, "", "", ""},
        {"7.7", false, "", "", ""},
        {"7.7\r\nWindows lines\r\n<link>http://h.example/x\r\n<download>", true, "Windows lines\r\n\n",
         "http://h.example/x", ""},
        {"7.7\nRun me\n<link>javascript:alert(1)\n<download>", true, "Run me\n\n", "", "javascript:alert(1)"},
        {"7.7\nLocal\n<link>file:///etc/passwd\n<download>", true, "Local\n\n", "", "file:///etc/passwd"},
        {"7.7\nNo host\n<link>https:///x\n<download>", true, "No host\n\n", "", "https:///x"},
    };
    for (const auto& c : cases) {
        const TUpdateNotice n = ParseUpdateFile(c.body);
        EXPECT_EQ(n.Version, "7.7") << c.body;
        EXPECT_EQ(n.HasDownload, c.download) << c.body;
        EXPECT_EQ(n.Message, QString(c.message)) << c.body;
        EXPECT_EQ(n.Link, QString(c.link)) << c.body;
        // A link that is not http or https, or that has no host, moves here and leaves Link empty;
        // the rest of the notice stays usable.
        EXPECT_EQ(n.RefusedLink, QString(c.refused)) << c.body;
    }
}

TEST_F(UpdateCheck, TheHostIsHttpsUnlessItSaysOtherwise) {
    struct {
        const char *host, *url;
    } cases[] = {
        {"www.example.com", "https://www.example.com/update/ravelstone/up.txt"},
        {"https://www.example.com/", "https://www.example.com/update/ravelstone/up.txt"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/update/ravelstone/up.txt"},
        {"", ""},
    };
    for (const auto& c : cases) {
        // UpdateFileUrl has to pick up the changed entry without another call to SetWebLinksFile.
        // An empty host must give an empty address, not a bare path.
        SetHost(c.host);
        EXPECT_EQ(UpdateFileUrl().toString(), QString(c.url)) << c.host;
    }
    // The shipped addresses ask over https.
    SetWebLinksFile(RAVEL_SOURCE_DIR "/assets/Web.ini");
    EXPECT_EQ(UpdateFileUrl().scheme(), "https");
}

TEST_F(UpdateCheck, AnswersOfEveryKind) {
    const QByteArray newer = "7.7\nBetter and faster.\n<link>https://dl.example.com/rs.deb\n<download>";
    auto chunked = THttpReply::Text(newer);
    chunked.Chunked = true;
    // The ten-byte download marker cannot fit in one seven-byte piece, so the check must join the
    // pieces before it looks for it.
    chunked.PieceSize = 7;
    auto noLength = THttpReply::Text(newer);
    // With no length given, the end of the body is known only when the connection closes.
    noLength.SendContentLength = false;
    auto slow = THttpReply::Text(newer);
    slow.PieceSize = 10;
    // The 69 bytes go out as seven pieces, roughly a quarter of a second in all, far below the
    // default time-out of ten seconds.
    slow.PieceDelayMs = 40;
    auto shortLength = THttpReply::Text("7.7\nHello<download>");
    shortLength.ContentLength = 8; // "7.7\nHell": no marker
    // The marker ends at byte 22, well inside the 64 KiB the case is named for, so cutting the
    // tail still leaves a whole notice.
    auto huge = THttpReply::Text("7.7\nBig one\n<download>" + QByteArray(300 * 1024, 'x'));
    huge.SendContentLength = false;

    struct {
        const char* name;
        THttpReply reply;
        const char* own;
        int outcome;
        QStringList windows;
    } cases[] = {
        {"newer", THttpReply::Text(newer), "7.6", TUpdateCheck::NewVersion, {"new"}},
        {"same", THttpReply::Text("7.6\nx\n<download>"), "7.6", TUpdateCheck::NoUpdate, {"none"}},
        {"older", THttpReply::Text("7.5\nx\n<download>"), "7.6", TUpdateCheck::NoUpdate, {"none"}},
        {"7.10 after 7.6",
         THttpReply::Text("7.10\nTen\n<download>"),
         "7.6",
         TUpdateCheck::NewVersion,
         {"new"}},
        {"7.6 before 7.10",
         THttpReply::Text("7.6\nSix\n<download>"),
         "7.10",
         TUpdateCheck::NoUpdate,
         {"none"}},
        {"not a number", THttpReply::Text("soon\nx\n<download>"), "7.6", TUpdateCheck::NoUpdate, {"none"}},
        {"no marker", THttpReply::Text("7.7\nnothing to offer\n"), "7.6", TUpdateCheck::NoNotice, {}},
        {"chunked", chunked, "7.6", TUpdateCheck::NewVersion, {"new"}},
        {"no Content-Length", noLength, "7.6", TUpdateCheck::NewVersion, {"new"}},
        {"slow", slow, "7.6", TUpdateCheck::NewVersion, {"new"}},
        {"cut at its length", shortLength, "7.6", TUpdateCheck::NoNotice, {}},
        {"capped at 64 KiB", huge, "7.6", TUpdateCheck::NewVersion, {"new"}},
        {"404", THttpReply::WithStatus(404, "7.7\nx\n<download>"), "7.6", TUpdateCheck::Failed, {}},
        {"500", THttpReply::WithStatus(500), "7.6", TUpdateCheck::Failed, {}},
        {"not text",
         THttpReply::Text(QByteArray("7.7\n\0\0\0<download>", 15)),
         "7.6",
         TUpdateCheck::NotText,
         {"message"}},
    };
    // These are manual checks with failure reports off: the 404 and 500 rows end as Failed without
    // a window, while the "not text" row shows its message all the same. "soon" ranks like version
    // 1, below 7.6, and so counts as no update.
    for (const auto& c : cases) {
        server.Route(kPath, c.reply);
        const TShown shown = Check(true, false, c.own);
        EXPECT_EQ(shown.outcome, c.outcome) << c.name;
        EXPECT_EQ(shown.windows, c.windows) << c.name;
    }
    // A redirect is followed.
    const int before = server.RequestCount(kPath);
    server.Route(kPath, THttpReply::Redirect(server.Url("/final").toUtf8()));
    server.Route("/final", THttpReply::Text(newer));
    EXPECT_EQ(Check(true).outcome, TUpdateCheck::NewVersion);
    EXPECT_EQ(server.RequestCount(kPath), before + 1);
    EXPECT_EQ(server.RequestCount("/final"), 1);
    // Every request names the program.
    EXPECT_FALSE(server.Requests().back().Header("User-Agent").isEmpty());
}

TEST_F(UpdateCheck, TheNewVersionWindowShowsTheMessageAndWhereTheLinkLeads) {
    // The port is not the usual one for https, so the host label has to show it.
    server.Route(kPath, THttpReply::Text("7.7\nBetter and faster.\n<link>https://dl.example.com:8443/rs.deb\n"
                                         "<download>"));
    ravel::test::TUrlCatcher opened;
    // The clicks run inside Check while the window is open; their order fixes the order of the
    // addresses compared below.
    const TShown shown = Check(false, false, "7.6", 10000, [](TUpdateAvailableDialog& d) {
        ravel::test::Click(Child<TGlimLabel>(&d, "linkLabel"));
        ravel::test::Click(Child<QWidget>(&d, "updateLogButton"));
    });
    EXPECT_EQ(shown.windows, QStringList{"new"});
    // The file's message ends in two line breaks, one before the link and one after it; the window
    // shows the text without them.
    EXPECT_EQ(shown.message, "Better and faster.");
    EXPECT_EQ(shown.link, "https://dl.example.com:8443/rs.deb");
    EXPECT_EQ(shown.host, "Download from: dl.example.com:8443");
    EXPECT_EQ(opened.urls, (QList<QUrl>{QUrl("https://dl.example.com:8443/rs.deb"),
                                        QUrl("https://www.example.com/changes.html")}));

    // A link of another kind is neither shown nor opened.
    server.Route(kPath, THttpReply::Text("7.7\nClick\n<link>file:///etc/passwd\n<download>"));
    // The two addresses from the first window would otherwise still be in the list and fail the
    // check for emptiness.
    opened.urls.clear();
    const TShown refused = Check(true, false, "7.6", 10000, [](TUpdateAvailableDialog& d) {
        ravel::test::Click(Child<TGlimLabel>(&d, "linkLabel"));
        ravel::test::Click(Child<QWidget>(&d, "downloadButton"));
    });
    // A refused link does not suppress the notice: the window opens, but neither its link label
    // nor its download button leads anywhere.
    EXPECT_EQ(refused.windows, QStringList{"new"});
    EXPECT_TRUE(refused.link.isEmpty());
    EXPECT_TRUE(refused.host.isEmpty());
    EXPECT_TRUE(opened.urls.isEmpty());
}

TEST_F(UpdateCheck, FailuresAreReportedOnlyWhileTheOptionsAreOpen) {
    auto silent = THttpReply::Text("7.7");
    // The server gives no answer here, so the check must end by its own time-out.
    silent.Silent = true;
    struct {
        const char* name;
        bool refused;
        THttpReply reply;
    } cases[] = {
        {"404", false, THttpReply::WithStatus(404)},
        {"refused port", true, THttpReply::Text("7.7")},
        {"time-out", false, silent},
    };
    for (const auto& c : cases) {
        // For the refused port the host names a port nobody listens on, so the route set below
        // plays no part in that row.
        SetHost(c.refused ? "http://127.0.0.1:" + QString::number(THttpServer::UnusedPort())
                          : server.Origin());
        server.Route(kPath, c.reply);
        for (bool report : {false, true}) {
            // The short limit keeps the time-out row quick. Reporting changes only whether a
            // window appears; the outcome is Failed either way.
            const TShown shown = Check(true, report, "7.6", 600);
            EXPECT_EQ(shown.outcome, TUpdateCheck::Failed) << c.name;
            EXPECT_EQ(shown.windows, report ? QStringList{"message"} : QStringList{}) << c.name;
            if (report) {
                EXPECT_EQ(shown.text, "Can not updating, please check your network connection!") << c.name;
            }
        }
    }
}

// An equal or older version opens no window here, where a manual check opens the "none" window.
// The 404 at the end stays silent as well.
TEST_F(UpdateCheck, TheAutomaticCheckShowsOnlyANewerVersion) {
    struct {
        const char* body;
        QStringList windows;
    } cases[] = {
        {"7.6\nx\n<download>", {}},
        {"7.0\nx\n<download>", {}},
        {"7.8\nx\n<download>", {"new"}},
    };
    for (const auto& c : cases) {
        server.Route(kPath, THttpReply::Text(c.body));
        EXPECT_EQ(Check(false).windows, c.windows) << c.body;
    }
    server.Route(kPath, THttpReply::WithStatus(404));
    EXPECT_TRUE(Check(false).windows.isEmpty());
}

} // namespace
