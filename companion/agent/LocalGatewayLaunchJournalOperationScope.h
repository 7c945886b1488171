#pragma once

// The scope every write into a launch's operation folder runs in. It re-proves before and after
// its body that the folder still belongs to exactly the admitted intent, so no step is ever
// recorded beside a launch it was not meant for.

#include "companion/agent/LocalGatewayJournalChain.h"
#include "companion/agent/LocalGatewayLaunchJournal.h"
#include "companion/agent/LocalGatewayLaunchJournalLock.h"
#include "companion/agent/LocalGatewayLaunchJournalRecords.h"

#include "base/UniqueFd.h"

#include <string>

namespace pelorin {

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

    // Runs `body(int operationDirectory)`, which returns a Result, under the journal lock in the
    // intent's operation folder, with verifyOriginal before and after it.
    template <class Body>
    static auto withOperationDirectory(const Journal& journal, const Journal::Intent& intent, Body body)
        -> decltype(body(0));

private:
    LocalGatewayLaunchJournalOperationScope() = default;

    UniqueFd operations_;
    UniqueFd directory_;
    Journal::Identity identity_;
    std::string name_;
};

template <class Body>
auto LocalGatewayLaunchJournalOperationScope::withOperationDirectory(const Journal& journal,
                                                                     const Journal::Intent& intent, Body body)
    -> decltype(body(0))
{
    if (auto valid = Journal::validate(intent); !valid)
        return Unexpected{valid.error()};
    const auto walked = Journal::Chain::required(journal.walkRoot(false, false));
    if (!walked)
        return Unexpected{walked.error()};
    const Journal::Chain& chain = *walked;
    return LocalGatewayLaunchJournalLock::withLock(journal, chain, false, [&]() -> decltype(body(0)) {
        auto scope = enter(chain, intent);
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
