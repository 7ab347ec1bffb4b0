// The program's network access: this machine's own addresses are reached directly, everything
// else through the system's proxy settings.
#pragma once

class QNetworkAccessManager;
class QObject;

namespace platform {

QNetworkAccessManager* NewNetworkAccess(QObject* parent);

} // namespace platform
