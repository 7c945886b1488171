/*
 * Tests when a captured generation counts as intact and when its identity files agree with the
 * live ones. The tests capture a small generation, often change it or the live directory, and
 * compare the answers of verify, identityMatches or identityDigests, which a child returns as
 * text. Edited manifests go through coldManifestOf and coldRewrite and stay in canonical form, so
 * it is their content that is judged. One test gives the storage value a shared record of verified
 * generations and watches file reads, to tell a check by status from one that hashes. That record
 * is kept only when the clock has passed the files' last change, so the clock is dealt with before
 * the first verify.
 */
#include "ChangeClocks.h"
#include "ColdStorageWorld.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <limits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using test::Cold;
using test::ColdWorld;
using test::coldOutcome;

const Uuid verifiedID = *Uuid::parse("0a9b8c7d-6e5f-4a3b-9c2d-1e0f9a8b7c6d");

// A captured generation of a token, a host id and two files.
std::string coldCaptured(ColdWorld& world)
{
    world.put("a.txt", "alpha");
    world.put("data/b.db", "beta");
    world.fixture.giveBack();
    // EXPECT and not ASSERT, because ASSERT needs a function that returns void. After a failed
    // capture the test is marked as failed but goes on.
    EXPECT_EQ(world.capture(verifiedID, [](int) { return 0; }), "ok");
    return world.generation(verifiedID);
}

Cold::Manifest coldManifestOf(const std::string& generation)
{
    // For a manifest that still reads and decodes: the decoded value is taken without a check, so
    // call this before the manifest is spoiled.
    return *Cold::decode(ColdWorld::read(generation + "/manifest.json"));
}

// Writes a manifest in canonical form, whatever it says.
void coldRewrite(const ColdWorld& world, const std::string& generation, const Cold::Manifest& manifest)
{
    // Encoding also accepts values that verify refuses, such as schema 2 or a size of -1. Without
    // that, the refusal cases could not be written in canonical form.
    const auto bytes = Cold::encode(manifest);
    // ASSERT leaves this function alone and not the test that called it, though the test is marked
    // as failed.
    ASSERT_TRUE(bytes);
    ColdWorld::putAt(generation, "manifest.json", *bytes);
    world.fixture.giveBack();
}

