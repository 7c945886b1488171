#pragma once

// The order in which a reader inserts an object's members into a container kept in key order, so
// that each goes at its end: the members' places, sorted by their keys.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pelorin {

// A member's place, beside its key's first units as two numbers that order as the keys do.
struct KeyPlace {
    std::uint64_t prefix[2];
    std::size_t index;
};

// Sorts `places` by their keys: by their prefixes, then, where those are alike, by `compare` of
// two places' keys (below, at or above 0), then by place, so that of a repeated key the one read
// last stands last. The prefixes stand beside the places, so that the sort goes to the keys only
// where those are alike.
template <class Compare>
void sortByKey(std::vector<KeyPlace>& places, Compare compare)
{
    std::sort(places.begin(), places.end(), [&compare](const KeyPlace& a, const KeyPlace& b) {
        if (a.prefix[0] != b.prefix[0])
            return a.prefix[0] < b.prefix[0];
        if (a.prefix[1] != b.prefix[1])
            return a.prefix[1] < b.prefix[1];
        const int order = compare(a.index, b.index);
        return order != 0 ? order < 0 : a.index < b.index;
    });
}

} // namespace pelorin
