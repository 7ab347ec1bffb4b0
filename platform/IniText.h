// The text of a settings file as the private-profile routines see it: lines kept byte for
// byte, each known as a section header, a key or something else. Reading and changing it here
// touches no file; IniFile reads and writes the files.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace platform::ini {

// One physical line: its bytes as found (without the line break) and what it means.
struct TIniLine {
    enum Kind { Other, Section, Key } kind = Other;
    QByteArray raw;
    QString name;  // section or key name, trimmed
    QString value; // key value, trimmed, enclosing quotes removed
};

struct TIniText {
    std::vector<TIniLine> lines;
    QByteArray eol = "\n";
    bool endsWithEol = true;
    bool unreadable = false; // there but cannot be read: a write must not replace it
};

TIniText Parse(const QByteArray& data);
// The bytes of the text: every line as it was found, joined by its line break.
QByteArray Serialize(const TIniText& ini);

// Section and key names are case-insensitive; the first section and key of a name win.
bool Lookup(const TIniText& ini, const QString& section, const QString& key, QString& value);
QStringList Sections(const TIniText& ini);
QStringList Keys(const TIniText& ini, const QString& section);

// Sets one key, creating its section or the key as needed; every other line stays.
void SetKey(TIniText& ini, const QString& section, const QString& key, const QString& value);
// False when there was nothing to erase (the text is then unchanged).
bool EraseSection(TIniText& ini, const QString& section);
bool EraseKey(TIniText& ini, const QString& section, const QString& key);

// Optional sign, then "0x" + hex digits or decimal digits; false when no digit leads.
bool ParseProfileInt(const QString& text, int& result);

} // namespace platform::ini
