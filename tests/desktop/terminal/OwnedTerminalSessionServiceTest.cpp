// The owned-session service's steps, one runner answer at a time: which commands run, in which
// order, and which never do.

#include "desktop/terminal/OwnedTerminalSessionService.h"
#include "desktop/terminal/TerminalProcessRunner.h"
#include "desktop/terminal/TerminalWorkspaceRecords.h"

#include "tests/platform/support/AwaitTask.h"

#include <QCoroTask>
#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <deque>

namespace pelorin::owned_session_service_test {

using namespace Qt::StringLiterals;
using Kind = TerminalOwnershipError::Kind;
using Service = OwnedTerminalSessionService;
using Answer = Expected<TerminalProcessResult, TerminalOwnershipError>;

// None of these paths has to exist: the scripted runner starts no process, so they only travel
// into argument lists that the tests compare.
const QString tmuxPath = u"/usr/bin/tmux"_s;
const QString socket = u"/tmp/pln-1000/c-0123abcd.sock"_s;
// The upper-case letters matter, because one ownership case passes the same token in lower case
// and expects it to be refused. At 36 characters it is within the accepted length, while a token
// of 65 is turned away.
const QString token = u"6F1E2D3C-4B5A-4968-8776-655443322110"_s;
const QString sessionName = u"pel-build-3f2a"_s;

// A nonzero status is still a value of Answer, meaning tmux ran and reported trouble. A runner
// that could not finish the command is scripted as Unexpected instead, and the service has to
// handle both forms.
Answer exited(int status, QByteArray output = {}, QByteArray error = {})
{
    TerminalProcessResult result;
    result.exitStatus = status;
    result.standardOutput = std::move(output);
    result.standardError = std::move(error);
    return result;
}

// The owner line sits between two other variables, so the service has to pick it out of a whole
// environment listing. The same text answers a plain show-environment and the bootstrap and
// configure commands, whose output is also checked for the token.
Answer ownerIs(const QString& value)
{
    return exited(0, "HOME=/home/owner\nPELORIN_OWNER=" + value.toUtf8() + "\nTERM=xterm\n");
}

// Exit status 1 alone does not mean that no server runs. The message on standard error decides,
// since other cases use status 1 with different text and expect processFailed.
const Answer noServer = exited(1, {}, "no server running on /tmp/pln-1000/c-0123abcd.sock\n");
// Each row is name, session id and creation time in epoch seconds, split by tabs. The first row's
// name merely begins with sessionName, so a prefix match would stop there and return $4 instead of
// $3.
const Answer listed = exited(0, "pel-build-3f2a-1\t$4\t1700000001\npel-build-3f2a\t$3\t1700000000\n");

// Answers each run with the next scripted answer and keeps what it was asked.
class ScriptedRunner : public TerminalProcessRunning {
public:
    struct Call {
        QString executable;
        QStringList arguments;
        std::optional<QString> currentDirectory;
        TerminalEnvironmentOverrides overrides;

        // The tmux subcommand is the sixth argument, after those that precede it in each command
        // the tests name. With value() a shorter list gives an empty string rather than an
        // out-of-range access.
        QString command() const { return arguments.value(5); }
    };

    // Consumed from the front, one answer for each run. Whatever is left afterwards marks runs
    // that did not happen, which one test checks explicitly.
    std::deque<Answer> answers;
    std::vector<Call> calls;
    // Called in the middle of a run, after the call is recorded and before its answer is taken.
    // Inside it, calls.size() is therefore the number of the current run, counted from 1.
    std::function<void()> whileRunning;

    // The cancellation token is left unnamed and ignored, so this runner delivers its answer even
    // after a cancel. A cancelled outcome in the tests that trigger one must therefore come from
    // the service itself.
    QCoro::Task<Answer> run(QString executable, QStringList arguments, std::optional<QString> currentDirectory,
                            TerminalEnvironmentOverrides environmentOverrides, CancellationToken) override
    {
        // Recording comes first so that the hook and the failure message below can both see this
        // call. The parameters are moved from here on, which is why the message reads
        // calls.back().
        calls.push_back({std::move(executable), std::move(arguments), std::move(currentDirectory),
                         std::move(environmentOverrides)});
        if (whileRunning)
            whileRunning();
        if (answers.empty()) {
            // ADD_FAILURE marks the test as failed without returning. FAIL() would expand to a
            // plain return, which a coroutine cannot contain.
            ADD_FAILURE() << "unexpected tmux " << calls.back().command().toStdString();
            // An answer is still needed so that the awaiting service can finish and the test can
            // report its other expectations.
            co_return exited(99);
        }
        Answer answer = std::move(answers.front());
        answers.pop_front();
        co_return answer;
    }

