#include "base/OwnerRest.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using namespace std::chrono_literals;

TEST(OwnerRest, HasRestedLongSinceWhenTheOwnerNeverActedAndRestsARestAfterTheLastInput)
{
    OwnerRest rest;
    EXPECT_LT(rest.restedAt(), OwnerRest::Clock::now() - 24h);
    const auto first = OwnerRest::Clock::now();
    rest.acted(first);
    EXPECT_EQ(rest.restedAt(), first + OwnerRest::rest);
    // Acting again before rest is over moves the moment on.
    rest.acted(first + 2s);
    EXPECT_EQ(rest.restedAt(), first + 2s + OwnerRest::rest);
}

} // namespace
} // namespace pelorin
