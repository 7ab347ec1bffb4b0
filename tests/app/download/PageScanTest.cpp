// The page scanner on the pages a browser copes with (broken markup included), and the rules
// that read the link service's answers, the site prefixes, file titles and extensions, and
// free file names in the download folder.
#include "download/PageScan.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "TestMedia.h"
#include "download/DownloadFolder.h"

namespace {

// Feeds small literal pages and strings to the scanner and the rules built on it, and compares the
// results with exact text. ScanPage gives a flat list of elements plus the forms, and the other
// page rules take that scan, with a base address where links must be resolved; elements are named
// by their position in the list. The later tests need no page: they check plain string rules and,
// for free names, real files in a fresh folder. This helper returns the elements of one tag in
// page order.
QList<TPageElement> Kept(const char* html, const char* tag) {
    QList<TPageElement> out;
    for (const TPageElement& e : ScanPage(html).Elements)
        if (e.Tag == QLatin1String(tag))
            out.append(e);
    return out;
}

TEST(PageScan, LinksKeepTheirAddressAndTextWhateverTheMarkup) {
    struct {
        const char* html;
        const char* href;
        const char* text;
    } cases[] = {
        {R"(<a href="/v.mp4">Download   (mp4, 720p)</a>)", "/v.mp4", "Download   (mp4, 720p)"},
        {R"(<A HREF='/x?a=1&amp;b=2'><span>Get</span> <b>it</b></A>)", "/x?a=1&b=2", "Get it"},
        {R"(<a class=big href=/plain>unquoted</a>)", "/plain", "unquoted"},
        {R"(<a href="/one">first<a href="/two">second</a>)", "/one", "first"}, // a link closes the open one
        {R"(<a href="/u">&lt;&#65;&#x42;&nbsp;&quot;&amp;&bogus;</a>)", "/u", "<AB \"&&bogus;"},
        {R"(<a href="/c"><!-- </a> -->kept</a>)", "/c", "kept"},
        {R"(<a href="/s"><script>document.write("</a>")</script>after</a>)", "/s", "after"},
        {R"(<a href="/open">no end tag)", "/open", "no end tag"},
        {R"(<a href="/q>never closed)", "/q>never closed", ""},
        {R"(x < y <a href="/lt">a</a>)", "/lt", "a"},
    };
    // Only the first link of each page is compared. In the nested case that is "/one" with the
    // text "first", which shows that the second link's text did not run into it. Known entities
    // are decoded, a non-breaking space becomes a plain one, and an unknown entity such as &bogus;
    // stays as written.
    for (const auto& c : cases) {
        const QList<TPageElement> links = Kept(c.html, "a");
        ASSERT_FALSE(links.isEmpty()) << c.html;
        EXPECT_EQ(links.front().Attribute("href").toStdString(), c.href) << c.html;
        EXPECT_EQ(links.front().Text.toStdString(), c.text) << c.html;
    }
}

TEST(PageScan, FormsAreSentAsABrowserSendsThem) {
    const QByteArray html = R"(<form action="/lookup?x=1" method="post">
        <input type="hidden" name="token" value="a b&amp;c">
        <input name="url" value="old">
        <input type="checkbox" name="off" value="1"><input type="checkbox" name="on" checked>
        <select name="fmt"><option value="mp4">MP4<option selected>WEBM</select>
        <textarea name="notes"><b>raw</b> text</textarea>
        <input type="submit" name="go" value="Go!"><input type="submit" name="other" value="No">
        <input type="text" name="late" disabled>
        </form><form action="/second"><input type="submit"></form>)";
    const TPageScan page = ScanPage(html);
    ASSERT_EQ(page.Forms.size(), 2);
    const int submitter = FirstSubmitter(page);
    ASSERT_GE(submitter, 0);
    // Typed values are handed to SubmitForm by element position, not by name, so the box has to be
    // found in the list first.
    int url = -1;
    for (int i = 0; i < page.Elements.size(); ++i)
        if (page.Elements[i].Attribute("name") == "url")
            url = i;
    ASSERT_TRUE(IsTextInput(page.Elements[url]));
    // The typed address replaces the box's "old". The expected body also shows what is left out:
    // the unchecked box, the disabled input and the submit button that was not pressed. A checked
    // box without a value sends "on", and an option without one sends its text, WEBM.
    const TFormSubmission sent = SubmitForm(page, submitter, QUrl("http://127.0.0.1:9/service/page.html"),
                                            {{url, "https://v/w?a=1&b"}});
    // The action is resolved against the page's address: "/lookup?x=1" replaces the whole path
    // "/service/page.html", and its query stays although the form is posted.
    EXPECT_EQ(sent.Action.toString().toStdString(), "http://127.0.0.1:9/lookup?x=1");
    EXPECT_EQ(sent.Method, "POST");
    EXPECT_EQ(sent.Body.toStdString(), "token=a%20b%26c&url=https%3A%2F%2Fv%2Fw%3Fa%3D1%26b&on=on&fmt=WEBM&"
                                       "notes=%3Cb%3Eraw%3C%2Fb%3E%20text&go=Go%21");
    // A form without an action goes back to the page; one that leads off the web is not sent.
    const TPageScan bare = ScanPage(R"(<form method=get><input type=submit></form>)");
    // The 1 is the submit input's position, after the form element at 0.
    EXPECT_EQ(SubmitForm(bare, 1, QUrl("https://h/p?q"), {}).Action.toString().toStdString(),
              "https://h/p?q");
    EXPECT_EQ(SubmitForm(bare, 1, QUrl("https://h/p"), {}).Method, "GET");
    const TPageScan file = ScanPage(R"(<form action="file:///etc/passwd"><input type=submit></form>)");
    EXPECT_FALSE(SubmitForm(file, 1, QUrl("https://h/p"), {}).Action.isValid());
}

TEST(PageScan, MetaTagsInAnyAttributeOrder) {
    const TPageScan page = ScanPage(R"(<head><meta content="First &amp; best" property="og:title">
        <meta property='og:image' content='/pic.jpg'/><meta name="og:title" content="second"></head>)");
    // Two tags carry this title, one by property and one by name; the first in the page wins. The
    // next line shows that the case of the asked name does not matter.
    EXPECT_EQ(MetaContent(page, "og:title").toStdString(), "First & best");
    EXPECT_EQ(MetaContent(page, "OG:IMAGE").toStdString(), "/pic.jpg");
    EXPECT_TRUE(MetaContent(page, "og:video").isEmpty());
}

TEST(PageScan, ServiceAnswersGiveChoicesOnlyForWebAddresses) {
    const QUrl base("http://127.0.0.1:9/answer");
    const TPageScan first = ScanPage(R"~(
        <a href="/v/720.mp4">Download   (mp4, 720p)</a>
        <a href="ftp://h/x">Download   (mp4, 1080p)</a>
        <a href="javascript:go()">Download   (webm)</a>
        <a href="/v/small.3gp">Save as Download   (3gp, 144p)</a>
        <a href="/i">x</a> <a href="http://h/q?www.youtube.com/get_video_info?id=1">i</a>)~");
    const QList<TQualityChoice> choices = DownloadChoices(first, base);
    // Five links go in before the information link and two come out. The ftp and javascript ones
    // are dropped for their scheme, "x" has no download text, and words before "Download" do no
    // harm. The caption is what stands in the brackets.
    ASSERT_EQ(choices.size(), 2);
    EXPECT_EQ(choices[0].Caption.toStdString(), "mp4, 720p");
    EXPECT_EQ(choices[0].Address.toStdString(), "http://127.0.0.1:9/v/720.mp4");
    EXPECT_EQ(choices[1].Caption.toStdString(), "3gp, 144p");
    EXPECT_EQ(VideoInformationLink(first, base).toStdString(),
              "http://h/q?www.youtube.com/get_video_info?id=1");

    const TPageScan other =
        ScanPage(R"(<div id=info class=j><img class="m" src="/t.jpg"><a href="/p">The &amp; Clip</a></div>
        <a href="/a.mp4">? Download mp4</a></td><td><b>720p</b>
        <a href="/b.flv">? DOWNLOAD FLV</a>
        <a href="/c.webm">? download webm</a><b> hd </b>)");
    // The format is the first three letters after "download", in capitals, so webm gives "WEB".
    // The bold text that follows, trimmed and in capitals, is the quality, but only if it comes
    // before the next link.
    const QList<TQualityChoice> marked = MarkedDownloadChoices(other, base);
    ASSERT_EQ(marked.size(), 3);
    EXPECT_EQ(marked[0].Caption.toStdString(), "MP4, 720P");
    EXPECT_EQ(marked[1].Caption.toStdString(), "FLV, "); // no bold text before the next link
    EXPECT_EQ(marked[2].Caption.toStdString(), "WEB, HD");
    EXPECT_EQ(marked[2].Address.toStdString(), "http://127.0.0.1:9/c.webm");
    QString picture, title;
    InfoBlock(other, base, picture, title);
    EXPECT_EQ(picture.toStdString(), "http://127.0.0.1:9/t.jpg");
    EXPECT_EQ(title.toStdString(), "The & Clip");
    // Both strings still hold the values of the call above, so this also proves that a page
    // without the info block empties them.
    InfoBlock(ScanPage("<img class=m src=/t.jpg><a>t</a>"), base, picture, title);
    EXPECT_TRUE(picture.isEmpty() && title.isEmpty());
}

TEST(PageScan, SitePrefixesAnywhereInTheAddress) {
    struct {
        const char* address;
        int kind;
    } cases[] = {
        {"http://www.youtube.com/watch?v=abc", 1},
        {"https://www.youtube.com/watch?v=abc", 1},
        {"see https://www.youtube.com/watch?v=abc here", 1},
        {"HTTPS://WWW.YOUTUBE.COM/watch?v=abc", 1},
        {"https://vimeo.com/12345", 2},
        {"http://www.facebook.com/photo.php?v=1", 2},
        {"https://www.liveleak.com/view?i=1", 2},
        {"http://127.0.0.1:8080/r?u=https://www.metacafe.com/watch/1/x/", 2},
        {"www.youtube.com/watch?v=abc", 0}, // no scheme
        {"https://youtube.com/watch?v=abc", 0},
        {"https://www.youtube.com/embed/abc", 0},
        {"ftp://vimeo.com/1", 0},
        {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VideoSiteKind(c.address), c.kind) << c.address;
}

TEST(PageScan, FileTitlesAndExtensionsStayPlain) {
    // Each replaced character gives one underscore, so the colon and the space after it give two.
    // In the same way the six characters of "../../" become six underscores, and no path can be
    // built from a title.
    EXPECT_EQ(FileTitle("My Clip: Part 1/2").toStdString(), "My_Clip__Part_1_2");
    EXPECT_EQ(FileTitle("¡¿!").toStdString(), "___");
    EXPECT_EQ(FileTitle("../../etc").toStdString(), "______etc");
    EXPECT_EQ(FileTitle(QString(300, 'a')).size(), 100);
    struct {
        const char *caption, *ext;
    } cases[] = {
        {"mp4, 720p", "mp4"}, {"WEBM (HD)", "WEBM"}, {" flv ", "flv"},     {"", "flv"},    {"../../x", "flv"},
        {"mp 4, hd", "flv"},  {"abcdef", "flv"},     {"3gp(144p)", "3gp"}, {"m/4", "flv"}, {"é", "flv"},
    };
    // The extension is the text before the first comma or bracket, trimmed, with its case kept. An
    // inner space, a slash, a non-ASCII letter, a word as long as "abcdef" or nothing at all falls
    // back to flv.
    for (const auto& c : cases)
        EXPECT_EQ(ExtensionFromCaption(c.caption).toStdString(), c.ext) << c.caption;
}

TEST(DownloadFolderNames, ATakenNameGetsTheNextNewNumber) {
    const QString folder = QString::fromStdString(ravel::test::FreshDir("dl_names"));
    // Leaves an empty file behind; the name alone is what counts here.
    auto touch = [&](const QString& name) {
        QFile f(folder + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    };
    EXPECT_EQ(FreeDownloadPath(folder, "clip0", "mp4", {}), folder + "clip0.mp4");
    touch("clip0.mp4");
    EXPECT_EQ(FreeDownloadPath(folder, "clip0", "mp4", {}), folder + "clip0_(new_1).mp4");
    touch("clip0_(new_1).mp4.part"); // a download still being written holds its name
    // Number 1 is held by the .part file on disk and number 2 by the list of paths passed in,
    // which need not exist as files, so 3 is the first one free.
    EXPECT_EQ(FreeDownloadPath(folder, "clip0", "mp4", {folder + "clip0_(new_2).mp4"}),
              folder + "clip0_(new_3).mp4");
    // A base name with a slash gets an empty path instead of one outside the folder or in a
    // subfolder, so callers have to expect an empty result.
    EXPECT_TRUE(FreeDownloadPath(folder, "../clip", "mp4", {}).isEmpty());
    EXPECT_TRUE(FreeDownloadPath(folder, "a/b", "mp4", {}).isEmpty());
    EXPECT_TRUE(DirectlyInside(folder, folder + "x.flv"));
    // This path also begins with the folder's text, so comparing prefixes would not be enough.
    EXPECT_FALSE(DirectlyInside(folder, folder + "../x.flv"));

    EXPECT_TRUE(IsListedDownloadName("clip.mp4"));
    // The list leaves out hidden files, unfinished .part files and names with ".ini" in them, in
    // either case and even before another extension, as in "a.ini.mp4".
    for (const char* name : {".hidden.mp4", "Download.ini", "a.ini.mp4", "A.INI", "clip.mp4.part"})
        EXPECT_FALSE(IsListedDownloadName(name)) << name;
}

} // namespace
