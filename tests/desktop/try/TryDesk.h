#pragma once

// The whole desk against the gateway double's scripted computers, for a person to click through
// (desk_try, which scripts/try runs), for the test that it comes up, and for the start-up and
// scale benchmarks. Nothing of the machine's own is touched: the desk lives in a scratch home with every
// XDG folder of its own, reaches a private session bus with an unlocked keyring, keeps tmux on a
// socket folder of that home, and finds each computer saved and its token in the keyring as a
// pairing leaves them, the double's certificate pinned through the setting only test builds read.
// Everything it started and made goes when this goes.

#include "client/models/Host.h"
#include "tests/desktop/app/DeskSecretService.h"
#include "tests/gateway-double/GatewayDouble.h"
#include "tests/platform/support/PrivateDeskHome.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <memory>
#include <vector>

namespace pelorin::test {

class TryDesk {
public:
    struct Options {
        int computers = 1;  // all on the double's one origin, the first one selected
        // In their place, this many computers the double starts beside it, each a machine of its
        // own (its origin, pinned certificate, token and work; busy ones with `load`), paired as
        // the owner pairs them, the first one selected.
        int ownComputers = 0;
        GatewayDouble::Load load{};
        QString display;  // the X display the desk opens on
        QString xauthority;  // that display's cookie file, when it has one
        bool probe = false;  // the desk writes what its window shows to probeFolder()
        bool quiet = false;  // the desk's output goes nowhere (the benchmark's own output stays readable)
    };

    explicit TryDesk(Options options);
    ~TryDesk();
    TryDesk(const TryDesk&) = delete;
    TryDesk& operator=(const TryDesk&) = delete;

    // False, with the reason in error(), when a part did not start.
    bool isReady() const { return error_.isEmpty(); }
    const QString& error() const { return error_; }

    const GatewayDouble& gateway() const { return gateway_; }
    const std::vector<Host>& computers() const { return computers_; }
    // The double's view of each of computers() when they are computers of their own, in order.
    const std::vector<GatewayDouble::Computer>& ownComputers() const { return own_; }
    const DeskUser& user() const { return user_; }
    QString probeFolder() const { return home_.path("probe"); }
    QString root() const { return home_.root(); }

    // The desk's environment: the scratch home, the display, the private bus, the pin and the
    // terminal's sockets; `extra` adds to or overrides it.
    QProcessEnvironment environment(const QProcessEnvironment& extra = {}) const;
    // Starts the desk (or another program in its place, in its environment) as user(); its output
    // goes where this program's does unless quiet.
    bool startDesk(const QString& program, const QProcessEnvironment& extra = {});
    QProcess* desk() const { return desk_.get(); }

    // Whether the probe last saw the computer's sidebar row read "<name>, Connected".
    bool showsConnected(const Host& host) const;
    // What the probe last saw of Today's count of questions; empty when none is shown.
    QString todayCount() const;

    // Ends the desk as its Quit command would (SIGTERM), then kills it after `grace` ms.
    void endDesk(int grace = 15000);

private:
    bool pair();
    bool storeToken(const Host& host, const QString& token);
    void endTerminals();

    Options options_;
    const DeskUser user_ = DeskUser::ordinary();
    PrivateDeskHome home_{"probe", "sockets", "keyring/home", "keyring/data", "keyring/config", "keyring/cache",
                          "keyring/run"};
    GatewayDouble gateway_;
    std::vector<Host> computers_;
    std::vector<GatewayDouble::Computer> own_;
    QString pins_;  // the desk's PELORIN_TEST_LOOPBACK_PIN
    std::unique_ptr<DeskSecretService> keyring_;
    std::unique_ptr<QProcess> desk_;
    QString error_;
};

} // namespace pelorin::test
