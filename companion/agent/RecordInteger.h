#pragma once

// A whole number of a fixed width for the records the companion keeps on disk. The protocol's
// codec reads 64-bit numbers only; these records also carry 16- and 32-bit fields, and a value
// outside the field's range is refused rather than cut down.

#include "companion/protocol/WireCodec.h"

#include <concepts>
#include <cstdint>
#include <limits>

namespace pelorin {

template <std::integral I>
struct RecordInteger {
    I decode(const wire::Json& v) const
    {
        if (v.is_number_unsigned()) {
            const auto n = v.get<std::uint64_t>();
            if (n > static_cast<std::uint64_t>(std::numeric_limits<I>::max()))
                wire::fail("is beyond the field's range");
            return static_cast<I>(n);
        }
        if (v.is_number_integer()) {
            const auto n = v.get<std::int64_t>();
            if constexpr (std::is_unsigned_v<I>) {
                if (n < 0 || static_cast<std::uint64_t>(n) > std::numeric_limits<I>::max())
                    wire::fail("is beyond the field's range");
            } else {
                if (n < std::numeric_limits<I>::min() || n > std::numeric_limits<I>::max())
                    wire::fail("is beyond the field's range");
            }
            return static_cast<I>(n);
        }
        wire::fail("expected a whole number");
    }
    wire::Json encode(I n) const
    {
        if constexpr (std::is_unsigned_v<I>)
            return static_cast<std::uint64_t>(n);
        else
            return static_cast<std::int64_t>(n);
    }
};

} // namespace pelorin
