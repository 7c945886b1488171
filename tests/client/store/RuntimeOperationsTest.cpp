/*
 * Checks how RuntimeStore records, posts and settles the owner's operations, with a recording
 * service in place of the computer, a recording or in-memory file behind the store, and a virtual
 * clock. A typical test reads the status through ready(), starts one or more store calls, lets the
 * clock settle, then compares the store's saved state, the last state handed to persistence, and
 * the posts and receipt reads counted by operation id. The recording service outlives the stores
 * built over it, so replacing the store plays a restart while the computer keeps its memory.
 * Throughout, an operation is written before it is posted, its id is posted at most once, and an
 * unknown outcome is resolved by reading the receipt.
 */
#include "client/store/RuntimeStore.h"

#include "base/AtomicFile.h"
#include "base/FaultPoints.h"
#include "base/InMemoryFileSystem.h"
#include "client/core/async/VirtualClock.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/client/store/FileRuntimePersistence.h"
#include "tests/client/store/RecordingPersistence.h"
#include "tests/client/store/RuntimeStoreTestSeam.h"
#include "tests/client/store/RecordingRuntime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>

namespace pelorin {

namespace {

using namespace std::chrono_literals;
using test::RecordingPersistence;
using test::RecordingRuntime;

using FilePersistence = test::FileRuntimePersistence;

using test::diskFull;
// Upper case on purpose: submit() accepts this spelling for a turn.send, while lead.start and lead
// messages refuse it, so tests that need an accepted message id use its lower-case form.
const QString keptID = QStringLiteral("5A4F7C1E-2B3D-4E5F-8A9B-0C1D2E3F4A5B");

// An operation belongs to both the id and the baseURL of its host. Tests that change only one of
// them expect the record not to match, so both are fixed here.
const Host computer{QUuid::fromString(QStringLiteral("6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b")), QStringLiteral("Studio"),
                    QStringLiteral("https://studio.example:7443")};

// The runtime host "h" is the one RecordingRuntime's status reports. A target with another host id
// is refused as a wrong identity before anything is recorded.
RuntimeIdentity identity(const QString& provider, const QString& nativeId = QStringLiteral("s1"),
                         const QString& generation = QStringLiteral("1"))
{
    return {QStringLiteral("h"), provider, nativeId, generation};
}

JSONValue textPayload(const QString& text)
{
    return JSONValue::objectOf({{QStringLiteral("text"), text}});
}

// Leaves the operation id and the expiry unset, so the store makes a new id and its own expiry.
// Two calls therefore give two separate operations on one target, even with equal text.
RuntimeStore::Submission turnSend(const QString& text = QStringLiteral("go on"))
{
    RuntimeStore::Submission s;
    s.host = computer;
    s.target = identity(QStringLiteral("acp"));
    s.action = QStringLiteral("turn.send");
    s.payload = textPayload(text);
    return s;
}

// Gives null when the state holds no operation with this id; tests use that to tell a record that
// was lost or not yet written from one that is there.
const SavedRuntimeOperation* findIn(const RuntimeSavedState& state, const QString& id)
{
    for (const SavedRuntimeOperation& operation : state.operations) {
        if (operation.request.id == id)
            return &operation;
    }
    return nullptr;
}

class RuntimeOperationsTest : public ::testing::Test {
public:
    // Milliseconds of the virtual wall clock, as a double because expiries are doubles. It is
    // public so that the refusal table's lambdas, which stand outside the class, can ask the
    // fixture for the time.
    double nowMs() const
    {
        return double(std::chrono::duration_cast<std::chrono::milliseconds>(clock.wall().now().time_since_epoch())
                          .count());
    }

protected:
    void SetUp() override { store = makeStore(persistence); }

    // Stores made here share the one recording service, captured by shared pointer, and differ
    // only in the persistence passed in. The wall clock is set before the store is handed out, so
    // expiries are computed from virtual time and move with clock.advance().
    std::unique_ptr<RuntimeStore> makeStore(std::shared_ptr<RuntimePersisting> on)
    {
        auto made = std::make_unique<RuntimeStore>(
            std::move(on), [runtime = runtime](const Host&) -> std::shared_ptr<RuntimeServing> { return runtime; },
            clock.monotonic());
        made->setWallClock(clock.wall());
        return made;
    }

    // Starts the task, lets the virtual clock run out of work and gives a copy of the value. A
    // task that did not end marks the test as failed and yields an Interrupted error, so the
    // caller's own checks still have a result to look at. T must therefore be constructible from
    // an Unexpected RuntimeOperationError.
    template <class T>
    T run(QCoro::Task<T> task)
    {
        const auto outcome = test::started(std::move(task));
        clock.settle();
        EXPECT_TRUE(outcome->done) << outcome->errorText();
        return outcome->done && outcome->value ? *outcome->value : T{Unexpected{RuntimeOperationError(
                                                                       RuntimeOperationError::Interrupted{})}};
    }
    void run(QCoro::Task<> task)
    {
        const auto outcome = test::started(std::move(task));
        clock.settle();
        EXPECT_TRUE(outcome->done);
    }

    // The status a submission needs, read as the answer path reads it.
    void ready(RuntimeStore& on)
    {
        // Must come before a submission on each new store: a store that has read no status refuses
        // with a wrong identity. The assertions below leave only this function, so the calling
        // test goes on after a failure here.
        const auto outcome = test::started(on.ensureAnswerReadiness(computer, QStringLiteral("h")));
        clock.settle();
        ASSERT_TRUE(outcome->done && outcome->value) << outcome->errorText();
        ASSERT_TRUE(*outcome->value) << outcome->value->error().description().toStdString();
    }

    RuntimeStore::OperationResult submit(RuntimeStore::Submission s) { return run(store->submit(std::move(s))); }

    // A reference into the state shared with the service, so a change made between two store calls
    // takes effect for the next request, whichever store sends it.
    RecordingRuntime::State& remote() { return *runtime->state; }

    // The store comes last among these members and so is destroyed first, while the clock, the
    // service and the persistence it was built over still exist.
    VirtualClock clock;
    std::shared_ptr<RecordingRuntime> runtime = std::make_shared<RecordingRuntime>();
    std::shared_ptr<RecordingPersistence> persistence = std::make_shared<RecordingPersistence>();
    std::unique_ptr<RuntimeStore> store;
};

// ---- submit ---------------------------------------------------------------------------------------

TEST_F(RuntimeOperationsTest, AnOperationIsOnDiskBeforeItIsPostedAndIsPostedOnce)
{
    ready(*store);
    bool onDiskAtPost = false;
    // The service calls this as the post arrives, before it answers. Looking at the last finished
    // save at that moment proves the order: the record must already be there, without a receipt
    // and with the waiting message. Checking after the call could not tell which came first.
    remote().onPost = [&](const RuntimeOperation& posted) {
        const auto last = persistence->last();
        const SavedRuntimeOperation* saved = last ? findIn(*last, posted.id) : nullptr;
        onDiskAtPost = saved && !saved->receipt && saved->message == "Waiting for the computer to confirm.";
    };
    const double before = nowMs();

    const auto result = submit(turnSend());

    ASSERT_TRUE(result) << result.error().description().toStdString();
    EXPECT_TRUE(onDiskAtPost);
    EXPECT_EQ(remote().posts, (std::map<QString, int>{{result->id(), 1}}));
    // Parsing the id and printing it again in upper case must give the same text, which proves at
    // once that it is a valid UUID and that it was issued in that case.
    EXPECT_EQ(result->id(), upperUuidText(*uuidFromText(result->id())));  // a new id, upper case
    // With no expiry given, the store allows two minutes, cut to a whole millisecond: a submission
    // at 1000 would expire at 121000. The time is taken before the call because that is when the
    // expiry is worked out.
    EXPECT_EQ(result->request.expiresAt, std::floor(before + 120000));
    ASSERT_TRUE(result->receipt);
    EXPECT_EQ(result->receipt->state, RuntimeOperationState::accepted);
    EXPECT_EQ(result->message, std::nullopt);  // the receipt gave no reason
    // The receipt is on disk as well.
    const SavedRuntimeOperation* saved = findIn(*persistence->last(), result->id());
    ASSERT_TRUE(saved && saved->receipt);
    // The caller's result and the record on disk are compared whole, so the receipt write must
    // also have cleared the waiting message.
    EXPECT_EQ(*saved, *result);
}

struct RefusalCase {
    // Goes into the gtest name through the lambda at the end of the suite, so it must be unique
    // and hold only letters, digits and underscores.
    const char* name;
    // Starts from a submission that would be accepted and changes what the case is about, so the
    // refusal can be put down to that change. It also gets the fixture, which the expiry case
    // needs for the current time.
    std::function<void(RuntimeOperationsTest&, RuntimeStore::Submission&)> prepare;
    std::function<bool(const RuntimeOperationError&)> expected;
};

// False also when the error is of another kind, such as a gateway or file error, because
// clientError() is then null. Tests can pass in any failed result without looking at its kind
// first.
bool isClient(const RuntimeOperationError& e, const RuntimeClientError& expected)
{
    return e.clientError() && *e.clientError() == expected;
}

class RuntimeSubmitRefusalTest : public RuntimeOperationsTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RuntimeSubmitRefusalTest, NothingIsRecordedOrSent)
{
    ready(*store);
    auto submission = turnSend();
    GetParam().prepare(*this, submission);
    // Compared again after the call: a refusal has to come before the operation is recorded, so
    // not even an unsent entry may be left in memory.
    const auto before = store->saved().operations;

    const auto result = submit(submission);

