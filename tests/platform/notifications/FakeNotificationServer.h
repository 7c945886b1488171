#pragma once

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <vector>

namespace pelorin::test {

// A desktop notification service on a private bus: records what it is asked, answers with ids
// counting from `firstId`, and emits the signals a real one emits when the owner clicks.
class FakeNotificationServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Notified {
        QString appName;
        uint replacesId = 0;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int timeout = 0;
        uint id = 0;
        // The bus name of the client that posted it.
        QString sender;
    };

    // Owns the service name on `busAddress` once `started()`.
    FakeNotificationServer(const QString& busAddress, QStringList capabilities, uint firstId = 1);
    ~FakeNotificationServer() override;

    bool started() const { return started_; }

    std::vector<Notified> notified;
    // Told of each notice as it arrives, when set.
    std::function<void(const Notified&)> onNotify;
    std::vector<uint> closed;
    int capabilityReads = 0;
    QStringList capabilities;
    // False: each notice is recorded but never answered, as by a service that hangs.
    bool answers = true;
    // True: a click is told only to the client that posted the notice, as some services do;
    // otherwise to every listener.
    bool directed = false;

    void invokeAction(uint id, const QString& action);
    // What a server sends when a notification goes: 2 dismissed, 3 closed by a call.
    void sendClosed(uint id, uint reason);

public Q_SLOTS:
    QStringList GetCapabilities();
    uint Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout);
    void CloseNotification(uint id);

private:
    QString name_;
    QDBusConnection bus_;
    uint next_;
    bool started_ = false;
};

// Hears the launcher entry signal on a private bus.
class LauncherEntryListener : public QObject, protected QDBusContext {
    Q_OBJECT

public:
    struct Update {
        QString path;
        QString uri;
        QVariantMap properties;
    };

    explicit LauncherEntryListener(const QString& busAddress);
    ~LauncherEntryListener() override;

    bool started() const { return started_; }
    std::vector<Update> updates;

private Q_SLOTS:
    void update(const QString& uri, const QVariantMap& properties);

private:
    QString name_;
    bool started_ = false;
};

// Turns the main loop until `done`; the bus's answers arrive through it. The limit only guards
// against a hang.
inline bool pumpUntil(const std::function<bool()>& done)
{
    const QDeadlineTimer limit(std::chrono::seconds(60));
    while (!done() && !limit.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 100);
    return done();
}

} // namespace pelorin::test
