// Where the local-service journals keep their records: the desk's own store on a real Secret
// Service, and the in-memory store of fixture mode, which lacks the desk's add-only records.

#include "client/store/DesktopSecretStore.h"
#include "desktop/setup/DeskJournalBindings.h"
#include "desktop/setup/LocalSetupJournal.h"
#include "platform/secrets/InMemorySecretStore.h"
#include "tests/platform/support/AwaitTask.h"
#include "tests/platform/support/PrivateSecretService.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using test::awaitTask;
namespace Bindings = DeskJournalBindings;

// The alternative is checked first because std::get throws when the error holds the other type.
bool unavailable(const JournalError& error)
{
    return std::holds_alternative<LocalJournalFailure>(error)
        && std::get<LocalJournalFailure>(error) == LocalJournalFailure::unavailable;
}

TEST(DeskJournalBindingsTest, GenerationAccounts)
{
    // Generation 0 and anything below it use the bare account name; a positive one is appended, so
    // 3 ends in .3.
    EXPECT_EQ(Bindings::generationAccount(Bindings::startAccount, 0), QStringLiteral("desktop.gateway-start.v1"));
    EXPECT_EQ(Bindings::generationAccount(Bindings::startAccount, -4), QStringLiteral("desktop.gateway-start.v1"));
    EXPECT_EQ(Bindings::generationAccount(Bindings::startAccount, 3), QStringLiteral("desktop.gateway-start.v1.3"));
}

TEST(DeskJournalBindingsTest, FixtureStoreKeepsTheReplaceableJournalsButNoAddOnlyRecords)
{
    auto store = std::make_shared<InMemorySecretStore>();
    const auto setup = Bindings::setup(store);
    // No record yet is a success holding nothing, which is different from the errors that the
    // add-only journals give below.
    EXPECT_EQ(awaitTask(setup.read()).value(), std::nullopt);
    ASSERT_TRUE(awaitTask(setup.write("{}")));
    EXPECT_EQ(store->values().value(QStringLiteral("desktop.local-setup.v1")), QStringLiteral("{}"));
    ASSERT_TRUE(awaitTask(Bindings::ownerRotation(store).write("[]")));
    EXPECT_EQ(store->values().value(QStringLiteral("desktop.owner-rotation.v1")), QStringLiteral("[]"));

    const auto initialization = Bindings::initialization(store);
    const std::vector<std::pair<const char*, JournalStorage>> addOnly{
        {"start 0", Bindings::start(store, 0)},
        {"start 2", Bindings::start(store, 2)},
        {"initialization", initialization.request},
        {"confirmation", initialization.confirmation},
    };
    // Reading has to fail as well as writing. An empty result would look as if no record had been
    // made, when in fact this store cannot keep one.
    for (const auto& [name, storage] : addOnly) {
        const auto read = awaitTask(storage.read());
        ASSERT_FALSE(read) << name;
        EXPECT_TRUE(unavailable(read.error())) << name;
        const auto written = awaitTask(storage.write("x"));
        ASSERT_FALSE(written) << name;
        EXPECT_TRUE(unavailable(written.error())) << name;
    }
    // Only the setup and rotation records are there, so none of the four refused writes left
    // anything behind under another name.
    EXPECT_EQ(store->values().size(), 2);
}

class DeskJournalBindingsOnSecretServiceTest : public test::SecretServiceTest {
protected:
    void SetUp() override
    {
        // The base class goes first because the removals below already talk to the secret service.
        SecretServiceTest::SetUp();
        for (const QLatin1StringView account :
             {Bindings::setupAccount, Bindings::startAccount, Bindings::initializeAccount,
              Bindings::initializeConfirmedAccount})
            awaitTask(desk->remove(QString(account)));
        // Generation 3 has an account of its own, which the loop does not cover. The results of
        // the removals are ignored, since a record may well not exist.
        awaitTask(desk->remove(Bindings::generationAccount(Bindings::startAccount, 3)));
    }

    std::shared_ptr<DesktopSecretStore> desk = std::make_shared<DesktopSecretStore>();
};

