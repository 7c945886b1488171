#pragma once

#include <QProcess>
#include <QString>

#include <sys/types.h>

#include <memory>

namespace pelorin::test {

// A Secret Service for a desk started as a real process: a private session bus started with
// dbus-run-session and an unlocked gnome-keyring-daemon (secrets component only), both running as
// the desk's user, with their home and XDG folders in `folder` (which must belong to that user).
// The desk reaches it through busAddress(). It ends when this goes.
class DeskSecretService {
public:
    DeskSecretService(const QString& folder, uid_t user, gid_t group);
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

// Runs a child process as `user` and `group` (with no supplementary groups) when those differ
// from the test's own; nothing changes otherwise.
void runAs(QProcess& process, uid_t user, gid_t group);

} // namespace pelorin::test
