#pragma once

// A test-only install root "pelorin-desk" laid out as the build installs it: the programs and
// the release manifest in bin/, the gateway package in share/GatewayRuntime with its canonical
// manifest. The package's runtime/bin/node is a tiny ELF launcher that runs the system's node.
// Tests change `files`, the texts or the tree after write() to show what the verification refuses.

#include "companion/agent/LocalGatewayPackageSelection.h"

#include <map>
#include <optional>
#include <string>

namespace pelorin::test {

using Package = LocalGatewayPackageSelection;

class TestPackage {
public:
    struct File {
        std::string bytes;
        bool executable = false;
    };

    // The install root is `parent` + "/pelorin-desk".
    explicit TestPackage(std::string parent, std::string arch = "x64");

    std::string arch;
    std::map<std::string, File> files;  // package files by relative path
    std::string agent;  // bin/PelorinCompanionAgent
    std::string desktop;  // bin/VantraDesktop
    // Release manifest entries by identifier: file name and digest. Filled by write() unless set.
    std::optional<std::map<std::string, std::pair<std::string, std::string>>> release;
    // Written in place of the canonical manifest when set.
    std::optional<std::string> manifestText;

    // Makes the package the one the gateway child really runs: the package double's entry with
    // the owner routes it serves, the screen-control entry, the system's node as the runtime and
    // the test build of the agent.
    void usePackageDouble();

    // Lists the worker helper, its reader and a seal that names the helper's digest.
    void addWorker(const std::string& sealText = {});

    LocalGatewayPackageSelection::Manifest manifest() const;
    std::string canonicalManifest() const;
    // The release manifest's entries for what write() lays out.
    std::map<std::string, std::pair<std::string, std::string>> releaseEntries() const;

    // The text of bin/release-manifest.json for the entries.
    std::string releaseText() const;
    // Lays everything out: folders 0755, files 0644 or 0755.
    void write() const;

    const std::string& root() const { return root_; }
    std::string package() const { return root_ + "/share/GatewayRuntime"; }
    std::string agentPath() const { return root_ + "/bin/PelorinCompanionAgent"; }

    // The tiny ELF node launcher's bytes.
    static std::string launcher();
    // A file's bytes; throws when it cannot be read.
    static std::string slurp(const std::string& path);
    // Writes a whole file (replacing nothing: it must not exist yet) with a mode.
    static void put(const std::string& path, const std::string& bytes, unsigned mode);
    // SHA-256 of bytes as lower-case hex.
    static std::string digest(const std::string& bytes);

private:
    std::string root_;
};

// "ok", or the failure's name.
template <class T>
std::string packageOutcome(const LocalGatewayPackageSelection::Result<T>& result)
{
    return result ? std::string("ok") : std::string(failureName(result.error()));
}

} // namespace pelorin::test