    QStringList commands() const
    {
        QStringList names;
        for (const Call& call : calls)
            names.append(call.command());
        return names;
    }
};

// Name, receipt id $3 and creation time 1700000000 match the second row of listed, so this record
// passes verification unless a test alters it. Each call makes a new record id, which the tests do
// not compare.
TerminalSessionRecord confirmedRecord()
{
    TerminalSessionRecord record;
    record.id = QUuid::createUuid();
    record.name = sessionName;
    record.title = u"build"_s;
    record.workingDirectory = u"/home/owner"_s;
    record.createdAt = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    record.intent = TerminalSessionIntent::confirmed;
    // The confirmation time is two seconds later than the creation time. Verification still
    // succeeds with it, so only the id and sessionCreatedEpoch have to agree with the live
    // session.
    record.receipt = TerminalSessionReceipt{.tmuxSessionID = u"$3"_s,
                                            .sessionCreatedEpoch = 1700000000,
                                            .confirmedAt = QDateTime::fromSecsSinceEpoch(1700000002, Qt::UTC)};
    return record;
}

class OwnedSessionServiceTest : public ::testing::Test {
protected:
    // Turns an unexpected success into a test failure and a default error, so error() is not
    // called on an outcome that holds a value. It is a template because the service's operations
    // return different value types.
    template <class T>
    static TerminalOwnershipError errorOf(const Expected<T, TerminalOwnershipError>& outcome)
    {
        EXPECT_FALSE(outcome);
        return outcome ? TerminalOwnershipError{} : outcome.error();
    }

