#pragma once

#include "client/models/JSONValue.h"

#include <QString>

#include <optional>

namespace pelorin {

// A managed session's tool request in a few plain lines the owner reads before allowing it.
namespace ManagedRequestWords {

// One line per worded field that holds text, in the table's order; absent for a tool we do not
// word, input that is not an object, or when no worded field has text.
std::optional<QString> plainRequest(const QString& tool, const JSONValue& input);

// Whether those lines account for everything in the input, so the raw input can be left out.
bool wordsCoverRequest(const QString& tool, const JSONValue& input);

} // namespace ManagedRequestWords
} // namespace pelorin
