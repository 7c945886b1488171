#pragma once

#include "tests/platform/support/PrivateDeskHome.h"

#include <QProcess>
#include <QString>

#include <memory>

namespace pelorin::test {

// A Secret Service for a desk started as a real process: a private session bus started with
// dbus-run-session and an unlocked gnome-keyring-daemon (secrets component only), both running as
// the desk's user, with their home and XDG folders in `folder` (which must belong to that user).
// The desk reaches it through busAddress(). It ends when this goes.
class DeskSecretService {
public:
    DeskSecretService(const QString& folder, DeskUser user);
    ~DeskSecretService();
    DeskSecretService(const DeskSecretService&) = delete;
    DeskSecretService& operator=(const DeskSecretService&) = delete;

    bool isRunning() const { return !address_.isEmpty(); }
    const QString& error() const { return error_; }
    const QString& busAddress() const { return address_; }

private:
    std::unique_ptr<QProcess> process_;
    QString address_;
    QString error_;
};

} // namespace pelorin::test
