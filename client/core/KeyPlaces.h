#pragma once

// The order in which a reader inserts an object's members into a container kept in key order, so
// that each goes at its end: the members' places, sorted by their keys.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace pelorin {

// A member's place, beside its key's first units as two numbers that order as the keys do.
struct KeyPlace {
    std::uint64_t prefix[2];
    std::size_t index;
};

namespace keyPlaces {

// Where the places' prefixes differ, most significant first: for each byte of the prefixes in
// which some differ, its bits from the highest that differs to the lowest, as far as `room` bits
// hold them. Bits all places share order nothing and are left out, so that the bits kept, however
// few of a key's sixteen bytes they come from, fit one word beside the place.
struct DifferingBits {
    struct Piece {
        int word;
        int shift;
        std::uint64_t mask;
        int width;
    };
    Piece pieces[16];
    int count = 0;
    int width = 0;
    bool whole = true;

    DifferingBits(const std::uint64_t differs[2], int room)
    {
        for (int byte = 0; byte < 16; ++byte) {
            const int word = byte / 8;
            const int base = 56 - 8 * (byte % 8);
            const auto bits = unsigned((differs[word] >> base) & 0xFF);
            if (bits == 0)
                continue;
            const int high = std::bit_width(bits) - 1;
            const int span = high - std::countr_zero(bits) + 1;
            const int taken = std::min(span, room - width);
            if (taken < span)
                whole = false;
            if (taken <= 0)
                break;
            pieces[count++] = {word, base + high - taken + 1, (std::uint64_t(1) << taken) - 1, taken};
            width += taken;
        }
    }

    // Each place as one word: its differing bits above its position among the places. With the
    // number of pieces known when compiled they stay in registers, which took a third off the time.
    void pack(const KeyPlace* first, std::size_t places, int positionBits, std::uint64_t* words) const
    {
        switch (count) {
        case 1: return packIn<1>(first, places, positionBits, words);
        case 2: return packIn<2>(first, places, positionBits, words);
        case 3: return packIn<3>(first, places, positionBits, words);
        case 4: return packIn<4>(first, places, positionBits, words);
        case 5: return packIn<5>(first, places, positionBits, words);
        case 6: return packIn<6>(first, places, positionBits, words);
        case 7: return packIn<7>(first, places, positionBits, words);
        case 8: return packIn<8>(first, places, positionBits, words);
        default: return packIn<0>(first, places, positionBits, words);
        }
    }

