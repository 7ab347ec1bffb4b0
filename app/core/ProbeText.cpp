/*
 * Cuts times, sizes and stream entries out of a decoder's description by searching for fixed
 * markers such as "Stream #" and "bitrate: "; no state is kept between calls.
 * ParseStreamDescriptions goes from marker to marker and lets StreamName and AudioDetail build the
 * readable part of each entry. The stream number is put last, after a comma, and EntryStreamNumber
 * reads it back from there, so the two must keep to one form. Lines are taken to end at '\r'.
 */
#include "core/ProbeText.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

QString FormatHms(qint64 us) {
    // Integer division drops the fraction: 3725900000 us is 3725 s, shown as "01:02:05". Hours are
    // not wrapped at 24.
    const qint64 s = us / 1000000;
    return QString::asprintf("%.2d:%.2d:%.2d", int(s / 3600), int((s / 60) % 60), int(s % 60));
}

qint64 ParseDurationText(const QString& text) {
    // "1:02:03" has seven characters and is refused; "01:02:03" has eight and passes.
    if (text.size() <= 7)
        return -1;
    const QStringList parts = text.split(':');
    if (parts.size() != 3)
        return -1;
    qint64 seconds = 0;
    const int weights[3] = {3600, 60, 1};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        const double v = parts[i].trimmed().toDouble(&ok);
        if (!ok)
            return -1;
        // Rounding comes before weighting, so the result is whole seconds: "00:01:02.600" gives 0
        // + 60 + 3 = 63 s.
        seconds += std::llround(v) * weights[i];
    }
    return seconds * 1000000;
}

QString TextAfter(const QString& text, const QString& key, const QString& stops, int maxLength) {
    const int at = text.indexOf(key);
    if (at < 0)
        return {};
    // The value is cut to maxLength before the stop characters are looked for, so a text without a
    // stop still ends there.
    QString value = text.mid(at + key.size(), maxLength);
    for (int i = 0; i < value.size(); ++i)
        if (stops.contains(value[i]))
            return value.left(i);
    return value;
}

QString SizeTextFromInfo(const QString& info) {
    QString size = TextAfter(info, QStringLiteral("File Size: "), QStringLiteral("\r"));
    const int dot = size.indexOf('.');
    // Takes out the dot and the two characters after it, which relies on sizes written with two
    // decimals.
    if (dot >= 0)
        size.remove(dot, 3);
    return size.toUpper();
}

QString BitrateTextFromInfo(const QString& info) {
    QString rate = TextAfter(info, QStringLiteral("bitrate: "), QStringLiteral(",\r"));
    // The blank before the unit is left to trimmed(). "N/A" is shorter than four characters and so
    // becomes empty.
    rate.chop(4); // " kb/s"
    return rate.trimmed();
}

namespace {

struct TLanguageName {
    const char* code;
    const char* name;
};
const TLanguageName kLanguages[] = {
    {"en", "English"}, {"fr", "French"},    {"es", "Spanish"},  {"de", "German"},     {"da", "Danish"},
    {"fi", "Finnish"}, {"it", "Italian"},   {"ja", "Japanese"}, {"pt", "Portuguese"}, {"ru", "Russian"},
    {"ar", "Arabic"},  {"no", "Norwegian"}, {"tr", "Turkish"},  {"zh", "Chinese"},    {"ko", "Korean"},
};

// The stream's shown name: its language code, else a title found further on, then the
// language code's English name.
QString StreamName(const QString& language, const QString& rest) {
    // "und" (undetermined) names no language.
    QString name = language == QLatin1String("und") ? QString() : language;
    const int title = rest.indexOf(QStringLiteral("title"));
    if (title >= 0 && name.isEmpty()) {
        // The search starts behind the five letters of "title", at the colon that parts the key
        // from its text.
        const int colon = rest.indexOf(':', title + 5);
        if (colon >= 0) {
            int end = rest.indexOf('\r', colon + 1);
            name = rest.mid(colon + 1, end < 0 ? -1 : end - colon - 1).trimmed();
        }
    }
    // Two letters are enough to match longer codes: "eng" finds "en" and becomes "English". A name
    // without a match is returned as it stands.
    const QString two = name.left(2);
    for (const TLanguageName& l : kLanguages)
        if (two == QLatin1String(l.code))
            return QString::fromLatin1(l.name);
    return name;
}

} // namespace

namespace {

// Splits at the commas outside parentheses and brackets.
QStringList TopLevelFields(const QString& text) {
    QStringList fields;
    // depth does not fall below 0, so a stray closing bracket cannot hide the commas after it.
    int depth = 0, start = 0;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == '(' || c == '[')
            ++depth;
        else if ((c == ')' || c == ']') && depth > 0)
            --depth;
        else if (c == ',' && depth == 0) {
            fields << text.mid(start, i - start).trimmed();
            start = i + 1;
        }
    }
    // The last field has no comma behind it. An empty text therefore gives one empty field, not an
    // empty list.
    fields << text.mid(start).trimmed();
    return fields;
}

