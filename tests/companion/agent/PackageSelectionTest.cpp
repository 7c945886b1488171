/*
 * Verifies whole installs: the package manifest, the files it lists, the release manifest that
 * vouches for the programs, and the running agent's check of itself. A test usually describes an
 * install with TestPackage, writes it, hands it over with giveBack and then verifies it inside
 * fixture.run as the fixture's user. Changes can be made to the description, to the written tree,
 * after the hand-over, or between the two looks of one verification. The tests near the end share
 * a step between checks and record which files are read, to show what is kept within a step and
 * dropped after it.
 */
#include "FileReads.h"
#include "JournalFixture.h"
#include "TestPackage.h"

#include "base/ChangeTimes.h"
#include "base/Sha256.h"
#include "companion/agent/LocalGatewayPackageDirectory.h"
#include "companion/agent/LocalGatewayPackageSelection.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pelorin::test {
namespace {


// The check that verify calls for code it must trust. It passes on the file value verify hands it;
// VerifySignatureByRole below calls verifySignature without one.
Package::SignatureCheck releasedCode()
{
    return [](const std::string& path, Package::SignatureRole role, const Package::FileValue* read) {
        return Package::verifySignature(path, role, read);
    };
}

// Runs the verification as the fixture's user; "ok" or the failure's name.
std::string verifyAs(const JournalFixture& fixture, const std::string& root, const std::string& arch = "x64",
                     const std::function<void()>& betweenLooks = {})
{
    // The whole verification happens inside run, and what comes out is text, so a caller can
    // compare a success and a failure in the same way. `betweenLooks` runs inside it too, with the
    // same user's rights.
    return fixture.run([&] { return packageOutcome(Package::verify(root, arch, releasedCode(), betweenLooks)); })
        .output;
}

// Changes one byte in place, so the size, the mode and the file itself stay the same and only the
// contents and change time tell. An ASSERT that fails here ends this helper alone; the calling
// test goes on with the failure recorded.
void flipByte(const std::string& path, off_t at)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    char byte = 0;
    ASSERT_EQ(::pread(fd, &byte, 1, at), 1);
    // Flipping one bit can never give the old byte back: 'a' (0x61) becomes 'A' (0x41), and the
    // other way round.
    byte = static_cast<char>(byte ^ 0x20);
    ASSERT_EQ(::pwrite(fd, &byte, 1, at), 1);
    ::close(fd);
}

TEST(PackageSelection, VerifiesTheInstalledPackageAndNamesIt)
{
    JournalFixture fixture;
    TestPackage package(fixture.home());
    package.write();
    fixture.giveBack();

    const auto outcome = fixture.run([&] {
        const auto first = Package::verify(package.root(), "x64", releasedCode());
        // A trailing slash on the root must not leak into the selection: both runs have to give
        // equal values, or the paths and the digest taken over them would depend on the spelling.
        const auto second = Package::verify(package.root() + "/", "x64", releasedCode());
        if (!first || !second)
            return packageOutcome(first) + " " + packageOutcome(second);
        if (!(*first == *second))
            return std::string("two runs differ");
        const auto& s = *first;
        const std::string pkg = package.package();
        // The package is named by the digest of its manifest's exact bytes, so this is worked out
        // from the text and not taken from the selection.
        const std::string manifestDigest = TestPackage::digest(package.canonicalManifest());
        // The expected policy is put together by hand from the install's paths and digests, then
        // compared with the selection field by field and through the digest of its text.
        Package::LaunchPolicy policy;
        policy.node = pkg + "/runtime/bin/node";
        policy.entry = pkg + "/gateway/dist/index.js";
        policy.cwd = pkg + "/gateway";
        policy.helper = package.agentPath();
        policy.packageDigest = manifestDigest;
        policy.companionDigest = TestPackage::digest(package.agent);
        policy.path = pkg + "/runtime/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";
        const auto policyText = Package::canonical(policy);
        std::string problems;
        // Collects failures as text, because the string returned from run is what the test
        // compares. Several wrong fields are then reported in one go.
        const auto expect = [&](bool ok, const char* what) {
            if (!ok)
                problems += std::string(what) + "; ";
        };
        expect(s.node == policy.node && s.entry == policy.entry && s.cwd == policy.cwd && s.helper == policy.helper,
               "paths");
        expect(s.handsEntry == pkg + "/hands/dist/index.js", "hands entry");
        expect(s.packageDigest == manifestDigest, "package digest");
        // 40 characters of commit, a dash and the first 12 of the manifest digest: 40 + 1 + 12 =
        // 53.
        expect(s.packageRelease == "0123456789abcdef0123456789abcdef01234567-" + manifestDigest.substr(0, 12)
                   && s.packageRelease.size() == 53,
               "release");
        expect(s.sourceDigest == std::string(64, 'd'), "source digest");
        // The digest covers the policy's canonical text, so any change in a path or digest above
        // also changes the launch selection digest.
        expect(policyText && s.launchSelectionDigest == Sha256::hexOf(*policyText), "launch selection digest");
        // The digest above uses canonical() on both sides and would not notice a change in its
        // spelling. These fragments do: keys in sorted order, compact, from "bootstrapKeys" at the
        // start to "schema" at the end.
        expect(policyText->rfind("{\"bootstrapKeys\":[\"VANTRA_LOCAL_OWNER_FD\",", 0) == 0
                   && policyText->find("\"cwd\":\"" + pkg + "/gateway\",\"entry\":") != std::string::npos
                   && policyText->find("\"inheritedEnvironment\":false,\"lang\":\"en_US.UTF-8\",") != std::string::npos
                   && policyText->find("\"policy\":\"gateway-child-linux-v1\",\"schema\":1}") != std::string::npos,
               "policy text");
        return problems.empty() ? std::string("ok") : problems;
    });
    EXPECT_EQ(outcome.output, "ok");
}

TEST(PackageSelection, ManifestIsTheBuildsCanonicalText)
{
    JournalFixture fixture;
    TestPackage package(fixture.home());
    const std::string text = package.canonicalManifest();
    // Keys bytewise at every level, compact, "/" as it is.
    EXPECT_EQ(text.rfind("{\"arch\":\"x64\",\"dirty\":false,\"distribution\":\"linux-embedded\",\"files\":{"
                         "\"gateway/dist/index.js\":{\"executable\":false,\"sha256\":\"",
                         0),
              0u)
        << text;
    // Fixes the order of the members that follow the files. The package digest is taken over these
    // bytes, so a moved member or an added space would give the same build another name.
    EXPECT_NE(text.find("},\"nativeHelper\":\"bundled\",\"nodeVersion\":\"v22.12.0\",\"platform\":\"linux\","
                        "\"schema\":1,\"sha\":\""),
              std::string::npos);
}

