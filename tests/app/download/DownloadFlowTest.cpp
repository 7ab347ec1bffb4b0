// Videos downloaded from pages through the link service on the project's own HTTP server:
// both services' flows end in finished downloads that become tasks, whatever shape the
// server's answer takes; broken answers, cancels and hostile captions leave nothing behind
// under a final name; the limits of the options and of the network hold.
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>

#include "DownloadTestSupport.h"
#include "controls/GlimButton.h"
#include "controls/GlimImage.h"
#include "tasklist/TaskListView.h"

namespace {

using namespace ravel::test;

const QString kFailed = QStringLiteral("Download failed!");
const QString kNetwork = QStringLiteral("Error! Please check your network connection, then try again.");

// Adds two exact checks on the results to the base fixture. A usual test sets the service's answer
// with OfferLinks, then calls Analyze on a page address, Download with an index into Captions(),
// and Finish with the row id that Download returned. Download gives 0 when it refuses, so a test
// that goes on to use the id checks it or lets Finish fail. Finish is true when the download
// became a task, which is stricter than Said(*ended, id) being 1: a whole file that cannot be
// converted gives 1 there and false here.
class DownloadFlow : public TDownloadTest {
protected:
    // The file a finished task downloaded holds exactly these bytes.
    void ExpectFile(const TTask& task, const QByteArray& bytes) {
        QFile f(task.SourcePath);
        // A failed ASSERT in a helper returns from the helper alone; the calling test runs on with
        // the failure recorded.
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << task.SourcePath.toStdString();
        EXPECT_EQ(f.readAll(), bytes);
    }
    // Nothing under a final name and no partial file: the folder holds only these names.
    void ExpectFolder(const QStringList& names) { EXPECT_EQ(FolderEntries(), names); }
};

TEST_F(DownloadFlow, TheButtonsShowOnlyWhenWebIniNamesALinkService) {
    EXPECT_TRUE(Button("downloadButton")->isVisible());
    EXPECT_TRUE(Button("downloadedButton")->isVisible());
    bool opened = false;
    // The callback has to be in place before the click that opens the window. It captures a local
    // by reference, so the wait for it stays in the same scope.
    OnNextWindow<TDownloadsWindow>([&](TDownloadsWindow& d) {
        opened = true;
        d.reject();
    });
    Click(Button("downloadButton"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return opened; }, 5000));

    // The old window goes before the settings change, and a new one is started after it, so the
    // second half checks what a fresh start makes of web.ini.
    window.reset();
    platform::IniWriteString(web, "Links", "LinkServiceYouTube", "");
    platform::IniWriteString(web, "Links", "LinkServiceOther", "");
    StartWindow();
    EXPECT_FALSE(Button("downloadButton")->isVisible());
    EXPECT_FALSE(Button("downloadedButton")->isVisible());
}

// The dialog's two buttons and its picture of a video without one are the skin's own files,
// found without a warning about a missing picture.
TEST_F(DownloadFlow, TheDialogShowsTheSkinsPictures) {
    // A Qt message handler is a plain function pointer, so the lambda may capture nothing. Static
    // locals are what it can still reach without a capture.
    static QStringList warnings;
    static QtMessageHandler previous = nullptr;
    previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& where, const QString& text) {
            if (type == QtWarningMsg)
                warnings << text;
            // The pointer is null until qInstallMessageHandler has returned, and stays null if no
            // handler was set before.
            if (previous)
                previous(type, where, text);
        });
    TDownloadsWindow& d = AddDialog();
    // The former handler comes back before any check, so later messages no longer pass through
    // this test's list.
    qInstallMessageHandler(previous);
    // Warnings about other pictures are let through. Joining the texts makes a failure print the
    // warnings themselves.
    EXPECT_EQ(warnings.filter("TForm_download").join('\n').toStdString(), "");

    struct Case {
        const char* picture;
        QPixmap shown;
        QSize size;
    };
    const Case cases[] = {
        {"TForm_download.Analyze", Child<TGlimButton>(&d, "analyzeButton")->Picture(), QSize(4 * 80, 23)},
        {"TForm_download.Download", Child<TGlimButton>(&d, "downloadButton")->Picture(), QSize(4 * 80, 23)},
        {"TForm_download.Image_video", Child<TGlimImage>(&d, "thumbnailView")->Picture(), QSize(130, 100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture);
        const QImage file(QStringLiteral(RAVEL_PROGRAM_DIR "/Skin/") + c.picture + ".png", "PNG");
        // A missing file loads as a null image of size 0 x 0. Stopping here keeps such an image
        // from being compared with an equally empty picture from the dialog.
        ASSERT_EQ(file.size(), c.size);
        // QImage's comparison takes the pixel format into account, and a pixmap need not return
        // the format the file was read in, so both sides are brought to one format first.
        EXPECT_EQ(c.shown.toImage().convertToFormat(QImage::Format_ARGB32),
                  file.convertToFormat(QImage::Format_ARGB32));
    }
}

