#include "desktop/sessions/MacManagedSessionStore.h"

namespace pelorin {

// Stand-ins until the wording lands.
QString MacManagedSessionStore::explanation(const std::optional<QString>&, const std::optional<QString>&)
{
    return {};
}

QString MacManagedSessionStore::describe(const std::optional<SavedRuntimeOperation>&, Action,
                                         const std::optional<QString>&)
{
    return {};
}

QString MacManagedSessionStore::pendingDescription(const SavedRuntimeOperation&) { return {}; }

} // namespace pelorin
