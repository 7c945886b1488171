// The saved transfer and restore requests: one unfinished record at most, always the newest, and a
// history that makes room from its oldest finished records.

#include "tests/desktop/setup/SetupModelFixture.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using test::awaitTask;
using test::memoryStorage;
using test::MemoryRecord;
using test::sampleSelection;
using A = CompanionTransferAction;
using Failure = LocalGatewayTransferJournal::Failure;
using Record = LocalGatewayTransferJournal::Record;

// Takes any of the error kinds used below and wraps it in LocalGatewaySetupError, so that the kind
// is compared along with the value. A result that succeeded ends the helper before error() is
// read.
template <class Result, class E>
void expectRefused(const Result& result, E expected)
{
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), LocalGatewaySetupError(expected));
}

// Each call makes a new transfer id, so two of these records never compare equal. The tests for
// dropped records depend on that.
Record finishedTransfer()
{
    return Record{CompanionTransferRequest{2, A::prepare, newCompanionUuid(), std::nullopt, sampleSelection(),
                                           std::nullopt},
                  true, A::finish, true};
}

// store() and stored() go to the raw bytes past the journal, while the journal works on the same
// MemoryRecord. Tests can so plant a history, read back what was really saved and count the
// writes.
class TransferJournalTest : public ::testing::Test {
protected:
    void store(const std::vector<Record>& records) { saved->bytes = *LocalGatewayTransferJournal::encode(records); }
    std::vector<Record> stored() { return LocalGatewayTransferJournal::decode(*saved->bytes).value(); }

    std::shared_ptr<MemoryRecord> saved = std::make_shared<MemoryRecord>();
    // Declared after saved because members are initialised in order and the storage takes that
    // pointer.
    LocalGatewayTransferJournal journal{memoryStorage(saved)};
};

TEST_F(TransferJournalTest, NothingSavedHasNothingToContinue)
{
    // An empty store isn't an error: the call succeeds and holds no record. The steps that need a
    // record are refused without writing.
    EXPECT_EQ(awaitTask(journal.latestRecord()).value(), std::nullopt);
    const CompanionTransferRequest request = finishedTransfer().request;
    expectRefused(awaitTask(journal.beginRestore(request.transferID)), Failure::nothingToRestore);
    expectRefused(awaitTask(journal.validate(request)), Failure::changed);
    expectRefused(awaitTask(journal.markSent(A::prepare, request)), Failure::changed);
    expectRefused(awaitTask(journal.acknowledge(request)), Failure::changed);
    expectRefused(awaitTask(journal.complete(request)), Failure::changed);
    EXPECT_EQ(saved->writes, 0);
}

TEST_F(TransferJournalTest, AnOpenTransferIsHandedOutAgainOnlyForTheSameSelection)
{
    const Uuid kept = newCompanionUuid();
    const auto first = awaitTask(journal.beginTransfer(sampleSelection(), kept));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->action, A::prepare);
    EXPECT_EQ(first->retainedGeneration, kept);
    // Asking again with the same selection and kept generation returns the saved request, id
    // included, and writes nothing, so the count stays at 1.
    EXPECT_EQ(awaitTask(journal.beginTransfer(sampleSelection(), kept)).value(), *first);
    EXPECT_EQ(saved->writes, 1);
    expectRefused(awaitTask(journal.beginTransfer(sampleSelection("2026.4.0"), kept)), Failure::changed);
    // A missing kept generation isn't a wildcard: it differs from the saved one and is refused
    // like another selection.
    expectRefused(awaitTask(journal.beginTransfer(sampleSelection(), std::nullopt)), Failure::changed);
    // The transfer exists but is still open, so the answer is changed and not nothingToRestore.
    expectRefused(awaitTask(journal.beginRestore(first->transferID)), Failure::changed);
    EXPECT_EQ(saved->writes, 1);

    ASSERT_TRUE(awaitTask(journal.markSent(A::prepare, *first)));
    ASSERT_TRUE(awaitTask(journal.acknowledge(*first)));
    EXPECT_EQ(awaitTask(journal.latestRecord()).value()->retryAction(), A::finish);
    ASSERT_TRUE(awaitTask(journal.complete(*first)));
    const int writes = saved->writes;
    ASSERT_TRUE(awaitTask(journal.complete(*first)));
    EXPECT_EQ(saved->writes, writes) << "completing a completed record writes nothing";
    // Completion is final: no further step can be noted on the record.
    expectRefused(awaitTask(journal.markSent(A::finish, *first)), Failure::changed);

    // Possible now that the newest record is a completed transfer. While this restore is open, it
    // blocks a new transfer in turn.
    const auto restore = awaitTask(journal.beginRestore(first->transferID));
    ASSERT_TRUE(restore);
    EXPECT_EQ(restore->transferID, first->transferID) << "a transfer and its restore share the id";
    expectRefused(awaitTask(journal.beginTransfer(sampleSelection(), std::nullopt)), Failure::changed);
    ASSERT_TRUE(awaitTask(journal.complete(*restore)));
    // The transfer has been restored once, so the same id has nothing left to restore.
    expectRefused(awaitTask(journal.beginRestore(first->transferID)), Failure::nothingToRestore);
    EXPECT_EQ(stored().size(), 2u);
}