    ASSERT_FALSE(result);
    EXPECT_TRUE(GetParam().expected(result.error())) << result.error().description().toStdString();
    EXPECT_EQ(remote().totalPosts(), 0);
    EXPECT_EQ(store->saved().operations, before);
}

const auto wrongIdentity = [](const RuntimeOperationError& e) {
    return isClient(e, RuntimeClientError::wrongIdentity());
};
const auto expired = [](const RuntimeOperationError& e) { return isClient(e, RuntimeClientError::expired()); };
const auto invalidID = [](const RuntimeOperationError& e) {
    return isClient(e, RuntimeClientError::unavailable(QStringLiteral("The saved operation ID is invalid.")));
};

// The cases cover the checks made before recording: computer, runtime host, address, session, id
// and expiry. An expiry equal to now already counts as past. The value 9007199254740992 is 2 to
// the power 53, where a double stops telling neighbouring whole numbers apart, so it is refused
// along with infinity and NaN.
INSTANTIATE_TEST_SUITE_P(
    Cases, RuntimeSubmitRefusalTest,
    ::testing::Values(
        RefusalCase{"sample_computer", [](auto&, auto& s) { s.host = Host::demo(); },
                    [](const RuntimeOperationError& e) {
                        // The sample computer is the one case here refused with a gateway error;
                        // the others give client errors, which is why each case brings its own
                        // predicate.
                        return e.gatewayError() && *e.gatewayError() == RavlinAPIError::demoReadOnly();
                    }},
        RefusalCase{"another_runtime_host", [](auto&, auto& s) { s.target.hostId = QStringLiteral("other"); },
                    wrongIdentity},
        RefusalCase{"another_address", [](auto&, auto& s) { s.host.baseURL = QStringLiteral("https://moved:7443"); },
                    wrongIdentity},
        RefusalCase{"lead_target_without_its_session",
                    [](auto&, auto& s) {
                        // No session rows are placed in the store in this suite, so a target whose
                        // provider needs its session to be known cannot be matched and is refused.
                        s.target.provider = QStringLiteral("ondrel-lead");
                        s.expectedTurnID = QStringLiteral("t1");
                    },
                    wrongIdentity},
        RefusalCase{"velka_history_without_its_session",
                    [](auto&, auto& s) {
                        // History reads are exempt from waiting for open operations, but not from
                        // this check: for this provider the session must have been read first.
                        s.target.provider = QStringLiteral("velka-main");
                        s.action = QStringLiteral("history.read");
                    },
                    wrongIdentity},
        RefusalCase{"id_not_a_uuid", [](auto&, auto& s) { s.operationID = QStringLiteral("not-a-uuid"); }, invalidID},
        RefusalCase{"id_without_hyphens",
                    [](auto&, auto& s) { s.operationID = QStringLiteral("5a4f7c1e2b3d4e5f8a9b0c1d2e3f4a5b"); },
                    invalidID},
        RefusalCase{"start_id_in_upper_case",
                    [](auto&, auto& s) {
                        // keptID is a valid UUID that a turn.send may use, so only its upper case
                        // can cause the refusal. A start takes its id in lower case.
                        s.action = QStringLiteral("lead.start");
                        s.operationID = keptID;
                    },
                    invalidID},
        RefusalCase{"expiry_now", [](auto& f, auto& s) { s.expiresAt = f.nowMs(); }, expired},
        RefusalCase{"expiry_past_exact_numbers", [](auto&, auto& s) { s.expiresAt = 9007199254740992.0; }, expired},
        RefusalCase{"expiry_infinite", [](auto&, auto& s) { s.expiresAt = std::numeric_limits<double>::infinity(); },
                    expired},
        RefusalCase{"expiry_nan", [](auto&, auto& s) { s.expiresAt = std::nan(""); }, expired}),
    [](const auto& c) { return std::string(c.param.name); });

TEST_F(RuntimeOperationsTest, WithoutAStatusReadNothingCanBeSubmitted)
{
    // ready() is left out on purpose. The store cannot compare the target's runtime host with a
    // status it has not read, so it refuses and records nothing.
    const auto result = submit(turnSend());
    ASSERT_FALSE(result);
    EXPECT_TRUE(wrongIdentity(result.error()));
    EXPECT_TRUE(store->saved().operations.isEmpty());
}

TEST_F(RuntimeOperationsTest, TheSecondOfTwoBackToBackSubmissionsIsRefusedAfterOneReceiptRead)
{
    // started() runs the call up to its first wait, which is the forced write. The clock settles
    // only after both calls are started, so the second one meets a first operation that has
    // neither been written nor posted.
    ready(*store);
    // Both start before either's write is done: the second must find the first already recorded.
    const auto first = test::started(store->submit(turnSend(QStringLiteral("one"))));
    auto second = turnSend(QStringLiteral("two"));
    // A different action on the same target is still held back: what counts is the open operation
    // on the session, not whether the two requests are alike.
    second.action = QStringLiteral("approval.respond");
    const auto refused = test::started(store->submit(second));
    clock.settle();

    ASSERT_TRUE(first->done && first->value && *first->value);
    ASSERT_TRUE(refused->done && refused->value);
    ASSERT_FALSE(*refused->value);
    EXPECT_TRUE(isClient(refused->value->error(),
                         RuntimeClientError::unavailable(QStringLiteral(
                             "Another action for this session is still being confirmed. Its original request was "
                             "checked; review its delivery status before sending another action."))));
    const QString firstID = (*first->value)->id();
    EXPECT_EQ(remote().posts, (std::map<QString, int>{{firstID, 1}}));
    // The refused call did one thing for the first operation: it read its receipt, once. It
    // neither posted its own request nor posted the first one again.
    EXPECT_EQ(remote().reads, (std::map<QString, int>{{firstID, 1}}));
    EXPECT_EQ(store->saved().operations.size(), 1);
}

TEST_F(RuntimeOperationsTest, AnOpenOperationHoldsItsTargetBackEvenWhenTheReCheckSettlesIt)
{
    ready(*store);
    const auto first = submit(turnSend());
    ASSERT_TRUE(first && first->unresolved());  // accepted
    EXPECT_TRUE(store->hasUnresolved(computer, identity(QStringLiteral("acp"))));
    // From here on a receipt read moves the operation to completed, so the check made by the next
    // submission will find it settled.
    remote().readState = RuntimeOperationState::completed;

    const auto held = submit(turnSend(QStringLiteral("again")));
    // The submission is refused although its own re-check settled the first operation. The refusal
    // tells the owner to review that outcome, so the new request is not sent on within the same
    // call.
    ASSERT_FALSE(held);
    EXPECT_FALSE(store->hasUnresolved(computer, identity(QStringLiteral("acp"))));  // the re-check settled it

    // The owner's next submission passes; history reads never wait for anything.
    const auto next = submit(turnSend(QStringLiteral("again")));
    ASSERT_TRUE(next);
    // The operation sent just above is only accepted and therefore still open, yet the history
    // read goes through. That makes three posts: the first, the repeated turn and the history
    // read.
    auto history = turnSend();
    history.action = QStringLiteral("history.read");
    EXPECT_TRUE(submit(history));
    EXPECT_EQ(remote().totalPosts(), 3);
}

TEST_F(RuntimeOperationsTest, OnlyAnUnexpiredAccountRefreshHoldsBackAnother)
{
    ready(*store);
    auto refresh = turnSend();
    refresh.action = QStringLiteral("account.refresh");
    refresh.payload = JSONValue::objectOf({});
    // With postFailure set, the service still counts the post and keeps a receipt; only the answer
    // is lost. The store therefore records an operation whose outcome it does not know.
    remote().postFailure = RavlinAPIError::http(502, QString());
    ASSERT_TRUE(submit(refresh));  // recorded, outcome unknown
    remote().postFailure.reset();

    EXPECT_FALSE(submit(refresh));
    // The refresh expires 120 seconds after it was submitted, so 121 seconds put it in the past.
    // The first refresh is still open then, which shows that its expiry, and not a receipt, lets
    // the next one through.
    clock.advance(121s);  // past the first one's expiry
    EXPECT_TRUE(submit(refresh));
    // Any other action is still held back by the open one.
    EXPECT_FALSE(submit(turnSend()));
}

TEST_F(RuntimeOperationsTest, AKeptIdentifierOfTheSameRequestIsOnlyReadBack)
{
    ready(*store);
    auto original = turnSend();
    original.operationID = keptID.toLower();
    // The fraction checks the rounding: the recorded expiry is now plus 60000, with the .75
    // dropped. The repeat below passes the unrounded value again and must still be taken for the
    // same request.
    original.expiresAt = nowMs() + 60000.75;
    const auto recorded = submit(original);
    ASSERT_TRUE(recorded);
    ASSERT_EQ(recorded->id(), keptID.toLower());
    EXPECT_EQ(recorded->request.expiresAt, std::floor(*original.expiresAt));
    remote().readState = RuntimeOperationState::completed;

    // Upper case names the same UUID; the unrounded expiry compares equal to the recorded one.
    auto again = original;
    again.operationID = keptID;
    const auto readBack = submit(again);
    ASSERT_TRUE(readBack);
    // The result keeps the spelling first recorded. If the upper-case form became a second key,
    // the service would see an unknown id and could be sent the request twice.
    EXPECT_EQ(readBack->id(), keptID.toLower());
    EXPECT_EQ(readBack->receipt->state, RuntimeOperationState::completed);
    EXPECT_EQ(remote().posts.at(keptID.toLower()), 1);
    EXPECT_EQ(remote().reads.at(keptID.toLower()), 1);

    const QString taken = QStringLiteral(
        "This operation ID already belongs to a different request. Review the original receipt.");
    // Each entry changes one field of a request that otherwise equals the recorded one. Adding 1
    // to the expiry makes it now plus 60001.75, which rounds to 60001 and no longer equals 60000.
    // A new host id gets the same message even though no status was read for that host, so the
    // check on the id comes before the check on the status.
    const std::vector<std::function<void(RuntimeStore::Submission&)>> differences{
        [](auto& s) { s.payload = textPayload(QStringLiteral("other")); },
        [](auto& s) { s.action = QStringLiteral("approval.respond"); },
        [](auto& s) { s.target.generation = QStringLiteral("2"); },
        [](auto& s) { s.expectedTurnID = QStringLiteral("t9"); },
        [](auto& s) { s.host.id = QUuid::createUuid(); },
        [](auto& s) { *s.expiresAt += 1; },
    };
    for (const auto& differ : differences) {
        auto other = again;
        differ(other);
        const auto result = submit(other);
        ASSERT_FALSE(result);
        EXPECT_TRUE(isClient(result.error(), RuntimeClientError::unavailable(taken)))
            << result.error().description().toStdString();
    }
    // None of the variants may reach the service or add a record: the id stays bound to its first
    // request.
    EXPECT_EQ(remote().totalPosts(), 1);
    EXPECT_EQ(store->saved().operations.size(), 1);
}

TEST_F(RuntimeOperationsTest, AFailedForcedWriteSendsNothingAndRefusesLaterSubmissions)
{
    ready(*store);
    // Saves now return the disk-full error and keep nothing. The write before a post is the one
    // that must succeed, so the submission ends here with the file error itself.
    persistence->fail(diskFull);

    const auto result = submit(turnSend());
    ASSERT_FALSE(result);
    ASSERT_TRUE(result.error().fileError());
    EXPECT_EQ(*result.error().fileError(), diskFull);
    EXPECT_EQ(remote().totalPosts(), 0);
    ASSERT_TRUE(store->persistenceError());
    EXPECT_EQ(store->saved().operations.size(), 1);  // kept in memory, unsent

    // The file works again, but the store still holds its persistence error and refuses with that
    // text. A submission does not go ahead on the chance that its own write will succeed.
    persistence->fail(std::nullopt);
    const auto later = submit(turnSend(QStringLiteral("later")));
    ASSERT_FALSE(later);
    EXPECT_TRUE(isClient(later.error(), RuntimeClientError::unavailable(*store->persistenceError())));
    EXPECT_EQ(remote().totalPosts(), 0);
}

TEST_F(RuntimeOperationsTest, AFailedPostLeavesTheOperationOpenAndItIsNeverPostedAgain)
{
    ready(*store);
    remote().postFailure = RavlinAPIError::http(500, QStringLiteral("boom"));

    const auto result = submit(turnSend());
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->receipt);
    // The message joins a fixed sentence with the gateway's description, so the owner sees both
    // that the outcome is open and why. The call itself counts as a success, because the operation
    // is recorded and may have taken effect.
    EXPECT_EQ(result->message, QStringLiteral("Outcome uncertain. Check this operation's status before sending again. ") +
                                   RavlinAPIError::http(500, QStringLiteral("boom")).errorDescription());
    EXPECT_TRUE(store->hasUnresolved(computer, identity(QStringLiteral("acp"))));

