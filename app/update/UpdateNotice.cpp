/*
 * Turns the bytes of an update file into a TUpdateNotice and compares dotted version texts.
 * ParseUpdateFile works from front to back and returns early with the fields filled so far, so
 * default values mark what was absent. CompareVersions passes both texts through VersionNumbers;
 * the functions share no state.
 */
#include "update/UpdateNotice.h"

#include <QUrl>
#include <algorithm>

QList<int> VersionNumbers(const QString& text) {
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    QList<int> numbers;
    for (const QString& part : parts) {
        bool ok = false;
        // A number too large for int also clears ok, so the whole text then counts as 1.
        const int n = part.toInt(&ok);
        // Only plain digits: "+1", " 2" or "1e3" make it no version at all.
        if (!ok || part.isEmpty() ||
            !std::all_of(part.begin(), part.end(), [](QChar c) { return c.isDigit(); }))
            return {1};
        numbers.append(n);
    }
    return numbers;
}

int CompareVersions(const QString& a, const QString& b) {
    const QList<int> x = VersionNumbers(a), y = VersionNumbers(b);
    for (qsizetype i = 0; i < std::max(x.size(), y.size()); ++i) {
        // Parts compare as integers, so 7.10 is newer than 7.9; past the shorter list's end
        // value() gives 0, making 7 equal to 7.0.
        const int p = x.value(i, 0), q = y.value(i, 0);
        if (p != q)
            return p < q ? -1 : 1;
    }
    return 0;
}

TUpdateNotice ParseUpdateFile(const QByteArray& body) {
    TUpdateNotice notice;
    const QString text = QString::fromUtf8(body);
    const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'));
    notice.Version = (lineEnd < 0 ? text : text.left(lineEnd)).trimmed();
    if (lineEnd < 0)
        return notice;
    const QString rest = text.mid(lineEnd + 1);
    // Without the marker the remaining text is dropped and Message stays empty.
    const qsizetype marker = rest.indexOf(QLatin1String("<download>"));
    if (marker < 0)
        return notice;
    notice.HasDownload = true;
    const QString section = rest.left(marker);
    const qsizetype link = section.indexOf(QLatin1String("<link>"));
    if (link < 0) {
        notice.Message = section;
        return notice;
    }
    // The section's last character (its line end) closes the message, not the address.
    const QString last = section.right(1);
    notice.Message = section.left(link) + last;
    // The 6 skips the tag itself and the 1 leaves out the closing character: with a 12-character
    // section and link at 2, this takes 3 characters from position 8.
    const QString address = section.mid(link + 6, section.size() - (link + 6) - 1).trimmed();
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http")) &&
        !url.host().isEmpty())
        notice.Link = address;
    else
        notice.RefusedLink = address;
    return notice;
}

QString LinkHost(const QString& link) {
    const QUrl url(link);
    // port() gives -1 when the address names no port.
    const int port = url.port();
    return port > 0 ? url.host() + QLatin1Char(':') + QString::number(port) : url.host();
}
