// Subtitle files' bytes as text: a byte order mark (UTF-8, UTF-16LE, UTF-16BE) decides;
// otherwise UTF-8, or the locale's legacy encoding when the bytes are not valid UTF-8.
// Lines may end in CR LF, LF or CR. Pure text work, any thread.
#pragma once

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QStringList>

// The encoding that text files of the locale's language were written in before UTF-8, as a
// name for QStringDecoder ("windows-1252", "GB18030", "Shift_JIS"...).
QByteArray LegacyEncodingFor(const QLocale& locale);

// The bytes as text; legacyEncoding: as above, of the system's locale when empty.
QString DecodeSubtitleBytes(const QByteArray& bytes, const QByteArray& legacyEncoding = {});

// The text's lines without their ends; a last line end opens no further line.
QStringList SplitSubtitleLines(const QString& text);
