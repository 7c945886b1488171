#include <gtest/gtest.h>

#include <optional>

namespace pelorin::test {
std::optional<int> runPairingCrashChild();
}

// The application object comes from the test environment of the platform test support; a crash
// test's child process makes its own.
int main(int argc, char** argv)
{
    if (const auto child = pelorin::test::runPairingCrashChild())
        return *child;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
