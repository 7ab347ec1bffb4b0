/*
 * Turns the raw bytes of a subtitle file into text and cuts that text into lines.
 * DecodeSubtitleBytes goes from the surest evidence to the weakest: a byte order mark, then a
 * UTF-8 reading without errors, then a code page, which LegacyEncodingFor picks from the language
 * when the caller names none. The functions share no changing state and can be called in any
 * order.
 */
#include "subtitles/SubtitleText.h"

#include <QStringDecoder>

namespace {

struct TLegacyEncoding {
    const char* languages; // blank-separated ISO 639-1 codes
    const char* encoding;
};

// The ANSI code pages that desktop systems used per script.
const TLegacyEncoding kLegacy[] = {
    {"ja", "Shift_JIS"},
    {"ko", "windows-949"},
    {"th", "windows-874"},
    {"vi", "windows-1258"},
    {"ru uk be bg sr mk kk ky tt mn", "windows-1251"},
    {"pl cs sk hu sl hr ro sq bs", "windows-1250"},
    {"el", "windows-1253"},
    {"tr az", "windows-1254"},
    {"he yi", "windows-1255"},
    {"ar fa ur", "windows-1256"},
    {"lt lv et", "windows-1257"},
};

QString Decode(const QByteArray& bytes, QStringConverter::Encoding encoding) {
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    return decoder.decode(bytes);
}

} // namespace

QByteArray LegacyEncodingFor(const QLocale& locale) {
    const QString name = locale.name(); // "zh_CN"
    const QString language = name.section(QLatin1Char('_'), 0, 0);
    if (language == QLatin1String("zh")) {
        const QString territory = name.section(QLatin1Char('_'), 1, 1);
        // name() carries no script, so a Traditional Chinese locale outside these three
        // territories is recognised by script() alone.
        const bool traditional = territory == QLatin1String("TW") || territory == QLatin1String("HK") ||
                                 territory == QLatin1String("MO") ||
                                 locale.script() == QLocale::TraditionalHanScript;
        return traditional ? QByteArrayLiteral("Big5") : QByteArrayLiteral("GB18030");
    }
    for (const TLegacyEncoding& l : kLegacy)
        if (QString::fromLatin1(l.languages).split(QLatin1Char(' ')).contains(language))
            return l.encoding;
    return QByteArrayLiteral("windows-1252");
}

QString DecodeSubtitleBytes(const QByteArray& bytes, const QByteArray& legacyEncoding) {
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return Decode(bytes.mid(3), QStringConverter::Utf8);
    if (bytes.startsWith("\xFF\xFE"))
        return Decode(bytes.mid(2), QStringConverter::Utf16LE);
    if (bytes.startsWith("\xFE\xFF"))
        return Decode(bytes.mid(2), QStringConverter::Utf16BE);

    // Stateless makes a character cut off at the end of the bytes an error, so it counts against
    // UTF-8 too.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // The QString type matters: decode() returns a lazy object that converts only when it becomes
    // a string, and hasError() must be asked after that.
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    const QByteArray name = legacyEncoding.isEmpty() ? LegacyEncodingFor(QLocale::system()) : legacyEncoding;
    QStringDecoder legacy(name.constData(), QStringConverter::Flag::Stateless);
    if (!legacy.isValid())
        return text; // no such converter here: the UTF-8 reading with its replacement marks
    return legacy.decode(bytes);
}

QStringList SplitSubtitleLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.mid(start, i - start));
        // Takes CR LF as one end: in "a\r\nb" the CR at 1 moves start to 3, so no empty line
        // appears between a and b.
        if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}
