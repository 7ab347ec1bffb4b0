/*
 * Reads SubStation and SubRip files into cue lists sorted by start time. LoadSubtitleCues calls
 * ReadSubtitleFile, which decodes the bytes, splits them into lines and picks the parser by file
 * suffix. Both parsers take times from ParseCueTime, strip markup and separate a cue's text lines
 * with "\r\n", the separator DrawCues splits on. Cues with unreadable times are kept with -1
 * instead of being dropped, and ActiveCues passes over those whose start is negative.
 */
#include "subtitles/SubtitleReader.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <exception>
#include <map>

#include "subtitles/SubtitleText.h"

// Second family behind a script's own face, so glyphs that face lacks can come from here. SubRip
// cues use it alone.
const char* const kSubtitleFace = "Noto Sans CJK SC";

namespace {

// Bigger files are no subtitles; reading them whole would only cost memory.
constexpr qint64 kMaxFileBytes = qint64(64) * 1024 * 1024;

// What a cue takes over from its style. The values here apply when a style line leaves the field
// out or gives one that cannot be read.
struct TStyle {
    QFont Font;
    QRgb Color = qRgb(255, 255, 255);
    int Alignment = 2;
};

// The script's defaults, for cues whose style is not defined.
TStyle DefaultStyle() {
    TStyle s;
    s.Font.setFamilies({QStringLiteral("Arial"), QString::fromLatin1(kSubtitleFace)});
    s.Font.setPointSize(20);
    return s;
}

bool StartsWith(const QString& line, const char* key) {
    return line.startsWith(QLatin1String(key), Qt::CaseInsensitive);
}

// "[V4+ Styles]" -> "v4+ styles"; empty when the line opens no section.
QString SectionName(const QString& line) {
    const QString t = line.trimmed();
    // "[]" passes this test but gives an empty name, so it too opens no section.
    if (t.size() < 2 || !t.startsWith(u'[') || !t.endsWith(u']'))
        return {};
    return t.mid(1, t.size() - 2).trimmed().toLower();
}

// A "Format:" line's field names, in order, lower case.
QStringList FormatFields(const QString& line) {
    // Lower case matters: Value and the parsers look fields up by lower-case names. "Format: Name,
    // Fontname" gives "name" and "fontname".
    QStringList names = line.mid(line.indexOf(u':') + 1).split(u',');
    for (QString& n : names)
        n = n.trimmed().toLower();
    return names;
}

// A data line's values by field name; the last field takes the rest of the line, commas
// included.
std::map<QString, QString> FieldValues(const QString& line, const QStringList& format) {
    // With the fields start, end, text, the line "Dialogue: 1,2,Hi, you" gives text "Hi, you",
    // because the last field does not look for a comma. Values are stored untrimmed; Value trims
    // them on reading.
    const QString body = line.mid(line.indexOf(u':') + 1).trimmed();
    std::map<QString, QString> values;
    qsizetype from = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const bool last = i + 1 == format.size();
        const qsizetype comma = last ? -1 : body.indexOf(u',', from);
        values[format[i]] = comma < 0 ? body.mid(from) : body.mid(from, comma - from);
        // A line with too few commas ends here: the current field takes what is left and the later
        // ones stay absent from the map.
        if (comma < 0)
            break;
        from = comma + 1;
    }
    return values;
}

// An absent field and an empty one both come back as an empty string.
QString Value(const std::map<QString, QString>& values, const char* name) {
    const auto it = values.find(QLatin1String(name));
    return it == values.end() ? QString() : it->second.trimmed();
}

