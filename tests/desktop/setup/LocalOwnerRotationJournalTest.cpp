// The saved owner-key rotations: one started at a time, finished only by its own id.

#include "desktop/setup/LocalOwnerRotationJournal.h"
#include "tests/desktop/setup/FakeCompanion.h"
#include "tests/desktop/setup/MemoryJournalStorage.h"
#include "tests/platform/support/AwaitTask.h"

#include <QUuid>

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using State = LocalOwnerRotationJournal::State;
using test::awaitTask;
using test::FakeCompanion;

// Drives the journal over bytes in memory, so tests can clear, replace and inspect exactly what
// was stored, with no secret service involved.
class LocalOwnerRotationJournalTest : public ::testing::Test {
protected:
    // Returns a value, so it cannot use a fatal assertion. A failed begin is recorded and gives
    // back an empty record.
    LocalOwnerRotationJournal::Record begin(const QUuid& desk, const QString& gateway)
    {
        auto record = awaitTask(journal.begin(desk, gateway, revision, QStringLiteral("old-token")));
        EXPECT_TRUE(record);
        return record ? *record : LocalOwnerRotationJournal::Record{};
    }

    // Declared before the journal, whose storage is made from it during construction.
    std::shared_ptr<test::MemoryRecord> stored = std::make_shared<test::MemoryRecord>();
    LocalOwnerRotationJournal journal{test::memoryStorage(stored)};
    const QUuid desk = QUuid::createUuid();
    const QString host = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString revision = QString::fromStdString(FakeCompanion::randomHex());
};

