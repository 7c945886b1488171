/*
 * Runs the CMake install script as a process of its own over temporary folders and checks that
 * Package::verify accepts the result. The two programs are put in place first, because the script
 * writes the release manifest from the installed files. One test installs a package over an older
 * one, another installs without a package, and the last runs the test package's node by itself.
 */
#include "JournalFixture.h"
#include "TestPackage.h"

#include "companion/agent/LocalGatewayPackageSelection.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace pelorin::test {
namespace {


// The install step that follows the programs: the package from its build folder, then the
// release manifest over the installed files.
int runInstallStep(const std::string& prefix, const std::string& package)
{
    // The -D options must stand before -P, or CMake runs the script without them. The single
    // quotes keep paths with spaces whole, so a path may not hold a single quote itself.
    const std::string command = std::string("'") + PELORIN_CMAKE_COMMAND + "' -DCMAKE_INSTALL_PREFIX='" + prefix
                                + "' -DPELORIN_GATEWAY_PACKAGE='" + package + "' -P '" + PELORIN_INSTALL_RELEASE_SCRIPT
                                + "' > /dev/null";
    return std::system(command.c_str());
}

TEST(PackageInstall, LaysOutAnInstallTheAgentAccepts)
{
    JournalFixture fixture;
    const std::string built = fixture.home() + "/built";
    ASSERT_EQ(::mkdir(built.c_str(), 0755), 0);
    TestPackage source(built);
    source.addWorker();
    source.write();
    // The build folder's modes are its own; the install gives the listed ones.
    ::chmod((source.package() + "/gateway/dist/index.js").c_str(), 0664);
    ::chmod((source.package() + "/gateway").c_str(), 0775);

    // This one is never written with write(); it only supplies the install root under the home,
    // while the contents come from `source`.
    TestPackage installed(fixture.home());
    const std::string root = installed.root();
    ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((root + "/bin").c_str(), 0755), 0);
    TestPackage::put(root + "/bin/VantraDesktop", source.desktop, 0755);
    TestPackage::put(root + "/bin/PelorinCompanionAgent", source.agent, 0755);
    // Left from an earlier install: must not survive.
    ASSERT_EQ(::mkdir((root + "/share").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((root + "/share/GatewayRuntime").c_str(), 0755), 0);
    // If this file survived, the verification below would end in invalidManifest, as for any file
    // the manifest does not list.
    TestPackage::put(root + "/share/GatewayRuntime/stale.js", "old", 0644);

    ASSERT_EQ(runInstallStep(root, source.package()), 0);
    const std::string release = TestPackage::slurp(root + "/bin/release-manifest.json");
    const auto entries = source.releaseEntries();
    std::string expected = "{\"programs\":{";
    // The comma depends on the last character so far: "{" before the first program gives none, and
    // the "}" that closes an entry gives one before the next.
    for (const auto& [identifier, entry] : entries)
        expected += (expected.back() == '{' ? "\"" : ",\"") + identifier + "\":{\"file\":\"" + entry.first
                    + "\",\"sha256\":\"" + entry.second + "\"}";
    EXPECT_EQ(release, expected + "},\"schema\":1}");

    fixture.giveBack();
    const auto outcome = fixture.run([&] {
        // The real signature check is used, so the programs and the node are held to the release
        // manifest the script has just written.
        const auto selection = Package::verify(root, "x64", [](const std::string& path, Package::SignatureRole role,
                                                               const Package::FileValue* read) {
            return Package::verifySignature(path, role, read);
        });
        return packageOutcome(selection);
    });
    EXPECT_EQ(outcome.output, "ok");
}

TEST(PackageInstall, WithoutAPackageTheInstallHasNone)
{
    JournalFixture fixture;
    TestPackage installed(fixture.home());
    const std::string root = installed.root();
    ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((root + "/bin").c_str(), 0755), 0);
    TestPackage::put(root + "/bin/VantraDesktop", installed.desktop, 0755);
    TestPackage::put(root + "/bin/PelorinCompanionAgent", installed.agent, 0755);

    ASSERT_EQ(runInstallStep(root, ""), 0);
    struct stat status {};
    // lstat does not follow links, so even a dangling link left at this path would fail the test.
    EXPECT_NE(::lstat((root + "/share/GatewayRuntime").c_str(), &status), 0);
    EXPECT_EQ(TestPackage::slurp(root + "/bin/release-manifest.json"),
              "{\"programs\":{\"com.lindqvale.vantra.desktop\":{\"file\":\"VantraDesktop\",\"sha256\":\""
                  + TestPackage::digest(installed.desktop)
                  + "\"},\"com.lindqvale.vantra.desktop.companion\":{\"file\":\"PelorinCompanionAgent\",\"sha256\":\""
                  + TestPackage::digest(installed.agent) + "\"}},\"schema\":1}");

    fixture.giveBack();
    const auto outcome = fixture.run([&] {
        return packageOutcome(Package::verify(root, "x64", [](const std::string& path, Package::SignatureRole role,
                                                              const Package::FileValue* read) {
            return Package::verifySignature(path, role, read);
        }));
    });
    // The programs stand; the package is what is missing, and the check says so.
    EXPECT_EQ(outcome.output, "missing");
}

// The test package's node runs the system's node, so a gateway child started from it runs.
TEST(PackageInstall, TheTestNodeRunsNode)
{
    JournalFixture fixture;
    TestPackage package(fixture.home());
    package.write();
    // The sum is worked out by the script, so "node 2" shows that JavaScript ran and that the text
    // was not merely echoed.
    const std::string command = "'" + package.package() + "/runtime/bin/node' -e \"process.stdout.write('node ' + (1 + 1))\"";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output(64, '\0');
    // fread goes on until the pipe ends or 64 bytes are in, and the string is then cut to what
    // arrived, so stray output would show in the comparison.
    output.resize(std::fread(output.data(), 1, output.size(), pipe));
    EXPECT_EQ(::pclose(pipe), 0);
    EXPECT_EQ(output, "node 2");
}

} // namespace
} // namespace pelorin::test
