/*
 * Runs the Secret Service store against the keyring that the test fixture provides, and checks
 * what each call reports and what is left in the keyring. Calls return tasks that are awaited one
 * by one, or started together to check their order. Two reads are compared throughout: get answers
 * none for a missing item and for a failed read alike, while readForPairing tells the two apart.
 * Items are also counted and written through the fixture, past the store, so that duplicates and
 * foreign bytes can be tested.
 */
#include "platform/secrets/SecretServiceStore.h"
#include "tests/platform/support/AwaitTask.h"
#include "tests/platform/support/PrivateSecretService.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace pelorin {
namespace {

using test::awaitTask;

class SecretServiceStoreTest : public test::SecretServiceTest {
protected:
    QString account(std::string_view purpose = "token") const { return QString::fromStdString(uniqueAccount(purpose)); }
    // Counts through the fixture rather than the store, since a read that returns one text could
    // not reveal a second item for the same account.
    int items(const SecretServiceStore& s, const QString& acct)
    {
        return secretService().itemCount(s.service().toStdString(), acct.toStdString());
    }

    SecretServiceStore store{QStringLiteral("org.pelorin.test.store")};
};

TEST_F(SecretServiceStoreTest, AnAccountNeverSetReadsAsNoneAndIsNoFailure)
{
    const QString acct = account();
    EXPECT_EQ(awaitTask(store.get(acct)), std::nullopt);
    // Two layers: the outer result says whether the read worked, the inner optional whether there
    // was an item. Here the read works and finds none.
    const auto strict = awaitTask(store.readForPairing(acct));
    ASSERT_TRUE(strict);
    EXPECT_EQ(*strict, std::nullopt);
    EXPECT_EQ(items(store, acct), 0);
}

TEST_F(SecretServiceStoreTest, SetReplacesInPlaceAndRemoveLeavesNothing)
{
    const QString acct = account();
    EXPECT_TRUE(awaitTask(store.set(QStringLiteral("first"), acct)));
    EXPECT_EQ(awaitTask(store.get(acct)), QStringLiteral("first"));
    EXPECT_TRUE(awaitTask(store.set(QStringLiteral("second"), acct)));
    EXPECT_EQ(awaitTask(store.get(acct)), QStringLiteral("second"));
    // A count of one shows that the second set replaced the item instead of adding another beside
    // it.
    EXPECT_EQ(items(store, acct), 1);

    EXPECT_TRUE(awaitTask(store.remove(acct)));
    EXPECT_EQ(awaitTask(store.get(acct)), std::nullopt);
    EXPECT_EQ(items(store, acct), 0);
    EXPECT_TRUE(awaitTask(store.remove(acct))) << "removing what is not there leaves nothing, as asked";
}

TEST_F(SecretServiceStoreTest, TextComesBackExactly)
{
    // Each text can go wrong in its own way: the empty one may be taken for none, the key sign
    // needs a surrogate pair in a QString, a decoder may swallow the leading byte-order mark, and
    // 70000 characters go past what a 16-bit length can hold. They all use one account, so each
    // also replaces the one before.
    const std::vector<QString> values = {
        QString(),
        QStringLiteral("vnt_0123456789abcdefABCDEF-_"),
        QStringLiteral("ünïcødé ✓ \U0001F511"),
        QStringLiteral("two\nlines\tand a tab"),
        QString(u'\uFEFF') + QStringLiteral("leading byte-order mark"),
        QString(70000, u'x'),
    };
    const QString acct = account();
    for (const QString& value : values) {
        EXPECT_TRUE(awaitTask(store.set(value, acct))) << value.left(40).toStdString();
        EXPECT_EQ(awaitTask(store.get(acct)), std::optional<QString>(value)) << value.left(40).toStdString();
    }
}

TEST_F(SecretServiceStoreTest, BytesThatAreNotTextAreUnreadableUntilReplaced)
{
    const QString acct = account();
    // The byte 0xff cannot occur in UTF-8. The length is given because the bytes include a zero,
    // at which a view built from the bare literal would end.
    ASSERT_TRUE(secretService().writeRawItem(store.service().toStdString(), acct.toStdString(),
                                             std::string_view("\xff\xfe\x00\x01", 4),
                                             "application/octet-stream"));
    EXPECT_EQ(awaitTask(store.get(acct)), std::nullopt);
    const auto strict = awaitTask(store.readForPairing(acct));
    ASSERT_FALSE(strict);
    EXPECT_EQ(strict.error(), SecretStoreError::unreadable);

    // An item that cannot be read can still be replaced, and in place: the count stays at one.
    EXPECT_TRUE(awaitTask(store.set(QStringLiteral("text"), acct)));
    EXPECT_EQ(awaitTask(store.get(acct)), QStringLiteral("text"));
    EXPECT_EQ(items(store, acct), 1);
}

TEST_F(SecretServiceStoreTest, TextWrittenByAnotherProgramReadsWhateverItsContentType)
{
    const QString acct = account();
    // Same content type as the undecodable item in the test above, but these bytes are valid text,
    // so the bytes decide and not the label.
    ASSERT_TRUE(secretService().writeRawItem(store.service().toStdString(), acct.toStdString(), "plain bytes",
                                             "application/octet-stream"));
    EXPECT_EQ(awaitTask(store.get(acct)), QStringLiteral("plain bytes"));
}

TEST_F(SecretServiceStoreTest, ServicesDoNotSeeEachOthersItems)
{
    // Both stores use the same account name, so the service name is all that keeps their items
    // apart. The removal through the other store must leave this one's item in place.
    SecretServiceStore other(QStringLiteral("org.pelorin.test.other"));
    const QString acct = account();
    ASSERT_TRUE(awaitTask(store.set(QStringLiteral("mine"), acct)));
    EXPECT_EQ(awaitTask(other.get(acct)), std::nullopt);
    EXPECT_TRUE(awaitTask(other.set(QStringLiteral("theirs"), acct)));
    EXPECT_TRUE(awaitTask(other.remove(acct)));
    EXPECT_EQ(awaitTask(store.get(acct)), QStringLiteral("mine"));
}

TEST_F(SecretServiceStoreTest, ALockedCollectionRefusesEverythingAndKeepsWhatItHolds)
{
    const QString acct = account();
    // Has to be stored before the lock, since a locked collection refuses new items as well as
    // changes.
    ASSERT_TRUE(awaitTask(store.set(QStringLiteral("kept"), acct)));
    ASSERT_TRUE(secretService().lockDefaultCollection());

    // get turns the refusal into none, which looks the same as a missing item; the strict read
    // below reports it as unreadable.
    EXPECT_EQ(awaitTask(store.get(acct)), std::nullopt);
    const auto strict = awaitTask(store.readForPairing(acct));
    ASSERT_FALSE(strict);
    EXPECT_EQ(strict.error(), SecretStoreError::unreadable);
    EXPECT_FALSE(awaitTask(store.set(QStringLiteral("replaced"), acct)));
    EXPECT_FALSE(awaitTask(store.set(QStringLiteral("new"), account("new"))));
    EXPECT_FALSE(awaitTask(store.remove(acct))) << "a refused deletion must not be reported as done";
    // What is not there cannot be refused.
    EXPECT_TRUE(awaitTask(store.remove(account("absent"))));

    // Reading after the unlock shows that the refused calls had no late effect: the old text is
    // still there, neither replaced nor removed.
    ASSERT_TRUE(secretService().unlockDefaultCollection());
    EXPECT_EQ(awaitTask(store.get(acct)), QStringLiteral("kept"));
    EXPECT_EQ(awaitTask(store.get(account("new"))), std::nullopt);
}

// The store keeps its way to the keyring from call to call; a keyring restarted meanwhile is
// found again at the next call, with what it holds.
TEST_F(SecretServiceStoreTest, AKeyringRestartedBetweenCallsIsFoundAgain)
{
    const QString acct = account();
    ASSERT_TRUE(awaitTask(store.set(QStringLiteral("before"), acct)));
    // This read makes the store use its connection before the restart, so the calls below start
    // from one that has gone stale.
    ASSERT_EQ(awaitTask(store.get(acct)), QStringLiteral("before"));
    ASSERT_TRUE(secretService().restartKeyring());

    // The first call after the restart must already succeed; a caller is not expected to try
    // again.
    EXPECT_EQ(awaitTask(store.get(acct)), QStringLiteral("before"));
    EXPECT_TRUE(awaitTask(store.set(QStringLiteral("after"), acct)));
    EXPECT_EQ(awaitTask(store.get(acct)), QStringLiteral("after"));
    EXPECT_EQ(items(store, acct), 1);
    EXPECT_TRUE(awaitTask(store.remove(acct)));
    EXPECT_EQ(awaitTask(store.get(acct)), std::nullopt);
}

// Reads side by side each hold a service proxy of their own: after a restart, every one of them
// finds the keyring again.
TEST_F(SecretServiceStoreTest, ReadsSideBySideFindARestartedKeyringAgain)
{
    const QString acct = account();
    ASSERT_TRUE(awaitTask(store.set(QStringLiteral("kept"), acct)));
    // Starts all twelve reads before awaiting the first, so that they overlap. Awaiting each one
    // as it is made would run them in turn and test a single connection.
    const auto readTogether = [&] {
        std::vector<QCoro::Task<std::optional<QString>>> reads;
        for (int i = 0; i < 12; ++i)
            reads.push_back(store.get(acct));
        std::vector<std::optional<QString>> seen;
        for (auto& read : reads)
            seen.push_back(awaitTask(std::move(read)));
        return seen;
    };
    const std::vector<std::optional<QString>> everyRead(12, QStringLiteral("kept"));
    // The round before the restart matters: it gets the parallel reads going against the old
    // keyring, so that the second round has stale proxies to recover from.
    ASSERT_EQ(readTogether(), everyRead);
    ASSERT_TRUE(secretService().restartKeyring());

    EXPECT_EQ(readTogether(), everyRead);
    // A write must find its way back too, not just the reads.
    EXPECT_TRUE(awaitTask(store.set(QStringLiteral("after"), acct)));
    EXPECT_EQ(awaitTask(store.get(acct)), QStringLiteral("after"));
}

TEST_F(SecretServiceStoreTest, InsertOnceKeepsTheFirstText)
{
    const QString acct = account();
    EXPECT_TRUE(awaitTask(store.insertOnce(QStringLiteral("original"), acct)));
    EXPECT_TRUE(awaitTask(store.insertOnce(QStringLiteral("original"), acct))) << "the same text again is already recorded";
    // Another text for a recorded account is refused as unavailable, and the first text stays. The
    // same text counts as success, so a caller may safely repeat an insert.
    const auto different = awaitTask(store.insertOnce(QStringLiteral("different"), acct));
    ASSERT_FALSE(different);
    EXPECT_EQ(different.error(), SecretStoreError::unavailable);
    EXPECT_EQ(awaitTask(store.get(acct)), QStringLiteral("original"));
    EXPECT_EQ(items(store, acct), 1);
}

TEST_F(SecretServiceStoreTest, InsertOnceOverAnUnreadableItemFailsAsUnreadableAndLeavesIt)
{
    const QString acct = account();
    ASSERT_TRUE(secretService().writeRawItem(store.service().toStdString(), acct.toStdString(), "\xff", "text/plain"));
    // The item there cannot be decoded, so it cannot be compared with the new text. The insert
    // reports that as unreadable and does not overwrite it, whereas a plain set would replace it.
    const auto inserted = awaitTask(store.insertOnce(QStringLiteral("record"), acct));
    ASSERT_FALSE(inserted);
    EXPECT_EQ(inserted.error(), SecretStoreError::unreadable);
    EXPECT_EQ(items(store, acct), 1);
}

TEST_F(SecretServiceStoreTest, InsertOnceInALockedCollection)
{
    const QString existing = account("existing");
    // Recorded before the lock so that the two failures can be told apart: a new account fails as
    // unavailable, an existing one as unreadable.
    ASSERT_TRUE(awaitTask(store.insertOnce(QStringLiteral("record"), existing)));
    ASSERT_TRUE(secretService().lockDefaultCollection());

    // The add itself is refused.
    const auto fresh = awaitTask(store.insertOnce(QStringLiteral("record"), account("fresh")));
    ASSERT_FALSE(fresh);
    EXPECT_EQ(fresh.error(), SecretStoreError::unavailable);
    // The record is there but cannot be read back to compare.
    const auto again = awaitTask(store.insertOnce(QStringLiteral("record"), existing));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), SecretStoreError::unreadable);
}