    // Reading back fails too: only the message changes.
    remote().readFailure = RavlinAPIError::http(503, QString());
    // A failed read tells nothing about the operation. It stays open without a receipt, and only
    // the wording of its message changes.
    run(store->reconcile(result->id(), computer));
    EXPECT_TRUE(store->operations().front().message->startsWith(
        QStringLiteral("Status is still unconfirmed. The original operation ID is preserved. ")));
    remote().readFailure.reset();
    remote().postFailure.reset();
    // This submission is refused, but its re-check now gets an answer. That read brings in the
    // receipt the service kept when its reply to the post was lost, as checked below.
    EXPECT_FALSE(submit(turnSend(QStringLiteral("next"))));
    EXPECT_EQ(remote().posts, (std::map<QString, int>{{result->id(), 1}}));
    // The computer did take it: the re-check of the held-back submission found its receipt.
    ASSERT_TRUE(store->operations().front().receipt);
    EXPECT_EQ(store->operations().front().receipt->state, RuntimeOperationState::accepted);
}

TEST_F(RuntimeOperationsTest, AReceiptForAnotherRequestIsNotStored)
{
    ready(*store);
    const auto result = submit(turnSend());
    ASSERT_TRUE(result);
    // Alters the copy the service holds so that it names another action under the same id. The
    // state is completed as well, so if the store took the receipt over, the change from accepted
    // would show.
    remote().receipts.at(result->id()).action = QStringLiteral("stop");
    remote().receipts.at(result->id()).state = RuntimeOperationState::completed;
    run(store->reconcile(result->id(), computer));
    EXPECT_EQ(store->operations().front().receipt->state, RuntimeOperationState::accepted);
    EXPECT_EQ(*store->operations().front().message,
              QStringLiteral("Status is still unconfirmed. The original operation ID is preserved. ") +
                  RuntimeClientError::wrongIdentity().description());
    // Nor is one read against another computer's record.
    Host other = computer;
    other.baseURL = QStringLiteral("https://elsewhere:7443");
    run(store->reconcile(result->id(), other));
    EXPECT_EQ(remote().reads.at(result->id()), 1);
}

TEST_F(RuntimeOperationsTest, IdenticalHistoryReadsShareOnePostAndKeepNoContentOnDisk)
{
    ready(*store);
    // A completed answer with both a reason and a result gives the store something to strip: the
    // checks below expect the caller to receive the result and the record to hold neither.
    remote().postState = RuntimeOperationState::completed;
    remote().postReason = QStringLiteral("served");
    remote().postResult = JSONValue::objectOf({{QStringLiteral("messages"), QStringLiteral("long history")}});
    auto read = turnSend();
    read.action = QStringLiteral("history.read");
    read.payload = JSONValue::objectOf({{QStringLiteral("limit"), 20.0}, {QStringLiteral("before"), QStringLiteral("c")}});
    // The copy has another operation id but the same target, action and payload. Those decide
    // whether two history reads are the same, so the second call joins the first instead of
    // posting.
    auto sameRead = read;
    sameRead.operationID = keptID;  // differs only in what does not name the read

    const auto a = test::started(store->submit(read));
    const auto b = test::started(store->submit(sameRead));
    clock.settle();

    ASSERT_TRUE(a->done && b->done && *a->value && *b->value);
    EXPECT_EQ(remote().totalPosts(), 1);
    // Both callers get the same operation, with the id of the one that was posted. The second
    // call's own id is not used.
    EXPECT_EQ(**a->value, **b->value);
    EXPECT_EQ((*a->value)->receipt->result, remote().postResult);
    EXPECT_TRUE(store->operations().isEmpty());  // history reads are not listed
    // The record stays in the saved state although operations() leaves it out. Its receipt keeps
    // the state but loses the result and the reason, so no history text reaches the disk; the
    // message, which could repeat the reason, is empty too.
    const SavedRuntimeOperation& kept = store->saved().operations.front();
    EXPECT_TRUE(kept.receipt->result.isNull());
    EXPECT_EQ(kept.receipt->reason, std::nullopt);
    EXPECT_EQ(kept.message, std::nullopt);
    const SavedRuntimeOperation* onDisk = findIn(*persistence->last(), kept.id());
    ASSERT_TRUE(onDisk);
    EXPECT_TRUE(onDisk->receipt->result.isNull());
}

TEST_F(RuntimeOperationsTest, LaunchersAndControlTargetsCountEveryGeneration)
{
    ready(*store);
    for (const QString& provider : {QStringLiteral("managed-zorevu-launcher"), QStringLiteral("away-control"),
                                   QStringLiteral("acp")}) {
        auto first = turnSend();
        // The provider is part of the native id, so the open operation of one round cannot hold
        // back the next round's.
        first.target = identity(provider, QStringLiteral("n-") + provider, QStringLiteral("1"));
        first.action = QStringLiteral("session.start");
        ASSERT_TRUE(submit(first));
        const RuntimeIdentity nextGeneration = identity(provider, QStringLiteral("n-") + provider, QStringLiteral("2"));
        // For acp, generation 2 is a different target: the operation open on generation 1 is
        // neither listed for it nor holds it back. For the other two providers the generation is
        // ignored, so the same lookup finds one operation and reports it as open.
        const bool anyGeneration = provider != u"acp";
        EXPECT_EQ(store->operations(computer, nextGeneration).size(), anyGeneration ? 1 : 0) << provider.toStdString();
        EXPECT_EQ(store->hasUnresolved(computer, nextGeneration), anyGeneration);
    }
}

TEST_F(RuntimeOperationsTest, AnAddressChangeBeforeThePostLeavesTheOperationRecordedAndUnsent)
{
    ready(*store);
    const auto pending = test::started(store->submit(turnSend()));  // waits on its forced write
    Host moved = computer;
    moved.baseURL = QStringLiteral("https://studio-moved.example:7443");
    // Started while the submission still waits for its write, so the store learns the new address
    // between recording and posting. The submission has to check the host again after the write,
    // or it would post an operation that belongs to the old address.
    const auto refreshed = test::started(store->refresh(std::vector<Host>{moved}));
    clock.settle();

    ASSERT_TRUE(pending->done && pending->value);
    ASSERT_FALSE(*pending->value);
    EXPECT_TRUE(wrongIdentity(pending->value->error()));
    EXPECT_EQ(remote().totalPosts(), 0);
    const auto& kept = store->saved().operations;
    ASSERT_EQ(kept.size(), 1);
    // The record stays, with no receipt and the waiting message. It is already on disk by now, and
    // keeping it leaves the owner something to check under the same id.
    EXPECT_FALSE(kept.front().receipt);
    EXPECT_EQ(kept.front().message, QStringLiteral("Waiting for the computer to confirm."));
    EXPECT_TRUE(findIn(*persistence->last(), kept.front().id()));
    // It belongs to the old address: nothing at the new one waits for it.
    EXPECT_FALSE(store->hasUnresolved(moved, identity(QStringLiteral("acp"))));
}

// ---- an operation recorded but never posted -----------------------------------------------------

TEST_F(RuntimeOperationsTest, AnOperationThatNeverReachedTheComputerIsSettledAfterItsExpiryNotResent)
{
    // Its forced write failed, and a later write flushed it anyway: on disk, never posted.
    ready(*store);
    persistence->fail(diskFull);
    ASSERT_FALSE(submit(turnSend()));
    persistence->fail(std::nullopt);
    // Saving a draft writes the whole state, so the operation left in memory by the failed write
    // goes to disk with it. This yields an operation that is recorded but was not posted.
    store->setDraft(QStringLiteral("typing"), QStringLiteral("scope"));
    clock.settle();
    const QString unposted = store->saved().operations.front().id();
    ASSERT_TRUE(findIn(*persistence->last(), unposted));

    // The next launch reads it back: it holds its target while the computer could still take it.
    store.reset();
    // The recording persistence does not feed saves back into load() by itself. Copying the last
    // state over before the new store is made is what turns this into a restart.
    persistence->loaded = *persistence->last();
    store = makeStore(persistence);
    ready(*store);
    // The re-check gets a 404, since the service did not take this id. Before the expiry that
    // settles nothing: a request still on its way could arrive, so the target stays held.
    EXPECT_FALSE(submit(turnSend(QStringLiteral("next"))));
    // Two minutes until the expiry and ten more for a computer whose clock runs behind, less one
    // second. The operation has expired here, but a 404 is not yet proof that it can no longer be
    // taken.
    clock.advance(2min + 10min - 1s);  // expired, but within the allowance for the computer's clock
    EXPECT_FALSE(submit(turnSend(QStringLiteral("next"))));
    EXPECT_FALSE(store->operations().front().receipt);

    // Two more seconds pass the end of the allowance, about 12 minutes and 1 second after the
    // submission. Now a 404 together with the expiry settles the operation as rejected.
    clock.advance(2s);
    // Still refused, as with other re-checks that settle an operation: the target is free only for
    // the submission after this one.
    EXPECT_FALSE(submit(turnSend(QStringLiteral("next"))));  // this re-check settles it
    const SavedRuntimeOperation settled = store->operations().front();
    ASSERT_TRUE(settled.receipt);
    EXPECT_EQ(settled.receipt->state, RuntimeOperationState::rejected);
    EXPECT_EQ(settled.receipt->reason, QStringLiteral("expired"));
    EXPECT_EQ(settled.message, QStringLiteral("The computer never recorded this operation and it has expired, so it "
                                              "can no longer take effect. It was not sent again."));
    EXPECT_EQ(*findIn(*persistence->last(), unposted), settled);

    const auto next = submit(turnSend(QStringLiteral("next")));
    ASSERT_TRUE(next);
    // The operation settled by its expiry does not appear among the posts at all. Only the new
    // request, under its new id, went out.
    EXPECT_EQ(remote().posts, (std::map<QString, int>{{next->id(), 1}}));
}

