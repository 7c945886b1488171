#pragma once

// The order in which a reader inserts an object's members into a container kept in key order, so
// that each goes at its end: the members' places, sorted by their keys.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace pelorin {

// A member's place, beside its key's first units as two numbers that order as the keys do.
struct KeyPlace {
    std::uint64_t prefix[2];
    std::size_t index;
};

// Sorts `places` by their keys: by their prefixes, then, where those are alike, by `compare` of
// two places' keys (below, at or above 0), then by place, so that of a repeated key the one read
// last stands last. The places come in the order of their indexes.
//
// A large object's places are sorted by their prefixes' bytes, a pass for each byte or pair of
// bytes in which the keys differ: a comparison sort of 200,000 keys took longer than reading them. Only the places
// whose prefixes are alike go to `compare`.
template <class Compare>
void sortByKey(std::vector<KeyPlace>& places, Compare compare)
{
    const auto samePrefix = [](const KeyPlace& a, const KeyPlace& b) {
        return a.prefix[0] == b.prefix[0] && a.prefix[1] == b.prefix[1];
    };
    constexpr std::size_t radixFrom = 256;
    if (places.size() < radixFrom) {
        std::sort(places.begin(), places.end(), [&compare](const KeyPlace& a, const KeyPlace& b) {
            if (a.prefix[0] != b.prefix[0])
                return a.prefix[0] < b.prefix[0];
            if (a.prefix[1] != b.prefix[1])
                return a.prefix[1] < b.prefix[1];
            const int order = compare(a.index, b.index);
            return order != 0 ? order < 0 : a.index < b.index;
        });
        return;
    }
    // Digit 0 is the lowest of prefix[1], the last the highest of prefix[0]: least significant
    // first. A large object's places are sorted two bytes a pass, which halves the passes over
    // them, each of which moves every place; a small one's a byte a pass, as counting the two
    // bytes' 65,536 buckets would then take longer than the passes it saves.
    const int width = places.size() >= (std::size_t(1) << 16) ? 16 : 8;
    const int digits = 128 / width;
    const std::uint64_t mask = (std::uint64_t(1) << width) - 1;
    const auto digitOf = [width, mask](const KeyPlace& place, int digit) {
        const int bit = digit * width;
        return std::size_t((place.prefix[bit < 64 ? 1 : 0] >> (bit % 64)) & mask);
    };
    // Only the digits in which some keys differ are counted and passed over.
    std::uint64_t differs[2] = {0, 0};
    for (const KeyPlace& place : places) {
        differs[0] |= place.prefix[0] ^ places.front().prefix[0];
        differs[1] |= place.prefix[1] ^ places.front().prefix[1];
    }
    int passDigits[16];
    int passes = 0;
    for (int digit = 0; digit < digits; ++digit) {
        const int bit = digit * width;
        if ((differs[bit < 64 ? 1 : 0] >> (bit % 64)) & mask)
            passDigits[passes++] = digit;
    }
    const std::size_t buckets = std::size_t(1) << width;
    std::vector<std::size_t> counts(std::size_t(passes) * buckets, 0);
    for (const KeyPlace& place : places)
        for (int pass = 0; pass < passes; ++pass)
            ++counts[std::size_t(pass) * buckets + digitOf(place, passDigits[pass])];
    // Each pass writes every place into the other room, which is not cleared first.
    const std::unique_ptr<KeyPlace[]> room = std::make_unique_for_overwrite<KeyPlace[]>(places.size());
    KeyPlace* from = places.data();
    KeyPlace* to = room.get();
    for (int pass = 0; pass < passes; ++pass) {
        const int digit = passDigits[pass];
        std::size_t* count = counts.data() + std::size_t(pass) * buckets;
        std::size_t start = 0;
        for (std::size_t bucket = 0; bucket < buckets; ++bucket) {
            const std::size_t n = count[bucket];
            count[bucket] = start;
            start += n;
        }
        for (const KeyPlace* place = from; place != from + places.size(); ++place)
            to[count[digitOf(*place, digit)]++] = *place;
        std::swap(from, to);
    }
    if (from != places.data())
        std::copy(from, from + places.size(), places.data());
    // Each pass kept the order of the one before, so alike prefixes stand in the order of places.
    for (auto run = places.begin(); run != places.end();) {
        auto runEnd = run + 1;
        while (runEnd != places.end() && samePrefix(*run, *runEnd))
            ++runEnd;
        if (runEnd - run > 1)
            std::stable_sort(run, runEnd, [&compare](const KeyPlace& a, const KeyPlace& b) {
                return compare(a.index, b.index) < 0;
            });
        run = runEnd;
    }
}

} // namespace pelorin
