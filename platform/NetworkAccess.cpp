/*
 * Builds a network manager that asks a custom factory for the proxy, which answers by host name,
 * so loopback requests skip a proxy set for the system.
 */
#include "platform/NetworkAccess.h"

#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>

namespace platform {

namespace {

class TLocalFirstProxyFactory : public QNetworkProxyFactory {
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
        const QString host = query.peerHostName();
        if (host == QLatin1String("localhost") || host.startsWith(QLatin1String("127.")) ||
            host == QLatin1String("::1"))
            return {QNetworkProxy::NoProxy};
        return systemProxyForQuery(query);
    }
};

} // namespace

QNetworkAccessManager* NewNetworkAccess(QObject* parent) {
    auto* network = new QNetworkAccessManager(parent);
    // The manager takes ownership of the factory, so nothing here deletes it.
    network->setProxyFactory(new TLocalFirstProxyFactory);
    return network;
}

} // namespace platform
