#include "desktop/conversation/TextContainment.h"

#include <QHash>

#include <cstdint>
#include <cstring>
#include <unordered_map>

namespace pelorin {

namespace {

// A sought text of at least this many code units starts within the eight before some aligned
// window of eight that lies wholly inside it.
constexpr qsizetype window = 8;
constexpr qsizetype indexedLength = 2 * window - 1;
constexpr int filterBits = 20;

std::uint64_t windowHash(const QChar* at)
{
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    std::memcpy(&a, at, sizeof a);
    std::memcpy(&b, at + 4, sizeof b);
    std::uint64_t h = a * 0x9E3779B97F4A7C15ull ^ (b + 0x632BE59BD9B4E019ull) * 0xC2B2AE3D27D4EB4Full;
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

    std::unordered_multimap<std::uint64_t, Anchor> anchors;
    std::vector<std::uint64_t> filter(size_t(1) << (filterBits - 6), 0);
    qsizetype longLeft = 0;
    for (qsizetype d = 0; d < qsizetype(distinct.size()); ++d) {
        const QStringView text = distinct[size_t(d)];
        if (text.size() < indexedLength) {
            // Too short to index: a plain search, which stops at its first find.
            for (const QStringView in : texts)
                if (in.contains(text)) {
                    found[size_t(d)] = true;
                    break;
                }
            continue;
        }
        ++longLeft;
        for (qsizetype offset = 0; offset < window; ++offset) {
            const std::uint64_t h = windowHash(text.data() + offset);
            anchors.emplace(h, Anchor{d, offset});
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
            const auto [first, last] = anchors.equal_range(h);
            for (auto it = first; it != last; ++it) {
                const Anchor anchor = it->second;
                if (found[size_t(anchor.sought)])
                    continue;
                const QStringView text = distinct[size_t(anchor.sought)];
                const qsizetype start = at - anchor.offset;
                if (start < 0 || start + text.size() > in.size())
                    continue;
                if (in.sliced(start, text.size()) == text) {
                    found[size_t(anchor.sought)] = true;
                    --longLeft;
                }
            }
        }
    }

    std::vector<bool> result(sought.size());
    for (size_t i = 0; i < sought.size(); ++i)
        result[i] = found[size_t(distinctOf[i])];
    return result;
}

} // namespace pelorin
