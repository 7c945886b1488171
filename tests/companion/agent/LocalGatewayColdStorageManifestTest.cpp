/*
 * Checks how the manifest.json of a stored generation is read back, both as the digests of the
 * entries that carry an identity and as a whole manifest. A table sends well-formed, duplicated,
 * absent and non-canonical bytes through identityDigests, and a second test takes one manifest
 * through encode and readManifest. Each case gets its own ColdWorld with a generation folder,
 * which is filled first and then opened and read inside the inChild callback. The callback returns
 * plain text, so a success and a named failure are compared in the same way.
 */
#include "ColdStorageWorld.h"

#include "companion/agent/LocalGatewayColdStorage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace pelorin {
namespace {

using test::ColdWorld;
using test::coldOutcome;

const Uuid manifestID = *Uuid::parse("1b2c3d4e-5f60-4718-9a2b-3c4d5e6f7a8b");
// The digests differ in their letter so that one character shows which entry a digest came from.
const std::string tokenDigest(64, 'a');
const std::string hostDigest(64, 'b');

LocalGatewayColdStorage::Manifest manifestOf(std::vector<LocalGatewayColdStorage::Entry> entries)
{
    LocalGatewayColdStorage::Manifest manifest;
    manifest.generationID = manifestID;
    manifest.rootDevice = "2049";
    manifest.rootInode = "131073";
    // The sizes are added before the move below, which takes the vector away; host, other and
    // token together add 37 + 4 + 65 = 106.
    for (const auto& entry : entries)
        manifest.totalBytes += entry.size;
    manifest.entries = std::move(entries);
    return manifest;
}

// What the identity digests of a generation holding `bytes` as its manifest come to.
std::string digestsOf(const std::optional<std::string>& bytes)
{
    ColdWorld world;
    const std::string generation = world.makeGeneration(manifestID);
    // With no bytes the generation folder stays without a manifest.json, which is the "no
    // manifest" case.
    if (bytes) {
        ColdWorld::putAt(generation, "manifest.json", *bytes);
        world.fixture.giveBack();
    }
    return world.inChild([&] {
        const auto folder = ColdWorld::open(generation);
        const auto digests = LocalGatewayColdStorage::identityDigests(folder.get());
        if (!digests)
            return coldOutcome(digests);
        std::string text;
        for (const auto& [path, digest] : *digests)
            text += (text.empty() ? "" : " ") + path + "=" + digest.substr(0, 1);
        // A manifest that is valid but holds neither identity file gives "none", which keeps it
        // apart from a failure, whose name coldOutcome returns above.
        return text.empty() ? std::string("none") : text;
    });
}

TEST(LocalGatewayColdStorageManifest, IdentityDigestsTable)
{
    struct Case {
        const char* name;
        std::optional<std::string> bytes;
        std::string digests;
    };
    // The result of encode is dereferenced unchecked, so each list used here must be one that
    // encode accepts. That includes the list with the token twice: its refusal is expected when
    // the bytes are read, not when they are made.
    const auto encoded = [](std::vector<LocalGatewayColdStorage::Entry> entries) {
        return *LocalGatewayColdStorage::encode(manifestOf(std::move(entries)));
    };
    const LocalGatewayColdStorage::Entry token{"token", 65, tokenDigest};
    const LocalGatewayColdStorage::Entry host{"session-runtime/host-id", 37, hostDigest};
    const LocalGatewayColdStorage::Entry other{"data/state.db", 4, std::string(64, 'c')};
    // The "both" case also holds data/state.db, whose digest must not appear in the outcome. The
    // last case puts one space before otherwise good bytes, so only their form can be the reason
    // for the refusal.
    const std::vector<Case> cases = {
        {"both", encoded({host, other, token}), "session-runtime/host-id=b token=a"},
        {"the token alone", encoded({other, token}), "token=a"},
        {"neither", encoded({other}), "none"},
        {"the token twice", encoded({token, token}), "manifestInvalid"},
        {"no manifest", std::nullopt, "manifestInvalid"},
        {"bytes that are not the canonical form", " " + encoded({token}), "manifestInvalid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(digestsOf(c.bytes), c.digests);
    }
}

TEST(LocalGatewayColdStorageManifest, ReadManifestGivesWhatWasEncoded)
{
    const auto manifest = manifestOf({{"token", 65, tokenDigest}, {"a/b", 3, hostDigest}});
    const auto bytes = LocalGatewayColdStorage::encode(manifest);
    ASSERT_TRUE(bytes);
    ColdWorld world;
    const std::string generation = world.makeGeneration(manifestID);
    ColdWorld::putAt(generation, "manifest.json", *bytes);
    world.fixture.giveBack();
    // The text keeps three endings apart: an equal manifest, one that was read but differs, and a
    // read that failed with a reason.
    EXPECT_EQ(world.inChild([&] {
        const auto folder = ColdWorld::open(generation);
        const auto read = LocalGatewayColdStorage::readManifest(folder.get());
        return read ? std::string(*read == manifest ? "same" : "different") : coldOutcome(read);
    }),
              "same");
}

} // namespace
} // namespace pelorin
