// libFuzzer target of the update file reader: any bytes a server sends are read without a
// crash, and a link it offers is always a web address with a host.
#include <QUrl>
#include <cstdint>
#include <cstdlib>

#include "update/UpdateNotice.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const TUpdateNotice notice =
        ParseUpdateFile(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    CompareVersions(notice.Version, QStringLiteral("7.6"));
    if (!notice.Link.isEmpty()) {
        const QUrl url(notice.Link);
        const QString scheme = url.scheme().toLower();
        if ((scheme != QLatin1String("https") && scheme != QLatin1String("http")) || url.host().isEmpty() ||
            LinkHost(notice.Link).isEmpty())
            std::abort();
    }
    return 0;
}
