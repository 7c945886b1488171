#include "client/models/ActiveWorkBoard.h"

#include <gmock/gmock.h>

#include <functional>

namespace pelorin::test {
namespace {

using namespace Qt::StringLiterals;

ActiveWorkRow sampleRow()
{
    ActiveWorkRow row;
    row.projectId = u"app"_s;
    row.projectName = u"App"_s;
    row.projectWeight = 2;
    row.card.taskId = u"t1"_s;
    row.card.title = u"Ship it"_s;
    row.lane = WorkLane::ready;
    row.state = WorkBoardState::queued;
    return row;
}

ActiveWorkBoard sampleBoard()
{
    ActiveWorkBoard board;
    board.generatedAt = 1'797'501'600'000;
    board.stallAfterSeconds = 900;
    board.obligations = WorkObligationsStatus::available;
    board.queued = {sampleRow()};
    board.projects = {{u"app"_s, u"App"_s, 2, 1}};
    return board;
}

// Boards are equal only when every field is: each change below must tell them apart.
TEST(ActiveWorkBoardTest, EqualFieldByField)
{
    EXPECT_EQ(sampleBoard(), sampleBoard());
    const std::vector<std::function<void(ActiveWorkBoard&)>> changes{
        [](ActiveWorkBoard& b) { b.generatedAt += 1; },
        [](ActiveWorkBoard& b) { b.stallAfterSeconds.reset(); },
        [](ActiveWorkBoard& b) { b.obligations = WorkObligationsStatus::stale; },
        [](ActiveWorkBoard& b) { b.needsYou.push_back(sampleRow()); },
        [](ActiveWorkBoard& b) { b.stopped.push_back(sampleRow()); },
        [](ActiveWorkBoard& b) { b.inProgress.push_back(sampleRow()); },
        [](ActiveWorkBoard& b) { b.mergedNotLive.push_back(sampleRow()); },
        [](ActiveWorkBoard& b) { b.queued.clear(); },
        [](ActiveWorkBoard& b) { b.finished.push_back(sampleRow()); },
        [](ActiveWorkBoard& b) { b.projects.front().open = 2; },
        [](ActiveWorkBoard& b) { b.projects.front().weight = 3; },
        [](ActiveWorkBoard& b) { b.projects.front().name = u"app"_s; },
        [](ActiveWorkBoard& b) { b.queued.front().card.liveAt = u"2026-12-17T10:00:00Z"_s; },
        [](ActiveWorkBoard& b) { b.queued.front().lane = WorkLane::inFlight; },
        [](ActiveWorkBoard& b) { b.queued.front().state = WorkBoardState::unknown; },
        [](ActiveWorkBoard& b) { b.queued.front().projectWeight = 1; },
        [](ActiveWorkBoard& b) { b.queued.front().projectName = u"app"_s; },
        [](ActiveWorkBoard& b) { b.queued.front().projectId = u"other"_s; },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        ActiveWorkBoard changed = sampleBoard();
        changes[i](changed);
        EXPECT_NE(changed, sampleBoard()) << "change " << i;
    }
}

} // namespace
} // namespace pelorin::test
