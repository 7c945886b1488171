// The saved owner authorizations: what begin hands out, what it keeps, and how a broken record
// is refused.

#include "client/models/UuidText.h"
#include "desktop/setup/LocalSetupJournal.h"
#include "tests/desktop/setup/FakeCompanion.h"
#include "tests/desktop/setup/MemoryJournalStorage.h"
#include "tests/platform/support/AwaitTask.h"

#include <QUuid>

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using test::awaitTask;
using test::FakeCompanion;
using test::memoryStorage;
using test::MemoryRecord;

// An inspection without a failure in its last field. Tests stand for a changed credential by
// keeping the host and passing a new revision.
CompanionInspection inspectionOf(std::string host, std::string revision)
{
    return CompanionInspection{2, std::move(host), std::move(revision), std::nullopt};
}

// QUuid writes lower case, which is the form begin accepts; the same kind of id in upper case is
// refused in a test below.
std::string lowerHost() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(); }

// The same record listed twice.
QByteArray twice(const QByteArray& archive)
{
    // Relies on the records list owning the first [ and the last ] of the archive. From
    // {"records":[A]} the slice is A, and the result is {"records":[A,A]}, still valid JSON, so a
    // refusal is due to the repeat and not to the syntax.
    const qsizetype open = archive.indexOf('[');
    const QByteArray one = archive.mid(open + 1, archive.lastIndexOf(']') - open - 1);
    return archive.left(open + 1) + one + "," + archive.mid(open + 1);
}

// A fresh id on each call: a test that compares the published computer later must keep the value
// it passed.
Host computerAt(const QString& origin) { return Host{QUuid::createUuid(), QStringLiteral("This computer"), origin}; }

// The journal and the test share one record, so a test can swap the bytes or set a fault after the
// journal is built. GoogleTest makes a new fixture for each test, which gives every one an empty
// record.
class LocalSetupJournalTest : public ::testing::Test {
protected:
    // Must stay above journal: members are initialized in the order of declaration, and journal is
    // built from this pointer.
    std::shared_ptr<MemoryRecord> record = std::make_shared<MemoryRecord>();
    LocalSetupJournal journal{memoryStorage(record)};
    const std::string host = lowerHost();
    const std::string revision = FakeCompanion::randomHex();
};

// Absent bytes are a valid empty history, whereas a stored archive with an empty list is refused
// further down.
TEST_F(LocalSetupJournalTest, NoRecordLoadsAsAnEmptyHistory)
{
    const auto archive = awaitTask(journal.load());
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->schema, 1);
    EXPECT_TRUE(archive->records.empty());
}

TEST_F(LocalSetupJournalTest, BeginSavesTheRequestAndHandsTheSameOneOutUntilTheCredentialChanges)
{
    const auto first = awaitTask(journal.begin(inspectionOf(host, revision)));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->request.expectedHostID, host);
    EXPECT_EQ(first->request.expectedRevision, revision);
    EXPECT_FALSE(first->completed);
    ASSERT_TRUE(record->bytes) << "saved before anything is sent";

    // The reopened journal (another run of the desk) hands out the same request.
    LocalSetupJournal reopened{memoryStorage(record)};
    const auto again = awaitTask(reopened.begin(inspectionOf(host, revision)));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *first);
    // Still one record: the second begin returned the saved request and did not append a copy.
    EXPECT_EQ(awaitTask(reopened.load())->records.size(), 1u);

    // An unfinished request for another credential is not replaced by a new one.
    const auto other = awaitTask(journal.begin(inspectionOf(host, FakeCompanion::randomHex())));
    ASSERT_FALSE(other);
    // std::get throws if the error holds the other alternative, so this also checks that the
    // refusal comes from the journal and not from the secret store.
    EXPECT_EQ(std::get<LocalJournalFailure>(other.error()), LocalJournalFailure::changed);

    // Once completed, a new credential gets a new request and a new desk id.
    const Host computer = computerAt(QStringLiteral("https://127.0.0.1:9443"));
    // Completing the first request is what unblocks the next begin; the same call with a new
    // revision was refused just above.
    ASSERT_TRUE(awaitTask(journal.complete(*first, computer)));
    const auto next = awaitTask(journal.begin(inspectionOf(host, FakeCompanion::randomHex())));
    ASSERT_TRUE(next);
    EXPECT_NE(next->request.operationID, first->request.operationID);
    EXPECT_NE(next->desktopHostID, first->desktopHostID);
    const auto archive = awaitTask(journal.load());
    ASSERT_EQ(archive->records.size(), 2u);
    // Records run from oldest to newest, so the front is the completed one.
    EXPECT_TRUE(archive->records.front().completed);
    EXPECT_EQ(archive->records.front().publishedHost, computer);
}

