// Real numbers as the program writes them into option strings and list texts.
#pragma once

#include <QString>

// Up to 15 significant digits in plain fixed notation (never an exponent, which option
// parsers refuse), no trailing zeros, "." as the decimal separator whatever the locale.
// Digits below 1e-15 are dropped; non-finite values give "0".
QString NumberText(double value);

// "90", "1:30", "01:02:03.5" (seconds, minutes:seconds, hours:minutes:seconds; only the
// seconds carry a fraction, and below 60 after a colon) in microseconds; -1 when the text is
// no such time.
qint64 ParseTimeUs(const QString& text);
