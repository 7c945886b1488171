#pragma once

#include "client/models/Host.h"
#include "desktop/handoff/DesktopHandoffResolver.h"

#include <QString>
#include <QUuid>

#include <map>
#include <set>
#include <utility>
#include <vector>

namespace pelorin {

class PreferencesStore;

// The gateway id each paired computer reported, kept in the preferences by "<id>|<base URL>", so a
// phone handoff names a computer the desk knows; and the ids of the computers unpaired during
// this launch, to which a handoff resolves at once.
class DeskHandoffHosts final {
public:
    // The preferences must outlive it; `key` names the record in them.
    DeskHandoffHosts(PreferencesStore& preferences, QString key);

    // Keeps the ids reported for the computers still among `paired`; writes only a change.
    void remember(const std::vector<std::pair<Host, QString>>& reported, const std::vector<Host>& paired);
    // Forgets every computer no longer among `paired`; its id then counts as unpaired.
    void pruneHandoffHosts(const std::vector<Host>& paired);
    // The computers of `paired` whose record names a gateway id, in that order.
    std::vector<DesktopHandoffResolver::KnownHost> known(const std::vector<Host>& paired) const;
    bool unpaired(const QUuid& gatewayID) const { return unpaired_.contains(gatewayID); }

private:
    std::map<QString, QString> read() const;
    void write(const std::map<QString, QString>& known);

    PreferencesStore& preferences_;
    QString key_;
    std::set<QUuid> unpaired_;
};

} // namespace pelorin