TEST_F(LocalSetupJournalTest, AnInspectionWithoutAUsableCredentialIsRefused)
{
    // Four ways to be unusable: a failure with no credential, a malformed revision, a host id in
    // upper case, and a host without a revision.
    const std::vector<CompanionInspection> unusable{
        CompanionInspection{2, std::nullopt, std::nullopt, CompanionFailure::setupMissing},
        inspectionOf(host, "not-a-revision"),
        inspectionOf(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString(), revision),
        CompanionInspection{2, host, std::nullopt, std::nullopt},
    };
    for (const auto& inspection : unusable) {
        const auto begun = awaitTask(journal.begin(inspection));
        ASSERT_FALSE(begun);
        EXPECT_EQ(std::get<LocalJournalFailure>(begun.error()), LocalJournalFailure::changed);
    }
    // The refusals come before any save, so a bad inspection cannot leave a record behind.
    EXPECT_EQ(record->writes, 0);
}

TEST_F(LocalSetupJournalTest, ValidateAndCompleteOnlyAcceptTheNewestRequest)
{
    auto first = awaitTask(journal.begin(inspectionOf(host, revision)));
    ASSERT_TRUE(awaitTask(journal.validate(*first)));
    auto stale = *first;
    // The request is left intact and just the desk id differs, which shows that matching the
    // operation alone is not enough.
    stale.desktopHostID = QUuid::createUuid();
    const auto refused = awaitTask(journal.validate(stale));
    ASSERT_FALSE(refused);
    EXPECT_EQ(std::get<LocalJournalFailure>(refused.error()), LocalJournalFailure::changed);
    EXPECT_FALSE(awaitTask(journal.complete(stale, computerAt(QStringLiteral("https://127.0.0.1:1")))));
    EXPECT_FALSE(awaitTask(journal.load())->records.back().completed);
}

TEST_F(LocalSetupJournalTest, TheHistoryKeepsTheNewestSixtyFour)
{
    std::vector<LocalSetupJournal::Record> begun;
    // 66 requests against a limit of 64 push out the two oldest, begun[0] and begun[1], so the
    // history starts at begun[2]. Each one is completed before the next begin, which would
    // otherwise be refused as changed.
    for (int i = 0; i < 66; ++i) {
        auto next = awaitTask(journal.begin(inspectionOf(host, FakeCompanion::randomHex())));
        ASSERT_TRUE(next) << i;
        ASSERT_TRUE(awaitTask(journal.complete(*next, computerAt(QStringLiteral("https://127.0.0.1:9443")))));
        begun.push_back(*next);
    }
    const auto archive = awaitTask(journal.load());
    ASSERT_EQ(archive->records.size(), 64u);
    // Compares requests and not whole records, because the copies in begun were taken before
    // completion.
    EXPECT_EQ(archive->records.front().request, begun[2].request);
    EXPECT_EQ(archive->records.back().request, begun.back().request);
}

TEST_F(LocalSetupJournalTest, AWriteThatDoesNotReadBackIsUnavailable)
{
    // The storage reports success but keeps the old bytes, so begin can notice the loss just by
    // reading the record back.
    record->dropsWrites = true;
    const auto begun = awaitTask(journal.begin(inspectionOf(host, revision)));
    ASSERT_FALSE(begun);
    EXPECT_EQ(std::get<LocalJournalFailure>(begun.error()), LocalJournalFailure::unavailable);

    // Cleared so that the read fault is tested by itself. That error reaches the caller as the
    // secret store's own, not turned into a journal failure.
    record->dropsWrites = false;
    record->unreadable = true;
    const auto unreadable = awaitTask(journal.begin(inspectionOf(host, revision)));
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(std::get<SecretStoreError>(unreadable.error()), SecretStoreError::unreadable);
}

