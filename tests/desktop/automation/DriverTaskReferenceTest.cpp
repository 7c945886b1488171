/*
 * Checks that the generated task IDs listed below yield no name, while the other listed IDs come
 * back unchanged as their own name.
 */
#include "desktop/automation/DriverTaskReference.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

struct TaskIdCase {
    const char* taskId;
    bool generated;
};

class DriverTaskReferenceTest : public ::testing::TestWithParam<TaskIdCase> {};

TEST_P(DriverTaskReferenceTest, HidesOnlyIdentifiersTheDeskGenerated)
{
    const auto id = QString::fromUtf8(GetParam().taskId);
    const auto name = DriverTaskReference::name(id);
    if (GetParam().generated)
        EXPECT_EQ(name, std::nullopt);
    else
        EXPECT_EQ(name, std::optional(id));
}

// Two shapes are hidden: desk- with date, time and four lowercase hex digits, and desk- with a
// lowercase UUID. The near misses pin uppercase hex, a suffix, another prefix, a one-digit month,
// and a trailing newline, which a regular expression ending in $ can let through.
INSTANTIATE_TEST_SUITE_P(
    Identifiers, DriverTaskReferenceTest,
    ::testing::Values(TaskIdCase{"desk-2025-03-07-0914-7f3a", true},
                      TaskIdCase{"desk-0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0", true},
                      TaskIdCase{"desk-2025-03-07-0914-7F3A", false},
                      TaskIdCase{"desk-2025-03-07-0914-7f3a-x", false},
                      TaskIdCase{"desk-2025-03-07-0914-7f3a\n", false},
                      TaskIdCase{"desk-0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0", false},
                      TaskIdCase{"phone-2025-03-07-0914-7f3a", false},
                      TaskIdCase{"xdesk-2025-03-07-0914-7f3a", false},
                      TaskIdCase{"desk-2025-3-07-0914-7f3a", false},
                      TaskIdCase{"Fix the login page", false},
                      TaskIdCase{"", false}));

} // namespace
} // namespace pelorin
