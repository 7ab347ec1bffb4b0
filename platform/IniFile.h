// Settings files with the semantics of the classic private-profile routines: section and
// key names are case-insensitive, the first match wins, every call sees the file as it is
// now (a parsed file is kept and parsed again only when the file changed), and a write
// creates the file, section or key as needed while keeping every other line as it was. A
// write replaces the file atomically (temporary file + rename) and removes the temporary
// files that a crashed writer left.
#pragma once

#include <QString>
#include <QStringList>

namespace platform {

QString IniReadString(const QString& file, const QString& section, const QString& key,
                      const QString& def = {});
// Reads like the classic integer routine: optional sign, leading decimal digits ("12abc" is
// 12; "0x1F" is 31), anything else the default.
int IniReadInt(const QString& file, const QString& section, const QString& key, int def);
// Read as an integer like IniReadInt: non-zero is true, zero false; no number (or missing) the default.
bool IniReadBool(const QString& file, const QString& section, const QString& key, bool def);

bool IniWriteString(const QString& file, const QString& section, const QString& key, const QString& value);
bool IniWriteInt(const QString& file, const QString& section, const QString& key, int value);
bool IniWriteBool(const QString& file, const QString& section, const QString& key, bool value); // "1"/"0"
// Several keys of one section in one replacement of the file, each as IniWriteString would
// write it (values[i] for keys[i]).
bool IniWriteSection(const QString& file, const QString& section, const QStringList& keys,
                     const QStringList& values);

QStringList IniSections(const QString& file);
QStringList IniKeys(const QString& file, const QString& section);
bool IniEraseSection(const QString& file, const QString& section);
bool IniEraseKey(const QString& file, const QString& section, const QString& key);

} // namespace platform
