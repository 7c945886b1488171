// The token store and the desk secret store against a real Secret Service on a private bus.

#include "client/store/DesktopSecretStore.h"
#include "client/store/HostStore.h"
#include "client/store/KeychainStore.h"
#include "platform/preferences/InMemoryPreferencesStore.h"
#include "platform/secrets/InMemorySecretStore.h"
#include "tests/platform/support/AwaitTask.h"
#include "tests/platform/support/PrivateSecretService.h"
#include "tests/platform/support/QtPrinters.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using test::awaitTask;

// Both stores work on the fixture's one service and differ by their service() name, so the same
// account can hold a separate item in each. Tests lock the default collection to have an operation
// refused, and unlock it before they check what is really stored.
class SecretStoresOnSecretServiceTest : public test::SecretServiceTest {
protected:
    // Counts the items under the store's service and this account. A read alone could not show
    // that a second write left a duplicate behind; a count of 1 does.
    int items(const SecretServiceStore& store, const QString& account)
    {
        return secretService().itemCount(store.service().toStdString(), account.toStdString());
    }
    // The new id on each call gives the host a token account of its own, so tokens left by another
    // test cannot be mistaken for this one's.
    Host freshHost(const QString& name) const
    {
        return Host{QUuid::createUuid(), name, QStringLiteral("https://") + name + QStringLiteral(".example:8443")};
    }

    KeychainStore tokens;
    DesktopSecretStore desk;
};

TEST_F(SecretStoresOnSecretServiceTest, SavedComputersKeepTheirTokensInTheStoreTheyAreGiven)
{
    InMemoryPreferencesStore preferences;
    HostStore onDesk(preferences, desk);
    const Host studio = freshHost(QStringLiteral("studio"));
    const QString account = HostStore::tokenAccount(studio.id);
    // Holds only if no letter of the account is lower case, so code that builds the account from
    // an id must keep the upper-case spelling to find the same item.
    ASSERT_EQ(account, account.toUpper());

    ASSERT_TRUE(awaitTask(onDesk.add(studio, QStringLiteral("token-1"))));
    EXPECT_EQ(awaitTask(desk.get(account)), QStringLiteral("token-1"));
    EXPECT_EQ(awaitTask(tokens.get(account)), std::nullopt) << "the two services keep separate items";

    ASSERT_TRUE(awaitTask(onDesk.update(studio, QStringLiteral("token-2"))));
    EXPECT_EQ(awaitTask(desk.get(account)), QStringLiteral("token-2"));
    EXPECT_EQ(items(desk, account), 1);

    // Separate preferences let the same studio be added as a new host. Its account is then the
    // same in both services, so a shared item would show up as token-2 being overwritten.
    InMemoryPreferencesStore otherPreferences;
    HostStore onTokens(otherPreferences, tokens);
    ASSERT_TRUE(awaitTask(onTokens.add(studio, QStringLiteral("client-token"))));
    EXPECT_EQ(awaitTask(tokens.get(account)), QStringLiteral("client-token"));
    EXPECT_EQ(awaitTask(desk.get(account)), QStringLiteral("token-2"));

    ASSERT_TRUE(secretService().lockDefaultCollection());
    EXPECT_FALSE(awaitTask(onDesk.update(studio, QStringLiteral("token-3"))));
    // Two saves went through on onDesk, the add and the first update. The third attempt must leave
    // the revision at 2, and the check after the unlock shows that the old token stayed as well.
    EXPECT_EQ(onDesk.connectionRevision(), 2) << "a refused token saves nothing";
    ASSERT_TRUE(secretService().unlockDefaultCollection());
    EXPECT_EQ(awaitTask(desk.get(account)), QStringLiteral("token-2"));
}

