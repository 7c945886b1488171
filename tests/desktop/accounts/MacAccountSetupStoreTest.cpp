#include "desktop/accounts/MacAccountSetupStore.h"
#include "tests/desktop/accounts/FakeMacAccountSetup.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace account_setup_test {
namespace {

TEST(MacAccountSetupStore, Builds)
{
    FakeMacAccountSetup fake;
    EXPECT_EQ(fake.calls(), 0);
}

} // namespace
} // namespace account_setup_test
} // namespace pelorin
