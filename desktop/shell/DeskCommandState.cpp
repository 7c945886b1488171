#include "desktop/shell/DeskCommandState.h"

#include "desktop/shell/DeskShellCoordinator.h"

namespace pelorin {

DeskCommandState DeskCommandState::make(const DeskShellCoordinator* coordinator)
{
    if (!coordinator)
        return {};
    const bool paired = !coordinator->pairedHosts().empty();
    // Without a paired computer only Work (the terminal) and Settings have something to show.
    return DeskCommandState{paired, paired, true, true, paired, true};
}

} // namespace pelorin
