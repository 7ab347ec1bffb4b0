// One running copy per user. The first copy listens on a per-user local socket; a later
// copy connects, asks the first to bring its main window to the front, and ends.
#pragma once

#include <QLocalServer>
#include <QLocalSocket>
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
    // Later copies' connections open now: a few at most, each for a short time.
    qsizetype ConnectionCount() const {
        return server_.findChildren<QLocalSocket*>(Qt::FindDirectChildrenOnly).size();
    }

signals:
    // A later copy was started: bring the main window to the front.
    void ActivateRequested();

private:
    bool AskRunningCopy();
    void OnNewConnection();
    static void Drop(QLocalSocket* socket);

    QString serverName_;
    QLocalServer server_;
};

} // namespace platform
