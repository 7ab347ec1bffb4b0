/*
 * Reads HTML in one forward pass into a flat list of elements, then answers the download work's
 * questions from that list. The scanner moves a single cursor: text between tags is added to the
 * elements still open for text, and a form field records the form open at that moment. Since the
 * list holds no nesting, the later functions find "the picture after" or "the bold text after" by
 * walking on in document order, and elements are named by index. Form targets, download links and
 * picture sources go through ResolveWebAddress, which turns anything but http and https into an
 * empty string that callers must test for.
 */
#include "download/PageScan.h"

#include <QSet>
#include <algorithm>

namespace {

// The elements kept whatever their attributes; any other element is kept when it has an id.
const QSet<QString>& KeptTags() {
    static const QSet<QString> tags = {"a",     "b",      "strong", "img",    "meta",     "form",
                                       "input", "select", "option", "button", "textarea", "title"};
    return tags;
}

// Elements whose text is gathered.
bool GathersText(const QString& tag) {
    // Each name here is also in KeptTags. StartTag depends on that: it puts an element's list
    // index in open_, so the element must have been stored first.
    return tag == QLatin1String("a") || tag == QLatin1String("b") || tag == QLatin1String("strong") ||
           tag == QLatin1String("option") || tag == QLatin1String("button") ||
           tag == QLatin1String("textarea") || tag == QLatin1String("title");
}

// Elements whose contents are text up to their own end tag.
bool IsRawText(const QString& tag) {
    // Tags inside these are not parsed, so a "<b>" in a script makes no element. Of the four,
    // textarea and title have their contents gathered, while script and style contents are
    // dropped.
    return tag == QLatin1String("script") || tag == QLatin1String("style") ||
           tag == QLatin1String("textarea") || tag == QLatin1String("title");
}

bool IsFormField(const QString& tag) {
    // Only these get a Form index, which is how SubmitForm tells which elements belong to the form
    // it sends.
    return tag == QLatin1String("input") || tag == QLatin1String("textarea") ||
           tag == QLatin1String("select") || tag == QLatin1String("option") || tag == QLatin1String("button");
}

bool IsSpace(QChar c) {
    // The blanks that HTML allows between attributes. QChar::isSpace would also accept others,
    // such as the no-break space, and would split names and values there.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool IsAsciiLetter(QChar c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsAsciiAlnum(QChar c) {
    // ASCII on purpose, as file titles and extensions are built with it: an accented letter does
    // not count.
    return IsAsciiLetter(c) || (c >= '0' && c <= '9');
}

// One use per object: Run moves the result out at its end. The text is held by reference and must
// outlive the scanner. Each routine leaves i_ just past what it consumed.
class TScanner {
    // Caps for hostile or broken pages: one piece of text is copied into at most 32 elements, and
    // one element gathers at most 1,048,576 characters.
    static constexpr qsizetype kMaxOpen = 32;
    static constexpr qsizetype kMaxText = 1 << 20;

public:
    explicit TScanner(const QString& text) : s_(text), n_(text.size()) {}

    TPageScan Run() {
        while (i_ < n_) {
            const qsizetype lt = s_.indexOf('<', i_);
            if (lt < 0) {
                AddText(s_.mid(i_));
                break;
            }
            if (lt > i_)
                AddText(s_.mid(i_, lt - i_));
            i_ = lt;
            // Markup leaves i_ on the "<" whenever it returns false, so exactly one character is
            // taken as text here and the loop always moves on. "a < b" arrives as "a ", "<" and "
            // b".
            if (!Markup()) {
                AddText(QStringLiteral("<"));
                ++i_;
            }
        }
        return std::move(page_);
    }

private:
    // At a "<": a tag, an end tag, a comment or a declaration. False when it is none of
    // them (a lone "<" is text).
    bool Markup() {
        if (s_.mid(i_, 4) == QLatin1String("<!--")) {
            // The search starts after the four opening characters, so their own dashes cannot
            // close the comment. An unclosed comment takes the rest of the page.
            const qsizetype end = s_.indexOf(QLatin1String("-->"), i_ + 4);
            i_ = end < 0 ? n_ : end + 3;
            return true;
        }
        if (i_ + 1 >= n_)
            return false;
        const QChar next = s_[i_ + 1];
        if (next == '!' || next == '?') {
            const qsizetype end = s_.indexOf('>', i_);
            i_ = end < 0 ? n_ : end + 1;
            return true;
        }
        if (next == '/') {
            // Checked before i_ moves, because a false return must leave the cursor on the "<".
            // "</3" is therefore plain text.
            if (i_ + 2 >= n_ || !IsAsciiLetter(s_[i_ + 2]))
                return false;
            i_ += 2;
            const QString tag = Name();
            const qsizetype end = s_.indexOf('>', i_);
            i_ = end < 0 ? n_ : end + 1;
            EndTag(tag);
            return true;
        }
        if (!IsAsciiLetter(next))
            return false;
        ++i_;
        const QString tag = Name();
        QList<QPair<QString, QString>> attributes;
        Attributes(attributes);
        StartTag(tag, std::move(attributes));
        // Must follow StartTag: the element has to be open already for RawText to give it its
        // contents.
        if (IsRawText(tag))
            RawText(tag);
        return true;
    }

