// The saved launch requests one by one: the start, initialization, retirement and stop requests
// and the lifecycle cursor, in memory and in the desk's own store on a real Secret Service.

#include "client/store/DesktopSecretStore.h"
#include "platform/secrets/InMemorySecretStore.h"
#include "tests/desktop/setup/SetupModelFixture.h"
#include "tests/platform/support/PrivateSecretService.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using namespace Qt::StringLiterals;
using test::awaitTask;
using test::digestOf;
using test::FakeCompanionClient;
using test::memoryStorage;
using test::MemoryRecord;
using test::sampleSelection;
using Start = LocalGatewayStartJournal::Failure;

// Drives the start, initialization, retirement and stop journals and the lifecycle cursor, first
// over memory records that show their bytes and write counts, then over a secret store. The
// journals share one pattern: begin() saves a request once, gives the same one back when asked
// again, and, where it takes a launch status, refuses one that contradicts the saved request.
// Their validate() accepts the saved request and no other. A start record that is not in canonical
// form blocks the journal and stays as it is, while the cursor replaces an unreadable record and
// otherwise only moves up.
template <class Result, class E>
void expectFailure(const Result& result, E expected)
{
    // A failed ASSERT returns from this helper only, which keeps error() from being read on a
    // success. The calling test goes on.
    ASSERT_FALSE(result);
    EXPECT_TRUE(isSetupError(result.error(), expected));
}

// Only the selection is filled in. With no operation and the default phase, this is the status of
// a free launch slot.
CompanionLaunchStatus available()
{
    CompanionLaunchStatus status;
    status.selection = sampleSelection();
    return status;
}

// The slot is taken by the given operation. Retirement is a parameter because the retirement
// journal decides on it and the stop journal does not.
CompanionLaunchStatus running(Uuid operationID, CompanionRetirementAvailability retirement)
{
    return CompanionLaunchStatus{sampleSelection(), operationID, CompanionLaunchPhase::executionAdmitted, retirement,
                                 digestOf('e'), std::nullopt};
}

TEST(LocalGatewayStartJournalTest, ANewRequestIsSavedOnlyIntoAFreeLaunchSlot)
{
    auto record = std::make_shared<MemoryRecord>();
    const LocalGatewayStartJournal journal(memoryStorage(record));
    // Nothing is saved yet and the slot belongs to an unknown operation, so there is no request to
    // repeat and none may be created.
    expectFailure(awaitTask(journal.begin(running(newCompanionUuid(), CompanionRetirementAvailability::unavailable))),
                  Start::originalMissing);
    CompanionLaunchStatus held = available();
    // The phase alone makes the slot count as taken, even though the status names no operation.
    held.phase = CompanionLaunchPhase::originalHeld;
    expectFailure(awaitTask(journal.begin(held)), Start::originalMissing);
    EXPECT_EQ(record->writes, 0);

    const auto first = awaitTask(journal.begin(available()));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->expected, sampleSelection());
    EXPECT_FALSE(first->operationID.isZero());
    // The stored text is the canonical form byte for byte, which later reads depend on.
    EXPECT_EQ(record->bytes, test::SetupModelFixture::canonical(*first));
    const auto again = awaitTask(journal.begin(available()));
    EXPECT_EQ(again.value(), *first) << "the same request repeats the earlier start";
    // The slot is now taken, but by the saved request's own operation, so this counts as a repeat
    // and not as a conflict.
    EXPECT_EQ(awaitTask(journal.begin(running(first->operationID, CompanionRetirementAvailability::unavailable))).value(),
              *first);
    EXPECT_EQ(record->writes, 1);

    // The same kind of status gave originalMissing at the top of the test. Now there is a saved
    // request for it to contradict, so the answer is changed.
    expectFailure(awaitTask(journal.begin(running(newCompanionUuid(), CompanionRetirementAvailability::unavailable))),
                  Start::changed);
    CompanionLaunchStatus updated = available();
    // The slot is free again, but the selection no longer equals the one saved in the request. The
    // old record is kept and not replaced.
    updated.selection.packageRelease = "2026.4.0";
    expectFailure(awaitTask(journal.begin(updated)), Start::changed);
    EXPECT_EQ(record->writes, 1);

    CompanionLaunchRequest other = *first;
    other.operationID = newCompanionUuid();
    // Everything but the operation ID matches, and that is still not the saved request.
    expectFailure(awaitTask(journal.validate(other)), Start::unavailable);
    EXPECT_TRUE(awaitTask(journal.validate(*first)));
}

