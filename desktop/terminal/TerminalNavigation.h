#pragma once

#include "desktop/terminal/TerminalWorkspaceRecords.h"

#include <QUuid>

#include <optional>

namespace pelorin {

enum class TerminalPaneDirection { left, right, up, down };

// Which pane lies next to another on screen, from a tab's split tree alone. Every child of a split
// counts as an equal share of its parent, whatever sizes the split layout shows, so the answer
// never depends on where the owner dragged a divider.
struct TerminalNavigation {
    // The pane beside `target` in `direction`: the nearest one that shares more than a corner with
    // it, then the one best lined up with it, then the first in depth-first order. None at an edge
    // of the layout, and for a pane the tree does not hold.
    static std::optional<QUuid> neighbor(const TerminalSplitNode& layout, const QUuid& target,
                                         TerminalPaneDirection direction);
};

} // namespace pelorin
