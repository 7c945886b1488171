/*
 * Runs RuntimeStore against a persistence double and a virtual clock, so loading, throttled
 * saving, error keeping and the dropping of old operations are checked without a disk or real
 * waiting. A test that needs saved state or a failing start scripts the double before it builds
 * the store, because the store loads and cleans that state in its constructor. Later edits start
 * writes that proceed as the clock settles or advances, and the double lists what was saved. The
 * retention tests need neither store nor clock: they call the static pruning rules on a state they
 * build themselves.
 */
#include "client/store/RuntimeStore.h"

#include "client/core/async/VirtualClock.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/client/store/RecordingPersistence.h"

#include <gtest/gtest.h>


namespace pelorin {
namespace {

using namespace std::chrono_literals;
using test::RecordingPersistence;

using test::diskFull;

// The id is "op-" plus n, so a test can tell from the ids which entries are left; n = -1 gives
// op--1. Without a state there is neither receipt nor message. With one, reason, result and
// message are all filled, so that stripping them can be seen.
SavedRuntimeOperation operation(const QString& action, std::optional<RuntimeOperationState> state, int n,
                                const QString& provider = QStringLiteral("acp"))
{
    SavedRuntimeOperation saved;
    saved.hostID = QUuid::fromString(QStringLiteral("6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b"));
    saved.baseURL = QStringLiteral("https://a.example:7443");
    const RuntimeIdentity target{QStringLiteral("h"), provider, QStringLiteral("n"), QStringLiteral("g")};
    saved.request = RuntimeOperation{QStringLiteral("op-%1").arg(n), target, action, std::nullopt, 1.7e12, JSONValue()};
    if (state) {
        saved.receipt = RuntimeReceipt{saved.request.id, target, action, *state, QStringLiteral("why"),
                                       JSONValue::objectOf({{QStringLiteral("page"), QStringLiteral("big")}}), 1, 2};
        saved.message = QStringLiteral("note %1").arg(n);
    }
    return saved;
}

class RuntimeStoreTest : public ::testing::Test {
protected:
    // Loading and the save at start happen in the constructor, so persistence->loaded and a
    // failure meant for the start must be set before this call. The store measures its delays on
    // the fixture's clock.
    std::unique_ptr<RuntimeStore> makeStore()
    {
        return std::make_unique<RuntimeStore>(persistence, [](const Host&) { return nullptr; }, clock.monotonic());
    }

    // Starts a forced write, settles the clock so that it can finish, and returns its result:
    // nullopt for success, the FileError for a failed write.
    std::optional<FileError> forcedWrite(RuntimeStore& store)
    {
        const auto outcome = test::started(store.persistThrowing(true));
        clock.settle();
        EXPECT_TRUE(outcome->done);
        // An unfinished write has no value to read and comes back as nullopt, just like a success;
        // the expectation above has then already failed the test.
        return outcome->done ? *outcome->value : std::nullopt;
    }

