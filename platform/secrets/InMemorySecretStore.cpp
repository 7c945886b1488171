/*
 * Serves secrets from a hash through coroutines that await nothing.
 */
#include "platform/secrets/InMemorySecretStore.h"

namespace pelorin {

QCoro::Task<std::optional<QString>> InMemorySecretStore::get(QString account)
{
    const auto it = values_.constFind(account);
    if (it == values_.cend())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<Expected<std::optional<QString>, SecretStoreError>> InMemorySecretStore::readForPairing(QString account)
{
    const auto it = values_.constFind(account);
    // A missing account is a successful answer with an empty optional, not an error.
    co_return it == values_.cend() ? std::optional<QString>() : std::optional<QString>(*it);
}

QCoro::Task<bool> InMemorySecretStore::set(QString value, QString account)
{
    // The account is the key although it is the second parameter; both are strings, so a swap
    // would still compile.
    values_.insert(account, value);
    co_return true;
}

QCoro::Task<bool> InMemorySecretStore::remove(QString account)
{
    values_.remove(account);
    co_return true;
}

QCoro::Task<> InMemorySecretStore::migrateAccessibilityIfNeeded(QString)
{
    co_return;
}

} // namespace pelorin