TEST(ColdStorageVerification, RefusalsTable)
{
    struct Case {
        const char* name;
        std::function<void(ColdWorld&, const std::string& generation)> spoil;
        std::string expected;
    };
    // Turns a change of the manifest into a spoil step that reads the manifest, changes it and
    // writes it back. change is copied into the returned closure, because the parameter is gone
    // once edit returns and the table runs the closure later.
    const auto edit = [](std::function<void(Cold::Manifest&)> change) {
        return [change](ColdWorld& w, const std::string& g) {
            Cold::Manifest manifest = coldManifestOf(g);
            change(manifest);
            coldRewrite(w, g, manifest);
        };
    };
    const std::vector<Case> cases = {
        {"untouched", [](ColdWorld&, const std::string&) {}, "ok"},
        {"an extra file in files/ is not looked for",
         [](ColdWorld& w, const std::string& g) {
             // verify goes by the entries of the manifest, so a file that no entry names makes no
             // difference.
             ColdWorld::putAt(g, "files/extra", "x");
             w.fixture.giveBack();
         },
         "ok"},
        {"a stored copy with one byte changed",
         [](ColdWorld& w, const std::string& g) {
             // As long as alpha, so the size still fits and the digest has to show the change.
             ColdWorld::putAt(g, "files/a.txt", "alphA");
             w.fixture.giveBack();
         },
         "manifestInvalid"},
        {"a stored copy cut short",
         [](ColdWorld&, const std::string& g) { ASSERT_EQ(::truncate((g + "/files/data/b.db").c_str(), 2), 0); },
         "manifestInvalid"},
        {"a stored copy missing", [](ColdWorld&, const std::string& g) { fs::remove(g + "/files/data/b.db"); }, "changed"},
        {"a stored copy replaced by a link",
         [](ColdWorld&, const std::string& g) {
             // The answer is unsafeStorage and not manifestInvalid: the copy is refused for being
             // a link, whatever it leads to.
             fs::remove(g + "/files/a.txt");
             ::symlink("../../../../../../a.txt", (g + "/files/a.txt").c_str());
         },
         "unsafeStorage"},
        {"a stored copy of another owner",
         [](ColdWorld& w, const std::string& g) { w.fixture.chown(g + "/files/a.txt", test::JournalFixture::strangerUser); },
         "unsafeStorage"},
        {"a stored folder open to the group",
         [](ColdWorld&, const std::string& g) { ::chmod((g + "/files/data").c_str(), 0750); }, "unsafeStorage"},
        {"no files folder", [](ColdWorld&, const std::string& g) { fs::remove_all(g + "/files"); }, "manifestInvalid"},
        {"no manifest", [](ColdWorld&, const std::string& g) { fs::remove(g + "/manifest.json"); }, "manifestInvalid"},
        {"a manifest with a line feed added",
         [](ColdWorld& w, const std::string& g) {
             // A line feed at the end changes no value in the manifest, but the bytes are no
             // longer the canonical form, and that is enough for a refusal.
             ColdWorld::putAt(g, "manifest.json", ColdWorld::read(g + "/manifest.json") + "\n");
             w.fixture.giveBack();
         },
         "manifestInvalid"},
        {"a manifest that is a link",
         [](ColdWorld&, const std::string& g) {
             fs::rename(g + "/manifest.json", g + "/real.json");
             ::symlink("real.json", (g + "/manifest.json").c_str());
         },
         "unsafeStorage"},
        {"a manifest above 4 MiB",
         [](ColdWorld&, const std::string& g) {
             // Here truncate lengthens the file, with zero bytes up to one byte past the limit.
             // The size decides, so the answer is unsafeStorage and not the manifestInvalid of
             // text that cannot be decoded.
             ASSERT_EQ(::truncate((g + "/manifest.json").c_str(), Cold::manifestLimit + 1), 0);
         },
         "unsafeStorage"},
        {"schema 2", edit([](Cold::Manifest& m) { m.schema = 2; }), "manifestInvalid"},
        {"a path listed twice", edit([](Cold::Manifest& m) {
             // push_back may be given an element of the same vector, even when it has to grow. The
             // total is raised with it, so the repeated path is the only thing wrong.
             m.entries.push_back(m.entries.front());
             m.totalBytes += m.entries.front().size;
         }),
         "manifestInvalid"},
        {"a path with a \"..\" component", edit([](Cold::Manifest& m) { m.entries.front().path = "data/../a.txt"; }),
         "manifestInvalid"},
        {"a path of 8 components", edit([](Cold::Manifest& m) { m.entries.front().path = "a/b/c/d/e/f/g/h"; }),
         "manifestInvalid"},
        {"an absolute path", edit([](Cold::Manifest& m) { m.entries.front().path = "/a.txt"; }), "manifestInvalid"},
        {"an upper-case digest", edit([](Cold::Manifest& m) {
             // The digest keeps its value and changes only its spelling. The cast to unsigned char
             // is there because toupper is undefined for negative arguments other than EOF.
             for (char& c : m.entries.front().sha256)
                 c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         }),
         "manifestInvalid"},
        {"a short digest", edit([](Cold::Manifest& m) { m.entries.front().sha256.pop_back(); }), "manifestInvalid"},
        {"a negative size", edit([](Cold::Manifest& m) {
             // Keeps the total equal to the sum, so that only the sign is wrong. With a size of 5
             // and a total of 100, the total becomes 94, which is 95 for the other files plus -1.
             // This needs the old size, so it must come before the next line.
             m.totalBytes -= m.entries.front().size + 1;
             m.entries.front().size = -1;
         }),
         "manifestInvalid"},
        {"a total off by one", edit([](Cold::Manifest& m) { m.totalBytes += 1; }), "manifestInvalid"},
        {"a listed size that the copy lacks", edit([](Cold::Manifest& m) {
             // Entry and total grow together, so the manifest agrees with itself and only the
             // stored copy, one byte shorter than listed, gives it away.
             m.entries.front().size += 1;
             m.totalBytes += 1;
         }),
         "manifestInvalid"},
        {"sizes that would overflow the total", edit([](Cold::Manifest& m) {
             // In 64-bit two's complement the maximum plus 2 wraps round to the minimum plus 1,
             // which is the total set below. Neither size is negative, so a check of the sign
             // alone would not catch them; the addition itself has to be guarded.
             m.entries[0].size = std::numeric_limits<std::int64_t>::max();
             m.entries[1].size = 2;
             m.totalBytes = std::numeric_limits<std::int64_t>::min() + 1;
         }),
         "manifestInvalid"},
    };
    for (const auto& c : cases) {
        // The guard below finds its case by the words "another owner" in the name, so renaming
        // that case turns the guard off.
        SCOPED_TRACE(c.name);
        // Only root can hand a file to another owner.
        if (test::JournalFixture::passesOver(std::string_view(c.name).find("another owner") != std::string_view::npos, c.name))
            continue;
        // A fresh world for each case, because the damage stays in the generation and would carry
        // over into the next one.
        ColdWorld world;
        const std::string generation = coldCaptured(world);
        c.spoil(world, generation);
        const std::string outcome = world.inChild([&] {
            const auto folder = ColdWorld::open(generation);
            return coldOutcome(world.storage().verify(folder.get()));
        });
        EXPECT_EQ(outcome, c.expected);
    }
}