TEST_F(DownloadFlow, TheFirstSitesFormAndLinksEndInATask) {
    server->Route("/files/gone.mp4", THttpReply::WithStatus(404));
    // Of the three links, one can survive: the second answers its probe with 404 and the third is
    // not a web address.
    OfferLinks(
        {{"mp4, 720p", "/files/clip.mp4"}, {"mp4, 1080p", "/files/gone.mp4"}, {"ogg", "ftp://h/x.ogg"}});
    // Planted before the analysis so that the check after it would notice if the address had
    // travelled through the clipboard.
    QGuiApplication::clipboard()->setText("the user's own text");

    ASSERT_TRUE(Analyze(FirstSitePage()));
    // The address went into the form, nothing into the clipboard.
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "the user's own text");
    const QList<THttpRequest> asked = server->Requests();
    // Guards the index 1 below: the request after the service's page must be the form being sent.
    ASSERT_GE(asked.size(), 2);
    EXPECT_EQ(asked[1].Path, "/yt/lookup");
    EXPECT_EQ(asked[1].Body, "address=" + QUrl::toPercentEncoding(FirstSitePage()) + "&go=Find");
    // A link whose server fails the probe is not offered, nor one off the web.
    EXPECT_EQ(Captions(), QStringList{"mp4, 720p"});
    EXPECT_EQ(dialog->Analysis().Status().toStdString(), "Finish.");
    EXPECT_EQ(dialog->Analysis().Percent(), 100);
    EXPECT_EQ(dialog->Analysis().Title().toStdString(), "My_Clip__Part_1");
    // The point 65, 50 is the middle of the 130 x 100 picture.
    EXPECT_EQ(Child<TGlimImage>(dialog.get(), "thumbnailView")->Picture().toImage().pixelColor(65, 50),
              QColor(200, 40, 40));
    EXPECT_TRUE(Child<QComboBox>(dialog.get(), "qualityBox")->isVisible());

    const int id = Download(0);
    ASSERT_GT(id, 0);
    EXPECT_FALSE(dialog->isVisible());
    // This reference is read before Finish only; the finished task is looked up in the list again,
    // by its index.
    TTask& row = *TaskOf(id);
    EXPECT_TRUE(row.Downloading);
    EXPECT_FALSE(row.Checked);
    // The name is the cleaned title with a 0 appended: My_Clip__Part_1 becomes My_Clip__Part_10,
    // to which the file adds .mp4.
    EXPECT_EQ(row.OutputName.toStdString(), "My_Clip__Part_10");
    EXPECT_EQ(row.SrcExt.toStdString(), "mp4");
    EXPECT_EQ(row.PageUrl, FirstSitePage());
    // The new row is appended at the end and becomes the current one.
    EXPECT_EQ(Tasks().CurrentIndex(), Tasks().Count() - 1);

    ASSERT_TRUE(Finish(id));
    const TTask& task = Tasks().At(0);
    EXPECT_FALSE(task.Downloading);
    EXPECT_TRUE(task.Checked);
    EXPECT_EQ(task.SourcePath, Folder() + "My_Clip__Part_10.mp4");
    EXPECT_EQ(task.DurationText.toStdString(), "00:00:01");
    EXPECT_EQ(task.SrcWidth, 160);
    EXPECT_EQ(task.PageUrl, FirstSitePage());
    EXPECT_FALSE(task.Out.Ext.isEmpty()); // the current profile's output
    ExpectFile(task, clip);
    // Download.ini appears beside a complete download and links the file name to its page, which
    // the next check reads back. Failed downloads leave the folder without it.
    ExpectFolder({"Download.ini", "My_Clip__Part_10.mp4"});
    EXPECT_EQ(DownloadPageAddress("My_Clip__Part_10.mp4"), FirstSitePage());
    EXPECT_TRUE(Button("convertButton")->isEnabled());
}