TEST(LocalGatewayStartJournalTest, ARecordThatIsNotTheCanonicalRequestIsRefused)
{
    const CompanionLaunchRequest request{2, newCompanionUuid(), sampleSelection()};
    // The keys stand in the order expected, operationID, schema, and the operation ID is in upper
    // case. The edits below rely on that exact text.
    const QByteArray good = test::SetupModelFixture::canonical(request);
    const QByteArray operation = QByteArray::fromStdString(request.operationID.upperText());
    // Each row copies the good text first, because replace() edits in place. The swapped keys and
    // the lower-case ID mean the same once parsed, so they show that the text itself is compared
    // and not just its values.
    const std::vector<std::pair<const char*, QByteArray>> broken{
        {"an extra key", QByteArray(good).replace("{\"expected\"", "{\"extra\":1,\"expected\"")},
        {"two keys swapped", QByteArray(good).replace("\"operationID\":\"" + operation + "\",\"schema\":2",
                                                        "\"schema\":2,\"operationID\":\"" + operation + "\"")},
        {"schema 1", QByteArray(good).replace("\"schema\":2", "\"schema\":1")},
        {"the zero operation", QByteArray(good).replace(operation, "00000000-0000-0000-0000-000000000000")},
        {"a lower-case operation", QByteArray(good).replace(operation, operation.toLower())},
    };
    for (const auto& [why, bytes] : broken) {
        SCOPED_TRACE(why);
        // replace() does nothing when its pattern is absent. This catches a row that no longer
        // matches the canonical text and would test nothing.
        ASSERT_NE(bytes, good);
        auto record = std::make_shared<MemoryRecord>();
        record->bytes = bytes;
        const LocalGatewayStartJournal journal(memoryStorage(record));
        // The launch slot is free, so an empty record would have led to a new request. A damaged
        // one blocks that, as it may stand for a launch already asked for.
        expectFailure(awaitTask(journal.begin(available())), Start::unavailable);
        // Even the request the text was made from is not confirmed by a damaged record.
        expectFailure(awaitTask(journal.validate(request)), Start::unavailable);
        EXPECT_EQ(record->bytes, bytes) << "never overwritten";
    }
}

TEST(LocalGatewayInitializationJournalTest, TheRequestIsSavedOnceAndItsConfirmationOnlyForIt)
{
    test::MemoryLaunchRecords records;
    const LocalGatewayInitializationJournal journal = records.initialization();
    const auto request = records.record(QString(DeskJournalBindings::initializeAccount));
    const auto confirmation = records.record(QString(DeskJournalBindings::initializeConfirmedAccount));
    const auto first = awaitTask(journal.begin());
    ASSERT_TRUE(first);
    EXPECT_EQ(awaitTask(journal.begin()).value(), *first);
    EXPECT_EQ(request->writes, 1);

    // Schema 1 and the zero operation are wrong in themselves, so they fail as invalid before the
    // store is asked. The count is taken here to show that.
    const int reads = records.reads(QString(DeskJournalBindings::initializeAccount));
    expectFailure(awaitTask(journal.validate(CompanionInitializationRequest{1, first->operationID})),
                  CompanionFailure::invalidRequest);
    expectFailure(awaitTask(journal.validate(CompanionInitializationRequest{2, Uuid{}})),
                  CompanionFailure::invalidRequest);
    EXPECT_EQ(records.reads(QString(DeskJournalBindings::initializeAccount)), reads) << "refused before reading";
    // This request is well formed, so the store has to be read, and the saved operation turns out
    // to be another.
    expectFailure(awaitTask(journal.validate(CompanionInitializationRequest{2, newCompanionUuid()})),
                  LocalGatewayInitializationJournal::Failure::unavailable);

    const CompanionInitializationStatus foreign{newCompanionUuid(), sampleSelection().hostID, digestOf('a')};
    // A confirmation for another operation is dropped without a failure, so the write count is
    // what shows it.
    awaitTask(journal.confirm(foreign));
    EXPECT_EQ(confirmation->writes, 0);
    // A missing confirmation is an empty answer and not an error.
    EXPECT_EQ(awaitTask(journal.confirmation(*first)), std::nullopt);

    const CompanionInitializationStatus status{first->operationID, sampleSelection().hostID, digestOf('a')};
    awaitTask(journal.confirm(status));
    EXPECT_EQ(awaitTask(journal.confirmation(*first)), status);
    // JSON would allow the trailing space, but the text is no longer canonical, so it counts as no
    // confirmation.
    confirmation->bytes->append(' ');
    EXPECT_EQ(awaitTask(journal.confirmation(*first)), std::nullopt) << "not its own canonical text";
}

