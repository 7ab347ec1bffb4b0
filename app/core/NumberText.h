// Real numbers as the program writes them into option strings and list texts.
#pragma once

#include <QString>

// Shortest general form with up to 15 significant digits; every non-digit after the first
// character becomes ".", so the decimal separator is "." whatever the locale.
QString NumberText(double value);
