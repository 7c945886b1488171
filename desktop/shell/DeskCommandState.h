#pragma once

namespace pelorin {

class DeskShellCoordinator;

// Which of the desk's menu items can be chosen, from the coordinator of the focused desk window
// (none while no desk window is focused, or while the desk is still starting).
struct DeskCommandState {
    bool newSession = false;
    bool today = false;
    bool work = false;
    bool settings = false;
    bool questions = false;
    bool refreshAll = false;

    static DeskCommandState make(const DeskShellCoordinator* coordinator);

    bool operator==(const DeskCommandState&) const = default;
};

} // namespace pelorin