TEST_F(DownloadFlow, TheOtherSitesFormAndInfoBlockEndInATask) {
    otherAnswer = R"(<div id="info" class="j"><img class="m" src="/thumb.png">
        <a href="/p">Other &amp; Clip</a></div>
        <a href="/files/clip.mp4">? Download mp4</a> <b>360p</b>)";
    ASSERT_TRUE(Analyze(OtherSitePage()));
    // This service's captions are put in capitals, and the file's extension follows the caption:
    // hence .MP4 in the path below.
    EXPECT_EQ(Captions(), QStringList{"MP4, 360P"});
    // The entity is decoded first, then the space, the ampersand and the second space each turn
    // into an underscore: "Other & Clip" gives Other___Clip.
    EXPECT_EQ(dialog->Analysis().Title().toStdString(), "Other___Clip");
    EXPECT_TRUE(dialog->Analysis().ThumbnailLoaded());
    const int id = Download(0);
    ASSERT_TRUE(Finish(id));
    EXPECT_EQ(Tasks().At(0).SourcePath, Folder() + "Other___Clip0.MP4");
    ExpectFile(Tasks().At(0), clip);

    // Without the block there is neither picture nor title, and the end says so.
    otherAnswer = R"(<a href="/files/clip.mp4?2">? Download flv</a><b>240p</b>)";
    QStringList said;
    ASSERT_TRUE(Analyze(OtherSitePage(), &said));
    EXPECT_EQ(said, QStringList{"Finish."});
    EXPECT_TRUE(dialog->Analysis().Title().isEmpty());
    EXPECT_FALSE(dialog->Analysis().ThumbnailLoaded());
    ASSERT_TRUE(Finish(Download(0)));
    // With an empty title only the appended 0 is left as the name.
    EXPECT_EQ(Tasks().At(1).SourcePath, Folder() + "0.FLV");
}

// The shapes a good answer may take: redirected, without a length (the probe's 0), chunked
// (a length unknown to the end), or followed by bytes past the announced length (the
// announced message is whole).
TEST_F(DownloadFlow, EveryShapeOfAGoodAnswerEndsInATask) {
    // A member cannot be captured by name, so a local copy goes into each handler. QByteArray
    // shares its bytes, so the copies cost little.
    const QByteArray data = clip;
    // The chain mixes a relative target, an absolute one with status 301, and a relative one with
    // 307, so each kind must be resolved against the address that sent it.
    server->Route("/r1", THttpReply::Redirect("/r2"));
    server->Route("/r2", THttpReply::Redirect(server->Url("/r3").toUtf8(), 301));
    server->Route("/r3", THttpReply::Redirect("/files/clip.mp4", 307));
    server->Route("/nolength", [data](const THttpRequest&) {
        THttpReply r = THttpReply::Text(data, 200, "video/mp4");
        r.SendContentLength = false;
        return r;
    });
    server->Route("/chunked", [data](const THttpRequest&) {
        THttpReply r = THttpReply::Text(data, 200, "video/mp4");
        r.Chunked = true;
        r.PieceSize = 7000;
        return r;
    });
    server->Route("/more", [data](const THttpRequest&) {
        THttpReply r = THttpReply::Text(data + QByteArray(5000, 'x'), 200, "video/mp4");
        // Announces the clip alone while 5000 more bytes follow; ExpectFile then shows that the
        // surplus did not reach the file.
        r.ContentLength = data.size();
        return r;
    });
    const QStringList paths = {"/r1", "/nolength", "/chunked", "/more"};
    QList<std::pair<QString, QString>> offered;
    for (const QString& p : paths)
        offered.append({"mp4, " + p.mid(1), p});
    OfferLinks(offered);
    ASSERT_TRUE(Analyze(FirstSitePage()));
    ASSERT_EQ(Captions().size(), paths.size());
    for (int i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i].toStdString());
        // Each round starts from a new analysis, because a started download hides the dialog. The
        // offers come back in the same order, so i still picks paths[i].
        ASSERT_TRUE(Analyze(FirstSitePage()));
        const int id = Download(i);
        ASSERT_TRUE(Finish(id)) << TaskOf(id)->DownloadStatus.toStdString();
        ExpectFile(Tasks().At(i), clip);
    }
    EXPECT_EQ(FolderEntries().size(), paths.size() + 1); // and Download.ini
}

