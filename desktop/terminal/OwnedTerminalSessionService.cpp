/*
 * Runs tmux commands through the runner and turns their exit status and output into a value or an
 * ownership error. claimOwnership starts a server or hands an existing one with the right token to
 * configureOwnedServer. Leaving copy mode and ending a session both go through verifyOwnedSession
 * first, which checks the record, then the server's owner, then the session's identity.
 * listSessions and liveSession check no owner, so their results alone do not prove that a session
 * is the desk's.
 */
#include "desktop/terminal/OwnedTerminalSessionService.h"

#include "desktop/terminal/TerminalNames.h"
#include "desktop/terminal/TerminalProcessRunner.h"
#include "desktop/terminal/TerminalWorkspaceRecords.h"

namespace pelorin {
namespace {

using Kind = TerminalOwnershipError::Kind;

// For commands that ran but exited with an unexpected status; it keeps the status and the tail of
// the error output for the message.
TerminalOwnershipError commandFailure(const TerminalProcessResult& result)
{
    return TerminalOwnershipError::processFailed(result.exitStatus, result.errorTail());
}

Unexpected<TerminalOwnershipError> failure(Kind kind)
{
    return Unexpected{TerminalOwnershipError::of(kind)};
}

} // namespace

OwnedTerminalSessionService::OwnedTerminalSessionService(TerminalProcessRunning& runner, QString tmuxPath,
                                                         TerminalCopyCommand copyCommand)
    : runner_(runner), tmuxPath_(std::move(tmuxPath)), copyCommand_(copyCommand)
{
}

// Runs tmux with no environment overrides; only the bootstrap in claimOwnership needs them.
auto OwnedTerminalSessionService::run(QStringList arguments, CancellationToken cancel) -> Outcome<TerminalProcessResult>
{
    return runWith(std::move(arguments), {}, std::move(cancel));
}

// The parameters are taken by value because a coroutine can suspend, and a reference could outlive
// what the caller passed. A nonzero exit status is still a successful outcome here, so callers
// must check it themselves.
auto OwnedTerminalSessionService::runWith(QStringList arguments, TerminalEnvironmentOverrides overrides,
                                          CancellationToken cancel) -> Outcome<TerminalProcessResult>
{
    // Nothing is started for a task that is already cancelled.
    if (cancel.isCancelled())
        co_return failure(Kind::cancelled);
    auto result = co_await runner_.run(tmuxPath_, std::move(arguments), std::nullopt, std::move(overrides), cancel);
    // Cancellation may arrive while the command runs. Its result is then dropped even if it
    // succeeded, although what tmux did is not undone.
    if (cancel.isCancelled())
        co_return failure(Kind::cancelled);
    co_return result;
}

auto OwnedTerminalSessionService::listSessions(QString socketPath, CancellationToken cancel)
    -> Outcome<std::vector<LiveSession>>
{
    const auto result = co_await run(TerminalTmuxCommand::listSessions(socketPath), cancel);
    if (!result)
        co_return Unexpected{result.error()};
    if (result->exitStatus == 0)
        co_return TerminalTmuxCommand::parseListSessions(result->outputText());
    // No server means no sessions, so this is an empty list and not an error. Other nonzero exits
    // are reported as failures.
    if (TerminalTmuxCommand::isNoServerResult(*result))
        co_return std::vector<LiveSession>{};
    co_return Unexpected{commandFailure(*result)};
}

// Filters the full list by exact name. A missing session or server gives an empty optional inside
// a successful outcome, so callers need to test both levels.
auto OwnedTerminalSessionService::liveSession(QString name, QString socketPath, CancellationToken cancel)
    -> Outcome<std::optional<LiveSession>>
{
    const auto sessions = co_await listSessions(std::move(socketPath), std::move(cancel));
    if (!sessions)
        co_return Unexpected{sessions.error()};
    for (const LiveSession& session : *sessions) {
        if (session.name == name)
            co_return std::optional<LiveSession>{session};
    }
    co_return std::optional<LiveSession>{};
}

// A server without a token and no server at all both read as absent; probeOwnership is the one
// that tells them apart.
auto OwnedTerminalSessionService::readOwnerEnvironment(QString socketPath, CancellationToken cancel)
    -> Outcome<OwnerEnvironmentCheck>
{
    const auto result = co_await run(TerminalTmuxCommand::showGlobalEnvironment(socketPath), cancel);
    if (!result)
        co_return Unexpected{result.error()};
    if (result->exitStatus == 0) {
        auto owner = TerminalTmuxCommand::parseGlobalOwnerToken(result->outputText());
        co_return owner ? OwnerEnvironmentCheck::present(std::move(*owner)) : OwnerEnvironmentCheck::absent();
    }
    if (TerminalTmuxCommand::isNoServerResult(*result))
        co_return OwnerEnvironmentCheck::absent();
    co_return Unexpected{commandFailure(*result)};
}

auto OwnedTerminalSessionService::verifyOwnership(QString socketPath, QString token, CancellationToken cancel)
    -> Outcome<OwnerEnvironmentCheck>
{
    const auto owner = co_await readOwnerEnvironment(std::move(socketPath), std::move(cancel));
    if (!owner)
        co_return Unexpected{owner.error()};
    // An empty optional never equals a token, so a missing server or variable also ends as
    // foreignServer.
    if (owner->value != token)
        co_return failure(Kind::foreignServer);
    co_return *owner;
}

// Like verifyOwnership, but keeps "no server" apart from "another owner", so verifyOwnedSession
// can report a lost session instead of a foreign server.
auto OwnedTerminalSessionService::probeOwnership(QString socketPath, QString token, CancellationToken cancel)
    -> Outcome<OwnershipProbe>
{
    const auto result = co_await run(TerminalTmuxCommand::showGlobalEnvironment(socketPath), cancel);
    if (!result)
        co_return Unexpected{result.error()};
    if (result->exitStatus == 0) {
        const auto owner = TerminalTmuxCommand::parseGlobalOwnerToken(result->outputText());
        // A server that answers without a token compares unequal and counts as foreign.
        co_return owner == token ? OwnershipProbe::owned : OwnershipProbe::foreign;
    }
    if (TerminalTmuxCommand::isNoServerResult(*result))
        co_return OwnershipProbe::noServer;
    co_return Unexpected{commandFailure(*result)};
}

// Three outcomes follow from the first query: a server with this token is configured again, a
// server with another token or none is refused, and only when no server answers is one started.
auto OwnedTerminalSessionService::claimOwnership(QString socketPath, QString token, CancellationToken cancel)
    -> Outcome<OwnerEnvironmentCheck>
{
    // The token is checked before it goes into any tmux command; one that fails the check is
    // reported as foreignServer without running anything.
    if (!TerminalTmuxCommand::isSafeOwnerToken(token))
        co_return failure(Kind::foreignServer);
    const auto current = co_await run(TerminalTmuxCommand::showGlobalEnvironment(socketPath), cancel);
    if (!current)
        co_return Unexpected{current.error()};
    if (current->exitStatus == 0) {
        // Someone else's server is never adopted or reconfigured.
        if (TerminalTmuxCommand::parseGlobalOwnerToken(current->outputText()) != token)
            co_return failure(Kind::foreignServer);
        co_return co_await configureOwnedServer(std::move(socketPath), std::move(token), std::move(cancel));
    }
    // Only a clear "no server" answer may lead to a start. After any other failure a server might
    // exist, so the error is returned.
    if (!TerminalTmuxCommand::isNoServerResult(*current))
        co_return Unexpected{commandFailure(*current)};

    // The server takes its global environment from this client, so it carries the token from
    // its first moment. Another server that won the race reads back as foreign.
    TerminalEnvironmentOverrides owner;
    owner.emplace(QString::fromLatin1(TerminalTmuxCommand::ownerVariable), token);
    const auto started = co_await runWith(TerminalTmuxCommand::bootstrapOwnedServer(socketPath, token, copyCommand_),
                                          std::move(owner), cancel);
    if (!started)
        co_return Unexpected{started.error()};
    if (started->exitStatus != 0)
        co_return Unexpected{commandFailure(*started)};
    // The exit status alone does not show whose server answered. The token printed by the
    // bootstrap must match, which catches a server started by someone else between the query and
    // this command.
    if (TerminalTmuxCommand::parseGlobalOwnerToken(started->outputText()) != token)
        co_return failure(Kind::foreignServer);
    co_return OwnerEnvironmentCheck::present(token);
}

// Success needs a clean exit and the matching token in the output. Otherwise the owner is read
// again: a server that still has the token gives success with a warning, and any other gives an
// error.
auto OwnedTerminalSessionService::configureOwnedServer(QString socketPath, QString token, CancellationToken cancel)
    -> Outcome<OwnerEnvironmentCheck>
{
    if (!TerminalTmuxCommand::isSafeOwnerToken(token))
        co_return failure(Kind::foreignServer);
    const auto configured =
        co_await run(TerminalTmuxCommand::configureOwnedServer(socketPath, token, copyCommand_), cancel);
    if (configured && configured->exitStatus == 0
        && TerminalTmuxCommand::parseGlobalOwnerToken(configured->outputText()) == token)
        co_return OwnerEnvironmentCheck::present(token);

    // The condition above also fails for a cancelled run, so cancellation is sorted out here
    // before it can be taken for refused settings.
    if (cancel.isCancelled())
        co_return failure(Kind::cancelled);
    // The settings did not take; the session is still usable if the server is still ours.
    auto owner = co_await verifyOwnership(std::move(socketPath), token, cancel);
    if (!owner)
        co_return Unexpected{owner.error()};
    // Set only after ownership was confirmed again, so the warning goes with a usable server. It
    // stays for the life of this service object, even if a later call succeeds.
    configurationWarning_ = QString::fromLatin1(configurationWarningText);
    co_return std::move(*owner);
}

// The gate for operations that act on a session. Checks on the record alone come first, so a bad
// name or a missing receipt fails before any command is sent.
auto OwnedTerminalSessionService::verifyOwnedSession(QString socketPath, TerminalSessionRecord record, QString token,
                                                     CancellationToken cancel) -> Outcome<LiveSession>
{
    if (!TerminalSessionName::isValid(record.name))
        co_return failure(Kind::invalidSessionName);
    // An intended or failed record is never touched on the server.
    if (!record.receipt || record.intent != TerminalSessionIntent::confirmed)
        co_return failure(Kind::receiptRequired);
    const auto owner = co_await probeOwnership(socketPath, std::move(token), cancel);
    if (!owner)
        co_return Unexpected{owner.error()};
    // Without a server its sessions are gone (a restart empties the socket folder); nobody else
    // holds the socket, so this is no other owner's.
    if (*owner == OwnershipProbe::noServer)
        co_return failure(Kind::sessionMissing);
    // The owner is settled before sessions are listed, so a session of the same name on another
    // owner's server is never matched against the receipt.
    if (*owner == OwnershipProbe::foreign)
        co_return failure(Kind::foreignServer);
    const auto live = co_await liveSession(record.name, std::move(socketPath), std::move(cancel));
    if (!live)
        co_return Unexpected{live.error()};
    if (!*live)
        co_return failure(Kind::sessionMissing);
    const LiveSession& session = **live;
    // A name can be used again, so it is not enough. A session ended and recreated as "work" gets
    // a new tmux ID; after a server restart the IDs count from the start again, and then the
    // creation time tells the two apart.
    if (session.sessionID != record.receipt->tmuxSessionID
        || session.sessionCreatedEpoch != record.receipt->sessionCreatedEpoch)
        co_return failure(Kind::sessionIdentityMismatch);
    co_return session;
}

// Verifies the session, asks tmux whether the pane is in a mode, and sends the cancel command only
// if it is. A pane that is in no mode is a success with nothing sent.
auto OwnedTerminalSessionService::cancelCopyModeIfNeeded(QString socketPath, TerminalSessionRecord record,
                                                         QString token, std::function<bool()> isCurrent,
                                                         CancellationToken cancel) -> Outcome<Done>
{
    const auto session = co_await verifyOwnedSession(socketPath, record, std::move(token), cancel);
    if (!session)
        co_return Unexpected{session.error()};
    // Verification took several commands, during which the caller may have turned to another
    // session; the work then stops with sessionMissing.
    if (!isCurrent())
        co_return failure(Kind::sessionMissing);
    const auto mode = co_await run(TerminalTmuxCommand::paneMode(socketPath, record.name), cancel);
    if (!mode)
        co_return Unexpected{mode.error()};
    if (mode->exitStatus != 0)
        co_return Unexpected{commandFailure(*mode)};
    // The output ends in a line break, which must be trimmed before the comparison with "0" and
    // "1".
    const QString inMode = mode->outputText().trimmed();
    if (inMode == u"0")
        co_return Done{};
    // Anything else, including empty output, is an error and not a guess. The status is given as 0
    // because the command itself exited normally.
    if (inMode != u"1")
        co_return Unexpected{
            TerminalOwnershipError::processFailed(0, QStringLiteral("tmux returned an invalid pane mode."))};
    // The pane may have moved on while tmux answered.
    if (!isCurrent())
        co_return failure(Kind::sessionMissing);
    const auto cancelled = co_await run(TerminalTmuxCommand::cancelCopyMode(socketPath, record.name), cancel);
    if (!cancelled)
        co_return Unexpected{cancelled.error()};
    if (cancelled->exitStatus != 0)
        co_return Unexpected{commandFailure(*cancelled)};
    co_return Done{};
}

// Ends the session only after verifyOwnedSession accepts it. A session that is already gone
// therefore comes back as sessionMissing, not as success, and the caller decides what that means.
auto OwnedTerminalSessionService::endOwnedSession(QString socketPath, TerminalSessionRecord record, QString token,
                                                  CancellationToken cancel) -> Outcome<TerminalProcessResult>
{
    const auto session = co_await verifyOwnedSession(socketPath, record, std::move(token), cancel);
    if (!session)
        co_return Unexpected{session.error()};
    // The record is passed to the check as a copy, so its name is still available for this
    // command.
    auto killed = co_await run(TerminalTmuxCommand::killSession(socketPath, record.name), cancel);
    if (!killed)
        co_return Unexpected{killed.error()};
    if (killed->exitStatus != 0)
        co_return Unexpected{commandFailure(*killed)};
    co_return std::move(*killed);
}

} // namespace pelorin
