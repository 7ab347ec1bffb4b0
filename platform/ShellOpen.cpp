/*
 * Turns a path or address into a URL for the desktop's default handler, and asks the file manager
 * over the session bus to select a file.
 */
#include "platform/ShellOpen.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace platform {

namespace {
QUrl ToUrl(const QString& pathOrUrl) {
    // An existing relative name counts as a file before it is read as an address.
    if (pathOrUrl.startsWith('/') || QFileInfo::exists(pathOrUrl))
        return QUrl::fromLocalFile(QFileInfo(pathOrUrl).absoluteFilePath());
    return QUrl(pathOrUrl, QUrl::TolerantMode);
}
} // namespace

bool ShellOpen(const QString& pathOrUrl) {
    if (pathOrUrl.isEmpty())
        return false;
    return QDesktopServices::openUrl(ToUrl(pathOrUrl));
}

bool ShowInFileManager(const QString& file) {
    const QFileInfo info(file);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (info.exists() && bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        call << QStringList{QUrl::fromLocalFile(info.absoluteFilePath()).toString()} << QString();
        const QDBusMessage reply = bus.call(call, QDBus::Block, 3000);
        if (reply.type() == QDBusMessage::ReplyMessage)
            return true;
    }
    // Reached after an error reply, a 3 s timeout, no bus or a missing file; absolutePath() is the
    // containing folder.
    return ShellOpen(info.absolutePath());
}

} // namespace platform
