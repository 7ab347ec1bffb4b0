// One running copy per user. The first copy listens on a per-user local socket; a later
// copy connects, asks the first to bring its main window to the front (handing over the files
// it was started with), and ends.
#pragma once

#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QString>
#include <QStringList>

namespace platform {

class TSingleInstance : public QObject {
    Q_OBJECT
public:
    explicit TSingleInstance(const QString& key, QObject* parent = nullptr);
    ~TSingleInstance() override;

    // True when this process is the first copy and now serves later ones. False when another
    // copy runs: it has been asked to come to the front and to add files (when any), and this
    // process should end quietly.
    bool Claim(const QStringList& files = {});

    // At most this many names are taken from one later copy; a longer request is dropped.
    static constexpr int MaxHandedFiles = 4096;

    // The socket path the first copy listens on.
    QString ServerName() const { return serverName_; }
    // Later copies' connections open now: a few at most, each for a short time.
    qsizetype ConnectionCount() const {
        return server_.findChildren<QLocalSocket*>(Qt::FindDirectChildrenOnly).size();
    }

signals:
    // A later copy was started: bring the main window to the front.
    void ActivateRequested();
    // A later copy was started with files: add them (each an existing regular file, absolute).
    void FilesRequested(const QStringList& files);

private:
    bool AskRunningCopy(const QStringList& files);
    void OnNewConnection();
    static void Drop(QLocalSocket* socket);

    QString serverName_;
    QLocalServer server_;
};

} // namespace platform