TEST_F(RuntimeOperationsTest, AnOperationTheComputerKnowsIsNeverSettledHere)
{
    ready(*store);
    // The service takes the operation and keeps its receipt, and only the answer is lost. That is
    // the difference from the test above, where the service does not know the id.
    remote().postFailure = RavlinAPIError::http(502, QString());
    const auto sent = submit(turnSend());
    ASSERT_TRUE(sent && !sent->receipt);
    remote().postFailure.reset();
    // The computer took it: however late, its receipt is what settles it.
    remote().readFailure = RavlinAPIError::http(503, QString());
    // An hour is far beyond the expiry and the allowance. The read fails with 503, not 404, so it
    // does not say that the computer lacks the operation, and time alone may not settle it.
    clock.advance(1h);
    run(store->reconcile(sent->id(), computer));
    EXPECT_FALSE(store->operations().front().receipt);
    remote().readFailure.reset();
    run(store->reconcile(sent->id(), computer));
    // The receipt says accepted, and that stands even though the expiry is long past: what the
    // computer reports comes before what the clock suggests.
    EXPECT_EQ(store->operations().front().receipt->state, RuntimeOperationState::accepted);
}

// ---- the kill-point table -----------------------------------------------------------------------

struct KillPoint {
    const char* name;
    const char* point;
    // Which pass through the point stops the call, counted from 1. The atomic write points are
    // passed once for the forced write and again for the receipt, so 2 picks the receipt write.
    int occurrence;
    // Whether the service had counted the post when the call stopped. If so, the record must
    // already have been on disk, which the test checks separately.
    bool postedBeforeCrash;
    // Whether the record outlives the loss of unflushed data. Together with the field above it
    // decides what the retry must do: read back, leave unsent, or post for the first time.
    bool onDiskAfterCrash;
};

class RuntimeKillPointTest : public RuntimeOperationsTest, public ::testing::WithParamInterface<KillPoint> {};

TEST_P(RuntimeKillPointTest, RestartingPostsEachIdAtMostOnce)
{
    if (!FaultPoints::compiledIn)
        GTEST_SKIP() << "fault points are not compiled in";
    const KillPoint& kill = GetParam();
    InMemoryFileSystem fs;
    // Persistence over the in-memory file system runs the atomic write with its own fault points,
    // which the recording persistence would bypass. It also stays in use across the restart, so
    // the second store reads what the first one flushed.
    const auto onFile = std::make_shared<FilePersistence>(fs);
    store = makeStore(onFile);
    ready(*store);
    auto submission = turnSend();
    // The id is chosen by the caller so that the retry can name the same operation. With an id
    // made by the store, the second attempt would be a new operation and could rightly be posted
    // again.
    submission.operationID = keptID;

    {
        // The braces end the fault scope before the retry below, which passes the same points and
        // has to get through them.
        const FaultPoints::Scope scope;
        FaultPoints::arm(kill.point, kill.occurrence);
        const auto outcome = test::started(store->submit(submission));
        clock.settle();
        // Makes sure the call stopped at the point named by the case. A misspelt point, or an
        // occurrence that is not reached, would otherwise let the call finish and test nothing.
        ASSERT_EQ(FaultPoints::crashedAt(), kill.point);
        ASSERT_TRUE(outcome->done);  // the call stopped where the process died
        // The process is gone: its store with it, and whatever was not flushed.
        store.reset();
        fs.crash();
    }

    const auto reloaded = onFile->load();
    ASSERT_TRUE(reloaded);
    const SavedRuntimeOperation* onDisk = findIn(*reloaded, keptID);
    EXPECT_EQ(onDisk != nullptr, kill.onDiskAfterCrash);
    EXPECT_EQ(remote().posts.count(keptID) ? remote().posts.at(keptID) : 0, kill.postedBeforeCrash ? 1 : 0);
    if (kill.postedBeforeCrash) {
        EXPECT_TRUE(onDisk) << "posted but not on disk";
    }

    // The owner tries again with the id the caller kept.
    store = makeStore(onFile);
    ready(*store);
    const auto again = submit(submission);
    // The retry succeeds in every case, also when the operation is on disk but was not posted. The
    // caller then gets the open record back and not an error.
    ASSERT_TRUE(again) << again.error().description().toStdString();
    EXPECT_EQ(again->id(), keptID);
    // Posted before the crash: read back, never posted again. On disk unposted: never posted at
    // all. Gone with the crash: this is its first and only post.
    const int expectedPosts = kill.postedBeforeCrash || !kill.onDiskAfterCrash ? 1 : 0;
    EXPECT_EQ(remote().posts.count(keptID) ? remote().posts.at(keptID) : 0, expectedPosts);
    // A receipt exists only where the service took the operation. For after_the_forced_write the
    // retry finds the record, reads a 404 and posts nothing, so it returns without one.
    EXPECT_EQ(again->receipt.has_value(), expectedPosts == 1);
    EXPECT_TRUE(findIn(*onFile->load(), keptID));
}

// The points follow a submission along its path. A stop before the forced write has taken hold
// loses the record, so the retry is the first post. From after_the_forced_write on, the record
// survives. From after_the_post on, the service knows the id as well, and a second post would be a
// duplicate.
INSTANTIATE_TEST_SUITE_P(
    Points, RuntimeKillPointTest,
    ::testing::Values(KillPoint{"after_the_record", "runtime-operation.recorded", 1, false, false},
                      KillPoint{"inside_the_forced_write", "atomic.synced", 1, false, false},
                      KillPoint{"after_the_forced_write", "runtime-operation.saved", 1, false, true},
                      KillPoint{"before_the_post", "runtime-operation.posting", 1, false, true},
                      KillPoint{"after_the_post", "runtime-operation.posted", 1, true, true},
                      KillPoint{"inside_the_receipt_write", "atomic.renamed", 2, true, true},
                      KillPoint{"after_the_receipt", "runtime-operation.settled", 1, true, true}),
    [](const auto& c) { return std::string(c.param.name); });

// ---- lead messages --------------------------------------------------------------------------------

RuntimeIdentity lead(const QString& provider = QStringLiteral("ravlin-lead"), const QString& generation = QStringLiteral("1"))
{
    // The native id is fixed, so calls that differ only in provider or generation name the same
    // thread. The tests on holding back and on reused ids depend on that.
    return identity(provider, QStringLiteral("thread-1"), generation);
}

TEST_F(RuntimeOperationsTest, ALeadMessageIsSentOnceWithItsTextExactlyAsTyped)
{
    ready(*store);
    // Spaces at the front and a space with a line break at the end would show any trimming. The
    // check for an empty message may ignore them, but the payload must carry them unchanged.
    const QString text = QStringLiteral("  look at the build \n");
    const auto sent = run(store->submitLeadMessage(computer, lead(), text));
    ASSERT_TRUE(sent) << sent.error().description().toStdString();
    // Lead messages get lower-case ids, unlike operations from submit(), which get upper-case
    // ones. An upper-case id passed in for a message is refused as invalid.
    EXPECT_EQ(sent->id(), sent->id().toLower());
    EXPECT_TRUE(RuntimeStore::leadOperationID(sent->id()));
    EXPECT_EQ(sent->request.action, QStringLiteral("lead.send"));
    EXPECT_EQ(sent->request.payload, textPayload(text));
    EXPECT_EQ(sent->request.expectedTurnId, std::nullopt);
    EXPECT_EQ(remote().posts, (std::map<QString, int>{{sent->id(), 1}}));
    ASSERT_TRUE(sent->receipt);
    EXPECT_EQ(*findIn(*persistence->last(), sent->id()), *sent);
}

TEST_F(RuntimeOperationsTest, LeadMessageRefusals)
{
    ready(*store);
    const QString notSendable = QStringLiteral("Write a message of at most 32768 bytes before sending.");
    const QString invalid = QStringLiteral("The saved message ID is invalid.");
    struct Case {
        RuntimeIdentity target;
        QString text;
        std::optional<QString> id;
        RuntimeClientError expected;
    };
    // The first text is one byte over the limit and the second has only white space. Then come an
    // id in upper case and one without hyphens, a provider that is not a lead thread's, and
    // another runtime host. Each must be refused before anything is recorded.
    const std::vector<Case> cases{
        {lead(), QString(32769, QLatin1Char('a')), std::nullopt, RuntimeClientError::unavailable(notSendable)},
        {lead(), QStringLiteral(" \n\t "), std::nullopt, RuntimeClientError::unavailable(notSendable)},
        {lead(), QStringLiteral("hi"), keptID, RuntimeClientError::unavailable(invalid)},
        {lead(), QStringLiteral("hi"), keptID.toLower().remove(QLatin1Char('-')), RuntimeClientError::unavailable(invalid)},
        {lead(QStringLiteral("ondrel-lead")), QStringLiteral("hi"), std::nullopt, RuntimeClientError::wrongIdentity()},
        // Another runtime host than the computer's status names.
        {RuntimeIdentity{QStringLiteral("other"), QStringLiteral("ravlin-lead"), QStringLiteral("thread-1"),
                         QStringLiteral("1")},
         QStringLiteral("hi"), std::nullopt, RuntimeClientError::wrongIdentity()},
    };
    for (const Case& c : cases) {
        const auto result = run(store->submitLeadMessage(computer, c.target, c.text, c.id));
        ASSERT_FALSE(result);
        EXPECT_TRUE(isClient(result.error(), c.expected)) << result.error().description().toStdString();
    }
    // Exactly the limit passes.
    EXPECT_TRUE(run(store->submitLeadMessage(computer, lead(), QString(32768, QLatin1Char('a')))));
    // The single post is the message of exactly 32768 bytes, so neither the refused texts nor the
    // refused ids and targets left a post or a record behind.
    EXPECT_EQ(remote().totalPosts(), 1);
    EXPECT_EQ(store->operations().size(), 1);
}

TEST_F(RuntimeOperationsTest, ASecondMessageRightAfterTheFirstIsHeldBackAndNamesIt)
{
    ready(*store);
    const auto first = test::started(store->submitLeadMessage(computer, lead(), QStringLiteral("first\nmessage")));
    // Another provider and generation of the same thread count as well.
    const auto second =
        test::started(store->submitLeadMessage(computer, lead(QStringLiteral("ravlin-lead"), QStringLiteral("2")),
                                               QStringLiteral("second")));
    // Both calls are waiting when the clock starts to run. The second finds the first already
    // recorded without a receipt, so its outcome is unknown and the second message is held back.
    clock.settle();

    ASSERT_TRUE(first->done && *first->value);
    ASSERT_TRUE(second->done && !*second->value);
    // The message text holds a line break between its two words. The refusal shows it as a space,
    // so the quoted beginning stays on one line.
    EXPECT_TRUE(isClient(second->value->error(),
                         RuntimeClientError::unavailable(QStringLiteral(
                             "An earlier message that starts “first message” has an unknown outcome. Check it "
                             "before sending another; it is never sent again on its own."))));
    const QString firstID = (*first->value)->id();
    EXPECT_EQ(remote().posts, (std::map<QString, int>{{firstID, 1}}));
    EXPECT_EQ(remote().reads, (std::map<QString, int>{{firstID, 1}}));
}

