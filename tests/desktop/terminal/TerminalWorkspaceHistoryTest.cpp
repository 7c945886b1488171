/*
 * Checks when a history search may reach tmux, and how the mark on a pane that may be in copy mode
 * is set and cleared. The site double answers the history object's questions from plain fields
 * that a test changes before a call, and it collects the status messages shown. Calls to tmux land
 * in a scripted runner, whose call list tells whether anything ran. Teardown work runs on a
 * virtual clock, so a test settles the clock before it counts the calls of a clean-up.
 */
#include "desktop/terminal/TerminalWorkspaceHistory.h"

#include "desktop/terminal/TerminalNames.h"

#include "tests/desktop/terminal/store/TerminalStoreTestSupport.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace pelorin {
namespace {

using test::ScriptedTerminalRunner;
using SearchResult = Expected<TerminalHistorySearchResult, TerminalHistorySearchFailure>;

// One pane of a confirmed session whose client is attached, over a runner that fails every tmux call.
class HistorySite final : public TerminalWorkspaceHistorySite {
public:
    bool historyClientIsActive(const QUuid& paneID, const QUuid& generation, bool attachedToo) const override
    {
        // The generation must match in both modes; attachedToo merely adds the attachment
        // condition. A detached client therefore passes when false is given and fails when true is
        // given.
        return paneID == session.id && generation == client && (!attachedToo || attached);
    }
    const TerminalSessionRecord* historySession(const QUuid& paneID) const override
    {
        // Points into this site, so it stays valid as long as the site does and shows later
        // changes to the session, such as a set endedAt.
        return hasSession && paneID == session.id ? &session : nullptr;
    }
    std::shared_ptr<TerminalProcessRunning> historyRunner() const override { return runner; }
    std::unique_ptr<OwnedTerminalSessionService> historyService() const override
    {
        if (!tmuxAvailable)
            return nullptr;
        // A new service for each request, but over the one shared runner, so the calls of all of
        // them end up in the same list.
        return std::make_unique<OwnedTerminalSessionService>(*runner, u"/usr/bin/tmux"_s,
                                                             TerminalTmuxCommand::copyCommandFor({}));
    }
    QString historySocket() const override { return u"/run/desk/sockets/workspace"_s; }
    QUuid historyOwnerToken() const override { return owner; }
    bool historyTmuxAvailable() const override { return tmuxAvailable; }
    std::optional<QUuid> historyRendererGeneration(const QUuid&) const override { return std::nullopt; }
    bool historyAttachReserved(const QUuid&) const override { return false; }
    void showHistoryStatus(const QUuid& paneID, QString message) override { shown.emplace_back(paneID, message); }

