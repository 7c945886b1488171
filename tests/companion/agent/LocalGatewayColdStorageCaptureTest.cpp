#include "ColdStorageWorld.h"

#include "companion/agent/LocalGatewayColdStorage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

namespace pelorin {
namespace {

using test::ColdWorld;
using test::coldOutcome;

const Uuid capturedID = *Uuid::parse("4e5f6071-8293-4b4c-8d5e-6f7a8b9c0d1e");

// Captures a small state directory through the capture alone, each flush numbered from 1 and
// answered by `flush`: the outcome, the number of flushes, and whether the manifest is in place.
struct Captured {
    std::string outcome;
    int flushes = 0;
    bool published = false;
};

Captured capturedWith(const std::function<bool(int number)>& flush)
{
    ColdWorld world;
    world.put("data/b.db", "beta");
    world.fixture.giveBack();
    const std::string folder = world.makeGeneration(capturedID);
    const std::string output = world.inChild([&] {
        int count = 0;
        const LocalGatewayColdStorage storage = world.storage([&](int fd) { return flush(++count) ? ::fsync(fd) : -1; });
        const auto into = ColdWorld::open(folder);
        const auto captured = storage.capture(capturedID, into.get());
        return coldOutcome(captured) + " " + std::to_string(count);
    });
    const auto space = output.find(' ');
    return {output.substr(0, space), std::stoi(output.substr(space + 1)), std::filesystem::exists(folder + "/manifest.json")};
}

// A capture flushes through the storage it is given; whichever flush fails, it is unavailable, and
// only the last three flushes (the manifest's folder, "files" and the generation) come after its
// manifest is in place: no generation is ever named complete before its copies are durable.
TEST(LocalGatewayColdStorageCapture, NoManifestIsInPlaceBeforeTheCopiesAreFlushed)
{
    const Captured whole = capturedWith([](int) { return true; });
    ASSERT_EQ(whole.outcome, "ok");
    ASSERT_TRUE(whole.published);
    for (int failing = 1; failing <= whole.flushes; ++failing) {
        SCOPED_TRACE("flush " + std::to_string(failing));
        const Captured cut = capturedWith([failing](int number) { return number != failing; });
        EXPECT_EQ(cut.outcome, "unavailable");
        EXPECT_EQ(cut.flushes, failing);
        EXPECT_EQ(cut.published, failing > whole.flushes - 3);
    }
}

} // namespace
} // namespace pelorin
