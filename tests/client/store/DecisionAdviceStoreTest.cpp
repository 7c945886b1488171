/*
 * Tests DecisionAdviceStore between two in-memory fakes: a journal that outlives the store and a
 * service that records posts and reads by request id. Calling restart() builds a new store over
 * the same fakes, so a new store knows of earlier requests just what was journaled. Store calls
 * are coroutines: a test starts one, settles the virtual clock and then inspects the store, the
 * journal and the service's counters. Together the tests pin down that one question revision keeps
 * one request id, that a further post needs a refusal or a 404 first, and that prepared
 * recommendations are read but not posted.
 */
#include "client/store/DecisionAdviceStore.h"

#include "base/FaultPoints.h"
#include "client/core/async/VirtualClock.h"
#include "tests/client/core/async/AsyncTestSupport.h"

#include <gtest/gtest.h>

#include <map>

namespace pelorin::advice_store_test {

const Host office{QUuid::fromString(QStringLiteral("11111111-2222-4333-8444-555555555555")), QStringLiteral("Office"),
                  QStringLiteral("https://office.example:7443")};

// The journal as it survives restarts: what was saved last, and every save.
class Journal final : public DecisionAdvicePersisting {
public:
    Expected<std::vector<SavedDecisionAdvice>, FileError> load() override
    {
        // An undecodable journal is an error, not an empty list, so the store can tell lost
        // history from no history.
        if (unreadable)
            return Unexpected{FileError::refused(FileError::Code::undecodable, FileError::Action::reading, "advice.json")};
        return saved;
    }
    std::optional<FileError> save(const std::vector<SavedDecisionAdvice>& requests) override
    {
        // Counted apart from the contents, so a test can show that no write happened at all.
        ++saves;
        saved = requests;
        return std::nullopt;
    }

    bool unreadable = false;
    int saves = 0;
    std::vector<SavedDecisionAdvice> saved;
};

// A computer's recommendation service: it keeps every request it took by id, counts posts, and
// answers a read of an id it never took with 404.
class AdviceService final : public DecisionAdviceServing {
public:
    QCoro::Task<Expected<DecisionAdviceReceipt, RavlinAPIError>> requestDecisionAdvice(
        QString itemID, DecisionAdviceRequest request, CancellationToken) const override
    {
        // Counted before any outcome is chosen, so refused and failed posts show up too.
        ++posts[request.requestId];
        // A refusal clears its own flag and returns before the request is recorded in taken. The
        // next post of the same id is therefore accepted.
        if (busyOnce) {
            busyOnce = false;
            co_return Unexpected{RavlinAPIError::http(409, QStringLiteral(R"({"error":"advice_busy"})"))};
        }
        // Recorded before postFailure is looked at: the failure stands for a lost reply to a
        // request that was taken, and a later read of the id finds its receipt.
        taken[request.requestId] = receiptFor(itemID, request);
        if (postFailure)
            co_return Unexpected{*postFailure};
        co_return DecisionAdviceReceipt(taken[request.requestId]);
    }

    QCoro::Task<Expected<DecisionAdviceReceipt, RavlinAPIError>> decisionAdvice(QString, QString requestID,
                                                                               CancellationToken) const override
    {
        ++reads[requestID];
        const auto found = taken.find(requestID);
        if (found == taken.end())
            co_return Unexpected{RavlinAPIError::http(404, QStringLiteral(R"({"error":"not_found"})"))};
        // Works on a copy, so the changed revision reaches the caller while the stored receipt
        // keeps the right one.
        DecisionAdviceReceipt receipt = found->second;
        if (otherRevision)
            receipt.revision = QStringLiteral("r9");
        co_return receipt;
    }

    // Echoes the request's own id, revision and question, so the receipt matches the request it
    // answers. Tests also use it to seed taken without a post.
    DecisionAdviceReceipt receiptFor(const QString& itemID, const DecisionAdviceRequest& request) const
    {
        DecisionAdviceReceipt r;
        r.requestId = request.requestId;
        r.itemId = itemID;
        r.revision = request.revision;
        r.questionId = request.questionId;
        r.state = QStringLiteral("completed");
        r.recommendation = DecisionRecommendation{QStringLiteral("yes"), QStringLiteral("It ships today."),
                                                  QStringLiteral("velka")};
        r.createdAt = 1;
        r.updatedAt = 2;
        return r;
    }