TEST_F(DownloadFlow, BrokenAnswersFailAndLeaveNoFile) {
    const QByteArray data = clip;
    server->Route("/short", [data](const THttpRequest&) {
        THttpReply r = THttpReply::Text(data, 200, "video/mp4");
        // The connection ends 1000 bytes before the announced length, which is how the download
        // can tell the file is not whole.
        r.ContentLength = data.size() + 1000; // fewer bytes than announced
        return r;
    });
    server->Route("/cut", [data](const THttpRequest&) {
        THttpReply r = THttpReply::Text(data, 200, "video/mp4");
        r.CloseAfterBytes = data.size() / 2;
        return r;
    });
    server->Route("/loop", THttpReply::Redirect("/loop"));
    server->Route("/empty", THttpReply::Text("", 200, "video/mp4"));
    server->Route("/stall", [data](const THttpRequest&) {
        THttpReply r = THttpReply::Text(data, 200, "video/mp4");
        r.PieceSize = 1000;
        // Far longer than the 700 ms stall limit set below, so the limit ends this download and
        // not the server.
        r.PieceDelayMs = 60000; // the first piece, then nothing
        return r;
    });
    // Offered while the probe works, failing when the download asks.
    auto healthyProbe = [data](THttpReply broken) {
        // The probe is told apart by its Range header; a request without one gets the broken
        // answer. Both values are captured by copy because the returned handler outlives this
        // call.
        return [data, broken](const THttpRequest& q) {
            return q.Header("Range").isEmpty() ? broken : THttpReply::Ranged(q, data);
        };
    };
    server->Route("/gone", healthyProbe(THttpReply::WithStatus(404)));
    server->Route("/circle", healthyProbe(THttpReply::Redirect("/circle")));
    server->Route("/tofile", healthyProbe(THttpReply::Redirect("file:///etc/hostname")));
    const QStringList paths = {"/short", "/cut", "/loop", "/empty", "/stall", "/gone", "/circle", "/tofile"};
    QList<std::pair<QString, QString>> offered;
    for (const QString& p : paths)
        offered.append({"mp4, " + p.mid(1), p});
    OfferLinks(offered);
    // Set before the first download starts, and short so that the stalled case does not hold up
    // the test.
    Window().Downloads().StallTimeoutMs = 700;
    for (int i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i].toStdString());
        ASSERT_TRUE(Analyze(FirstSitePage()));
        // The loop fails its probe after ten redirects and is not offered; the others are.
        const int choice = Captions().indexOf("mp4, " + paths[i].mid(1));
        if (paths[i] == "/loop") {
            EXPECT_EQ(choice, -1);
            continue;
        }
        ASSERT_GE(choice, 0);
        // The probe has already asked for this path, so its requests are counted first and taken
        // off afterwards.
        const int asked = server->RequestCount(paths[i].toUtf8());
        const int id = Download(choice);
        ASSERT_GT(id, 0);
        EXPECT_FALSE(Finish(id));
        if (paths[i] == "/circle") { // the first request and ten redirects, no more
            EXPECT_EQ(server->RequestCount("/circle") - asked, 11);
        }
        const TTask* row = TaskOf(id);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->DownloadStatus, kFailed);
        // The row still counts as a download, so a failed one is not taken for a task ready to
        // convert.
        EXPECT_TRUE(row->Downloading);
        EXPECT_TRUE(row->ProgressText.isEmpty());
        // Empty means that neither a partial file nor Download.ini is left.
        ExpectFolder({});
    }
    // A failed row keeps its status until it goes; removing it asks nothing of the ended download.
    const int rows = Tasks().Count(), endings = int(ended->count());
    Tasks().SetCurrentIndex(0);
    Window().TaskListView().RemoveCurrent();
    EXPECT_EQ(Tasks().Count(), rows - 1);
    // The row's failure was announced once when it happened; a second ending here would mean the
    // removal had cancelled a download that was already over.
    EXPECT_EQ(ended->count(), endings);
    EXPECT_EQ(Window().Downloads().RunningCount(), 0);
}