TEST_F(SecretStoresOnSecretServiceTest, OnlyTheDeskPairingReadTellsAnUnreadableRecordFromAMissingOne)
{
    const QString missing = QString::fromStdString(uniqueAccount("missing"));
    const QString garbled = QString::fromStdString(uniqueAccount("garbled"));
    // The raw write goes around the stores' own set(), which puts a record in each service that
    // exists but cannot be read as text.
    for (const SecretServiceStore* store : {static_cast<SecretServiceStore*>(&desk), static_cast<SecretServiceStore*>(&tokens)})
        ASSERT_TRUE(secretService().writeRawItem(store->service().toStdString(), garbled.toStdString(), "\xC3\x28",
                                                 "text/plain"));

    // The answer has two layers: an error means the record could not be read, while success with
    // an empty optional means there is none. Testing only the outer layer would take a missing
    // record for a found one.
    const auto none = awaitTask(desk.pairingRecord(missing));
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, std::nullopt);
    const auto unreadable = awaitTask(desk.pairingRecord(garbled));
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error(), SecretStoreError::unreadable);
    // get() has no room for the difference: an unreadable record and a missing one both come back
    // as nullopt.
    EXPECT_EQ(awaitTask(desk.get(garbled)), std::nullopt);
    const auto forgiving = awaitTask(desk.readForPairing(garbled));
    ASSERT_TRUE(forgiving) << "the desk store answers readForPairing as get";
    EXPECT_EQ(*forgiving, std::nullopt);

    // The same call on the same kind of record ends differently by store: success with nothing
    // from the desk store, an error from the token store. Code that calls readForPairing must be
    // ready for both.
    const auto strict = awaitTask(tokens.readForPairing(garbled));
    ASSERT_FALSE(strict) << "the token store reports an unreadable token";
    EXPECT_EQ(strict.error(), SecretStoreError::unreadable);
    EXPECT_EQ(awaitTask(tokens.get(garbled)), std::nullopt);
}

TEST_F(SecretStoresOnSecretServiceTest, PairingRecordsRoundTripAndRemoveVerifiably)
{
    const QString record = QStringLiteral(R"({"hostID":"gw-1","code":"c","expiresAt":"2026-01-01T00:00:00Z"})");
    const QString account = DesktopSecretStore::pendingPairingAccount;
    // The account is a fixed constant, not a unique one, so anything already stored under it is
    // cleared before the round trip.
    ASSERT_TRUE(awaitTask(desk.remove(account)));
    ASSERT_TRUE(awaitTask(desk.set(record, account)));
    const auto read = awaitTask(desk.pairingRecord(account));
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, record);

    ASSERT_TRUE(secretService().lockDefaultCollection());
    EXPECT_FALSE(awaitTask(desk.remove(account))) << "a refused deletion must not be reported as done";
    // A locked record reports unreadable, just as a garbled one does, so this error does not prove
    // that the content is damaged. What matters is that it is not reported as missing.
    const auto locked = awaitTask(desk.pairingRecord(account));
    ASSERT_FALSE(locked);
    EXPECT_EQ(locked.error(), SecretStoreError::unreadable);
    EXPECT_EQ(awaitTask(desk.get(account)), std::nullopt);
    ASSERT_TRUE(secretService().unlockDefaultCollection());

    ASSERT_TRUE(awaitTask(desk.remove(account)));
    // Success with an empty optional is the proof of removal; the locked read above gave an error
    // instead, which proves nothing about the record.
    const auto gone = awaitTask(desk.pairingRecord(account));
    ASSERT_TRUE(gone);
    EXPECT_EQ(*gone, std::nullopt);
}

