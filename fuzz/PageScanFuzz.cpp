// libFuzzer target of the page scanner and the rules that read the link service's answers
// and video pages.
#include <QString>
#include <QUrl>
#include <cstddef>
#include <cstdint>

#include "download/PageScan.h"

// Runs one input through the scanner and the rules that take its result. A result that breaks a
// rule ends in __builtin_trap, which libFuzzer reports as a crash; the calls cast to void are run
// only to see that they return.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray html(reinterpret_cast<const char*>(data), qsizetype(size));
    const QUrl base(QStringLiteral("http://127.0.0.1:8080/service/answer.html?x=1"));
    const TPageScan page = ScanPage(html);
    // An element's form index must stay below the number of forms, so on a page without forms even
    // index 0 traps.
    for (const TPageElement& e : page.Elements)
        if (e.Form >= page.Forms.size())
            __builtin_trap();
    for (const TQualityChoice& c : DownloadChoices(page, base)) {
        if (!QUrl(c.Address).isValid())
            __builtin_trap();
        // One to five characters without a slash or dot: "mp4" passes, ".mp4" traps.
        const QString ext = ExtensionFromCaption(c.Caption);
        if (ext.isEmpty() || ext.size() > 5 || ext.contains('/') || ext.contains('.'))
            __builtin_trap();
    }
    for (const TQualityChoice& c : MarkedDownloadChoices(page, base))
        (void)ExtensionFromCaption(c.Caption);
    (void)VideoInformationLink(page, base);
    QString picture, title;
    InfoBlock(page, base, picture, title);
    const QString file = FileTitle(title + MetaContent(page, QStringLiteral("og:title")));
    // isLetterOrNumber accepts letters such as é too, so the limit of 128 is what narrows it to
    // ASCII.
    for (QChar c : file)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != '_')
            __builtin_trap();
    const int submitter = FirstSubmitter(page);
    if (submitter >= 0) {
        // The value holds ?, & and =, which have a meaning of their own in an encoded form.
        QList<QPair<int, QString>> values;
        for (int i = 0; i < page.Elements.size(); ++i)
            if (IsTextInput(page.Elements[i]))
                values.append({i, QStringLiteral("https://www.youtube.com/watch?v=a&b=c")});
        (void)SubmitForm(page, submitter, base, values);
    }
    (void)VideoSiteKind(QString::fromUtf8(html.left(4096)));
    (void)DecodeCharacterReferences(QString::fromUtf8(html.left(4096)));
    return 0;
}