TEST_F(DownloadFlow, CancellingMidTransferLeavesNoFileUnderTheFinalName) {
    const QByteArray data = clip;
    server->Route("/slow.mp4", [data](const THttpRequest& q) {
        THttpReply r = THttpReply::Ranged(q, data);
        r.PieceSize = 2048;
        r.PieceDelayMs = 40;
        return r;
    });
    OfferLinks({{"mp4, slow", "/slow.mp4"}});
    ASSERT_TRUE(Analyze(FirstSitePage()));
    const int id = Download(0);
    // Waits until the transfer has reported progress, so that the removal really falls in the
    // middle of it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !TaskOf(id)->DownloadStatus.isEmpty(); }, 10000));
    ASSERT_TRUE(QFileInfo::exists(Folder() + "My_Clip__Part_10.mp4.part"));
    EXPECT_TRUE(TaskOf(id)->DownloadStatus.endsWith(" MB / " + MegabyteText(data.size()) + " MB"))
        << TaskOf(id)->DownloadStatus.toStdString();
    EXPECT_EQ(Tasks().CurrentIndex(), 0);
    Window().TaskListView().RemoveCurrent();
    // Said gives 0 for a failed ending, 1 for a good one and a negative value for none yet. There
    // is no wait before this check: the cancel must report its ending before RemoveCurrent
    // returns.
    EXPECT_EQ(Said(*ended, id), 0);
    EXPECT_FALSE(Window().Downloads().IsRunning(id));
    EXPECT_EQ(Tasks().Count(), 0);
    // Gives a late write or rename time to show itself before the folder is checked.
    QTest::qWait(300);
    ExpectFolder({});
}

TEST_F(DownloadFlow, AHostileCaptionOrTitleStaysInsideTheFolder) {
    server->Route("/watch", THttpReply::Text(R"(<meta property="og:title" content="../../../evil">
        <meta property="og:image" content="/thumb.png">)",
                                             200, "text/html"));
    OfferLinks({{"../../x", "/files/clip.mp4"}});
    ASSERT_TRUE(Analyze(FirstSitePage()));
    ASSERT_TRUE(Finish(Download(0)));
    // Each of the nine characters in ../../../ becomes an underscore, leaving _________evil plus
    // 0. The caption holds no usable extension and the file is named .flv; nothing of its path
    // gets into the name.
    EXPECT_EQ(Tasks().At(0).SourcePath, Folder() + "_________evil0.flv");
    ExpectFolder({"Download.ini", "_________evil0.flv"});
    // Here data is the fixture's folder, not a local copy of the clip as in other tests. A path
    // that had climbed out could leave x or evil there.
    EXPECT_EQ(QDir(data).entryList({"x*", "evil*"}), QStringList());
}

