/*
 * Carries out a restart or power-off: a non-blank command from the settings file takes precedence,
 * otherwise logind is called over the system bus.
 */
#include "platform/Power.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>

#include "platform/IniFile.h"

namespace platform {

bool RunCommandLine(const QString& commandLine) {
    QStringList words = QProcess::splitCommand(commandLine);
    if (words.isEmpty())
        return false;
    const QString program = words.takeFirst();
    return QProcess::startDetached(program, words);
}

bool ShutdownComputer(bool restart, const QString& settingsFile) {
    const QString command =
        IniReadString(settingsFile, QStringLiteral("Setup"),
                      QString::fromLatin1(restart ? kRestartCommandKey : kShutDownCommandKey))
            .trimmed();
    // A configured command settles the result: if it cannot start, logind is not tried instead.
    if (!command.isEmpty())
        return RunCommandLine(command);
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"),
        restart ? QStringLiteral("Reboot") : QStringLiteral("PowerOff"));
    call << true; // interactive: let the desktop ask for authorisation when its policy wants it
    // Blocks for up to 30 s, which leaves time for an authorisation prompt; an error reply or a
    // timeout gives false.
    return bus.call(call, QDBus::Block, 30000).type() == QDBusMessage::ReplyMessage;
}

} // namespace platform
