#pragma once

#include <QString>

#include <optional>

namespace pelorin {

// How a refusal of a managed main session's operation is worded for the owner: a refusal code and
// the session's reported state give one sentence, shown as it is.
class ManagedRefusalWording {
public:
    virtual ~ManagedRefusalWording() = default;
    virtual QString explanation(const std::optional<QString>& code, const std::optional<QString>& state) const = 0;
};

} // namespace pelorin
