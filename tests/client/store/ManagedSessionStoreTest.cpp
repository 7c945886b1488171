// The managed session's core store reading its session: the gates, the coalesced refresh, the
// waiting requests read whole, and the transcript merged page by page.

#include "tests/client/store/ManagedSessionStoreFixture.h"

namespace pelorin::managed_session_store_test {
namespace {

using namespace std::chrono_literals;
using test::managedMessages;
using test::managedPage;
using test::managedApproval;
using test::managedComputer;
using test::managedDetails;
using test::managedRecord;
using test::managedTarget;
using test::withManagedMetadata;
using test::ScriptedManagedRuntime;

const QString unavailableText = QStringLiteral("The current session is unavailable. Saved history remains readable.");
const QString wrongIdentityText =
    QStringLiteral("The computer or session identity changed. Return to Sessions and reopen the current session.");
const QString invalidReplayText = QStringLiteral(
    "Session updates are incomplete. The replay cursor was preserved; refresh to recover the missing updates.");

class ManagedSessionStoreTest : public test::ManagedSessionStoreFixture {};

// ---- refresh and gates ------------------------------------------------------------------------------

TEST_F(ManagedSessionStoreTest, MakingTheStoreReadsNothingAndALiveFreshRecordOpensTheWrites)
{
    EXPECT_FALSE(store->fresh());
    EXPECT_EQ(runtime->statusReadCount(), 0);
    EXPECT_TRUE(managed().historyAsked.empty());

    setPage(std::nullopt, managedPage(managedMessages(1, 3), false));
    refresh();
    EXPECT_TRUE(store->fresh());
    EXPECT_EQ(store->current(), managedRecord());
    EXPECT_EQ(store->error(), std::nullopt);
    EXPECT_TRUE(store->approvals().empty());
    EXPECT_EQ(store->messages(), managedMessages(1, 3));
    EXPECT_EQ(store->nextCursor(), std::nullopt);
    EXPECT_TRUE(store->historyLoaded());
    EXPECT_FALSE(store->refreshing());
    EXPECT_TRUE(store->canSend());
    EXPECT_TRUE(store->canInterrupt());
    const SessionSendIntent intent{managedTarget(), QStringLiteral("turn.send"), QStringLiteral("turn-1"), std::nullopt};
    EXPECT_EQ(store->captureSendIntent(), intent);
}

struct Gate {
    const char* name;
    std::function<RuntimeSession(RuntimeSession)> change;
    bool canSend;
    bool canInterrupt;
};

class ManagedSessionGateTest : public ManagedSessionStoreTest, public ::testing::WithParamInterface<Gate> {};

TEST_P(ManagedSessionGateTest, TheRecordDecidesWhatMayBeSent)
{
    setRecord(GetParam().change(managedRecord()));
    refresh();
    EXPECT_EQ(store->canSend(), GetParam().canSend);
    EXPECT_EQ(store->canInterrupt(), GetParam().canInterrupt);
    EXPECT_EQ(store->captureSendIntent().has_value(), GetParam().canSend);
}

RuntimeSession stateOf(RuntimeSession s, const char* state)
{
    return withManagedMetadata(std::move(s), QStringLiteral("state"), JSONValue(state));
}

INSTANTIATE_TEST_SUITE_P(
    Records, ManagedSessionGateTest,
    ::testing::Values(
        Gate{"idle", [](RuntimeSession s) { return s; }, true, true},
        Gate{"working", [](RuntimeSession s) { return stateOf(std::move(s), "working"); }, false, true},
        Gate{"without_state",
             [](RuntimeSession s) {
                 JSONValue::Object m = *s.metadata.object();
                 m.erase(QStringLiteral("state"));
                 s.metadata = JSONValue(std::move(m));
                 return s;
             },
             false, true},
        Gate{"with_a_parent",
             [](RuntimeSession s) {
                 s.parent = RuntimeIdentity{QStringLiteral("h"), QStringLiteral("managed-zorevu"), QStringLiteral("lead"),
                                            QStringLiteral("gen-1")};
                 return s;
             },
             false, false},
        Gate{"a_worker",
             [](RuntimeSession s) {
                 return withManagedMetadata(std::move(s), QStringLiteral("kind"),
                                                                       JSONValue("worker"));
             },
             false, false},
        Gate{"without_a_turn",
             [](RuntimeSession s) {
                 s.turnId.reset();
                 return s;
             },
             false, false},
        Gate{"verified_only_as_text",
             [](RuntimeSession s) {
                 return withManagedMetadata(
                     std::move(s), QStringLiteral("nativeSessionVerified"), JSONValue("true"));
             },
             false, false},
        Gate{"offering_no_send",
             [](RuntimeSession s) {
                 return withManagedMetadata(
                     std::move(s), QStringLiteral("actions"), JSONValue(JSONValue::Array{JSONValue("turn.interrupt")}));
             },
             false, true}),
    [](const auto& c) { return std::string(c.param.name); });

TEST_F(ManagedSessionStoreTest, AStaleRowClosesTheWritesButTheTranscriptIsStillRead)
{
    refresh();
    ASSERT_TRUE(store->canSend());
    remote_().statusFailure = RavlinAPIError::http(503, QString());
    setPage(std::nullopt, managedPage(managedMessages(1, 2), false));
    managed().historyAsked.clear();
    refresh();
    ASSERT_EQ(runtime->issues().count(managedComputer.id), 1);
    EXPECT_EQ(store->current(), managedRecord());
    EXPECT_FALSE(store->fresh());
    EXPECT_FALSE(store->canSend());
    EXPECT_FALSE(store->canInterrupt());
    EXPECT_TRUE(store->approvals().empty());
    EXPECT_EQ(store->error(), runtime->issues().at(managedComputer.id));
    EXPECT_EQ(managed().historyAsked.size(), 1u);
    EXPECT_EQ(store->messages(), managedMessages(1, 2));
}

TEST_F(ManagedSessionStoreTest, ASessionTheComputerNoLongerListsIsUnavailableWithItsHistoryReadable)
{
    remote_().sessions.clear();
    setPage(std::nullopt, managedPage(managedMessages(1, 1), false));
    refresh();
    EXPECT_EQ(store->current(), std::nullopt);
    EXPECT_FALSE(store->fresh());
    EXPECT_EQ(store->error(), unavailableText);
    EXPECT_EQ(store->messages(), managedMessages(1, 1));
}

TEST_F(ManagedSessionStoreTest, AStatusOfAnotherHostIDLeavesTheSessionUnavailable)
{
    refresh();
    ASSERT_TRUE(store->fresh());
    remote_().status.hostId = QStringLiteral("other");
    refresh();
    EXPECT_FALSE(store->fresh());
    EXPECT_FALSE(store->canSend());
    // The runtime store's own sentence for the computer comes first.
    ASSERT_EQ(runtime->issues().count(managedComputer.id), 1);
    EXPECT_EQ(store->error(), runtime->issues().at(managedComputer.id));
}

TEST_F(ManagedSessionStoreTest, ARequestDuringARefreshOnlyAsksTheRunningOneForOneMorePass)
{
    std::vector<std::shared_ptr<test::Outcome<void>>> joined;
    managed().onHistory = [&] {
        if (joined.empty())
            joined.push_back(test::started(store->refresh()));
    };
    refresh();
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_TRUE(joined.front()->done);
    EXPECT_EQ(runtime->statusReadCount(), 2);
    EXPECT_EQ(managed().historyAsked.size(), 2u);
}

TEST_F(ManagedSessionStoreTest, RequestsDuringEveryPassStopTheRefreshAfterItsFourthPass)
{
    std::vector<std::shared_ptr<test::Outcome<void>>> joined;
    managed().onHistory = [&] { joined.push_back(test::started(store->refresh())); };
    refresh();
    EXPECT_EQ(runtime->statusReadCount(), 4);
    EXPECT_FALSE(store->refreshing());

    // The request of the fourth pass is not carried over: the next call starts anew.
    managed().onHistory = nullptr;
    refresh();
    EXPECT_EQ(runtime->statusReadCount(), 5);
}

// ---- waiting requests -------------------------------------------------------------------------------

TEST_F(ManagedSessionStoreTest, OnlyRequestsStillOpenAreReadAndShownInTheRecordsOrder)
{
    ManagedApproval expired = managedApproval(QStringLiteral("a-old"));
    expired.expiresAt = test::managedStartMs;
    ManagedApproval otherTurn = managedApproval(QStringLiteral("a-other"));
    otherTurn.turnId = QStringLiteral("turn-0");
    const auto second = managedDetails(managedApproval(QStringLiteral("a-2")));
    const auto first = managedDetails(managedApproval(QStringLiteral("a-1")));
    waitOn({managedDetails(expired), second, managedDetails(otherTurn), first});
    refresh();
    EXPECT_EQ(managed().approvalsAsked, (std::vector<QString>{QStringLiteral("a-2"), QStringLiteral("a-1")}));
    EXPECT_EQ(store->approvals(), (std::vector<ManagedApprovalDetails>{second, first}));
    EXPECT_TRUE(store->fresh());
}

TEST_F(ManagedSessionStoreTest, ARefreshWithNoOpenRequestIsFreshWithNone)
{
    ManagedApproval expired = managedApproval(QStringLiteral("a-old"));
    expired.expiresAt = test::managedStartMs - 1;
    waitOn({managedDetails(expired)});
    refresh();
    EXPECT_TRUE(managed().approvalsAsked.empty());
    EXPECT_TRUE(store->fresh());
    EXPECT_TRUE(store->approvals().empty());
}

struct DetailsFault {
    const char* name;
    std::function<void(ManagedApprovalDetails&)> change;
};

class ManagedDetailsFaultTest : public ManagedSessionStoreTest, public ::testing::WithParamInterface<DetailsFault> {};

TEST_P(ManagedDetailsFaultTest, DetailsOfAnotherSessionTurnOrRequestShowNothing)
{
    const auto asked = managedDetails(managedApproval(QStringLiteral("a-1")));
    waitOn({asked});
    auto answered = asked;
    GetParam().change(answered);
    managed().details.insert_or_assign(QStringLiteral("a-1"), Expected<ManagedApprovalDetails, GatewayFailure>(answered));
    refresh();
    EXPECT_EQ(store->error(), wrongIdentityText);
    EXPECT_FALSE(store->fresh());
    EXPECT_TRUE(store->approvals().empty());
    EXPECT_EQ(store->current(), remote_().sessions.front());
    EXPECT_TRUE(managed().historyAsked.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ManagedDetailsFaultTest,
    ::testing::Values(DetailsFault{"another_turn", [](ManagedApprovalDetails& d) { d.turnId = QStringLiteral("turn-2"); }},
                      DetailsFault{"another_session",
                                   [](ManagedApprovalDetails& d) { d.identity.generation = QStringLiteral("gen-2"); }},
                      DetailsFault{"another_tool_use",
                                   [](ManagedApprovalDetails& d) { d.approval.toolUseId = QStringLiteral("use-x"); }},
                      DetailsFault{"another_expiry", [](ManagedApprovalDetails& d) { d.approval.expiresAt += 1; }}),
    [](const auto& c) { return std::string(c.param.name); });

TEST_F(ManagedSessionStoreTest, AFailedDetailsReadShowsItsSentenceAndNoRequests)
{
    waitOn({managedDetails(managedApproval(QStringLiteral("a-1"))), managedDetails(managedApproval(QStringLiteral("a-2")))});
    managed().details.insert_or_assign(
        QStringLiteral("a-1"),
        Expected<ManagedApprovalDetails, GatewayFailure>(Unexpected{ScriptedManagedRuntime::failure(QStringLiteral("Unreachable."))}));
    refresh();
    EXPECT_EQ(managed().approvalsAsked, std::vector<QString>{QStringLiteral("a-1")});
    EXPECT_EQ(store->error(), QStringLiteral("Unreachable."));
    EXPECT_FALSE(store->fresh());
    EXPECT_TRUE(store->approvals().empty());
}

TEST_F(ManagedSessionStoreTest, AnApprovalListThatDoesNotReadShowsTheDecodingError)
{
    setRecord(withManagedMetadata(managedRecord(), QStringLiteral("approvals"), JSONValue("not a list")));
    refresh();
    EXPECT_FALSE(store->fresh());
    ASSERT_TRUE(store->error());
    EXPECT_FALSE(store->error()->isEmpty());
    EXPECT_TRUE(managed().approvalsAsked.empty());
    EXPECT_EQ(store->current(), remote_().sessions.front());
}

TEST_F(ManagedSessionStoreTest, ARecordThatChangesWhileItsRequestsAreReadIsReadAgain)
{
    const auto asked = managedDetails(managedApproval(QStringLiteral("a-1")));
    waitOn({asked});
    int reads = 0;
    managed().onApproval = [&](const QString&) {
        // The first time, the runtime store's row moves on under the read.
        if (++reads == 1) {
            auto rows = runtime->rows();
            rows.front().session.edit().updatedAt += 1;
            RuntimeStoreTestSeam::setRows(*runtime, rows);
        }
    };
    refresh();
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(runtime->statusReadCount(), 2);
    EXPECT_TRUE(store->fresh());
    EXPECT_EQ(store->approvals(), std::vector<ManagedApprovalDetails>{asked});
}

TEST_F(ManagedSessionStoreTest, ARequestReadWhileTheWindowStopsShowingTheSessionChangesNothing)
{
    waitOn({managedDetails(managedApproval(QStringLiteral("a-1")))});
    managed().onApproval = [&](const QString&) { showing = false; };
    refresh();
    EXPECT_EQ(managed().approvalsAsked.size(), 1u);
    EXPECT_EQ(store->current(), std::nullopt);
    EXPECT_FALSE(store->fresh());
    EXPECT_TRUE(store->approvals().empty());
    EXPECT_EQ(store->error(), std::nullopt);
    EXPECT_TRUE(managed().historyAsked.empty());
    EXPECT_FALSE(store->refreshing());
}

// ---- the transcript ---------------------------------------------------------------------------------

TEST_F(ManagedSessionStoreTest, OlderPagesFollowTheCursorUntilNoneIsLeft)
{
    setPage(std::nullopt, managedPage(managedMessages(201, 300), true));
    setPage(201, managedPage(managedMessages(101, 200), true));
    setPage(101, managedPage(managedMessages(1, 100), false));
    refresh();
    EXPECT_EQ(store->nextCursor(), 201);
    run(store->loadHistory(true));
    run(store->loadHistory(true));
    EXPECT_EQ(managed().historyAsked, (std::vector<std::optional<qint64>>{std::nullopt, 201, 101}));
    EXPECT_EQ(store->messages(), managedMessages(1, 300));
    EXPECT_EQ(store->nextCursor(), std::nullopt);

    run(store->loadHistory(true));
    EXPECT_EQ(managed().historyAsked.size(), 3u);
}

TEST_F(ManagedSessionStoreTest, ASecondReadWhileAPageIsReadSendsNothing)
{
    managed().historyDelay = 1s;
    const auto first = test::started(store->loadHistory(false));
    clock.settle();
    EXPECT_TRUE(store->loadingHistory());
    run(store->loadHistory(false));
    EXPECT_EQ(managed().historyAsked.size(), 1u);
    clock.advance(1s);
    EXPECT_TRUE(first->done);
    EXPECT_FALSE(store->loadingHistory());
    EXPECT_TRUE(store->historyLoaded());
}

TEST_F(ManagedSessionStoreTest, ARefusedPageKeepsTheTranscriptAndSaysWhy)
{
    setPage(std::nullopt, managedPage(managedMessages(201, 300), true));
    refresh();
    auto disordered = managedPage(managedMessages(251, 350), true);
    std::swap(disordered.messages[3], disordered.messages[4]);
    setPage(std::nullopt, disordered);
    run(store->loadHistory(false));
    EXPECT_EQ(store->error(), invalidReplayText);
    EXPECT_EQ(store->messages(), managedMessages(201, 300));
    EXPECT_EQ(store->nextCursor(), 201);

    auto elsewhere = managedPage(managedMessages(251, 350), true);
    elsewhere.identity.nativeId = QStringLiteral("native-2");
    setPage(std::nullopt, elsewhere);
    run(store->loadHistory(false));
    EXPECT_EQ(store->error(), wrongIdentityText);
    EXPECT_EQ(store->messages(), managedMessages(201, 300));

    managed().pages.erase(std::nullopt);
    run(store->loadHistory(false));
    EXPECT_EQ(store->error(), QStringLiteral("No such page."));
    EXPECT_FALSE(store->loadingHistory());
}

TEST_F(ManagedSessionStoreTest, ALatePageOfARetiredOrHiddenStoreIsDropped)
{
    managed().historyDelay = 1s;
    setPage(std::nullopt, managedPage(managedMessages(1, 5), false));
    for (const bool retire : {true, false}) {
        store = makeStore();
        showing = true;
        const auto reading = test::started(store->loadHistory(false));
        clock.settle();
        if (retire)
            store->retire();
        else
            showing = false;
        clock.advance(1s);
        EXPECT_TRUE(reading->done);
        EXPECT_TRUE(store->messages().empty());
        EXPECT_FALSE(store->historyLoaded());
        EXPECT_FALSE(store->loadingHistory());
        EXPECT_EQ(store->error(), std::nullopt);
    }
}

TEST_F(ManagedSessionStoreTest, ARetiredStoreReadsNothing)
{
    store->retire();
    refresh();
    run(store->loadHistory(false));
    EXPECT_EQ(runtime->statusReadCount(), 0);
    EXPECT_TRUE(managed().historyAsked.empty());
    EXPECT_TRUE(store->retired());
    EXPECT_FALSE(store->canSend());
}

// ---- the merge, as a table ----------------------------------------------------------------------------

struct Merge {
    const char* name;
    ManagedTranscript loaded;
    ManagedHistoryPage page;
    std::optional<qint64> sent;
    std::optional<ManagedTranscript> result;  // none: refused as an incomplete replay
};

class ManagedTranscriptMergeTest : public ::testing::TestWithParam<Merge> {};

TEST_P(ManagedTranscriptMergeTest, APageMergesOrIsRefusedWhole)
{
    const Merge& m = GetParam();
    const auto merged = m.loaded.merged(m.page, m.sent, managedTarget());
    if (m.result) {
        ASSERT_TRUE(merged) << merged.error().description().toStdString();
        EXPECT_EQ(*merged, *m.result);
    } else {
        ASSERT_FALSE(merged);
        EXPECT_EQ(merged.error(), RuntimeClientError::invalidReplay());
    }
}

ManagedHistoryPage pageWith(std::vector<ManagedMessage> messages, std::optional<qint64> cursor, bool hasMore)
{
    return {managedTarget(), std::move(messages), cursor, hasMore};
}

const ManagedTranscript loaded201{managedMessages(201, 300), 201};

INSTANTIATE_TEST_SUITE_P(
    Pages, ManagedTranscriptMergeTest,
    ::testing::Values(
        Merge{"first_page", {}, managedPage(managedMessages(201, 300), true), std::nullopt, loaded201},
        Merge{"overlapping_newest_keeps_the_cursor", loaded201, managedPage(managedMessages(251, 350), true),
              std::nullopt, ManagedTranscript{managedMessages(201, 350), 201}},
        Merge{"disjoint_newest_replaces", loaded201, managedPage(managedMessages(401, 500), true), std::nullopt,
              ManagedTranscript{managedMessages(401, 500), 401}},
        Merge{"empty_newest_keeps", loaded201, pageWith({}, std::nullopt, false), std::nullopt, loaded201},
        Merge{"older_page_goes_before", loaded201, managedPage(managedMessages(101, 200), true), 201,
              ManagedTranscript{managedMessages(101, 300), 101}},
        Merge{"oldest_page_ends_the_cursor", loaded201, managedPage(managedMessages(101, 200), false), 201,
              ManagedTranscript{managedMessages(101, 300), std::nullopt}},
        Merge{"seq_zero", {}, managedPage(managedMessages(0, 5), false), std::nullopt, std::nullopt},
        Merge{"repeated_seq", {},
              pageWith({test::managedMessage(1), test::managedMessage(1, QStringLiteral("other"))}, 1, false),
              std::nullopt, std::nullopt},
        Merge{"repeated_id", {},
              pageWith({test::managedMessage(1), test::managedMessage(2, QStringLiteral("m1"))}, 1, false),
              std::nullopt, std::nullopt},
        Merge{"cursor_not_the_lowest_seq", {}, pageWith(managedMessages(1, 5), 2, false), std::nullopt, std::nullopt},
        Merge{"messages_without_cursor", {}, pageWith(managedMessages(1, 5), std::nullopt, false), std::nullopt,
              std::nullopt},
        Merge{"empty_page_with_more", loaded201, pageWith({}, std::nullopt, true), std::nullopt, std::nullopt},
        Merge{"empty_page_with_a_cursor", loaded201, pageWith({}, 5, false), std::nullopt, std::nullopt},
        Merge{"older_page_not_below_the_cursor", loaded201, managedPage(managedMessages(150, 201), true), 201,
              std::nullopt},
        Merge{"newest_page_reaching_below_the_loaded", loaded201,
              pageWith({test::managedMessage(150, QStringLiteral("x150")), test::managedMessage(300)}, 150, true),
              std::nullopt, std::nullopt}),
    [](const auto& c) { return std::string(c.param.name); });

} // namespace
} // namespace pelorin::managed_session_store_test