// A manifest for x64 that lists nothing yet.
Package::Manifest manifestWithoutFiles()
{
    // Used by the tests that work on manifest text alone, without an install on disk. The two
    // digests have the lengths of a real manifest, 40 and 64 characters, but stand for no real
    // contents.
    Package::Manifest manifest;
    manifest.arch = "x64";
    manifest.distribution = "linux-embedded";
    manifest.nativeHelper = "bundled";
    manifest.nodeVersion = "v22.12.0";
    manifest.platform = "linux";
    manifest.schema = 1;
    manifest.sha = std::string(40, 'a');
    manifest.sourceDigest = std::string(64, 'b');
    return manifest;
}

// The manifest's text is written straight for speed; it must be what the codec's tables and its
// sorted writer give, for any path a manifest may hold, and it must read back as the same manifest.
TEST(PackageSelection, ManifestTextIsTheCodecsForEveryPath)
{
    // The slow reference: the record goes through the codec, its files member is built anew entry
    // by entry, and the sorted writer spells the whole. A path that cannot be written ends in an
    // exception and so in nullopt, which can be compared with canonical() like a text.
    const auto codec = [](const Package::Manifest& manifest) -> std::optional<std::string> {
        try {
            nlohmann::json document(wire::encodeRecord(manifest));
            nlohmann::json& files = document["files"] = nlohmann::json::object();
            for (const auto& [path, entry] : manifest.files)
                files.emplace(path, nlohmann::json(wire::encodeRecord(entry)));
            return wire::sortedText(document);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    struct Case {
        const char* name;
        std::string path;
        std::string arch = "x64";
    };
    // The cases that hold "files":{} would mislead a writer that finds the place for the files by
    // searching the text; "arch" sorts before "files", so there the false match comes first. The
    // NUL case gives its length, 8 + 1 + 1 + 1 = 11, to keep the bytes after the NUL. The last
    // three are not valid UTF-8.
    const std::vector<Case> cases = {
        {"plain", "gateway/dist/index.js"},
        {"a quote and a backslash", "gateway/a\"b\\c.js"},
        {"control characters", std::string("gateway/\x01\x1f\x7f\b\t\n\f\r.js")},
        {"a NUL", std::string("gateway/a\0b", 11)},
        {"letters beyond ASCII", "gateway/caf\xc3\xa9/\xf0\x9f\x93\xa6.js"},
        {"the member's own name in a path", "\"files\":{}"},
        {"the member's own name in another member", "gateway/x.js", "\"files\":{}"},
        {"a cut-off sequence", "gateway/caf\xc3.js"},
        {"a surrogate", "gateway/\xed\xa0\x80.js"},
        {"an overlong slash", "gateway/\xc0\xaf.js"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Package::Manifest manifest = manifestWithoutFiles();
        manifest.arch = c.arch;
        // This size is 2^53 + 1, which a double cannot hold: a detour through floating point would
        // give 9007199254740992 and fail the comparison.
        manifest.files[std::string(Package::nodePath)] = {true, std::string(64, 'c'), 9007199254740993};
        manifest.files[c.path] = {false, std::string(64, 'd'), 0};
        // Sorts after the path under test in each case, so the writer must also go on correctly
        // after a difficult path. The -1 checks that a negative size is written and read back.
        manifest.files["zz/last.js"] = {false, std::string(64, 'e'), -1};
        const auto expected = codec(manifest);
        const auto text = Package::canonical(manifest);
        // Both sides are optional: for a path that cannot be written, the two must agree on having
        // no text, and there is then nothing to read back.
        EXPECT_EQ(text, expected);
        if (text)
            EXPECT_EQ(Package::decodeManifest(*text), manifest);
    }
}

// Any other spelling of the same manifest is refused, however the reader takes it apart.
TEST(PackageSelection, OnlyTheCanonicalSpellingOfTheFilesIsRead)
{
    Package::Manifest manifest = manifestWithoutFiles();
    manifest.files["a\x1f.js"] = {false, std::string(64, 'c'), 12};
    manifest.files["b.js"] = {true, std::string(64, 'd'), 0};
    const std::string text = *Package::canonical(manifest);
    // Replaces the first match only. A pattern that is not found is reported and leaves the text
    // as it was, so a case cannot pass without having changed anything.
    const auto replaced = [&](std::string_view from, std::string_view to) {
        std::string other = text;
        const std::size_t at = other.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? other : other.replace(at, from.size(), to);
    };
    // The two entries are spelled out in full so that they can be swapped or repeated as wholes;
    // if the writer's spelling changed, the search for them would fail.
    const std::string first =
        "\"a\\u001f.js\":{\"executable\":false,\"sha256\":\"" + std::string(64, 'c') + "\",\"size\":12}";
    const std::string second = "\"b.js\":{\"executable\":true,\"sha256\":\"" + std::string(64, 'd') + "\",\"size\":0}";
    struct Case {
        const char* name;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"an upper-case escape", replaced("\\u001f", "\\u001F")},
        {"a letter escaped", replaced("b.js", "\\u0062.js")},
        {"a slash escaped", replaced("b.js", "b\\/js")},
        {"a size with a plus", replaced("\"size\":12", "\"size\":+12")},
        {"a size with a leading zero", replaced("\"size\":12", "\"size\":012")},
        {"a space after a colon", replaced("\"size\":12", "\"size\": 12")},
        {"the paths out of order", replaced(first + "," + second, second + "," + first)},
        {"a path twice", replaced(second, second + "," + second)},
        {"an entry's members reordered",
         replaced("{\"executable\":true,\"sha256\":\"" + std::string(64, 'd') + "\",\"size\":0}",
                  "{\"sha256\":\"" + std::string(64, 'd') + "\",\"executable\":true,\"size\":0}")},
        {"a control character as it is", replaced("\\u001f", "\x1f")},
        {"a tab as a long escape", replaced("\\u001f", "\\u0009")},
        {"a letter beyond ASCII as an escape", replaced("b.js", "\\u00e9.js")},
        {"a byte that is not UTF-8", replaced("b.js", "\xe9.js")},
        {"a size of minus zero", replaced("\"size\":0", "\"size\":-0")},
        {"a negative size with a leading zero", replaced("\"size\":12", "\"size\":-012")},
        {"no files member", replaced("\"files\":{", "\"filez\":{")},
        {"files twice", replaced("\"nativeHelper\"", "\"files\":{},\"nativeHelper\"")},
        {"a cut-off text", text.substr(0, text.find("\"size\":0") + 7)},
    };
    // Without this the refusals below would prove little: a reader that refused everything would
    // pass them too.
    EXPECT_EQ(Package::decodeManifest(text), manifest);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Guards the table itself: a case equal to the canonical text would be testing nothing.
        EXPECT_NE(c.text, text);
        EXPECT_EQ(Package::decodeManifest(c.text), std::nullopt);
    }
}

// A folder's paths sort as its name and "/": files whose names sort just before and after
// that are verified, wherever the folder lists them.
TEST(PackageSelection, PathsAroundAFolderNameAreVerified)
{
    JournalFixture fixture;
    TestPackage package(fixture.home());
    // In byte order + - . come before "/" and 0 comes after it, so the sorted list is a+, a-b.js,
    // a., a.js, a/b.js, a/c/d.js, a0.js. A walk that sorted the folder as plain "a" would put its
    // files ahead of a+ and no longer match the manifest's order.
    for (const char* path : {"gateway/a.js", "gateway/a-b.js", "gateway/a/b.js", "gateway/a/c/d.js", "gateway/a0.js",
                             "gateway/a.", "gateway/a+"})
        package.files[path] = {std::string("// ") + path + "\n"};
    package.write();
    fixture.giveBack();

    const auto outcome = fixture.run([&] {
        std::string out = packageOutcome(Package::verify(package.root(), "x64", releasedCode()));
        // One of them added unlisted is still refused.
        TestPackage::put(package.package() + "/gateway/a/b0.js", "", 0644);
        // The added name sorts right after a/b.js, in the middle of the listed paths, so it also
        // shows that an extra entry between two expected ones is noticed.
        out += " " + packageOutcome(Package::verify(package.root(), "x64", releasedCode()));
        return out;
    });
    EXPECT_EQ(outcome.output, "ok invalidManifest");
}

TEST(PackageSelection, WithoutHandsTheSelectionHasNoHandsEntry)
{
    JournalFixture fixture;
    TestPackage package(fixture.home());
    package.files.erase("hands/dist/index.js");
    package.write();
    fixture.giveBack();
    const auto outcome = fixture.run([&] {
        const auto selection = Package::verify(package.root(), "x64", releasedCode());
        // The hands entry is optional: its absence leaves the verification successful and the
        // field empty. The gateway's own entry script is required, as the "no entry script" case
        // below shows.
        return selection ? std::string(selection->handsEntry ? "hands" : "none") : packageOutcome(selection);
    });
    EXPECT_EQ(outcome.output, "none");
}

// One change to the install each; what the verification says.
struct TamperCase {
    const char* name;
    // A change to the files here is carried into the manifest written from them, so the case gets
    // past the digest comparison and meets the check behind it. Setting `manifestText` or
    // `release` instead puts a chosen text or list in place of the derived one.
    std::function<void(TestPackage&)> before;  // on the description, before it is written
    // The manifests are already written at this point, so a change here makes the tree disagree
    // with them.
    std::function<void(const TestPackage&)> after;  // on the written tree, as the test's own user
    std::string expected;
    // A case with this function needs root and is passed over without it.
    std::function<void(const JournalFixture&, const TestPackage&)> owners;  // after the tree is handed over
};

TEST(PackageSelection, TamperTable)
{
    const std::string elf = TestPackage::launcher();
    const std::string zorevu = "gateway/node_modules/@anthropic-ai/zorevu-agent-sdk-linux-x64/zorevu";
    // The expected name tells which check must speak. Links, foreign owners and group-writable
    // modes end in unsafePath; a manifest that is misspelled or does not fit the tree ends in
    // invalidManifest; a file that differs from its entry ends in changed; code that is not ELF or
    // not vouched for ends in untrustedCode.
    const std::vector<TamperCase> cases = {
        {"unchanged", {}, {}, "ok", {}},
        {"one byte flipped at the same size", {},
         [](const TestPackage& p) { flipByte(p.package() + "/gateway/dist/index.js", 3); }, "changed", {}},
        {"one byte of the node flipped", {},
         [](const TestPackage& p) { flipByte(p.package() + "/runtime/bin/node", 100); }, "changed", {}},
        {"an extra file", {},
         [](const TestPackage& p) { TestPackage::put(p.package() + "/gateway/extra.js", "x", 0644); },
         "invalidManifest", {}},
        {"an empty folder no path implies", {},
         [](const TestPackage& p) { ::mkdir((p.package() + "/gateway/empty").c_str(), 0755); }, "invalidManifest", {}},
        {"a symlink", {},
         [](const TestPackage& p) { ASSERT_EQ(::symlink("dist/index.js", (p.package() + "/gateway/link.js").c_str()), 0); },
         "unsafePath", {}},
        {"a listed file replaced by a symlink", {},
         [](const TestPackage& p) {
             // The link points at a real file of the package and stands under a listed name, so it
             // is refused for being a link and not for leading nowhere.
             const std::string file = p.package() + "/gateway/package.json";
             ASSERT_EQ(::unlink(file.c_str()), 0);
             ASSERT_EQ(::symlink("dist/index.js", file.c_str()), 0);
         },
         "unsafePath", {}},
        {"a second hard link", {},
         [](const TestPackage& p) {
             // The second name lies outside the package folder, so the listing and the bytes stay
             // as they were and the link count alone gives it away.
             ASSERT_EQ(::link((p.package() + "/gateway/dist/index.js").c_str(), (p.root() + "/index-copy.js").c_str()), 0);
         },
         "unsafePath", {}},
        {"a 0775 folder in the package", {},
         [](const TestPackage& p) { ::chmod((p.package() + "/gateway").c_str(), 0775); }, "unsafePath", {}},
        {"a 0775 install root", {}, [](const TestPackage& p) { ::chmod(p.root().c_str(), 0775); }, "unsafePath", {}},
        // An install laid out without a gateway package, as a build without one makes it.
        {"no package folder", {}, [](const TestPackage& p) { std::filesystem::remove_all(p.package()); }, "missing", {}},
        {"no share folder", {}, [](const TestPackage& p) { std::filesystem::remove_all(p.root() + "/share"); },
         "missing", {}},
        {"a package folder that is a file", {},
         [](const TestPackage& p) {
             // Something is there but it is no package folder, so the answer differs from the
             // "missing" of a removed one.
             std::filesystem::remove_all(p.package());
             TestPackage::put(p.package(), "x", 0644);
         },
         "untrustedCode", {}},
        {"0555 folders", {},
         [](const TestPackage& p) {
             ::chmod((p.package() + "/gateway/dist").c_str(), 0555);
             ::chmod((p.package() + "/runtime").c_str(), 0555);
         },
         "ok", {}},
        {"a group-writable file", {},
         [](const TestPackage& p) { ::chmod((p.package() + "/gateway/package.json").c_str(), 0664); }, "unsafePath", {}},
        {"a set-user-id file", {}, {}, "unsafePath",
         [](const JournalFixture&, const TestPackage& p) {
             // After the hand-over, which would clear the bit.
             ::chmod((p.package() + "/runtime/bin/node").c_str(), 04755);
         }},
        {"an execute bit the manifest does not list", {},
         [](const TestPackage& p) { ::chmod((p.package() + "/gateway/package.json").c_str(), 0744); }, "changed", {}},
        {"the node's digest missing from the release manifest",
         [](TestPackage& p) {
             // Starts from the correct entries and drops one, so nothing but the node's missing
             // line can cause the refusal.
             auto entries = p.releaseEntries();
             entries.erase(std::string(Package::gatewayNodeIdentifier));
             p.release = entries;
         },
         {}, "untrustedCode", {}},
        {"the agent's digest not the released one",
         [](TestPackage& p) {
             auto entries = p.releaseEntries();
             entries["com.lindqvale.vantra.desktop.companion"].second = std::string(64, 'e');
             p.release = entries;
         },
         {}, "untrustedCode", {}},
        {"a package manifest the release does not vouch for",
         [](TestPackage& p) {
             // The package agrees with its own manifest here. It is refused because the release
             // manifest names another digest for that manifest, which is what ties the package to
             // the release.
             auto entries = p.releaseEntries();
             entries[std::string(Package::gatewayManifestIdentifier)].second = std::string(64, 'e');
             p.release = entries;
         },
         {}, "untrustedCode", {}},
        {"a .node that is not ELF", [](TestPackage& p) { p.files["gateway/native/addon.node"] = {"MZ not elf", false}; },
         {}, "untrustedCode", {}},
        {"a .so that is not ELF", [](TestPackage& p) { p.files["runtime/lib/libuv.so"] = {"text", false}; }, {},
         "untrustedCode", {}},
        {"listed ELF package code", [elf](TestPackage& p) { p.files["gateway/native/addon.node"] = {elf + "addon", false}; },
         {}, "ok", {}},
        {"a node that is not ELF", [](TestPackage& p) { p.files["runtime/bin/node"] = {"#!/bin/sh\n", true}; }, {},
         "untrustedCode", {}},
        {"a node not listed as executable",
         [](TestPackage& p) { p.files["runtime/bin/node"].executable = false; }, {}, "invalidManifest", {}},
        {"an agent that is not ELF", [](TestPackage& p) { p.agent = "#!/bin/sh\n"; }, {}, "untrustedCode", {}},
        {"a desktop that is not ELF", [](TestPackage& p) { p.desktop = "#!/bin/sh\n"; }, {}, "untrustedCode", {}},
        {"whitespace in the manifest", [](TestPackage& p) { p.manifestText = p.canonicalManifest() + "\n"; }, {},
         "invalidManifest", {}},
        {"spaces in the manifest",
         [](TestPackage& p) {
             std::string text = p.canonicalManifest();
             // The pattern "schema":1 is 10 characters long. The added space changes no value, so
             // only a check of the exact spelling can refuse it.
             text.replace(text.find("\"schema\":1"), 10, "\"schema\": 1");
             p.manifestText = text;
         },
         {}, "invalidManifest", {}},
        {"manifest keys out of order",
         [](TestPackage& p) {
             // Takes the first member out behind the opening brace and puts it back before the
             // closing one: the same members and values, in another order.
             std::string text = p.canonicalManifest();
             text.erase(1, std::string("\"arch\":\"x64\",").size());
             text.insert(text.size() - 1, ",\"arch\":\"x64\"");
             p.manifestText = text;
         },
         {}, "invalidManifest", {}},
        {"a manifest member the build does not write",
         [](TestPackage& p) {
             std::string text = p.canonicalManifest();
             text.insert(text.size() - 1, ",\"signed\":true");
             p.manifestText = text;
         },
         {}, "invalidManifest", {}},
        {"a repeated manifest member",
         [](TestPackage& p) {
             std::string text = p.canonicalManifest();
             // 10 characters of "schema":1 and its comma make 11, so the copy lands right behind
             // the original. Both say 1, so the repetition is the only thing wrong.
             text.insert(text.find("\"schema\":1") + 11, "\"schema\":1,");
             p.manifestText = text;
         },
         {}, "invalidManifest", {}},
        {"a size written as 1.0e1",
         [](TestPackage& p) {
             // A ten-byte file gives the text "size":10} to replace. 1.0e1 is the same number, so
             // a reader that compared values alone would let it through.
             p.files["gateway/ten.js"] = {"0123456789", false};
             std::string text = p.canonicalManifest();
             text.replace(text.find("\"size\":10}"), 10, "\"size\":1.0e1}");
             p.manifestText = text;
         },
         {}, "invalidManifest", {}},
        {"a dirty package",
         [](TestPackage& p) {
             std::string text = p.canonicalManifest();
             text.replace(text.find("\"dirty\":false"), 13, "\"dirty\":true");
             p.manifestText = text;
         },
         {}, "invalidManifest", {}},
        {"node 20", [](TestPackage& p) {
             std::string text = p.canonicalManifest();
             text.replace(text.find("v22.12.0"), 8, "v20.12.0");
             p.manifestText = text;
         },
         {}, "invalidManifest", {}},
        {"a manifest for the other architecture", [](TestPackage& p) { p.arch = "arm64"; }, {}, "invalidManifest", {}},
        {"no entry script", [](TestPackage& p) { p.files.erase("gateway/dist/index.js"); }, {}, "invalidManifest", {}},
        {"a worker with its seal", [](TestPackage& p) { p.addWorker(); }, {}, "ok", {}},
        {"the worker reader without the worker",
         [](TestPackage& p) {
             // Takes away only the worker, so the reader and the seal that addWorker put beside it
             // are left without it.
             p.addWorker();
             p.files.erase("gateway/dist/worker-no-materialize");
         },
         {}, "invalidManifest", {}},
        {"a seal with a sixth member",
         [](TestPackage& p) {
             p.addWorker();
             // The first addWorker has to come before this line, since the seal needs the digest
             // of the worker's bytes. The second call then writes a seal whose only mistake is the
             // extra member.
             const std::string binary = TestPackage::digest(p.files["gateway/dist/worker-no-materialize"].bytes);
             p.addWorker("{\"schema\":1,\"platform\":\"linux\",\"arch\":\"x64\",\"sourceSha256\":\"" + std::string(64, 'c')
                         + "\",\"binarySha256\":\"" + binary + "\",\"extra\":0}");
         },
         {}, "invalidManifest", {}},
        {"a seal naming another worker",
         [](TestPackage& p) {
             // The seal has the right members and form, but its digest is not that of the worker
             // beside it.
             p.addWorker("{\"schema\":1,\"platform\":\"linux\",\"arch\":\"x64\",\"sourceSha256\":\"" + std::string(64, 'c')
                         + "\",\"binarySha256\":\"" + std::string(64, 'f') + "\"}");
         },
         {}, "invalidManifest", {}},
        {"Zorevu Code, executable ELF", [elf, zorevu](TestPackage& p) { p.files[zorevu] = {elf + "zorevu", true}; }, {},
         "ok", {}},
        {"Zorevu Code without an execute bit", [elf, zorevu](TestPackage& p) { p.files[zorevu] = {elf + "zorevu", false}; },
         {}, "untrustedCode", {}},
        {"Zorevu Code that is not ELF", [zorevu](TestPackage& p) { p.files[zorevu] = {"#!/bin/sh\n", true}; }, {},
         "untrustedCode", {}},
        // Mounted images: an AppImage under a folder everyone may write to, a Flatpak's files owned
        // by a user id from outside its namespace.
        {"an install owned by another user", {}, {}, "unsafePath",
         [](const JournalFixture& f, const TestPackage& p) {
             for (const char* path : {"", "/share", "/share/GatewayRuntime", "/share/GatewayRuntime/gateway"})
                 f.chown(p.root() + path, 65534);
         }},
        {"a package file owned by another user", {}, {}, "unsafePath",
         [](const JournalFixture& f, const TestPackage& p) {
             f.chown(p.package() + "/gateway/package.json", JournalFixture::strangerUser);
         }},
    };

    for (const TamperCase& tamper : cases) {
        SCOPED_TRACE(tamper.name);
        // Only root can hand a file to another user.
        if (JournalFixture::passesOver(bool(tamper.owners), tamper.name))
            continue;
        // A new home and a new tree for each case, so that no change carries over to the next.
        JournalFixture fixture;
        TestPackage package(fixture.home());
        if (tamper.before)
            tamper.before(package);
        package.write();
        if (tamper.after)
            tamper.after(package);
        // Comes after the changes made as the test's own user and before the owner changes, which
        // the hand-over would undo.
        fixture.giveBack();
        if (tamper.owners)
            tamper.owners(fixture, package);
        EXPECT_EQ(verifyAs(fixture, package.root()), tamper.expected);
    }
}

TEST(PackageSelection, ArchitectureAndInstallRootName)
{
    JournalFixture fixture;
    TestPackage package(fixture.home());
    package.write();
    // The real folder gets another name and the expected name becomes a link to it. The two
    // refusals below therefore test the folder's name and the link separately, with contents that
    // verify elsewhere.
    ASSERT_EQ(::rename(package.root().c_str(), (fixture.home() + "/pelorin-desk-copy").c_str()), 0);
    ASSERT_EQ(::symlink("pelorin-desk-copy", package.root().c_str()), 0);
    fixture.giveBack();
    EXPECT_EQ(verifyAs(fixture, fixture.home() + "/pelorin-desk-copy"), "unsafePath");
    // The right name reached through a link is refused too.
    EXPECT_EQ(verifyAs(fixture, package.root()), "unsafePath");

    JournalFixture second;
    TestPackage arm(second.home(), "arm64");
    arm.write();
    second.giveBack();
    // The architecture has to be given in the package's own terms. The wrong known one fails
    // against the manifest, while the machine name x86_64 is refused as an argument with
    // unsafePath; Package::architecture does the translation.
    EXPECT_EQ(verifyAs(second, arm.root(), "arm64"), "ok");
    EXPECT_EQ(verifyAs(second, arm.root(), "x64"), "invalidManifest");
    EXPECT_EQ(verifyAs(second, arm.root(), "x86_64"), "unsafePath");
}

TEST(PackageSelection, AWorldWritableMountPointIsRefused)
{
    JournalFixture fixture;
    const std::string mount = fixture.home() + "/mount";
    ASSERT_EQ(::mkdir(mount.c_str(), 0755), 0);
    TestPackage package(mount);
    package.write();
    fixture.giveBack();
    // The sticky bit does not excuse the mode. The install below is unchanged, so the refusal
    // shows that the folders above the root are checked as well.
    ASSERT_EQ(::chmod(mount.c_str(), 01777), 0);
    EXPECT_EQ(verifyAs(fixture, package.root()), "unsafePath");
}

// Changes made after every file was read and before the second look.
TEST(PackageSelection, SecondLookRefusesAnyChange)
{
    struct Case {
        const char* name;
        std::function<void(const TestPackage&)> between;
        std::string expected;
    };
    // Identical copies are refused here: the second look asks whether these are still the files
    // that were read, not whether the bytes would pass again. An extra file is therefore
    // "changed", while one present from the start is "invalidManifest" in the table above.
    const std::vector<Case> cases = {
        {"nothing", [](const TestPackage&) {}, "ok"},
        {"a file swapped for an identical copy",
         [](const TestPackage& p) {
             const std::string file = p.package() + "/gateway/dist/index.js";
             // The bytes must be read before the unlink, as the copy is made from them under the
             // same name and mode.
             const std::string bytes = TestPackage::slurp(file);
             ::unlink(file.c_str());
             TestPackage::put(file, bytes, 0644);
         },
         "changed"},
        {"the agent swapped for an identical copy",
         [](const TestPackage& p) {
             const std::string bytes = TestPackage::slurp(p.agentPath());
             ::unlink(p.agentPath().c_str());
             TestPackage::put(p.agentPath(), bytes, 0755);
         },
         "changed"},
        {"a file rewritten in place at the same size",
         [](const TestPackage& p) {
             const UniqueFd fd(::open((p.package() + "/gateway/dist/index.js").c_str(), O_WRONLY | O_CLOEXEC));
             ASSERT_TRUE(fd);
             ASSERT_EQ(::pwrite(fd.get(), "X", 1, 0), 1);
         },
         "changed"},
        {"a file grown after it was read",
         [](const TestPackage& p) {
             // Opened for appending, so the bytes that were read and hashed stay as they are and
             // the file only becomes longer.
             const UniqueFd fd(::open((p.package() + "/gateway/dist/index.js").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
             ASSERT_TRUE(fd);
             ASSERT_EQ(::write(fd.get(), "\n", 1), 1);
         },
         "changed"},
        {"the node's mode changed",
         [](const TestPackage& p) { ::chmod((p.package() + "/runtime/bin/node").c_str(), 0700); }, "changed"},
        {"a second link to a listed file",
         [](const TestPackage& p) {
             // The file keeps its bytes and its name. The answer is "unsafePath" and not
             // "changed", as a link count above one is refused for itself.
             ASSERT_EQ(::link((p.package() + "/gateway/dist/index.js").c_str(), (p.root() + "/index-copy.js").c_str()), 0);
         },
         "unsafePath"},
        {"an extra file", [](const TestPackage& p) { TestPackage::put(p.package() + "/extra", "", 0644); }, "changed"},
        {"an extra folder", [](const TestPackage& p) { ::mkdir((p.package() + "/gateway/new").c_str(), 0755); },
         "changed"},
        {"the manifest touched",
         [](const TestPackage& p) { ::chmod((p.package() + "/companion-manifest.json").c_str(), 0640); }, "changed"},
        {"a folder swapped for a copy",
         [](const TestPackage& p) {
             // The old folder is emptied and removed at the end, so the list of paths is the same
             // as before and only the identity of the folder and its file differs.
             const std::string dist = p.package() + "/hands/dist";
             ::rename(dist.c_str(), (dist + "-old").c_str());
             ::mkdir(dist.c_str(), 0755);
             TestPackage::put(dist + "/index.js", TestPackage::slurp(dist + "-old/index.js"), 0644);
             ::unlink((dist + "-old/index.js").c_str());
             ::rmdir((dist + "-old").c_str());
         },
         "changed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JournalFixture fixture;
        TestPackage package(fixture.home());
        package.write();
        fixture.giveBack();
        EXPECT_EQ(verifyAs(fixture, package.root(), "x64", [&] { c.between(package); }), c.expected);
    }
}

TEST(PackageSelection, VerifySignatureByRole)
{
    using Role = Package::SignatureRole;
    JournalFixture fixture;
    TestPackage package(fixture.home());
    package.files["runtime/lib/libuv.so"] = {TestPackage::launcher() + "uv", false};
    package.files["runtime/lib/notes.so"] = {"not elf", false};
    package.write();
    // Lies in share, beside the package folder. It is ELF, so it can be refused only for where it
    // is.
    TestPackage::put(package.package() + "/../unlisted.so", TestPackage::launcher() + "x", 0644);
    fixture.giveBack();

    struct Case {
        std::string path;
        Role role;
        std::string expected;
    };
    const std::string pkg = package.package();
    // Single files are judged here, not the package as a whole: notes.so would make verify refuse
    // this package, yet its neighbours pass. The same library passes in both code roles although
    // it has no execute bit, which verify asks of the Zorevu program in the table above.
    const std::vector<Case> cases = {
        {package.root(), Role::desktopApp, "ok"},
        {package.root() + "/", Role::desktopApp, "ok"},
        {package.agentPath(), Role::companion, "ok"},
        {pkg + "/runtime/bin/node", Role::gatewayNode, "ok"},
        {pkg + "/runtime/lib/libuv.so", Role::teamCode, "ok"},
        {pkg + "/runtime/lib/libuv.so", Role::zorevuCode, "ok"},
        // Wrong role: the agent is not the desktop, the node not the agent.
        {package.root() + "/bin/VantraDesktop", Role::companion, "untrustedCode"},
        {pkg + "/runtime/bin/node", Role::companion, "untrustedCode"},
        {package.agentPath(), Role::gatewayNode, "untrustedCode"},
        // Not ELF, not listed, outside the package, not in an install.
        {pkg + "/runtime/lib/notes.so", Role::teamCode, "untrustedCode"},
        {pkg + "/gateway/dist/index.js", Role::teamCode, "untrustedCode"},
        {package.root() + "/share/unlisted.so", Role::teamCode, "untrustedCode"},
        {fixture.home(), Role::desktopApp, "untrustedCode"},
        {"relative/pelorin-desk", Role::desktopApp, "untrustedCode"},
    };
    const auto outcome = fixture.run([&] {
        std::string out;
        for (const Case& c : cases) {
            // No file value is passed, so verifySignature has to read the file itself.
            const std::string got = packageOutcome(Package::verifySignature(c.path, c.role));
            if (got != c.expected)
                out += c.path + " role " + std::to_string(static_cast<int>(c.role)) + ": " + got + "; ";
        }
        return out.empty() ? std::string("ok") : out;
    });
    EXPECT_EQ(outcome.output, "ok");
}

// A desk built with its checks compiled in weighs more than any package file may; it is trusted by
// its digest all the same.
TEST(PackageSelection, ADeskLargerThanAPackageFileIsTrustedByItsDigest)
{
    JournalFixture fixture;
    // The desktop keeps its ELF start and is padded with zeros to one byte over the limit. It may
    // be cleared only after write(), which needs the full bytes for the file and for its digest in
    // the release manifest.
    TestPackage package(fixture.home());
    package.desktop.resize(Package::fileLimit + 1, '\0');
    package.write();
    package.desktop.clear();
    fixture.giveBack();

    // Asked for once alone and once through the whole verification, since both paths have to get
    // by without the limit on package files.
    EXPECT_EQ(fixture.run([&] {
        return packageOutcome(Package::verifySignature(package.root(), Package::SignatureRole::desktopApp));
    }).output, "ok");
    EXPECT_EQ(verifyAs(fixture, package.root()), "ok");
}

// current() over a link standing in for /proc/self/exe and a scripted process observation.
TEST(PackageSelection, CurrentChecksTheRunningAgent)
{
    JournalFixture fixture;
    TestPackage package(fixture.home());
    package.write();
    const std::string link = fixture.home() + "/exe";
    const std::string deleted = fixture.home() + "/exe-deleted";
    const std::string elsewhere = fixture.home() + "/exe-elsewhere";
    ASSERT_EQ(::symlink(package.agentPath().c_str(), link.c_str()), 0);
    // Linux adds " (deleted)" to the target of /proc/self/exe once the running file is unlinked.
    // The link made here leads nowhere, just as the real one would after an update replaced the
    // program.
    ASSERT_EQ(::symlink((package.agentPath() + " (deleted)").c_str(), deleted.c_str()), 0);
    // The same bytes as the installed agent, but not in the bin folder of an install, so no root
    // can be derived that passes.
    TestPackage::put(fixture.home() + "/PelorinCompanionAgent", package.agent, 0755);
    ASSERT_EQ(::symlink((fixture.home() + "/PelorinCompanionAgent").c_str(), elsewhere.c_str()), 0);
    fixture.giveBack();

    struct Case {
        const char* name;
        std::string link;
        // The path the observed process reports as its program; it has to agree with the target of
        // the link.
        std::string snapshotPath;
        bool observable;
        // From the second observation on, the process reports another start time.
        bool laterDiffers;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"the installed agent", link, package.agentPath(), true, false, "ok"},
        {"own process not observable", link, package.agentPath(), false, false, "unavailable"},
        {"a replaced program", deleted, package.agentPath() + " (deleted)", true, false, "untrustedCode"},
        {"the process runs another path", link, package.agentPath() + "x", true, false, "untrustedCode"},
        {"an agent outside an install", elsewhere, fixture.home() + "/PelorinCompanionAgent", true, false, "unsafePath"},
        {"a different process afterwards", link, package.agentPath(), true, true, "changed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome = fixture.run([&] {
            // Each case begins a step of its own, so nothing that an earlier case verified can
            // stand in for a read here.
            Package::Self self = Package::Self::live(Package::beginStep());
            self.arch = "x64";
            self.executableLink = c.link;
            int calls = 0;
            // Ignores the snapshot it is given and answers from the case. An empty answer stands
            // for a process that cannot be observed, which must end in "unavailable".
            self.observe = [&](const std::optional<LocalGatewayProcessIdentity::Snapshot>&)
                -> std::optional<LocalGatewayProcessIdentity::Snapshot> {
                if (!c.observable)
                    return std::nullopt;
                LocalGatewayProcessIdentity::Snapshot snapshot;
                snapshot.pid = 4242;
                snapshot.executablePath = c.snapshotPath;
                // The count is raised first in the condition, so it advances in the other cases
                // too. Pid and path stay equal; only the start time, 1 and then 2, shows that the
                // pid now belongs to another process.
                snapshot.startSeconds = (++calls > 1 && c.laterDiffers) ? 2 : 1;
                return snapshot;
            };
            const auto current = Package::current(self);
            // A success must be the same selection that verify gives for the root, so current()
            // may add checks but may not change the result.
            const auto direct = Package::verify(package.root(), "x64", releasedCode());
            if (current && !(direct && *direct == *current))
                return std::string("differs from verify");
            return packageOutcome(current);
        });
        EXPECT_EQ(outcome.output, c.expected);
    }
    // Root is never served.
    if (JournalFixture::privileged()) {
        EXPECT_EQ(packageOutcome(Package::current()), "unavailable");
    }
}

// Waits until the coarse clock file times come from has passed every change below `top`, so that
// a check begun now may keep what it reads.
void waitUntilSettled(const std::string& top)
{
    struct Stamp {
        std::int64_t changedSeconds = 0;
        std::int64_t changedNanos = 0;
    } newest;
    const auto note = [&](const std::filesystem::path& path) {
        // lstat takes a link's own times and not those of its target.
        struct stat status {};
        ASSERT_EQ(::lstat(path.c_str(), &status), 0) << path;
        // Seconds decide first and nanoseconds only between equal seconds, so 5 s 900 ns is older
        // than 6 s 100 ns.
        if (status.st_ctim.tv_sec > newest.changedSeconds
            || (status.st_ctim.tv_sec == newest.changedSeconds && status.st_ctim.tv_nsec > newest.changedNanos))
            newest = {status.st_ctim.tv_sec, status.st_ctim.tv_nsec};
    };
    // The recursive walk yields what lies below `top` but not `top` itself, so that is noted
    // separately.
    note(top);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(top))
        note(entry.path());
    // Measured on the steady clock, so a change of the system time can neither cut the wait short
    // nor make it endless.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        const auto now = changeClockNow();
        ASSERT_TRUE(now);
        // The newest change has to lie before the clock's present value. While the two are equal,
        // another write could still receive the same time stamp and go unnoticed.
        if (changedBefore(newest, *now))
            return;
        ASSERT_LT(std::chrono::steady_clock::now(), bound)
            << "the coarse clock did not pass the newest change below " << top;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Writes the install in the fixture's home with a link to its agent that stands for the running
// image, gives the home back and waits until what was written has settled; the link's path.
std::string installSettled(JournalFixture& fixture, const TestPackage& package)
{
    package.write();
    const std::string link = fixture.home() + "/exe";
    // Throws instead of using ASSERT, which cannot be used in a function that returns a value.
    if (::symlink(package.agentPath().c_str(), link.c_str()) != 0)
        throw std::runtime_error("cannot link " + link);
    fixture.giveBack();
    // Has to follow giveBack: changing a file's owner renews its change time, so waiting earlier
    // would settle the wrong times.
    waitUntilSettled(package.root());
    return link;
}

// The running agent's check over an install laid out in the fixture's home, within `step`.
Package::Self selfWithin(const TestPackage& package, const std::string& link, const Package::Step& step)
{
    Package::Self self = Package::Self::live(step);
    self.arch = "x64";
    self.executableLink = link;
    // The agent's path is copied into the function, which outlives this call inside the returned
    // value. Every observation gives the same snapshot, so the check never sees a different
    // process.
    self.observe = [agent = package.agentPath()](const std::optional<LocalGatewayProcessIdentity::Snapshot>&) {
        LocalGatewayProcessIdentity::Snapshot snapshot;
        snapshot.pid = 4242;
        snapshot.executablePath = agent;
        return std::optional(snapshot);
    };
    return self;
}

// The files a set of paths read, with "(new)" after those the first check did not read.
std::string readText(const std::set<std::string>& read, const std::set<std::string>& first)
{
    std::string text;
    // A set is sorted, so the text does not depend on the order in which the files were read.
    for (const std::string& path : read)
        text += (text.empty() ? "" : " ") + (first.contains(path) ? path : path + " (new)");
    return text.empty() ? "nothing" : text;
}

// The first check of a step reads the package in full; a later check of the same step looks at
// each file's status by name and reads again only what changed, so a file tampered with between
// two checks of one step is refused at the second.
TEST(PackageSelection, WithinAStepAVerifiedPackageIsLookedAtAgainByStatus)
{
    struct Case {
        const char* name;
        std::function<void(const TestPackage&)> between;  // after the first check
        // Outcome and reads in one text: a check that gave the right answer by reading everything
        // again would fail as well.
        std::string again;  // the second check, and which files it read
        bool asRoot = false;  // the change needs root
    };
    const auto pkg = [](const TestPackage& p, const char* path) { return p.package() + "/" + path; };
    // Leaves a different file with the same name, bytes and mode. Its status no longer fits what
    // was kept, so it must be read again, but its digest still matches.
    const auto copyInPlace = [](const std::string& path, unsigned mode) {
        const std::string bytes = TestPackage::slurp(path);
        ASSERT_EQ(::unlink(path.c_str()), 0);
        TestPackage::put(path, bytes, mode);
    };
    // A changed status leads to a new read, not directly to a refusal: a copy with the right bytes
    // gives "ok", one with a flipped byte "changed". This differs from the second look inside a
    // single check, where an identical copy is refused too.
    const std::vector<Case> cases = {
        {"nothing changed", [](const TestPackage&) {}, "ok, read nothing"},
        {"one byte of the entry script changed at the same size",
         [&](const TestPackage& p) { flipByte(pkg(p, "gateway/dist/index.js"), 3); },
         "changed, read share/GatewayRuntime/gateway/dist/index.js"},
        {"one byte of the node changed",
         [&](const TestPackage& p) { flipByte(pkg(p, "runtime/bin/node"), 100); },
         "changed, read share/GatewayRuntime/runtime/bin/node"},
        {"the entry script replaced by an identical copy",
         [&](const TestPackage& p) { copyInPlace(pkg(p, "gateway/dist/index.js"), 0644); },
         "ok, read share/GatewayRuntime/gateway/dist/index.js"},
        {"the node's mode set again",
         [&](const TestPackage& p) { ASSERT_EQ(::chmod(pkg(p, "runtime/bin/node").c_str(), 0755), 0); },
         "ok, read share/GatewayRuntime/runtime/bin/node"},
        {"an execute bit the manifest does not list",
         [&](const TestPackage& p) { ASSERT_EQ(::chmod(pkg(p, "gateway/package.json").c_str(), 0744), 0); },
         "changed, read share/GatewayRuntime/gateway/package.json"},
        {"the desk rewritten at the same size",
         [](const TestPackage& p) { flipByte(p.root() + "/bin/VantraDesktop", 8); },
         "untrustedCode, read bin/VantraDesktop"},
        {"the agent replaced by an identical copy",
         [&](const TestPackage& p) { copyInPlace(p.agentPath(), 0755); }, "ok, read bin/PelorinCompanionAgent"},
        {"the release manifest naming another node",
         [](const TestPackage& p) {
             const std::string path = p.root() + "/bin/release-manifest.json";
             std::string text = TestPackage::slurp(path);
             // The test package's node is the launcher, so this finds the node's digest in the
             // text. 64 characters replace 64. Only the release manifest is read again: the node's
             // kept digest is compared with the new entry without another read.
             const std::string digest = TestPackage::digest(TestPackage::launcher());
             ASSERT_NE(text.find(digest), std::string::npos);
             text.replace(text.find(digest), digest.size(), std::string(64, 'e'));
             ASSERT_EQ(::unlink(path.c_str()), 0);
             TestPackage::put(path, text, 0644);
         },
         "untrustedCode, read bin/release-manifest.json"},
        {"a package file handed to another user",
         [&](const TestPackage& p) {
             // The -1 leaves the group as it is, so the owner is the only difference.
             ASSERT_EQ(::lchown(pkg(p, "gateway/package.json").c_str(), JournalFixture::strangerUser, -1), 0);
         },
         "unsafePath, read share/GatewayRuntime/gateway/package.json", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (JournalFixture::passesOver(c.asRoot, c.name))
            continue;
        JournalFixture fixture;
        TestPackage package(fixture.home());
        // The wait matters: files changed too recently are not kept, and the second check would
        // then read them although nothing had changed.
        const std::string link = installSettled(fixture, package);
        // As root the child may take root's rights back for the change alone.
        const auto asUser = [] {
            // Gives up the effective user only. The real user stays root, which is what lets
            // seteuid(0) below succeed. Without root the process is already the ordinary user and
            // there is nothing to do.
            return !JournalFixture::privileged() || ::seteuid(JournalFixture::droppedUser) == 0;
        };
        const auto outcome = fixture.run(
            [&] {
                if (!asUser())
                    return std::string("cannot become the user");
                const Package::Self self = selfWithin(package, link, Package::beginStep());
                FileReads reads(package.root());
                const auto first = Package::current(self);
                const std::set<std::string> all = reads.take();
                // Besides the listed files the record holds 4 more: the desktop, the agent, the
                // release manifest and the package's own manifest. A smaller record would mean
                // that something was not kept and would spoil the comparison of the reads.
                if (!first || self.verified->size() != package.files.size() + 4)
                    return "first " + packageOutcome(first) + ", " + std::to_string(self.verified->size()) + " kept";
                // Root's rights are held for the change alone and given up again before the second
                // check, because current() does not serve root.
                if (c.asRoot && ::seteuid(0) != 0)
                    return std::string("cannot become root");
                c.between(package);
                if (!asUser())
                    return std::string("cannot become the user again");
                // Started only after the change, so that what the change itself reads, as flipByte
                // and slurp do, is not counted for the second check.
                FileReads again(package.root());
                const auto second = Package::current(self);
                // The second check may take a short cut, but a success has to name exactly the
                // selection of the first.
                if (second && !(*second == *first))
                    return std::string("another selection");
                return packageOutcome(second) + ", read " + readText(again.take(), all);
            },
            JournalFixture::privileged() ? std::optional<uid_t>(0) : std::nullopt);
        EXPECT_EQ(outcome.output, c.again);
    }
}

// Nothing read outlives its step: the next step begins with an empty record and reads every file
// in full again, unchanged or not, and a check of no step reads everything at every call.
TEST(PackageSelection, EachStepReadsThePackageInFullAgain)
{
    JournalFixture fixture;
    TestPackage package(fixture.home());
    const std::string link = installSettled(fixture, package);
    // The listed files and the same 4 others: two programs and two manifests.
    const std::size_t everything = package.files.size() + 4;
    const auto outcome = fixture.run(
        [&] {
            if (JournalFixture::privileged() && ::seteuid(JournalFixture::droppedUser) != 0)
                return std::string("cannot become the user");
            std::string report;
            const auto check = [&](const char* what, const Package::Step& step) {
                // Has to be taken before the check, which fills the record. An empty step has no
                // record and counts as 0.
                const std::size_t kept = step ? step->size() : 0;
                FileReads reads(package.root());
                // A new Self for each check with the step passed in, so the step is the only thing
                // two checks can share.
                const auto selection = Package::current(selfWithin(package, link, step));
                const std::set<std::string> read = reads.take();
                report += std::string(what) + ": " + packageOutcome(selection) + ", " + std::to_string(kept)
                          + " kept before, " + std::to_string(read.size()) + " read\n";
                return read;
            };
            const Package::Step first = Package::beginStep();
            // The reads of the first check are kept as the measure for the next step.
            const std::set<std::string> all = check("first step", first);
            check("its second check", first);
            const Package::Step next = Package::beginStep();
            // Compares the paths and not just their number, since the same count could hide one
            // file read in place of another.
            if (check("the next step", next) != all)
                report += "the next step read other files\n";
            check("its second check", next);
            // Without a step there is nowhere to keep anything, so the second of these calls must
            // again report 0 kept and a full read.
            check("no step", {});
            check("no step again", {});
            return report;
        },
        JournalFixture::privileged() ? std::optional<uid_t>(0) : std::nullopt);
    const std::string full = std::to_string(everything) + " read\n";
    // The second check in a step shows the full number kept and 0 read; the other checks show 0
    // kept and the full number read.
    EXPECT_EQ(outcome.output, "first step: ok, 0 kept before, " + full + "its second check: ok, "
                                  + std::to_string(everything) + " kept before, 0 read\nthe next step: ok, 0 kept before, "
                                  + full + "its second check: ok, " + std::to_string(everything)
                                  + " kept before, 0 read\nno step: ok, 0 kept before, " + full
                                  + "no step again: ok, 0 kept before, " + full);
}

TEST(PackageSelection, ValidHexAndArchitecture)
{
    // The length must match exactly and only lower-case digits count, so a digest has a single
    // valid spelling and can be compared as text.
    EXPECT_TRUE(Package::validHex("0123456789abcdef", 16));
    EXPECT_FALSE(Package::validHex("0123456789ABCDEF", 16));
    EXPECT_FALSE(Package::validHex("0123456789abcdef", 15));
    EXPECT_FALSE(Package::validHex("0123456789abcdeg", 16));
    EXPECT_EQ(Package::architecture("x86_64"), "x64");
    EXPECT_EQ(Package::architecture("aarch64"), "arm64");
    // A machine name without a translation comes back unchanged.
    EXPECT_EQ(Package::architecture("riscv64"), "riscv64");
}

} // namespace
} // namespace pelorin::test
