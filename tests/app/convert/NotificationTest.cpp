// The desktop notification at the end of a run, against a notification service of the test's
// own on a private session bus: sent only while the window is not active, it tells how many
// tasks finished, and clicking it opens the output folder.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "TestMedia.h"
#include "core/Settings.h"
#include "platform/IniFile.h"

namespace {

class TFakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct TCall {
        QString app, icon, summary, body;
        QStringList actions;
    };
    QList<TCall> calls;

public slots:
    uint Notify(const QString& app, uint, const QString& icon, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap&, int) {
        calls.append({app, icon, summary, body, actions});
        return 41 + uint(calls.size());
    }
};

// A session bus of the test's own, with the fake service on a second connection.
class TPrivateBus {
public:
    TPrivateBus() {
        daemon_.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
        if (!daemon_.waitForStarted(5000) || !daemon_.waitForReadyRead(5000))
            return;
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
        service_ = QDBusConnection::connectToBus(address_, "fake-notifications");
        service_.registerObject("/org/freedesktop/Notifications", &fake, QDBusConnection::ExportAllSlots);
        service_.registerService("org.freedesktop.Notifications");
    }
    ~TPrivateBus() {
        QDBusConnection::disconnectFromBus("fake-notifications");
        daemon_.kill();
        daemon_.waitForFinished();
    }
    bool Up() const { return service_.isConnected(); }
    void Click(uint id) {
        QDBusMessage signal = QDBusMessage::createSignal("/org/freedesktop/Notifications",
                                                         "org.freedesktop.Notifications", "ActionInvoked");
        signal << id << QStringLiteral("default");
        service_.send(signal);
    }
    TFakeNotifications fake;

private:
    QProcess daemon_;
    QString address_;
    QDBusConnection service_{QString()};
};

class Notification : public ravel::test::TMainWindowTest {
protected:
    void SetUp() override {
        bus_ = std::make_unique<TPrivateBus>();
        ASSERT_TRUE(bus_->Up()) << "no dbus-daemon";
        StartWindow();
        other = std::make_unique<QWidget>();
        platform::IniWriteString(SettingsFile(), "Setup", "Sound", "0");
        window->Run().SetDoneAction(daNone);
        output = QString::fromStdString(ravel::test::FreshDir("notify_" + ravel::test::TestName()));
        SetOutputFolder(output);
        window->Run().OpenOutputFolder = [this](const QString& folder, const QString& file) {
            opened << folder + "|" + file;
        };
    }
    void TearDown() override {
        other.reset();
        TMainWindowTest::TearDown();
        bus_.reset();
    }
    // Adds the clip and converts it; front: with the main window active, else another one.
    void Convert(const std::string& clip, bool front) {
        const QString source = QString::fromStdString(ravel::test::MakeMedia(
            "notify-" + clip + "-1s.mkv", "-f lavfi -i testsrc2=size=160x120:rate=25:duration=1 -c:v mpeg4"));
        for (auto& t : Tasks().Items())
            t->Checked = false;
        window->Importer().ImportFiles({source}, true);
        QWidget* active = front ? static_cast<QWidget*>(window.get()) : other.get();
        active->show();
        active->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(active));
        ASSERT_EQ(window->isActiveWindow(), front);
        ravel::test::TMessageAnswerer answer(TMessageDialog::ResultOK);
        window->Run().Start();
        ASSERT_TRUE(QTest::qWaitFor([this] { return window->Run().Idle(); }, 60000));
        ASSERT_TRUE(answer.texts.isEmpty()) << answer.texts.join('\n').toStdString();
    }
    std::unique_ptr<TPrivateBus> bus_;
    std::unique_ptr<QWidget> other; // a window of another program
    QString output;
    QStringList opened;
};

TEST_F(Notification, ARunEndingBehindAnotherWindowIsToldAndOpensItsFolder) {
    Convert("a", false);
    ASSERT_TRUE(QTest::qWaitFor([this] { return window->Run().Notifier().Shown() == 1; }, 5000));
    ASSERT_EQ(bus_->fake.calls.size(), 1);
    const auto& call = bus_->fake.calls[0];
    EXPECT_EQ(call.app, "Ravelstone");
    EXPECT_EQ(call.icon, "ravelstone");
    EXPECT_EQ(call.summary, "Conversion done");
    EXPECT_EQ(call.body, "1 task finished.");
    EXPECT_EQ(call.actions.value(0), "default");

    bus_->Click(41); // another program's notification
    bus_->Click(42);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !opened.isEmpty(); }, 5000));
    QTest::qWait(100);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], output + "|" + window->Run().LastOutputFile());
    EXPECT_TRUE(QFileInfo::exists(window->Run().LastOutputFile()));

    // With the window in front the user sees the run end: nothing is sent.
    Convert("b", true);
    QTest::qWait(300);
    EXPECT_EQ(bus_->fake.calls.size(), 1);
}

} // namespace

#include "NotificationTest.moc"
