#include "core/NumberText.h"

#include <charconv>
#include <cmath>

QString NumberText(double value) {
    if (!std::isfinite(value))
        return QStringLiteral("0");
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    QString text = QString::fromLatin1(buf, int(res.ptr - buf));
    for (int i = 1; i < text.size(); ++i) {
        if (!text[i].isDigit())
            text[i] = QLatin1Char('.');
    }
    return text;
}