TEST_F(RuntimeOperationsTest, OnlyAMessageWithoutAKnownOutcomeHoldsTheNextOne)
{
    ready(*store);
    struct Case {
        std::optional<RuntimeOperationState> earlier;  // its receipt, none when the post failed
        std::optional<RuntimeOperationState> reCheck;  // what reading it back gives
        bool nextSent;
        int reads;
    };
    // For lead messages, accepted already counts as a known outcome, whereas an accepted operation
    // from submit() still holds its target. Only an uncertain receipt or none at all causes a
    // read, and its result decides: uncertain again holds the next message back, applied or
    // completed lets it go within the same call.
    const std::vector<Case> cases{
        {RuntimeOperationState::accepted, std::nullopt, true, 0},
        {RuntimeOperationState::applied, std::nullopt, true, 0},
        {RuntimeOperationState::completed, std::nullopt, true, 0},
        {RuntimeOperationState::rejected, std::nullopt, true, 0},
        {RuntimeOperationState::uncertain, RuntimeOperationState::uncertain, false, 1},
        {RuntimeOperationState::uncertain, RuntimeOperationState::applied, true, 1},
        {std::nullopt, RuntimeOperationState::completed, true, 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A thread of its own for each case, so an uncertain message left by one case cannot hold
        // back the messages of the next.
        const RuntimeIdentity thread = identity(QStringLiteral("ravlin-lead"), QStringLiteral("t%1").arg(++n));
        remote().postState = c.earlier.value_or(RuntimeOperationState::accepted);
        // A lost answer is how a message comes to have no receipt. The service has kept one all
        // the same, which the re-check then finds.
        if (!c.earlier)
            remote().postFailure = RavlinAPIError::http(502, QString());
        remote().readState.reset();
        const auto earlier = run(store->submitLeadMessage(computer, thread, QStringLiteral("one")));
        ASSERT_TRUE(earlier);
        // The failure and the post state are put back before the second message, so whether that
        // one is sent depends only on what is known about the earlier one.
        remote().postFailure.reset();
        remote().postState = RuntimeOperationState::accepted;
        remote().readState = c.reCheck;
        const auto next = run(store->submitLeadMessage(computer, thread, QStringLiteral("two")));
        EXPECT_EQ(bool(next), c.nextSent) << n;
        // The index operator adds a zero for an id that was not read, so the cases that expect no
        // read can be compared the same way.
        EXPECT_EQ(remote().reads[earlier->id()], c.reads) << n;
        EXPECT_EQ(remote().posts[earlier->id()], 1) << n;
    }
}

TEST_F(RuntimeOperationsTest, AKeptMessageIDIsOnlyReadBackAndAFailedWriteForgetsTheMessage)
{
    ready(*store);
    const QString id = keptID.toLower();
    ASSERT_TRUE(run(store->submitLeadMessage(computer, lead(), QStringLiteral("hello"), id)));
    const auto again = run(store->submitLeadMessage(computer, lead(), QStringLiteral("hello"), id));
    ASSERT_TRUE(again);
    EXPECT_EQ(remote().posts.at(id), 1);
    EXPECT_EQ(remote().reads.at(id), 1);
    const QString taken = QStringLiteral(
        "This message ID already belongs to a different message. Review its original receipt.");
    // The same id with another text, then with the same text for another generation of the thread.
    // Although generations share a thread when messages hold each other back, the generation still
    // counts when deciding whether two requests are the same.
    for (const auto& [target, text] : std::vector<std::pair<RuntimeIdentity, QString>>{
             {lead(), QStringLiteral("other text")}, {lead(QStringLiteral("ravlin-lead"), QStringLiteral("2")),
                                                      QStringLiteral("hello")}}) {
        const auto result = run(store->submitLeadMessage(computer, target, text, id));
        ASSERT_FALSE(result);
        EXPECT_TRUE(isClient(result.error(), RuntimeClientError::unavailable(taken)));
    }

    persistence->fail(diskFull);
    const auto failed = run(store->submitLeadMessage(computer, identity(QStringLiteral("ravlin-lead"), QStringLiteral("t2")),
                                                     QStringLiteral("lost")));
    ASSERT_FALSE(failed);
    ASSERT_TRUE(failed.error().fileError());
    // One record remains, the first message. Here a failed write removes the new message from
    // memory, while submit() keeps its operation there unsent.
    EXPECT_EQ(store->operations().size(), 1);  // not left behind
    EXPECT_EQ(remote().totalPosts(), 1);
}

TEST_F(RuntimeOperationsTest, AFailedMessagePostSaysTheOutcomeIsUnknown)
{
    ready(*store);
    remote().postFailure = RavlinAPIError::http(500, QString());
    const auto sent = run(store->submitLeadMessage(computer, lead(), QStringLiteral("hello")));
    ASSERT_TRUE(sent);
    EXPECT_FALSE(sent->receipt);
    // The wording is the one for messages and, unlike the one for operations, adds no gateway
    // description.
    EXPECT_EQ(sent->message, QStringLiteral("Outcome unknown. Check this message's status before sending another; it "
                                            "is never sent again on its own."));
}

// A computer that refused the connection got no byte of the request: the operation or message is
// reported as not sent and dropped, so it can be sent again at once; anything that may have
// reached the computer (a lost connection) stays open as uncertain.
TEST_F(RuntimeOperationsTest, ARefusedConnectionIsNotSentAndCanBeSentAgain)
{
    struct Case {
        const char* name;
        // Looks up the fixture's current store when it is called, so one case can run against the
        // stores that are made anew below.
        std::function<RuntimeStore::OperationResult()> send;
        RuntimeIdentity target;
    };
    const std::vector<Case> cases = {
        {"operation", [this] { return submit(turnSend()); }, identity(QStringLiteral("acp"))},
        {"lead message", [this] { return run(store->submitLeadMessage(computer, lead(), QStringLiteral("hello"))); },
         lead()},
    };
    for (const Case& c : cases) {
        // The recording persistence still loads its initial empty state whatever was saved, so
        // each store made here starts without the operations of the round before.
        store = makeStore(persistence);
        ready(*store);
        remote().posts.clear();
        // cannotConnectToHost is the one failure here that proves no byte of the request left. The
        // recording service counts the attempt nevertheless, because it counts before it fails.
        remote().postFailure = RavlinAPIError::transport(UrlError{UrlErrorCode::cannotConnectToHost});
        const auto refused = c.send();
        ASSERT_FALSE(refused) << c.name;
        ASSERT_TRUE(refused.error().gatewayError()) << c.name;
        EXPECT_EQ(*refused.error().gatewayError(), *remote().postFailure) << c.name;
        EXPECT_TRUE(store->operations().isEmpty()) << c.name;
        EXPECT_FALSE(store->hasUnresolved(computer, c.target)) << c.name;
        // Removing the operation from memory is not enough. Its forced write had already put it on
        // disk, so the removal must be written too, or a restart would bring back an operation
        // known not to have been sent.
        run(store->flushPersistence());
        ASSERT_TRUE(persistence->last()) << c.name;
        EXPECT_TRUE(persistence->last()->operations.isEmpty()) << c.name << ": gone from disk as well";

        // Sent again by the owner, it goes out as a new operation.
        remote().postFailure.reset();
        const auto again = c.send();
        ASSERT_TRUE(again) << c.name << ": " << again.error().description().toStdString();
        EXPECT_TRUE(again->receipt) << c.name;
        // Two, because the recording service counted the refused attempt as well as the one sent
        // again.
        EXPECT_EQ(remote().totalPosts(), 2) << c.name;

        // A connection lost on the way may have carried it: that one stays uncertain.
        store = makeStore(persistence);
        ready(*store);
        // A connection lost on the way may have delivered the request, so the record stays open
        // without a receipt and the call counts as a success, in contrast to the refused
        // connection above.
        remote().postFailure = RavlinAPIError::transport(UrlError{UrlErrorCode::networkConnectionLost});
        const auto lost = c.send();
        ASSERT_TRUE(lost) << c.name;
        EXPECT_FALSE(lost->receipt) << c.name;
        EXPECT_TRUE(lost->unresolved()) << c.name;
        remote().postFailure.reset();
    }
}

// ---- attention answers ----------------------------------------------------------------------------

AttentionDetail answerable(double nowMs, double replyExpiresIn = 30000)
{
    // Item, reply and target agree with each other: same host, same item id, and one revision that
    // appears as the item's revision, the reply's revision and the target's generation. A test
    // that needs another revision changes all three together.
    AttentionDetail d;
    d.item.id = QStringLiteral("item-1");
    d.item.revision = QStringLiteral("r3");
    d.item.hostId = QStringLiteral("h");
    d.item.kind = QStringLiteral("question");
    d.item.status = QStringLiteral("waiting");
    d.item.turnId = QStringLiteral("turn-4");
    d.transient = true;
    d.reply.kind = QStringLiteral("attention");
    d.reply.action = QStringLiteral("attention.answer");
    d.reply.target = RuntimeIdentity{QStringLiteral("h"), QStringLiteral("attention"), QStringLiteral("item-1"),
                                     QStringLiteral("r3")};
    d.reply.revision = QStringLiteral("r3");
    d.reply.transientRequired = true;
    // The default of 30 seconds is shorter than the store's own two minutes, so the reply's expiry
    // is the one that counts unless a test asks for a longer window.
    d.reply.expiresAt = nowMs + replyExpiresIn;
    AttentionQuestion q;
    q.id = QStringLiteral("q1");
    d.questions = {q};
    return d;
}

// Posts like the answer route: takes the operation under the answer's id, or refuses with `failure`.
struct AnswerRoute {
    explicit AnswerRoute(std::shared_ptr<RecordingRuntime::State> state) : remote(std::move(state)) {}

    // The same state the recording service answers from. A receipt stored by this route is
    // therefore found when the store reads the operation back by its id.
    std::shared_ptr<RecordingRuntime::State> remote;
    // Shared, so the senders made by send() add to one list however often they are copied, and the
    // test can count what went out.
    std::shared_ptr<std::vector<AttentionAnswer>> bodies = std::make_shared<std::vector<AttentionAnswer>>();
    std::optional<RavlinAPIError> failure;

    // A static coroutine whose arguments are passed by value keeps its own copies in its frame. It
    // does not refer to the route, which in some tests is a temporary that is gone before the task
    // runs.
    static QCoro::Task<Expected<RuntimeReceipt, RavlinAPIError>> post(std::shared_ptr<RecordingRuntime::State> remote,
                                                                      std::shared_ptr<std::vector<AttentionAnswer>> bodies,
                                                                      std::optional<RavlinAPIError> failure,
                                                                      AttentionAnswer answer)
    {
        bodies->push_back(answer);
        // Counted and recorded before a failure is returned. Unlike RecordingRuntime's failed
        // post, a failure here stores no receipt, so a later read of this id answers 404.
        ++remote->posts[answer.operationId];
        if (failure)
            co_return Unexpected{*failure};
        const RuntimeIdentity target{QStringLiteral("h"), QStringLiteral("attention"), QStringLiteral("item-1"),
                                     QStringLiteral("r3")};
        const RuntimeReceipt receipt{answer.operationId, target, QStringLiteral("attention.answer"),
                                     remote->postState, std::nullopt, JSONValue(), 1, 1};
        remote->receipts.insert_or_assign(answer.operationId, receipt);
        co_return receipt;
    }

    RuntimeStore::AttentionSend send() const
    {
        // The failure is copied when the sender is made. Changing route.failure afterwards affects
        // only senders made later.
        return [remote = remote, bodies = bodies, failure = failure](AttentionAnswer answer) {
            return post(remote, bodies, failure, std::move(answer));
        };
    }
};

TEST_F(RuntimeOperationsTest, AnAnswerIsRecordedWithoutItsContentAndSentOnce)
{
    ASSERT_TRUE(run(store->ensureAnswerReadiness(computer, QStringLiteral("h"))));
    EXPECT_TRUE(store->statuses().count(computer.id));
    const AnswerRoute route{runtime->state};
    const std::vector<AttentionAnswer::Answer> answers{{QStringLiteral("q1"), {}, QStringLiteral("yes, go")}};
    const double now = nowMs();

    const auto answered = run(store->answerAttention(computer, answerable(now), answers, route.send()));

    ASSERT_TRUE(answered) << answered.error().description().toStdString();
    ASSERT_EQ(route.bodies->size(), 1u);
    const AttentionAnswer& body = route.bodies->front();
    EXPECT_EQ(body.operationId, answered->id());
    EXPECT_EQ(answered->id(), upperUuidText(*uuidFromText(answered->id())));
    EXPECT_EQ(body.hostId, QStringLiteral("h"));
    EXPECT_EQ(body.revision, QStringLiteral("r3"));
    // The earlier of two limits applies: the reply's 30 seconds, not the store's two minutes, cut
    // to a whole millisecond.
    EXPECT_EQ(body.expiresAt, std::floor(now + 30000));  // the reply's own, earlier expiry
    EXPECT_EQ(body.answers, answers);
    EXPECT_EQ(answered->request.expiresAt, body.expiresAt);
    EXPECT_EQ(answered->request.expectedTurnId, QStringLiteral("turn-4"));
    EXPECT_EQ(answered->request.target.provider, QStringLiteral("attention"));
    // The recorded request names only the item and its revision. The answers go out in the body
    // and are not part of the record, so a record alone cannot rebuild them.
    EXPECT_EQ(answered->request.payload, JSONValue::objectOf({{QStringLiteral("itemId"), QStringLiteral("item-1")},
                                                              {QStringLiteral("revision"), QStringLiteral("r3")}}));
    ASSERT_TRUE(answered->receipt);
    // Searches the complete encoded state and not one field, so the text would be found wherever
    // it had slipped in.
    const auto onDisk = QString::fromUtf8(*encodeJson(*persistence->last()));
    EXPECT_FALSE(onDisk.contains(QStringLiteral("yes, go")));

    // An hour-long reply window is cut to two minutes.
    const auto later = run(store->answerAttention(computer, [&] {
        auto d = answerable(now, 3600000);
        // The chained assignment sets the reply's revision, the target's generation and the item's
        // revision to r4. With r3 this would be a second answer to the same item and would only
        // read the first one back.
        d.item.revision = d.reply.target->generation = *(d.reply.revision = QStringLiteral("r4"));
        return d;
    }(), answers, route.send()));
    ASSERT_TRUE(later);
    EXPECT_EQ(later->request.expiresAt, std::floor(nowMs() + 120000));
}

TEST_F(RuntimeOperationsTest, AnItemAndRevisionIsAnsweredAgainOnlyAfterARejection)
{
    ASSERT_TRUE(run(store->ensureAnswerReadiness(computer, QStringLiteral("h"))));
    const AnswerRoute route{runtime->state};
    const std::vector<AttentionAnswer::Answer> answers{{QStringLiteral("q1"), {QStringLiteral("c1")}, std::nullopt}};
    const auto first = run(store->answerAttention(computer, answerable(nowMs()), answers, route.send()));
    ASSERT_TRUE(first);

    // Same item and revision, so the call returns the first operation after reading its receipt.
    // That receipt is still accepted, and no second body goes out.
    const auto again = run(store->answerAttention(computer, answerable(nowMs()), answers, route.send()));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->id(), first->id());
    EXPECT_EQ(route.bodies->size(), 1u);
    EXPECT_EQ(remote().reads.at(first->id()), 1);

    // Only the service knows of the rejection so far. The next call finds the operation open,
    // reads it back and returns it rejected; it does not send a new answer itself. Only the call
    // after that makes a new id and sends the second body.
    remote().receipts.at(first->id()).state = RuntimeOperationState::rejected;
    ASSERT_TRUE(run(store->answerAttention(computer, answerable(nowMs()), answers, route.send())));  // reads it
    const auto fresh = run(store->answerAttention(computer, answerable(nowMs()), answers, route.send()));
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh->id(), first->id());
    EXPECT_EQ(route.bodies->size(), 2u);
}

