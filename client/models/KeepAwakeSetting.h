#pragma once

#include "client/core/Codec.h"

#include <optional>

namespace pelorin {

// A computer's keep-awake setting, as read and as answered to a change. Only ever read.
struct KeepAwakeSetting {
    bool supported = false;
    std::optional<bool> disabled;
    std::optional<bool> holding;

    bool operator==(const KeepAwakeSetting&) const = default;
    static auto fields()
    {
        using S = KeepAwakeSetting;
        return std::tuple{field::required("supported", &S::supported),
                          field::optional("disabled", &S::disabled),
                          field::optional("holding", &S::holding)};
    }
};

} // namespace pelorin