TEST_F(DownloadFlow, AOneFrameFileIsNotOfferedForConversion) {
    const QByteArray frame = OneFrameBytes();
    server->Route("/frame.mp4", [frame](const THttpRequest& q) { return THttpReply::Ranged(q, frame); });
    OfferLinks({{"mp4, still", "/frame.mp4"}});
    ASSERT_TRUE(Analyze(FirstSitePage()));
    const int id = Download(0);
    EXPECT_FALSE(Finish(id));
    // The transfer itself succeeded; Finish is false because the row did not become a task.
    EXPECT_EQ(Said(*ended, id), 1); // it arrived whole
    const TTask* row = TaskOf(id);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->Downloading);
    EXPECT_EQ(row->DownloadStatus, QStringLiteral("此视频文件格式不能被转换!"));
    // The file and its page stay, as any complete download's.
    EXPECT_EQ(FolderEntries(), (QStringList{"Download.ini", "My_Clip__Part_10.mp4"}));
    // Either is enough: the button is disabled, or the row is not checked and so not up for
    // conversion.
    EXPECT_FALSE(Button("convertButton")->isEnabled() && row->Checked);
}

TEST_F(DownloadFlow, AnExistingFileKeepsItsNameAndItsBytes) {
    ASSERT_TRUE(MakeDownloadFolder());
    QFile old(Folder() + "My_Clip__Part_10.mp4");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an earlier download");
    old.close();
    OfferLinks({{"mp4, 720p", "/files/clip.mp4"}});
    ASSERT_TRUE(Analyze(FirstSitePage()));
    ASSERT_TRUE(Finish(Download(0)));
    // The suffix goes before the extension, so the new file keeps its type and the old one its
    // name.
    EXPECT_EQ(Tasks().At(0).SourcePath, Folder() + "My_Clip__Part_10_(new_1).mp4");
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "an earlier download");
}

TEST_F(DownloadFlow, MaxTasksAndARepeatedAddressAreRefused) {
    WriteSetting(setting::DownloadThread, "0"); // Max Tasks 1
    const QByteArray data = clip;
    server->Route("/slow.mp4", [data](const THttpRequest& q) {
        THttpReply r = THttpReply::Ranged(q, data);
        r.PieceSize = 1024;
        r.PieceDelayMs = 50;
        return r;
    });
    OfferLinks({{"mp4, slow", "/slow.mp4"}, {"mp4, 720p", "/files/clip.mp4"}});
    ASSERT_TRUE(Analyze(FirstSitePage()));
    const int first = Download(0);
    ASSERT_GT(first, 0);
    ASSERT_TRUE(Analyze(FirstSitePage()));
    QString said;
    // The first choice is a new address and the next call repeats the running one, yet both get
    // the same message: the limit is tested before the address.
    EXPECT_EQ(Download(1, &said), 0);
    EXPECT_EQ(said.toStdString(), "Reached max tasks, please add tasks later.");
    EXPECT_EQ(Download(0, &said), 0);
    EXPECT_EQ(said.toStdString(), "Reached max tasks, please add tasks later.");

    // Cancel ends the download but leaves its row, unlike RemoveCurrent. That frees the one place
    // while the address stays taken, so the next refusal has the other reason.
    Window().Downloads().Cancel(first);
    EXPECT_FALSE(Window().Downloads().IsRunning(first));
    // The failed row still holds its address.
    EXPECT_EQ(Download(0, &said), 0);
    EXPECT_EQ(said.toStdString(),
              "The download task has been completed or in progress, please choose another "
              "resolution or input a new download link.");
    const int second = Download(1);
    ASSERT_GT(second, 0);
    EXPECT_TRUE(Finish(second));
}