// With nothing sent, the request's own action is due. A first step moves on only when acknowledged
// is true: requestRestore then gives finishRestore, while an unset value repeats requestRestore,
// and false repeats prepare. A finishing step or a cancel that was sent is repeated as it is.
TEST_F(TransferJournalTest, TheRetryActionFollowsWhatWasSentAndShown)
{
    const CompanionTransferRequest transfer = finishedTransfer().request;
    const CompanionTransferRequest restore{2, A::requestRestore, transfer.transferID, newCompanionUuid(), std::nullopt,
                                           std::nullopt};
    struct Case {
        CompanionTransferRequest request;
        std::optional<A> sent;
        std::optional<bool> acknowledged;
        A retry;
    };
    for (const Case& c : std::vector<Case>{
             {restore, std::nullopt, std::nullopt, A::requestRestore},
             {restore, A::requestRestore, std::nullopt, A::requestRestore},
             {restore, A::requestRestore, true, A::finishRestore},
             {restore, A::finishRestore, std::nullopt, A::finishRestore},
             {transfer, A::cancel, true, A::cancel},
             {transfer, A::prepare, true, A::finish},
             {transfer, A::finish, std::nullopt, A::finish},
             {transfer, A::prepare, false, A::prepare},
             {transfer, std::nullopt, std::nullopt, A::prepare},
         })
        EXPECT_EQ((Record{c.request, false, c.sent, c.acknowledged}.retryAction()), c.retry);
}

// With every record kept, the journal makes room from its oldest finished records: a transfer is
// never refused for good once the history is full.
TEST_F(TransferJournalTest, AFullHistoryDropsItsOldestRecordsForANewOne)
{
    std::vector<Record> history;
    // One short of the limit: the next record is the 64th and fits, so the front of the history
    // must stay.
    for (int i = 0; i < 63; ++i)
        history.push_back(finishedTransfer());
    store(history);
    const auto sixtyFourth = awaitTask(journal.beginTransfer(sampleSelection(), std::nullopt));
    ASSERT_TRUE(sixtyFourth);
    EXPECT_EQ(stored().size(), 64u);
    EXPECT_EQ(stored().front(), history.front());

    // The transfer must be completed first, or the restore would be refused as changed before any
    // room is made.
    ASSERT_TRUE(awaitTask(journal.complete(*sixtyFourth)));
    const auto restore = awaitTask(journal.beginRestore(sixtyFourth->transferID));
    ASSERT_TRUE(restore) << "the sixty-fifth record";
    std::vector<Record> after = stored();
    ASSERT_EQ(after.size(), 64u);
    // history[0] was dropped for the 65th record. The 64th has moved from index 63 to 62, and the
    // restore stands last.
    EXPECT_EQ(after.front(), history[1]);
    EXPECT_EQ(after[62].request, *sixtyFourth);
    EXPECT_EQ(after.back().request, *restore);

    ASSERT_TRUE(awaitTask(journal.complete(*restore)));
    // assign() makes 64 copies of one record, so the loop gives each its own id. With equal
    // records, the check against history[1] couldn't show that the first was dropped.
    history.assign(64, finishedTransfer());
    for (Record& record : history)
        record = finishedTransfer();
    store(history);
    ASSERT_TRUE(awaitTask(journal.beginTransfer(sampleSelection(), std::nullopt)));
    after = stored();
    ASSERT_EQ(after.size(), 64u);
    EXPECT_EQ(after.front(), history[1]);
    EXPECT_FALSE(after.back().completed);
}

