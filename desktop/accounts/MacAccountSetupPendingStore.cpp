#include "desktop/accounts/MacAccountSetupPendingStore.h"

#include "desktop/accounts/MacAccountSetupPendingBackings.h"

#include <algorithm>
#include <set>
#include <utility>

namespace pelorin {

MacAccountSetupPendingStore::MacAccountSetupPendingStore(std::shared_ptr<MacAccountSetupPendingBacking> backing,
                                                         std::shared_ptr<MacAccountSetupPendingDefaultsBacking> legacy,
                                                         int limit, qsizetype maximumBytes)
    : backing_(std::move(backing)), legacy_(std::move(legacy)), limit_(std::max(limit, 1)), maximumBytes_(maximumBytes)
{
    if (const auto first = read(); !first)
        fault_ = first.error();
}

Expected<std::vector<MacAccountSetupPendingOperation>, MacAccountSetupPendingFault> MacAccountSetupPendingStore::read()
{
    const auto loaded = backing_->load();
    if (!loaded) {
        if (const auto* fault = std::get_if<Fault>(&loaded.error()))
            return Unexpected{*fault};
        return Unexpected{Fault::unreadable};
    }
    if (!*loaded)
        return std::vector<Operation>();
    return decode(**loaded);
}

Expected<std::vector<MacAccountSetupPendingOperation>, MacAccountSetupPendingFault>
MacAccountSetupPendingStore::decode(const QByteArray& bytes) const
{
    if (bytes.size() > maximumBytes_)
        return Unexpected{Fault::tooLarge};
    auto decoded = Operation::decodeDocument(bytes);
    if (!decoded)
        return Unexpected{Fault::unreadable};
    if (std::ssize(*decoded) > limit_)
        return Unexpected{Fault::tooMany};
    std::set<std::pair<QString, QString>> keys;
    for (const Operation& operation : *decoded) {
        if (!operation.isWellFormed())
            return Unexpected{Fault::unreadable};
    }
    for (const Operation& operation : *decoded) {
        if (!keys.emplace(operation.hostId, operation.operationId).second)
            return Unexpected{Fault::unreadable};
    }
    return std::move(*decoded);
}

std::vector<MacAccountSetupPendingOperation> MacAccountSetupPendingStore::operations(const QString& hostId)
{
    auto all = read();
    if (!all) {
        fault_ = all.error();
        return {};
    }
    fault_.reset();
    std::vector<Operation> mine;
    std::copy_if(all->begin(), all->end(), std::back_inserter(mine),
                 [&](const Operation& operation) { return operation.hostId == hostId; });
    std::stable_sort(mine.begin(), mine.end(),
                     [](const Operation& a, const Operation& b) { return a.startedAt < b.startedAt; });
    return mine;
}

bool MacAccountSetupPendingStore::record(const Operation& operation)
{
    if (migrationBlock_) {
        fault_ = migrationBlock_;
        return false;
    }
    if (!operation.isWellFormed())
        return false;
    const auto expected = operation.canonical();
    if (!expected) {
        fault_ = Fault::notPersisted;
        return false;
    }
    auto stored = read();
    if (!stored) {
        fault_ = stored.error();
        return false;
    }
    fault_.reset();
    const auto held = std::find_if(stored->begin(), stored->end(), [&](const Operation& other) {
        return other.operationId == operation.operationId && other.hostId == operation.hostId;
    });
    if (held != stored->end()) {
        if (*held == *expected)  // noted already: written and verified once more, harmlessly
            return persist(*stored, *expected);
        fault_ = Fault::nameInUse;
        return false;
    }
    if (std::ssize(*stored) >= limit_) {
        fault_ = Fault::full;
        return false;
    }
    stored->push_back(operation);
    return persist(*stored, *expected);
}

bool MacAccountSetupPendingStore::persist(const std::vector<Operation>& operations, const Operation& expected)
{
    const auto bytes = Operation::encodeDocument(operations);
    if (!bytes || bytes->size() > maximumBytes_) {
        fault_ = Fault::tooLarge;
        return false;
    }
    if (backing_->save(*bytes)) {
        fault_ = Fault::notPersisted;
        return false;
    }
    // A false answer from here on says nothing about what the backing holds: the new document
    // may be in place although the note cannot be vouched for.
    const auto back = read();
    if (!back || std::find(back->begin(), back->end(), expected) == back->end()) {
        fault_ = Fault::notPersisted;
        return false;
    }
    fault_.reset();
    return true;
}

void MacAccountSetupPendingStore::forget(const QString& operationId, const QString& hostId)
{
    auto stored = read();
    if (!stored) {
        fault_ = stored.error();
        return;
    }
    fault_.reset();
    const auto removed = std::erase_if(*stored, [&](const Operation& operation) {
        return operation.operationId == operationId && operation.hostId == hostId;
    });
    if (removed == 0)
        return;
    const auto bytes = Operation::encodeDocument(*stored);
    if (!bytes) {
        fault_ = Fault::tooLarge;
        return;
    }
    if (backing_->save(*bytes))
        fault_ = Fault::notPersisted;
}

std::optional<QString> MacAccountSetupPendingStore::obstruction() const
{
    const auto standing = migrationBlock_ ? migrationBlock_ : fault_;
    if (!standing)
        return std::nullopt;
    return macAccountSetupPendingSentence(*standing);
}

bool MacAccountSetupPendingStore::canSetAside() const
{
    if (migrationBlock_)
        return legacy_ != nullptr;
    if (!fault_)
        return false;
    switch (*fault_) {
    case Fault::unreadable:
    case Fault::tooMany:
    case Fault::tooLarge:
        return true;
    case Fault::conflict:
        return legacy_ != nullptr;
    case Fault::notPersisted:
    case Fault::full:
    case Fault::unreachable:
    case Fault::nameInUse:
        return false;
    }
    return false;
}

bool MacAccountSetupPendingStore::setAsideUnreadable()
{
    if (!migrationBlock_) {
        const auto stored = read();
        if (stored) {
            fault_.reset();
            return false;
        }
        fault_ = stored.error();
        if (backing_->setAside())
            return false;
        fault_.reset();
        return true;
    }
    if (!legacy_)
        return false;
    legacy_->setAside();
    migrationBlock_.reset();
    const auto after = read();
    fault_ = after ? std::nullopt : std::optional<Fault>(after.error());
    return true;
}

} // namespace pelorin