// " aac, 48000 Hz, stereo" from "aac (LC) (mp4a / 0x6134706D), 48000 Hz, stereo, fltp, 128 kb/s":
// the codec without its profile and tag, the rate and the channels, which tell tracks apart.
QString AudioDetail(const QString& description) {
    const QStringList fields = TopLevelFields(description);
    QString codec = fields.value(0);
    const int cut = codec.indexOf(QRegularExpression(QStringLiteral("[ (\\[]")));
    if (cut > 0)
        codec = codec.left(cut);
    QString detail = QLatin1Char(' ') + codec;
    // The rate is found by its " Hz" ending rather than by its place; the field right after it is
    // taken as the channels.
    for (int i = 1; i < fields.size(); ++i) {
        if (!fields[i].endsWith(QLatin1String(" Hz")))
            continue;
        detail += QStringLiteral(", ") + fields[i];
        if (i + 1 < fields.size() && !fields[i + 1].isEmpty())
            detail += QStringLiteral(", ") + fields[i + 1];
        break;
    }
    return detail;
}

} // namespace

void ParseStreamDescriptions(const QString& info, QStringList& audio, QStringList& subtitles) {
    audio.clear();
    subtitles.clear();
    const QString marker = QStringLiteral("Stream #");
    int defaultNumber = 1;
    QString rest = info;
    // Each pass cuts rest behind the marker it found, so the text shrinks and the loop ends.
    for (int at; (at = rest.indexOf(marker)) >= 0;) {
        rest = rest.mid(at + marker.size());
        // Every digit counts: a file may have ten streams or more.
        int digits = 0;
        // At most nine digits are taken, which keeps toInt within an int.
        while (digits < rest.size() && digits < 9 && rest[digits] >= u'0' && rest[digits] <= u'9')
            ++digits;
        const int number = digits > 0 ? rest.left(digits).toInt() : 1;
        // Containers that show stream ids write "#1[0x2](eng)": the language follows the id.
        int open = std::max(digits, 1);
        // For "1[0x2](eng)" the bracket closes at 5, so open becomes 6, where "(" starts the
        // language.
        if (rest.size() > open && rest[open] == '[') {
            const int close = rest.indexOf(']', open + 1);
            if (close > 0)
                open = close + 1;
        }
        QString language;
        if (rest.size() > open && rest[open] == '(') {
            const int close = rest.indexOf(')', open + 1);
            if (close > 0)
                language = rest.mid(open + 1, close - open - 1);
        }
        const int colon = rest.indexOf(QStringLiteral(": "));
        // A stream line without ": " ends the reading; the entries found so far are kept.
        if (colon < 0)
            break;
        rest = rest.mid(colon + 2);
        const QString kind = rest.left(rest.indexOf(':'));
        if (kind == QLatin1String("Audio")) {
            // The search stops at the next stream's marker, so another stream's "default" is not
            // counted; after the last marker, left(-1) gives the whole text. With several defaults
            // the last one counts.
            if (rest.left(rest.indexOf(marker)).contains(QStringLiteral("default")))
                defaultNumber = number;
            // Six characters are "Audio:"; the nine cut below are "Subtitle:".
            rest = rest.mid(6);
            const int lineEnd = rest.indexOf('\r');
            const QString detail = AudioDetail(rest.left(lineEnd));
            QString name = StreamName(language, rest);
            if (name.isEmpty())
                name = QStringLiteral(" ");
            audio << name + detail + ',' + QString::number(number);
        } else if (kind == QLatin1String("Subtitle")) {
            rest = rest.mid(9);
            QString name = StreamName(language, rest);
            if (name.isEmpty())
                name = QStringLiteral("Default");
            subtitles << name + ',' + QString::number(number);
        }
    }
    // A default stream that is not the first of the file goes first; a number past the list
    // (streams of other kinds before it) has no entry to move.
    if (defaultNumber > 1 && defaultNumber - 1 < audio.size())
        audio.move(defaultNumber - 1, 0);
}

int EntryStreamNumber(const QString& entry, int fallback) {
    const QString e = entry.trimmed();
    // The comma is tried first because the detail before the number holds blanks of its own.
    int cut = e.lastIndexOf(QLatin1Char(','));
    if (cut < 0)
        cut = e.lastIndexOf(QLatin1Char(' '));
    if (cut < 0)
        return fallback;
    // DVD entries pad the index after a blank ("…,2ch,1          1"): the last word counts.
    const QString tail = e.mid(cut + 1).trimmed();
    bool ok = false;
    // Without a blank, lastIndexOf gives -1 and the whole tail is read, as in "103".
    const int n = tail.mid(tail.lastIndexOf(QLatin1Char(' ')) + 1).toInt(&ok);
    return ok && n >= 0 ? n : fallback;
}

bool IsSinglePicture(const QString& info, qint64 fileDurationUs) {
    const qsizetype at = info.indexOf(QLatin1String("Duration:"));
    // Ten characters are "Duration:" and its blank, the next twelve the time itself.
    if (at >= 0 && info.mid(at + 10, 12) == QLatin1String("00:00:00.040"))
        return true;
    // A stated length of 0 counts as a picture, a negative one does not.
    return fileDurationUs >= 0 && fileDurationUs <= kSinglePictureUs;
}
