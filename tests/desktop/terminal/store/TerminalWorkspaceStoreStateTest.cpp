#include "desktop/terminal/TerminalNames.h"
#include "tests/desktop/terminal/store/TerminalStoreTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pelorin {
namespace {

using Seam = TerminalWorkspaceStoreTestSeam;
using test::TerminalStoreParts;

// googletest builds a new fixture object for each test, so recorded calls, saves and clock changes
// do not carry over.
class TerminalStoreState : public testing::Test {
protected:
    TerminalStoreParts parts;
};

TEST_F(TerminalStoreState, ConstructionReadsWritesAndRunsNothing)
{
    const auto store = parts.make();

    EXPECT_EQ(parts.journal->loads, 0);
    EXPECT_TRUE(parts.journal->saved.empty());
    EXPECT_TRUE(parts.runner->calls.empty());
    // Building a store must not create the socket folder, and the next check, which includes
    // hidden entries, shows that the test's folder stays empty altogether.
    EXPECT_FALSE(QFileInfo::exists(parts.socketFolder()));
    EXPECT_EQ(QDir(parts.folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).size(), 0);

    const TerminalWorkspaceRecord& record = store->record();
    EXPECT_EQ(record.schemaVersion, 2);
    EXPECT_FALSE(record.workspaceID.isNull());
    EXPECT_FALSE(record.ownerToken.isNull());
    EXPECT_NE(record.workspaceID, record.ownerToken);
    // The socket name follows from the workspace ID: a fresh record takes the first candidate of
    // the list.
    EXPECT_EQ(record.socketFileName, TerminalSocketLayout::collisionCandidates(record.workspaceID).front());
    EXPECT_EQ(record.socketFileName.size(), 15);
    EXPECT_TRUE(record.tabs.empty());
    EXPECT_TRUE(record.sessions.empty());

    EXPECT_EQ(store->journalState(), TerminalJournalState::ready());
    EXPECT_EQ(store->tmuxDependency(), TerminalTmuxDependency::checking());
    // tmux is still being checked, so nothing can be created yet.
    EXPECT_FALSE(store->canCreateSessions());
    // Workspace actions and session creation are separate gates: the unfinished tmux check closes
    // the second but leaves this one open.
    EXPECT_TRUE(store->canPerformWorkspaceActions());
    EXPECT_FALSE(store->journalMessage());
    EXPECT_TRUE(store->closedRunningSessions().empty());
    EXPECT_TRUE(store->paneStates().empty());
    EXPECT_FALSE(store->selectedTabID());
}

TEST_F(TerminalStoreState, EveryStoreStartsItsOwnWorkspace)
{
    // Both stores share one set of parts, so the differing IDs cannot come from differing
    // surroundings.
    const auto first = parts.make();
    const auto second = parts.make();
    EXPECT_NE(first->record().workspaceID, second->record().workspaceID);
    EXPECT_NE(first->record().ownerToken, second->record().ownerToken);
}

struct FixtureSwitchCase {
    const char* name;
    // No value leaves the variable unset, which is a different case from setting it to some other
    // text.
    std::optional<QString> value;
    TerminalTmuxDependency expected;
};

class TerminalStoreFixtureSwitch : public testing::TestWithParam<FixtureSwitchCase> {};

TEST_P(TerminalStoreFixtureSwitch, OnlyExactlyOneMeansTmuxIsMissing)
{
    TerminalStoreParts parts;
    QProcessEnvironment environment = parts.environment();
    if (GetParam().value)
        environment.insert(u"RAVLIN_TERMINAL_TMUX_MISSING_TESTING"_s, *GetParam().value);
    // `true` builds the store in fixture mode, where the dependency is settled at construction
    // instead of starting as checking.
    const auto store = parts.make(true, environment);

    EXPECT_EQ(store->tmuxDependency(), GetParam().expected);
    EXPECT_FALSE(Seam::localHostNamesTask(*store));
    // Restoring must change nothing in this mode: the answer stays the same, and no host name
    // lookup, command or journal load takes place.
    test::awaitTask(store->restore());
    EXPECT_EQ(store->tmuxDependency(), GetParam().expected);
    EXPECT_EQ(parts.hostNameLookups, 0);
    EXPECT_TRUE(store->localHostNames().empty());
    EXPECT_TRUE(parts.runner->calls.empty());
    EXPECT_EQ(parts.journal->loads, 0);
}

// The match is on the exact text, with no trimming or number parsing: "01" and "1 " both count as
// not set.
INSTANTIATE_TEST_SUITE_P(
    Values, TerminalStoreFixtureSwitch,
    testing::Values(FixtureSwitchCase{"absent", std::nullopt, TerminalTmuxDependency::fixtureUnavailable()},
                    FixtureSwitchCase{"one", u"1"_s, TerminalTmuxDependency::missing({})},
                    FixtureSwitchCase{"word", u"true"_s, TerminalTmuxDependency::fixtureUnavailable()},
                    FixtureSwitchCase{"leadingZero", u"01"_s, TerminalTmuxDependency::fixtureUnavailable()},
                    FixtureSwitchCase{"trailingSpace", u"1 "_s, TerminalTmuxDependency::fixtureUnavailable()}),
    [](const testing::TestParamInfo<FixtureSwitchCase>& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(TerminalStoreState, TheHostNamesAreLookedUpOnceAndKeptLowerCase)
{
    // Four names go in and three come out, because "Studio.local" and "studio.local" become the
    // same entry once lowered.
    const auto store =
        parts.make(false, std::nullopt, {u"localhost"_s, u"Studio.local"_s, u"Studio"_s, u"studio.local"_s});
    // The lookup task is there without any call to restore, and it has to be awaited before the
    // names can be read.
    const auto task = Seam::localHostNamesTask(*store);
    ASSERT_TRUE(task);
    test::awaitTask(test::awaitShared(*task));

    EXPECT_EQ(parts.hostNameLookups, 1);
    EXPECT_EQ(store->localHostNames(), (std::set<QString>{u"localhost"_s, u"studio.local"_s, u"studio"_s}));
}

struct HostNameCase {
    const char* name;
    std::optional<QByteArray> hostName;
    QStringList expected;
};

class TerminalHostNames : public testing::TestWithParam<HostNameCase> {};

TEST_P(TerminalHostNames, NameTheComputerWithoutAskingTheNetwork)
{
    EXPECT_EQ(TerminalWorkspaceStore::localHostNamesFrom(GetParam().hostName), GetParam().expected);
}

// The result is localhost, the name as given, then the part before the first dot if there is one:
// "Studio.local" adds "Studio", while "studio" adds nothing more. An empty or failed name leaves
// localhost alone, and the cut-off UTF-8 byte in the last row becomes a replacement character
// instead of dropping the name.
INSTANTIATE_TEST_SUITE_P(
    Names, TerminalHostNames,
    testing::Values(HostNameCase{"dotted", QByteArray("Studio.local"), {u"localhost"_s, u"Studio.local"_s, u"Studio"_s}},
                    HostNameCase{"plain", QByteArray("studio"), {u"localhost"_s, u"studio"_s}},
                    // A leading dot is not a domain separator.
                    HostNameCase{"leadingDot", QByteArray(".hidden"), {u"localhost"_s, u".hidden"_s}},
                    HostNameCase{"empty", QByteArray(""), {u"localhost"_s}},
                    HostNameCase{"failed", std::nullopt, {u"localhost"_s}},
                    HostNameCase{"invalidUtf8", QByteArray("caf\xc3"), {u"localhost"_s, u"caf\uFFFD"_s}}),
    [](const testing::TestParamInfo<HostNameCase>& caseInfo) { return std::string(caseInfo.param.name); });

TEST(TerminalHostNamesOfThisComputer, AlwaysIncludeLocalhost)
{
    const QStringList names = TerminalWorkspaceStore::localHostNamesWithoutNetworkLookup();
    // Fatal on purpose, since front() on an empty list is undefined.
    ASSERT_FALSE(names.isEmpty());
    EXPECT_EQ(names.front(), u"localhost"_s);
}

// Each question is raised and withdrawn separately, which shows that either one blocks by itself
// and that clearing it is enough to unblock.
TEST_F(TerminalStoreState, AnyPendingQuestionBlocksWorkspaceActions)
{
    const auto store = parts.make();
    store->setNewSessionRequest(TerminalNewSessionRequest{QUuid::createUuid(), TerminalNewSessionRequest::Mode::newTab()});
    EXPECT_FALSE(store->canPerformWorkspaceActions());
    store->setNewSessionRequest(std::nullopt);
    EXPECT_TRUE(store->canPerformWorkspaceActions());
    store->setPendingEndConfirmation(QUuid::createUuid());
    EXPECT_FALSE(store->canPerformWorkspaceActions());
    store->setPendingEndConfirmation(std::nullopt);
    EXPECT_TRUE(store->canPerformWorkspaceActions());
}

TEST(TerminalNewSessionRequestMode, SplitsAreEqualOnlyForTheSameTabAndDirection)
{
    const QUuid tab = QUuid::createUuid();
    using Mode = TerminalNewSessionRequest::Mode;
    EXPECT_EQ(Mode::newTab(), Mode::newTab());
    EXPECT_EQ(Mode::split(tab, TerminalSplitDirection::vertical), Mode::split(tab, TerminalSplitDirection::vertical));
    EXPECT_NE(Mode::split(tab, TerminalSplitDirection::vertical), Mode::split(tab, TerminalSplitDirection::horizontal));
    EXPECT_NE(Mode::split(tab, TerminalSplitDirection::vertical),
              Mode::split(QUuid::createUuid(), TerminalSplitDirection::vertical));
    EXPECT_NE(Mode::newTab(), Mode::split(tab, TerminalSplitDirection::horizontal));
}

// A session is listed when it was closed from the workspace, has no end time, and is either
// intended or confirmed with a receipt. Each of the other records breaks one part of that rule.
TEST_F(TerminalStoreState, ClosedRunningSessionsListOnlyClosedSessionsThatMayStillRun)
{
    const auto store = parts.make();
    using Intent = TerminalSessionIntent;
    // Takes the record by value, so the caller's copy stays as it was.
    auto closed = [](TerminalSessionRecord session) {
        session.closedFromWorkspace = true;
        return session;
    };
    const auto receipt = test::terminalReceipt(u"$1"_s, 1'700'000'000);

    const auto awaiting = closed(test::terminalSessionRecord(u"pel-awaiting-0001"_s, Intent::intended));
    const auto confirmed = closed(test::terminalSessionRecord(u"pel-confirmed-0002"_s, Intent::confirmed, receipt));
    auto ended = closed(test::terminalSessionRecord(u"pel-ended-0003"_s, Intent::confirmed, receipt));
    // The intent is still confirmed and the receipt is present, so the end time alone must keep
    // this one out.
    ended.endedAt = QDateTime::fromSecsSinceEpoch(1'700'000'500, Qt::UTC);
    // Confirmed but without a receipt, so it is left out, whereas an intended session is listed
    // without one.
    const auto noReceipt = closed(test::terminalSessionRecord(u"pel-noreceipt-0004"_s, Intent::confirmed));
    const auto failed = closed(test::terminalSessionRecord(u"pel-failed-0005"_s, Intent::failed));
    const auto endedIntent = closed(test::terminalSessionRecord(u"pel-endedintent-0006"_s, Intent::ended, receipt));
    const auto open = test::terminalSessionRecord(u"pel-open-0007"_s, Intent::confirmed, receipt);
    auto notClosed = test::terminalSessionRecord(u"pel-notclosed-0008"_s, Intent::intended);
    notClosed.closedFromWorkspace = false;

    // `confirmed` is placed first and `awaiting` near the end, with rejected records between them,
    // so the result also shows that order is kept.
    Seam::record(*store).sessions = {confirmed, open, ended, noReceipt, failed, endedIntent, awaiting, notClosed};

    const auto listed = store->closedRunningSessions();
    ASSERT_EQ(listed.size(), 2u);
    // Journal order, not the order of the rules.
    EXPECT_EQ(listed[0].name, confirmed.name);
    EXPECT_EQ(listed[1].name, awaiting.name);
}

TEST_F(TerminalStoreState, TheFixtureWritesNothing)
{
    const auto store = parts.make(true);
    Seam::record(*store).tabs.push_back(test::terminalTabOf({QUuid::createUuid()}));
    // Persist reports success although nothing reaches the journal, so callers in fixture mode
    // carry on as if the change had been saved.
    EXPECT_TRUE(Seam::persist(*store));
    EXPECT_TRUE(parts.journal->saved.empty());
}

TEST_F(TerminalStoreState, AReadyJournalSavesTheRecordAsItIs)
{
    const auto store = parts.make();
    Seam::record(*store).tabs.push_back(test::terminalTabOf({QUuid::createUuid()}));
    EXPECT_TRUE(Seam::persist(*store));
    ASSERT_EQ(parts.journal->saved.size(), 1u);
    EXPECT_EQ(parts.journal->saved.front(), store->record());
}

// Pairs the error the journal answers with and the state the store must show for it.
struct SaveFailureCase {
    const char* name;
    TerminalJournalError error;
    TerminalJournalState state;
};

class TerminalStoreSaveFailure : public testing::TestWithParam<SaveFailureCase> {};

TEST_P(TerminalStoreSaveFailure, ChangesOnlyTheJournalStateAndStopsCreation)
{
    TerminalStoreParts parts;
    const auto store = parts.make();
    parts.journal->saveAnswer = GetParam().error;
    const QUuid pane = QUuid::createUuid();
    Seam::record(*store).tabs.push_back(test::terminalTabOf({pane}));
    // A copy, not a reference, so a store that rolled the change back would be noticed.
    const TerminalWorkspaceRecord changed = store->record();

    EXPECT_FALSE(Seam::persist(*store));
    EXPECT_EQ(store->journalState(), GetParam().state);
    // The change that could not be saved stays in memory.
    EXPECT_EQ(store->record(), changed);
    EXPECT_FALSE(store->canCreateSessions());
    EXPECT_EQ(store->journalMessage(), TerminalWorkspaceTexts::journalMessage(GetParam().state));

    // Nothing more is written until the journal is read again.
    parts.journal->saveAnswer.reset();
    // The journal would accept a save by now, so this refusal comes from the state the store
    // remembered from the first failure.
    EXPECT_FALSE(Seam::persist(*store));
    EXPECT_TRUE(parts.journal->saved.empty());
}

// The first three errors keep their kind and text. Any other error has no state of its own, so it
// becomes unavailable, with a sentence put in front to say what failed.
INSTANTIATE_TEST_SUITE_P(
    Errors, TerminalStoreSaveFailure,
    testing::Values(
        SaveFailureCase{"corrupt", TerminalJournalFailure::corrupt(u"The file changed."_s),
                        TerminalJournalState::corrupt(u"The file changed."_s)},
        SaveFailureCase{"unavailable", TerminalJournalFailure::unavailable(u"The disk is full."_s),
                        TerminalJournalState::unavailable(u"The disk is full."_s)},
        SaveFailureCase{"insecure", TerminalJournalFailure::insecure(u"The folder is a link."_s),
                        TerminalJournalState::insecure(u"The folder is a link."_s)},
        SaveFailureCase{"other", TerminalJournalOtherError{u"Out of quota."_s},
                        TerminalJournalState::unavailable(u"The terminal workspace could not be saved: Out of quota."_s)}),
    [](const testing::TestParamInfo<SaveFailureCase>& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(TerminalStoreState, MarkingEndedKeepsTheIntentAndHappensOnce)
{
    const auto store = parts.make();
    const auto receipt = test::terminalReceipt(u"$4"_s, 1'700'000'000);
    const auto session = test::terminalSessionRecord(u"pel-shell-0001"_s, TerminalSessionIntent::confirmed, receipt);
    Seam::record(*store).sessions = {session};
    // The extra 250 milliseconds give the clock a fraction of a second, which the end time below
    // must not keep.
    parts.clock.advance(std::chrono::milliseconds(1'250));

    Seam::markEnded(*store, session.id, u"exited"_s);
    const TerminalSessionRecord& ended = store->record().sessions.front();
    ASSERT_TRUE(ended.endedAt);
    // Copied out because `ended` refers into the live record and would follow any later change.
    const QDateTime firstEnd = *ended.endedAt;
    EXPECT_EQ(firstEnd.toSecsSinceEpoch(),
              std::chrono::duration_cast<std::chrono::seconds>(parts.clock.wall().now().time_since_epoch()).count());
    // End times are held in whole seconds.
    EXPECT_EQ(firstEnd.time().msec(), 0);
    EXPECT_EQ(ended.endedReason, u"exited"_s);
    // Ending is recorded through the time and reason alone; the intent and receipt still tell how
    // the session began.
    EXPECT_EQ(ended.intent, TerminalSessionIntent::confirmed);
    EXPECT_EQ(ended.receipt, receipt);
    ASSERT_EQ(parts.journal->saved.size(), 1u);

    parts.clock.advance(std::chrono::minutes(5));
    // The first end wins: a later call with another time and reason changes neither and does not
    // save again.
    Seam::markEnded(*store, session.id, u"lost"_s);
    EXPECT_EQ(store->record().sessions.front().endedAt, firstEnd);
    EXPECT_EQ(store->record().sessions.front().endedReason, u"exited"_s);
    EXPECT_EQ(parts.journal->saved.size(), 1u);

    // An unknown session ID is ignored, and the save count shows that the journal is not touched
    // for it.
    Seam::markEnded(*store, QUuid::createUuid(), u"lost"_s);
    EXPECT_EQ(parts.journal->saved.size(), 1u);
}

TEST_F(TerminalStoreState, TheSocketPathJoinsTheFolderAndTheWorkspacesFileName)
{
    const auto store = parts.make();
    EXPECT_EQ(store->socketPath(), parts.socketFolder() + u'/' + store->record().socketFileName);
}

TEST_F(TerminalStoreState, ASocketPathTooLongForASocketIsStillGiven)
{
    // The folder has 5 + 110 = 115 characters; a slash and the 15-character file name bring the
    // path to 131. A Unix socket address on Linux has room for 108 bytes, yet the store must
    // return the path whole, neither cut nor empty.
    const QString longFolder = u"/tmp/"_s + QString(110, u'a');
    const auto store = std::make_unique<TerminalWorkspaceStore>(parts.journal, parts.runner, longFolder,
                                                                parts.environment(), true, parts.clock.wall());
    EXPECT_EQ(store->socketPath(), longFolder + u'/' + store->record().socketFileName);
}

TEST_F(TerminalStoreState, ViewsHearOfEveryChangeTheyRead)
{
    const auto store = parts.make();
    int changes = 0;
    // The counter is a local captured by reference, so the store must not signal after this test's
    // scope ends.
    QObject::connect(store.get(), &DeskStore::changed, [&changes] { ++changes; });

    test::awaitTask(store->restore());
    EXPECT_GT(changes, 0);
    EXPECT_EQ(store->tmuxDependency().kind, TerminalTmuxDependency::Kind::missing);

    changes = 0;
    store->setStatusMessage(u"Dismiss me"_s);
    EXPECT_EQ(changes, 1);
    // Setting the value it already has must stay silent; otherwise views would refresh for
    // nothing.
    store->setStatusMessage(u"Dismiss me"_s);
    EXPECT_EQ(changes, 1);
    store->setStatusMessage(std::nullopt);
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(store->statusMessage());
}

// Notes the calls a pane's coordinator receives during teardown, so the test can check how often
// they came and with which flag.
class RecordingPaneCoordinator final : public TerminalPaneCoordinator {
public:
    // The list is borrowed, not owned: it has to outlive the coordinator.
    explicit RecordingPaneCoordinator(std::vector<bool>* retired) : retired_(retired) {}
    void retire(bool terminateClient) override { retired_->push_back(terminateClient); }
    void cancelHistoryActions() override { ++historyCancels; }

    int historyCancels = 0;

private:
    std::vector<bool>* retired_;
};

TEST_F(TerminalStoreState, TeardownStopsEveryClientOnceAndForgetsEveryPaneView)
{
    const auto store = parts.make();
    const QUuid first = QUuid::createUuid();
    const QUuid second = QUuid::createUuid();
    int stopped = 0;
    store->setDetachHandler(first, [&stopped] { ++stopped; });
    store->setDetachHandler(second, [&stopped] { ++stopped; });
    std::vector<bool> retired;
    const auto coordinator = std::make_shared<RecordingPaneCoordinator>(&retired);
    // Only the first pane gets a coordinator, while both have detach handlers, so the expected
    // counts differ: two clients stopped, one coordinator retired.
    store->paneClients().coordinators[first] = coordinator;
    // A null view is enough here, since the test looks at whether the map entry is removed.
    store->paneClients().views[first] = nullptr;
    const TerminalWorkspaceRecord before = store->record();

    store->presentationTeardown();
    EXPECT_EQ(stopped, 2);
    // One entry, holding false: the coordinator is retired once and is not told to terminate the
    // client, as the detach handlers have done the stopping.
    EXPECT_EQ(retired, std::vector<bool>{false});
    // Its find bar's searches go with it.
    EXPECT_EQ(coordinator->historyCancels, 1);
    EXPECT_TRUE(store->paneClients().coordinators.empty());
    EXPECT_TRUE(store->paneClients().views.empty());
    EXPECT_EQ(store->record(), before);
    EXPECT_TRUE(parts.runner->calls.empty());

    // A second teardown finds no handlers or coordinators left, so neither count moves.
    store->presentationTeardown();
    EXPECT_EQ(stopped, 2);
    EXPECT_EQ(retired.size(), 1u);
}

TEST_F(TerminalStoreState, QuittingTheAppTearsThePanesDown)
{
    auto store = parts.make();
    int stopped = 0;
    store->setDetachHandler(QUuid::createUuid(), [&stopped] { ++stopped; });

    // Emits the signal by name without really quitting. The direct connection type makes the call
    // run before invokeMethod returns, so the count can be read on the next line.
    ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
    EXPECT_EQ(stopped, 1);

    // A store that is gone no longer listens.
    store.reset();
    // Had the connection outlived the store, this would call into a destroyed object.
    EXPECT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
}

} // namespace
} // namespace pelorin
