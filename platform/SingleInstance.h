// One running copy per user. The first copy listens on a per-user local socket; a later
// copy connects, asks the first to bring its main window to the front, and ends.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

namespace platform {

class TSingleInstance : public QObject {
    Q_OBJECT
public:
    explicit TSingleInstance(const QString& key, QObject* parent = nullptr);
    ~TSingleInstance() override;

    // True when this process is the first copy and now serves later ones. False when another
    // copy runs: it has been asked to come to the front, and this process should end quietly.
    bool Claim();

    // The socket path the first copy listens on.
    QString ServerName() const { return serverName_; }

signals:
    // A later copy was started: bring the main window to the front.
    void ActivateRequested();

private:
    bool AskRunningCopy();
    void OnNewConnection();

    QString serverName_;
    QLocalServer server_;
};

} // namespace platform
