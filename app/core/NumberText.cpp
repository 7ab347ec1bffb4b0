#include "core/NumberText.h"

#include <QStringList>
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

qint64 ParseTimeUs(const QString& text) {
    const QStringList parts = text.trimmed().split(QLatin1Char(':'));
    if (parts.isEmpty() || parts.size() > 3)
        return -1;
    double seconds = 0;
    for (int i = 0; i < parts.size(); ++i) {
        bool ok = false;
        const double v = parts[i].toDouble(&ok);
        const bool last = i == parts.size() - 1;
        // Only the seconds may carry a fraction; minutes and seconds stay below 60 after a colon.
        if (!ok || v < 0 || !std::isfinite(v) || (!last && v != std::floor(v)) || (i > 0 && v >= 60) ||
            parts[i].contains(QLatin1Char('e'), Qt::CaseInsensitive))
            return -1;
        seconds = seconds * 60 + v;
    }
    if (seconds > 1e7)
        return -1;
    return qint64(std::llround(seconds * 1e6));
}
