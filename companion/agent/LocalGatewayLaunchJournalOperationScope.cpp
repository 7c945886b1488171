/*
 * Opens the operation folder of one intent and proves, on entry and again on exit, that it still
 * belongs to that intent. enter fills a scope with the two open folders plus the name and identity
 * of the inner one, and leave compares against these after the body has run.
 * withOperationDirectory calls both under the journal lock, which has to be held throughout.
 */
#include "companion/agent/LocalGatewayLaunchJournalOperationScope.h"

#include "companion/agent/LocalGatewayLaunchJournalAdmission.h"
#include "companion/agent/LocalGatewayLaunchJournalLayout.h"

#include <utility>

namespace pelorin {

LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournalOperationScope>
LocalGatewayLaunchJournalOperationScope::enter(const LocalGatewayLaunchJournal::Chain& chain,
                                               const LocalGatewayLaunchJournal::Intent& intent)
{
    // The scope owns the descriptors from the moment they are moved in, so an early return below
    // closes whatever was opened.
    LocalGatewayLaunchJournalOperationScope scope;
    auto operations =
        LocalGatewayJournalFiles::openFolder(chain.root(), std::string(LocalGatewayLaunchJournalLayout::operations));
    if (!operations)
        return Unexpected{operations.error()};
    scope.operations_ = std::move(operations->fd);
    // The folder name is the upper-case text of the operation ID. It is kept because leave looks
    // the folder up by name again.
    scope.name_ = intent.operationID.upperText();
    auto directory = LocalGatewayJournalFiles::openFolder(scope.operations_.get(), scope.name_);
    if (!directory)
        return Unexpected{directory.error()};
    scope.directory_ = std::move(directory->fd);
    scope.identity_ = directory->identity;

    // The check works on the descriptors just opened, the same ones the body will write through,
    // rather than on paths resolved anew.
    if (auto original = LocalGatewayLaunchJournalAdmission::verifyOriginal(intent, chain.root(), scope.operations(),
                                                                           scope.directory());
        !original)
        return Unexpected{original.error()};
    if (auto valid = chain.validate(); !valid)
        return Unexpected{valid.error()};
    return scope;
}

LocalGatewayLaunchJournal::Result<LocalGatewayLaunchJournal::Done>
LocalGatewayLaunchJournalOperationScope::leave(const LocalGatewayLaunchJournal::Chain& chain,
                                               const LocalGatewayLaunchJournal::Intent& intent) const
{
    // An open descriptor keeps pointing at its folder even after a rename, so checks through it
    // alone would not notice that the name now leads elsewhere. Comparing the name with the
    // identity saved on entry does.
    if (auto named = LocalGatewayLaunchJournal::verifyPath(operations(), name_, identity_); !named)
        return named;
    if (auto original =
            LocalGatewayLaunchJournalAdmission::verifyOriginal(intent, chain.root(), operations(), directory());
        !original)
        return original;
    return chain.validate();
}

} // namespace pelorin
