/*
 * Checks how a store starts from each kind of journal answer, what it says about each restored
 * pane, and how a corrupt journal is moved aside. The tests build their stores from
 * TerminalStoreParts, whose journal gives a prepared answer and counts its loads and archives, and
 * whose runner records the tmux probes. The answer has to be set before restore() runs, since that
 * is when the journal is read. The tmux path in these parts cannot be run, so an ordinary restore
 * ends with tmux missing, while the fixture mode reads no journal and probes nothing. A reset acts
 * only after a restore that found the journal corrupt.
 */
#include "tests/desktop/terminal/store/TerminalStoreTestSupport.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pelorin {
namespace {

using Seam = TerminalWorkspaceStoreTestSeam;
using test::TerminalStoreParts;
using Intent = TerminalSessionIntent;
using PaneKind = TerminalPaneState::Kind;

// QCoro tasks start when called, so both restores are under way before the first is awaited.
// Awaiting the first before calling the second would test two restores in a row instead. The
// pointer is not owned; the caller keeps the store alive until this task ends.
QCoro::Task<> restoreTwiceTogether(TerminalWorkspaceStore* store)
{
    QCoro::Task<> first = store->restore();
    QCoro::Task<> second = store->restore();
    co_await first;
    co_await second;
}

// Pairs what the journal answers with the state the store must derive from it. The expected
// message is worked out from that state, so it needs no field.
struct JournalOutcomeCase {
    const char* name;
    Expected<TerminalJournalOutcome, TerminalJournalError> load;
    TerminalJournalState state;
};

class TerminalRestoreJournal : public testing::TestWithParam<JournalOutcomeCase> {};

TEST_P(TerminalRestoreJournal, StartsEmptyInMemoryAndStillLooksForTmux)
{
    TerminalStoreParts parts;
    parts.journal->loadAnswer = GetParam().load;
    const auto store = parts.make();
    // The id is copied before the restore, because the restore replaces the record.
    const QUuid builtWith = store->record().workspaceID;

    test::awaitTask(store->restore());

    EXPECT_EQ(store->journalState(), GetParam().state);
    EXPECT_EQ(store->journalMessage(), TerminalWorkspaceTexts::journalMessage(GetParam().state));
    // A fresh record of its own, not the one the store was built with.
    EXPECT_NE(store->record().workspaceID, builtWith);
    EXPECT_TRUE(store->record().tabs.empty());
    EXPECT_TRUE(store->record().sessions.empty());
    EXPECT_FALSE(store->selectedTabID());
    EXPECT_TRUE(store->paneStates().empty());
    // A journal that could not be read does not stop the look for tmux: the dependency has moved
    // on from checking to missing.
    EXPECT_EQ(store->tmuxDependency().kind, TerminalTmuxDependency::Kind::missing);
    EXPECT_FALSE(store->canCreateSessions());
    // Whatever the journal said, nothing is written over it.
    EXPECT_TRUE(parts.journal->saved.empty());
    EXPECT_EQ(parts.journal->loads, 1);
}

// An absent journal is an ordinary first start and gives ready. Corrupt, insecure and unavailable
// keep their own kind and text. An error of the other sort becomes unavailable with its text
// wrapped: "Odd failure." turns into "The saved terminal workspace could not be read: Odd
// failure."
INSTANTIATE_TEST_SUITE_P(
    Outcomes, TerminalRestoreJournal,
    testing::Values(
        JournalOutcomeCase{"absent", TerminalJournalOutcome::absent(), TerminalJournalState::ready()},
        JournalOutcomeCase{"corrupt", Unexpected{TerminalJournalError{TerminalJournalFailure::corrupt(u"Bad JSON."_s)}},
                           TerminalJournalState::corrupt(u"Bad JSON."_s)},
        JournalOutcomeCase{"insecure",
                           Unexpected{TerminalJournalError{TerminalJournalFailure::insecure(u"Open to others."_s)}},
                           TerminalJournalState::insecure(u"Open to others."_s)},
        JournalOutcomeCase{"unavailable",
                           Unexpected{TerminalJournalError{TerminalJournalFailure::unavailable(u"No disk."_s)}},
                           TerminalJournalState::unavailable(u"No disk."_s)},
        JournalOutcomeCase{"other", Unexpected{TerminalJournalError{TerminalJournalOtherError{u"Odd failure."_s}}},
                           TerminalJournalState::unavailable(
                               u"The saved terminal workspace could not be read: Odd failure."_s)}),
    [](const testing::TestParamInfo<JournalOutcomeCase>& caseInfo) { return std::string(caseInfo.param.name); });

TEST(TerminalRestoreNoTmux, TmuxThatCannotBeRunIsMissingWithEveryPathLookedAt)
{
    TerminalStoreParts parts;
    const auto store = parts.make();
    test::awaitTask(store->restore());
    const TerminalTmuxDependency& dependency = store->tmuxDependency();
    ASSERT_EQ(dependency.kind, TerminalTmuxDependency::Kind::missing);
    // Fatal, because front() on an empty list is undefined.
    ASSERT_FALSE(dependency.probedPaths.isEmpty());
    EXPECT_EQ(dependency.probedPaths.front(), parts.folder.filePath(u"no-tmux"_s));
}

// Holds one session for each way a restored record can stand: intended, failed, confirmed without
// a receipt, confirmed and shown, closed from the workspace, and ended. They are members so that
// tests can look up pane states by their ids.
class TerminalRestoreRecord : public testing::Test {
protected:
    TerminalStoreParts parts;
    // Has to stay above the records that use it, since members are initialised in the order they
    // are declared.
    const TerminalSessionReceipt receipt = test::terminalReceipt(u"$7"_s, 1'700'000'000);
    TerminalSessionRecord intended = test::terminalSessionRecord(u"pel-intended-0001"_s, Intent::intended);
    TerminalSessionRecord failed = test::terminalSessionRecord(u"pel-failed-0002"_s, Intent::failed);
    // Confirmed in name but with no receipt to check against; the restore gives it the same text
    // as a failed one.
    TerminalSessionRecord confirmedNoReceipt = test::terminalSessionRecord(u"pel-noreceipt-0003"_s, Intent::confirmed);
    TerminalSessionRecord shown = test::terminalSessionRecord(u"pel-shown-0004"_s, Intent::confirmed, receipt);
    TerminalSessionRecord closed = test::terminalSessionRecord(u"pel-closed-0005"_s, Intent::confirmed, receipt);
    TerminalSessionRecord ended = test::terminalSessionRecord(u"pel-ended-0006"_s, Intent::confirmed, receipt);

    TerminalWorkspaceRecord saved()
    {
        // Both marks must be set before the sessions are put into the record below, because the
        // list copies them.
        closed.closedFromWorkspace = true;
        ended.endedAt = QDateTime::fromSecsSinceEpoch(1'700'000'500, Qt::UTC);
        TerminalWorkspaceRecord record = TerminalWorkspaceRecord::fresh();
        record.sessions = {intended, failed, confirmedNoReceipt, shown, closed, ended};
        // The closed session is in no tab, while the ended one still is. This lets the test tell a
        // pane that is merely out of sight from one whose record is over.
        record.tabs = {test::terminalTabOf({intended.id, failed.id}),
                       test::terminalTabOf({confirmedNoReceipt.id, shown.id, ended.id})};
        return record;
    }
};

TEST_F(TerminalRestoreRecord, EveryRestoredPaneSaysHonestlyWhatIsKnownAndNothingEnds)
{
    const TerminalWorkspaceRecord record = saved();
    parts.journal->loadAnswer = TerminalJournalOutcome::loaded(record);
    const auto store = parts.make();

    test::awaitTask(store->restore());

    // The whole record is compared, so a restore that marked a session ended or changed a tab
    // would fail here.
    EXPECT_EQ(store->record(), record);
    EXPECT_EQ(store->journalState(), TerminalJournalState::ready());
    // The record names no selected tab in this setup, and the restore picks the first one.
    EXPECT_EQ(store->selectedTabID(), record.tabs.front().id);
    const auto& states = store->paneStates();
    EXPECT_EQ(states.at(intended.id), TerminalPaneState::unavailable(TerminalWorkspaceTexts::notConfirmedYetMessage()));
    EXPECT_EQ(states.at(failed.id), TerminalPaneState::unavailable(u"This session was never confirmed as created."_s));
    EXPECT_EQ(states.at(confirmedNoReceipt.id),
              TerminalPaneState::unavailable(u"This session was never confirmed as created."_s));
    // tmux cannot be run, so the session is not marked ended: it may still be running.
    EXPECT_EQ(states.at(shown.id), TerminalPaneState::unavailable(u"The session could not be verified right now, so it "
                                                                  u"was not marked ended and may still be running. "
                                                                  u"Use Retry Reconnect to check."_s));
    // Closed from the workspace: kept as it was, never asked about.
    EXPECT_EQ(states.at(closed.id), TerminalPaneState::of(PaneKind::checking));
    // An ended session gets no pane state at all, even though its pane is still in the second tab.
    EXPECT_FALSE(states.contains(ended.id));
    EXPECT_TRUE(parts.journal->saved.empty());
    EXPECT_TRUE(store->launchRequests().empty());
}

TEST_F(TerminalRestoreRecord, TwoRestoresTogetherReadAndProbeOnceAndALaterOneReturnsAtOnce)
{
    parts.journal->loadAnswer = TerminalJournalOutcome::loaded(saved());
    // One plain restore measures how many probes a restore takes, so the number is not written
    // into the test.
    const auto single = parts.make();
    test::awaitTask(single->restore());
    const std::size_t runsOfOneRestore = parts.runner->calls.size();
    // With zero runs the comparisons below would hold even if nothing had been probed.
    ASSERT_GT(runsOfOneRestore, 0u);

    // A second set of parts starts its counters from zero, so the two stores do not share counts.
    TerminalStoreParts other;
    other.journal->loadAnswer = parts.journal->loadAnswer;
    const auto store = other.make();
    test::awaitTask(restoreTwiceTogether(store.get()));
    EXPECT_EQ(other.journal->loads, 1);
    // The same count as for a single restore shows that the overlapping call shared the first
    // one's probes.
    EXPECT_EQ(other.runner->calls.size(), runsOfOneRestore);

    // This is a copy, taken before the third call, so it cannot change along with the store.
    const auto statesAfter = store->paneStates();
    test::awaitTask(store->restore());
    EXPECT_EQ(other.journal->loads, 1);
    EXPECT_EQ(other.runner->calls.size(), runsOfOneRestore);
    EXPECT_EQ(store->paneStates(), statesAfter);
}

TEST_F(TerminalRestoreRecord, CheckingAgainProbesTmuxButLeavesThePanesAlone)
{
    parts.journal->loadAnswer = TerminalJournalOutcome::loaded(saved());
    const auto store = parts.make();
    test::awaitTask(store->restore());
    // Copied with auto rather than bound to a reference; a reference could end up being compared
    // with itself.
    const auto states = store->paneStates();
    const std::size_t runs = parts.runner->calls.size();

    test::awaitTask(store->refreshTmuxDependency());
    // The probe really runs again. Had the earlier answer been reused, the equal dependency below
    // would prove nothing.
    EXPECT_GT(parts.runner->calls.size(), runs);
    EXPECT_EQ(store->tmuxDependency().kind, TerminalTmuxDependency::Kind::missing);
    EXPECT_EQ(store->paneStates(), states);
}

TEST(TerminalRestoreGone, AStoreThatGoesBeforeItsRestoreEndsLeavesTheCallerReturning)
{
    TerminalStoreParts parts;
    auto store = parts.make();
    QCoro::Task<> restoring = store->restore();
    // The restore has already begun by now, since the task started when it was called. The store
    // goes away underneath it.
    store.reset();
    test::awaitTask(std::move(restoring));
    // Getting this far is the test: the pending task has to finish although its store is gone.
    SUCCEED();
}

// ---- the fixture ---------------------------------------------------------------------------

TEST(TerminalRestoreFixture, WithoutSwitchesStartsEmptyAndRunsNothing)
{
    TerminalStoreParts parts;
    // A corrupt answer that must not be used. If the journal were read, the state below would be
    // corrupt instead of ready.
    parts.journal->loadAnswer = Unexpected{TerminalJournalError{TerminalJournalFailure::corrupt(u"Bad."_s)}};
    // The true argument selects the fixture mode, in which the dependency becomes
    // fixtureUnavailable without a probe.
    const auto store = parts.make(true);
    test::awaitTask(store->restore());
    EXPECT_EQ(store->tmuxDependency(), TerminalTmuxDependency::fixtureUnavailable());
    EXPECT_EQ(store->journalState(), TerminalJournalState::ready());
    EXPECT_TRUE(store->record().tabs.empty());
    EXPECT_TRUE(store->record().sessions.empty());
    EXPECT_EQ(parts.journal->loads, 0);
    EXPECT_TRUE(parts.runner->calls.empty());
}

// One value of the switch, and whether it is expected to load the prepared tabs.
struct NavigationSwitchCase {
    const char* name;
    QString value;
    bool loads;
};

class TerminalRestoreNavigationFixture : public testing::TestWithParam<NavigationSwitchCase> {};

TEST_P(TerminalRestoreNavigationFixture, LoadsTwoTabsOnlyForExactlyOne)
{
    TerminalStoreParts parts;
    QProcessEnvironment environment = parts.environment();
    // The variable is set on a copy of the parts' environment, so the process running the tests is
    // not changed.
    environment.insert(u"RAVLIN_TERMINAL_NAVIGATION_TESTING"_s, GetParam().value);
    const auto store = parts.make(true, environment);
    test::awaitTask(store->restore());
    EXPECT_TRUE(parts.runner->calls.empty());
    // A value that is not accepted leaves the same empty workspace as no switch at all, so there
    // is nothing more to compare.
    if (!GetParam().loads) {
        EXPECT_TRUE(store->record().tabs.empty());
        EXPECT_FALSE(store->selectedTabID());
        return;
    }

    // The ids are constants on both sides rather than made for each run, so changing them in the
    // store means changing them here.
    const QUuid one = QUuid::fromString(u"5E1D0A42-0000-4000-8000-000000000001"_s);
    const QUuid two = QUuid::fromString(u"5E1D0A42-0000-4000-8000-000000000002"_s);
    const QUuid three = QUuid::fromString(u"5E1D0A42-0000-4000-8000-000000000003"_s);
    const QUuid firstTab = QUuid::fromString(u"5E1D0A42-0000-4000-8000-000000000011"_s);
    const QUuid secondTab = QUuid::fromString(u"5E1D0A42-0000-4000-8000-000000000012"_s);

    const auto& sessions = store->record().sessions;
    // Fatal, since the loop below indexes three entries; the tab count is checked the same way
    // before its entries are used.
    ASSERT_EQ(sessions.size(), 3u);
    const QUuid ids[] = {one, two, three};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(sessions[i].id, ids[i]);
        // Names and titles count from one: index 0 gives "pel-ui-navigation-1" and "Navigation 1".
        EXPECT_EQ(sessions[i].name, u"pel-ui-navigation-"_s + QString::number(i + 1));
        EXPECT_EQ(sessions[i].title, u"Navigation "_s + QString::number(i + 1));
        EXPECT_EQ(sessions[i].workingDirectory, parts.folder.path());
        EXPECT_EQ(sessions[i].intent, Intent::failed);
        EXPECT_FALSE(sessions[i].receipt);
        EXPECT_FALSE(sessions[i].endedAt);
        // These panes are idle, although a failed session loaded from a journal is shown as
        // unavailable. The prepared tabs do not go through the rule for restored panes.
        EXPECT_EQ(store->paneStates().at(ids[i]), TerminalPaneState::of(PaneKind::idle));
    }
    const auto& tabs = store->record().tabs;
    ASSERT_EQ(tabs.size(), 2u);
    EXPECT_EQ(tabs[0].id, firstTab);
    EXPECT_EQ(tabs[0].title, u"Navigation"_s);
    // The outer parentheses are needed: the preprocessor does not treat braces as grouping, so the
    // comma between the two ids would split the macro's arguments. The single id further down has
    // no comma and needs none.
    EXPECT_EQ(tabs[0].panes, (std::vector<QUuid>{one, two}));
    EXPECT_EQ(tabs[0].layout,
              TerminalSplitNode::horizontal({TerminalSplitNode::pane(one), TerminalSplitNode::pane(two)}));
    EXPECT_EQ(tabs[0].focusedPane, one);
    EXPECT_EQ(tabs[1].id, secondTab);
    EXPECT_EQ(tabs[1].title, u"Other"_s);
    EXPECT_EQ(tabs[1].panes, std::vector<QUuid>{three});
    EXPECT_EQ(tabs[1].layout, TerminalSplitNode::pane(three));
    EXPECT_EQ(tabs[1].focusedPane, three);
    EXPECT_EQ(store->selectedTabID(), firstTab);
}

// The refused values are near misses. Read as a number "01" would be 1, and trimmed "1 " would be
// "1", so the switch has to be compared as exact text.
INSTANTIATE_TEST_SUITE_P(Values, TerminalRestoreNavigationFixture,
                         testing::Values(NavigationSwitchCase{"one", u"1"_s, true},
                                         NavigationSwitchCase{"word", u"true"_s, false},
                                         NavigationSwitchCase{"leadingZero", u"01"_s, false},
                                         NavigationSwitchCase{"trailingSpace", u"1 "_s, false}),
                         [](const testing::TestParamInfo<NavigationSwitchCase>& caseInfo) {
                             return std::string(caseInfo.param.name);
                         });

// ---- resetting an unreadable journal ---------------------------------------------------------

TEST(TerminalResetSavedWorkspace, MovesTheUnreadableFileAsideAndStartsAfresh)
{
    TerminalStoreParts parts;
    parts.journal->loadAnswer = Unexpected{TerminalJournalError{TerminalJournalFailure::corrupt(u"Bad JSON."_s)}};
    const auto store = parts.make();
    test::awaitTask(store->restore());
    // This is the empty record the restore made in memory, not the contents of the corrupt file.
    // It is copied so that its token and socket name can be compared after the reset.
    const TerminalWorkspaceRecord unreadable = store->record();
    // Nothing is written over the unreadable file before the reset.
    EXPECT_FALSE(Seam::persist(*store));

    test::awaitTask(store->resetSavedWorkspace());

    EXPECT_EQ(parts.journal->archives, 1);
    EXPECT_EQ(store->journalState(), TerminalJournalState::ready());
    EXPECT_EQ(store->statusMessage(),
              u"The unreadable saved workspace was moved aside and kept on this computer. Sessions already running "
              u"keep running, but this workspace can no longer list them; start a new one here, or find the old "
              u"ones with tmux in a terminal window."_s);
    // Its own owner token and socket, so it starts its own private server.
    EXPECT_NE(store->record().ownerToken, unreadable.ownerToken);
    EXPECT_NE(store->record().socketFileName, unreadable.socketFileName);
    // The same call was refused before the reset. Once the journal is ready again the new record
    // can be written.
    EXPECT_TRUE(Seam::persist(*store));
}

// Pairs an error from the archive step with the full status message the owner should read.
struct ArchiveFailureCase {
    const char* name;
    TerminalJournalError error;
    QString message;
};

class TerminalResetFailure : public testing::TestWithParam<ArchiveFailureCase> {};

TEST_P(TerminalResetFailure, KeepsTheJournalCorruptAndSaysWhy)
{
    TerminalStoreParts parts;
    parts.journal->loadAnswer = Unexpected{TerminalJournalError{TerminalJournalFailure::corrupt(u"Bad JSON."_s)}};
    // Loading and archiving are answered separately: the load reports a corrupt file, which allows
    // the reset to start, and the archive then fails.
    parts.journal->archiveAnswer = Unexpected{GetParam().error};
    const auto store = parts.make();
    test::awaitTask(store->restore());
    const TerminalWorkspaceRecord before = store->record();

    test::awaitTask(store->resetSavedWorkspace());

    // The state keeps the text of the failed load, "Bad JSON."; the reason for the failed move
    // goes to the status message only.
    EXPECT_EQ(store->journalState(), TerminalJournalState::corrupt(u"Bad JSON."_s));
    // The record is replaced only when the move succeeds, so the owner token and socket name are
    // unchanged here.
    EXPECT_EQ(store->record(), before);
    EXPECT_EQ(store->statusMessage(), GetParam().message);
    // The one load is from restore(); a failed reset does not read the journal again.
    EXPECT_EQ(parts.journal->loads, 1);
}

// Both kinds of error get the same opening sentence followed by their own text, for example "The
// saved workspace could not be moved aside. Read-only file system."
INSTANTIATE_TEST_SUITE_P(
    Errors, TerminalResetFailure,
    testing::Values(
        ArchiveFailureCase{"journal",
                           TerminalJournalFailure::unavailable(u"There is no saved terminal workspace file to move "
                                                               u"aside; it may already have been removed."_s),
                           u"The saved workspace could not be moved aside. There is no saved terminal workspace "
                           u"file to move aside; it may already have been removed."_s},
        ArchiveFailureCase{"other", TerminalJournalOtherError{u"Read-only file system."_s},
                           u"The saved workspace could not be moved aside. Read-only file system."_s}),
    [](const testing::TestParamInfo<ArchiveFailureCase>& caseInfo) { return std::string(caseInfo.param.name); });

struct ResetRefusedCase {
    const char* name;
    Expected<TerminalJournalOutcome, TerminalJournalError> load;
};

class TerminalResetRefused : public testing::TestWithParam<ResetRefusedCase> {};

TEST_P(TerminalResetRefused, DoesNothingUnlessTheJournalIsCorrupt)
{
    TerminalStoreParts parts;
    parts.journal->loadAnswer = GetParam().load;
    const auto store = parts.make();
    test::awaitTask(store->restore());
    // State and record are copied before the call, so the checks below compare against values the
    // reset cannot touch.
    const auto state = store->journalState();
    const auto record = store->record();

    test::awaitTask(store->resetSavedWorkspace());

    EXPECT_EQ(parts.journal->archives, 0);
    EXPECT_EQ(store->journalState(), state);
    EXPECT_EQ(store->record(), record);
    // The refusal is silent: no status message tells the owner that nothing was done.
    EXPECT_FALSE(store->statusMessage());
}

// The absent journal stands for ready, the state it leads to. Corrupt is left out because it is
// the state in which a reset does go ahead, as the tests above show.
INSTANTIATE_TEST_SUITE_P(
    States, TerminalResetRefused,
    testing::Values(
        ResetRefusedCase{"ready", TerminalJournalOutcome::absent()},
        ResetRefusedCase{"insecure", Unexpected{TerminalJournalError{TerminalJournalFailure::insecure(u"Open."_s)}}},
        ResetRefusedCase{"unavailable",
                         Unexpected{TerminalJournalError{TerminalJournalFailure::unavailable(u"No disk."_s)}}}),
    [](const testing::TestParamInfo<ResetRefusedCase>& caseInfo) { return std::string(caseInfo.param.name); });

} // namespace
} // namespace pelorin
