/*
 * Runs history searches of a terminal pane through the store and checks the result, whether tmux
 * is in copy mode, and whether the store lists the pane in historyPanes. A search names a pane and
 * a client generation, so each test starts from searchablePane, which attaches a client and keeps
 * its launch spec. A query searches, and a missing query returns the pane to live output. The
 * runner counts the store's tmux commands, which shows that a refused search sent none, and it can
 * hold a command so that state changes under a running search.
 */
#include "tests/desktop/terminal/store/TerminalSessionsFixture.h"
#include "tests/desktop/terminal/store/TerminalStoreTestSupport.h"

using namespace Qt::StringLiterals;

namespace pelorin::test::terminalsessions {
namespace {

using SearchResult = Expected<TerminalHistorySearchResult, TerminalHistorySearchFailure>;

class StoreHistoryTest : public StoreSessionsTest {
protected:
    // A pane whose client runs, with "axb" and "q.z" printed by commands that show neither.
    QUuid searchablePane()
    {
        ready();
        const QUuid pane = attached(u"Build"_s, &spec);
        // The format a%sb with the argument x prints axb, while the echoed command line holds only
        // a%sb, so a match for axb must come from the output.
        EXPECT_TRUE(typeLine(pane, u"printf 'a%sb\\n' x"_s, u"axb"_s));
        EXPECT_TRUE(typeLine(pane, u"printf 'q%sz\\n' ."_s, u"q.z"_s));
        return pane;
    }

    // Without a generation the search is made as the client in spec, so searchablePane has to run
    // first.
    SearchResult search(const QUuid& pane, std::optional<QString> query, std::optional<QUuid> generation = {})
    {
        return awaitTask(store->searchHistory(pane, generation.value_or(spec.id), std::move(query), false));
    }

    // A failure becomes nullopt, so comparing with an expected result fails the test instead of
    // reading a value that is not there.
    static std::optional<TerminalHistorySearchResult> resultOf(const SearchResult& result)
    {
        return result ? std::optional(*result) : std::nullopt;
    }
    // Both a success and a failure of another type give nullopt, so equality with a kind proves
    // that the search failed and failed over ownership.
    static std::optional<TerminalOwnershipError::Kind> ownershipKind(const SearchResult& result)
    {
        if (result)
            return std::nullopt;
        const auto* error = std::get_if<TerminalOwnershipError>(&result.error());
        return error ? std::optional(error->kind) : std::nullopt;
    }
    static bool invalidQuery(const SearchResult& result)
    {
        return !result && std::holds_alternative<TerminalHistorySearchError>(result.error());
    }

