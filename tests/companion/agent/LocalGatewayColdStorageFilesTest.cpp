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

// The walk's paths in its order, or the failure.
std::string coldWalked(const ColdWorld& world)
{
    return world.inChild([&] {
        const LocalGatewayColdStorage storage = world.storage();
        const auto root = storage.openRoot();
        if (!root)
            return coldOutcome(root);
        const auto found = storage.observe(root->get());
        if (!found)
            return coldOutcome(found);
        std::string paths;
        for (const auto& file : *found)
            paths += (paths.empty() ? "" : " ") + file.path + "=" + std::to_string(file.size);
        return paths;
    });
}

TEST(LocalGatewayColdStorageFiles, WalkTakesOnlyTheStateItHolds)
{
    struct Case {
        const char* name;
        std::function<void(ColdWorld&)> lay;
        std::string walked;
    };
    const std::string base = "session-runtime/host-id=37 token=65";
    const std::vector<Case> cases = {
        {"the identity files", [](ColdWorld&) {}, base},
        {"a file in an excluded top folder",
         [](ColdWorld& w) {
             w.put("uploads/x", "x");
             w.put("local-tls/key.pem", "k");
         },
         base},
        {"an excluded folder's name one level down is walked", [](ColdWorld& w) { w.put("data/uploads/x", "xy"); },
         "data/uploads/x=2 " + base},
        {"hidden, pending, -shm and lock files",
         [](ColdWorld& w) {
             w.put(".hidden", "h");
             w.put("data/a.pending", "p");
             w.put("data/a.db-shm", "s");
             w.put("state-owner-lock.sqlite", "l");
             w.put("local-gateway.sock", "s");
         },
         base},
        {"a link is no part of the state",
         [](ColdWorld& w) { ::symlink("token", w.live("token-link").c_str()); },
         base},
        {"names in sorted order at every level",
         [](ColdWorld& w) {
             w.put("b/z", "1");
             w.put("a", "22");
         },
         "a=2 b/z=1 " + base},
        {"a file of two links", [](ColdWorld& w) { ::link(w.live("token").c_str(), w.live("token-twin").c_str()); },
         "unsafeStorage"},
        {"folders deeper than the limit",
         [](ColdWorld& w) { w.put("1/2/3/4/5/6/7/x", "x"); },
         "tooLarge"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ColdWorld world;
        c.lay(world);
        world.fixture.giveBack();
        EXPECT_EQ(coldWalked(world), c.walked);
    }
}

TEST(LocalGatewayColdStorageFiles, BoundedReadTable)
{
    struct Case {
        const char* name;
        std::function<void(ColdWorld&)> lay;
        std::size_t limit;
        std::string read;
    };
    const std::vector<Case> cases = {
        {"whole", [](ColdWorld& w) { w.put("small", "abc"); }, 3, "ok abc"},
        {"missing is nothing", [](ColdWorld&) {}, 3, "ok none"},
        {"past the limit", [](ColdWorld& w) { w.put("small", "abcd"); }, 3, "unsafeStorage"},
        {"a folder", [](ColdWorld& w) { w.put("small/x", "x"); }, 3, "unsafeStorage"},
        {"a link", [](ColdWorld& w) { ::symlink("token", w.live("small").c_str()); }, 100, "unsafeStorage"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ColdWorld world;
        c.lay(world);
        world.fixture.giveBack();
        EXPECT_EQ(world.inChild([&] {
            const auto root = ColdWorld::open(world.stateDirectory());
            const auto read = LocalGatewayColdStorage::readBounded(root.get(), "small", c.limit);
            if (!read)
                return coldOutcome(read);
            return "ok " + (*read ? **read : std::string("none"));
        }),
                  c.read);
    }
}

TEST(LocalGatewayColdStorageFiles, StreamedReadHandsEveryPieceAndRefusesAnotherFile)
{
    ColdWorld world;
    const std::string content(3 * LocalGatewayColdStorage::pieceSize + 5, 'q');
    world.put("data/big", content);
    world.fixture.giveBack();
    const std::string outcome = world.inChild([&] {
        const LocalGatewayColdStorage storage = world.storage();
        const auto root = ColdWorld::open(world.stateDirectory());
        std::string sunk;
        std::int64_t besideBytes = 0;
        const auto read = storage.readWhole(
            root.get(), "data/big", std::nullopt,
            [&](const char* data, std::size_t size) -> LocalGatewayColdStorage::Result<LocalGatewayColdStorage::Done> {
                sunk.append(data, size);
                return LocalGatewayColdStorage::Done{};
            },
            [&](const char*, std::size_t size, std::int64_t) { besideBytes += static_cast<std::int64_t>(size); });
        if (!read)
            return coldOutcome(read);
        const bool whole = sunk == content && besideBytes == read->size && read->sha256 == Sha256::hexOf(content);
        // The token's identity is not the big file's.
        const auto token = storage.readWhole(root.get(), "token", std::nullopt);
        const auto other = storage.readWhole(root.get(), "data/big", token->identity);
        return std::string(whole ? "whole" : "partial") + " " + coldOutcome(other);
    });
    EXPECT_EQ(outcome, "whole changed");
}

TEST(LocalGatewayColdStorageFiles, PublishNeverReplacesAName)
{
    ColdWorld world;
    world.put("data/kept", "old");
    world.fixture.giveBack();
    const std::string outcome = world.inChild([&] {
        const LocalGatewayColdStorage storage = world.storage();
        const auto folder = ColdWorld::open(world.live("data"));
        const auto fresh = storage.publish("new", folder.get(), "fresh");
        const auto again = storage.publish("newer", folder.get(), "kept");
        return coldOutcome(fresh) + " " + coldOutcome(again);
    });
    EXPECT_EQ(outcome, "ok unavailable");
    EXPECT_EQ(ColdWorld::read(world.live("data/fresh")), "new");
    EXPECT_EQ(ColdWorld::read(world.live("data/kept")), "old");
}

} // namespace
} // namespace pelorin
