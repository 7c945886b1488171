#pragma once

// Retired launches: the check of a retirement record against its intent, and the lookups that find
// a retired launch again under archive/<id>/.

#include "companion/agent/LocalGatewayLaunchJournal.h"

#include <optional>
#include <string_view>
#include <utility>

namespace pelorin {

class LocalGatewayLaunchJournalArchive {
public:
    using Journal = LocalGatewayLaunchJournal;

    // Looks up through `journal`, which must outlive this.
    explicit LocalGatewayLaunchJournalArchive(const Journal& journal) : journal_(journal) {}

    // A retirement record decoded strictly (held) and checked against its intent (conflict).
    static Journal::Result<Journal::Retirement> decodeRetirement(std::string_view bytes, const Journal::Intent& intent);
    // archive/<id>: its intent and retirement, its step records checked; nothing when not there.
    static Journal::Result<std::optional<std::pair<Journal::Intent, Journal::Retirement>>> archivedOriginal(
        int root, const Uuid& operationID);
    // The archived retirement of exactly this intent; conflict when the archive holds another.
    static Journal::Result<std::optional<Journal::Retirement>> archivedRetirement(int root,
                                                                                  const Journal::Intent& intent);
    // The same lookup by operation alone, from the home directory under the inspection lock.
    Journal::Result<std::optional<Journal::Retirement>> archivedRetirement(const Uuid& operationID) const;

private:
    const Journal& journal_;
};

} // namespace pelorin
