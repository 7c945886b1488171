#pragma once

// The order in which a reader inserts an object's members into a container kept in key order, so
// that each goes at its end: the members' places, sorted by their keys.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace pelorin {

// A key's first units as two numbers that order as the keys do. Left unset when made, as large
// objects' are filled at once.
struct KeyPrefix {
    std::uint64_t word[2];

    friend bool operator==(const KeyPrefix& a, const KeyPrefix& b)
    {
        return a.word[0] == b.word[0] && a.word[1] == b.word[1];
    }
    friend bool operator<(const KeyPrefix& a, const KeyPrefix& b)
    {
        return a.word[0] != b.word[0] ? a.word[0] < b.word[0] : a.word[1] < b.word[1];
    }
};

// The first sixteen bytes of a key, the rest of them zero. Built in registers: bytes stored one by
// one and read back as words wait on each other.
inline KeyPrefix bytePrefix(const char* bytes, std::size_t size)
{
    KeyPrefix prefix{};
    if (size >= 16) {
        std::memcpy(prefix.word, bytes, 16);
        if constexpr (std::endian::native == std::endian::little) {
            prefix.word[0] = __builtin_bswap64(prefix.word[0]);
            prefix.word[1] = __builtin_bswap64(prefix.word[1]);
        }
        return prefix;
    }
    for (std::size_t at = 0; at < std::min<std::size_t>(size, 8); ++at)
        prefix.word[0] |= std::uint64_t(static_cast<unsigned char>(bytes[at])) << (56 - 8 * at);
    for (std::size_t at = 8; at < size; ++at)
        prefix.word[1] |= std::uint64_t(static_cast<unsigned char>(bytes[at])) << (56 - 8 * (at - 8));
    return prefix;
}

// The same, where sixteen bytes from `bytes` may be read whatever the key's size: two loads and a
// mask in place of a load for each byte, which a short key's loop spent most of its time in.
inline KeyPrefix bytePrefix(const char* bytes, std::size_t size, std::size_t readable)
{
    if (readable < 16 || size >= 16)
        return bytePrefix(bytes, size);
    KeyPrefix prefix;
    std::memcpy(prefix.word, bytes, 16);
    if constexpr (std::endian::native == std::endian::little) {
        prefix.word[0] = __builtin_bswap64(prefix.word[0]);
        prefix.word[1] = __builtin_bswap64(prefix.word[1]);
    }
    const auto keep = [](std::size_t bytes) { return bytes >= 8 ? ~std::uint64_t(0) : ~(~std::uint64_t(0) >> (8 * bytes)); };
    prefix.word[0] &= keep(size);
    prefix.word[1] &= keep(size > 8 ? size - 8 : 0);
    return prefix;
}

namespace keyPlaces {

// Set in a sorted place whose prefix is the one before's: only such neighbours may have one key.
inline constexpr std::size_t alikeBefore = std::size_t(1) << 63;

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
    void pack(const KeyPrefix* first, std::size_t places, int positionBits, std::uint64_t* words) const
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
    void packIn(const KeyPrefix* first, std::size_t places, int positionBits, std::uint64_t* words) const
    {
        const int n = known != 0 ? known : count;
        Piece kept[known != 0 ? known : 16];
        std::copy(pieces, pieces + n, kept);
        for (std::size_t at = 0; at < places; ++at) {
            std::uint64_t value = 0;
            for (int i = 0; i < n; ++i)
                value = (value << kept[i].width) | ((first[at].word[kept[i].word] >> kept[i].shift) & kept[i].mask);
            words[at] = (value << positionBits) | at;
        }
    }
};