    // Filled by searchablePane; its id is the generation the store holds active until the client
    // detaches.
    TerminalLaunchSpec spec;
};

TEST_F(StoreHistoryTest, RegularExpressionCharactersMatchOnlyThemselves)
{
    const QUuid pane = searchablePane();
    // As a pattern "a.b" would match "axb"; as text it is nowhere.
    EXPECT_EQ(resultOf(search(pane, u"a.b"_s)), TerminalHistorySearchResult::noMatches);
    // A search without a match still enters copy mode and marks the pane, so it too has to be
    // returned to live output.
    EXPECT_TRUE(store->historyPanes().contains(pane));
    EXPECT_TRUE(inMode(pane));
    EXPECT_EQ(resultOf(search(pane, u"q.z"_s)), TerminalHistorySearchResult::match);
    // As a pattern this would match any single a or q, and both are on the screen.
    EXPECT_EQ(resultOf(search(pane, u"(a|q)[.]*"_s)), TerminalHistorySearchResult::noMatches);
}

struct QueryLengthCase {
    const char* name;
    QString query;
    bool accepted;
};

class StoreHistoryQuery : public StoreHistoryTest, public testing::WithParamInterface<QueryLengthCase> {};

TEST_P(StoreHistoryQuery, AcceptsUpTo4096BytesOfOneLine)
{
    const QUuid pane = searchablePane();
    // Counted after the setup, which runs commands of its own.
    const std::size_t commands = runner->commands.size();
    const SearchResult result = search(pane, GetParam().query);
    if (GetParam().accepted) {
        // The pane never printed such text, so noMatches is how an accepted query ends here.
        EXPECT_EQ(resultOf(result), TerminalHistorySearchResult::noMatches);
    } else {
        EXPECT_TRUE(invalidQuery(result));
        EXPECT_EQ(runner->commands.size(), commands);
    }
    // Marked either way: teardown cleans up after a search that may have entered copy mode.
    EXPECT_TRUE(store->historyPanes().contains(pane));
}

// The limit counts encoded bytes, not characters: 2048 characters of two bytes make 4096 and pass,
// while 2049 make 4098 and fail, though that is far fewer characters than the 4096 accepted w's.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoreHistoryQuery,
    testing::Values(QueryLengthCase{"Exactly4096Bytes", QString(4096, u'w'), true},
                    QueryLengthCase{"TwoByteCharactersTo4096", QString(2048, QChar(0x00E9)), true},
                    QueryLengthCase{"Bytes4097", QString(4097, u'w'), false},
                    QueryLengthCase{"TwoByteCharactersTo4098", QString(2049, QChar(0x00E9)), false},
                    QueryLengthCase{"Tab", u"a\tb"_s, false}, QueryLengthCase{"Newline", u"a\nb"_s, false},
                    QueryLengthCase{"Empty", QString(), false}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(StoreHistoryTest, ReturningToLiveOutputLeavesCopyModeAndUnmarksThePane)
{
    const QUuid pane = searchablePane();
    ASSERT_EQ(resultOf(search(pane, u"axb"_s)), TerminalHistorySearchResult::match);
    // Without this check the later test for having left copy mode could pass on a pane that never
    // entered it.
    ASSERT_TRUE(inMode(pane));

    EXPECT_EQ(resultOf(search(pane, std::nullopt)), TerminalHistorySearchResult::closed);
    EXPECT_FALSE(inMode(pane));
    EXPECT_FALSE(store->historyPanes().contains(pane));
}

TEST_F(StoreHistoryTest, ReturningToLiveOutputAfterTmuxLeftCopyModeIsNoFailure)
{
    const QUuid pane = searchablePane();
    ASSERT_EQ(resultOf(search(pane, u"axb"_s)), TerminalHistorySearchResult::match);
    // The owner pressed q in tmux: the pane is live again before the find bar closes.
    ASSERT_EQ(runTmux(store->socketPath(), {u"send-keys"_s, u"-t"_s, u'=' + session(pane).name + u':', u"-X"_s,
                                            u"cancel"_s}),
              0);
    ASSERT_FALSE(inMode(pane));
    // Counted after the owner's cancel, so an equal count below means that the store sent none
    // itself.
    const int cancels = runner->count(u"cancel"_s);

    EXPECT_EQ(resultOf(search(pane, std::nullopt)), TerminalHistorySearchResult::closed);
    EXPECT_EQ(runner->count(u"cancel"_s), cancels);
    EXPECT_FALSE(store->historyPanes().contains(pane));
    EXPECT_FALSE(store->paneStatusMessages().contains(pane));
}

TEST_F(StoreHistoryTest, ASearchOfAnotherClientRefusesAndMarksNothing)
{
    const QUuid pane = searchablePane();
    const std::size_t commands = runner->commands.size();
    // The right pane with a wrong generation and an unknown pane with the right generation are
    // refused alike.
    EXPECT_EQ(ownershipKind(search(pane, u"axb"_s, QUuid::createUuid())), TerminalOwnershipError::Kind::sessionMissing);
    EXPECT_EQ(ownershipKind(search(QUuid::createUuid(), u"axb"_s)), TerminalOwnershipError::Kind::sessionMissing);

    // The client detached: its generation is no longer active.
    store->clientDidDetach(pane, spec.id);
    EXPECT_EQ(ownershipKind(search(pane, u"axb"_s)), TerminalOwnershipError::Kind::sessionMissing);
    EXPECT_EQ(ownershipKind(search(pane, std::nullopt)), TerminalOwnershipError::Kind::sessionMissing);
    EXPECT_FALSE(store->historyPanes().contains(pane));
    // Unchanged over all four refusals, so the store decides them from its own state without
    // asking tmux.
    EXPECT_EQ(runner->commands.size(), commands);
}

TEST_F(StoreHistoryTest, ASessionReplacedDuringTheCheckRunsNoSearch)
{
    const QUuid pane = searchablePane();
    // The search stops at its first tmux command, which leaves a gap to change the record before
    // the answer arrives.
    runner->holding = true;
    auto running = store->searchHistory(pane, spec.id, u"axb"_s, false);
    ASSERT_EQ(runner->held, 1);
    // Another tmux session now stands behind the record.
    auto& record = TerminalWorkspaceStoreTestSeam::record(*store);
    // The session keeps its id and only the receipt differs, which is enough for the search to
    // stop once its check returns.
    std::ranges::find(record.sessions, pane, &TerminalSessionRecord::id)->receipt->confirmedAt =
        QDateTime::fromSecsSinceEpoch(1, Qt::UTC);
    runner->release();
    const SearchResult result = awaitTask(std::move(running));
    EXPECT_EQ(ownershipKind(result), TerminalOwnershipError::Kind::sessionMissing);
    EXPECT_EQ(runner->count(u"search-backward"_s), 0);
    EXPECT_FALSE(inMode(pane));
}

TEST_F(StoreHistoryTest, ACancelledSearchGivesNoLateResult)
{
    const QUuid pane = searchablePane();
    CancellationSource cancel;
    runner->holding = true;
    auto running = store->searchHistory(pane, spec.id, u"axb"_s, false, cancel.token());
    // Cancelled before the release, so the held answer reaches a task that must no longer act on
    // it.
    cancel.cancel();
    runner->release();
    EXPECT_EQ(ownershipKind(awaitTask(std::move(running))), TerminalOwnershipError::Kind::cancelled);
    EXPECT_EQ(runner->count(u"search-backward"_s), 0);
}

TEST_F(StoreHistoryTest, ACancelFailureIsShownOnlyForTheActiveClient)
{
    const QUuid pane = searchablePane();
    // A random generation is not the active client's, so its report leaves no message on the pane.
    store->reportHistoryCancelFailure(pane, QUuid::createUuid(), u"tmux exited."_s);
    EXPECT_FALSE(store->paneStatusMessages().contains(pane));
    store->reportHistoryCancelFailure(pane, spec.id, u"tmux exited with status 1: no pane."_s);
    EXPECT_EQ(store->paneStatusMessages().at(pane),
              u"Could not return to live output: tmux exited with status 1: no pane. Reconnect to retry."_s);
}

} // namespace
} // namespace pelorin::test::terminalsessions
