#pragma once

#include "tests/platform/support/PrivateDeskHome.h"

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace pelorin::test {

// The accessibility bus of a desk's private session, as a desktop session gives it to a screen
// reader: the bus launcher answering org.a11y.Bus on the session bus at `sessionBus`, with a screen
// reader said to be running (so the desk's toolkit turns its bridge on as it starts), and the
// registry on the accessibility bus it started. Both run as the desk's user, their folders in
// `folder` (which must belong to that user); nothing reaches the owner's own session. It ends
// when this goes. Start it before the desk: the toolkit asks for the bus only as it starts.
class DeskAccessibilityBus {
public:
    DeskAccessibilityBus(const QString& folder, const QString& sessionBus, DeskUser user);
    ~DeskAccessibilityBus();
    DeskAccessibilityBus(const DeskAccessibilityBus&) = delete;
    DeskAccessibilityBus& operator=(const DeskAccessibilityBus&) = delete;

    bool isRunning() const { return !address_.isEmpty(); }
    const QString& error() const { return error_; }
    // The accessibility bus's own address.
    const QString& address() const { return address_; }
    // The environment of a program of the desk's user reading this bus (a screen reader).
    QProcessEnvironment environment() const;
    DeskUser user() const { return user_; }

    // Why this computer cannot give a desk an accessibility bus; none when it can.
    static std::optional<QString> missing();

private:
    // dbus-send as the desk's user on the session bus; its standard output, none when it failed.
    std::optional<QString> sessionCall(const QStringList& arguments) const;
    void start(QProcess& process, const QString& program, const QStringList& arguments) const;

    QString folder_;
    QString sessionBus_;
    DeskUser user_;
    std::unique_ptr<QProcess> launcher_;
    std::unique_ptr<QProcess> registry_;
    QString address_;
    QString error_;
};

} // namespace pelorin::test
