/*
 * Joins computer keys to reported gateway ids through one preferences record, which is read afresh
 * on every call, so no cached copy can drift from it. Fresh reports add ids, pruning drops the
 * computers that are gone, and lookups match what is left against the paired list. Pruned ids move
 * to a set held only in memory, and an id leaves that set once a paired computer reports it again.
 */
#include "desktop/coordinator/DeskHandoffHosts.h"

#include "client/models/UuidText.h"
#include "desktop/coordinator/DesktopCoordinatorKeys.h"
#include "platform/preferences/PreferencesStore.h"

#include <QJsonObject>

#include <algorithm>

namespace pelorin {

using DesktopCoordinatorKeys::computerKey;

DeskHandoffHosts::DeskHandoffHosts(PreferencesStore& preferences, QString key)
    : preferences_(preferences)
    , key_(std::move(key))
{
}

std::map<QString, QString> DeskHandoffHosts::read() const
{
    // Anything but a dictionary of texts reads as no record at all.
    const QJsonValue stored = preferences_.value(key_);
    if (!stored.isObject())
        return {};
    std::map<QString, QString> known;
    const QJsonObject object = stored.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // One bad value discards the entries gathered before it too, so callers never work on part
        // of a record.
        if (!it.value().isString())
            return {};
        known.emplace(it.key(), it.value().toString());
    }
    return known;
}

void DeskHandoffHosts::write(const std::map<QString, QString>& known)
{
    QJsonObject object;
    for (const auto& [key, gatewayID] : known)
        object.insert(key, gatewayID);
    preferences_.setValue(key_, object);
}

void DeskHandoffHosts::remember(const std::vector<std::pair<Host, QString>>& reported,
                                const std::vector<Host>& paired)
{
    const std::map<QString, QString> held = read();
    auto known = held;
    for (const auto& [host, gatewayID] : reported) {
        // A report for a computer no longer paired is skipped, or it would bring back an entry
        // that pruning removed.
        const auto parsed = uuidFromText(gatewayID);
        if (!parsed || std::ranges::find(paired, host) == paired.end())
            continue;
        // Storing one spelling of the id keeps a report in another letter case from counting as a
        // change.
        known.insert_or_assign(computerKey(host), upperUuidText(*parsed));
        unpaired_.erase(*parsed);
    }
    // Each read of every computer reports the ids again: the record is written once, and only
    // when one of them changed.
    if (known != held)
        write(known);
}

void DeskHandoffHosts::pruneHandoffHosts(const std::vector<Host>& paired)
{
    std::set<QString> live;
    for (const Host& host : paired)
        live.insert(computerKey(host));
    std::map<QString, QString> kept;
    for (const auto& [key, gatewayID] : read()) {
        // Matching is by key, so a computer saved under a new base URL loses its old entry, and
        // its id counts as unpaired until reported again.
        if (live.contains(key)) {
            kept.emplace(key, gatewayID);
        } else if (const auto parsed = uuidFromText(gatewayID)) {
            unpaired_.insert(*parsed);
        }
    }
    write(kept);
}

std::vector<DesktopHandoffResolver::KnownHost> DeskHandoffHosts::known(const std::vector<Host>& paired) const
{
    const auto held = read();
    std::vector<DesktopHandoffResolver::KnownHost> hosts;
    // Walking the paired list rather than the record gives the result its order.
    for (const Host& host : paired) {
        const auto entry = held.find(computerKey(host));
        if (entry == held.end())
            continue;
        if (const auto gatewayID = uuidFromText(entry->second))
            hosts.push_back({host.id, *gatewayID});
    }
    return hosts;
}

} // namespace pelorin
