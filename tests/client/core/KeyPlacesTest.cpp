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

// Keys as bytes, as sortByKey reads them, counting the prefixes it asks for.
struct ByteKeys {
    static constexpr std::size_t units = 16;
    const std::vector<std::string>& keys;
    mutable std::size_t fetched = 0;

    std::size_t size(std::size_t at) const { return keys[at].size(); }
    KeyPrefix prefix(std::size_t at, std::size_t from) const
    {
        ++fetched;
        const std::string& key = keys[at];
        return from >= key.size() ? KeyPrefix{} : bytePrefix(key.data() + from, key.size() - from);
    }
};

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
    longSharedPrefix,
    trailingZeros,
    eachAStartOfTheNext,
    repeatsOfOneLongKey,
    shortRepeatsBesideOneLongKey,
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
        case Shape::longSharedPrefix:
            // Paths: alike in far more than a prefix, then in the last bytes but for a few.
            keys.push_back("workspace/sessions/of/one/computer/" + number(n % 1000, "%06d") + "/" + number(n / 1000, "%d"));
            break;
        case Shape::trailingZeros:
            // Alike but for how many zero bytes end them, repeated.
            keys.push_back("ab" + std::string(std::size_t(n % 40), '\0'));
            break;
        case Shape::eachAStartOfTheNext:
            keys.push_back(std::string(std::size_t(n % 70), 'x'));
            break;
        case Shape::repeatsOfOneLongKey:
            keys.push_back(std::string(100, 'k') + number(n % 2, "%d"));
            break;
        case Shape::shortRepeatsBesideOneLongKey:
            // One key a long start of zeros past the others, which end where it goes on.
            keys.push_back(n == 0 ? "a" + std::string(4000, '\0') + "z" : std::string("a"));
            break;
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
// of the keys then their places, each place marked where its key is the one before's; and no key's
// prefix asked for more often than its units make prefixes, however many keys share them.
TEST(KeyPlacesTest, SortsByKeyThenPlaceAsAComparisonSortDoes)
{
    const Shape shapes[] = {Shape::random,
                            Shape::ascending,
                            Shape::descending,
                            Shape::repeats,
                            Shape::allAlikePrefixes,
                            Shape::differingPastThePrefix,
                            Shape::everyByteDiffering,
                            Shape::anyBytes,
                            Shape::longSharedPrefix,
                            Shape::trailingZeros,
                            Shape::eachAStartOfTheNext,
                            Shape::repeatsOfOneLongKey,
                            Shape::shortRepeatsBesideOneLongKey};
    const int sizes[] = {0, 1, 2, 255, 256, 257, 65535, 65536, 65537};
    for (const Shape shape : shapes) {
        for (const int size : sizes) {
            SCOPED_TRACE(testing::Message() << "shape " << int(shape) << ", " << size << " keys");
            const std::vector<std::string> keys = keysOf(shape, size);
            const std::vector<KeyPlace> given = placesOf(keys);
            std::vector<std::size_t> expected(keys.size());
            std::iota(expected.begin(), expected.end(), 0);
            std::stable_sort(expected.begin(), expected.end(),
                             [&keys](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });

            std::vector<KeyPrefix> prefixes(given.size());
            std::size_t wrongPrefixes = 0;
            std::size_t mostPrefixes = 0;
            for (std::size_t i = 0; i < given.size(); ++i) {
                prefixes[i] = bytePrefix(keys[i].data(), keys[i].size());
                wrongPrefixes += prefixes[i].word[0] != given[i].prefix[0] || prefixes[i].word[1] != given[i].prefix[1];
                mostPrefixes += (keys[i].size() + ByteKeys::units - 1) / ByteKeys::units;
            }
            EXPECT_EQ(wrongPrefixes, 0u);
            std::vector<std::size_t> order(given.size());
            const ByteKeys byteKeys{keys};
            sortByKey(prefixes.data(), prefixes.size(), byteKeys, order.data());
            EXPECT_LE(byteKeys.fetched, mostPrefixes);
            std::size_t wrongPlaces = 0;
            std::size_t wrongMarks = 0;
            std::size_t firstWrong = order.size();
            for (std::size_t i = 0; i < order.size(); ++i) {
                const bool wrongPlace = (order[i] & ~keyPlaces::alikeBefore) != expected[i];
                wrongPlaces += wrongPlace;
                if (wrongPlace && firstWrong == order.size())
                    firstWrong = i;
                const bool alike = i > 0 && keys[expected[i]] == keys[expected[i - 1]];
                wrongMarks += ((order[i] & keyPlaces::alikeBefore) != 0) != alike;
            }
            EXPECT_EQ(wrongPlaces, 0u) << "first at " << firstWrong;
            EXPECT_EQ(wrongMarks, 0u);
        }
    }
}

} // namespace
} // namespace pelorin