TEST_F(LocalSetupJournalTest, RecordsThatBreakARuleDoNotLoad)
{
    auto begun = awaitTask(journal.begin(inspectionOf(host, revision)));
    const QByteArray good = *record->bytes;
    const QByteArray operation = QByteArray::fromStdString(begun->request.operationID.upperText());
    // Each edit works on a copy, as replace changes the array in place. An edit that matched
    // nothing would leave a good archive that loads, and the test would fail, so these patterns
    // depend on the exact spelling of the saved JSON.
    const std::vector<std::pair<const char*, QByteArray>> broken{
        {"not JSON", "{"},
        {"another schema", QByteArray(good).replace("\"schema\":1", "\"schema\":2")},
        {"records not a list", R"({"schema":1,"records":{}})"},
        {"a request the companion would refuse",
         QByteArray(good).replace(QByteArray::fromStdString(revision), "short")},
        {"one operation twice", twice(good)},
        {"no records", R"({"schema":1,"records":[]})"},
    };
    ASSERT_TRUE(good.contains(operation) || good.contains(operation.toLower()));
    for (const auto& [why, bytes] : broken) {
        // Swapping the bytes under the same journal works because load goes back to the storage.
        record->bytes = bytes;
        const auto loaded = awaitTask(journal.load());
        ASSERT_FALSE(loaded) << why;
        EXPECT_EQ(std::get<LocalJournalFailure>(loaded.error()), LocalJournalFailure::unavailable) << why;
    }
}

// Each record reserves its own desk id, and only the newest may still be unfinished.
TEST_F(LocalSetupJournalTest, AnEarlierRecordMustBeFinishedAndOwnItsDeskID)
{
    auto first = awaitTask(journal.begin(inspectionOf(host, revision)));
    ASSERT_TRUE(awaitTask(journal.complete(*first, computerAt(QStringLiteral("https://127.0.0.1:9443")))));
    auto second = awaitTask(journal.begin(inspectionOf(host, FakeCompanion::randomHex())));
    ASSERT_TRUE(second);
    const QByteArray good = *record->bytes;
    const QByteArray firstDesk = upperUuidText(first->desktopHostID).toLatin1();
    const QByteArray secondDesk = upperUuidText(second->desktopHostID).toLatin1();
    // Guards the replacement below: the desk ids must appear in upper case, or swapping them would
    // change nothing.
    ASSERT_TRUE(good.contains(firstDesk) && good.contains(secondDesk));
    // The second record is not completed yet, so turning completed from true to false touches the
    // first one alone and leaves two unfinished records.
    const std::vector<std::pair<const char*, QByteArray>> broken{
        {"one desk id twice", QByteArray(good).replace(secondDesk, firstDesk)},
        {"an unfinished record before the newest", QByteArray(good).replace("\"completed\":true", "\"completed\":false")},
    };
    for (const auto& [why, bytes] : broken) {
        record->bytes = bytes;
        const auto loaded = awaitTask(journal.load());
        ASSERT_FALSE(loaded) << why;
        EXPECT_EQ(std::get<LocalJournalFailure>(loaded.error()), LocalJournalFailure::unavailable) << why;
    }
}

TEST_F(LocalSetupJournalTest, CompletingWithoutAComputerKeepsTheOnePublished)
{
    // An empty history is a successful answer holding no record, not an error.
    EXPECT_EQ(awaitTask(journal.latest()).value(), std::nullopt);
    auto begun = awaitTask(journal.begin(inspectionOf(host, revision)));
    ASSERT_TRUE(awaitTask(journal.complete(*begun, std::nullopt))) << "completed before a computer is published";
    EXPECT_TRUE(awaitTask(journal.latest()).value()->completed);
    EXPECT_EQ(awaitTask(journal.latest()).value()->publishedHost, std::nullopt);

    const Host computer = computerAt(QStringLiteral("https://127.0.0.1:9443"));
    // begun is still the record as first handed out, not completed and without a computer, yet
    // complete accepts it again. A computer can therefore be published after completion, and the
    // later call without one must not erase it.
    ASSERT_TRUE(awaitTask(journal.complete(*begun, computer)));
    ASSERT_TRUE(awaitTask(journal.complete(*begun, std::nullopt)));
    const auto newest = awaitTask(journal.latest()).value();
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->publishedHost, computer);
    EXPECT_EQ(newest->request, begun->request);
}

} // namespace
} // namespace pelorin
