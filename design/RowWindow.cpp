/*
 * Finds the index ranges by binary search over the ascending tops, so the cost hardly grows with
 * the number of rows; a height is read just for the row that may reach across the upper bound.
 */
#include "design/RowWindow.h"

#include <algorithm>

namespace pelorin {

RowWindow RowWindow::around(const std::vector<int>& tops, const std::vector<int>& heights, int top, int height,
                            int leastMargin)
{
    RowWindow window;
    if (tops.empty())
        return window;
    // With rows 20 high, `top` 100, `height` 40 and `leastMargin` 0, the bounds are 60 and 180:
    // rows [3, 10) are drawn and [1, 12) kept.
    const int margin = std::max(leastMargin, height);
    const int low = top - margin;
    const int high = top + height + margin;
    // The first row ending below `low`, then every row starting above `high`.
    window.first = std::size_t(std::upper_bound(tops.begin(), tops.end(), low) - tops.begin());
    if (window.first > 0 && tops[window.first - 1] + heights[window.first - 1] >= low)
        --window.first;
    window.last = std::max(window.first,
                           std::size_t(std::upper_bound(tops.begin(), tops.end(), high) - tops.begin()));
    window.keptFirst = std::size_t(std::upper_bound(tops.begin(), tops.end(), low - margin) - tops.begin());
    if (window.keptFirst > 0)
        --window.keptFirst;
    window.keptLast = std::size_t(std::upper_bound(tops.begin(), tops.end(), high + margin) - tops.begin());
    return window;
}

} // namespace pelorin