    // The counters and busyOnce change inside the interface's const methods, hence mutable. The
    // two switches without it are just read there and stay as a test sets them.
    mutable std::map<QString, int> posts;
    mutable std::map<QString, int> reads;
    mutable std::map<QString, DecisionAdviceReceipt> taken;
    mutable bool busyOnce = false;
    std::optional<RavlinAPIError> postFailure;
    bool otherRevision = false;
};

const DecisionAdviceMode choices = DecisionAdviceMode::existingChoices({QStringLiteral("yes"), QStringLiteral("no")});

class DecisionAdviceStoreTest : public ::testing::Test {
protected:
    void SetUp() override { restart(); }
    void restart()
    {
        // The lambda reads the service member when it is called, so a service replaced by a test
        // is picked up. A test that changes the journal calls restart() afterwards to get a store
        // that starts from it.
        store = std::make_unique<DecisionAdviceStore>(
            journal, [this](const Host&) -> std::shared_ptr<DecisionAdviceServing> { return service; },
            clock.wall());
    }
    void ask()
    {
        // Asks the same question every time, so repeated calls exercise the store's handling of an
        // existing request. A call still suspended after settle() fails here instead of surfacing
        // later as a wrong count.
        const auto outcome = test::started(store->request(office, "item-1", "r1", "q1", choices));
        clock.settle();
        EXPECT_TRUE(outcome->done);
    }
    // Sums over all ids, so a second post under a new id is caught as well as a repeat under the
    // old one.
    int totalPosts() const
    {
        int n = 0;
        for (const auto& [id, count] : service->posts)
            n += count;
        return n;
    }

