/*
 * Sends notifications over the session bus and turns a click on one into the Clicked signal.
 * Notify subscribes to the service's signals and sends its call without waiting; the reply brings
 * an id, which stays in ours_ until the service reports that notification closed. Clicks are
 * checked against this set, since the signals can concern other programs' notifications.
 */
#include "platform/DesktopNotify.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace platform {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
} // namespace

TDesktopNotifier::TDesktopNotifier(QObject* parent) : QObject(parent) {}

void TDesktopNotifier::Notify(const QString& summary, const QString& body, const QString& action) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // The flag takes the result of the ActionInvoked connection, so a failed one is tried again at
    // the next call.
    if (!listening_) {
        listening_ = bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                                 SLOT(OnActionInvoked(uint, QString)));
        bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                    SLOT(OnClosed(uint, uint)));
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("ravelstone")},
                            {QStringLiteral("category"), QStringLiteral("transfer.complete")}};
    // Id 0 replaces no earlier notification, and -1 leaves the display time to the service.
    // Actions are a flat list of key and label pairs.
    call << QStringLiteral("Ravelstone") << uint(0) << QStringLiteral("ravelstone") << summary << body
         << QStringList{QStringLiteral("default"), action} << hints << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<uint> reply = *w;
        if (!reply.isError()) {
            ours_.insert(reply.value());
            ++shown_;
        }
        // Deleted later because this runs inside the watcher's own signal.
        w->deleteLater();
    });
}

void TDesktopNotifier::OnActionInvoked(uint id, const QString& key) {
    if (ours_.contains(id) && key == QLatin1String("default"))
        emit Clicked();
}

void TDesktopNotifier::OnClosed(uint id, uint) {
    ours_.remove(id);
}

} // namespace platform
