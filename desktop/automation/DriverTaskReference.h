#pragma once

#include <QString>

#include <optional>

namespace pelorin {

// Tells a task identifier the desk generated from a task name the owner or the gateway gave.
namespace DriverTaskReference {

// No value for "desk-" + a stamp and four lower-case hex digits, or "desk-" + a lower-case UUID;
// any other text unchanged.
std::optional<QString> name(const QString& taskId);

} // namespace DriverTaskReference
} // namespace pelorin
