/*
 * Keeps the list of computers and the selection in memory, writes both to the preferences on each
 * change, and stores access tokens in the secret store. The constructor loads the list and
 * launches start(), which migrates the saved tokens and then fills the in-memory token map.
 * Changes to the list or selection end in saveAndCount, so the data is written and counted before
 * changed() goes out. Waits on the secret store let other calls run in between, so the list is
 * searched again after them.
 */
#include "client/store/HostStore.h"

#include "platform/preferences/PreferencesStore.h"
#include "platform/secrets/SecretStore.h"

#include <QPointer>

namespace pelorin {

HostStore::HostStore(PreferencesStore& defaults, SecretStore& secrets, QObject* parent)
    : QObject(parent), defaults_(defaults), secrets_(secrets), hosts_(storedHosts(defaults))
{
    if (const auto text = defaults_.string(selectedHostKey))
        selectedHostId_ = uuidFromText(*text);
    if (selectedHostId_ && savedEntry(*selectedHostId_) == hosts_.end())
        selectedHostId_ = hosts_.empty() ? std::nullopt : std::optional<QUuid>(hosts_.front().id);
    // Starts here and goes on by itself; with a store that answers at once it is done before
    // the constructor returns.
    start();
}

Host HostStore::selectedHost() const
{
    if (hosts_.empty())
        return Host::demo();
    if (selectedHostId_) {
        for (const Host& host : hosts_) {
            if (host.id == *selectedHostId_)
                return host;
        }
    }
    // Reached when there is no selection or when it names a computer that is not saved, which
    // select() allows.
    return hosts_.front();
}

void HostStore::select(const Host& host)
{
    if (selectedHostId_ == host.id)
        return;
    selectedHostId_ = host.id;
    saveAndCount();
}

QCoro::Task<bool> HostStore::add(Host host, std::optional<QString> token)
{
    const QPointer<HostStore> self(this);
    if (token) {
        const bool stored = co_await secrets_.set(*token, tokenAccount(host.id));
        if (!self || !stored)
            co_return false;
        // Recorded before changed() goes out, so an observer that compares tokens already finds
        // the new one.
        knownTokens_[host.id] = *token;
    }
    // The list is read again after the wait: another add may have saved this id meanwhile.
    if (const auto entry = savedEntry(host.id); entry != hosts_.end())
        *entry = host;
    else
        hosts_.push_back(host);
    if (!selectedHostId_)
        selectedHostId_ = host.id;
    saveAndCount();
    co_return true;
}

QCoro::Task<bool> HostStore::update(Host host, std::optional<QString> token)
{
    if (savedEntry(host.id) == hosts_.end())
        co_return false;
    const QPointer<HostStore> self(this);
    if (token) {
        const bool stored = co_await secrets_.set(*token, tokenAccount(host.id));
        if (!self || !stored)
            co_return false;
        knownTokens_[host.id] = *token;
    }
    // Searched again because an add during the wait may have grown the vector, which would
    // invalidate an iterator taken before it.
    const auto entry = savedEntry(host.id);
    if (entry == hosts_.end())
        co_return false;
    *entry = host;
    saveAndCount();
    co_return true;
}

std::vector<Host> HostStore::storedHosts(const PreferencesStore& defaults)
{
    const QJsonValue saved = defaults.value(hostsKey);
    if (!saved.isArray())
        return {};
    auto decoded = decode<std::vector<Host>>(saved);
    return decoded ? std::move(decoded).value() : std::vector<Host>();
}

QString HostStore::tokenAccount(const QUuid& hostId)
{
    return upperUuidText(hostId);
}

// Observers that react to the revision already see the new list and selection, written.
void HostStore::saveAndCount()
{
    persist();
    ++connectionRevision_;
    emit changed();
}

void HostStore::persist()
{
    // If the list cannot be encoded, the list saved earlier stays in the preferences; the
    // selection is written either way.
    if (const auto encoded = encode(hosts_))
        defaults_.setValue(hostsKey, *encoded);
    if (selectedHostId_)
        defaults_.setValue(selectedHostKey, upperUuidText(*selectedHostId_));
    else
        defaults_.remove(selectedHostKey);
}

QCoro::Task<> HostStore::start()
{
    const QPointer<HostStore> self(this);
    co_await migrateKeychainAccessibilityIfNeeded();
    if (!self)
        co_return;
    // Loops over a copy, since an add during a wait can reallocate hosts_ under the loop.
    const std::vector<Host> hosts = hosts_;
    for (const Host& host : hosts) {
        auto token = co_await secrets_.get(tokenAccount(host.id));
        if (!self)
            co_return;
        // A token stored while this one was read is newer than what the read found.
        if (token && !knownTokens_.contains(host.id))
            knownTokens_.emplace(host.id, std::move(*token));
    }
}

QCoro::Task<> HostStore::migrateKeychainAccessibilityIfNeeded()
{
    if (defaults_.flag(accessibilityMigratedKey))
        co_return;
    const QPointer<HostStore> self(this);
    const std::vector<Host> hosts = hosts_;
    for (const Host& host : hosts) {
        co_await secrets_.migrateAccessibilityIfNeeded(tokenAccount(host.id));
        if (!self)
            co_return;
    }
    // Set only after the whole loop, so if the store is destroyed halfway, the next start goes
    // through all computers again.
    defaults_.setValue(accessibilityMigratedKey, true);
}

std::optional<QString> HostStore::knownToken(const QUuid& hostId) const
{
    const auto known = knownTokens_.find(hostId);
    // None means not known in memory, which is also the case while start() is still reading; it
    // does not prove that no token is stored.
    if (known == knownTokens_.end())
        return std::nullopt;
    return known->second;
}

void HostStore::rememberStoredToken(const QUuid& hostId, const QString& token)
{
    // Replaces any earlier value without emitting changed() or counting a revision, and start()
    // will not overwrite it with an older read.
    knownTokens_[hostId] = token;
}

std::vector<Host>::iterator HostStore::savedEntry(const QUuid& id)
{
    // Gives end() when the id is not saved. The iterator holds only until hosts_ next grows, so do
    // not keep it across a wait.
    return std::find_if(hosts_.begin(), hosts_.end(), [&](const Host& host) { return host.id == id; });
}

} // namespace pelorin
