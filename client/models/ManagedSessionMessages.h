#pragma once

#include <QString>

#include <optional>
#include <set>

namespace pelorin {

// The owner's sentence for a refusal code a computer's managed runtime returns. A reason that is
// not shaped like a code is a sentence the computer wrote, shown as it came.
namespace ManagedSessionMessages {

// `state` is the session's metadata "state"; only "managed_controller_unavailable" reads it.
QString text(const QString& codeOrMessage, const std::optional<QString>& state);

// Whether `text` is shaped like a refusal code: ^[a-z][a-z0-9_.:-]*$.
bool isCode(const QString& text);

// The refusals after which an answered request is no longer waiting.
const std::set<QString>& answersNoLongerWaiting();

} // namespace ManagedSessionMessages
} // namespace pelorin
