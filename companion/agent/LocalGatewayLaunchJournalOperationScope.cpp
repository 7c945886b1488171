#include "companion/agent/LocalGatewayLaunchJournalOperationScope.h"

#include "companion/agent/LocalGatewayLaunchJournalAdmission.h"
#include "companion/agent/LocalGatewayLaunchJournalLayout.h"

#include <utility>

namespace pelorin {

namespace {

using Journal = LocalGatewayLaunchJournal;
using LaunchAdmission = LocalGatewayLaunchJournalAdmission;
using Scope = LocalGatewayLaunchJournalOperationScope;
using Layout = LocalGatewayLaunchJournalLayout;
using Files = LocalGatewayJournalFiles;

} // namespace

Journal::Result<Scope> LocalGatewayLaunchJournalOperationScope::enter(const Journal::Chain& chain,
                                                                      const Journal::Intent& intent)
{
    Scope scope;
    auto operations = Files::openFolder(chain.root(), std::string(Layout::operations));
    if (!operations)
        return Unexpected{operations.error()};
    scope.operations_ = std::move(operations->fd);
    scope.name_ = intent.operationID.upperText();
    auto directory = Files::openFolder(scope.operations_.get(), scope.name_);
    if (!directory)
        return Unexpected{directory.error()};
    scope.directory_ = std::move(directory->fd);
    scope.identity_ = directory->identity;

    if (auto original = LaunchAdmission::verifyOriginal(intent, chain.root(), scope.operations(), scope.directory());
        !original)
        return Unexpected{original.error()};
    if (auto valid = chain.validate(); !valid)
        return Unexpected{valid.error()};
    return scope;
}

Journal::Result<Journal::Done> LocalGatewayLaunchJournalOperationScope::leave(const Journal::Chain& chain,
                                                                              const Journal::Intent& intent) const
{
    if (auto named = Journal::verifyPath(operations(), name_, identity_); !named)
        return named;
    if (auto original = LaunchAdmission::verifyOriginal(intent, chain.root(), operations(), directory()); !original)
        return original;
    return chain.validate();
}

} // namespace pelorin
