/*
 * Finds the neighbour of the open question; with none open, or one no longer listed, next starts
 * at the first and previous at the last.
 */
#include "desktop/questions/QuestionKeyboardNavigation.h"

#include <algorithm>

namespace pelorin::QuestionKeyboardNavigation {

std::optional<QString> target(Step step, const std::vector<QString>& ids, const std::optional<QString>& openID)
{
    if (ids.empty())
        return std::nullopt;
    const auto open = openID ? std::find(ids.begin(), ids.end(), *openID) : ids.end();
    if (open == ids.end())
        return step == Step::next ? ids.front() : ids.back();
    // With three ids and the last open, next gives 3, which is out of range: steps never wrap.
    const auto index = std::ptrdiff_t(open - ids.begin()) + (step == Step::next ? 1 : -1);
    if (index < 0 || index >= std::ptrdiff_t(ids.size()))
        return std::nullopt;
    return ids[std::size_t(index)];
}

} // namespace pelorin::QuestionKeyboardNavigation
