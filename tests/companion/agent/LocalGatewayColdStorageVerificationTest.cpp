/*
 * Runs verifyWhole over a freshly captured generation under different clocks and checks when it
 * hands out a seal and how long that seal holds. Each table row chooses whether sealing is asked
 * for and how the fake clock stands relative to the generation's last change. When a seal comes
 * back, it is tried once on the untouched generation and once after a stored file has been
 * rewritten. A row that gets no seal still expects the verification itself to succeed.
 */
#include "ChangeClocks.h"
#include "ColdStorageWorld.h"

#include "companion/agent/LocalGatewayColdStorage.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace pelorin {
namespace {

using test::ColdWorld;
using test::coldOutcome;

const Uuid sealedID = *Uuid::parse("2c3d4e5f-6071-4829-8b3c-4d5e6f7a8b9c");

// A full verification alone seals only when asked to and when every file had settled before it
// began; its seal then stands for the generation until a stored copy changes.
TEST(LocalGatewayColdStorageVerification, WholeVerificationSealsOnlyWhatHadSettled)
{
    struct Case {
        const char* name;
        bool sealing;
        // Sets the fake clock once the generation exists, because its position depends on the last
        // change found there; the "no clock to read" row leaves the clock unset.
        std::function<void(test::FakeChangeClock&, const std::string& generation)> clock;
        std::string outcome;  // the verification, then the seal and what it stands for afterwards
    };
    const auto past = [](test::FakeChangeClock& c, const std::string& g) { c.pastLastChange(g); };
    const std::vector<Case> cases = {
        {"settled and asked", true, past, "ok sealed unchanged, then changed"},
        {"settled, not asked", false, past, "ok unsealed"},
        {"begun in the tick of the last change", true,
         [](test::FakeChangeClock& c, const std::string& g) { c.atLastChange(g); }, "ok unsealed"},
        {"no clock to read", true, [](test::FakeChangeClock&, const std::string&) {}, "ok unsealed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row captures into a world of its own, since the sealed row goes on to rewrite a
        // stored copy.
        ColdWorld world;
        world.put("data/b.db", "beta");
        world.fixture.giveBack();
        ASSERT_EQ(world.capture(sealedID), "ok");
        const std::string generation = world.generation(sealedID);
        const std::string outcome = world.inChild([&] {
            LocalGatewayColdStorage storage = world.storage();
            test::FakeChangeClock clock;
            c.clock(clock, generation);
            storage.changeClock = clock.clock();
            const auto folder = ColdWorld::open(generation);
            const auto whole = storage.verifyWhole(folder.get(), c.sealing);
            if (!whole)
                return coldOutcome(whole);
            if (!whole->seal)
                return std::string("ok unsealed");
            std::string text = "ok sealed";
            // The seal must lead back to the same manifest the verification read; any other result
            // shows as "differs".
            text += storage.unchanged(folder.get(), *whole->seal) == whole->manifest ? " unchanged" : " differs";
            // The bytes written are the same "beta" that was captured, so the content still
            // matches its digest. The seal must fail all the same, because it rests on the file's
            // status and not on its content.
            ColdWorld::putAt(generation, "files/data/b.db", "beta");
            text += storage.unchanged(folder.get(), *whole->seal) ? ", then unchanged" : ", then changed";
            return text;
        });
        EXPECT_EQ(outcome, c.outcome);
    }
}

} // namespace
} // namespace pelorin