    // Shared with the store, so a test can still change the scripted failure and read the saves
    // after the store has been built.
    std::shared_ptr<RecordingPersistence> persistence = std::make_shared<RecordingPersistence>();
    VirtualClock clock;
};

TEST_F(RuntimeStoreTest, WithoutASavedStateTheStoreStartsEmptyAndWritesNothing)
{
    const auto store = makeStore();
    EXPECT_EQ(store->saved(), RuntimeSavedState{});
    EXPECT_EQ(store->persistenceError(), std::nullopt);
    EXPECT_EQ(store->operationRefusal(), std::nullopt);
    EXPECT_EQ(store->draft(QStringLiteral("never set")), QString());
    // Gives a write queued at start the chance to run; without it an empty list of saves would
    // prove little.
    clock.settle();
    EXPECT_TRUE(persistence->saves().empty());
}

TEST_F(RuntimeStoreTest, AnUnreadableStateDisablesOperationsAndIsNotRewrittenAtStart)
{
    persistence->loaded = Unexpected{FileError::refused(FileError::Code::undecodable, FileError::Action::reading,
                                                        "/state/runtime.json", "missing readItems")};
    const auto store = makeStore();
    ASSERT_TRUE(store->persistenceError());
    EXPECT_TRUE(store->persistenceError()->startsWith(
        QStringLiteral("Saved session state could not be read. Operations are disabled: ")));
    EXPECT_GT(store->persistenceError()->size(), qsizetype(strlen(RuntimeStore::readErrorPrefix)));
    EXPECT_EQ(store->operationRefusal(), RuntimeClientError::unavailable(*store->persistenceError()));
    EXPECT_EQ(store->saved(), RuntimeSavedState{});
    clock.settle();
    // The state in memory is empty here, so a save now would put an empty state in place of the
    // one that could not be read.
    EXPECT_TRUE(persistence->saves().empty());

    // Drafts go on; the error stays, so operations stay disabled for this launch.
    store->setDraft(QStringLiteral("still typing"), QStringLiteral("s"));
    clock.settle();
    EXPECT_EQ(persistence->saves().size(), 1u);
    // The save above succeeded, yet the refusal stands: a good write does not clear a read error.
    EXPECT_TRUE(store->operationRefusal());
}

TEST_F(RuntimeStoreTest, HistoryReadsBeyondTwentyAreDroppedAndStrippedAtStartAndSavedOnce)
{
    RuntimeSavedState state;
    state.operations.append(operation(QStringLiteral("turn.send"), RuntimeOperationState::completed, 100));
    // Odd numbers get a receipt and even ones none, so history reads count towards the limit with
    // or without an answer. Of op-0 to op-24 the last twenty stay, op-5 to op-24, which with the
    // turn.send makes 21.
    for (int i = 0; i < 25; ++i)
        state.operations.append(operation(QStringLiteral("history.read"),
                                          i % 2 ? std::optional(RuntimeOperationState::completed) : std::nullopt, i));
    persistence->loaded = state;

    const auto store = makeStore();
    const auto& kept = store->saved().operations;
    ASSERT_EQ(kept.size(), 21);
    EXPECT_EQ(kept.front().id(), "op-100");  // other actions untouched
    EXPECT_EQ(kept[1].id(), "op-5");         // the five earliest history reads are gone
    for (qsizetype i = 1; i < kept.size(); ++i) {
        EXPECT_EQ(kept[i].message, std::nullopt);
        if (kept[i].receipt) {
            EXPECT_EQ(kept[i].receipt->reason, std::nullopt);
            EXPECT_TRUE(kept[i].receipt->result.isNull());
        }
    }
    EXPECT_EQ(kept.front().message, "note 100");
    // No clock call comes before this, so the save took place during construction, and dropping
    // and stripping shared it.
    ASSERT_EQ(persistence->saves().size(), 1u);
    EXPECT_EQ(persistence->saves().front(), store->saved());
    EXPECT_EQ(store->persistenceError(), std::nullopt);
}

TEST_F(RuntimeStoreTest, AFailedStartUpSaveSetsTheSaveErrorButKeepsTheSanitizedState)
{
    RuntimeSavedState state;
    // One history read is below the limit, but it carries a message, a reason and a result;
    // stripping those is change enough to cause a save at start.
    state.operations.append(operation(QStringLiteral("history.read"), RuntimeOperationState::completed, 1));
    persistence->loaded = state;
    persistence->fail(diskFull);
    const auto store = makeStore();
    ASSERT_TRUE(store->persistenceError());
    EXPECT_TRUE(store->persistenceError()->startsWith(QString::fromUtf8(RuntimeStore::writeErrorPrefix)));
    EXPECT_EQ(store->saved().operations.front().message, std::nullopt);
}

// Counted from the first edit: a write at 0 ms, an edit held back at 200 ms, two more at 300 ms,
// and the clock ends at 1300 ms. Four edits cost two writes.
TEST_F(RuntimeStoreTest, DraftEditsWithinASecondEndInOneDeferredWrite)
{
    const auto store = makeStore();
    int changes = 0;
    QObject::connect(store.get(), &RuntimeStore::changed, [&] { ++changes; });

    store->setDraft(QStringLiteral("a"), QStringLiteral("s"));
    clock.settle();
    EXPECT_EQ(persistence->saves().size(), 1u);  // the first is written at once

    clock.advance(200ms);
    store->setDraft(QStringLiteral("ab"), QStringLiteral("s"));
    clock.settle();
    clock.advance(100ms);
    store->setDraft(QStringLiteral("ab"), QStringLiteral("s"));  // unchanged text still writes
    store->setDraft(QString(), QStringLiteral("other"));
    clock.settle();
    EXPECT_EQ(persistence->saves().size(), 1u);
    EXPECT_TRUE(store->deferredWritePending());
    EXPECT_EQ(changes, 4);

    clock.advance(1s);  // one second after the first throttled attempt
    clock.settle();
    const auto saves = persistence->saves();
    ASSERT_EQ(saves.size(), 2u);
    // The deferred write takes the state as it is when it runs, so it includes the draft for
    // "other", which was set after the write had been put off.
    EXPECT_EQ(saves.back(), store->saved());
    // The fallback "missing" tells a stored empty draft from an absent key: setting an empty text
    // keeps an entry.
    EXPECT_EQ(saves.back().drafts.value(QStringLiteral("other"), QStringLiteral("missing")), QString());
    EXPECT_FALSE(store->deferredWritePending());
}

TEST_F(RuntimeStoreTest, AForcedWriteGoesAtOnceAndCancelsTheDeferredOne)
{
    const auto store = makeStore();
    store->setDraft(QStringLiteral("a"), QStringLiteral("s"));
    clock.settle();
    // Read markers and drafts share one throttle: the draft was written just before, so this
    // change has to wait.
    store->setReadItem(QStringLiteral("item-1"), QStringLiteral("s"));
    clock.settle();
    ASSERT_TRUE(store->deferredWritePending());

    EXPECT_EQ(forcedWrite(*store), std::nullopt);
    EXPECT_FALSE(store->deferredWritePending());
    clock.advance(2s);
    clock.settle();
    const auto saves = persistence->saves();
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_EQ(saves.back().readItems.value(QStringLiteral("s")), "item-1");
}

TEST_F(RuntimeStoreTest, ReadMarkersAreSetAndRemoved)
{
    const auto store = makeStore();
    store->setReadItem(QStringLiteral("item-1"), QStringLiteral("s"));
    EXPECT_EQ(store->saved().readItems.value(QStringLiteral("s")), "item-1");
    // A nullopt marker removes the key altogether, unlike an empty draft, which stays as an entry.
    store->setReadItem(std::nullopt, QStringLiteral("s"));
    EXPECT_FALSE(store->saved().readItems.contains(QStringLiteral("s")));
    // Let the writes these changes started finish before the store goes.
    clock.advance(2s);
    clock.settle();
}

TEST_F(RuntimeStoreTest, AWriteFailureSetsTheSaveErrorAndALaterSuccessLeavesIt)
{
    const auto store = makeStore();
    persistence->fail(diskFull);
    const auto failed = forcedWrite(*store);
    EXPECT_EQ(failed, diskFull);
    ASSERT_TRUE(store->persistenceError());
    const QString text = *store->persistenceError();
    EXPECT_EQ(text, QString::fromUtf8(RuntimeStore::writeErrorPrefix) + QString::fromStdString(diskFull.description()));
    EXPECT_EQ(store->operationRefusal(), RuntimeClientError::unavailable(text));

    persistence->fail(std::nullopt);
    EXPECT_EQ(forcedWrite(*store), std::nullopt);
    // Two writes were tried and one is listed, so the double records the successful save and
    // leaves out the failed one.
    EXPECT_EQ(persistence->saves().size(), 1u);
    // The later success leaves the text in place, so an error here means that some write failed,
    // not that the last one did.
    EXPECT_EQ(store->persistenceError(), text);
}

TEST_F(RuntimeStoreTest, AFailedFlushIsRecordedButNotThrown)
{
    const auto store = makeStore();
    persistence->fail(diskFull);
    const auto flushed = test::started(store->flushPersistence());
    clock.settle();
    EXPECT_TRUE(flushed->done);
    // The flush ends normally where persistThrowing hands the failure to its caller;
    // persistenceError is where it can be found.
    EXPECT_FALSE(flushed->error);
    EXPECT_TRUE(store->persistenceError());
}

TEST_F(RuntimeStoreTest, QuittingWithADeferredWritePendingWritesTheLatestState)
{
    const auto store = makeStore();
    store->setDraft(QStringLiteral("a"), QStringLiteral("s"));
    clock.settle();
    store->setDraft(QStringLiteral("the last words"), QStringLiteral("s"));
    clock.settle();
    ASSERT_TRUE(store->deferredWritePending());

    // The write is complete on return: the saves are read below with no clock call in between.
    store->flushPersistenceBeforeTermination();
    EXPECT_FALSE(store->deferredWritePending());
    const auto saves = persistence->saves();
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_EQ(saves.back().drafts.value(QStringLiteral("s")), "the last words");
    clock.advance(2s);
    clock.settle();
    EXPECT_EQ(persistence->saves().size(), 2u);
}

// Three requests to persist, namely a forced write, a draft edit and the flush at quitting, take
// the revision from 0 to 3.
TEST_F(RuntimeStoreTest, EveryAttemptTakesANewRevision)
{
    const auto store = makeStore();
    EXPECT_EQ(store->persistenceRevision(), 0);
    (void)forcedWrite(*store);
    store->setDraft(QStringLiteral("a"), QStringLiteral("s"));
    clock.settle();
    store->flushPersistenceBeforeTermination();
    EXPECT_EQ(store->persistenceRevision(), 3);
}

// Retention of the saved operations: which rule drops what, counted from the newest.
struct RetentionCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    QString action;
    std::optional<RuntimeOperationState> state;
    QString provider;
    int count;
    int keep;
    // A plain function pointer, so that a static member and the two adapters below both fit; it
    // returns whether anything was dropped.
    bool (*rule)(RuntimeSavedState&, int);
    // How many of the count are left, without the open session.end that starts each case.
    int remaining;
};

class RuntimeStoreRetentionTest : public ::testing::TestWithParam<RetentionCase> {};

// Binds the action, because pruneResolved takes one and the rule signature has no place for it.
bool turnSends(RuntimeSavedState& s, int keep)
{
    return RuntimeStore::pruneResolved(s, QStringLiteral("turn.send"), keep);
}
bool leadSends(RuntimeSavedState& s, int keep)
{
    return RuntimeStore::pruneResolved(s, QStringLiteral("lead.send"), keep);
}

// With 1001 completed turn sends and a limit of 1000, the state starts with 1002 entries, loses
// op-0 and ends with 1001: op--1, then op-1 up to op-1000.
TEST_P(RuntimeStoreRetentionTest, TheEarliestBeyondTheCountAreDropped)
{
    const RetentionCase& c = GetParam();
    RuntimeSavedState state;
    state.operations.append(operation(QStringLiteral("session.end"), std::nullopt, -1));  // open: always kept
    for (int i = 0; i < c.count; ++i)
        state.operations.append(operation(c.action, c.state, i, c.provider));
    const qsizetype before = state.operations.size();
    EXPECT_EQ(c.rule(state, c.keep), c.remaining < c.count);
    EXPECT_EQ(state.operations.size(), before - (c.count - c.remaining));
    EXPECT_EQ(state.operations.front().id(), "op--1");
    EXPECT_EQ(state.operations.back().id(), QStringLiteral("op-%1").arg(c.count - 1));
    if (c.remaining < c.count) {
        // The first survivor's number equals the number dropped: with 502 operations and 500 left
        // it is op-2.
        EXPECT_EQ(state.operations[1].id(), QStringLiteral("op-%1").arg(c.count - c.remaining));
    }
}

using S = RuntimeOperationState;
// The overfull cases exceed their limit by one or two, so dropping one too many or too few is
// caught. Those that still lose nothing differ from a dropping case in action, state or provider,
// which shows what the rules depend on.
INSTANTIATE_TEST_SUITE_P(
    Rules, RuntimeStoreRetentionTest,
    ::testing::Values(
        RetentionCase{"resolvedTurnSends", "turn.send", S::completed, "acp", 1001, 1000, turnSends, 1000},
        RetentionCase{"unresolvedTurnSendsStay", "turn.send", S::accepted, "acp", 1001, 1000, turnSends, 1001},
        RetentionCase{"turnSendsWithoutReceiptStay", "turn.send", std::nullopt, "acp", 1001, 1000, turnSends, 1001},
        RetentionCase{"resolvedLeadMessages", "lead.send", S::rejected, "acp", 201, 200, leadSends, 200},
        // applied lead messages to the lead stay open until completed
        RetentionCase{"openLeadMessagesStay", "lead.send", S::applied, "ravlin-lead", 201, 200, leadSends, 201},
        RetentionCase{"settledOthers", "session.end", S::completed, "acp", 502, 500, RuntimeStore::pruneSettledOthers,
                      500},
        RetentionCase{"othersStillReadBackStay", "session.start", S::applied, "managed-zorevu", 502, 500,
                      RuntimeStore::pruneSettledOthers, 502},
        RetentionCase{"othersLeaveTurnSendsToTheirOwnRule", "turn.send", S::completed, "acp", 502, 500,
                      RuntimeStore::pruneSettledOthers, 502},
        // a later answer or stop reads the earlier one back, so none is ever dropped
        RetentionCase{"settledAnswersStay", "attention.answer", S::completed, "acp", 502, 500,
                      RuntimeStore::pruneSettledOthers, 502},
        RetentionCase{"settledStopsStay", "stop", S::completed, "ondrel-lead", 502, 500,
                      RuntimeStore::pruneSettledOthers, 502},
        RetentionCase{"withinTheCount", "session.end", S::completed, "acp", 3, 500, RuntimeStore::pruneSettledOthers,
                      3}),
    [](const ::testing::TestParamInfo<RetentionCase>& param) { return std::string(param.param.name); });

TEST_F(RuntimeStoreTest, TheRulesAfterRecordingRunInOnePublishedChange)
{
    RuntimeSavedState state;
    for (int i = 0; i < 1001; ++i)
        state.operations.append(operation(QStringLiteral("turn.send"), RuntimeOperationState::completed, i));
    state.operations.append(operation(QStringLiteral("history.read"), RuntimeOperationState::completed, 5000));
    // Stripped by hand, because the start would otherwise do it and save the changed state.
    state.operations.back().receipt->result = JSONValue();
    state.operations.back().receipt->reason.reset();
    state.operations.back().message.reset();
    persistence->loaded = state;
    const auto store = makeStore();
    EXPECT_EQ(store->saved(), state);  // turn sends are not pruned at start
    EXPECT_TRUE(persistence->saves().empty());

    int changes = 0;
    QObject::connect(store.get(), &RuntimeStore::changed, [&] { ++changes; });
    // The action named is history.read, yet the turn.send limit is applied as well: 1002 entries
    // become 1001 when op-0 goes.
    store->retainAfterRecording(QStringLiteral("history.read"));
    EXPECT_EQ(changes, 1);
    ASSERT_EQ(store->saved().operations.size(), 1001);
    EXPECT_EQ(store->saved().operations.front().id(), "op-1");
    store->retainAfterRecording(QStringLiteral("history.read"));
    EXPECT_EQ(changes, 1);  // nothing more to drop
}

} // namespace
} // namespace pelorin