    // A tag or attribute name, lower case.
    QString Name() {
        const qsizetype start = i_;
        // A "<" ends a name only after the first character. In "<b<i>" the tag is "b", and "<i" is
        // then read as an attribute name.
        while (i_ < n_ && !IsSpace(s_[i_]) && s_[i_] != '>' && s_[i_] != '/' && s_[i_] != '=' &&
               !(i_ > start && s_[i_] == '<'))
            ++i_;
        return s_.mid(start, i_ - start).toLower();
    }

    // Attributes up to and past the tag's ">" (or the end of the text).
    void Attributes(QList<QPair<QString, QString>>& out) {
        while (i_ < n_) {
            // A slash between attributes counts as a blank, so "<input/>" reads like "<input>".
            while (i_ < n_ && (IsSpace(s_[i_]) || s_[i_] == '/'))
                ++i_;
            if (i_ >= n_)
                return;
            if (s_[i_] == '>') {
                ++i_;
                return;
            }
            QString name = Name();
            // Name consumed nothing, so the character must be skipped here or the loop would stand
            // still.
            if (name.isEmpty()) { // a stray "=" or "<"
                ++i_;
                continue;
            }
            while (i_ < n_ && IsSpace(s_[i_]))
                ++i_;
            QString value;
            // An attribute without "=" is stored with an empty value. HasAttribute still finds it,
            // which is what "checked", "selected" and "disabled" need.
            if (i_ < n_ && s_[i_] == '=') {
                ++i_;
                while (i_ < n_ && IsSpace(s_[i_]))
                    ++i_;
                value = Value();
            }
            // Repeated names are all stored; Attribute returns the first, as a browser would use.
            out.append({name, DecodeCharacterReferences(value)});
        }
    }

    QString Value() {
        if (i_ >= n_)
            return {};
        const QChar quote = s_[i_];
        // A quoted value runs to the same kind of quote, across any ">" and line breaks. Without a
        // closing quote it takes the rest of the text.
        if (quote == '"' || quote == '\'') {
            const qsizetype end = s_.indexOf(quote, i_ + 1);
            const qsizetype stop = end < 0 ? n_ : end;
            QString v = s_.mid(i_ + 1, stop - i_ - 1);
            i_ = end < 0 ? n_ : end + 1;
            return v;
        }
        const qsizetype start = i_;
        // A slash does not end an unquoted value, so href=/a/b stays whole.
        while (i_ < n_ && !IsSpace(s_[i_]) && s_[i_] != '>')
            ++i_;
        return s_.mid(start, i_ - start);
    }

    // The contents of script, style, textarea and title: text up to the matching end tag.
    void RawText(const QString& tag) {
        const QString end = QStringLiteral("</") + tag;
        qsizetype at = i_;
        qsizetype found = -1;
        while ((at = s_.indexOf(end, at, Qt::CaseInsensitive)) >= 0) {
            const qsizetype after = at + end.size();
            // The tag name must end here, so "</titles>" does not close a title and the search
            // goes on after it.
            if (after >= n_ || IsSpace(s_[after]) || s_[after] == '>' || s_[after] == '/') {
                found = at;
                break;
            }
            at = after;
        }
        const qsizetype stop = found < 0 ? n_ : found;
        // Textarea and title contents go to every open element, including a link around them.
        // Script and style contents are skipped so that they cannot turn up in a surrounding
        // link's text.
        if (tag != QLatin1String("script") && tag != QLatin1String("style"))
            AddText(s_.mid(i_, stop - i_));
        i_ = stop;
        if (found >= 0) {
            const qsizetype close = s_.indexOf('>', found);
            i_ = close < 0 ? n_ : close + 1;
        }
        // Closes the element even when no end tag was found. For script and style this does
        // nothing, as they are never in open_.
        EndTag(tag);
    }

