// Desktop notifications (org.freedesktop.Notifications on the session bus). Sending never
// waits for the bus: without a notification service nothing is shown and nothing blocks.
#pragma once

#include <QObject>
#include <QSet>
#include <QString>

namespace platform {

class TDesktopNotifier : public QObject {
    Q_OBJECT
public:
    explicit TDesktopNotifier(QObject* parent = nullptr);

    // Shows summary and body with the program's icon; clicking the notification (its default
    // action, labelled action) emits Clicked.
    void Notify(const QString& summary, const QString& body, const QString& action);

    // Notifications sent and acknowledged by the service (for tests and the log).
    int Shown() const { return shown_; }

signals:
    void Clicked();

private slots:
    void OnActionInvoked(uint id, const QString& key);
    void OnClosed(uint id, uint reason);

private:
    bool listening_ = false;
    QSet<uint> ours_; // ids of notifications this program shows now
    int shown_ = 0;
};

} // namespace platform
