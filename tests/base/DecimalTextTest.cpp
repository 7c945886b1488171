#include "base/DecimalText.h"

#include <gtest/gtest.h>

#include <vector>

namespace pelorin {
namespace {

TEST(DecimalText, OnlyTheOneSpellingOfANumberWithinTheMaximumReads)
{
    struct Case {
        std::string_view text;
        std::uint64_t maximum;
        std::optional<std::uint64_t> value;
    };
    const std::vector<Case> cases = {
        {"0", 10, 0},
        {"7", 10, 7},
        {"10", 10, 10},
        {"11", 10, std::nullopt},
        {"65535", 65535, 65535},
        {"65536", 65535, std::nullopt},
        {"9", 5, std::nullopt},  // one digit already over
        {"18446744073709551615", UINT64_MAX, UINT64_MAX},
        {"18446744073709551616", UINT64_MAX, std::nullopt},
        {"99999999999999999999", UINT64_MAX, std::nullopt},
        {"4294967296", 4294967295u, std::nullopt},
        {"", UINT64_MAX, std::nullopt},
        {"00", UINT64_MAX, std::nullopt},
        {"08443", UINT64_MAX, std::nullopt},
        {"+1", UINT64_MAX, std::nullopt},
        {"-1", UINT64_MAX, std::nullopt},
        {" 1", UINT64_MAX, std::nullopt},
        {"1 ", UINT64_MAX, std::nullopt},
        {"1\n", UINT64_MAX, std::nullopt},
        {"1e3", UINT64_MAX, std::nullopt},
        {"0x10", UINT64_MAX, std::nullopt},
        {std::string_view("1\0", 2), UINT64_MAX, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseDecimal(c.text, c.maximum), c.value) << c.text << " up to " << c.maximum;
}

} // namespace
} // namespace pelorin
