// Reading web pages without a browser: a tolerant scanner of HTML that keeps, in document
// order, the elements the download work looks at (links, forms and their fields, bold texts,
// pictures, meta tags, elements with an id), and the rules that turn the link service's pages
// and a video page into download choices, a title and a picture address.
//
// Pure text work on outside input, any thread; tests/app/download has a libFuzzer target.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

struct TPageElement {
    QString Tag; // lower case
    // Names in lower case, values with character references decoded, in the tag's order.
    QList<QPair<QString, QString>> Attributes;
    // a, b, strong, textarea, option, button, title: the text inside, tags left out and
    // character references decoded; other elements: empty.
    QString Text;
    int Form = -1; // input, textarea, select, option, button: the enclosing form's index

    // The first attribute of that name (lower case); empty when there is none.
    QString Attribute(const QString& name) const;
    bool HasAttribute(const QString& name) const;
};

struct TPageScan {
    QList<TPageElement> Elements;
    QList<int> Forms; // the element index of each form, in order
};

// Elements past this many are not kept (a page of tags only cannot make the scan unbounded).
constexpr int kMaxPageElements = 200000;

// Scans a page as a browser would read it, never failing: unclosed tags and quotes end at
// the end of the text, script and style contents are skipped, a new link closes an open one.
TPageScan ScanPage(const QByteArray& html);

// "&amp;", "&lt;", "&gt;", "&quot;", "&apos;", "&nbsp;" (a blank) and numeric references.
QString DecodeCharacterReferences(const QString& text);

// The content of the first <meta property="key"> (or name="key"); empty when none.
QString MetaContent(const TPageScan& page, const QString& key);

// A form filled in and submitted, as a browser sends it.
struct TFormSubmission {
    QUrl Action;       // resolved against the page; invalid when the form cannot be sent
    QByteArray Method; // "POST" or "GET"
    QByteArray Body;   // application/x-www-form-urlencoded fields
};
// The form holding element submitter (a submit or button input) sent from the page at base;
// fields named in values take those values instead of their own.
TFormSubmission SubmitForm(const TPageScan& page, int submitter, const QUrl& base,
                           const QList<QPair<int, QString>>& values);

// True for the kinds of input a user types an address into.
bool IsTextInput(const TPageElement& e);
// The index of the first element that submits a form (input or button of type submit), or -1.
int FirstSubmitter(const TPageScan& page);

// A link's address made absolute against base; empty unless it is http or https.
QString ResolveWebAddress(const QUrl& base, const QString& href);

// The video sites whose pages the link service reads. 0 when the address holds none of their
// page prefixes (anywhere in it, with http:// or https://); 1 for the first site, 2 for the
// others (each has its own link service page).
int VideoSiteKind(const QString& address);

// One downloadable version of a video: the caption shown and the address of its data.
struct TQualityChoice {
    QString Caption;
    QString Address;
};

// The first site's result page: links whose text holds "Download   (" carry the caption
// between that marker and the closing ")".
QList<TQualityChoice> DownloadChoices(const TPageScan& page, const QUrl& base);
// The other sites' result page: links whose text holds "? Download " (any case); the caption
// is the three characters after the marker and the first bold text after the link, upper
// case, joined by ", ".
QList<TQualityChoice> MarkedDownloadChoices(const TPageScan& page, const QUrl& base);
// The address of the first link whose address holds the first site's video information address.
QString VideoInformationLink(const TPageScan& page, const QUrl& base);
// The other sites' result page: in the block after the element with id "info", the picture
// of class "m" and the text of the link after it. Both empty without that block.
void InfoBlock(const TPageScan& page, const QUrl& base, QString& pictureAddress, QString& title);

// A title as a file name may carry it: every character that is not an ASCII letter or digit
// becomes "_", at most 100 of them.
QString FileTitle(const QString& title);
// The file's extension from a quality caption: its text up to the first "," or "(", trimmed,
// when that is 1 to 5 ASCII letters or digits; otherwise "flv".
QString ExtensionFromCaption(const QString& caption);
