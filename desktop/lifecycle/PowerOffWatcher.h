#pragma once

#include <QDBusConnection>
#include <QObject>

namespace pelorin {

// The system announcing that it is about to power off or restart: the login manager's
// PrepareForShutdown(true) on the system bus, sent before the session's programs are ended. A
// quit that follows soon after is the system's.
class PowerOffWatcher : public QObject {
    Q_OBJECT
public:
    static constexpr auto service = "org.freedesktop.login1";
    static constexpr auto path = "/org/freedesktop/login1";
    static constexpr auto interface = "org.freedesktop.login1.Manager";

    // `bus` is the system bus in the app.
    explicit PowerOffWatcher(QDBusConnection bus, QObject* parent = nullptr);

    // False without a bus: then no announcement is ever seen.
    bool isWatching() const { return watching_; }

signals:
    void poweringOff();

private slots:
    void prepareForShutdown(bool starting);

private:
    bool watching_ = false;
};

} // namespace pelorin