    template <int known>
    void packIn(const KeyPlace* first, std::size_t places, int positionBits, std::uint64_t* words) const
    {
        const int n = known != 0 ? known : count;
        Piece kept[known != 0 ? known : 16];
        std::copy(pieces, pieces + n, kept);
        for (std::size_t at = 0; at < places; ++at) {
            std::uint64_t value = 0;
            for (int i = 0; i < n; ++i)
                value = (value << kept[i].width) | ((first[at].prefix[kept[i].word] >> kept[i].shift) & kept[i].mask);
            words[at] = (value << positionBits) | at;
        }
    }
};

// Sorts `count` places from `first`, which come in the order of their indexes, as sortByKey does;
// `all` is the vector they are, when they are all of it.
template <class Compare>
void sortPlaces(KeyPlace* first, std::size_t count, Compare& compare, std::vector<KeyPlace>* all)
{
    const auto byKey = [&compare](const KeyPlace& a, const KeyPlace& b) {
        if (a.prefix[0] != b.prefix[0])
            return a.prefix[0] < b.prefix[0];
        if (a.prefix[1] != b.prefix[1])
            return a.prefix[1] < b.prefix[1];
        const int order = compare(a.index, b.index);
        return order != 0 ? order < 0 : a.index < b.index;
    };
    const auto byCompare = [&compare](const KeyPlace& a, const KeyPlace& b) { return compare(a.index, b.index) < 0; };
    constexpr std::size_t radixFrom = 256;
    if (count < radixFrom) {
        std::sort(first, first + count, byKey);
        return;
    }
    std::uint64_t differs[2] = {0, 0};
    for (const KeyPlace* place = first; place != first + count; ++place) {
        differs[0] |= place->prefix[0] ^ first->prefix[0];
        differs[1] |= place->prefix[1] ^ first->prefix[1];
    }
    if (differs[0] == 0 && differs[1] == 0) {
        std::stable_sort(first, first + count, byCompare);
        return;
    }
    // Each place becomes one word: the bits in which the prefixes differ above its position in
    // `first`. Sorting words a third the size of the places, by digits small enough that their
    // counts stay in the nearest cache, took 70 % of the time 16-bit digits over whole places did.
    const int positionBits = std::bit_width(count - 1);
    const DifferingBits bits(differs, 64 - positionBits);
    const std::uint64_t positionMask = (std::uint64_t(1) << positionBits) - 1;
    const std::unique_ptr<std::uint64_t[]> words = std::make_unique_for_overwrite<std::uint64_t[]>(count);
    bits.pack(first, count, positionBits, words.get());
    constexpr int widest = 11;
    const int passes = (bits.width + widest - 1) / widest;
    const int width = (bits.width + passes - 1) / passes;
    const std::size_t buckets = std::size_t(1) << width;
    const std::uint64_t digitMask = buckets - 1;
    std::vector<std::size_t> counts(std::size_t(passes) * buckets, 0);
    for (std::size_t at = 0; at < count; ++at)
        for (int pass = 0; pass < passes; ++pass)
            ++counts[std::size_t(pass) * buckets + ((words[at] >> (positionBits + pass * width)) & digitMask)];
    // Least significant digit first; each pass keeps the order of the one before, and the position
    // below the digits keeps the order of places where they are alike.
    const std::unique_ptr<std::uint64_t[]> room = std::make_unique_for_overwrite<std::uint64_t[]>(count);
    std::uint64_t* from = words.get();
    std::uint64_t* to = room.get();
    for (int pass = 0; pass < passes; ++pass) {
        std::size_t* start = counts.data() + std::size_t(pass) * buckets;
        const int shift = positionBits + pass * width;
        if (start[(from[0] >> shift) & digitMask] == count)
            continue;
        std::size_t next = 0;
        for (std::size_t bucket = 0; bucket < buckets; ++bucket)
            next += std::exchange(start[bucket], next);
        for (std::size_t at = 0; at < count; ++at)
            to[start[(from[at] >> shift) & digitMask]++] = from[at];
        std::swap(from, to);
    }
    // The places in their order: into a new vector when sorting all of them, which the caller's
    // vector then becomes, or back over a copy of the run.
    if (all) {
        std::vector<KeyPlace> sorted;
        sorted.reserve(count);
        for (std::size_t at = 0; at < count; ++at)
            sorted.push_back(first[from[at] & positionMask]);
        all->swap(sorted);
        first = all->data();
    } else {
        const std::unique_ptr<KeyPlace[]> copy = std::make_unique_for_overwrite<KeyPlace[]>(count);
        std::copy(first, first + count, copy.get());
        for (std::size_t at = 0; at < count; ++at)
            first[at] = copy[from[at] & positionMask];
    }
    // Places whose kept bits are alike: of one prefix when every differing bit was kept, to be
    // told apart by `compare`; otherwise sorted again, by the bits in which they still differ.
    for (std::size_t run = 0; run < count;) {
        std::size_t runEnd = run + 1;
        while (runEnd < count && (from[runEnd] >> positionBits) == (from[run] >> positionBits))
            ++runEnd;
        if (runEnd - run > 1) {
            if (bits.whole)
                std::stable_sort(first + run, first + runEnd, byCompare);
            else
                sortPlaces(first + run, runEnd - run, compare, nullptr);
        }
        run = runEnd;
    }
}

} // namespace keyPlaces

// Sorts `places` by their keys: by their prefixes, then, where those are alike, by `compare` of
// two places' keys (below, at or above 0), then by place, so that of a repeated key the one read
// last stands last. The places come in the order of their indexes.
//
// A large object's places are sorted by the bits in which their prefixes differ, a comparison
// sort of 200,000 keys having taken longer than reading them. Only the places whose prefixes are
// alike go to `compare`.
template <class Compare>
void sortByKey(std::vector<KeyPlace>& places, Compare compare)
{
    keyPlaces::sortPlaces(places.data(), places.size(), compare, &places);
}

} // namespace pelorin