TEST_F(DownloadFlow, ProgressRepaintsAtMostTenTimesASecond) {
    const QByteArray data = clip;
    server->Route("/paced.mp4", [data](const THttpRequest& q) {
        THttpReply r = THttpReply::Ranged(q, data);
        // Rounding up keeps the count at 150 or below: 30000 bytes would go in pieces of 201,
        // which makes 150 of them.
        r.PieceSize = int(data.size() / 150) + 1; // 150 pieces in about 1.5 s
        r.PieceDelayMs = 10;
        return r;
    });
    OfferLinks({{"mp4, paced", "/paced.mp4"}});
    ASSERT_TRUE(Analyze(FirstSitePage()));
    // Created after the analysis, so the count starts with the download.
    QSignalSpy repaints(&Tasks(), &TTaskListModel::Changed);
    QElapsedTimer clock;
    clock.start();
    const int id = Download(0);
    QStringList statuses, remaining;
    QList<int> percents;
    (void)QTest::qWaitFor(
        [&] {
            // The row is looked up anew on each turn, and samples stop once it is no longer
            // downloading.
            if (const TTask* row = TaskOf(id); row && row->Downloading) {
                percents << row->DownloadPercent;
                statuses << row->DownloadStatus;
                remaining << row->ProgressText;
            }
            return Said(*ended, id) >= 0;
        },
        30000);
    const double seconds = clock.elapsed() / 1000.0;
    ASSERT_EQ(Said(*ended, id), 1);
    // A transfer that finished at once would meet the limit below without testing it.
    ASSERT_GT(seconds, 1.0);
    // At 1.5 s this allows 19 repaints for about 150 pieces, so one repaint a piece would fail
    // clearly.
    EXPECT_LE(repaints.count(), 10 * seconds + 4) << seconds << " s";
    EXPECT_GT(repaints.count(), 5);
    EXPECT_TRUE(std::any_of(percents.begin(), percents.end(), [](int p) { return p > 0 && p < 100; }));
    // The percentage may stand still between samples but must not go back.
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_TRUE(
        statuses.contains("0.00 MB / " + MegabyteText(data.size()) + " MB") ||
        std::any_of(statuses.begin(), statuses.end(), [](const QString& s) { return s.contains(" MB / "); }));
    EXPECT_TRUE(std::any_of(remaining.begin(), remaining.end(),
                            [](const QString& s) { return s.startsWith("Remaining time: 00:00:0"); }));
    EXPECT_TRUE(Finish(id));
}

TEST_F(DownloadFlow, SizesPastTwoGibibytesAreCountedIn64Bits) {
    // 3 x 2^30 is 3221225472 bytes, or 3072 MB. The LL matters: the value does not fit a 32-bit
    // int.
    EXPECT_EQ(MegabyteText(3LL << 30).toStdString(), "3,072.00");
    // Long enough (about 2 s) for the list to show the sizes before the server gives up.
    const QByteArray data = clip.repeated(8);
    server->Route("/huge.mp4", [data](const THttpRequest&) {
        THttpReply r = THttpReply::Text(data, 200, "video/mp4");
        // The announced length is what the row shows and measures against. The body is far
        // shorter, so the download ends as a failure.
        r.ContentLength = 3LL << 30;
        r.PieceSize = 4096;
        r.PieceDelayMs = 30;
        return r;
    });
    OfferLinks({{"mp4, huge", "/huge.mp4"}});
    ASSERT_TRUE(Analyze(FirstSitePage()));
    const int id = Download(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return TaskOf(id)->DownloadStatus.contains(" MB / "); }, 10000));
    EXPECT_TRUE(TaskOf(id)->DownloadStatus.endsWith(" MB / 3,072.00 MB"))
        << TaskOf(id)->DownloadStatus.toStdString();
    EXPECT_EQ(TaskOf(id)->SizeText.toStdString(), std::to_string(3LL << 30));
    // One percent of 3 GiB is about 32 MB, more than has arrived by now.
    EXPECT_EQ(TaskOf(id)->DownloadPercent, 0);
    EXPECT_FALSE(Finish(id));
    ExpectFolder({});
}