TEST_F(LocalOwnerRotationJournalTest, DigestIsTheLowerCaseSha256OfTheToken)
{
    EXPECT_EQ(LocalOwnerRotationJournal::digest(QStringLiteral("abc")),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

TEST_F(LocalOwnerRotationJournalTest, BeginSavesAStartedRotationAndReturnsItAgainForTheSameComputer)
{
    // Nothing stored at all reads as no pending rotation, not as a failure. A stored but empty
    // list is treated differently further down.
    EXPECT_EQ(awaitTask(journal.pending()).value(), std::nullopt);
    const auto record = begin(desk, host);
    EXPECT_EQ(record.state, State::started);
    EXPECT_EQ(record.previousTokenSHA256, LocalOwnerRotationJournal::digest(QStringLiteral("old-token")));
    EXPECT_EQ(awaitTask(journal.pending()).value(), record);

    LocalOwnerRotationJournal reopened{test::memoryStorage(stored)};
    EXPECT_EQ(begin(desk, host), record) << "the same rotation id after a restart";

    // Another computer's rotation is refused while one is started, because only one may be open.
    // The error is a variant, so the get also checks which kind it holds.
    const auto other = awaitTask(journal.begin(QUuid::createUuid(), host, revision, QStringLiteral("t")));
    ASSERT_FALSE(other);
    EXPECT_EQ(std::get<LocalJournalFailure>(other.error()), LocalJournalFailure::changed);
}

TEST_F(LocalOwnerRotationJournalTest, ARotationThatCouldNotBeSentIsNotSaved)
{
    // The host ID was made in lower case, and the same ID in upper case is not accepted.
    const auto upper = awaitTask(journal.begin(desk, host.toUpper(), revision, QStringLiteral("t")));
    ASSERT_FALSE(upper);
    EXPECT_EQ(std::get<LocalJournalFailure>(upper.error()), LocalJournalFailure::changed);
    EXPECT_FALSE(awaitTask(journal.begin(desk, host, QStringLiteral("rev"), QStringLiteral("t"))));
    // Both refusals come before the storage is touched, so a malformed rotation leaves no record
    // behind to be resent later.
    EXPECT_EQ(stored->writes, 0);
}

TEST_F(LocalOwnerRotationJournalTest, SettleMovesOnlyTheNewestStartedRotation)
{
    struct Case {
        const char* name;
        State first;
        State second;
        bool secondAccepted;
    };
    const Case cases[] = {
        {"completed twice", State::completed, State::completed, true},
        {"abandoned twice", State::abandoned, State::abandoned, true},
        {"completed, then abandoned", State::completed, State::abandoned, false},
        {"abandoned, then completed", State::abandoned, State::completed, false},
    };
    for (const Case& c : cases) {
        // Empties the storage, so that each case begins a rotation of its own.
        stored->bytes.reset();
        const auto record = begin(desk, host);
        ASSERT_TRUE(awaitTask(journal.settle(record, c.first))) << c.name;
        EXPECT_EQ(awaitTask(journal.pending()).value(), std::nullopt) << c.name;
        // Repeating the same outcome is accepted, so a settle can be sent twice. Completed
        // followed by abandoned is refused, and the record keeps the first outcome.
        EXPECT_EQ(bool(awaitTask(journal.settle(record, c.second))), c.secondAccepted) << c.name;
        EXPECT_EQ(awaitTask(journal.load())->back().state, c.first) << c.name;
    }

    stored->bytes.reset();
    auto record = begin(desk, host);
    auto stranger = record;
    // Keeps the rotation ID but changes the digest of the old key, so a match on the ID alone
    // would wrongly complete the rotation.
    stranger.previousTokenSHA256 = LocalOwnerRotationJournal::digest(QStringLiteral("another"));
    EXPECT_FALSE(awaitTask(journal.settle(stranger, State::completed)));
    // Started is not an outcome, so it cannot be settled to.
    EXPECT_FALSE(awaitTask(journal.settle(record, State::started)));
    EXPECT_EQ(awaitTask(journal.pending()).value(), record);
}

TEST_F(LocalOwnerRotationJournalTest, TheHistoryKeepsTheNewestSixtyFourAndUnreadableRecordsFail)
{
    std::vector<LocalOwnerRotationJournal::Record> all;
    for (int i = 0; i < 65; ++i) {
        all.push_back(begin(desk, host));
        // Each rotation has to be settled before the next begin, which would otherwise return the
        // same record again and leave the history at one entry.
        ASSERT_TRUE(awaitTask(journal.settle(all.back(), State::abandoned)));
    }
    const auto records = awaitTask(journal.load());
    ASSERT_EQ(records->size(), 64u);
    // Of the rotations 0 to 64 the oldest is dropped, so the list now begins with number 1.
    EXPECT_EQ(records->front().rotationID, all[1].rotationID);

    // Valid JSON whose one record has a state and nothing else. It fails as a whole instead of
    // being skipped, which would hide a rotation that may still be open.
    stored->bytes = QByteArray(R"({"schema":1,"records":[{"state":"started"}]})");
    const auto broken = awaitTask(journal.pending());
    ASSERT_FALSE(broken);
    EXPECT_EQ(std::get<LocalJournalFailure>(broken.error()), LocalJournalFailure::unavailable);
}

TEST_F(LocalOwnerRotationJournalTest, OnlyTheNewestRotationCanStillBeStarted)
{
    const auto first = begin(desk, host);
    ASSERT_TRUE(awaitTask(journal.settle(first, State::completed)));
    begin(desk, host);
    const QByteArray good = *stored->bytes;
    // The replacement below changes every occurrence, so there has to be exactly one for it to
    // reopen just the earlier rotation.
    ASSERT_EQ(good.count("\"completed\""), 1);
    // The first case leaves two started rotations, with the earlier one no longer the newest. The
    // second is a list without entries, which is refused although missing bytes are not.
    const std::vector<std::pair<const char*, QByteArray>> broken{
        {"an earlier rotation still started", QByteArray(good).replace("\"completed\"", "\"started\"")},
        {"no records", R"({"schema":1,"records":[]})"},
    };
    for (const auto& [why, bytes] : broken) {
        stored->bytes = bytes;
        const auto loaded = awaitTask(journal.pending());
        ASSERT_FALSE(loaded) << why;
        EXPECT_EQ(std::get<LocalJournalFailure>(loaded.error()), LocalJournalFailure::unavailable) << why;
    }
}

} // namespace
} // namespace pelorin