TEST(LocalGatewayLifecycleJournalTest, ARetirementIsSavedOnceForAnEndedLaunch)
{
    auto record = std::make_shared<MemoryRecord>();
    const LocalGatewayRetirementJournal journal(memoryStorage(record));
    const CompanionLaunchRequest original{2, newCompanionUuid(), sampleSelection()};
    // The status carries the original's operation and selection, so the retirement availability is
    // the only ground for refusal.
    for (const auto availability : {CompanionRetirementAvailability::pending, CompanionRetirementAvailability::unavailable})
        expectFailure(awaitTask(journal.begin(running(original.operationID, availability), original)),
                      LocalGatewayRetirementJournal::Failure::originalMissing);
    EXPECT_EQ(record->writes, 0);

    const CompanionLaunchStatus ended = FakeCompanionClient::endedByRestart(original.operationID, sampleSelection());
    const auto first = awaitTask(journal.begin(ended, original));
    ASSERT_TRUE(first);
    // The request is tied to its launch by both the operation ID and the intent digest, so a later
    // status must match on both.
    EXPECT_EQ(first->originalOperationID, original.operationID);
    EXPECT_EQ(first->originalIntentDigest, digestOf('e'));
    EXPECT_EQ(awaitTask(journal.begin(ended, original)).value(), *first);
    EXPECT_EQ(record->writes, 1);

    CompanionLaunchStatus redigested = ended;
    // The same operation with digest 'f' contradicts the saved 'e'. The saved retirement is not
    // reused for it.
    redigested.intentDigest = digestOf('f');
    expectFailure(awaitTask(journal.begin(redigested, original)), LocalGatewayRetirementJournal::Failure::changed);
    CompanionRetirementRequest other = *first;
    other.retirementID = newCompanionUuid();
    expectFailure(awaitTask(journal.validate(other)), LocalGatewayRetirementJournal::Failure::unavailable);
}

TEST(LocalGatewayLifecycleJournalTest, AStopIsSavedWhateverTheRetirementSays)
{
    test::MemoryLaunchRecords records;
    const LocalGatewayStopJournal journal(records.storage(DeskJournalBindings::stopAccount, 0));
    const CompanionLaunchRequest original{2, newCompanionUuid(), sampleSelection()};
    const CompanionLaunchStatus status = running(original.operationID, CompanionRetirementAvailability::unavailable);
    const CompanionLaunchRequest another{2, newCompanionUuid(), sampleSelection()};
    // Status and original name different operations. That can be seen from the arguments alone,
    // which is why the read count below is still zero.
    expectFailure(awaitTask(journal.begin(status, another)), LocalGatewayStopJournal::Failure::changed);
    EXPECT_EQ(records.reads(DeskJournalBindings::stopAccount, 0), 0) << "refused before the store is read";

    // The retirement is unavailable here, a state in which the retirement journal refuses to
    // begin.
    const auto first = awaitTask(journal.begin(status, original));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->action, CompanionLaunchOwnerAction::stop);
    EXPECT_EQ(awaitTask(journal.begin(status, original)).value(), *first);
    EXPECT_EQ(records.record(DeskJournalBindings::stopAccount, 0)->writes, 1);
    EXPECT_EQ(awaitTask(journal.current()).value(), *first);
}