    // Declared before service because members are initialised in declaration order and the service
    // is built on this runner. Answers set later in a test body reach the service through the same
    // object.
    ScriptedRunner runner;
    Service service{runner, tmuxPath, TerminalCopyCommand::xclip};
};

TEST_F(OwnedSessionServiceTest, FirstClaimReadsOnceThenStartsTheServerWithTheTokenInItsEnvironment)
{
    // The first answer says nothing listens on the socket, which is the one reading that lets a
    // claim start a server. The second is the environment printed by the bootstrap, and the claim
    // succeeds because the token reads back from it.
    runner.answers = {noServer, ownerIs(token)};
    const auto claimed = test::awaitTask(service.claimOwnership(socket, token));

    ASSERT_TRUE(claimed);
    EXPECT_EQ(*claimed, Service::OwnerEnvironmentCheck::present(token));
    ASSERT_EQ(runner.calls.size(), 2u);
    EXPECT_EQ(runner.calls[0].arguments, TerminalTmuxCommand::showGlobalEnvironment(socket));
    // The read carries no override. Only the run that starts the server gets the token in its
    // process environment.
    EXPECT_TRUE(runner.calls[0].overrides.empty());
    EXPECT_EQ(runner.calls[1].arguments,
              TerminalTmuxCommand::bootstrapOwnedServer(socket, token, TerminalCopyCommand::xclip));
    EXPECT_EQ(runner.calls[1].overrides, (TerminalEnvironmentOverrides{{u"PELORIN_OWNER"_s, token}}));
    for (const auto& call : runner.calls) {
        EXPECT_EQ(call.executable, tmuxPath);
        EXPECT_EQ(call.currentDirectory, std::nullopt);
    }
    EXPECT_EQ(service.configurationWarning(), std::nullopt);
}

TEST_F(OwnedSessionServiceTest, BootstrapThatDoesNotReadBackTheTokenIsRefused)
{
    struct Case {
        const char* what;
        Answer bootstrap;
        TerminalOwnershipError error;
    };
    // The first two rows exit with status 0 and are refused all the same, because only the token
    // read back proves ownership. In the third, the blanks and newline around the message are
    // trimmed before it becomes the error text. The fourth passes the runner's own error on as it
    // is.
    const Case cases[] = {
        {"another server won the race", ownerIs(u"OTHER"_s), TerminalOwnershipError::of(Kind::foreignServer)},
        {"no owner printed", exited(0, "HOME=/home/owner\n"), TerminalOwnershipError::of(Kind::foreignServer)},
        {"tmux failed", exited(1, {}, "  server exited unexpectedly \n"),
         TerminalOwnershipError::processFailed(1, u"server exited unexpectedly"_s)},
        {"runner failed", Unexpected{TerminalOwnershipError::processFailed(-1, u"timed out"_s)},
         TerminalOwnershipError::processFailed(-1, u"timed out"_s)},
    };
    for (const Case& c : cases) {
        // A new runner and service for each row keep call counts, unused answers and any warning
        // from leaking into the next one.
        ScriptedRunner scripted;
        scripted.answers = {noServer, c.bootstrap};
        Service fresh(scripted, tmuxPath, TerminalCopyCommand::xclip);
        EXPECT_EQ(errorOf(test::awaitTask(fresh.claimOwnership(socket, token))), c.error) << c.what;
        // Two runs and no more: a failed bootstrap is neither retried nor followed by another
        // read.
        EXPECT_EQ(scripted.calls.size(), 2u) << c.what;
    }
}

TEST_F(OwnedSessionServiceTest, ClaimOfTheDesksRunningServerOnlyConfiguresIt)
{
    // The first read already shows the token, so the second run applies settings instead of
    // starting a server. Its output must show the token too.
    runner.answers = {ownerIs(token), ownerIs(token)};
    const auto claimed = test::awaitTask(service.claimOwnership(socket, token));

    ASSERT_TRUE(claimed);
    EXPECT_EQ(*claimed, Service::OwnerEnvironmentCheck::present(token));
    ASSERT_EQ(runner.calls.size(), 2u);
    EXPECT_EQ(runner.calls[1].arguments,
              TerminalTmuxCommand::configureOwnedServer(socket, token, TerminalCopyCommand::xclip));
    // No server is started here, so the token goes into the arguments of the command and not into
    // the environment of the process.
    EXPECT_TRUE(runner.calls[1].overrides.empty());
    EXPECT_EQ(service.configurationWarning(), std::nullopt);
}

TEST_F(OwnedSessionServiceTest, FailedSettingsOnTheDesksServerSucceedWithTheWarning)
{
    // Four ways for the settings step to fail: tmux reports an error, the runner gives up, the
    // output has no owner line, or it names another owner. The last two exit with status 0, so the
    // status alone cannot count as success.
    const Answer failures[] = {
        exited(1, {}, "unknown option: copy-command"),
        Unexpected{TerminalOwnershipError::processFailed(-1, u"The terminal command timed out."_s)},
        exited(0, "HOME=/home/owner\n"),
        ownerIs(u"OTHER"_s),
    };
    for (const Answer& failure : failures) {
        ScriptedRunner scripted;
        // Read, settings, read again. The second read decides the outcome: the token is still
        // there, so the claim stands and the failure is reduced to a warning.
        scripted.answers = {ownerIs(token), failure, ownerIs(token)};
        Service fresh(scripted, tmuxPath, TerminalCopyCommand::wlCopy);
        const auto claimed = test::awaitTask(fresh.claimOwnership(socket, token));
        ASSERT_TRUE(claimed);
        EXPECT_EQ(*claimed, Service::OwnerEnvironmentCheck::present(token));
        // The if-shell run is the settings command. Its failure is followed by exactly one more
        // show-environment.
        EXPECT_EQ(scripted.commands(), (QStringList{u"show-environment"_s, u"if-shell"_s, u"show-environment"_s}));
        EXPECT_EQ(fresh.configurationWarning(),
                  u"Terminal history, mouse or copy settings could not be updated. Reconnect to retry."_s);
    }
}

// The counterpart of the warning case: once the follow-up read no longer shows the token, the
// settings failure becomes a real error and no warning is stored.
TEST_F(OwnedSessionServiceTest, FailedSettingsOnAServerThatIsNoLongerTheDesksFailWithoutWarning)
{
    struct Case {
        const char* what;
        Answer verification;
        TerminalOwnershipError error;
    };
    // A server that has gone counts as foreign here, although a claim that starts with the same
    // answer would bootstrap a new one. An unreadable environment keeps the text and status of its
    // own failure.
    const Case cases[] = {
        {"another owner", ownerIs(u"OTHER"_s), TerminalOwnershipError::of(Kind::foreignServer)},
        {"server gone", noServer, TerminalOwnershipError::of(Kind::foreignServer)},
        {"unreadable", exited(1, {}, "permission denied"), TerminalOwnershipError::processFailed(1, u"permission denied"_s)},
    };
    for (const Case& c : cases) {
        ScriptedRunner scripted;
        // configureOwnedServer is called directly, so the failing settings command is the first
        // run and the verification the second, with no read before them.
        scripted.answers = {exited(1, {}, "lost server"), c.verification};
        Service fresh(scripted, tmuxPath, TerminalCopyCommand::xclip);
        EXPECT_EQ(errorOf(test::awaitTask(fresh.configureOwnedServer(socket, token))), c.error) << c.what;
        EXPECT_EQ(fresh.configurationWarning(), std::nullopt) << c.what;
    }
}

TEST_F(OwnedSessionServiceTest, ClaimNeverWritesToAServerWithoutTheToken)
{
    struct Case {
        const char* what;
        Answer environment;
        TerminalOwnershipError error;
    };
    // A line with a leading minus is how tmux shows a variable marked as removed, so it does not
    // count as an owner. The other token differs from the real one only in its last digit, and the
    // lower-case one only in case, so the comparison has to be exact. The permission problem also
    // exits with 1 but is not taken for a missing server, so nothing is bootstrapped.
    const Case cases[] = {
        {"no owner variable", exited(0, "HOME=/home/owner\n"), TerminalOwnershipError::of(Kind::foreignServer)},
        {"removed owner variable", exited(0, "-PELORIN_OWNER\n"), TerminalOwnershipError::of(Kind::foreignServer)},
        {"empty owner", exited(0, "PELORIN_OWNER=\n"), TerminalOwnershipError::of(Kind::foreignServer)},
        {"another token", ownerIs(u"6F1E2D3C-4B5A-4968-8776-655443322111"_s),
         TerminalOwnershipError::of(Kind::foreignServer)},
        {"lower-case token", ownerIs(token.toLower()), TerminalOwnershipError::of(Kind::foreignServer)},
        {"permission problem", exited(1, {}, "access not allowed\n"),
         TerminalOwnershipError::processFailed(1, u"access not allowed"_s)},
    };
    for (const Case& c : cases) {
        ScriptedRunner scripted;
        scripted.answers = {c.environment};
        Service fresh(scripted, tmuxPath, TerminalCopyCommand::xclip);
        EXPECT_EQ(errorOf(test::awaitTask(fresh.claimOwnership(socket, token))), c.error) << c.what;
        // The single read is the only command that may reach such a server. A second entry would
        // mean that settings or a bootstrap had been sent.
        EXPECT_EQ(scripted.commands(), QStringList{u"show-environment"_s}) << c.what;
    }
}

TEST_F(OwnedSessionServiceTest, UnsafeTokenRunsNothing)
{
    // The refused values are an empty token, a blank, a comma, a closing brace, 65 characters and
    // a letter outside ASCII. Both entry points check this for themselves, since either can be
    // called first.
    for (const QString& unsafe : {QString(), u"a b"_s, u"a,b"_s, u"a}b"_s, QString(65, u'A'), u"A\u00c9"_s}) {
        EXPECT_EQ(errorOf(test::awaitTask(service.claimOwnership(socket, unsafe))).kind, Kind::foreignServer);
        EXPECT_EQ(errorOf(test::awaitTask(service.configureOwnedServer(socket, unsafe))).kind, Kind::foreignServer);
    }
    // Checked after the loop because the shared runner collects all calls: six tokens through two
    // operations, and not one run.
    EXPECT_TRUE(runner.calls.empty());
}

TEST_F(OwnedSessionServiceTest, ProbeTellsOwnedNoServerAndForeignApart)
{
    struct Case {
        const char* what;
        Answer environment;
        // Empty when the probe itself must fail, as opposed to answering with one of its three
        // states.
        std::optional<Service::OwnershipProbe> probe;
    };
    // Two different messages mean that no server is there: one from a socket without a listener,
    // one from a socket file that does not exist. Any other failure stays an error, because
    // reporting it as noServer or foreign would claim something the answer does not show.
    const Case cases[] = {
        {"owned", ownerIs(token), Service::OwnershipProbe::owned},
        {"other token", ownerIs(u"OTHER"_s), Service::OwnershipProbe::foreign},
        {"no variable", exited(0, "HOME=/x\n"), Service::OwnershipProbe::foreign},
        {"no server", noServer, Service::OwnershipProbe::noServer},
        {"missing socket", exited(1, {}, "error connecting to /tmp/x (No such file or directory)"),
         Service::OwnershipProbe::noServer},
        {"other failure", exited(1, {}, "access not allowed"), std::nullopt},
    };
    for (const Case& c : cases) {
        ScriptedRunner scripted;
        scripted.answers = {c.environment};
        Service fresh(scripted, tmuxPath, TerminalCopyCommand::xclip);
        const auto probed = test::awaitTask(fresh.probeOwnership(socket, token));
        if (c.probe) {
            ASSERT_TRUE(probed) << c.what;
            EXPECT_EQ(*probed, *c.probe) << c.what;
        } else {
            EXPECT_EQ(errorOf(probed), TerminalOwnershipError::processFailed(1, u"access not allowed"_s)) << c.what;
        }
    }
}

TEST_F(OwnedSessionServiceTest, ListingTreatsNoServerAsEmptyAndOtherFailuresAsFailures)
{
    // No server means no sessions, so the failed command yields an empty list rather than an
    // error.
    runner.answers = {noServer};
    EXPECT_TRUE(test::awaitTask(service.listSessions(socket)).value().empty());

    runner.answers = {exited(1, {}, "open /tmp/pln-1000: Permission denied\n")};
    EXPECT_EQ(errorOf(test::awaitTask(service.listSessions(socket))),
              TerminalOwnershipError::processFailed(1, u"open /tmp/pln-1000: Permission denied"_s));

    // The row has a name and an id but no creation time. The whole listing fails instead of
    // skipping the row, and the error carries status 0 because tmux itself succeeded.
    runner.answers = {exited(0, "pel-a\t$1\n")};
    EXPECT_EQ(errorOf(test::awaitTask(service.listSessions(socket))),
              TerminalOwnershipError::processFailed(
                  0, u"tmux list-sessions produced an unrecognizable line: pel-a\t$1"_s));

    // One listing for each of the next three lookups. The first finds the exact name in the second
    // row, the second asks for a name that is only a prefix of both rows, and the third gets an
    // empty listing. A session that is not found is an empty optional, not an error.
    runner.answers = {listed, listed, exited(0)};
    EXPECT_EQ(test::awaitTask(service.liveSession(sessionName, socket)).value(),
              (Service::LiveSession{sessionName, u"$3"_s, 1700000000}));
    EXPECT_EQ(test::awaitTask(service.liveSession(u"pel-build"_s, socket)).value(), std::nullopt);
    EXPECT_EQ(test::awaitTask(service.liveSession(sessionName, socket)).value(), std::nullopt);
    for (const auto& call : runner.calls)
        EXPECT_EQ(call.arguments, TerminalTmuxCommand::listSessions(socket));
}

// These checks need nothing but the record, so they come before any contact with tmux in all three
// operations that take one.
TEST_F(OwnedSessionServiceTest, RecordsWithoutAConfirmedReceiptOrAValidNameAreNeverTouched)
{
    TerminalSessionRecord badName = confirmedRecord();
    badName.name = u"build"_s;
    TerminalSessionRecord intended = confirmedRecord();
    intended.intent = TerminalSessionIntent::intended;
    TerminalSessionRecord noReceipt = confirmedRecord();
    noReceipt.receipt.reset();
    TerminalSessionRecord failed = confirmedRecord();
    failed.intent = TerminalSessionIntent::failed;
    TerminalSessionRecord ended = confirmedRecord();
    ended.intent = TerminalSessionIntent::ended;
    // Wrong in two ways at once, so the reported kind shows which check runs first: the name, then
    // the receipt.
    TerminalSessionRecord badNameNoReceipt = noReceipt;
    badNameNoReceipt.name = u"pel-Build"_s;

    struct Case {
        const char* what;
        TerminalSessionRecord record;
        Kind kind;
    };
    // A receipt alone is not enough: the failed and ended records still carry one and are refused,
    // because the intent must be confirmed as well.
    const Case cases[] = {
        {"invalid name", badName, Kind::invalidSessionName},
        {"invalid name before receipt", badNameNoReceipt, Kind::invalidSessionName},
        {"intended", intended, Kind::receiptRequired},
        {"confirmed without receipt", noReceipt, Kind::receiptRequired},
        {"failed with receipt", failed, Kind::receiptRequired},
        {"ended with receipt", ended, Kind::receiptRequired},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errorOf(test::awaitTask(service.verifyOwnedSession(socket, c.record, token))).kind, c.kind) << c.what;
        EXPECT_EQ(errorOf(test::awaitTask(service.endOwnedSession(socket, c.record, token))).kind, c.kind) << c.what;
        // The callback says the pane is current, so the refusal can only come from the record.
        EXPECT_EQ(errorOf(test::awaitTask(
                              service.cancelCopyModeIfNeeded(socket, c.record, token, [] { return true; })))
                      .kind,
                  c.kind)
            << c.what;
    }
    EXPECT_TRUE(runner.calls.empty());
}