TEST_F(SecretServiceStoreTest, InsertsStartedTogetherRunInCallOrderAndOnlyTheFirstRecords)
{
    const QString acct = account();
    // The tasks are kept here and awaited later, so all six inserts are under way before any
    // result is looked at.
    std::vector<QCoro::Task<Expected<SecretStoreDone, SecretStoreError>>> inserts;
    for (int i = 0; i < 6; ++i)
        inserts.push_back(store.insertOnce(QStringLiteral("value %1").arg(i), acct));
    for (auto& insert : inserts)
        EXPECT_FALSE(insert.isReady()) << "the work belongs to the worker, not the calling thread";

    std::vector<bool> recorded;
    for (auto& insert : inserts)
        recorded.push_back(bool(awaitTask(std::move(insert))));
    // The texts all differ, so the first call records "value 0" and the other five find another
    // text in place. With equal texts every insert would have succeeded.
    EXPECT_EQ(recorded, (std::vector<bool>{true, false, false, false, false, false}));
    EXPECT_EQ(awaitTask(store.get(acct)), QStringLiteral("value 0"));
    EXPECT_EQ(items(store, acct), 1);
}

// Reads run side by side, yet every call, started together with the others and awaited only at
// the end, sees exactly the changes asked before it and none asked after it.
TEST_F(SecretServiceStoreTest, CallsStartedTogetherEachSeeTheChangesAskedBeforeThem)
{
    const QString acct = account();
    // Local names for the three operations, so that the sequence below can be written as a table.
    enum class Call { set, remove, get };
    struct Step {
        Call call;
        const char* text;  // what is set, or what the read must see (none for nothing)
    };
    // The table covers reads before anything is set, pairs of reads that may overlap, a removal
    // between two sets, and two sets with no read between them. After "fourth" and "fifth" the
    // reads must see "fifth": the later set wins and neither may overtake the other.
    const std::vector<Step> steps = {
        {Call::get, nullptr},  {Call::set, "first"},  {Call::get, "first"},    {Call::get, "first"},
        {Call::set, "second"}, {Call::get, "second"}, {Call::remove, nullptr}, {Call::get, nullptr},
        {Call::get, nullptr},  {Call::set, "third"},  {Call::get, "third"},    {Call::set, "fourth"},
        {Call::set, "fifth"},  {Call::get, "fifth"},  {Call::get, "fifth"},    {Call::get, "fifth"},
    };
    std::vector<QCoro::Task<bool>> changes;
    std::vector<QCoro::Task<std::optional<QString>>> reads;
    std::vector<std::optional<QString>> expected;
    for (const Step& step : steps) {
        if (step.call == Call::set)
            changes.push_back(store.set(QString::fromUtf8(step.text), acct));
        else if (step.call == Call::remove)
            changes.push_back(store.remove(acct));
        else {
            // The read and what it must see are pushed together, so one index fits both lists when
            // the results are compared.
            reads.push_back(store.get(acct));
            expected.push_back(step.text ? std::optional(QString::fromUtf8(step.text)) : std::nullopt);
        }
    }
    // Awaiting all the changes before the reads does not loosen the test: a read has to answer for
    // the moment it was asked, so the very first must still find nothing although "fifth" has been
    // written by now.
    for (auto& change : changes)
        EXPECT_TRUE(awaitTask(std::move(change)));
    for (std::size_t i = 0; i < reads.size(); ++i)
        EXPECT_EQ(awaitTask(std::move(reads[i])), expected[i]) << "read " << i;
    EXPECT_EQ(items(store, acct), 1);
}