TEST(ColdStorageVerification, VerifiedManifestIsTheCapturedOne)
{
    ColdWorld world;
    const std::string generation = coldCaptured(world);
    const std::string outcome = world.inChild([&] {
        const auto folder = ColdWorld::open(generation);
        // If verify fails, the name of the failure takes the place of the bytes, so the comparison
        // at the end shows the reason.
        const auto manifest = world.storage().verify(folder.get());
        return manifest ? *Cold::encode(*manifest) : coldOutcome(manifest);
    });
    EXPECT_EQ(outcome, ColdWorld::read(generation + "/manifest.json"));
}

// A generation verified in full once is checked again by status alone, without a byte read, while
// its files keep their device, inode, size and change time; anything else reads it whole again.
TEST(ColdStorageVerification, AVerifiedGenerationIsCheckedAgainWithoutHashingWhileUnchanged)
{
    struct Case {
        const char* name;
        std::function<void(const std::string& generation)> between;  // in the child, as the files' owner
        std::string again;  // the second verification, and whether it read every file
    };
    // The closure keeps only the two pointers. That works for the string literals passed below;
    // the text of a temporary string would be gone by the time the closure runs.
    const auto rewrite = [](const char* path, const char* bytes) {
        return [path, bytes](const std::string& g) { ColdWorld::putAt(g, path, bytes); };
    };
    // Setting the mode a file already has still moves its change time, so that case is read in
    // full although nothing differs. The answer "some" means that the second run read files, but
    // not the same set as the first, as when it stops at a missing copy.
    const std::vector<Case> cases = {
        {"nothing changed", [](const std::string&) {}, "ok, read nothing"},
        {"a copy written again with the same bytes", rewrite("files/a.txt", "alpha"), "ok, read all"},
        {"a copy with one byte changed in place",
         [](const std::string& g) {
             // Opened without O_TRUNC, so one byte is overwritten in place. Device, inode and size
             // stay as they were, and only the change time tells that the file must be hashed
             // again.
             const UniqueFd fd(::open((g + "/files/token").c_str(), O_WRONLY | O_CLOEXEC));
             ASSERT_EQ(::pwrite(fd.get(), "A", 1, 0), 1);
         },
         "manifestInvalid, read all"},
        {"a copy's mode set again", [](const std::string& g) { ::chmod((g + "/files/data/b.db").c_str(), 0600); },
         "ok, read all"},
        {"a copy replaced by a rename", [](const std::string& g) {
             // The new copy has the same bytes and size but is another file with its own inode, so
             // the record no longer fits it.
             ColdWorld::putAt(g, "files/data/.b.db.new", "beta");
             fs::rename(g + "/files/data/.b.db.new", g + "/files/data/b.db");
         },
         "ok, read all"},
        {"a copy missing", [](const std::string& g) { fs::remove(g + "/files/data/b.db"); }, "changed, read some"},
        {"a stored folder opened to the group", [](const std::string& g) { ::chmod((g + "/files/data").c_str(), 0750); },
         "unsafeStorage, read some"},
        {"the manifest written again with the same bytes",
         [](const std::string& g) { ColdWorld::putAt(g, "manifest.json", ColdWorld::read(g + "/manifest.json")); },
         "ok, read all"},
        {"the files folder replaced by a copy",
         [](const std::string& g) {
             // Copying makes new files, so the inodes differ although the bytes are the same. The
             // folders are set to 0700 because one that is open to the group is refused as
             // unsafeStorage, as in a case above, which would hide the result wanted here.
             fs::copy(g + "/files", g + "/files-copy", fs::copy_options::recursive);
             ::chmod((g + "/files-copy").c_str(), 0700);
             ::chmod((g + "/files-copy/data").c_str(), 0700);
             fs::remove_all(g + "/files");
             fs::rename(g + "/files-copy", g + "/files");
         },
         "ok, read all"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ColdWorld world;
        const std::string generation = coldCaptured(world);
        const std::string outcome = world.inChild([&] {
            Cold storage = world.storage();
            storage.verified = std::make_shared<Cold::VerifiedGenerations>();
            // Only files changed before a verification began can be sealed.
            test::FakeChangeClock clock;
            // Must come before the first verify. If the clock had not passed the last change, no
            // record would be kept and the size check below would end the case.
            clock.pastLastChange(generation);
            storage.changeClock = clock.clock();
            const auto folder = ColdWorld::open(generation);
            test::FileReads reads(generation);
            const auto first = storage.verify(folder.get());
            // The first verification hashes everything, so its reads are the measure for "all" in
            // the second.
            const std::set<std::string> all = reads.take();
            // Without a kept record the second run would prove nothing, so the case ends with a
            // text that no row expects.
            if (!first || storage.verified->size() != 1)
                return "first " + coldOutcome(first);
            c.between(generation);
            // Made only after between has run, so the reads that between does itself, such as
            // copying the files folder or reading the manifest, do not count as reads of the
            // second verification.
            test::FileReads again(generation);  // what `between` made is watched too
            const auto second = storage.verify(folder.get());
            const std::set<std::string> read = again.take();
            // An ok is not enough: a check by status has to hand back the same manifest as the
            // full one.
            if (second && *second != *first)
                return std::string("another manifest");
            return coldOutcome(second) + ", read " + (read.empty() ? "nothing" : read == all ? "all" : "some");
        });
        EXPECT_EQ(outcome, c.again);
    }

    // A storage value without the agent's record hashes every time, and one agent's record
    // vouches for nothing in another's.
    ColdWorld world;
    const std::string generation = coldCaptured(world);
    // The agent's own clock: the record is kept once the kernel's has passed the capture.
    ASSERT_TRUE(test::kernelClockPassed(generation));
    const std::string outcome = world.inChild([&] {
        Cold sealing = world.storage();
        sealing.verified = std::make_shared<Cold::VerifiedGenerations>();
        Cold other = world.storage();
        other.verified = std::make_shared<Cold::VerifiedGenerations>();
        const auto folder = ColdWorld::open(generation);
        test::FileReads reads(generation);
        std::string text;
        const Cold plain = world.storage();
        // sealing comes twice in a row, so the second call can rely on the record of the first.
        // verify is called through pointers to const and the record is still filled, because the
        // storage value only points to it.
        for (const Cold* storage : std::initializer_list<const Cold*>{&sealing, &sealing, &other, &plain}) {
            text += coldOutcome(storage->verify(folder.get()));
            // take hands over the reads gathered so far and starts again from none, so one watcher
            // can judge four runs in turn.
            text += reads.take().empty() ? " unread; " : " read; ";
        }
        return text;
    });
    EXPECT_EQ(outcome, "ok read; ok unread; ok read; ok read; ");
}

TEST(ColdStorageVerification, IdentityTable)
{
    struct Case {
        const char* name;
        std::function<void(ColdWorld&, const std::string& generation)> change;
        // The answer of identityMatches: ok followed by true or false, or the name of a failure.
        std::string matches;
        std::string digests;  // the identity digests' paths
    };
    const auto dropEntry = [](const char* path) {
        return [path](ColdWorld& w, const std::string& g) {
            Cold::Manifest manifest = coldManifestOf(g);
            // The predicate runs once for each entry, so taking the size off inside it keeps the
            // total equal to the sum of the entries that remain. The shortened manifest then lacks
            // the path and has no other flaw.
            std::erase_if(manifest.entries, [&](const Cold::Entry& e) {
                if (e.path != path)
                    return false;
                manifest.totalBytes -= e.size;
                return true;
            });
            coldRewrite(w, g, manifest);
        };
    };
    // An identity file that is missing, live or in the manifest, gives false and not a failure,
    // while a missing manifest does give a failure. identityDigests reads only the generation, so
    // changes to the live files leave its paths as they are.
    const std::vector<Case> cases = {
        {"unchanged", [](ColdWorld&, const std::string&) {}, "ok true", "session-runtime/host-id token"},
        {"another file changed", [](ColdWorld& w, const std::string&) { w.put("a.txt", "other"), w.fixture.giveBack(); },
         "ok true", "session-runtime/host-id token"},
        {"the live token rewritten",
         [](ColdWorld& w, const std::string&) { w.put("token", std::string(64, 'f') + "\n"), w.fixture.giveBack(); },
         "ok false", "session-runtime/host-id token"},
        {"the live host id missing", [](ColdWorld& w, const std::string&) { fs::remove(w.live("session-runtime/host-id")); },
         "ok false", "session-runtime/host-id token"},
        {"the live token a link to the right bytes",
         [](ColdWorld& w, const std::string&) {
             // The bytes behind the link are right and the answer is still false, so a link in the
             // place of the token does not count as the token.
             fs::rename(w.live("token"), w.live("token-real"));
             ::symlink("token-real", w.live("token").c_str());
         },
         "ok false", "session-runtime/host-id token"},
        {"the manifest lacks the host id", dropEntry("session-runtime/host-id"), "ok false", "token"},
        {"the manifest lacks the token", dropEntry("token"), "ok false", "session-runtime/host-id"},
        {"the manifest lists the token twice",
         [](ColdWorld& w, const std::string& g) {
             Cold::Manifest manifest = coldManifestOf(g);
             // Loops over a copy, because push_back can move the elements and leave the loop with
             // invalid iterators. The two calls treat the result differently: identityMatches
             // still says true for a repeated token that agrees, while identityDigests refuses the
             // manifest.
             for (const Cold::Entry& e : std::vector(manifest.entries))
                 if (e.path == "token") {
                     manifest.entries.push_back(e);
                     manifest.totalBytes += e.size;
                 }
             coldRewrite(w, g, manifest);
         },
         "ok true", "manifestInvalid"},
        {"no manifest", [](ColdWorld&, const std::string& g) { fs::remove(g + "/manifest.json"); }, "manifestInvalid",
         "manifestInvalid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ColdWorld world;
        const std::string generation = coldCaptured(world);
        c.change(world, generation);
        const std::string outcome = world.inChild([&] {
            const auto folder = ColdWorld::open(generation);
            const Cold storage = world.storage();
            const auto matches = storage.identityMatches(folder.get());
            // A failure has no value to read, so true or false follows only after ok. The bar
            // separates the two answers, as in "ok false|token" for a manifest without the host
            // id.
            std::string text = coldOutcome(matches) + (matches ? (*matches ? " true" : " false") : "") + "|";
            const auto digests = storage.identityDigests(folder.get());
            if (!digests)
                return text + coldOutcome(digests);
            std::string paths;
            // The paths are joined by spaces in the order the digests come. A digest that is not
            // 64 characters long puts a question mark behind its path, so "token?" would fail the
            // comparison.
            for (const auto& [path, digest] : *digests)
                paths += (paths.empty() ? "" : " ") + path + (digest.size() == 64 ? "" : "?");
            return text + paths;
        });
        EXPECT_EQ(outcome, c.matches + "|" + c.digests);
    }
}

} // namespace
} // namespace pelorin