TEST_F(OwnedSessionServiceTest, SessionIsTheDesksOnlyWithTheReceiptsIdAndCreationTime)
{
    struct Case {
        const char* what;
        Answer environment;
        Answer listing;
        std::optional<Kind> failure;
    };
    // The missing row reuses the id and creation time under another name, so the name has to match
    // first. The last two rows keep the name and change one part each: id $9 instead of $3, or a
    // creation time five seconds later. Either one makes it a different session that happens to
    // share the name.
    const Case cases[] = {
        {"same identity", ownerIs(token), listed, std::nullopt},
        {"foreign server", ownerIs(u"OTHER"_s), exited(0), Kind::foreignServer},
        // Its sessions went with the server: after a restart nothing listens on the socket.
        {"no server", noServer, exited(0), Kind::sessionMissing},
        {"missing", ownerIs(token), exited(0, "pel-other\t$3\t1700000000\n"), Kind::sessionMissing},
        {"other id", ownerIs(token), exited(0, "pel-build-3f2a\t$9\t1700000000\n"), Kind::sessionIdentityMismatch},
        {"other creation time", ownerIs(token), exited(0, "pel-build-3f2a\t$3\t1700000005\n"),
         Kind::sessionIdentityMismatch},
    };
    for (const Case& c : cases) {
        ScriptedRunner scripted;
        scripted.answers = {c.environment};
        // The listing is queued only when the environment shows the token, since the service is
        // expected to stop before listing otherwise. The listings in the foreign and no-server
        // rows are therefore never handed out.
        if (c.environment.has_value() && c.environment->exitStatus == 0
            && c.environment->outputText().contains(token))
            scripted.answers.push_back(c.listing);
        Service fresh(scripted, tmuxPath, TerminalCopyCommand::xclip);
        const auto verified = test::awaitTask(fresh.verifyOwnedSession(socket, confirmedRecord(), token));
        if (c.failure) {
            EXPECT_EQ(errorOf(verified).kind, *c.failure) << c.what;
        } else {
            ASSERT_TRUE(verified) << c.what;
            EXPECT_EQ(*verified, (Service::LiveSession{sessionName, u"$3"_s, 1700000000}));
        }
        // An answer left over would mean that the service accepted the session without asking for
        // the listing.
        EXPECT_TRUE(scripted.answers.empty()) << c.what;
    }
}