TEST_F(SecretServiceStoreTest, ACallOutlivesTheStoreThatMadeIt)
{
    const QString acct = account();
    // Shares the service name with the fixture's store, which can therefore read the item after
    // this store is gone.
    auto shortLived = std::make_unique<SecretServiceStore>(store.service());
    auto pending = shortLived->set(QStringLiteral("written"), acct);
    // Destroys the store while its call may still be waiting. The pending task must neither be
    // cancelled nor depend on the object that started it.
    shortLived.reset();
    EXPECT_TRUE(awaitTask(std::move(pending)));
    EXPECT_EQ(awaitTask(store.get(acct)), QStringLiteral("written"));
}

TEST_F(SecretServiceStoreTest, MigratingChangesNothing)
{
    const QString acct = account();
    // Called once without an item and once with one: the first must not create an item, the second
    // must leave the text as it was.
    awaitTask(store.migrateAccessibilityIfNeeded(acct));
    EXPECT_EQ(items(store, acct), 0) << "no item is created";
    ASSERT_TRUE(awaitTask(store.set(QStringLiteral("token"), acct)));
    awaitTask(store.migrateAccessibilityIfNeeded(acct));
    EXPECT_EQ(awaitTask(store.get(acct)), QStringLiteral("token"));
}

} // namespace
} // namespace pelorin
