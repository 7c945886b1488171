#include "desktop/terminal/TerminalPaneClientCache.h"

namespace pelorin {

void TerminalPaneClientCache::release(const QUuid& paneID, bool terminate)
{
    // Forgotten before it is retired, so a coordinator that asks the cache again finds nothing.
    const auto found = coordinators.find(paneID);
    std::shared_ptr<TerminalPaneCoordinator> coordinator;
    if (found != coordinators.end()) {
        coordinator = std::move(found->second);
        coordinators.erase(found);
    }
    views.erase(paneID);
    if (coordinator) {
        coordinator->retire(terminate);
        coordinator->cancelHistoryActions();
    }
}

} // namespace pelorin
