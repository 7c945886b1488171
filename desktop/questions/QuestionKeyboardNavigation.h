#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace pelorin {

// The arrow-key rule of the questions queue: one step through the rows in queue order, never
// wrapping around.
namespace QuestionKeyboardNavigation {

enum class Step { previous, next };  // the up and the down arrow

// The id to open after one step from `openID`, or none. An open id that is not listed (or none)
// starts from the first row going down and from the last going up.
std::optional<QString> target(Step step, const std::vector<QString>& ids, const std::optional<QString>& openID);

} // namespace QuestionKeyboardNavigation

} // namespace pelorin