// "&H00BBGGRR" (hexadecimal, blue, green, red as the last six digits) or a decimal number,
// as scripts of the older format write it.
QRgb ParseColour(const QString& text) {
    QString t = text.trimmed();
    bool ok = false;
    quint64 v = 0;
    if (t.startsWith(QLatin1String("&H"), Qt::CaseInsensitive)) {
        t = t.mid(2);
        if (t.endsWith(u'&'))
            t.chop(1);
        // Digits beyond the last eight are dropped, so an overlong value still parses.
        v = t.right(8).toULongLong(&ok, 16);
    } else {
        v = t.toULongLong(&ok, 10);
    }
    if (!ok)
        return qRgb(255, 255, 255);
    // Red sits in the lowest byte: "&H0000FFFF" has red 255, green 255 and blue 0, which is
    // yellow, and decimal 65535 gives the same. The byte above blue is ignored.
    return qRgb(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

// Style flags are -1 for on; any other non-zero number is read as on too.
bool Flag(const QString& text) {
    bool ok = false;
    const int v = text.toInt(&ok);
    return ok && v != 0;
}

TStyle ParseStyle(const std::map<QString, QString>& v) {
    // Starting from the defaults means a style line only has to carry the fields it changes.
    TStyle s = DefaultStyle();
    const QString face = Value(v, "fontname");
    if (!face.isEmpty())
        s.Font.setFamilies({face, QString::fromLatin1(kSubtitleFace)});
    bool ok = false;
    const double size = Value(v, "fontsize").toDouble(&ok);
    if (ok && std::isfinite(size))
        s.Font.setPointSize(int(std::clamp(std::round(size), 1.0, 2000.0)));
    if (v.count(QStringLiteral("primarycolour")))
        s.Color = ParseColour(Value(v, "primarycolour"));
    s.Font.setBold(Flag(Value(v, "bold")));
    s.Font.setItalic(Flag(Value(v, "italic")));
    s.Font.setUnderline(Flag(Value(v, "underline")));
    const int alignment = Value(v, "alignment").toInt(&ok);
    if (ok)
        s.Alignment = alignment;
    return s;
}

const QStringList& DefaultStyleFormat() {
    // Column order assumed until the section's own "Format:" line replaces it. It is split once
    // and then shared by later calls.
    static const QStringList f = FormatFields(
        QStringLiteral("Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
                       "BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, "
                       "BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding"));
    return f;
}

const QStringList& DefaultEventFormat() {
    static const QStringList f = FormatFields(
        QStringLiteral("Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text"));
    return f;
}

bool IsNumberLine(const QString& line) {
    const QString t = line.trimmed();
    // A counter has one to nine digits. A longer run of digits is taken as text.
    if (t.isEmpty() || t.size() > 9)
        return false;
    return std::all_of(t.begin(), t.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// SubRip's markup: <i>, <b>, <u>, <s>, <font ...> and their ends, and "{\...}" blocks.
QString StripSubRipTags(const QString& text) {
    static const char* const kTags[] = {"i", "b", "u", "s", "font"};
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'<') {
            const qsizetype close = text.indexOf(u'>', i + 1);
            if (close > 0) {
                QString name = text.mid(i + 1, close - i - 1).trimmed().toLower();
                if (name.startsWith(u'/'))
                    name = name.mid(1).trimmed();
                // Cuts off attributes: "font color=red" is compared as "font". A name not in the
                // list keeps its brackets and stays in the text, as does a "<" with no ">" after
                // it.
                name = name.section(u' ', 0, 0);
                if (std::any_of(std::begin(kTags), std::end(kTags),
                                [&](const char* t) { return name == QLatin1String(t); })) {
                    // The loop's own increment then steps past the closing bracket.
                    i = close;
                    continue;
                }
            }
        } else if (c == u'{' && i + 1 < text.size() && text[i + 1] == u'\\') {
            const qsizetype close = text.indexOf(u'}', i + 1);
            if (close > 0) {
                i = close;
                continue;
            }
        }
        out += c;
    }
    return out;
}

void SortByStart(TSubtitleCueList& cues) {
    // The sort must be stable: cues with the same start keep their file order, which is the order
    // DrawCues stacks them in. ActiveCues searches by halves and relies on this sorting.
    std::stable_sort(cues.begin(), cues.end(),
                     [](const TSubtitleCue& a, const TSubtitleCue& b) { return a.StartUs < b.StartUs; });
}

} // namespace

// Reads "h:mm:ss.ff" into microseconds, or gives -1. "0:01:02.50" is 0 + 60,000,000 + 2,500,000 =
// 62,500,000. The fraction must follow a point, so ParseSubRip swaps its commas first. Minutes and
// seconds may exceed 59 and are simply added up.
qint64 ParseCueTime(QStringView text) {
    const QStringView t = text.trimmed();
    // A bare "0:00:01" has seven characters and is refused.
    if (t.size() <= 7)
        return -1;
    const QList<QStringView> parts = t.split(u':');
    if (parts.size() != 3)
        return -1;
    const double weights[3] = {3600.0 * 1000000, 60.0 * 1000000, 1000000};
    qint64 us = 0;
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        const double v = parts[i].toDouble(&ok);
        // Ten million hours is no subtitle time; the bound also keeps the sum in range.
        if (!ok || !std::isfinite(v) || v < 0 || v > 1e7)
            return -1;
        us += std::llround(v * weights[i]);
    }
    return us;
}