TEST_F(TransferJournalTest, ARecordThatBreaksARuleDoesNotLoad)
{
    const Record transfer = finishedTransfer();
    // This record's fault in the table is its place: an unfinished one may only stand last, and
    // there a completed one follows it.
    Record open = transfer;
    open.completed = false;
    Record wrongSent = open;
    // A step of a restore, noted on the record of a transfer.
    wrongSent.sent = A::finishRestore;
    Record cancelRecord{CompanionTransferRequest{2, A::cancel, newCompanionUuid(), std::nullopt, std::nullopt,
                                                 std::nullopt},
                        false, std::nullopt, std::nullopt};
    struct Case {
        const char* name;
        QByteArray bytes;
        LocalGatewaySetupError error;
    };
    // encode() writes broken records without complaint, so the rules are tested where records are
    // read. The zero id is put in by replacing the text of the real one in the encoded bytes.
    auto zeroID = *LocalGatewayTransferJournal::encode({transfer});
    zeroID.replace(QByteArray::fromStdString(transfer.request.transferID.upperText()),
                   "00000000-0000-0000-0000-000000000000");
    const std::vector<Case> cases{
        {"no records", R"({"schema":1,"records":[]})", Failure::unavailable},
        {"another schema", R"({"schema":2,"records":[]})", Failure::unavailable},
        {"an unfinished record before the newest", *LocalGatewayTransferJournal::encode({open, transfer}),
         Failure::unavailable},
        {"a sent step of the other kind", *LocalGatewayTransferJournal::encode({wrongSent}), Failure::unavailable},
        {"a record of a cancel", *LocalGatewayTransferJournal::encode({cancelRecord}), Failure::unavailable},
        {"a transfer of the zero id", zeroID, CompanionFailure::invalidRequest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        saved->bytes = c.bytes;
        const auto loaded = awaitTask(journal.latestRecord());
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error(), c.error);
        // A history that can't be loaded blocks a new transfer with the same error. Its bytes must
        // stay untouched, not be overwritten by a fresh history.
        expectRefused(awaitTask(journal.beginTransfer(sampleSelection(), std::nullopt)), c.error);
        EXPECT_EQ(saved->bytes, c.bytes);
    }

    // The counterpart to the refused cases: the shared transfer id isn't taken for a duplicate,
    // and the unfinished record is the last one.
    Record restore{CompanionTransferRequest{2, A::requestRestore, transfer.request.transferID, newCompanionUuid(),
                                            std::nullopt, std::nullopt},
                   false, std::nullopt, std::nullopt};
    store({transfer, restore});
    EXPECT_EQ(awaitTask(journal.latestRecord()).value(), restore) << "a transfer and its restore share an id";
}

// A write that is dropped and one that is refused both end as unavailable, so no request is handed
// out that wasn't saved. A failed read keeps the storage's own error. Each fault is switched off
// before the next is tried.
TEST_F(TransferJournalTest, ASaveThatDoesNotReadBackIsUnavailable)
{
    saved->dropsWrites = true;
    expectRefused(awaitTask(journal.beginTransfer(sampleSelection(), std::nullopt)), Failure::unavailable);
    saved->dropsWrites = false;
    saved->refusesWrites = true;
    expectRefused(awaitTask(journal.beginTransfer(sampleSelection(), std::nullopt)), Failure::unavailable);
    saved->refusesWrites = false;
    saved->unreadable = true;
    expectRefused(awaitTask(journal.latestRecord()), SecretStoreError::unreadable);
}

} // namespace
} // namespace pelorin