TEST(LocalGatewayLifecycleJournalTest, TheCursorReadsOnlyAValidGenerationAndOnlyMovesForward)
{
    struct Read {
        QByteArray bytes;
        std::optional<std::int64_t> generation;
    };
    // Unlike the journals' records, the cursor accepts any key order and unknown keys. The
    // generation must be a whole number from 1 to 2^61 - 1: 2305843009213693951 passes, one more
    // does not, and 2.5 is not cut to 2. A double cannot tell those two large values apart, so the
    // number has to be read as an integer.
    for (const Read& r : std::vector<Read>{
             {R"({"schema":1,"generation":5})", 5},
             {R"({"generation":5,"schema":1,"other":true})", 5},
             {R"({"schema":2,"generation":5})", std::nullopt},
             {R"({"schema":1,"generation":0})", std::nullopt},
             {R"({"schema":1,"generation":2305843009213693951})", 2305843009213693951},
             {R"({"schema":1,"generation":2305843009213693952})", std::nullopt},
             {R"({"schema":1,"generation":2.5})", std::nullopt},
             {"not JSON", std::nullopt},
         })
        EXPECT_EQ(LocalGatewayLifecycleCursor::decode(r.bytes), r.generation) << r.bytes.toStdString();

    struct Advance {
        std::optional<QByteArray> saved;
        std::int64_t to;
        std::optional<QByteArray> after;
    };
    // A saved 7 stays when asked for 5, and a saved 3 becomes 5. The unreadable "{" gives no
    // generation to compare with, so 5 replaces it. Zero and a value past the largest are out of
    // range and leave the record absent.
    for (const Advance& a : std::vector<Advance>{
             {QByteArray(R"({"schema":1,"generation":7})"), 5, QByteArray(R"({"schema":1,"generation":7})")},
             {QByteArray(R"({"schema":1,"generation":3})"), 5, QByteArray(R"({"schema":1,"generation":5})")},
             {QByteArray("{"), 5, QByteArray(R"({"schema":1,"generation":5})")},
             {std::nullopt, 0, std::nullopt},
             {std::nullopt, LocalGatewayLifecycleCursor::largestGeneration + 1, std::nullopt},
         }) {
        auto record = std::make_shared<MemoryRecord>();
        record->bytes = a.saved;
        awaitTask(LocalGatewayLifecycleCursor(memoryStorage(record)).advance(a.to));
        EXPECT_EQ(record->bytes, a.after) << a.to;
    }
}

// The desk's own store keeps these records add-only, one per generation; a store without the
// desk's records keeps none of them.
class LocalGatewayLaunchRecordsTest : public test::SecretServiceTest {
protected:
    void SetUp() override
    {
        // The base class sets up first, because the removals below already talk to the secret
        // service.
        SecretServiceTest::SetUp();
        namespace Bindings = DeskJournalBindings;
        // The records are add-only, so one left from an earlier test would be given back or cause
        // a refusal. The generations are the ones used below: 0, 1 and 12.
        for (const QLatin1StringView base : {Bindings::startAccount, Bindings::retirementAccount, Bindings::stopAccount})
            for (const std::int64_t generation : {0, 1, 12})
                awaitTask(desk->remove(Bindings::generationAccount(base, generation)));
        awaitTask(desk->remove(QString(Bindings::lifecycleCursorAccount)));
    }

    std::shared_ptr<DesktopSecretStore> desk = std::make_shared<DesktopSecretStore>();
};

