#pragma once

#include <cstddef>
#include <vector>

namespace pelorin {

// Which rows of a tall column get widgets: those in and near what its viewport shows, and a wider
// reach in which a row that has one keeps it, so a view moved back and forth by less makes none
// anew. A column of thousands of rows would otherwise lay out and move a widget for each.
struct RowWindow {
    // Rows [first, last) are drawn; rows [keptFirst, keptLast) keep a widget they have.
    std::size_t first = 0;
    std::size_t last = 0;
    std::size_t keptFirst = 0;
    std::size_t keptLast = 0;

    bool draws(std::size_t row) const { return row >= first && row < last; }
    bool keeps(std::size_t row) const { return draws(row) || (row >= keptFirst && row < keptLast); }

    // The rows laid top to bottom, `tops` ascending, each `heights` high, under a viewport whose top
    // stands at `top` against them and which is `height` high. Rows within a margin of it are near:
    // the larger of `leastMargin` and the viewport's height.
    static RowWindow around(const std::vector<int>& tops, const std::vector<int>& heights, int top, int height,
                            int leastMargin);
};

} // namespace pelorin
