/*
 * Restores one captured generation over live files that have since moved on, and checks both the
 * files and the seals left behind. Two captures are taken, the first with a.txt alone and the
 * second with a.txt changed and b.txt added. The same restore then runs twice on one storage whose
 * verified set is shared between the runs. The single outcome string carries both results, the
 * number of seals and the final live files.
 */
#include "ChangeClocks.h"
#include "ColdStorageWorld.h"

#include "companion/agent/LocalGatewayColdStorage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace pelorin {
namespace {

using test::ColdWorld;
using test::coldOutcome;

const Uuid fromID = *Uuid::parse("5f607182-93a4-4c5d-9e6f-7a8b9c0d1e2f");
const Uuid keptID = *Uuid::parse("60718293-a4b5-4d6e-8f7a-8b9c0d1e2f30");

// Both generations are verified through the storage, so its seals serve the restore and the
// next one checks them by status alone.
TEST(LocalGatewayColdStorageRestore, VerifiesThroughTheStoragesSeals)
{
    ColdWorld world;
    world.put("a.txt", "alpha");
    world.fixture.giveBack();
    ASSERT_EQ(world.capture(fromID), "ok");
    world.put("a.txt", "alpha, changed");
    world.put("b.txt", "beta");
    world.fixture.giveBack();
    ASSERT_EQ(world.capture(keptID), "ok");
    const std::string outcome = world.inChild([&] {
        LocalGatewayColdStorage storage = world.storage();
        storage.verified = std::make_shared<LocalGatewayColdStorage::VerifiedGenerations>();
        test::FakeChangeClock clock;
        // The clock is set past the last change under the whole generations folder, since a file
        // that changed in the current tick could not be sealed. Both generations need this, as
        // both are verified.
        clock.pastLastChange(world.generations());
        storage.changeClock = clock.clock();
        const auto from = ColdWorld::open(world.generation(fromID));
        const auto kept = ColdWorld::open(world.generation(keptID));
        const auto first = storage.restore(from.get(), kept.get());
        // The count is taken before the second restore, so the expected 2 is the work of the first
        // one alone: one seal for each generation.
        const std::string sealed = std::to_string(storage.verified->size());
        const auto again = storage.restore(from.get(), kept.get());
        // The live a.txt must be back to "alpha" from "alpha, changed", and b.txt must be gone
        // because the generation restored from never had it.
        return coldOutcome(first) + " " + sealed + " " + coldOutcome(again) + " " + ColdWorld::read(world.live("a.txt"))
            + (std::filesystem::exists(world.live("b.txt")) ? " b kept" : " b gone");
    });
    EXPECT_EQ(outcome, "ok 2 ok alpha b gone");
}

} // namespace
} // namespace pelorin
