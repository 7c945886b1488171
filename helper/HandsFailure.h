#pragma once

#include "base/Expected.h"

#include <string>

namespace pelorin {

// The failure value of the helper: a snake_case code for the caller's program and one sentence
// for the owner that says what to do next.
struct HandsFailure {
    std::string code;
    std::string message;

    bool operator==(const HandsFailure&) const = default;
};

template <class T>
using HandsResult = Expected<T, HandsFailure>;

// Stands for "nothing" in a result that only succeeds or fails.
struct Done {
    bool operator==(const Done&) const = default;
};

inline HandsFailure fail(std::string code, std::string message)
{
    return HandsFailure{std::move(code), std::move(message)};
}

inline Unexpected<HandsFailure> failed(std::string code, std::string message)
{
    return Unexpected{fail(std::move(code), std::move(message))};
}

// What a caller sees of every failure that is not one of the helper's own: a parse error, a
// value that could not be decoded or encoded, a platform error passed through.
inline HandsFailure nativeFailure()
{
    return fail("native_failure", "Native operation failed; refresh the catalogue or check helper permissions");
}

} // namespace pelorin