// Sorts the `count` places whose prefixes are `prefixes`, as sortByPrefix does, into `order`: each
// its name, which is its position or, given `names`, its entry there, ascending as the positions do.
template <class Compare>
void sortRun(const KeyPrefix* prefixes, const std::size_t* names, std::size_t count, Compare& compare,
             std::size_t* order, const KeyPrefix* knownDiffers = nullptr)
{
    static_assert(sizeof(std::size_t) == sizeof(std::uint64_t));
    const auto name = [names](std::size_t at) { return names ? names[at] : at; };
    const auto byCompare = [&compare](std::size_t a, std::size_t b) { return compare(a, b) < 0; };
    // Places of one prefix sorted by `compare`, the first marked as it stands.
    const auto sortAlike = [&byCompare](std::size_t* first, std::size_t* last) {
        std::stable_sort(first, last, byCompare);
        for (std::size_t* place = first + 1; place < last; ++place)
            *place |= alikeBefore;
    };
    // Counts of the words' digits are kept in 32 bits, half the room of the nearest cache; no
    // object holds more members.
    constexpr std::size_t radixFrom = 256;
    if (count < radixFrom || count > UINT32_MAX) {
        for (std::size_t at = 0; at < count; ++at)
            order[at] = at;
        std::sort(order, order + count, [&](std::size_t a, std::size_t b) {
            if (!(prefixes[a] == prefixes[b]))
                return prefixes[a] < prefixes[b];
            const int byKey = compare(name(a), name(b));
            return byKey != 0 ? byKey < 0 : a < b;
        });
        std::size_t before = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t at = order[i];
            order[i] = name(at) | (i > 0 && prefixes[at] == prefixes[before] ? alikeBefore : 0);
            before = at;
        }
        return;
    }
    std::uint64_t differs[2] = {0, 0};
    if (knownDiffers) {
        differs[0] = knownDiffers->word[0];
        differs[1] = knownDiffers->word[1];
    } else {
        for (const KeyPrefix* prefix = prefixes; prefix != prefixes + count; ++prefix) {
            differs[0] |= prefix->word[0] ^ prefixes->word[0];
            differs[1] |= prefix->word[1] ^ prefixes->word[1];
        }
    }
    if (differs[0] == 0 && differs[1] == 0) {
        for (std::size_t at = 0; at < count; ++at)
            order[at] = name(at);
        sortAlike(order, order + count);
        return;
    }
    // Each place becomes one word: the bits in which the prefixes differ above its position.
    // Sorting words a third the size of the places, by digits small enough that their counts stay
    // in the nearest cache, took 70 % of the time 16-bit digits over whole places did.
    const int positionBits = std::bit_width(count - 1);
    const DifferingBits bits(differs, 64 - positionBits);
    const std::uint64_t positionMask = (std::uint64_t(1) << positionBits) - 1;
    constexpr int widest = 11;
    const int passes = (bits.width + widest - 1) / widest;
    const int width = (bits.width + passes - 1) / passes;
    const std::size_t buckets = std::size_t(1) << width;
    const std::uint64_t digitMask = buckets - 1;
    const std::unique_ptr<std::uint64_t[]> room = std::make_unique_for_overwrite<std::uint64_t[]>(count);
    // The words are made in `room` and sorted between it and `order`.
    std::uint64_t* const words = room.get();
    bits.pack(prefixes, count, positionBits, words);
    std::vector<std::uint32_t> counts(std::size_t(passes) * buckets, 0);
    for (std::size_t at = 0; at < count; ++at)
        for (int pass = 0; pass < passes; ++pass)
            ++counts[std::size_t(pass) * buckets + ((words[at] >> (positionBits + pass * width)) & digitMask)];
    // Least significant digit first; each pass keeps the order of the one before, and the position
    // below the digits keeps the order of places where they are alike. A digit all words share
    // moves nothing.
    std::uint64_t* from = words;
    std::uint64_t* to = order;
    for (int pass = 0; pass < passes; ++pass) {
        std::uint32_t* start = counts.data() + std::size_t(pass) * buckets;
        const int shift = positionBits + pass * width;
        if (start[(from[0] >> shift) & digitMask] == count)
            continue;
        std::uint32_t next = 0;
        for (std::size_t bucket = 0; bucket < buckets; ++bucket)
            next += std::exchange(start[bucket], next);
        for (std::size_t at = 0; at < count; ++at)
            to[start[(from[at] >> shift) & digitMask]++] = from[at];
        std::swap(from, to);
    }
    // Places whose kept bits are alike: of one prefix when every differing bit was kept, to be
    // told apart by `compare`; otherwise sorted again, by the bits in which they still differ. The
    // names go to `order` as the words are read, whichever of the two holds them; each run is read
    // whole before its names are written.
    for (std::size_t run = 0; run < count;) {
        const std::uint64_t kept = from[run] >> positionBits;
        std::size_t runEnd = run + 1;
        while (runEnd < count && (from[runEnd] >> positionBits) == kept)
            ++runEnd;
        if (runEnd - run == 1) {
            order[run] = name(from[run] & positionMask);
        } else if (bits.whole) {
            for (std::size_t i = run; i < runEnd; ++i)
                order[i] = name(from[i] & positionMask);
            sortAlike(order + run, order + runEnd);
        } else {
            const std::size_t places = runEnd - run;
            std::vector<KeyPrefix> runPrefixes(places);
            std::vector<std::size_t> runNames(places);
            for (std::size_t i = 0; i < places; ++i) {
                const std::size_t at = from[run + i] & positionMask;
                runPrefixes[i] = prefixes[at];
                runNames[i] = name(at);
            }
            sortRun(runPrefixes.data(), runNames.data(), places, compare, order + run);
        }
        run = runEnd;
    }
}

} // namespace keyPlaces

// Sorts `count` places by their keys, whose prefixes are `prefixes`: by their prefixes, then, where
// those are alike, by `compare` of two places' keys (below, at or above 0), then by place, so that
// of a repeated key the one read last stands last. `order` gets the places' positions in that
// order, each with `keyPlaces::alikeBefore` set where its prefix is the one before's. A reader that
// made the prefixes may give `differs`, the bits in which any differs from the first, which spares
// a pass over them.
//
// A large object's places are sorted by the bits in which their prefixes differ, a comparison
// sort of 200,000 keys having taken longer than reading them. Only the places whose prefixes are
// alike go to `compare`.
template <class Compare>
void sortByPrefix(const KeyPrefix* prefixes, std::size_t count, Compare compare, std::size_t* order,
                  const KeyPrefix* differs = nullptr)
{
    keyPlaces::sortRun(prefixes, nullptr, count, compare, order, differs);
}

} // namespace pelorin
