/*
 * Checks that the in-memory secret store keeps the contract of the asynchronous interface while
 * its set is finished as soon as it is called.
 */
#include "platform/secrets/InMemorySecretStore.h"
#include "tests/platform/support/AwaitTask.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using test::awaitTask;

TEST(InMemorySecretStoreTest, AnswersAtOnceAndNeverFails)
{
    InMemorySecretStore store;
    auto set = store.set(QStringLiteral("token"), QStringLiteral("A"));
    EXPECT_TRUE(set.isReady());
    EXPECT_TRUE(awaitTask(std::move(set)));
    // The secret comes first in set and the account second, so "A" is the key here.
    EXPECT_EQ(awaitTask(store.get(QStringLiteral("A"))), QStringLiteral("token"));
    EXPECT_EQ(awaitTask(store.get(QStringLiteral("a"))), std::nullopt) << "accounts are exact text";

    const auto strict = awaitTask(store.readForPairing(QStringLiteral("A")));
    ASSERT_TRUE(strict);
    EXPECT_EQ(*strict, QStringLiteral("token"));
    const auto missing = awaitTask(store.readForPairing(QStringLiteral("B")));
    // Success holding none: a missing account is an answer, not an error.
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, std::nullopt);

    // An empty secret is stored as a value and does not remove the account.
    EXPECT_TRUE(awaitTask(store.set(QString(), QStringLiteral("A"))));
    EXPECT_EQ(awaitTask(store.get(QStringLiteral("A"))), QString());
    EXPECT_TRUE(awaitTask(store.remove(QStringLiteral("A"))));
    EXPECT_TRUE(awaitTask(store.remove(QStringLiteral("A"))));
    awaitTask(store.migrateAccessibilityIfNeeded(QStringLiteral("A")));
    EXPECT_TRUE(store.values().isEmpty());
}

} // namespace
} // namespace pelorin
