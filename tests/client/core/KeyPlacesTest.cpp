#include "client/core/KeyPlaces.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace pelorin {
namespace {

// A key's place among the keys, beside its prefix's two words.
struct KeyPlace {
    std::uint64_t prefix[2];
    std::size_t index;
};

// Sorts `places` as sortByPrefix does, `compare` being asked of their indexes.
template <class Compare>
void sortByKey(std::vector<KeyPlace>& places, Compare compare)
{
    std::vector<KeyPrefix> prefixes(places.size());
    for (std::size_t at = 0; at < places.size(); ++at)
        prefixes[at] = KeyPrefix{{places[at].prefix[0], places[at].prefix[1]}};
    std::vector<std::size_t> order(places.size());
    sortByPrefix(prefixes.data(), places.size(),
                 [&places, &compare](std::size_t a, std::size_t b) { return compare(places[a].index, places[b].index); },
                 order.data());
    std::vector<KeyPlace> sorted(places.size());
    for (std::size_t at = 0; at < places.size(); ++at)
        sorted[at] = places[order[at] & ~keyPlaces::alikeBefore];
    places.swap(sorted);
}

// Keys as a reader has them: bytes, whose first sixteen make the prefix.
std::vector<KeyPlace> placesOf(const std::vector<std::string>& keys)
{
    std::vector<KeyPlace> places(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        KeyPlace place{{0, 0}, i};
        for (std::size_t at = 0; at < std::min<std::size_t>(keys[i].size(), 16); ++at)
            place.prefix[at / 8] |= std::uint64_t(static_cast<unsigned char>(keys[i][at])) << (56 - 8 * (at % 8));
        places[i] = place;
    }
    return places;
}

std::string number(int n, const char* format = "%06d")
{
    char text[32];
    std::snprintf(text, sizeof text, format, n);
    return text;
}

enum class Shape {
    random,
    ascending,
    descending,
    repeats,
    allAlikePrefixes,
    differingPastThePrefix,
    everyByteDiffering,
    anyBytes,
};

// `size` keys of a shape, each named by a number so that every size has the shape whole.
std::vector<std::string> keysOf(Shape shape, int size)
{
    std::mt19937 random(132 + size);
    std::vector<int> numbers(std::size_t(size), 0);
    std::iota(numbers.begin(), numbers.end(), 0);
    std::shuffle(numbers.begin(), numbers.end(), random);
    std::vector<std::string> keys;
    for (const int n : numbers) {
        switch (shape) {
        case Shape::random:
            keys.push_back(number(n));
            break;
        case Shape::ascending:
            keys.push_back(number(int(keys.size())));
            break;
        case Shape::descending:
            keys.push_back(number(size - int(keys.size())));
            break;
        case Shape::repeats:
            // Each key three times or so, the repeats far apart and near.
            keys.push_back(number(n / 3, "%d"));
            break;
        case Shape::allAlikePrefixes:
            keys.push_back("members.of.one." + number(n, "%d"));
            break;
        case Shape::differingPastThePrefix:
            // Alike in their first sixteen bytes but for a few, and repeated.
            keys.push_back(number(n % 3, "%016d") + number(n / 2, "%d"));
            break;
        case Shape::everyByteDiffering:
            // One key differs from the rest in every byte: the rest differ only in their last ones.
            keys.push_back(n == 0 ? std::string(16, '\xff') : "A00000000000" + number(n % 5000, "%04d"));
            break;
        case Shape::anyBytes: {
            std::string key(random() % 20, '\0');
            for (char& byte : key)
                byte = char(random() % 4 == 0 ? 0x80 + random() % 128 : 'a' + random() % 3);
            keys.push_back(key);
            break;
        }
        }
    }
    return keys;
}

// A prefix read in words from a key with other bytes after it is the one read byte by byte: of
// every size on either side of a word and of the prefix, the bytes after all ones.
TEST(KeyPlacesTest, PrefixReadPastTheKeyKeepsOnlyTheKeysBytes)
{
    const char key[] = "\x80\x01zA\xff\x7f" "09\xc3\xa9" "ab\x00" "cd\xfe";
    const std::string bytes = std::string(key, sizeof key - 1) + std::string(20, '\xff');
    for (std::size_t size = 0; size <= 20; ++size) {
        for (const std::size_t readable : {size, std::size_t(15), std::size_t(16), bytes.size()}) {
            if (readable < size)
                continue;
            SCOPED_TRACE(testing::Message() << size << " bytes, " << readable << " readable");
            const KeyPlace expected = placesOf({bytes.substr(0, size)})[0];
            const KeyPrefix byWord = bytePrefix(bytes.data(), size, readable);
            EXPECT_EQ(byWord.word[0], expected.prefix[0]);
            EXPECT_EQ(byWord.word[1], expected.prefix[1]);
        }
    }
}

// Every shape at sizes on either side of where the sort changes its way, against a comparison sort
// of the same order; `compare` asked only of keys whose prefixes are alike.
TEST(KeyPlacesTest, SortsByPrefixThenKeyThenPlaceAsAComparisonSortDoes)
{
    const Shape shapes[] = {Shape::random,
                            Shape::ascending,
                            Shape::descending,
                            Shape::repeats,
                            Shape::allAlikePrefixes,
                            Shape::differingPastThePrefix,
                            Shape::everyByteDiffering,
                            Shape::anyBytes};
    const int sizes[] = {0, 1, 2, 255, 256, 257, 65535, 65536, 65537};
    for (const Shape shape : shapes) {
        for (const int size : sizes) {
            SCOPED_TRACE(testing::Message() << "shape " << int(shape) << ", " << size << " keys");
            const std::vector<std::string> keys = keysOf(shape, size);
            const std::vector<KeyPlace> given = placesOf(keys);
            std::vector<KeyPlace> sorted = given;
            std::size_t askedApart = 0;
            sortByKey(sorted, [&](std::size_t a, std::size_t b) {
                askedApart += given[a].prefix[0] != given[b].prefix[0] || given[a].prefix[1] != given[b].prefix[1];
                return keys[a].compare(keys[b]);
            });
            std::vector<KeyPlace> expected = given;
            std::stable_sort(expected.begin(), expected.end(), [&keys](const KeyPlace& a, const KeyPlace& b) {
                if (a.prefix[0] != b.prefix[0])
                    return a.prefix[0] < b.prefix[0];
                if (a.prefix[1] != b.prefix[1])
                    return a.prefix[1] < b.prefix[1];
                return keys[a.index].compare(keys[b.index]) < 0;
            });
            EXPECT_EQ(askedApart, 0u);
            ASSERT_EQ(sorted.size(), expected.size());
            std::size_t wrong = 0;
            std::size_t firstWrong = sorted.size();
            for (std::size_t i = 0; i < sorted.size(); ++i) {
                const bool same = sorted[i].index == expected[i].index &&
                                  sorted[i].prefix[0] == expected[i].prefix[0] &&
                                  sorted[i].prefix[1] == expected[i].prefix[1];
                if (!same && wrong++ == 0)
                    firstWrong = i;
            }
            EXPECT_EQ(wrong, 0u) << "first at " << firstWrong << ": place " << sorted[firstWrong].index << " where "
                                 << expected[firstWrong].index << " belongs";

            // The same order by positions, each marked where its prefix is the one before's.
            std::vector<KeyPrefix> prefixes(given.size());
            std::size_t wrongPrefixes = 0;
            for (std::size_t i = 0; i < given.size(); ++i) {
                prefixes[i] = bytePrefix(keys[i].data(), keys[i].size());
                wrongPrefixes += prefixes[i].word[0] != given[i].prefix[0] || prefixes[i].word[1] != given[i].prefix[1];
            }
            EXPECT_EQ(wrongPrefixes, 0u);
            std::vector<std::size_t> order(given.size());
            std::size_t prefixesAskedApart = 0;
            sortByPrefix(prefixes.data(), prefixes.size(), [&](std::size_t a, std::size_t b) {
                prefixesAskedApart += !(prefixes[a] == prefixes[b]);
                return keys[a].compare(keys[b]);
            }, order.data());
            EXPECT_EQ(prefixesAskedApart, 0u);
            std::size_t wrongPlaces = 0;
            std::size_t wrongMarks = 0;
            for (std::size_t i = 0; i < order.size(); ++i) {
                wrongPlaces += (order[i] & ~keyPlaces::alikeBefore) != expected[i].index;
                const bool alike = i > 0 && expected[i].prefix[0] == expected[i - 1].prefix[0] &&
                                   expected[i].prefix[1] == expected[i - 1].prefix[1];
                wrongMarks += ((order[i] & keyPlaces::alikeBefore) != 0) != alike;
            }
            EXPECT_EQ(wrongPlaces, 0u);
            EXPECT_EQ(wrongMarks, 0u);
        }
    }
}

} // namespace
} // namespace pelorin