TEST_F(RuntimeOperationsTest, TwoAnswersToOneItemAtOnceSendOne)
{
    ASSERT_TRUE(run(store->ensureAnswerReadiness(computer, QStringLiteral("h"))));
    const AnswerRoute route{runtime->state};
    const std::vector<AttentionAnswer::Answer> answers{{QStringLiteral("q1"), {QStringLiteral("c1")}, std::nullopt}};
    const auto first = test::started(store->answerAttention(computer, answerable(nowMs()), answers, route.send()));
    // Starts while the first answer still waits for its write. It must find the record made by the
    // first call, since neither a receipt nor a post exists yet that it could go by.
    const auto second = test::started(store->answerAttention(computer, answerable(nowMs()), answers, route.send()));
    clock.settle();

    ASSERT_TRUE(first->done && second->done && *first->value && *second->value);
    EXPECT_EQ((*second->value)->id(), (*first->value)->id());
    EXPECT_EQ(route.bodies->size(), 1u);
    EXPECT_EQ(store->saved().operations.size(), 1);
}

TEST_F(RuntimeOperationsTest, AKnownPreflightRefusalRemovesTheAnswerAnyOtherFailureKeepsItUnconfirmed)
{
    ASSERT_TRUE(run(store->ensureAnswerReadiness(computer, QStringLiteral("h"))));
    struct Case {
        RavlinAPIError failure;
        std::optional<AttentionPreflightRefusal> refusal;
    };
    // An answer is removed only for status 400 with one of the three known codes, because the
    // computer has then said it took nothing. An unknown code, a body that is not JSON, the same
    // code under status 500 and a transport error all leave the outcome open.
    const std::vector<Case> cases{
        {RavlinAPIError::http(400, QStringLiteral(R"({"error":"invalid_text"})")), AttentionPreflightRefusal::invalidText},
        {RavlinAPIError::http(400, QStringLiteral(R"({"error":"invalid_expiry"})")), AttentionPreflightRefusal::invalidExpiry},
        {RavlinAPIError::http(400, QStringLiteral(R"({"error":"invalid_answers"})")), AttentionPreflightRefusal::invalidAnswers},
        {RavlinAPIError::http(400, QStringLiteral(R"({"error":"other_code"})")), std::nullopt},
        {RavlinAPIError::http(400, QStringLiteral("not json")), std::nullopt},
        {RavlinAPIError::http(500, QStringLiteral(R"({"error":"invalid_text"})")), std::nullopt},
        {RavlinAPIError::transport(TransportError{}), std::nullopt},
    };
    int revision = 0;
    for (const Case& c : cases) {
        AnswerRoute route{runtime->state};
        route.failure = c.failure;
        auto detail = answerable(nowMs());
        // A new revision for each case, because an answer left unconfirmed by an earlier case
        // would otherwise be read back in place of sending this one.
        detail.item.revision = detail.reply.target->generation = *(detail.reply.revision = QStringLiteral("r%1").arg(++revision));
        const auto before = store->saved().operations.size();
        const auto result = run(store->answerAttention(computer, detail, {{QStringLiteral("q1"), {}, QStringLiteral("t")}},
                                                       route.send()));
        if (c.refusal) {
            ASSERT_FALSE(result);
            EXPECT_TRUE(isClient(result.error(), RuntimeClientError::attentionPreflightRefused(*c.refusal)));
            EXPECT_EQ(store->saved().operations.size(), before);
        } else {
            ASSERT_TRUE(result) << revision;
            EXPECT_FALSE(result->receipt);
            EXPECT_EQ(result->message, QStringLiteral("Delivery is not confirmed. Check the status before sending again."));
            EXPECT_EQ(store->saved().operations.size(), before + 1);
            // Answering again reads it back; it is never sent a second time.
            route.failure.reset();
            // Empty answers, and a route that would now succeed, still send nothing. The item and
            // its revision identify the answer, not its content, so the call only reads the
            // earlier one back.
            ASSERT_TRUE(run(store->answerAttention(computer, detail, {}, route.send())));
            EXPECT_EQ(route.bodies->size(), 1u);
        }
        clock.advance(1s);  // the message's own write is an ordinary, throttled one
        EXPECT_EQ(*persistence->last(), store->saved());
    }
}

TEST_F(RuntimeOperationsTest, AnswerTextsAreCheckedBeforeAnything)
{
    const QString tooLong = QStringLiteral("Your answer is too long. Shorten it before sending.");
    const QString nul = QStringLiteral("Your answer contains an unsupported character. Remove it before sending.");
    const auto answer = [](const QString& text) { return AttentionAnswer::Answer{QStringLiteral("q"), {}, text}; };
    // 4000 bytes pass and 4001 do not. The limit counts UTF-8 bytes: 1500 euro signs are only 1500
    // characters but 4500 bytes. Answers are checked in order, so a long first answer is reported
    // before a NUL in the second, and the last case shows that later answers are checked too.
    const std::vector<std::pair<std::vector<AttentionAnswer::Answer>, std::optional<QString>>> cases{
        {{answer(QString(4000, QLatin1Char('a')))}, std::nullopt},
        {{answer(QString(4001, QLatin1Char('a')))}, tooLong},
        {{answer(QString(1500, QChar(0x20AC)))}, tooLong},
        {{answer(QString(4001, QLatin1Char('a'))), answer(QStringLiteral("a") + QChar(0) + QStringLiteral("b"))}, tooLong},
        {{answer(QStringLiteral("ok")), answer(QString(1, QChar(0)))}, nul},
    };
    for (const auto& [answers, message] : cases) {
        // No status was read: an answer that passes its text checks is refused next.
        const auto result = run(store->answerAttention(computer, answerable(nowMs()), answers, AnswerRoute{runtime->state}.send()));
        ASSERT_FALSE(result);
        // With no status read, an answer whose text passes fails the identity check next. Getting
        // the text message in the other cases shows that the text is checked first.
        EXPECT_TRUE(isClient(result.error(), message ? RuntimeClientError::unavailable(*message)
                                                     : RuntimeClientError::wrongIdentity()));
    }
    EXPECT_TRUE(store->saved().operations.isEmpty());
}