    TerminalSessionRecord session = test::terminalSessionRecord(
        TerminalSessionName::make(u"Build", u"1").text(), TerminalSessionIntent::confirmed, test::terminalReceipt(u"$1"_s, 1'700'000'000));
    QUuid client = QUuid::createUuid();
    QUuid owner = QUuid::createUuid();
    // The defaults let a search through every gate; a test switches off just the condition it is
    // about.
    bool attached = true;
    bool hasSession = true;
    bool tmuxAvailable = true;
    std::shared_ptr<ScriptedTerminalRunner> runner = std::make_shared<ScriptedTerminalRunner>();
    std::vector<std::pair<QUuid, QString>> shown;
};

class TerminalWorkspaceHistoryTest : public testing::Test {
protected:
    // Runs before any member is destroyed, so pending work finishes while the site and the history
    // object still exist.
    ~TerminalWorkspaceHistoryTest() override { clock.settle(); }

    SearchResult search(std::optional<QString> query)
    {
        return test::awaitTask(history->search(site.session.id, asking, std::move(query), false));
    }
    static std::optional<TerminalOwnershipError::Kind> refusal(const SearchResult& result)
    {
        // Success and failures of another type both come back as nullopt, so comparing the result
        // with a kind fails for them too.
        if (result)
            return std::nullopt;
        const auto* error = std::get_if<TerminalOwnershipError>(&result.error());
        return error ? std::optional(error->kind) : std::nullopt;
    }

    // The clock and the site come before history, which is built from both and is destroyed first.
    VirtualClock clock;
    HistorySite site;
    // The generation of the view that asks.
    QUuid asking = site.client;
    std::unique_ptr<TerminalWorkspaceHistory> history =
        std::make_unique<TerminalWorkspaceHistory>(site, clock.continuous());
};

struct GateCase {
    const char* name;
    std::function<void(HistorySite&)> arrange;
};

class TerminalWorkspaceHistoryGates : public TerminalWorkspaceHistoryTest,
                                      public testing::WithParamInterface<GateCase> {};

TEST_P(TerminalWorkspaceHistoryGates, RefuseBeforeAskingTmuxOrMarkingThePane)
{
    // The fixture is already built here, and asking was copied from site.client. Replacing the
    // client in the anotherClient case thus leaves the asking view with an outdated generation.
    GetParam().arrange(site);
    // The gates apply with a search text and without one.
    for (const std::optional<QString>& query : {std::optional(u"needle"_s), std::optional<QString>()}) {
        EXPECT_EQ(refusal(search(query)), TerminalOwnershipError::Kind::sessionMissing);
    }
    // A refused search must leave no mark, since a mark makes a later teardown ask tmux to leave
    // copy mode.
    EXPECT_TRUE(history->panes().empty());
    EXPECT_TRUE(site.runner->calls.empty());
}

// The sessionEnded case keeps the record available and only sets endedAt, so it tests the end of a
// session apart from noSession, where the site returns null.
INSTANTIATE_TEST_SUITE_P(
    Gates, TerminalWorkspaceHistoryGates,
    testing::Values(GateCase{"anotherClient", [](HistorySite& s) { s.client = QUuid::createUuid(); }},
                    GateCase{"clientDetached", [](HistorySite& s) { s.attached = false; }},
                    GateCase{"noSession", [](HistorySite& s) { s.hasSession = false; }},
                    GateCase{"sessionEnded",
                             [](HistorySite& s) { s.session.endedAt = s.session.createdAt; }},
                    GateCase{"noTmux", [](HistorySite& s) { s.tmuxAvailable = false; }}),
    [](const auto& info) { return std::string(info.param.name); });

// The asking view holds the client generation it belongs to; a stale one is not a current client.
TEST_F(TerminalWorkspaceHistoryTest, WithAStaleGenerationNoSearchRuns)
{
    const SearchResult result =
        test::awaitTask(history->search(site.session.id, QUuid::createUuid(), u"needle"_s, false));
    EXPECT_EQ(refusal(result), TerminalOwnershipError::Kind::sessionMissing);
    EXPECT_TRUE(site.runner->calls.empty());
}

TEST_F(TerminalWorkspaceHistoryTest, AFailedSearchStillCountsThePaneAsPossiblyInCopyMode)
{
    // The search passes the gates and then fails in the runner. The pane is marked all the same,
    // and the mark stays until forget or a teardown removes it.
    EXPECT_EQ(refusal(search(u"needle"_s)), TerminalOwnershipError::Kind::processFailed);
    EXPECT_FALSE(site.runner->calls.empty());
    EXPECT_TRUE(history->panes().contains(site.session.id));
    history->forget(site.session.id);
    EXPECT_TRUE(history->panes().empty());
}

TEST_F(TerminalWorkspaceHistoryTest, ACancelFailureShowsOnlyOnTheCurrentClient)
{
    // This generation belongs to no current client, so the message is dropped instead of appearing
    // on a pane that has moved on.
    history->reportCancelFailure(site.session.id, QUuid::createUuid(), u"tmux said no."_s);
    EXPECT_TRUE(site.shown.empty());
    site.attached = false;  // a detached client still shows what its find bar could not do
    history->reportCancelFailure(site.session.id, site.client, u"tmux said no."_s);
    ASSERT_EQ(site.shown.size(), 1u);
    EXPECT_EQ(site.shown.front().first, site.session.id);
    // The reason is inserted as a whole sentence with its own full stop, between the fixed opening
    // and the advice to reconnect.
    EXPECT_EQ(site.shown.front().second, u"Could not return to live output: tmux said no. Reconnect to retry."_s);
}

// All stages share one runner, whose list keeps growing, so each stage takes a count first and
// compares against that.
TEST_F(TerminalWorkspaceHistoryTest, TeardownLeavesCopyModeOnlyForAMarkedPaneTmuxCanReach)
{
    // Never searched: nothing to leave.
    history->cancelHistoryForTeardown(site.session.id);
    EXPECT_TRUE(site.runner->calls.empty());

    // Searched, but tmux went: the mark goes and nothing runs.
    search(u"needle"_s);
    // Taken after the search, because the failed search has added calls of its own.
    const std::size_t afterSearch = site.runner->calls.size();
    site.tmuxAvailable = false;
    history->cancelHistoryForTeardown(site.session.id);
    EXPECT_TRUE(history->panes().empty());
    EXPECT_EQ(site.runner->calls.size(), afterSearch);

    // Searched and reachable: the clean-up asks tmux, once, until a new client drops it.
    site.tmuxAvailable = true;
    // The teardown above removed the mark, so another search has to set it again before there is
    // anything to clean up.
    search(u"needle"_s);
    const std::size_t beforeCleanup = site.runner->calls.size();
    history->cancelHistoryForTeardown(site.session.id);
    // The clean-up does its work on the clock; before settling, its calls may not be in the list
    // yet.
    ASSERT_TRUE(clock.settle());
    EXPECT_GT(site.runner->calls.size(), beforeCleanup);
    EXPECT_TRUE(history->panes().empty());

    // The pane is searched again, yet a second teardown adds no calls, because a clean-up for this
    // pane is already on record.
    search(u"needle"_s);
    const std::size_t kept = site.runner->calls.size();
    history->cancelHistoryForTeardown(site.session.id);
    ASSERT_TRUE(clock.settle());
    EXPECT_EQ(site.runner->calls.size(), kept);

    // Dropping that record is enough for the next teardown to ask tmux again, with no new search
    // in between.
    history->dropCleanup(site.session.id);
    history->cancelHistoryForTeardown(site.session.id);
    ASSERT_TRUE(clock.settle());
    EXPECT_GT(site.runner->calls.size(), kept);
}

} // namespace
} // namespace pelorin