    VirtualClock clock;
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    std::shared_ptr<AdviceService> service = std::make_shared<AdviceService>();
    std::unique_ptr<DecisionAdviceStore> store;
};

TEST_F(DecisionAdviceStoreTest, AskingTwiceMakesOneRequestAndReadsItBack)
{
    ask();
    ASSERT_EQ(store->requests().size(), 1u);
    const SavedDecisionAdvice first = store->requests()[0];
    // 36 characters is a UUID's text without braces: 32 hex digits and 4 hyphens.
    EXPECT_EQ(first.id().size(), 36);
    EXPECT_EQ(first.id(), first.id().toUpper());
    EXPECT_TRUE(store->verified().count(first.id()));
    EXPECT_EQ(first.message, std::nullopt);
    ask();
    EXPECT_EQ(store->requests().size(), 1u);
    EXPECT_EQ(totalPosts(), 1);
    // The one read belongs to the second ask; the first got its receipt from the post's reply.
    EXPECT_EQ(service->reads[first.id()], 1);
    // Memory and journal must agree, receipt included, or a restart would bring back a different
    // state.
    EXPECT_EQ(journal->saved, store->requests());
}

TEST_F(DecisionAdviceStoreTest, NoRestartPostsANewIdForTheSameQuestionRevision)
{
    const char* points[] = {DecisionAdviceStore::pointJournaled, DecisionAdviceStore::pointPosted,
                            DecisionAdviceStore::pointReceiptSaved};
    for (const char* point : points) {
        SCOPED_TRACE(point);
        if (!FaultPoints::compiledIn)
            GTEST_SKIP() << "fault points are compiled into test builds only";
        // Fresh fakes for each point keep the counts of one round out of the next.
        journal = std::make_shared<Journal>();
        service = std::make_shared<AdviceService>();
        restart();
        {
            FaultPoints::Scope faults;
            FaultPoints::arm(point);
            ask();
            // Confirms the fault was really reached; otherwise the round would pass without
            // testing an interruption.
            EXPECT_EQ(FaultPoints::crashedAt(), point);
        }
        ASSERT_EQ(journal->saved.size(), 1u);  // journaled before anything was sent
        const QString id = journal->saved[0].id();
        restart();
        // Two asks are needed for a crash before the post: the first reads the id back and gets a
        // 404, the second posts it. At the later points the service already took the request, so
        // both asks can settle for reading.
        ask();
        ask();
        for (const auto& [posted, count] : service->posts)
            EXPECT_EQ(posted, id);
        EXPECT_EQ(totalPosts(), 1);  // a crash before the post: sent once, under its own id, after the 404
        ASSERT_EQ(store->requests().size(), 1u);
        EXPECT_TRUE(store->requests()[0].receipt.has_value());
        EXPECT_TRUE(store->verified().count(id));
    }
}

TEST_F(DecisionAdviceStoreTest, ARefusedRequestIsSentAgainOnceUnderItsOriginalId)
{
    service->busyOnce = true;
    ask();
    ASSERT_EQ(store->requests().size(), 1u);
    const QString id = store->requests()[0].id();
    // A 409 says the request was not taken, so sending it again cannot start a second
    // recommendation.
    EXPECT_EQ(store->requests()[0].retryAllowed, true);
    EXPECT_EQ(store->requests()[0].message, "Another recommendation is in progress. Try again shortly.");

    ask();
    // One refused post and one accepted post, both under the same id, which is why the map still
    // has a single key.
    EXPECT_EQ(service->posts[id], 2);
    EXPECT_EQ(service->posts.size(), 1u);
    EXPECT_EQ(store->requests()[0].retryAllowed, std::nullopt);
    EXPECT_TRUE(store->requests()[0].receipt.has_value());
    ask();
    EXPECT_EQ(service->posts[id], 2);  // accepted now: only read back
}

TEST_F(DecisionAdviceStoreTest, OutcomesThatStayUnknownAreNeverResent)
{
    // The service takes the request, but the caller sees a transport failure and cannot know that.
    // Unlike the 409, this leaves no permission to retry.
    service->postFailure = RavlinAPIError::transport(TransportError{});
    ask();
    const QString id = store->requests()[0].id();
    EXPECT_EQ(store->requests()[0].message,
              "Recommendation delivery is not confirmed. Check this request's status before trying again.");
    EXPECT_FALSE(store->requests()[0].retryAllowed.has_value());

    // The read-back finds a receipt of another revision: not stored.
    service->otherRevision = true;
    // With an earlier request on record and no retry allowed, this ask reads instead of posting.
    // The receipt says r9 where r1 was asked, so it is rejected.
    ask();
    EXPECT_EQ(store->requests()[0].message,
              "Could not confirm this recommendation. The original request is preserved.");
    EXPECT_FALSE(store->requests()[0].receipt.has_value());
    EXPECT_EQ(service->posts[id], 1);
    EXPECT_EQ(totalPosts(), 1);
}

TEST_F(DecisionAdviceStoreTest, AReadBackOfARequestNeverTakenPermitsARetry)
{
    // Only the identifying fields are filled in: there is no mode, receipt or message, as after a
    // stop between journaling and learning the outcome.
    SavedDecisionAdvice lost;
    lost.hostID = office.id;
    lost.baseURL = office.baseURL;
    lost.itemID = "item-1";
    lost.request = {"r1", "q1", "LOST-ID"};
    journal->saved = {lost};
    restart();
    // The read gets a 404 because the service never took LOST-ID. This ask merely records that a
    // retry is allowed; posting is left to a further one.
    ask();
    EXPECT_EQ(store->requests()[0].retryAllowed, true);
    EXPECT_EQ(store->requests()[0].message,
              "No recommendation was started. Try again will use this request's original ID.");
    EXPECT_TRUE(service->posts.empty());
    // A record without a mode stands for a choice question, never for one without choices.
    const auto free = test::started(
        store->request(office, "item-1", "r1", "q1", DecisionAdviceMode::suggestedAnswers()));
    clock.settle();
    // Still the single read made by ask(): the request for suggested answers did not take the
    // record without a mode as its own.
    EXPECT_EQ(service->reads["LOST-ID"], 1);
    EXPECT_TRUE(service->posts.empty());
}

TEST_F(DecisionAdviceStoreTest, AnUnreadableJournalIsNeverOverwritten)
{
    journal->unreadable = true;
    restart();
    EXPECT_EQ(store->persistenceError(), QString::fromUtf8(DecisionAdviceStore::unreadableJournal));
    ask();
    // Neither a save nor a post may happen: a save would replace history that could not be read,
    // and a post without a journal entry would lose its id at the next restart.
    EXPECT_EQ(journal->saves, 0);
    EXPECT_TRUE(service->posts.empty());
    EXPECT_TRUE(store->requests().empty());
}

TEST_F(DecisionAdviceStoreTest, SampleComputerAndEmptyChoicesAskNothing)
{
    const auto sample = test::started(store->request(Host::demo(), "item-1", "r1", "q1", choices));
    // Existing choices with an empty list leave nothing to recommend, so this is dropped like the
    // request for the sample computer.
    const auto none = test::started(
        store->request(office, "item-1", "r1", "q1", DecisionAdviceMode::existingChoices({})));
    // An item id that cannot be one path segment is refused before anything is journaled.
    const auto dotted = test::started(store->request(office, "..", "r1", "q1", choices));
    clock.settle();
    EXPECT_TRUE(store->requests().empty());
    EXPECT_EQ(journal->saves, 0);
    EXPECT_TRUE(service->posts.empty());
}

// A reviewed saved project request whose direction names the recommendation the computer prepared.
AttentionDetail preparedDetail(double nowMs)
{
    AttentionDetail d;
    d.item.id = "saved-1";
    d.item.revision = "r1";
    d.item.hostId = "gw";
    d.item.source = "owner";
    d.item.kind = "question";
    d.item.status = "waiting";
    // Ties the direction to PREPARED-1, dated 60,000 ms, one minute, before the given time.
    // Revision r1, question q1 and the yes and no choices match what the tests journal and ask
    // for.
    d.item.direction = AttentionDirection{"required", "source-review", "Ship it?", "It blocks the release.",
                                          nowMs - 60'000, QStringLiteral("PREPARED-1"), std::nullopt};
    AttentionQuestion q;
    q.id = "q1";
    q.choices = {AttentionChoice{"yes", "yes", "Yes", {}}, AttentionChoice{"no", "no", "No", {}}};
    d.questions = {q};
    d.reply.kind = "attention";
    d.transient = true;  // as an answerable detail is
    return d;
}

TEST_F(DecisionAdviceStoreTest, APreparedRecommendationIsJournaledAndReadBackNeverPosted)
{
    // Milliseconds since the epoch on the virtual clock, so the direction's age does not depend on
    // when the test runs.
    const double now = double(
        std::chrono::duration_cast<std::chrono::milliseconds>(clock.wall().now().time_since_epoch()).count());
    const AttentionDetail detail = preparedDetail(now);
    // Placed directly in taken: the id can be read back, yet posts stays empty and any post by the
    // store would show.
    service->taken["PREPARED-1"] = service->receiptFor("saved-1", {"r1", "q1", "PREPARED-1"});

    // An older request of the same question exists; the prepared one becomes the latest.
    SavedDecisionAdvice older;
    older.hostID = office.id;
    older.baseURL = office.baseURL;
    older.itemID = "saved-1";
    older.request = {"r1", "q1", "OLDER"};
    older.mode = choices;
    SavedDecisionAdvice preparedEarlier = older;
    preparedEarlier.request.requestId = "PREPARED-1";
    // The prepared record is deliberately first, so finding it at index 1 below proves that it was
    // moved behind the older one.
    journal->saved = {preparedEarlier, older};
    restart();

    const auto opened = test::started(store->refreshForDetail(office, detail));
    clock.settle();
    ASSERT_EQ(store->requests().size(), 2u);
    EXPECT_EQ(store->requests()[1].id(), "PREPARED-1");
    EXPECT_TRUE(store->requests()[1].receipt.has_value());
    EXPECT_TRUE(store->verified().count("PREPARED-1"));
    EXPECT_TRUE(service->posts.empty());

    // Fresh journal: the prepared request is appended with its own message, then read back.
    journal->saved.clear();
    restart();
    const auto adopted = test::started(store->refreshForDetail(office, detail));
    clock.settle();
    ASSERT_EQ(store->requests().size(), 1u);
    EXPECT_EQ(store->requests()[0].id(), "PREPARED-1");
    EXPECT_EQ(store->requests()[0].message, std::nullopt);  // the receipt's, which has no reason
    // One read from the first refresh and one from this one; the counter carries on across
    // restarts.
    EXPECT_EQ(service->reads["PREPARED-1"], 2);
    EXPECT_TRUE(service->posts.empty());

    // A shortened detail adopts nothing.
    journal->saved.clear();
    restart();
    AttentionDetail shortened = detail;
    shortened.truncated = true;
    const auto cut = test::started(store->refreshForDetail(office, shortened));
    clock.settle();
    EXPECT_TRUE(store->requests().empty());

    // The id already belongs to another question's record: ignored.
    SavedDecisionAdvice elsewhere = preparedEarlier;
    elsewhere.request.questionId = "q9";
    journal->saved = {elsewhere};
    restart();
    // The detail asks about q1 while the record under the same id is for q9. The record stays
    // alone, and the read count stays at 2 through this and the shortened case.
    const auto ignored = test::started(store->refreshForDetail(office, detail));
    clock.settle();
    EXPECT_EQ(store->requests().size(), 1u);
    EXPECT_EQ(service->reads["PREPARED-1"], 2);
}

// A prepared recommendation the computer no longer knows is read back again when asked, and never
// posted: not by asking, not after a restart, not when the desk had journaled that id itself.
TEST_F(DecisionAdviceStoreTest, APreparedRecommendationTheComputerLostIsNeverPosted)
{
    const double now = double(
        std::chrono::duration_cast<std::chrono::milliseconds>(clock.wall().now().time_since_epoch()).count());
    const AttentionDetail detail = preparedDetail(now);
    SavedDecisionAdvice ownEarlier;
    ownEarlier.hostID = office.id;
    ownEarlier.baseURL = office.baseURL;
    ownEarlier.itemID = "saved-1";
    ownEarlier.request = {"r1", "q1", "PREPARED-1"};
    ownEarlier.mode = choices;
    // The harder starting point: this record already permits a retry, so an ask that trusted it
    // would post.
    ownEarlier.retryAllowed = true;
    // Nothing puts PREPARED-1 into taken in this test, so all reads of it answer 404.
    for (const bool journaledBefore : {false, true}) {
        SCOPED_TRACE(journaledBefore ? "journaled by the desk before" : "adopted");
        journal->saved.clear();
        if (journaledBefore)
            journal->saved = {ownEarlier};
        // Reads are counted per round, but posts is not cleared, as it must stay empty through
        // both.
        service->reads.clear();
        restart();
        const auto adopted = test::started(store->refreshForDetail(office, detail));
        clock.settle();
        ASSERT_EQ(store->requests().size(), 1u);
        EXPECT_EQ(store->requests()[0].prepared, true);
        // For the desk's own request a 404 allows a retry. Here the same answer must not, and a
        // permission journaled earlier is withdrawn.
        EXPECT_EQ(store->requests()[0].retryAllowed, std::nullopt);
        EXPECT_EQ(store->requests()[0].message,
                  "Could not confirm this recommendation. The original request is preserved.");

        const auto asked = test::started(store->request(office, "saved-1", "r1", "q1", choices));
        clock.settle();
        // The restart between the two asks shows that the ban on posting is kept in the journal
        // and not just in memory.
        restart();
        const auto again = test::started(store->request(office, "saved-1", "r1", "q1", choices));
        clock.settle();
        // One read by the refresh, one by the ask before the restart and one by the ask after it.
        EXPECT_EQ(service->reads["PREPARED-1"], 3);
        EXPECT_TRUE(service->posts.empty());
        EXPECT_EQ(journal->saved, store->requests());
    }
}

} // namespace pelorin::advice_store_test
