// A transfer's finish through the transfer owner, each call a new agent process over the same
// home: after the restart it keeps the fixed service's state directory as the transfer's
// generation, readies it, adopts it and archives the transfer; in the boot of the preparation, or
// with the fixed service no longer cold, it refuses as a status and records nothing.

#include "ColdStorageWorld.h"
#include "TransferFinishWorld.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace pelorin {
namespace transfer_finish_test {

namespace fs = std::filesystem;
using test::statusText;
using test::TransferOwner;
using test::TransferWorld;
using Step = TransferOwner::Step;

const Uuid transferID = *Uuid::parse("C3A1F0E2-5B7D-4E69-8A1C-2D3E4F5A6B7C");
const auto always = [] { return true; };

std::string prepare(const TransferWorld& world)
{
    return world.withOwner([](TransferOwner& owner) {
        return statusText(owner.prepare(transferID, TransferWorld::selection(), std::nullopt, always));
    });
}

std::string finish(const TransferWorld& world, std::optional<Uuid> retained = std::nullopt)
{
    return world.withOwner([&](TransferOwner& owner) { return statusText(owner.finish(transferID, retained, always)); });
}

TEST(TransferFinish, AfterTheRestartTheStateDirectoryIsKeptReadiedAndAdopted)
{
    TransferWorld world;
    const auto before = TransferWorld::contents(world.stateDirectory(), true);
    ASSERT_EQ(prepare(world), "ok waitingForRestart");

    // In the boot of the preparation nothing is recorded.
    const std::string prepared = world.receipts(transferID);
    EXPECT_EQ(finish(world), "ok blocked sameBoot");
    EXPECT_EQ(world.receipts(transferID), prepared);
    EXPECT_FALSE(fs::exists(world.journalRoot() + "/generations"));

    world.reboot();
    EXPECT_EQ(world.withOwner([](TransferOwner& owner) { return statusText(owner.inspect()); }), "ok readyToFinish");
    const std::string finished = world.withOwner([](TransferOwner& owner) {
        const auto status = owner.finish(transferID, std::nullopt, always);
        std::string text = statusText(status);
        if (status)
            text += std::string(" key ") + (status->ownerKey ? std::string(wireName(*status->ownerKey)) : "none")
                + (status->transferID == transferID ? " of the transfer" : " of another");
        return text;
    });
    EXPECT_EQ(finished, "ok finished key adopted of the transfer");
    EXPECT_EQ(world.receipts(transferID), "archived: bootVerified.json disabled.json finished.json "
                                          "generationPreserved.json prepared.json prerequisitesReady.json");
    // The generation holds the state directory as the fixed service left it, and the directory is
    // the companion-run gateway's now.
    EXPECT_EQ(TransferWorld::contents(world.generation(transferID) + "/files"), before);
    EXPECT_EQ(TransferWorld::contents(world.stateDirectory(), true), before);
    EXPECT_TRUE(fs::is_directory(world.live("local-tls")));
    EXPECT_EQ(world.fake.unit(TransferWorld::unit)["unitFileState"], "disabled");
    EXPECT_EQ(world.fake.unit(TransferWorld::unit)["activeState"], "inactive");

    // Asked again: the same answer, for none or the recorded retained generation only.
    EXPECT_EQ(finish(world), "ok finished");
    EXPECT_EQ(finish(world, *Uuid::parse("7E6D5C4B-3A29-4817-9605-F4E3D2C1B0A9")), "changed");
}

} // namespace transfer_finish_test
} // namespace pelorin