    void StartTag(const QString& tag, QList<QPair<QString, QString>> attributes) {
        if (tag == QLatin1String("a"))
            EndTag(tag); // links do not nest
        if (tag == QLatin1String("form"))
            form_ = -1; // neither do forms
        // Options are often left unclosed: "<option>A<option>B" must give the texts "A" and "B",
        // not "AB" and "B".
        if (tag == QLatin1String("option") || tag == QLatin1String("select"))
            EndTag(QStringLiteral("option"));
        const bool hasId = std::any_of(attributes.begin(), attributes.end(),
                                       [](const auto& a) { return a.first == QLatin1String("id"); });
        if (!KeptTags().contains(tag) && !hasId)
            return;
        // Past the limit new tags add nothing, but text still reaches the elements already open.
        if (page_.Elements.size() >= kMaxPageElements)
            return;
        TPageElement e;
        e.Tag = tag;
        e.Attributes = std::move(attributes);
        // Form counts forms, not elements: it is a position in Forms, whose entry is the element's
        // index. If the page's first form is element 7, Forms[0] is 7 and its fields carry Form 0.
        if (IsFormField(tag))
            e.Form = form_;
        page_.Elements.append(std::move(e));
        const int index = int(page_.Elements.size() - 1);
        if (tag == QLatin1String("form")) {
            page_.Forms.append(index);
            form_ = int(page_.Forms.size() - 1);
        }
        if (GathersText(tag)) {
            // Unclosed tags must not make every later text land in thousands of elements.
            if (open_.size() >= kMaxOpen)
                open_.removeFirst();
            open_.append(index);
        }
    }

    void EndTag(const QString& tag) {
        if (tag == QLatin1String("form"))
            form_ = -1;
        // An option left open ends with its select; otherwise the text after the list would be
        // added to it.
        if (tag == QLatin1String("select"))
            EndTag(QStringLiteral("option"));
        // The innermost open element of that name ends, and every element opened inside it.
        for (qsizetype k = open_.size() - 1; k >= 0; --k) {
            // With a, b and strong open, "</b>" cuts the list to one entry and only the link goes
            // on gathering. An end tag that matches nothing open changes nothing.
            if (page_.Elements[open_[k]].Tag == tag) {
                open_.resize(k);
                return;
            }
        }
    }

    void AddText(const QString& raw) {
        if (open_.isEmpty() || raw.isEmpty())
            return;
        // Each open element gets the text, so "<a>Get <b>HD</b></a>" gives the link "Get HD" and
        // the bold "HD". The searches for markers in link texts rely on this.
        const QString text = DecodeCharacterReferences(raw);
        for (int index : open_) {
            QString& into = page_.Elements[index].Text;
            if (into.size() < kMaxText)
                into += text.left(kMaxText - into.size());
        }
    }

    const QString& s_;
    const qsizetype n_;
    qsizetype i_ = 0;
    int form_ = -1;   // the open form's index, -1 outside forms
    QList<int> open_; // elements gathering text, outermost first
    TPageScan page_;
};

QString Upper(const QString& s) {
    return s.toUpper();
}

const char* const kFirstSitePrefixes[] = {"www.youtube.com/watch?"};
const char* const kOtherSitePrefixes[] = {"vimeo.com/", "www.facebook.com/photo.php?",
                                          "www.liveleak.com/view?", "www.metacafe.com/watch/"};

bool HoldsPrefix(const QString& address, const char* prefix) {
    for (const char* scheme : {"http://", "https://"})
        if (address.contains(QLatin1String(scheme) + QLatin1String(prefix), Qt::CaseInsensitive))
            return true;
    return false;
}

} // namespace

QString TPageElement::Attribute(const QString& name) const {
    for (const auto& a : Attributes)
        if (a.first == name)
            return a.second;
    return {};
}

bool TPageElement::HasAttribute(const QString& name) const {
    // Separates an attribute that is present but empty from one that is missing; Attribute returns
    // an empty string for both.
    return std::any_of(Attributes.begin(), Attributes.end(), [&](const auto& a) { return a.first == name; });
}

TPageScan ScanPage(const QByteArray& html) {
    // Bytes that are not valid UTF-8 become replacement characters, so any input can be scanned.
    // This local must live until Run returns, as the scanner only refers to it.
    const QString text = QString::fromUtf8(html);
    return TScanner(text).Run();
}

