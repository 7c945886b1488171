#pragma once

#include "base/Expected.h"
#include "client/core/async/Cancellation.h"
#include "desktop/terminal/TerminalOwnershipError.h"
#include "desktop/terminal/TerminalProcessRunner.h"
#include "desktop/terminal/TerminalTmuxCommand.h"
#include "desktop/terminal/TerminalWorkspaceRecords.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace pelorin {

// The desk's operations on its private tmux server, each checking first that the server carries
// the workspace's owner token and, for a session, that it is the one the receipt names. Nothing
// is attached, configured, searched or ended on a server or session that fails the check.
//
// The store makes one per operation and keeps it alive until the operation's task ends. Every
// command runs through the runner; a cancelled task ends with `cancelled` and drops any result.
class OwnedTerminalSessionService {
public:
    using LiveSession = TerminalLiveSession;
    template <class T>
    using Outcome = QCoro::Task<Expected<T, TerminalOwnershipError>>;

    // What the server's global environment says of PELORIN_OWNER.
    struct OwnerEnvironmentCheck {
        std::optional<QString> value;  // none: absent, or no server

        static OwnerEnvironmentCheck present(QString value) { return {std::move(value)}; }
        static OwnerEnvironmentCheck absent() { return {}; }
        bool isPresent() const { return value.has_value(); }
        bool operator==(const OwnerEnvironmentCheck&) const = default;
    };

    enum class OwnershipProbe { owned, noServer, foreign };

    // An operation that gives nothing back but its success.
    struct Done {
        bool operator==(const Done&) const = default;
    };

    static constexpr auto configurationWarningText =
        "Terminal history, mouse or copy settings could not be updated. Reconnect to retry.";

    // `runner` outlives the service.
    OwnedTerminalSessionService(TerminalProcessRunning& runner, QString tmuxPath, TerminalCopyCommand copyCommand);

    const QString& tmuxPath() const { return tmuxPath_; }
    // Set when the desk's own server kept its owner but refused its settings; never cleared here.
    const std::optional<QString>& configurationWarning() const { return configurationWarning_; }

    Outcome<std::vector<LiveSession>> listSessions(QString socketPath, CancellationToken cancel = {});
    Outcome<std::optional<LiveSession>> liveSession(QString name, QString socketPath, CancellationToken cancel = {});
    Outcome<OwnershipProbe> probeOwnership(QString socketPath, QString token, CancellationToken cancel = {});
    // The only operation that may start a server.
    Outcome<OwnerEnvironmentCheck> claimOwnership(QString socketPath, QString token, CancellationToken cancel = {});
    Outcome<OwnerEnvironmentCheck> configureOwnedServer(QString socketPath, QString token,
                                                        CancellationToken cancel = {});
    Outcome<OwnerEnvironmentCheck> verifyOwnership(QString socketPath, QString token, CancellationToken cancel = {});
    Outcome<LiveSession> verifyOwnedSession(QString socketPath, TerminalSessionRecord record, QString token,
                                            CancellationToken cancel = {});
    // `isCurrent` is asked on the main thread before each command that touches the pane.
    Outcome<Done> cancelCopyModeIfNeeded(QString socketPath, TerminalSessionRecord record, QString token,
                                                   std::function<bool()> isCurrent, CancellationToken cancel = {});
    Outcome<TerminalProcessResult> endOwnedSession(QString socketPath, TerminalSessionRecord record, QString token,
                                                   CancellationToken cancel = {});

private:
    Outcome<TerminalProcessResult> run(QStringList arguments, CancellationToken cancel);
    Outcome<TerminalProcessResult> runWith(QStringList arguments, TerminalEnvironmentOverrides overrides,
                                           CancellationToken cancel);
    Outcome<OwnerEnvironmentCheck> readOwnerEnvironment(QString socketPath, CancellationToken cancel);

    TerminalProcessRunning& runner_;
    QString tmuxPath_;
    TerminalCopyCommand copyCommand_;
    std::optional<QString> configurationWarning_;
};

} // namespace pelorin
