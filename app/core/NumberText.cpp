#include "core/NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>

QString NumberText(double value) {
    if (!std::isfinite(value))
        return QStringLiteral("0");
    // Round to 15 significant digits first, so 0.1 + 0.2 reads 0.3, then write the result in
    // fixed notation with as many decimals as those digits need.
    char general[64];
    auto g = std::to_chars(general, general + sizeof general, value, std::chars_format::general, 15);
    double rounded = value;
    std::from_chars(general, g.ptr, rounded);
    const int magnitude = rounded == 0 ? 0 : int(std::floor(std::log10(std::fabs(rounded))));
    const int decimals = std::clamp(14 - magnitude, 0, 15);
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, rounded, std::chars_format::fixed, decimals);
    QString text = QString::fromLatin1(buf, int(res.ptr - buf));
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    return text;
}