QString DecodeCharacterReferences(const QString& text) {
    if (!text.contains('&'))
        return text;
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (text[i] != '&') {
            out += text[i];
            continue;
        }
        const qsizetype semi = text.indexOf(';', i + 1);
        // At most nine characters may stand between "&" and ";", enough for "&#x10FFFF;".
        // Otherwise the "&" stays as it is, so the "&" signs in a query without a ";" are kept.
        if (semi < 0 || semi - i > 10) {
            out += text[i];
            continue;
        }
        const QString name = text.mid(i + 1, semi - i - 1);
        QString decoded;
        if (name.startsWith('#')) {
            bool ok = false;
            const uint code = (name.size() > 1 && (name[1] == 'x' || name[1] == 'X'))
                                  ? name.mid(2).toUInt(&ok, 16)
                                  : name.mid(1).toUInt(&ok, 10);
            // Zero, surrogates and codes above 0x10FFFF become U+FFFD, while a number that cannot
            // be read, as in "&#zz;", stays as text. fromUcs4 is needed because codes above 0xFFFF
            // take two QChars.
            if (ok && code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF))
                decoded = QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
            else if (ok)
                decoded = QChar(0xFFFD);
        } else {
            static const QList<QPair<QString, QString>> named = {
                {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", " "},
            };
            const QString lower = name.toLower();
            for (const auto& [key, value] : named)
                if (lower == key)
                    decoded = value;
        }
        // An unknown name keeps its "&", and the characters after it are then copied one by one.
        if (decoded.isEmpty()) {
            out += text[i];
            continue;
        }
        out += decoded;
        // The loop's own step passes the ";". Decoded text is not read again, so "&amp;lt;"
        // becomes "&lt;" and not "<".
        i = semi;
    }
    return out;
}

QString MetaContent(const TPageScan& page, const QString& key) {
    for (const TPageElement& e : page.Elements) {
        if (e.Tag != QLatin1String("meta"))
            continue;
        // When an element has both attributes, property decides and name is ignored. The first
        // match ends the search, even if its content is empty.
        const QString name = e.HasAttribute("property") ? e.Attribute("property") : e.Attribute("name");
        if (name.compare(key, Qt::CaseInsensitive) == 0)
            return e.Attribute("content").trimmed();
    }
    return {};
}

bool IsTextInput(const TPageElement& e) {
    if (e.Tag != QLatin1String("input"))
        return false;
    const QString type = e.Attribute("type").toLower();
    // An input without a type is a text box in HTML, so the empty type counts.
    return type.isEmpty() || type == QLatin1String("text") || type == QLatin1String("url") ||
           type == QLatin1String("search");
}

int FirstSubmitter(const TPageScan& page) {
    for (int i = 0; i < page.Elements.size(); ++i) {
        const TPageElement& e = page.Elements[i];
        const QString type = e.Attribute("type").toLower();
        // A button without a type submits in HTML, but an input without one does not, so the two
        // are tested differently.
        if ((e.Tag == QLatin1String("input") && type == QLatin1String("submit")) ||
            (e.Tag == QLatin1String("button") && (type.isEmpty() || type == QLatin1String("submit"))))
            return i;
    }
    return -1;
}

