/*
 * Pins the sentences shown when changing recovery after restarts fails, and the title of the
 * confirmation.
 */
#include "client/models/RecoveryAfterRestarts.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

TEST(RecoveryAfterRestartsTest, FailureSentences)
{
    struct Case {
        const char* name;
        GatewayFailure error;
        QString sentence;
    };
    // Status 403 has a sentence of its own and drops the failure's text, `Refused.`. Otherwise
    // that text is appended to a fixed opening, with or without a status.
    const std::vector<Case> cases{
        {"a refusal of the owner's change", {403, "forbidden", "Refused."},
         "Only this computer's owner can change recovery after restarts."},
        {"another status", {500, {}, "The computer had a problem."},
         "Recovery after restarts could not be changed. The computer had a problem."},
        {"no answer", {std::nullopt, {}, "The computer could not be reached."},
         "Recovery after restarts could not be changed. The computer could not be reached."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RecoveryAfterRestarts::failure(c.error), c.sentence) << c.name;
    EXPECT_EQ(RecoveryAfterRestarts::confirmTitle(), "Allow recovery after restarts?");
}

} // namespace
} // namespace pelorin
