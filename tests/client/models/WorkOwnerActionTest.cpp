/*
 * Checks which actions are offered for nine board states, and that none are offered unless the
 * access text is exactly "owner".
 */
#include "client/models/WorkBoard.h"

#include <gtest/gtest.h>

#include <vector>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;

TEST(WorkOwnerActionTest, AvailableOnlyToTheOwnerByState)
{
    using S = WorkBoardState;
    using A = WorkOwnerAction;
    // Vectors compare element by element, so the order of actions within these lists is part of
    // what is checked.
    const std::vector<A> finish{A::markDone, A::drop};
    const std::vector<A> reopen{A::reopen};
    const std::vector<A> resume{A::resume, A::markDone, A::drop};
    const std::vector<std::pair<S, std::vector<A>>> cases{
        {S::dropped, reopen},       {S::done, reopen},    {S::mergedNotLive, finish},
        {S::waitingOnYou, finish},  {S::workerStopped, resume}, {S::stalled, resume},
        {S::working, finish},       {S::queued, finish},  {S::unknown, finish},
    };
    for (const auto& [state, actions] : cases) {
        SCOPED_TRACE(static_cast<int>(state));
        EXPECT_EQ(availableWorkOwnerActions(state, u"owner"_s), actions);
        // No access, another role and near misses all have to give an empty list; "Owner" and
        // "owner " show that neither case nor a trailing space is forgiven.
        for (const std::optional<QString>& access :
             {std::optional<QString>{}, std::optional<QString>{u"device"_s}, std::optional<QString>{u"Owner"_s},
              std::optional<QString>{u""_s}, std::optional<QString>{u"owner "_s}})
            EXPECT_TRUE(availableWorkOwnerActions(state, access).empty());
    }
}

} // namespace
} // namespace pelorin::test