TEST_F(OwnedSessionServiceTest, CopyModeIsLeftOnlyWhenThePaneIsInAModeAndStillCurrent)
{
    struct Case {
        const char* what;
        Answer mode;
        // What the callback returns, in order. The service asks once before the mode query and, if
        // the pane is in a mode, again before it sends keys.
        std::vector<bool> currency;
        QStringList commands;
        std::optional<TerminalOwnershipError> error;
    };
    const QStringList verified{u"show-environment"_s, u"list-sessions"_s};
    // Blanks around the number are trimmed, so " 1 " counts as being in a mode. Only 0 and 1 are
    // accepted; 2 or an empty line is an error, not a guess. In the fourth row the mode is 1 but
    // the second check says no, so send-keys is not run and the result is sessionMissing.
    const Case cases[] = {
        {"not in a mode", exited(0, "0\n"), {true}, verified + QStringList{u"display-message"_s}, std::nullopt},
        {"in copy mode", exited(0, " 1 \n"), {true, true},
         verified + QStringList{u"display-message"_s, u"send-keys"_s}, std::nullopt},
        {"pane moved on before asking", exited(0), {false}, verified, TerminalOwnershipError::of(Kind::sessionMissing)},
        {"pane moved on while tmux answered", exited(0, "1\n"), {true, false},
         verified + QStringList{u"display-message"_s}, TerminalOwnershipError::of(Kind::sessionMissing)},
        {"unreadable mode", exited(0, "2\n"), {true}, verified + QStringList{u"display-message"_s},
         TerminalOwnershipError::processFailed(0, u"tmux returned an invalid pane mode."_s)},
        {"empty mode", exited(0, "\n"), {true}, verified + QStringList{u"display-message"_s},
         TerminalOwnershipError::processFailed(0, u"tmux returned an invalid pane mode."_s)},
        {"mode query failed", exited(1, {}, "can't find pane"), {true}, verified + QStringList{u"display-message"_s},
         TerminalOwnershipError::processFailed(1, u"can't find pane"_s)},
    };
    for (const Case& c : cases) {
        ScriptedRunner scripted;
        scripted.answers = {ownerIs(token), listed};
        // When the first check already says no, the service stops before the mode query, so that
        // row's mode answer is not queued.
        if (c.currency.front())
            scripted.answers.push_back(c.mode);
        if (c.commands.contains(u"send-keys"_s))
            scripted.answers.push_back(exited(0));
        Service fresh(scripted, tmuxPath, TerminalCopyCommand::xclip);
        // A copy that the callback can consume, because the table row is const.
        std::deque<bool> currency(c.currency.begin(), c.currency.end());
        int asked = 0;
        const auto left = test::awaitTask(fresh.cancelCopyModeIfNeeded(socket, confirmedRecord(), token, [&] {
            ++asked;
            const bool current = currency.front();
            currency.pop_front();
            return current;
        }));
        if (c.error) {
            EXPECT_EQ(errorOf(left), *c.error) << c.what;
        } else {
            EXPECT_TRUE(left) << c.what;
        }
        EXPECT_EQ(scripted.commands(), c.commands) << c.what;
        // Compares the number of checks with the script, so a dropped second check is noticed even
        // where the commands alone look right.
        EXPECT_EQ(asked, int(c.currency.size())) << c.what;
        if (c.commands.size() > 2) {
            EXPECT_EQ(scripted.calls[2].arguments, TerminalTmuxCommand::paneMode(socket, sessionName)) << c.what;
        }
        if (c.commands.size() > 3) {
            EXPECT_EQ(scripted.calls[3].arguments, TerminalTmuxCommand::cancelCopyMode(socket, sessionName))
                << c.what;
        }
    }
}