TEST_F(SecretStoresOnSecretServiceTest, AddOnlyRecordsKeepTheirFirstText)
{
    for (const QString& account : {QString(DesktopSecretStore::gatewayInitializeAccount),
                                   QString(DesktopSecretStore::gatewayStartAccount)})
        ASSERT_TRUE(awaitTask(desk.remove(account)));

    EXPECT_TRUE(awaitTask(desk.insertOriginalInitialization(QStringLiteral("init-1"))));
    // Inserting the same text again succeeds, so a caller may repeat an insert whose outcome it
    // did not learn. Only a different text is refused.
    EXPECT_TRUE(awaitTask(desk.insertOriginalInitialization(QStringLiteral("init-1"))));
    const auto replaced = awaitTask(desk.insertOriginalInitialization(QStringLiteral("init-2")));
    ASSERT_FALSE(replaced);
    // A conflict gives the same error as the locked collection further down, so the code alone
    // does not tell a caller which of the two happened.
    EXPECT_EQ(replaced.error(), SecretStoreError::unavailable);
    EXPECT_EQ(awaitTask(desk.get(DesktopSecretStore::gatewayInitializeAccount)), QStringLiteral("init-1"));
    EXPECT_EQ(items(desk, DesktopSecretStore::gatewayInitializeAccount), 1);

    EXPECT_TRUE(awaitTask(desk.insertOriginalStart(QStringLiteral("start-0"))));
    EXPECT_EQ(awaitTask(desk.get(DesktopSecretStore::gatewayStartAccount)), QStringLiteral("start-0"));

    const QString stop = QString::fromStdString(uniqueAccount("desktop.gateway-stop.v1.3"));
    // The text comes first and the account second. Both are QStrings, so swapped arguments would
    // still compile.
    EXPECT_TRUE(awaitTask(desk.insertOriginalLifecycleRecord(QStringLiteral("stop-3"), stop)));
    EXPECT_FALSE(awaitTask(desk.insertOriginalLifecycleRecord(QStringLiteral("stop-other"), stop)));
    EXPECT_EQ(awaitTask(desk.get(stop)), QStringLiteral("stop-3"));

    ASSERT_TRUE(secretService().lockDefaultCollection());
    const QString fresh = QString::fromStdString(uniqueAccount("fresh"));
    // The account is new, so no earlier text can be the cause of this refusal: it comes from the
    // lock. The read after the unlock shows that nothing was written.
    const auto refused = awaitTask(desk.insertOriginalLifecycleRecord(QStringLiteral("x"), fresh));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), SecretStoreError::unavailable);
    ASSERT_TRUE(secretService().unlockDefaultCollection());
    EXPECT_EQ(awaitTask(desk.get(fresh)), std::nullopt);
}

// Needs no fixture: it looks only at the types, the service names and a built account name, and
// never reads or writes a secret.
TEST(DesktopSecretStoreTest, OffersItsCapabilitiesAndOnlyIt)
{
    DesktopSecretStore desk;
    KeychainStore tokens;
    InMemorySecretStore memory;
    // Going through the base pointer makes each dynamic_cast ask the object's runtime type, as
    // code that holds just a SecretStore would have to.
    SecretStore* deskStore = &desk;
    EXPECT_NE(dynamic_cast<DesktopPairingReading*>(deskStore), nullptr);
    EXPECT_NE(dynamic_cast<DesktopOriginalInitializationPersisting*>(deskStore), nullptr);
    EXPECT_NE(dynamic_cast<DesktopOriginalStartPersisting*>(deskStore), nullptr);
    EXPECT_NE(dynamic_cast<DesktopOriginalLifecycleRecordPersisting*>(deskStore), nullptr);
    EXPECT_NE(dynamic_cast<DesktopInitializationConfirmationPersisting*>(deskStore), nullptr);
    for (SecretStore* other : {static_cast<SecretStore*>(&tokens), static_cast<SecretStore*>(&memory)}) {
        EXPECT_EQ(dynamic_cast<DesktopPairingReading*>(other), nullptr);
        EXPECT_EQ(dynamic_cast<DesktopOriginalLifecycleRecordPersisting*>(other), nullptr);
    }
    // Items are looked up by service and account, so a changed name here would leave secrets that
    // are already stored out of reach.
    EXPECT_EQ(desk.service(), QStringLiteral("com.lindqvale.vantra.desktop.token"));
    EXPECT_EQ(tokens.service(), QStringLiteral("com.lindqvale.vantra.token"));
    // The id goes in with lower-case letters and comes out in upper case, the same spelling rule
    // that token accounts follow.
    EXPECT_EQ(DesktopSecretStore::connectionRecoveryAccount(
                  QUuid::fromString(QLatin1StringView("2f1c0b6e-9a3d-4c55-8e21-7d0a5b9c1e42"))),
              QStringLiteral("desktop.connection-recovery.2F1C0B6E-9A3D-4C55-8E21-7D0A5B9C1E42"));
}

} // namespace
} // namespace pelorin
