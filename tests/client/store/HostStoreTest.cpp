/*
 * Runs HostStore over in-memory preferences and secrets and checks what it reads when built, what
 * add, update and select save, and how the list, selection, revision and known tokens move
 * together. Small secret-store doubles refuse, record or hold calls, so a test can act between a
 * request and its answer, even destroying the store there. The preferences and secrets are
 * declared ahead of the store in each test, so they are still alive when it is destroyed.
 */
#include "client/store/HostStore.h"
#include "platform/preferences/InMemoryPreferencesStore.h"
#include "platform/secrets/InMemorySecretStore.h"
#include "tests/platform/support/AwaitTask.h"
#include "tests/platform/support/QtPrinters.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QJsonArray>
#include <QJsonObject>
#include <QPromise>

#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace pelorin {

// GoogleTest finds this by argument-dependent lookup, so it stays outside the unnamed namespace
// below; without it a failed comparison would not show the host's fields.
void PrintTo(const Host& h, std::ostream* out)
{
    *out << "{" << upperUuidText(h.id).toStdString() << ", " << h.name.toStdString() << ", " << h.baseURL.toStdString()
         << "}";
}

namespace {

using test::awaitTask;

// Kept in upper case because tests compare these directly with saved ids, with upperUuidText
// results and with the account names in the secret store.
const QString idA = QStringLiteral("0A2B3C4D-0000-4000-8000-00000000000A");
const QString idB = QStringLiteral("0A2B3C4D-0000-4000-8000-00000000000B");
const QString idC = QStringLiteral("0A2B3C4D-0000-4000-8000-00000000000C");

// The id must be valid UUID text, as the parsed result is dereferenced unchecked. The address is
// built from the name, so two hosts with one id and different names also differ in baseURL.
Host host(const QString& id, const QString& name = QStringLiteral("Studio"))
{
    return Host{*uuidFromText(id), name, QStringLiteral("https://") + name.toLower() + QStringLiteral(".example:8443")};
}

// The saved form is spelled out by hand here, so a change to the keys or the id format that
// HostStore writes makes the comparisons fail.
QJsonObject saved(const Host& h)
{
    return QJsonObject{{"id", upperUuidText(h.id)}, {"name", h.name}, {"baseURL", h.baseURL}};
}

// Keeps the order given, which matters because JSON arrays compare entry by entry.
QJsonArray savedList(std::initializer_list<Host> hosts)
{
    QJsonArray list;
    for (const Host& h : hosts)
        list.append(saved(h));
    return list;
}

class CountingPreferences : public InMemoryPreferencesStore {
public:
    using InMemoryPreferencesStore::InMemoryPreferencesStore;
    // Counts the call before passing it on, so a write of an unchanged value counts too, and a
    // total of zero means that no write was even tried.
    bool setValue(const QString& key, const QJsonValue& value) override
    {
        ++writes;
        return InMemoryPreferencesStore::setValue(key, value);
    }
    bool remove(const QString& key) override
    {
        ++writes;
        return InMemoryPreferencesStore::remove(key);
    }
    int writes = 0;
};

class RefusingSecretStore : public InMemorySecretStore {
public:
    // Refuses without suspending or storing, while reads still go to the base class and find
    // nothing new.
    QCoro::Task<bool> set(QString, QString) override { co_return false; }
};

class MigrationRecordingStore : public InMemorySecretStore {
public:
    // Notes the accounts in the order asked, so a test can check the sequence as well as the set.
    QCoro::Task<> migrateAccessibilityIfNeeded(QString account) override
    {
        migrated.push_back(account);
        co_return;
    }
    std::vector<QString> migrated;
};

// Holds every write until the test answers it, to stand for a slow secret service.
class HeldSecretStore : public InMemorySecretStore {
public:
    // The arguments are taken by value because the coroutine needs them after the wait, when the
    // caller's strings may be gone. The token reaches the base store only after a true answer, so
    // until then a read finds the earlier state.
    QCoro::Task<bool> set(QString value, QString account) override
    {
        // Shared between the queue and this coroutine, so taking it off the queue does not end the
        // promise being waited on.
        auto answer = std::make_shared<QPromise<bool>>();
        answer->start();
        held.push_back(answer);
        const bool stored = co_await answer->future();
        if (stored)
            co_await InMemorySecretStore::set(value, account);
        co_return stored;
    }
    // Answers the oldest write, and needs one to be held. The entry leaves the queue first, so
    // whatever the answer wakes sees only the writes still waiting.
    void answerNext(bool stored)
    {
        auto answer = held.front();
        held.pop_front();
        answer->addResult(stored);
        answer->finish();
    }
    std::deque<std::shared_ptr<QPromise<bool>>> held;
};

struct Observed {
    int changes = 0;
    // Revisions start at 0, so -1 shows that no signal has arrived.
    qint64 revisionSeen = -1;
    size_t hostsSeen = 0;
};

// Reads the store inside the slot, so the record shows what a listener finds at the moment of the
// signal; values set only after the signal would show up as old ones. Each signal overwrites the
// last one's values, and only the count adds up.
Observed* observe(HostStore& store)
{
    auto* seen = new Observed;
    QObject::connect(&store, &HostStore::changed, &store, [seen, &store] {
        ++seen->changes;
        seen->revisionSeen = store.connectionRevision();
        seen->hostsSeen = store.hosts().size();
    });
    // The record lives exactly as long as the store, so the returned pointer must not be read once
    // the store is destroyed.
    QObject::connect(&store, &QObject::destroyed, [seen] { delete seen; });
    return seen;
}

TEST(HostStoreTest, ConstructionReadsTheListAndCorrectsAStaleSelectionInMemoryOnly)
{
    // Here selectedId is the stored choice, which may be none, and selectedHostId is the computer
    // actually in use. With A and B saved, a choice of C becomes A in both; the text "studio"
    // leaves no choice, yet A is still in use. With nothing saved the demo host stands in.
    struct Case {
        const char* name;
        QJsonObject defaults;
        size_t hosts;
        std::optional<QString> selectedId;
        QString selectedHostId;
    };
    const QString demoId = upperUuidText(Host::demo().id);
    const QJsonArray ab = savedList({host(idA, "A"), host(idB, "B")});
    const std::vector<Case> cases = {
        {"nothing saved", {}, 0, std::nullopt, demoId},
        {"saved, nothing selected", {{"vantra.hosts", ab}}, 2, std::nullopt, idA},
        {"selected, written in lower case", {{"vantra.hosts", ab}, {"vantra.selectedHostId", idB.toLower()}}, 2, idB, idB},
        {"selection not saved", {{"vantra.hosts", ab}, {"vantra.selectedHostId", idC}}, 2, idA, idA},
        {"selection with nothing saved", {{"vantra.selectedHostId", idC}}, 0, std::nullopt, demoId},
        {"selection not a UUID", {{"vantra.hosts", ab}, {"vantra.selectedHostId", "studio"}}, 2, std::nullopt, idA},
        {"selection not text", {{"vantra.hosts", ab}, {"vantra.selectedHostId", 7}}, 2, std::nullopt, idA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject defaults = c.defaults;
        // Marked as migrated beforehand, because the migration would otherwise save its flag and
        // the count of writes could not stay at zero.
        defaults.insert(HostStore::accessibilityMigratedKey, true);
        CountingPreferences preferences(defaults);
        InMemorySecretStore secrets;
        HostStore store(preferences, secrets);

        EXPECT_EQ(store.hosts().size(), c.hosts);
        EXPECT_EQ(store.selectedHostId().has_value(), c.selectedId.has_value());
        // The check above does not stop the test, so both optionals are tested before they are
        // dereferenced.
        if (c.selectedId && store.selectedHostId()) {
            EXPECT_EQ(upperUuidText(*store.selectedHostId()), *c.selectedId);
        }
        EXPECT_EQ(upperUuidText(store.selectedHost().id), c.selectedHostId);
        EXPECT_EQ(store.connectionRevision(), 0);
        EXPECT_EQ(preferences.writes, 0) << "building the store writes nothing";
        // In the stale case the preferences still name C although the store already answers A.
        EXPECT_EQ(preferences.values(), defaults);
    }
}

TEST(HostStoreTest, AnUnreadableListReadsAsEmptyAndStaysUntilTheNextChange)
{
    const QJsonObject good = saved(host(idA));
    QJsonObject badId = good;
    badId.insert("id", "A");
    QJsonObject noName = good;
    noName.remove("name");
    // One bad entry voids the list: a good A next to an entry whose id is "A" reads as no
    // computers, not as one.
    const std::vector<std::pair<const char*, QJsonValue>> cases = {
        {"the list as text", QString::fromUtf8(QJsonDocument(savedList({host(idA)})).toJson())},
        {"an object", good},
        {"a bad id among good ones", QJsonArray{good, badId}},
        {"a missing name", QJsonArray{noName}},
        {"a null entry", QJsonArray{good, QJsonValue::Null}},
    };
    for (const auto& [name, value] : cases) {
        SCOPED_TRACE(name);
        InMemoryPreferencesStore preferences(QJsonObject{{"vantra.hosts", value}});
        InMemorySecretStore secrets;
        HostStore store(preferences, secrets);
        EXPECT_TRUE(store.hosts().empty());
        EXPECT_TRUE(HostStore::storedHosts(preferences).empty());
        EXPECT_EQ(preferences.value(HostStore::hostsKey), value);

        ASSERT_TRUE(awaitTask(store.add(host(idB), std::nullopt)));
        // The new list is B alone; nothing is rescued from the value that could not be read, not
        // even its good entries.
        EXPECT_EQ(preferences.value(HostStore::hostsKey), QJsonValue(savedList({host(idB)})));
    }
}

TEST(HostStoreTest, AddStoresTheTokenFirstAndCountsAfterSaving)
{
    InMemoryPreferencesStore preferences;
    InMemorySecretStore secrets;
    HostStore store(preferences, secrets);
    Observed* seen = observe(store);

    const Host studio = host(idA);
    ASSERT_TRUE(awaitTask(store.add(studio, QStringLiteral("token-a"))));
    EXPECT_EQ(secrets.values(), (QHash<QString, QString>{{idA, QStringLiteral("token-a")}}));
    EXPECT_EQ(store.hosts(), std::vector<Host>{studio});
    EXPECT_EQ(store.selectedHostId(), studio.id) << "an empty selection takes the added computer";
    EXPECT_EQ(store.connectionRevision(), 1);
    EXPECT_EQ(preferences.value(HostStore::hostsKey), QJsonValue(savedList({studio})));
    EXPECT_EQ(preferences.value(HostStore::selectedHostKey), QJsonValue(idA));
    EXPECT_EQ(seen->changes, 1);
    // Revision 1 and one host seen from within the signal show that both were updated before it
    // was sent.
    EXPECT_EQ(seen->revisionSeen, 1);
    EXPECT_EQ(seen->hostsSeen, 1u);

    ASSERT_TRUE(awaitTask(store.add(host(idB, "Mini"), QString())));
    // QString() fills the optional, unlike std::nullopt, so a token is stored. The "unset"
    // fallback tells a stored empty token from a missing one.
    EXPECT_EQ(secrets.values().value(idB, QStringLiteral("unset")), QString()) << "an empty token is a token";
    EXPECT_EQ(store.selectedHostId(), studio.id) << "a selection is kept";
    ASSERT_TRUE(awaitTask(store.add(host(idC, "Air"), std::nullopt)));
    EXPECT_FALSE(secrets.values().contains(idC));
    // Three adds give 3: each counts, with or without a token.
    EXPECT_EQ(store.connectionRevision(), 3);
}

TEST(HostStoreTest, AddFillsASelectionLeftEmptyWithComputersSaved)
{
    InMemoryPreferencesStore preferences(QJsonObject{{"vantra.hosts", savedList({host(idA)})}});
    InMemorySecretStore secrets;
    HostStore store(preferences, secrets);
    // With A saved but never chosen, selectedHost would fall back to A while the choice itself
    // stays empty; the add then chooses B, the computer added, rather than the first in the list.
    ASSERT_FALSE(store.selectedHostId());
    ASSERT_TRUE(awaitTask(store.add(host(idB), std::nullopt)));
    EXPECT_EQ(store.selectedHostId(), host(idB).id);
}

TEST(HostStoreTest, ARefusedTokenChangesNothing)
{
    const QJsonObject defaults{{"vantra.hosts", savedList({host(idA)})},
                               {"vantra.selectedHostId", idA},
                               {"vantra.keychainAccessibilityMigrated.v1", true}};
    CountingPreferences preferences(defaults);
    RefusingSecretStore secrets;
    HostStore store(preferences, secrets);
    Observed* seen = observe(store);

    EXPECT_FALSE(awaitTask(store.add(host(idB), QStringLiteral("token"))));
    // The update carries a new name as well as a token. Once the token is refused the rename must
    // be dropped too, so A keeps its old name.
    EXPECT_FALSE(awaitTask(store.update(host(idA, "Renamed"), QStringLiteral("token"))));
    EXPECT_EQ(store.hosts(), std::vector<Host>{host(idA)});
    EXPECT_EQ(store.selectedHostId(), host(idA).id);
    EXPECT_EQ(store.connectionRevision(), 0);
    EXPECT_EQ(preferences.writes, 0);
    EXPECT_EQ(seen->changes, 0);
}

TEST(HostStoreTest, AddingAnIdAlreadySavedReplacesThatEntryInsteadOfSavingItTwice)
{
    InMemoryPreferencesStore preferences(
        QJsonObject{{"vantra.hosts", savedList({host(idA, "Old"), host(idB, "Mini")})}, {"vantra.selectedHostId", idB}});
    InMemorySecretStore secrets;
    HostStore store(preferences, secrets);

    // An add with a known id acts like an update: "New" takes the place of "Old" ahead of "Mini",
    // B stays selected, and the revision rises by one.
    ASSERT_TRUE(awaitTask(store.add(host(idA, "New"), QStringLiteral("token"))));
    EXPECT_EQ(store.hosts(), (std::vector<Host>{host(idA, "New"), host(idB, "Mini")}));
    EXPECT_EQ(HostStore::storedHosts(preferences), store.hosts());
    EXPECT_EQ(store.selectedHostId(), host(idB).id);
    EXPECT_EQ(store.connectionRevision(), 1);
}

TEST(HostStoreTest, UpdateReplacesInPlaceAndLeavesTheSelection)
{
    InMemoryPreferencesStore preferences(
        QJsonObject{{"vantra.hosts", savedList({host(idA, "A"), host(idB, "B")})}, {"vantra.selectedHostId", idA}});
    InMemorySecretStore secrets;
    HostStore store(preferences, secrets);

    // Name and address both change under B's id, and A is the one selected, so an update that
    // moved the selection to the edited computer would be caught.
    const Host moved{host(idB).id, QStringLiteral("B2"), QStringLiteral("https://b2.example:9443")};
    ASSERT_TRUE(awaitTask(store.update(moved, QStringLiteral("token-b"))));
    EXPECT_EQ(store.hosts(), (std::vector<Host>{host(idA, "A"), moved}));
    EXPECT_EQ(store.selectedHostId(), host(idA).id);
    EXPECT_EQ(secrets.values().value(idB), QStringLiteral("token-b"));
    EXPECT_EQ(store.connectionRevision(), 1);
    EXPECT_EQ(HostStore::storedHosts(preferences), store.hosts());
}

TEST(HostStoreTest, UpdateOfAComputerNotSavedStoresNoToken)
{
    InMemoryPreferencesStore preferences(QJsonObject{{"vantra.hosts", savedList({host(idA)})}});
    InMemorySecretStore secrets;
    HostStore store(preferences, secrets);
    EXPECT_FALSE(awaitTask(store.update(host(idC), QStringLiteral("token"))));
    // This store accepts tokens, so its being empty shows that the unknown id was turned down
    // before any token was written. Otherwise a token would remain for a computer that is not in
    // the list.
    EXPECT_TRUE(secrets.values().isEmpty());
    EXPECT_EQ(store.connectionRevision(), 0);
}

TEST(HostStoreTest, SelectWritesAndCountsOnlyAChange)
{
    CountingPreferences preferences(QJsonObject{{"vantra.hosts", savedList({host(idA, "A"), host(idB, "B")})},
                                                {"vantra.selectedHostId", idA},
                                                {"vantra.keychainAccessibilityMigrated.v1", true}});
    InMemorySecretStore secrets;
    HostStore store(preferences, secrets);
    Observed* seen = observe(store);

    // Selecting the computer already chosen must stop early, with no write, no new revision and no
    // signal.
    store.select(host(idA, "A"));
    EXPECT_EQ(preferences.writes, 0);
    EXPECT_EQ(store.connectionRevision(), 0);
    EXPECT_EQ(seen->changes, 0);

    store.select(host(idB, "B"));
    EXPECT_EQ(preferences.writes, 2) << "the list, then the selection";
    EXPECT_EQ(preferences.value(HostStore::selectedHostKey), QJsonValue(idB));
    EXPECT_EQ(store.connectionRevision(), 1);
    EXPECT_EQ(seen->changes, 1);

    // Select takes an id that is not in the list and keeps it, unlike construction, which corrects
    // such a choice. Only selectedHost falls back.
    store.select(host(idC, "C"));
    EXPECT_EQ(store.selectedHostId(), host(idC).id);
    EXPECT_EQ(store.selectedHost(), host(idA, "A")) << "a computer that is not saved falls back to the first";
}

TEST(HostStoreTest, TheTokenMigrationRunsOncePerPreferences)
{
    InMemoryPreferencesStore preferences(QJsonObject{{"vantra.hosts", savedList({host(idB), host(idA)})}});
    {
        // The scope ends the first store, so the next one starts from the same preferences as
        // after a restart.
        MigrationRecordingStore secrets;
        HostStore store(preferences, secrets);
        // The accounts follow the saved order, B before A, and are complete as soon as the
        // constructor returns.
        EXPECT_EQ(secrets.migrated, (std::vector<QString>{idB, idA}));
        EXPECT_TRUE(preferences.flag(HostStore::accessibilityMigratedKey));
    }
    MigrationRecordingStore secrets;
    HostStore again(preferences, secrets);
    EXPECT_TRUE(secrets.migrated.empty());

    InMemoryPreferencesStore empty;
    HostStore none(empty, secrets);
    EXPECT_TRUE(empty.flag(HostStore::accessibilityMigratedKey)) << "marked also when nothing is saved";
}

TEST(HostStoreTest, AStoreGoneWhileItsTokenIsBeingWrittenTouchesNothingAfterwards)
{
    CountingPreferences preferences(QJsonObject{{"vantra.keychainAccessibilityMigrated.v1", true}});
    HeldSecretStore secrets;
    auto store = std::make_unique<HostStore>(preferences, secrets);
    auto adding = store->add(host(idA), QStringLiteral("token"));
    // The add has already run up to its token write by the time it returns, so the store can be
    // destroyed in the middle of it.
    ASSERT_EQ(secrets.held.size(), 1u);
    store.reset();

    secrets.answerNext(true);
    // The secret store accepted the token, yet the add reports false, because the list was never
    // saved.
    EXPECT_FALSE(awaitTask(std::move(adding)));
    EXPECT_EQ(preferences.writes, 0);
}

TEST(HostStoreTest, TwoAddsOfOneComputerWaitingTogetherSaveOneEntry)
{
    InMemoryPreferencesStore preferences;
    HeldSecretStore secrets;
    HostStore store(preferences, secrets);
    // Both adds are waiting before either has saved, so the list holds no A when they are called.
    // Looking for a duplicate only before the wait would save two entries; it has to be done after
    // it.
    auto first = store.add(host(idA, "First"), QStringLiteral("one"));
    auto second = store.add(host(idA, "Second"), QStringLiteral("two"));
    secrets.answerNext(true);
    secrets.answerNext(true);
    EXPECT_TRUE(awaitTask(std::move(first)));
    EXPECT_TRUE(awaitTask(std::move(second)));
    // The writes are answered in the order they were made, so the second add replaces the first
    // one's entry, and each adds one to the revision.
    EXPECT_EQ(store.hosts(), std::vector<Host>{host(idA, "Second")});
    EXPECT_EQ(store.connectionRevision(), 2);
}

// Holds every read until the test answers it, to stand for a secret service still starting.
class HeldReadSecretStore : public InMemorySecretStore {
public:
    QCoro::Task<std::optional<QString>> get(QString account) override
    {
        // Answers with what the store held when it was asked.
        auto found = co_await InMemorySecretStore::get(account);
        // The lookup is finished before this wait. The other way round, a token set in the
        // meantime would be returned and the stale read below could not be staged.
        auto answer = std::make_shared<QPromise<void>>();
        answer->start();
        held.push_back(answer);
        co_await answer->future();
        co_return found;
    }
    void answerNext()
    {
        auto answer = held.front();
        held.pop_front();
        answer->finish();
    }
    std::deque<std::shared_ptr<QPromise<void>>> held;
};

TEST(HostStoreTest, StartReadsEachSavedComputersTokenIntoMemory)
{
    InMemoryPreferencesStore preferences(QJsonObject{{"vantra.hosts", savedList({host(idA), host(idB, "Lab")})}});
    InMemorySecretStore secrets;
    // The tokens must be in place before the store is built, since that is when it reads them.
    awaitTask(secrets.set(QStringLiteral("token-a"), HostStore::tokenAccount(*uuidFromText(idA))));
    awaitTask(secrets.set(QStringLiteral("token-c"), HostStore::tokenAccount(*uuidFromText(idC))));
    HostStore store(preferences, secrets);

    struct Case {
        QString id;
        std::optional<QString> known;
    };
    const Case cases[] = {
        {idA, QStringLiteral("token-a")},
        {idB, std::nullopt},  // saved, but no token in the store
        {idC, std::nullopt},  // a token, but not a saved computer
    };
    for (const Case& c : cases)
        EXPECT_EQ(store.knownToken(*uuidFromText(c.id)), c.known) << c.id.toStdString();
}

TEST(HostStoreTest, TheKnownTokenFollowsEveryTokenStored)
{
    InMemoryPreferencesStore preferences;
    InMemorySecretStore secrets;
    HostStore store(preferences, secrets);
    const QUuid a = *uuidFromText(idA);

    ASSERT_TRUE(awaitTask(store.add(host(idA), QStringLiteral("first"))));
    EXPECT_EQ(store.knownToken(a), QStringLiteral("first"));
    ASSERT_TRUE(awaitTask(store.update(host(idA, "Renamed"), QStringLiteral("second"))));
    EXPECT_EQ(store.knownToken(a), QStringLiteral("second"));
    ASSERT_TRUE(awaitTask(store.update(host(idA, "Again"), std::nullopt)));
    EXPECT_EQ(store.knownToken(a), QStringLiteral("second")) << "no token given keeps the one stored";
    ASSERT_TRUE(awaitTask(store.update(host(idA, "Emptied"), QString())));
    // An optional without a value would not equal QString(), so this also checks that the token is
    // known rather than absent.
    EXPECT_EQ(store.knownToken(a), QString()) << "an empty token is a token stored";
}

TEST(HostStoreTest, ARefusedTokenIsNotRemembered)
{
    InMemoryPreferencesStore preferences(QJsonObject{{"vantra.hosts", savedList({host(idA)})}});
    RefusingSecretStore secrets;
    HostStore store(preferences, secrets);
    // Neither a new computer nor a saved one may get a known token from a refused write, so the
    // memory can be filled only after the secret store accepts.
    EXPECT_FALSE(awaitTask(store.add(host(idB), QStringLiteral("refused"))));
    EXPECT_FALSE(awaitTask(store.update(host(idA), QStringLiteral("refused"))));
    EXPECT_EQ(store.knownToken(*uuidFromText(idA)), std::nullopt);
    EXPECT_EQ(store.knownToken(*uuidFromText(idB)), std::nullopt);
}

TEST(HostStoreTest, ATokenStoredWhileTheStartReadWaitsIsNotReplacedByTheOlderOne)
{
    // Marked as migrated, so no migration step comes ahead of the reads that this test holds.
    InMemoryPreferencesStore preferences(QJsonObject{{"vantra.keychainAccessibilityMigrated.v1", true},
                                                     {"vantra.hosts", savedList({host(idA), host(idB, "Lab")})}});
    HeldReadSecretStore secrets;
    awaitTask(secrets.InMemorySecretStore::set(QStringLiteral("old-a"), HostStore::tokenAccount(*uuidFromText(idA))));
    awaitTask(secrets.InMemorySecretStore::set(QStringLiteral("old-b"), HostStore::tokenAccount(*uuidFromText(idB))));
    HostStore store(preferences, secrets);
    ASSERT_EQ(secrets.held.size(), 1u) << "one read at a time";
    EXPECT_EQ(store.knownToken(*uuidFromText(idA)), std::nullopt) << "nothing known before the read answers";

    // The read of A was asked before the new token; it answers afterwards with what it found then.
    ASSERT_TRUE(awaitTask(store.update(host(idA), QStringLiteral("new-a"))));
    // The held read now delivers "old-a" after "new-a" was stored, and the store has to discard
    // it. B had no newer token, so its late "old-b" is kept.
    secrets.answerNext();
    // Finishing the promise only queues the wake-up; the event loop must turn before the store
    // resumes and asks for B, which is the read found next.
    QCoreApplication::processEvents();
    ASSERT_EQ(secrets.held.size(), 1u);
    secrets.answerNext();
    QCoreApplication::processEvents();

    EXPECT_EQ(store.knownToken(*uuidFromText(idA)), QStringLiteral("new-a"));
    EXPECT_EQ(store.knownToken(*uuidFromText(idB)), QStringLiteral("old-b"));
}

TEST(HostStoreTest, AStoreGoneWhileItsTokensAreReadTouchesNothingAfterwards)
{
    // Two computers are needed: after A's answer, a store loop that carried on would ask for B and
    // leave that read in the queue.
    InMemoryPreferencesStore preferences(QJsonObject{{"vantra.keychainAccessibilityMigrated.v1", true},
                                                     {"vantra.hosts", savedList({host(idA), host(idB, "Lab")})}});
    HeldReadSecretStore secrets;
    auto store = std::make_unique<HostStore>(preferences, secrets);
    ASSERT_EQ(secrets.held.size(), 1u);
    store.reset();
    secrets.answerNext();
    QCoreApplication::processEvents();
    EXPECT_TRUE(secrets.held.empty()) << "no read after the store went";
}

} // namespace
} // namespace pelorin
