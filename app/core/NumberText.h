// Real numbers as the program writes them into option strings and list texts.
#pragma once

#include <QString>

// Up to 15 significant digits in plain fixed notation (never an exponent, which option
// parsers refuse), no trailing zeros, "." as the decimal separator whatever the locale.
// Digits below 1e-15 are dropped; non-finite values give "0".
QString NumberText(double value);
