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

// Set in a sorted place whose key is the one before's.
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

// A run of places whose keys are alike in their first `depth` prefixes, still to be told apart.
struct AlikeRun {
    std::size_t first;
    std::size_t count;
    std::size_t depth;
};

// Sorts the `count` places whose prefixes are `prefixes` by those prefixes, then by place, into
// `order`: each its name, which is its position or, given `names`, its entry there, ascending as the
// positions do. Each run of places whose prefixes are alike goes to `alike`, its first counted from
// `base`, to be sorted by their next prefixes.
inline void sortLevel(const KeyPrefix* prefixes, const std::size_t* names, std::size_t count, std::size_t* order,
                      std::vector<AlikeRun>& alike, std::size_t base, std::size_t depth,
                      const KeyPrefix* knownDiffers = nullptr)
{
    static_assert(sizeof(std::size_t) == sizeof(std::uint64_t));
    const auto name = [names](std::size_t at) { return names ? names[at] : at; };
    const auto alikeFrom = [&alike, base, depth](std::size_t first, std::size_t end) {
        if (end - first > 1)
            alike.push_back({base + first, end - first, depth + 1});
    };
    // Counts of the words' digits are kept in 32 bits, half the room of the nearest cache; no
    // object holds more members.
    constexpr std::size_t radixFrom = 256;
    if (count < radixFrom || count > UINT32_MAX) {
        for (std::size_t at = 0; at < count; ++at)
            order[at] = at;
        std::sort(order, order + count, [prefixes](std::size_t a, std::size_t b) {
            return prefixes[a] == prefixes[b] ? a < b : prefixes[a] < prefixes[b];
        });
        std::size_t first = 0;
        for (std::size_t i = 1; i <= count; ++i) {
            if (i == count || !(prefixes[order[i]] == prefixes[order[first]])) {
                alikeFrom(first, i);
                first = i;
            }
        }
        for (std::size_t i = 0; i < count; ++i)
            order[i] = name(order[i]);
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
        alikeFrom(0, count);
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
    // Places whose kept bits are alike: of one prefix when every differing bit was kept; otherwise
    // sorted again, by the bits in which they still differ. The names go to `order` as the words
    // are read, whichever of the two holds them; each run is read whole before its names are
    // written.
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
            alikeFrom(run, runEnd);
        } else {
            const std::size_t places = runEnd - run;
            std::vector<KeyPrefix> runPrefixes(places);
            std::vector<std::size_t> runNames(places);
            for (std::size_t i = 0; i < places; ++i) {
                const std::size_t at = from[run + i] & positionMask;
                runPrefixes[i] = prefixes[at];
                runNames[i] = name(at);
            }
            sortLevel(runPrefixes.data(), runNames.data(), places, order + run, alike, base + run, depth);
        }
        run = runEnd;
    }
}

} // namespace keyPlaces

// Sorts `count` places by their keys, then by place, so that of a repeated key the one read last
// stands last. `order` gets the places' positions in that order, each with `keyPlaces::alikeBefore`
// set where its key is the one before's.
//
// `prefixes` are the keys' first prefixes, each Keys::units units of a key in one KeyPrefix;
// `keys.prefix(place, from)` gives the one of the units from `from` on (zero past the key's end) and
// `keys.size(place)` the key's units. A reader that made the prefixes may give `differs`, the bits
// in which any differs from the first, which spares a pass over them.
//
// The places are sorted by the bits in which their prefixes differ, a comparison sort of 200,000
// keys having taken longer than reading them; places alike in those are sorted again by their next
// prefixes, and so on, so that each key's units are read about once however long a prefix the keys
// share: keys alike in their first units (paths, dotted names, ids) sorted by comparison took time
// growing far faster than their text. Keys alike in every unit up to the end of each differ only in
// trailing zero units, so the shorter comes first.
template <class Keys>
void sortByKey(const KeyPrefix* prefixes, std::size_t count, const Keys& keys, std::size_t* order,
               const KeyPrefix* differs = nullptr)
{
    using keyPlaces::AlikeRun;
    std::vector<AlikeRun> alike;
    keyPlaces::sortLevel(prefixes, nullptr, count, order, alike, 0, 0, differs);
    const auto size = [&keys](std::size_t place) { return std::size_t(keys.size(place)); };
    std::vector<KeyPrefix> nextPrefixes;
    std::vector<std::size_t> live;
    while (!alike.empty()) {
        const AlikeRun run = alike.back();
        alike.pop_back();
        std::size_t* const places = order + run.first;
        const std::size_t covered = run.depth * Keys::units;
        // A key that ends within the units alike in all is the start of every longer one: those come
        // first, and are read no further.
        std::size_t ended = 0;
        live.clear();
        for (std::size_t i = 0; i < run.count; ++i) {
            if (size(places[i]) <= covered)
                places[ended++] = places[i];
            else
                live.push_back(places[i]);
        }
        // Each of those is the units alike in all up to its own size: one size is one key.
        bool sameSize = true;
        for (std::size_t i = 1; i < ended && sameSize; ++i)
            sameSize = size(places[i]) == size(places[0]);
        if (!sameSize)
            std::stable_sort(places, places + ended, [&size](std::size_t a, std::size_t b) { return size(a) < size(b); });
        for (std::size_t i = 1; i < ended; ++i)
            places[i] |= size(places[i]) == size(places[i - 1] & ~keyPlaces::alikeBefore) ? keyPlaces::alikeBefore : 0;
        if (live.size() == 1)
            places[ended] = live[0];
        if (live.size() <= 1)
            continue;
        nextPrefixes.resize(live.size());
        for (std::size_t i = 0; i < live.size(); ++i)
            nextPrefixes[i] = keys.prefix(live[i], covered);
        keyPlaces::sortLevel(nextPrefixes.data(), live.data(), live.size(), places + ended, alike, run.first + ended,
                             run.depth);
    }
}

} // namespace pelorin