TFormSubmission SubmitForm(const TPageScan& page, int submitter, const QUrl& base,
                           const QList<QPair<int, QString>>& values) {
    TFormSubmission out;
    // The returned submission still has its invalid Action, which is how the caller sees that
    // nothing can be sent.
    if (submitter < 0 || submitter >= page.Elements.size())
        return out;
    const int form = page.Elements[submitter].Form;
    QString action;
    QString method;
    if (form >= 0) {
        const TPageElement& f = page.Elements[page.Forms[form]];
        action = f.Attribute("action").trimmed();
        method = f.Attribute("method").trimmed().toUpper();
    }
    // A form without an action goes to the page's own address, since an empty reference resolves
    // to base.
    const QString resolved = ResolveWebAddress(base, action);
    if (resolved.isEmpty())
        return out;
    out.Action = QUrl(resolved);
    out.Method = method == QLatin1String("GET") ? "GET" : "POST";

    // Replacement values are matched by element index, not by field name, so two fields of the
    // same name can differ.
    auto valueOf = [&](int index, const QString& own) {
        for (const auto& [at, v] : values)
            if (at == index)
                return v;
        return own;
    };
    QList<QPair<QString, QString>> fields;
    qsizetype selectField = -1; // the open select's field: its first option, or the one selected
    bool selectTaken = false;
    bool selectChosen = false;
    for (int i = 0; i < page.Elements.size(); ++i) {
        const TPageElement& e = page.Elements[i];
        if (e.Form != form || form < 0)
            continue;
        const QString name = e.Attribute("name");
        const QString type = e.Attribute("type").toLower();
        if (e.Tag == QLatin1String("select")) {
            // Reset before the name and disabled tests: the options of a skipped select must not
            // overwrite the field of the select before it.
            selectField = -1;
            selectTaken = selectChosen = false;
            if (!name.isEmpty() && !e.HasAttribute("disabled")) {
                // The field is added now, to keep its place in document order, and filled by the
                // options that follow.
                fields.append({name, QString()});
                selectField = fields.size() - 1;
            }
            continue;
        }
        // Handled before the name test below, since options have no name of their own.
        if (e.Tag == QLatin1String("option")) {
            const bool selected = e.HasAttribute("selected");
            // The first option is taken provisionally and the first selected one replaces it. With
            // A, B selected and C selected, A is stored, then B, and C is ignored.
            if (selectField >= 0 && (!selectTaken || (selected && !selectChosen))) {
                fields[selectField].second =
                    e.HasAttribute("value") ? e.Attribute("value") : e.Text.trimmed();
                selectTaken = true;
                selectChosen = selected;
            }
            continue;
        }
        if (name.isEmpty() || e.HasAttribute("disabled"))
            continue;
        if (e.Tag == QLatin1String("textarea")) {
            fields.append({name, valueOf(i, e.Text)});
        } else if (e.Tag == QLatin1String("input")) {
            // An unchecked box sends nothing, and a checked one without a value sends "on", as
            // browsers do.
            if (type == QLatin1String("checkbox") || type == QLatin1String("radio")) {
                if (e.HasAttribute("checked"))
                    fields.append(
                        {name, e.HasAttribute("value") ? e.Attribute("value") : QStringLiteral("on")});
            } else if (type == QLatin1String("submit") || type == QLatin1String("image") ||
                       type == QLatin1String("button")) {
                // Of the submit and image inputs only the one pressed is sent. An input of type
                // button can start the submission but is never a field itself.
                if (i == submitter && type != QLatin1String("button"))
                    fields.append({name, e.Attribute("value")});
            } else if (type != QLatin1String("file") && type != QLatin1String("reset")) {
                fields.append({name, valueOf(i, e.Attribute("value"))});
            }
        } else if (e.Tag == QLatin1String("button") && i == submitter) {
            fields.append({name, e.Attribute("value")});
        }
    }
    QByteArray body;
    for (const auto& [name, value] : fields) {
        if (!body.isEmpty())
            body += '&';
        // Names and values are escaped before joining, so an "&" or "=" inside them cannot be
        // taken for a separator. The name "a b" with value "c&d" gives "a%20b=c%26d".
        body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    out.Body = body;
    return out;
}

QString ResolveWebAddress(const QUrl& base, const QString& href) {
    const QString trimmed = href.trimmed();
    const QUrl url = base.resolved(QUrl(trimmed));
    const QString scheme = url.scheme().toLower();
    // Drops script, mail and data links as well as addresses without a host. On a page with path
    // /a/b, the href "c" resolves to path /a/c.
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {};
    return url.toString(QUrl::FullyEncoded);
}

int VideoSiteKind(const QString& address) {
    // The first site is tested first, so an address holding prefixes of both kinds gives 1.
    for (const char* p : kFirstSitePrefixes)
        if (HoldsPrefix(address, p))
            return 1;
    for (const char* p : kOtherSitePrefixes)
        if (HoldsPrefix(address, p))
            return 2;
    return 0;
}

QList<TQualityChoice> DownloadChoices(const TPageScan& page, const QUrl& base) {
    static const QString marker = QStringLiteral("Download   (");
    QList<TQualityChoice> out;
    for (const TPageElement& e : page.Elements) {
        if (e.Tag != QLatin1String("a"))
            continue;
        const qsizetype at = e.Text.indexOf(marker);
        if (at < 0)
            continue;
        const QString address = ResolveWebAddress(base, e.Attribute("href"));
        if (address.isEmpty())
            continue;
        // "Download   (MP4, 720p)" leaves "MP4, 720p)" after the marker and "MP4, 720p" once the
        // bracket is cut. ExtensionFromCaption reads "MP4" from that.
        QString caption = e.Text.mid(at + marker.size()).trimmed();
        if (caption.endsWith(')'))
            caption.chop(1);
        out.append({caption.trimmed(), address});
    }
    return out;
}

QList<TQualityChoice> MarkedDownloadChoices(const TPageScan& page, const QUrl& base) {
    static const QString marker = QStringLiteral("? Download ");
    QList<TQualityChoice> out;
    const qsizetype n = page.Elements.size();
    for (qsizetype i = 0; i < n; ++i) {
        const TPageElement& e = page.Elements[i];
        if (e.Tag != QLatin1String("a"))
            continue;
        const qsizetype at = e.Text.indexOf(marker, 0, Qt::CaseInsensitive);
        if (at < 0)
            continue;
        const QString address = ResolveWebAddress(base, e.Attribute("href"));
        if (address.isEmpty())
            continue;
        const QString format = Upper(e.Text.mid(at + marker.size(), 3));
        // The quality is the first bold text after the link, before the next marked link.
        QString quality;
        // Stopping at the next marked link keeps a link without a quality from taking its
        // neighbour's. Bold text inside the link counts too, as it comes after the link in the
        // list. "? Download mp4" followed by a bold "hd" gives "MP4, HD"; without any bold text
        // the caption is "MP4, ".
        for (qsizetype k = i + 1; k < n; ++k) {
            const TPageElement& next = page.Elements[k];
            if (next.Tag == QLatin1String("a") && next.Text.contains(marker, Qt::CaseInsensitive))
                break;
            if (next.Tag == QLatin1String("b") || next.Tag == QLatin1String("strong")) {
                quality = Upper(next.Text.trimmed());
                break;
            }
        }
        out.append({format + QStringLiteral(", ") + quality, address});
    }
    return out;
}

QString VideoInformationLink(const TPageScan& page, const QUrl& base) {
    for (const TPageElement& e : page.Elements) {
        if (e.Tag != QLatin1String("a"))
            continue;
        const QString href = e.Attribute("href");
        if (href.contains(QLatin1String("www.youtube.com/get_video_info?"), Qt::CaseInsensitive)) {
            QString address = ResolveWebAddress(base, href);
            // A matching link that does not resolve is passed over and the search goes on.
            if (!address.isEmpty())
                return address;
        }
    }
    return {};
}

void InfoBlock(const TPageScan& page, const QUrl& base, QString& pictureAddress, QString& title) {
    // Cleared first, so every early return leaves both empty.
    pictureAddress.clear();
    title.clear();
    const qsizetype n = page.Elements.size();
    qsizetype i = 0;
    while (i < n && page.Elements[i].Attribute("id") != QLatin1String("info"))
        ++i;
    if (i == n)
        return;
    for (++i; i < n; ++i) {
        const TPageElement& e = page.Elements[i];
        // The class attribute is a list of words, so "m big" matches and "med" does not. The flat
        // list cannot tell whether the picture lies inside the block, only that it comes later.
        if (e.Tag == QLatin1String("img") &&
            e.Attribute("class").split(' ', Qt::SkipEmptyParts).contains(QLatin1String("m")))
            break;
    }
    if (i == n)
        return;
    pictureAddress = ResolveWebAddress(base, page.Elements[i].Attribute("src"));
    for (++i; i < n; ++i) {
        if (page.Elements[i].Tag == QLatin1String("a")) {
            title = page.Elements[i].Text.trimmed();
            break;
        }
    }
}

QString FileTitle(const QString& title) {
    // Cut before replacing, and one "_" stands for each character: "My clip: 1" becomes
    // "My_clip__1". No dot or path separator is left in the result.
    QString out = title.left(100);
    for (QChar& c : out)
        if (!IsAsciiAlnum(c))
            c = '_';
    return out;
}

QString ExtensionFromCaption(const QString& caption) {
    qsizetype end = caption.size();
    // The earlier of the two signs ends the extension, whichever it is. "3GP (small), new" gives
    // "3GP", with its case kept, while "MP 4" holds a blank and gives "flv".
    for (QChar stop : {QChar(','), QChar('(')}) {
        const qsizetype at = caption.indexOf(stop);
        if (at >= 0)
            end = std::min(end, at);
    }
    QString ext = caption.left(end).trimmed();
    if (ext.isEmpty() || ext.size() > 5 || !std::all_of(ext.begin(), ext.end(), IsAsciiAlnum))
        return QStringLiteral("flv");
    return ext;
}
