#include "desktop/conversation/TextContainment.h"

#include <QHash>

#include <cstdint>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace pelorin {

namespace {

// The long texts are read as aligned windows of eight code units. A sought text of at least
// fifteen units holds, for each of the eight ways it can lie across that alignment, a whole
// aligned window; it is indexed by one window per way, the rarest among the sought texts, so
// common phrases do not make every window a candidate.
constexpr qsizetype window = 8;
constexpr qsizetype indexedLength = 2 * window - 1;
constexpr int filterBits = 20;
constexpr int rarityBits = 16;

std::uint64_t windowHash(const QChar* at)
{
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    std::memcpy(&a, at, sizeof a);
    std::memcpy(&b, at + 4, sizeof b);
    const std::uint64_t h = a * 0x9E3779B97F4A7C15ull ^ (b + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
    return h ^ (h >> 31);
}

struct Anchor {
    qsizetype sought;  // index among the distinct sought texts
    qsizetype offset;  // where the window starts in it
};

} // namespace

std::vector<bool> containedIn(const std::vector<QStringView>& sought, const std::vector<QStringView>& texts)
{
    // Each distinct text is looked for once.
    std::vector<QStringView> distinct;
    std::vector<qsizetype> distinctOf(sought.size());
    QHash<QStringView, qsizetype> seen;
    for (size_t i = 0; i < sought.size(); ++i) {
        auto it = seen.constFind(sought[i]);
        if (it == seen.cend()) {
            it = seen.insert(sought[i], qsizetype(distinct.size()));
            distinct.push_back(sought[i]);
        }
        distinctOf[i] = it.value();
    }
    std::vector<bool> found(distinct.size(), false);

    std::vector<std::vector<std::uint64_t>> hashes(distinct.size());
    std::vector<std::uint32_t> rarity(size_t(1) << rarityBits, 0);
    for (size_t d = 0; d < distinct.size(); ++d) {
        const QStringView text = distinct[d];
        if (text.size() < indexedLength) {
            // Too short to index: a plain search, which stops at its first find.
            for (const QStringView in : texts)
                if (in.contains(text)) {
                    found[d] = true;
                    break;
                }
            continue;
        }
        hashes[d].reserve(size_t(text.size() - window + 1));
        for (qsizetype offset = 0; offset + window <= text.size(); ++offset) {
            hashes[d].push_back(windowHash(text.data() + offset));
            ++rarity[size_t(hashes[d].back() >> (64 - rarityBits))];
        }
    }

    std::unordered_map<std::uint64_t, std::vector<Anchor>> anchors;
    std::vector<std::uint64_t> filter(size_t(1) << (filterBits - 6), 0);
    qsizetype longLeft = 0;
    for (size_t d = 0; d < distinct.size(); ++d) {
        if (hashes[d].empty())
            continue;
        ++longLeft;
        for (qsizetype way = 0; way < window; ++way) {
            qsizetype best = way;
            std::uint32_t bestCount = std::numeric_limits<std::uint32_t>::max();
            for (qsizetype offset = way; offset < qsizetype(hashes[d].size()); offset += window) {
                const std::uint32_t count = rarity[size_t(hashes[d][size_t(offset)] >> (64 - rarityBits))];
                if (count < bestCount) {
                    best = offset;
                    bestCount = count;
                }
            }
            const std::uint64_t h = hashes[d][size_t(best)];
            anchors[h].push_back(Anchor{qsizetype(d), best});
            const std::uint64_t bit = h >> (64 - filterBits);
            filter[size_t(bit >> 6)] |= std::uint64_t(1) << (bit & 63);
        }
    }

    for (const QStringView in : texts) {
        if (longLeft == 0)
            break;
        for (qsizetype at = 0; at + window <= in.size() && longLeft > 0; at += window) {
            const std::uint64_t h = windowHash(in.data() + at);
            const std::uint64_t bit = h >> (64 - filterBits);
            if (!(filter[size_t(bit >> 6)] & (std::uint64_t(1) << (bit & 63))))
                continue;
            const auto entry = anchors.find(h);
            if (entry == anchors.end())
                continue;
            std::vector<Anchor>& candidates = entry->second;
            for (size_t i = 0; i < candidates.size();) {
                const Anchor anchor = candidates[i];
                if (found[size_t(anchor.sought)]) {
                    // Found already: no need to look for it here again.
                    candidates[i] = candidates.back();
                    candidates.pop_back();
                    continue;
                }
                ++i;
                const QStringView text = distinct[size_t(anchor.sought)];
                const qsizetype start = at - anchor.offset;
                if (start < 0 || start + text.size() > in.size() || in.sliced(start, text.size()) != text)
                    continue;
                found[size_t(anchor.sought)] = true;
                --longLeft;
            }
        }
    }

    std::vector<bool> result(sought.size());
    for (size_t i = 0; i < sought.size(); ++i)
        result[i] = found[size_t(distinctOf[i])];
    return result;
}

} // namespace pelorin