TEST_F(DeskJournalBindingsOnSecretServiceTest, TheSetupJournalLivesInTheDeskService)
{
    LocalSetupJournal journal(Bindings::setup(desk));
    EXPECT_TRUE(awaitTask(journal.load())->records.empty());
    const CompanionInspection inspection{2, "3f2a8a4e-54c1-4f0e-9a55-5f3b8d2c1e77", std::string(64, 'a'), std::nullopt};
    const auto begun = awaitTask(journal.begin(inspection));
    ASSERT_TRUE(begun);
    EXPECT_EQ(secretService().itemCount(DesktopSecretStore::serviceName.toString().toStdString(),
                                        "desktop.local-setup.v1"),
              1);
    // A second journal over the same store has nothing in memory, so the record it finds must have
    // come from the secret service.
    EXPECT_EQ(awaitTask(LocalSetupJournal(Bindings::setup(desk)).load())->records.back(), *begun);
}

// Writing the same text again succeeds, which lets a caller repeat a write whose outcome it did
// not learn. Different text is refused and the first stays. Generation 3 is still empty after
// generation 0 was written, so each has its own record.
TEST_F(DeskJournalBindingsOnSecretServiceTest, StartRecordsAreAddOnlyPerGeneration)
{
    const auto zero = Bindings::start(desk, 0);
    const auto three = Bindings::start(desk, 3);
    ASSERT_TRUE(awaitTask(zero.write("first")));
    EXPECT_TRUE(awaitTask(zero.write("first"))) << "the same text again counts as written";
    EXPECT_FALSE(awaitTask(zero.write("second")));
    EXPECT_EQ(awaitTask(zero.read()).value(), QByteArray("first"));
    EXPECT_EQ(awaitTask(three.read()).value(), std::nullopt);
    ASSERT_TRUE(awaitTask(three.write("third")));
    // Read past the binding, by the full account name, to show where the record really lies.
    EXPECT_EQ(awaitTask(desk->pairingRecord(QStringLiteral("desktop.gateway-start.v1.3"))).value(),
              QStringLiteral("third"));
}

// The two halves follow opposite rules: a second request is refused and the first stays, while a
// second confirmation takes the place of the first.
TEST_F(DeskJournalBindingsOnSecretServiceTest, InitializationRequestStaysAndItsConfirmationIsReplaced)
{
    const auto initialization = Bindings::initialization(desk);
    ASSERT_TRUE(awaitTask(initialization.request.write("request")));
    EXPECT_FALSE(awaitTask(initialization.request.write("another")));
    ASSERT_TRUE(awaitTask(initialization.confirmation.write("one")));
    ASSERT_TRUE(awaitTask(initialization.confirmation.write("two")));
    EXPECT_EQ(awaitTask(initialization.confirmation.read()).value(), QByteArray("two"));
    EXPECT_EQ(awaitTask(initialization.request.read()).value(), QByteArray("request"));
}

TEST_F(DeskJournalBindingsOnSecretServiceTest, BytesThatAreNotUtf8AreKeptWithReplacementCharacters)
{
    const auto setup = Bindings::setup(desk);
    // The byte ff is never valid in UTF-8 and comes back as the replacement character, ef bf bd,
    // so 3 bytes go in and 5 come out. The literals are split because b is a hexadecimal digit and
    // would otherwise be read as part of the escape.
    ASSERT_TRUE(awaitTask(setup.write(QByteArray("a\xff" "b"))));
    EXPECT_EQ(awaitTask(setup.read()).value(), QByteArray("a\xef\xbf\xbd" "b"));
}

TEST_F(DeskJournalBindingsOnSecretServiceTest, ALockedStoreIsAnErrorNotAMissingRecord)
{
    ASSERT_TRUE(awaitTask(Bindings::setup(desk).write("{}")));
    ASSERT_TRUE(secretService().lockDefaultCollection());
    // The record exists but cannot be read while the collection is locked. If this gave an empty
    // success, a caller would take the journal for one never written.
    const auto read = awaitTask(Bindings::setup(desk).read());
    ASSERT_FALSE(read);
    EXPECT_EQ(std::get<SecretStoreError>(read.error()), SecretStoreError::unreadable);
}

} // namespace
} // namespace pelorin
