#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace pelorin {

// The desk's notifications through the session bus's notification service. Every call but
// postAndWait returns at once and reports nothing back: a notice the service refuses, or one posted without a service,
// is dropped. The service's ids are kept beside our identifiers for this run only, so clearing
// closes only what this run posted, and a click on anyone else's notification is not ours.
// UI thread only.
class DesktopNotifications : public QObject {
    Q_OBJECT

public:
    static constexpr QLatin1StringView service{"org.freedesktop.Notifications"};
    static constexpr QLatin1StringView desktopEntry{"vantra-desktop"};

    // `busAddress` is the session bus's address; without one nothing is posted.
    explicit DesktopNotifications(std::optional<QString> busAddress, QObject* parent = nullptr);
    ~DesktopNotifications() override;

    bool connected() const { return connected_; }
    // Our identifiers of this run's notices that the service holds, as far as we know.
    std::vector<QString> openNotices() const;
    // A posting has not had its answer yet.
    bool posting() const { return !pending_.empty(); }

    void post(const QString& title, const QString& body, const QString& identifier);
    // Posts and waits for the service's answer, `limit` at most in all, blocking on the bus
    // without turning the event loop: for the app's last moments, when no loop turns again.
    // Answers the service's id; none when there is no service, it refused, or it did not answer
    // in time. The id is kept like any other, so a click while this run lasts is heard.
    std::optional<uint> postAndWait(const QString& title, const QString& body, const QString& identifier,
                                    std::chrono::milliseconds limit);
    // Closes this run's notifications whose identifier begins with `prefix`, also those whose
    // posting is still on its way.
    void closeAll(const QString& prefix);
    // Closes them as closeAll does, waiting for each answer, `limit` at most in all, without
    // turning the event loop.
    void closeAllAndWait(const QString& prefix, std::chrono::milliseconds limit);
    // Called with our identifier when the owner clicks one of this run's notifications.
    void setTapHandler(std::function<void(const QString& identifier)> handler);
    // Called with our identifier when the service says one of this run's notifications went.
    void setClosedHandler(std::function<void(const QString& identifier)> handler);

Q_SIGNALS:
    // Once for each post() while connected, when the service has answered it: `shown` when it
    // took the notice, false when it refused or did not answer in time.
    void answered(const QString& identifier, bool shown);

private Q_SLOTS:
    void actionInvoked(uint id, const QString& action);
    void notificationClosed(uint id, uint reason);

private:
    void notify(const QString& title, const QString& body, const QString& identifier, bool markup);
    void close(uint id);

    QString connectionName_;
    bool connected_ = false;
    std::map<uint, QString> posted_;     // the service's id → our identifier
    std::multiset<QString> pending_;     // posted, id not yet known
    std::set<QString> closeOnArrival_;   // cleared while still pending
    std::function<void(const QString&)> tapHandler_;
    std::function<void(const QString&)> closedHandler_;
};

} // namespace pelorin
