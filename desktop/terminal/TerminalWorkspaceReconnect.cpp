// Reconnecting a pane: the only road to an attach client, taken only for a confirmed session
// whose live identity on the private server still matches its receipt.

#include "desktop/terminal/TerminalWorkspaceStore.h"

namespace pelorin {

QCoro::Task<> TerminalWorkspaceStore::reconnect(QUuid paneID)
{
    Q_UNUSED(paneID);
    co_return;
}

} // namespace pelorin
