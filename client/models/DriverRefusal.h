#pragma once

#include "client/models/SavedRuntimeOperation.h"

#include <QString>

#include <optional>

namespace pelorin {

// One plain sentence for what the automation driver or the runtime says when it refuses, or
// cannot confirm, an action.
namespace DriverRefusal {
// The sentence of a refusal code, matched whole and exactly; none for any other code.
std::optional<QString> sentence(const QString& code);
// The sentence for an operation that was not acknowledged (no receipt, or neither applied nor
// completed).
QString message(const SavedRuntimeOperation& operation);
} // namespace DriverRefusal

} // namespace pelorin