// Turns a dialogue text into plain lines: "{\i1}One\NTwo" becomes "One" and "Two" with "\r\n"
// between them. The drawing state carries over from one block to the next, so in "{\p1}m 0
// 0{\p0}Hi" the drawing commands are dropped and "Hi" remains.
QString StripOverrideTags(QStringView text) {
    QString out;
    out.reserve(text.size());
    bool drawing = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'{') {
            const qsizetype close = text.indexOf(u'}', i + 1);
            if (close >= 0) {
                // "\p1" starts a drawing, "\p0" ends it; "\pos" and "\pbo" are other tags.
                const QStringView block = text.mid(i + 1, close - i - 1);
                // Goes through the whole block, so when it holds several such tags the last one
                // with a number decides.
                for (qsizetype p = block.indexOf(u"\\p"); p >= 0; p = block.indexOf(u"\\p", p + 2)) {
                    qsizetype d = p + 2;
                    while (d < block.size() && block[d] >= u'0' && block[d] <= u'9')
                        ++d;
                    // No digits after "\p" means a longer tag name such as "\pos", which leaves
                    // the drawing state alone.
                    if (d > p + 2)
                        drawing = block.mid(p + 2, d - p - 2).toInt() > 0;
                }
                i = close;
                continue;
            }
            // An unclosed brace is text.
        }
        if (drawing)
            continue;
        // Only "\N", "\n" and "\h" are replaced. A backslash before another character stays in the
        // text.
        if (c == u'\\' && i + 1 < text.size()) {
            const QChar d = text[i + 1];
            if (d == u'N' || d == u'n') {
                out += QLatin1String("\r\n");
                ++i;
                continue;
            }
            if (d == u'h') {
                out += u' ';
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// False means the lines do not look like a script at all. A script with a proper head but no
// dialogue gives true and an empty list, unlike ParseSubRip.
bool ParseSubStation(const QStringList& lines, TSubtitleCueList& cues) {
    cues.clear();
    const auto first =
        std::find_if(lines.begin(), lines.end(), [](const QString& l) { return !l.trimmed().isEmpty(); });
    const bool headed = first != lines.end() && SectionName(*first) == QLatin1String("script info");
    // A script whose head was lost still has its events.
    const bool hasEvents = std::any_of(lines.begin(), lines.end(), [](const QString& l) {
        return SectionName(l) == QLatin1String("events");
    });
    if (!headed && !hasEvents)
        return false;

    enum { None, Info, Styles, Events } section = headed ? Info : None;
    int playResY = 0;
    QStringList styleFormat = DefaultStyleFormat();
    QStringList eventFormat = DefaultEventFormat();
    std::map<QString, TStyle> styles;
    std::vector<QString> cueStyles; // each cue's style name, resolved once every style is known
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        const QString name = SectionName(line);
        // Section lines are recognised before the switch, whatever section is open. The " styles"
        // ending covers both "[V4 Styles]" and "[V4+ Styles]".
        if (!name.isEmpty()) {
            if (name == QLatin1String("script info"))
                section = Info;
            else if (name.endsWith(QLatin1String(" styles")))
                section = Styles;
            else if (name == QLatin1String("events"))
                section = Events;
            else
                section = None; // fonts, graphics
            continue;
        }
        switch (section) {
        case Info:
            if (StartsWith(line, "PlayResY:")) {
                bool ok = false;
                // "PlayResY:" is nine characters long. A value that is missing, unreadable or not
                // positive becomes 0, for which CueLineHeight falls back to its share of the frame
                // height.
                const int v = line.mid(9).trimmed().toInt(&ok);
                playResY = ok && v > 0 ? v : 0;
            }
            break;
        case Styles:
            if (StartsWith(line, "Format:")) {
                styleFormat = FormatFields(line);
            } else if (StartsWith(line, "Style:")) {
                const auto values = FieldValues(line, styleFormat);
                QString styleName = Value(values, "name");
                // The star is dropped here and from the cue's style name below, so "*Default" and
                // "Default" meet. A later style of the same name replaces the earlier one.
                if (styleName.startsWith(u'*'))
                    styleName.remove(0, 1);
                styles[styleName] = ParseStyle(values);
            }
            break;
        case Events:
            if (StartsWith(line, "Format:")) {
                // Applies to the dialogue lines after it; those already read keep the order they
                // were read with.
                eventFormat = FormatFields(line);
            } else if (StartsWith(line, "Dialogue:")) {
                const auto values = FieldValues(line, eventFormat);
                TSubtitleCue cue;
                cue.StartUs = ParseCueTime(Value(values, "start"));
                cue.EndUs = ParseCueTime(Value(values, "end"));
                cue.Style = Value(values, "style");
                if (cue.Style.startsWith(u'*'))
                    cue.Style.remove(0, 1);
                cue.PlayResY = playResY;
                // Looked up directly because Value would trim it, and spaces at the start of the
                // text are kept.
                const auto text = values.find(QStringLiteral("text"));
                if (text != values.end())
                    cue.Text = StripOverrideTags(text->second);
                cues.push_back(std::move(cue));
            }
            break;
        case None:
            break;
        }
    }
    const TStyle fallback = DefaultStyle();
    // Styles are resolved only after the last line, so the events may come before the styles
    // section. An exact name wins over one that differs in case, and a cue with neither gets the
    // default style.
    for (TSubtitleCue& cue : cues) {
        auto it = styles.find(cue.Style);
        if (it == styles.end())
            it = std::find_if(styles.begin(), styles.end(), [&](const auto& s) {
                return s.first.compare(cue.Style, Qt::CaseInsensitive) == 0;
            });
        const TStyle& style = it == styles.end() ? fallback : it->second;
        cue.Font = style.Font;
        cue.Color = style.Color;
        cue.Alignment = style.Alignment;
    }
    SortByStart(cues);
    return true;
}

// Looks for time lines and collects the text under each one; counters are skipped and never read
// as numbers. False when no time line was found.
bool ParseSubRip(const QStringList& lines, TSubtitleCueList& cues) {
    cues.clear();
    QFont font;
    font.setFamilies({QString::fromLatin1(kSubtitleFace)});
    font.setPointSize(20);
    const qsizetype n = lines.size();
    // A cue ends at a line that starts the next one: a time line, or a counter before one.
    auto startsCue = [&](qsizetype i) {
        // A number counts as the next cue's counter only right before a time line, so a spoken
        // line such as "1984" stays in the text.
        return lines[i].contains(QLatin1String("-->")) ||
               (IsNumberLine(lines[i]) && i + 1 < n && lines[i + 1].contains(QLatin1String("-->")));
    };
    qsizetype i = 0;
    while (i < n) {
        if (!lines[i].contains(QLatin1String("-->"))) {
            ++i; // counters, blank lines, stray text
            continue;
        }
        QString times = lines[i];
        // "00:00:01,500 --> 00:00:04,000" gives 1,500,000 and 4,000,000 once the commas are
        // points.
        times.replace(u',', u'.');
        const qsizetype arrow = times.indexOf(QLatin1String("-->"));
        TSubtitleCue cue;
        cue.StartUs = ParseCueTime(QStringView(times).left(arrow));
        // Players' position marks may follow the end time ("X1:100 X2:...").
        cue.EndUs = ParseCueTime(times.mid(arrow + 3).trimmed().section(u' ', 0, 0));
        cue.Font = font;
        cue.Color = qRgb(255, 255, 255);
        ++i;
        QStringList text;
        for (; i < n && !startsCue(i); ++i) {
            if (lines[i].trimmed().isEmpty()) {
                // A blank line ends the cue unless more of its text follows.
                qsizetype k = i;
                // Looks past the whole run of blank lines. If a cue or the end of the file
                // follows, reading resumes there; if more text follows, the blank lines stay in
                // the cue as empty lines.
                while (k < n && lines[k].trimmed().isEmpty())
                    ++k;
                if (k == n || startsCue(k)) {
                    i = k;
                    break;
                }
            }
            text << StripSubRipTags(lines[i]);
        }
        cue.Text = text.join(QLatin1String("\r\n"));
        cues.push_back(std::move(cue));
    }
    SortByStart(cues);
    return !cues.empty();
}

bool ReadSubtitleFile(const QString& path, TSubtitleCueList& cues) {
    cues.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileBytes)
        return false;
    // One byte more than the limit is asked for, so a file that grew after the size check is still
    // noticed.
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    if (bytes.size() > kMaxFileBytes)
        return false;
    const QStringList lines = SplitSubtitleLines(DecodeSubtitleBytes(bytes));
    if (lines.isEmpty())
        return false;
    // The suffix alone decides: "srt" in either case means SubRip, and anything else is read as
    // SubStation.
    if (QFileInfo(path).suffix().compare(QLatin1String("srt"), Qt::CaseInsensitive) == 0)
        return ParseSubRip(lines, cues);
    return ParseSubStation(lines, cues);
}

// Parses into a new list and hands it over at the end, so the task holds a list afterwards even on
// failure, when it is empty. The previous list is destroyed by the handover, so no other thread
// may be reading it then.
bool LoadSubtitleCues(TTask& task, const QString& path) {
    auto cues = std::make_unique<TSubtitleCueList>();
    bool ok = false;
    try {
        ok = ReadSubtitleFile(path, *cues);
    } catch (const std::exception&) {
        ok = false; // out of memory on a huge file: no cues rather than an end of the program
    }
    // An exception can leave some cues already parsed; a failed load must not show half a script.
    if (!ok)
        cues->clear();
    task.SubtitleCues = std::move(cues);
    // The cursor is an index into the old list and means nothing in the new one.
    task.CueCursor = 0;
    return ok;
}