TEST_F(RuntimeOperationsTest, ReadinessRefusals)
{
    const auto readiness = [&](const Host& host, const QString& expected) {
        return run(store->ensureAnswerReadiness(host, expected));
    };
    auto demo = readiness(Host::demo(), QStringLiteral("h"));
    ASSERT_FALSE(demo);
    EXPECT_EQ(*demo.error().gatewayError(), RavlinAPIError::demoReadOnly());
    EXPECT_TRUE(isClient(readiness(computer, QStringLiteral("other")).error(), RuntimeClientError::wrongIdentity()));
    // The computer itself still matches and is ready, but without event replay the store treats it
    // as unsupported and, as checked below, keeps no status for it.
    remote().status.capabilities.eventReplay = false;
    EXPECT_TRUE(isClient(readiness(computer, QStringLiteral("h")).error(), RuntimeClientError::unsupported()));
    EXPECT_TRUE(store->statuses().empty());
    // The sample computer and a stale detail cannot be answered either.
    remote().status.capabilities.eventReplay = true;
    ASSERT_TRUE(readiness(computer, QStringLiteral("h")));
    auto stale = answerable(nowMs());
    // The detail is otherwise answerable and has not expired. An item that is no longer waiting is
    // refused on its status alone.
    stale.item.status = QStringLiteral("answered");
    EXPECT_TRUE(isClient(run(store->answerAttention(computer, stale, {}, AnswerRoute{runtime->state}.send())).error(),
                         RuntimeClientError::wrongIdentity()));
    // Answering on the sample computer gives a wrong identity, whereas reading its readiness gives
    // the read-only error. The two paths refuse it with different errors.
    EXPECT_TRUE(isClient(run(store->answerAttention(Host::demo(), answerable(nowMs()), {},
                                                    AnswerRoute{runtime->state}.send()))
                             .error(),
                         RuntimeClientError::wrongIdentity()));
}

// ---- the main session: stops and lead approvals ---------------------------------------------------

RuntimeSession mainSession(const RuntimeIdentity& identity, JSONValue metadata, std::optional<QString> turn = std::nullopt)
{
    RuntimeSession session;
    session.identity = identity;
    session.metadata = std::move(metadata);
    session.turnId = std::move(turn);
    return session;
}

JSONValue actionsOf(std::initializer_list<const char*> names)
{
    JSONValue::Array list;
    for (const char* name : names)
        list.push_back(JSONValue(name));
    return JSONValue(list);
}

class RuntimeMainSessionTest : public RuntimeOperationsTest {
protected:
    // Puts the rows straight into the store through the test seam, without a sessions read, and
    // replaces those set before. It acts on the current store, so it has to be called again after
    // the store is made anew.
    void readSessions(std::vector<RuntimeSession> sessions, bool stale = false)
    {
        std::vector<HostedRuntimeSession> rows;
        for (RuntimeSession& session : sessions)
            rows.push_back(HostedRuntimeSession{computer, std::move(session), QDateTime(), stale});
        RuntimeStoreTestSeam::setRows(*store, std::move(rows));
    }

    // Stops and approvals for this target are allowed only if its session is among the rows and
    // offers the action, so the tests pair it with a mainSession that lists the actions.
    const RuntimeIdentity main = identity(QStringLiteral("ondrel-lead"), QStringLiteral("main"));
};

TEST_F(RuntimeMainSessionTest, AStopIsSentOnceAndASecondCallReadsItBack)
{
    ready(*store);
    // The stop must be offered by the session's own metadata. Without this row the call would be
    // refused before recording anything.
    readSessions({mainSession(main, JSONValue::objectOf({{QStringLiteral("actions"), actionsOf({"stop"})}}))});

    const auto stop = run(store->stopUncertainMain(computer, main));
    ASSERT_TRUE(stop) << stop.error().description().toStdString();
    EXPECT_EQ(stop->id(), upperUuidText(*uuidFromText(stop->id())));
    EXPECT_EQ(stop->request.action, QStringLiteral("stop"));
    EXPECT_EQ(stop->request.payload, JSONValue::objectOf({}));
    ASSERT_TRUE(stop->receipt);

    const auto again = run(store->stopUncertainMain(computer, main));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->id(), stop->id());
    EXPECT_EQ(remote().posts, (std::map<QString, int>{{stop->id(), 1}}));
    EXPECT_EQ(remote().reads.at(stop->id()), 1);  // accepted is still open: read back

    // A rejected stop does not count: the next call sends a new one.
    remote().readState = RuntimeOperationState::rejected;
    // This call reads the rejection and returns the old stop. Only the next call sees a rejected
    // record from the start and sends a stop with a new id.
    ASSERT_TRUE(run(store->stopUncertainMain(computer, main)));  // reads the rejection
    const auto fresh = run(store->stopUncertainMain(computer, main));
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh->id(), stop->id());
    EXPECT_EQ(remote().totalPosts(), 2);
}

TEST_F(RuntimeMainSessionTest, EveryStopRefusalIsAnIdentityRefusalAndSendsNothing)
{
    ready(*store);
    const auto withStop = JSONValue::objectOf({{QStringLiteral("actions"), actionsOf({"stop"})}});
    const RuntimeIdentity leadThread = identity(QStringLiteral("ravlin-lead"), QStringLiteral("main"));
    struct Case {
        const char* name;
        Host host;
        RuntimeIdentity target;
        std::vector<RuntimeSession> sessions;
        bool stale = false;
    };
    // Each case breaks one condition for a stop. The lead thread's session does offer a stop, so
    // it is the provider that rules it out, and the stale row has the right action but may no
    // longer be true. Even the sample computer gives a wrong identity here, not the read-only
    // error submit() gives.
    const std::vector<Case> cases{
        {"sample computer", Host::demo(), main, {mainSession(main, withStop)}},
        {"lead thread", computer, leadThread, {mainSession(leadThread, withStop)}},
        {"no stop offered", computer, main, {mainSession(main, JSONValue::objectOf({{QStringLiteral("actions"), actionsOf({"turn.send"})}}))}},
        {"session not read", computer, main, {}},
        {"session stale", computer, main, {mainSession(main, withStop)}, true},
    };
    for (const Case& c : cases) {
        readSessions(c.sessions, c.stale);
        const auto result = run(store->stopUncertainMain(c.host, c.target));
        ASSERT_FALSE(result) << c.name;
        EXPECT_TRUE(isClient(result.error(), RuntimeClientError::wrongIdentity())) << c.name;
    }
    EXPECT_EQ(remote().totalPosts(), 0);
    EXPECT_TRUE(store->saved().operations.isEmpty());
}

TEST_F(RuntimeMainSessionTest, AnApprovalAnswerMustMatchAPendingApprovalOfTheCurrentTurn)
{
    ready(*store);
    const double now = nowMs();
    // The expiry is counted from the time taken above, so 0 makes an approval that ends at this
    // very moment and must already count as expired.
    const auto approval = [&](const char* tool, double expiresIn) {
        return JSONValue::objectOf({{QStringLiteral("approvalId"), QStringLiteral("ap-1")},
                                    {QStringLiteral("agentId"), JSONValue()},
                                    {QStringLiteral("turnId"), QStringLiteral("turn-7")},
                                    {QStringLiteral("expiresAt"), now + expiresIn},
                                    {QStringLiteral("toolName"), QString::fromUtf8(tool)}});
    };
    const auto session = [&](JSONValue pending, const char* account = "owner@example") {
        return mainSession(main,
                           JSONValue::objectOf({{QStringLiteral("actions"), actionsOf({"approval.respond", "turn.send"})},
                                                {QStringLiteral("account"), QString::fromUtf8(account)},
                                                {QStringLiteral("pendingApprovals"), JSONValue(JSONValue::Array{pending})}}),
                           QStringLiteral("turn-7"));
    };
    // Matches the pending approval in every respect: approval id, null agent, turn and account.
    // The variants below each change one of these, so a refusal points at that one check.
    const auto answer = [&](const char* decision) {
        RuntimeStore::Submission s;
        s.host = computer;
        s.target = main;
        s.action = QStringLiteral("approval.respond");
        s.expectedTurnID = QStringLiteral("turn-7");
        s.expectedAccount = QStringLiteral("owner@example");
        s.payload = JSONValue::objectOf({{QStringLiteral("approvalId"), QStringLiteral("ap-1")},
                                         {QStringLiteral("agentId"), JSONValue()},
                                         {QStringLiteral("decision"), QString::fromUtf8(decision)}});
        return s;
    };
    struct Case {
        const char* name;
        RuntimeSession session;
        RuntimeStore::Submission submission;
        bool accepted;
    };
    auto otherTurn = answer("allow");
    otherTurn.expectedTurnID = QStringLiteral("turn-6");
    auto otherAgent = answer("allow");
    otherAgent.payload = JSONValue::objectOf({{QStringLiteral("approvalId"), QStringLiteral("ap-1")},
                                              {QStringLiteral("agentId"), QStringLiteral("a2")},
                                              {QStringLiteral("decision"), QStringLiteral("allow")}});
    auto noAccount = answer("allow");
    noAccount.expectedAccount.reset();
    // AskUserQuestion can be denied but not allowed, so it appears with both decisions. Leaving
    // out the expected account is refused just as a different account is: a missing value does not
    // skip the check.
    const std::vector<Case> cases{
        {"allow", session(approval("Bash", 60000)), answer("allow"), true},
        {"deny a question", session(approval("AskUserQuestion", 60000)), answer("deny"), true},
        {"allow a question", session(approval("AskUserQuestion", 60000)), answer("allow"), false},
        {"unknown decision", session(approval("Bash", 60000)), answer("maybe"), false},
        {"expired approval", session(approval("Bash", 0)), answer("allow"), false},
        {"another turn", session(approval("Bash", 60000)), otherTurn, false},
        {"another agent", session(approval("Bash", 60000)), otherAgent, false},
        {"another account", session(approval("Bash", 60000), "someone@else"), answer("allow"), false},
        {"no account given", session(approval("Bash", 60000)), noAccount, false},
    };
    for (const Case& c : cases) {
        // An accepted approval stays open and would hold its target in the next case. The new
        // store loads the empty state, so only the case's own data decides.
        store = makeStore(persistence);
        ready(*store);
        readSessions({c.session});
        const auto result = run(store->submit(c.submission));
        EXPECT_EQ(bool(result), c.accepted) << c.name;
        if (!c.accepted) {
            EXPECT_TRUE(isClient(result.error(), RuntimeClientError::wrongIdentity())) << c.name;
        }
    }
    // The two accepted cases give the two posts; the seven refused ones reached nothing.
    EXPECT_EQ(remote().totalPosts(), 2);
}