TEST_F(OwnedSessionServiceTest, EndingKillsTheVerifiedSessionByItsExactName)
{
    // Environment, listing, kill: the session is verified again right before it is ended, using
    // the same two reads as verifyOwnedSession.
    runner.answers = {ownerIs(token), listed, exited(0, "", "")};
    const auto ended = test::awaitTask(service.endOwnedSession(socket, confirmedRecord(), token));
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->exitStatus, 0);
    ASSERT_EQ(runner.calls.size(), 3u);
    EXPECT_EQ(runner.calls[2].arguments, TerminalTmuxCommand::killSession(socket, sessionName));

    // The session can vanish between the listing and the kill. tmux's refusal is then returned as
    // an error and is not treated as a session already ended.
    ScriptedRunner refusing;
    refusing.answers = {ownerIs(token), listed, exited(1, {}, "can't find session: pel-build-3f2a\n")};
    Service fresh(refusing, tmuxPath, TerminalCopyCommand::xclip);
    EXPECT_EQ(errorOf(test::awaitTask(fresh.endOwnedSession(socket, confirmedRecord(), token))),
              TerminalOwnershipError::processFailed(1, u"can't find session: pel-build-3f2a"_s));
}

TEST_F(OwnedSessionServiceTest, CancelledTaskRunsNothingMoreAndDropsTheAnswer)
{
    // Cancelled before the first step, so the service must look at the token before it runs
    // anything.
    CancellationSource before;
    before.cancel();
    EXPECT_EQ(errorOf(test::awaitTask(service.claimOwnership(socket, token, before.token()))).kind, Kind::cancelled);
    EXPECT_EQ(errorOf(test::awaitTask(service.listSessions(socket, before.token()))).kind, Kind::cancelled);
    EXPECT_TRUE(runner.calls.empty());

    struct Case {
        const char* what;
        std::function<QCoro::Task<Expected<Service::Done, TerminalOwnershipError>>(Service&, CancellationToken)>
            operation;
        std::deque<Answer> answers;
        // Number of the run, counted from 1, during which the cancel arrives. The field after it
        // is the total number of runs allowed, equal in each row because nothing may follow the
        // cancelled run.
        size_t cancelAtRun;
        size_t runs;
    };
    // Reduces the different result types to Done so that the operations fit one table, and keeps
    // the error. The task is taken by value, so it lives in this coroutine's own frame until it
    // has been awaited.
    const auto drop = [](auto task) -> QCoro::Task<Expected<Service::Done, TerminalOwnershipError>> {
        const auto outcome = co_await std::move(task);
        if (!outcome)
            co_return Unexpected{outcome.error()};
        co_return Service::Done{};
    };
    // Several rows queue more answers than the expected runs use. A service that carried on after
    // the cancel would find them, and the run count would give it away. The failed configuration
    // is such a row: without the cancel, a verifying read would follow.
    const Case cases[] = {
        {"during the first read of a claim",
         [&](Service& s, CancellationToken t) { return drop(s.claimOwnership(socket, token, t)); },
         {noServer, ownerIs(token)}, 1, 1},
        {"during the bootstrap",
         [&](Service& s, CancellationToken t) { return drop(s.claimOwnership(socket, token, t)); },
         {noServer, ownerIs(token)}, 2, 2},
        {"during a failed configuration",
         [&](Service& s, CancellationToken t) { return drop(s.configureOwnedServer(socket, token, t)); },
         {exited(1), ownerIs(token)}, 1, 1},
        {"during the listing of a verification",
         [&](Service& s, CancellationToken t) { return drop(s.verifyOwnedSession(socket, confirmedRecord(), token, t)); },
         {ownerIs(token), listed}, 2, 2},
        {"during the mode query",
         [&](Service& s, CancellationToken t) {
             // The pane is always reported as current and the mode answer is 1, so only the cancel
             // can keep send-keys from running.
             return s.cancelCopyModeIfNeeded(socket, confirmedRecord(), token, [] { return true; }, t);
         },
         {ownerIs(token), listed, exited(0, "1\n"), exited(0)}, 3, 3},
        {"during the kill",
         [&](Service& s, CancellationToken t) { return drop(s.endOwnedSession(socket, confirmedRecord(), token, t)); },
         {ownerIs(token), listed, exited(0)}, 3, 3},
    };
    for (const Case& c : cases) {
        ScriptedRunner scripted;
        scripted.answers = c.answers;
        CancellationSource source;
        // With cancelAtRun at 2, for example, the cancel happens while the second command is in
        // progress. The runner still returns that command's successful answer, and the service has
        // to discard it.
        scripted.whileRunning = [&] {
            if (scripted.calls.size() == c.cancelAtRun)
                source.cancel();
        };
        Service fresh(scripted, tmuxPath, TerminalCopyCommand::xclip);
        EXPECT_EQ(errorOf(test::awaitTask(c.operation(fresh, source.token()))).kind, Kind::cancelled) << c.what;
        EXPECT_EQ(scripted.calls.size(), c.runs) << c.what;
        // A cancelled configuration must not leave the settings warning behind, since the user
        // stopped it and the settings were not shown to have failed.
        EXPECT_EQ(fresh.configurationWarning(), std::nullopt) << c.what;
    }
}

TEST_F(OwnedSessionServiceTest, CancellationFromTheRunnerPassesThroughUnchanged)
{
    // No cancellation source takes part here: the runner itself reports the cancel, and the
    // service must not rewrap it as a process failure.
    runner.answers = {Unexpected{TerminalOwnershipError::cancelled()}};
    EXPECT_EQ(errorOf(test::awaitTask(service.listSessions(socket))), TerminalOwnershipError::cancelled());
}

} // namespace pelorin::owned_session_service_test
