#include "TransferJournalSamples.h"

#include "companion/agent/LocalGatewayColdTransferJournalSteps.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <unistd.h>

namespace pelorin {
namespace transfer_journal_steps_unit_test {

using Steps = LocalGatewayColdTransferJournalSteps;
using Step = Steps::Step;

// Each step of a whole transfer and restore is acceptable beside the steps before it, and refused
// once the last of its prerequisites is missing; the rules read nothing but what they are given.
TEST(LocalGatewayColdTransferJournalSteps, EachStepNeedsTheOnesBeforeItAndNothingElse)
{
    const auto user = static_cast<std::uint32_t>(::getuid());
    for (const auto& intent : {test::transferIntent(user), test::restoreIntent(user)}) {
        const std::string digest = test::intentDigestOf(intent);
        std::set<Step> durable;
        for (const Step step : test::stepsOf(intent)) {
            const auto receipt = test::receiptFor(intent, step);
            const std::string what = std::string(wireName(intent.kind)) + " " + std::string(wireName(step));
            EXPECT_TRUE(Steps::validReceiptShape(receipt)) << what;
            EXPECT_TRUE(Steps::acceptable(receipt, intent, digest, durable)) << what;
            const auto needed = Steps::prerequisites(step, intent);
            ASSERT_TRUE(needed.has_value()) << what;
            if (!needed->empty()) {
                std::set<Step> without = durable;
                without.erase(needed->back());
                EXPECT_FALSE(Steps::acceptable(receipt, intent, digest, without))
                    << what << " without its prerequisite";
            }
            EXPECT_FALSE(Steps::acceptable(receipt, intent, std::string(64, '0'), durable))
                << what << " another intent";
            durable.insert(step);
        }
    }
}

} // namespace transfer_journal_steps_unit_test
} // namespace pelorin