// ---- a caller that gave up, and what a call gives back ----------------------------------------

// One owner operation of each kind, started against `on` with the given cancellation.
struct OwnerCall {
    const char* name;
    // The action the recorded operation carries. Tests use it to confirm that the right call made
    // the record and to pick that operation out of a saved state.
    QString action;
    // One signature for the four kinds, so a test can loop over them. Each lambda uses only what
    // it needs: the answer takes the route and the time, and the stop brings its own copy of the
    // target.
    std::function<QCoro::Task<RuntimeStore::OperationResult>(RuntimeStore&, const AnswerRoute&, double,
                                                             CancellationToken)>
        start;
};

std::vector<OwnerCall> ownerCalls(const RuntimeIdentity& main)
{
    return {
        {"submit", QStringLiteral("turn.send"),
         [](RuntimeStore& on, const AnswerRoute&, double, CancellationToken cancel) {
             RuntimeStore::Submission s = turnSend();
             s.cancel = std::move(cancel);
             return on.submit(std::move(s));
         }},
        {"lead message", QStringLiteral("lead.send"),
         [](RuntimeStore& on, const AnswerRoute&, double, CancellationToken cancel) {
             return on.submitLeadMessage(computer, lead(), QStringLiteral("hi"), std::nullopt, std::nullopt,
                                         std::move(cancel));
         }},
        {"stop", QStringLiteral("stop"),
         [main](RuntimeStore& on, const AnswerRoute&, double, CancellationToken cancel) {
             return on.stopUncertainMain(computer, main, std::move(cancel));
         }},
        {"answer", QStringLiteral("attention.answer"),
         [](RuntimeStore& on, const AnswerRoute& route, double now, CancellationToken cancel) {
             return on.answerAttention(computer, answerable(now), {}, route.send(), std::move(cancel));
         }},
    };
}

TEST_F(RuntimeMainSessionTest, ACallCancelledDuringItsWriteLeavesTheOperationRecordedAndUnsent)
{
    const AnswerRoute route{runtime->state};
    for (const OwnerCall& call : ownerCalls(main)) {
        store = makeStore(persistence);
        ready(*store);
        readSessions({mainSession(main, JSONValue::objectOf({{QStringLiteral("actions"), actionsOf({"stop"})}}))});
        CancellationSource source;
        const auto pending = test::started(call.start(*store, route, nowMs(), source.token()));  // on its write
        // Cancelled after the call has started its write and before the clock runs. The write
        // still completes, so the store must look at the token once more before it posts.
        source.cancel();
        clock.settle();

        ASSERT_TRUE(pending->done && pending->value) << call.name;
        ASSERT_FALSE(*pending->value) << call.name;
        EXPECT_TRUE(isClient(pending->value->error(), RuntimeClientError::wrongIdentity())) << call.name;
        // One counter covers the four kinds, because the answer route adds its posts to the same
        // map as the recording service.
        EXPECT_EQ(remote().totalPosts(), 0) << call.name;
        const auto& kept = store->saved().operations;
        ASSERT_EQ(kept.size(), 1) << call.name;
        EXPECT_EQ(kept.front().request.action, call.action) << call.name;
        EXPECT_FALSE(kept.front().receipt) << call.name;
        EXPECT_TRUE(findIn(*persistence->last(), kept.front().id())) << call.name;
    }
}

TEST_F(RuntimeOperationsTest, ACancelledReadinessReadStoresNoStatus)
{
    CancellationSource source;
    // Cancelled before the call starts. The recording service ignores its token and would answer
    // normally, so it is the store that has to notice and keep no status.
    source.cancel();
    const auto outcome = run(store->ensureAnswerReadiness(computer, QStringLiteral("h"), source.token()));
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(std::holds_alternative<RuntimeOperationError::Interrupted>(outcome.error().reason));
    EXPECT_FALSE(store->statuses().count(computer.id));
}

TEST_F(RuntimeMainSessionTest, ACallGivesItsOperationAsItStandsAfterTheReceiptIsWritten)
{
    const AnswerRoute route{runtime->state};
    for (const OwnerCall& call : ownerCalls(main)) {
        if (call.action == u"turn.send")
            continue;  // a submission gives the reply it applied, history included
        auto persisted = std::make_shared<RecordingPersistence>();
        store = makeStore(persisted);
        // Cleared before the status is read and set again below, so each case starts with a
        // service that reports an operation in the state its post gave it.
        remote().readState.reset();
        ready(*store);
        readSessions({mainSession(main, JSONValue::objectOf({{QStringLiteral("actions"), actionsOf({"stop"})}}))});
        remote().readState = RuntimeOperationState::completed;
        // While the post's receipt is being written, a re-check reads the operation as completed.
        RuntimeStore* live = store.get();
        const QString action = call.action;
        // Shared and atomic because the save hook runs on the writer's thread while the test reads
        // the flag on its own.
        auto rechecked = std::make_shared<std::atomic_bool>(false);
        persisted->onSave = [live, action, rechecked](const RuntimeSavedState& state) {
            for (const SavedRuntimeOperation& o : state.operations) {
                // The flag is exchanged last, so saves of another action or without a receipt do
                // not use it up. The first save that carries the receipt triggers the re-check,
                // and later ones do nothing.
                if (o.request.action != action || !o.receipt || rechecked->exchange(true))
                    continue;
                const QString id = o.id();
                // The hook runs on the writer's thread, but reconcile belongs on the store's. A
                // queued call hands it over to that thread, where it is waiting before this save
                // has returned.
                QMetaObject::invokeMethod(
                    live, [live, id] { test::started(live->reconcile(id, computer)); }, Qt::QueuedConnection);
            }
        };

        const auto result = run(call.start(*store, route, nowMs(), CancellationToken()));

        ASSERT_TRUE(result) << call.name << ": " << result.error().description().toStdString();
        EXPECT_TRUE(rechecked->load()) << call.name;
        ASSERT_TRUE(result->receipt) << call.name;
        // The post itself answered accepted. Getting completed shows that the call looks its
        // operation up again after the receipt write and does not return the copy it held before.
        EXPECT_EQ(result->receipt->state, RuntimeOperationState::completed) << call.name;
        EXPECT_EQ(*result, *findIn(store->saved(), result->id())) << call.name;
        // The hook holds a plain pointer to this case's store, which the next case replaces.
        persisted->onSave = nullptr;
    }
}

// The earlier messages of one thread, as saved by an earlier launch: each with an uncertain receipt.
SavedRuntimeOperation savedLeadMessage(const QString& id, const QString& text)
{
    SavedRuntimeOperation o;
    o.hostID = computer.id;
    o.baseURL = computer.baseURL;
    o.request = RuntimeOperation{id, lead(), QStringLiteral("lead.send"), std::nullopt, 4102444800000.0,
                                 textPayload(text)};
    // The receipt repeats the request's id, target and action, which the store requires of a
    // receipt it takes over. Uncertain is a state that keeps a lead message open.
    o.receipt = RuntimeReceipt{id, lead(), QStringLiteral("lead.send"), RuntimeOperationState::uncertain,
                               std::nullopt, JSONValue(), 1, 1};
    return o;
}

TEST_F(RuntimeOperationsTest, OnlyTheNewestOpenMessageAndAnyRecordedSinceHoldTheNextOne)
{
    const QString older = QStringLiteral("0d8f9a10-1111-4c2d-9e3f-000000000001");
    const QString newest = QStringLiteral("0d8f9a10-1111-4c2d-9e3f-000000000002");
    struct Case {
        const char* name;
        // Adds an open message that comes earlier in the list. Its text is "older", so a refusal
        // that quoted it would show that the wrong message was looked at.
        bool withOlder;                                      // an open message before the newest
        std::optional<RuntimeOperationState> newestReCheck;  // what reading the newest back gives
        // With two calls, both are started before the clock runs, so one can record its message
        // while the other still waits for its re-check.
        int calls;                                           // started back to back
        int sent;
    };
    const std::vector<Case> cases{
        {"an older open message is not looked at", true, RuntimeOperationState::completed, 1, 1},
        {"the newest still open holds it back", true, RuntimeOperationState::uncertain, 1, 0},
        // The second call finds the newest already settled and sends at once; the first, back
        // from its re-check, finds that message open.
        {"a message recorded during the wait holds it back", false, RuntimeOperationState::completed, 2, 1},
    };
    for (const Case& c : cases) {
        RuntimeSavedState state;
        if (c.withOlder)
            state.operations.append(savedLeadMessage(older, QStringLiteral("older")));
        // Appended last: the position in the saved list, not the id, makes this the newest
        // message.
        state.operations.append(savedLeadMessage(newest, QStringLiteral("newest")));
        persistence->loaded = state;
        store = makeStore(persistence);
        // The service is shared by all cases and both saved ids come up again, so the counts and
        // receipts of the case before must go.
        remote().posts.clear();
        remote().reads.clear();
        remote().receipts.clear();
        // Only the newest message has a receipt here, which is enough because the older one is
        // expected not to be read.
        remote().receipts.emplace(newest, *state.operations.back().receipt);
        remote().readState.reset();
        ready(*store);
        remote().readState = c.newestReCheck;
        // A message sent in this test gets an uncertain receipt and so is open itself. The
        // two-call case needs this: an accepted one would not hold back the other call.
        remote().postState = RuntimeOperationState::uncertain;

        std::vector<std::shared_ptr<test::Outcome<RuntimeStore::OperationResult>>> pending;
        for (int i = 0; i < c.calls; ++i)
            pending.push_back(test::started(store->submitLeadMessage(computer, lead(), QStringLiteral("next"))));
        clock.settle();

        int sent = 0;
        for (const auto& outcome : pending) {
            ASSERT_TRUE(outcome->done && outcome->value) << c.name;
            if (*outcome->value) {
                ++sent;
                continue;
            }
            const QString refusal = outcome->value->error().description();
            EXPECT_TRUE(refusal.startsWith(QStringLiteral("An earlier message "))) << c.name;
            EXPECT_FALSE(refusal.contains(QStringLiteral("older"))) << c.name;
            // With one call, the saved message is the obstacle and is quoted. With two, the saved
            // one has been settled by then, so the refusal quotes "next", the text the other call
            // has just sent.
            EXPECT_TRUE(refusal.contains(c.calls == 1 ? QStringLiteral("newest") : QStringLiteral("next"))) << c.name;
        }
        EXPECT_EQ(sent, c.sent) << c.name;
        EXPECT_EQ(remote().totalPosts(), c.sent) << c.name;
        // The older message is not read even once: only the newest open one is checked again
        // before the decision.
        EXPECT_EQ(remote().reads.count(older), 0u) << c.name;
    }
    remote().postState = RuntimeOperationState::accepted;
}

} // namespace
} // namespace pelorin