TEST_F(LocalGatewayLaunchRecordsTest, EachGenerationHasItsOwnAddOnlyRecords)
{
    const LocalGatewayStartJournal zero(desk, 0);
    const LocalGatewayStartJournal one(desk, 1);
    const auto first = awaitTask(zero.begin(available()));
    ASSERT_TRUE(first);
    // The call succeeds with an empty value: no record is a normal answer here and not a failure.
    EXPECT_EQ(awaitTask(one.saved()).value(), std::nullopt) << "invisible to the next generation";
    EXPECT_TRUE(awaitTask(zero.write(test::SetupModelFixture::canonical(*first))))
        << "the same text again counts as written";
    // Different text for a record that exists is refused, and the read after it shows the first
    // request still in place.
    expectFailure(awaitTask(zero.write("{}")), Start::unavailable);
    EXPECT_EQ(awaitTask(zero.saved()).value(), *first);
    // The literal names fix where the records are stored. Generation 0 uses the bare account name,
    // while others add their number, as in ".12" and ".1" below.
    EXPECT_EQ(awaitTask(desk->pairingRecord(u"desktop.gateway-start.v1"_s)).value(),
              QString::fromLatin1(test::SetupModelFixture::canonical(*first)));

    const CompanionLaunchStatus ended = FakeCompanionClient::endedByRestart(first->operationID, sampleSelection());
    // The original request is passed in, so a retirement in generation 12 needs no start record of
    // that generation.
    const auto retirement = awaitTask(LocalGatewayRetirementJournal(desk, 12).begin(ended, *first));
    ASSERT_TRUE(retirement);
    EXPECT_TRUE(awaitTask(desk->pairingRecord(u"desktop.gateway-retire.v1.12"_s)).value());
    // The only retirement was saved under 12, so generation 0 has none and the answer is empty.
    EXPECT_EQ(awaitTask(LocalGatewayRetirementJournal(desk, -1).current()).value(), std::nullopt)
        << "generation -1 is generation 0";
    const auto stop = awaitTask(LocalGatewayStopJournal(desk, 1).begin(ended, *first));
    ASSERT_TRUE(stop);
    EXPECT_TRUE(awaitTask(desk->pairingRecord(u"desktop.gateway-stop.v1.1"_s)).value());

    const LocalGatewayLifecycleCursor cursor(desk);
    awaitTask(cursor.advance(3));
    EXPECT_EQ(awaitTask(cursor.current()).value(), 3);
    EXPECT_EQ(awaitTask(desk->pairingRecord(u"desktop.gateway-lifecycle-cursor.v1"_s)).value(),
              uR"({"schema":1,"generation":3})"_s);
}

TEST_F(LocalGatewayLaunchRecordsTest, AStoreWithoutTheDesksRecordsKeepsNoneOfThem)
{
    auto memory = std::make_shared<InMemorySecretStore>();
    const CompanionLaunchRequest original{2, newCompanionUuid(), sampleSelection()};
    const CompanionLaunchStatus ended = FakeCompanionClient::endedByRestart(original.operationID, sampleSelection());
    // Each begin() must save its request before it gives one out, so a store that cannot keep the
    // record yields a failure and no request.
    expectFailure(awaitTask(LocalGatewayStartJournal(memory, 0).begin(available())), Start::unavailable);
    expectFailure(awaitTask(LocalGatewayInitializationJournal(memory).begin()),
                  LocalGatewayInitializationJournal::Failure::unavailable);
    expectFailure(awaitTask(LocalGatewayRetirementJournal(memory, 0).begin(ended, original)),
                  LocalGatewayRetirementJournal::Failure::unavailable);
    expectFailure(awaitTask(LocalGatewayStopJournal(memory, 0).begin(ended, original)),
                  LocalGatewayStopJournal::Failure::unavailable);
    const LocalGatewayLifecycleCursor cursor(memory);
    expectFailure(awaitTask(cursor.current()), LocalGatewayLifecycleCursor::Failure::unavailable);
    EXPECT_TRUE(awaitTask(cursor.write("{}"))) << "the cursor can be written but not read";
    // The single value is the cursor's text. The four refused requests above left nothing behind
    // in the store.
    EXPECT_EQ(memory->values().size(), 1);
}

} // namespace
} // namespace pelorin
