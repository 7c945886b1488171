// Work whose owner goes at the end of a test is cancelled, and its cancellation resumes it on a
// later turn of the main loop. So every test program with Qt lets that work end once its last test
// is over, before its application goes, as the desk does before it exits: otherwise those frames
// are never freed, and the leak check fails the program whenever a worker was slow.

#include "client/core/async/EndCancelledWork.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

class CancelledWorkListener : public testing::EmptyTestEventListener {
public:
    // Before the environments go: one of them owns the application of the programs without a main.
    void OnEnvironmentsTearDownStart(const testing::UnitTest&) override
    {
        pelorin::endCancelledWork(std::chrono::seconds(2));
    }
};

[[maybe_unused]] const bool installedAtStart = [] {
    // gtest owns and deletes what it is given.
    testing::UnitTest::GetInstance()->listeners().Append(new CancelledWorkListener);
    return true;
}();

} // namespace
