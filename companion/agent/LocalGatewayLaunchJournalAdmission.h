#pragma once

// Admission of the one live launch and the scope every later write into its operation folder runs
// in. The scope re-proves before and after its body that the folder still belongs to exactly the
// admitted intent, so no step is ever recorded beside a launch it was not meant for.

#include "companion/agent/LocalGatewayLaunchJournal.h"
#include "companion/agent/LocalGatewayLaunchJournalDirectory.h"
#include "companion/agent/LocalGatewayLaunchJournalLock.h"
#include "companion/agent/LocalGatewayLaunchJournalRecords.h"

#include "base/UniqueFd.h"

#include <string>

namespace pelorin {

struct LocalGatewayLaunchJournal::Admission {
    Intent intent;
    std::string intentDigest;  // digest text of the intent's canonical encoding
    bool replayed = false;  // the journal already held this very intent

    bool operator==(const Admission&) const = default;
};

// "operations" and operations/<id>/ of one intent, opened and checked under the journal lock.
class LocalGatewayLaunchJournalOperationScope {
public:
    using Journal = LocalGatewayLaunchJournal;

    // Opens both folders (unsafeStorage when either is not the user's 0700 folder under its
    // name), then verifyOriginal and the chain.
    static Journal::Result<LocalGatewayLaunchJournalOperationScope> enter(const Journal::Chain& chain,
                                                                          const Journal::Intent& intent);

    int operations() const { return operations_.get(); }
    int directory() const { return directory_.get(); }

    // After the body: the folder still has its name, verifyOriginal and the chain again.
    Journal::Result<Journal::Done> leave(const Journal::Chain& chain, const Journal::Intent& intent) const;

private:
    LocalGatewayLaunchJournalOperationScope() = default;

    UniqueFd operations_;
    UniqueFd directory_;
    Journal::Identity identity_;
    std::string name_;
};

template <class Body>
auto LocalGatewayLaunchJournal::withOperationDirectory(const Intent& intent, Body body) const -> decltype(body(0))
{
    if (auto valid = validate(intent); !valid)
        return Unexpected{valid.error()};
    const auto walked = Chain::required(walkRoot(false, false));
    if (!walked)
        return Unexpected{walked.error()};
    const Chain& chain = *walked;
    return withLock(chain, false, [&]() -> decltype(body(0)) {
        auto scope = LocalGatewayLaunchJournalOperationScope::enter(chain, intent);
        if (!scope)
            return Unexpected{scope.error()};
        auto result = body(scope->directory());
        if (!result)
            return result;
        // What the body wrote stays; a change meanwhile still replaces its result.
        if (auto after = scope->leave(chain, intent); !after)
            return Unexpected{after.error()};
        return result;
    });
}

} // namespace pelorin