TEST_F(DownloadFlow, AnalysisFailuresAreReportedAndTheAddressCanBeTriedAgain) {
    QStringList said;
    EXPECT_FALSE(Analyze("https://example.org/watch?v=1", &said));
    EXPECT_EQ(said, QStringList{"Invalid URL!"});
    // After a refused address nothing is left running and the field can be edited for another try.
    EXPECT_FALSE(dialog->Analysis().Running());
    EXPECT_TRUE(Child<QLineEdit>(dialog.get(), "addressEdit")->isEnabled());

    struct {
        const char* name;
        THttpReply service;
    } cases[] = {
        {"missing", THttpReply::WithStatus(404)},
        {"no form", THttpReply::Text("<html>nothing to fill</html>", 200, "text/html")},
        {"too big", THttpReply::Text(QByteArray(9 * 1024 * 1024, 'a'), 200, "text/html")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server->Route("/other/service", c.service);
        EXPECT_FALSE(Analyze(OtherSitePage(), &said));
        // The user gets the same message whether the page is missing, has no form or is too large
        // at 9 MiB.
        EXPECT_EQ(said, QStringList{kNetwork});
        EXPECT_EQ(dialog->Analysis().Status().toStdString(), "Stop");
        EXPECT_FALSE(Child<QWidget>(dialog.get(), "downloadButton")->isEnabled());
        EXPECT_TRUE(Child<QWidget>(dialog.get(), "analyzeButton")->isEnabled());
    }
    // A silent service: the fetch gives up at its time-out.
    THttpReply silent;
    silent.Silent = true;
    server->Route("/other/service", silent);
    TDownloadsWindow& d = AddDialog();
    // Belongs to this dialog's own fetcher, which is why the steps of the analysis are done by
    // hand here: the time-out has to be set before Analyze.
    d.Analysis().Fetcher().TimeoutMs = 400;
    TMessageAnswerer answer(TMessageDialog::ResultOK);
    QSignalSpy finished(&d.Analysis(), &TVideoPageAnalysis::Finished);
    Child<QLineEdit>(&d, "addressEdit")->setText(OtherSitePage());
    d.Analyze();
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_FALSE(finished.front().front().toBool());

    // Ten redirects to the service are followed, eleven are not.
    for (int n : {10, 11}) {
        // For n = 10 the hops are hop0 to hop9, and hop9 leads to the service: ten redirects. For
        // n = 11 hop9 is routed again, to hop10, which adds one.
        for (int k = 0; k < n; ++k)
            server->Route(
                "/hop" + QByteArray::number(k),
                THttpReply::Redirect(k + 1 < n ? "/hop" + QByteArray::number(k + 1) : "/yt/service"));
        platform::IniWriteString(web, "Links", "LinkServiceYouTube", server->Url("/hop0"));
        OfferLinks({{"mp4, 720p", "/files/clip.mp4"}});
        EXPECT_EQ(Analyze(FirstSitePage()), n == 10) << n;
    }
}

TEST_F(DownloadFlow, TheDownloadCommandAsksBeforeDvdTitlesGo) {
    auto title = std::make_unique<TTask>();
    // Only the row matters here, so the path need not exist.
    title->SourcePath = "/dvd/VIDEO_TS/VTS_01_1.VOB";
    Tasks().Append(std::move(title));
    Tasks().DvdMode = true;
    QString asked;
    AnswerNextMessage(TMessageDialog::ResultCancel, &asked);
    Click(Button("downloadButton"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !asked.isEmpty(); }, 5000));
    EXPECT_TRUE(asked.startsWith("If you want to Add New Download, you must remove current DVD title."));
    // Cancelling must leave the DVD title in the list.
    EXPECT_EQ(Tasks().Count(), 1);

    bool opened = false;
    // Two windows follow one click, the question and then the dialog, so both answers are prepared
    // beforehand.
    AnswerNextMessage(TMessageDialog::ResultOK);
    OnNextWindow<TDownloadsWindow>([&](TDownloadsWindow& d) {
        opened = true;
        d.reject();
    });
    Click(Button("downloadButton"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return opened; }, 5000));
    EXPECT_EQ(Tasks().Count(), 0);
    // The mode goes with the titles; otherwise the list would still count as a DVD's when
    // downloads are added.
    EXPECT_FALSE(Tasks().DvdMode);
}

} // namespace
