/*
 * Turns the bytes of a settings file into a list of lines and back, and finds, changes and erases
 * sections and keys in that list. Each line keeps its raw bytes beside the decoded kind, name and
 * value: searches use the decoded parts, while Serialize writes the raw ones, so comments and
 * spacing on untouched lines survive. A section is simply the run of lines from its header to the
 * next header. SetKey builds new lines through the same parser, which keeps both forms in step.
 */
#include "IniText.h"

#include <climits>

namespace platform::ini {

namespace {

// Takes off one pair of equal quotes. The size test stops a single quote character from counting
// as both ends.
QString Unquote(const QString& v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.mid(1, v.size() - 2);
    return v;
}

TIniLine ParseLine(const QByteArray& raw, bool first) {
    TIniLine line;
    line.raw = raw;
    QByteArray bytes = raw;
    // The mark is taken off the decoded copy only; raw keeps it, so Serialize writes it back.
    if (first && bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    const QString text = QString::fromUtf8(bytes).trimmed();
    if (text.isEmpty() || text.startsWith(';'))
        return line;
    if (text.startsWith('[')) {
        const qsizetype close = text.indexOf(']');
        if (close > 0) {
            line.kind = TIniLine::Section;
            line.name = text.mid(1, close - 1).trimmed();
        }
        // A bracket that is never closed ends here too, so such a line is not tried as a key even
        // when it contains "=".
        return line;
    }
    const qsizetype eq = text.indexOf('=');
    // The first "=" splits the line: a=b=c is key a with value b=c. A line that starts with "="
    // has no name and is no key.
    if (eq > 0) {
        line.kind = TIniLine::Key;
        line.name = text.left(eq).trimmed();
        line.value = Unquote(text.mid(eq + 1).trimmed());
    }
    return line;
}

bool Same(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Index of the first section header named section, or -1.
qsizetype FindSection(const TIniText& ini, const QString& section) {
    for (size_t i = 0; i < ini.lines.size(); ++i)
        if (ini.lines[i].kind == TIniLine::Section && Same(ini.lines[i].name, section))
            return qsizetype(i);
    return -1;
}

// One past the last line belonging to the section whose header is at index head.
qsizetype SectionEnd(const TIniText& ini, qsizetype head) {
    qsizetype i = head + 1;
    while (i < qsizetype(ini.lines.size()) && ini.lines[i].kind != TIniLine::Section)
        ++i;
    return i;
}

qsizetype FindKey(const TIniText& ini, qsizetype head, const QString& key) {
    const qsizetype end = SectionEnd(ini, head);
    for (qsizetype i = head + 1; i < end; ++i)
        if (ini.lines[i].kind == TIniLine::Key && Same(ini.lines[i].name, key))
            return i;
    return -1;
}

// A line break inside a name or value would start lines of its own in the file.
QString OneLine(QString s) {
    // The pair is replaced first, so that it becomes one blank and not two.
    s.replace(QLatin1String("\r\n"), QLatin1String(" "));
    s.replace('\r', ' ');
    s.replace('\n', ' ');
    return s;
}

TIniLine MakeLine(const QString& text) {
    return ParseLine(text.toUtf8(), false);
}

} // namespace

TIniText Parse(const QByteArray& data) {
    TIniText ini;
    if (data.isEmpty())
        return ini;
    // The first line break decides the ending that Serialize puts between all lines.
    const qsizetype firstLf = data.indexOf('\n');
    if (firstLf > 0 && data.at(firstLf - 1) == '\r')
        ini.eol = "\r\n";
    // Recorded separately because "a" and "a" with a line feed both parse to one line.
    ini.endsWithEol = data.endsWith('\n');
    qsizetype pos = 0;
    while (pos < data.size()) {
        qsizetype lf = data.indexOf('\n', pos);
        qsizetype end = lf < 0 ? data.size() : lf;
        qsizetype stop = end;
        // The carriage return is cut off only where Serialize adds it again; otherwise it stays
        // part of raw.
        if (ini.eol == "\r\n" && lf >= 0 && stop > pos && data.at(stop - 1) == '\r')
            --stop;
        ini.lines.push_back(ParseLine(data.mid(pos, stop - pos), ini.lines.empty()));
        pos = end + 1;
    }
    return ini;
}

QByteArray Serialize(const TIniText& ini) {
    QByteArray out;
    for (size_t i = 0; i < ini.lines.size(); ++i) {
        out += ini.lines[i].raw;
        if (i + 1 < ini.lines.size() || ini.endsWithEol)
            out += ini.eol;
    }
    return out;
}

bool Lookup(const TIniText& ini, const QString& section, const QString& key, QString& value) {
    const qsizetype head = FindSection(ini, section);
    if (head < 0)
        return false;
    const qsizetype k = FindKey(ini, head, key);
    if (k < 0)
        return false;
    value = ini.lines[k].value;
    return true;
}

QStringList Sections(const TIniText& ini) {
    QStringList out;
    // A repeated header is left out, in any letter case, since FindSection reaches only the first
    // one.
    for (const TIniLine& line : ini.lines)
        if (line.kind == TIniLine::Section && !out.contains(line.name, Qt::CaseInsensitive))
            out << line.name;
    return out;
}

QStringList Keys(const TIniText& ini, const QString& section) {
    QStringList out;
    const qsizetype head = FindSection(ini, section);
    if (head < 0)
        return out;
    const qsizetype end = SectionEnd(ini, head);
    for (qsizetype i = head + 1; i < end; ++i)
        if (ini.lines[i].kind == TIniLine::Key && !out.contains(ini.lines[i].name, Qt::CaseInsensitive))
            out << ini.lines[i].name;
    return out;
}

bool EraseSection(TIniText& ini, const QString& section) {
    const qsizetype head = FindSection(ini, section);
    if (head < 0)
        return false;
    // Comments and blank lines up to the next header go too. If a later section has the same name,
    // searches find that one from now on.
    ini.lines.erase(ini.lines.begin() + head, ini.lines.begin() + SectionEnd(ini, head));
    return true;
}

bool EraseKey(TIniText& ini, const QString& section, const QString& key) {
    const qsizetype head = FindSection(ini, section);
    const qsizetype k = head < 0 ? -1 : FindKey(ini, head, key);
    if (k < 0)
        return false;
    ini.lines.erase(ini.lines.begin() + k);
    return true;
}

// Reads a sign and the digits after it, ignoring what follows: "-0x10" gives -16, and "0x" gives 0
// because no hex digit comes after the x. Without a digit it returns false and leaves result
// unchanged.
bool ParseProfileInt(const QString& text, int& result) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    // Also gives -1 past the end, so the look-ahead for a hex prefix and the loop below need no
    // length check of their own.
    auto digit = [&](qsizetype at, int base) {
        if (at >= text.size())
            return -1;
        const ushort c = text[at].unicode();
        if (c >= '0' && c <= '9')
            return int(c - '0');
        if (base == 16 && c >= 'a' && c <= 'f')
            return int(c - 'a' + 10);
        if (base == 16 && c >= 'A' && c <= 'F')
            return int(c - 'A' + 10);
        return -1;
    };
    int base = 10;
    if (digit(i, 10) == 0 && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        digit(i + 2, 16) >= 0) {
        base = 16;
        i += 2;
    }
    long long acc = 0;
    bool any = false;
    for (int d; (d = digit(i, base)) >= 0; ++i) {
        any = true;
        // Growth stops once acc exceeds INT_MAX + 1, which keeps it far from overflow while the
        // remaining digits are still consumed. 2147483648 itself must fit, as its negative is
        // INT_MIN; 99999999999 stops at 9999999999 and is then cut to INT_MAX.
        if (acc <= (long long)INT_MAX + 1)
            acc = acc * base + d;
    }
    if (!any)
        return false;
    if (negative)
        acc = -acc;
    if (acc > INT_MAX)
        acc = INT_MAX;
    if (acc < INT_MIN)
        acc = INT_MIN;
    result = int(acc);
    return true;
}

// Sets one key in the loaded text, creating its section or the key as needed.
void SetKey(TIniText& ini, const QString& section, const QString& key, const QString& value) {
    // Trimmed as ParseLine trims names; otherwise a name with outer blanks would not match its own
    // line and would be added anew at each write.
    const QString sect = OneLine(section).trimmed();
    const QString name = OneLine(key).trimmed();
    const QString val = OneLine(value);
    qsizetype head = FindSection(ini, sect);
    if (head < 0) {
        // One blank line sets the new section off, unless the text is empty or already ends in a
        // blank line.
        if (!ini.lines.empty() && !ini.lines.back().raw.trimmed().isEmpty())
            ini.lines.push_back(MakeLine(QString()));
        ini.lines.push_back(MakeLine('[' + sect + ']'));
        ini.lines.push_back(MakeLine(name + '=' + val));
        ini.endsWithEol = true;
        return;
    }
    const qsizetype k = FindKey(ini, head, name);
    if (k >= 0) {
        // The name keeps the spelling it has in the file. Parsing the new line also unquotes the
        // value, so a lookup gives the same before and after a reload.
        TIniLine line = MakeLine(ini.lines[k].name + '=' + val);
        if (k == 0 && ini.lines[0].raw.startsWith("\xEF\xBB\xBF"))
            line.raw.prepend("\xEF\xBB\xBF");
        ini.lines[k] = line;
        return;
    }
    // New key after the section's last non-blank line, so blank separators stay below it.
    qsizetype at = SectionEnd(ini, head);
    // With a header at 0, keys at 1 and 2, a blank at 3 and the next header at 4, at moves from 4
    // to 3. It stops at head + 1, so the key stays below its header when the section holds only
    // blanks.
    while (at > head + 1 && ini.lines[at - 1].raw.trimmed().isEmpty())
        --at;
    ini.lines.insert(ini.lines.begin() + at, MakeLine(name + '=' + val));
    // True when the new key became the last line, which then gets a line break even if the old
    // last line had none.
    if (at == qsizetype(ini.lines.size()) - 1)
        ini.endsWithEol = true;
}

} // namespace platform::ini
