#pragma once

// The gateway package the agent runs: proven, file by file, to be exactly what the build
// installed, and named by the values a launch records. Every call opens its own descriptors,
// reads, checks, closes them and returns a value. Nothing here writes. One step of the agent (a
// readiness request, a start, a resume, an inspection, a retirement, a stop) reads each file in
// full once: its later checks, given the step's record, take a file whose status is still the
// one it was read with as read (VerifiedFiles) and read anything else whole again. The next step
// starts with an empty record and reads everything in full.
//
// The install root is a folder named "pelorin-desk":
//   bin/PelorinCompanionAgent, bin/VantraDesktop  the programs
//   bin/release-manifest.json                     digests of the released programs
//   share/GatewayRuntime/                         the package; companion-manifest.json lists
//                                                 every other file in it
// Code is trusted when it is ELF and its digest is the one the release manifest lists for its
// role; other package code when it is ELF and listed in companion-manifest.json, whose digest the
// release manifest lists. A user-owned install is no hard boundary: whoever may write the install
// may write its release manifest too.

#include "base/Expected.h"
#include "companion/agent/LocalGatewayProcessIdentity.h"
#include "companion/protocol/WireCodec.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

namespace pelorin {

struct LocalGatewayPackageSelection {
    enum class Failure {
        unavailable,  // the check could not be made: wrong user, own process unseen, a read failed
        unsafePath,  // a path, owner, mode, link count or file type is not acceptable
        invalidManifest,  // the manifest, the seal or the tree's shape breaks a rule
        changed,  // something differs from what was read or listed a moment earlier
        untrustedCode,  // code that is not ELF, or whose digest is not the released one
        missing,  // the install has no gateway package at all (a build laid out without one)
    };
    template <class T>
    using Result = Expected<T, Failure>;
    using Done = std::monostate;

    // Which release a piece of code must belong to.
    enum class SignatureRole { desktopApp, companion, gatewayNode, teamCode, zorevuCode };

    // ---- layout and limits ----------------------------------------------------------------

    static constexpr std::string_view installRootName = "pelorin-desk";
    static constexpr std::string_view manifestName = "companion-manifest.json";
    static constexpr std::string_view releaseManifestName = "release-manifest.json";
    static constexpr std::string_view nodePath = "runtime/bin/node";
    static constexpr std::string_view entryPath = "gateway/dist/index.js";
    static constexpr std::string_view workerReaderPath = "gateway/dist/inventory/worker-reader-child.js";
    static constexpr std::string_view workerPath = "gateway/dist/worker-no-materialize";
    static constexpr std::string_view workerSealPath = "gateway/dist/worker-no-materialize.json";
    static constexpr std::string_view handsEntryPath = "hands/dist/index.js";
    static constexpr std::string_view policyName = "gateway-child-linux-v1";

    // Below the install root.
    static std::vector<std::string> helperComponents() { return {"bin", "PelorinCompanionAgent"}; }
    static std::vector<std::string> desktopComponents() { return {"bin", "VantraDesktop"}; }
    static std::vector<std::string> releaseManifestComponents() { return {"bin", std::string(releaseManifestName)}; }
    static std::vector<std::string> packageComponents() { return {"share", "GatewayRuntime"}; }

    // The release manifest's identifiers beyond the two programs the peer checks know.
    static constexpr std::string_view gatewayNodeIdentifier = "com.lindqvale.vantra.desktop.gateway-node";
    static constexpr std::string_view gatewayManifestIdentifier = "com.lindqvale.vantra.desktop.gateway-manifest";

    static constexpr std::uint64_t fileLimit = 268435456;  // the agent and every package file
    // The desk is checked whole by its digest where a signature would vouch for it, and a build
    // with its checks compiled in is larger than any package file.
    static constexpr std::uint64_t desktopFileLimit = 1073741824;
    static constexpr std::uint64_t manifestLimit = 16777216;
    static constexpr std::uint64_t sealLimit = 16384;
    static constexpr std::uint64_t releaseManifestLimit = 65536;
    static constexpr std::size_t entryLimit = 100000;
    static constexpr std::uint64_t totalSizeLimit = 2147483648;

    // ---- records --------------------------------------------------------------------------

    struct FileEntry {
        bool executable = false;
        std::string sha256;
        std::int64_t size = 0;

        bool operator==(const FileEntry&) const = default;
        static auto fields()
        {
            return std::tuple{wire::required("executable", &FileEntry::executable),
                              wire::required("sha256", &FileEntry::sha256),
                              wire::required("size", &FileEntry::size)};
        }
    };

    // companion-manifest.json: canonical JSON, byte for byte. "files" (up to 100,000 paths) is
    // read and written by decodeManifest() and canonical(const Manifest&) in byte order, beside
    // the table of the other members.
    struct Manifest {
        std::string arch;
        bool dirty = false;
        std::string distribution;
        std::map<std::string, FileEntry> files;
        std::string nativeHelper;
        std::string nodeVersion;
        std::string platform;
        std::int64_t schema = 0;
        std::string sha;
        std::string sourceDigest;

        bool operator==(const Manifest&) const = default;
        static auto fields()
        {
            using M = Manifest;
            return std::tuple{wire::required("arch", &M::arch), wire::required("dirty", &M::dirty),
                              wire::required("distribution", &M::distribution),
                              wire::required("nativeHelper", &M::nativeHelper),
                              wire::required("nodeVersion", &M::nodeVersion), wire::required("platform", &M::platform),
                              wire::required("schema", &M::schema), wire::required("sha", &M::sha),
                              wire::required("sourceDigest", &M::sourceDigest)};
        }
    };

    // gateway/dist/worker-no-materialize.json: any JSON spacing, exactly these members.
    struct WorkerSeal {
        std::int64_t schema = 0;
        std::string platform;
        std::string arch;
        std::string sourceSha256;
        std::string binarySha256;

        bool operator==(const WorkerSeal&) const = default;
        static auto fields()
        {
            using S = WorkerSeal;
            return std::tuple{wire::required("schema", &S::schema), wire::required("platform", &S::platform),
                              wire::required("arch", &S::arch), wire::required("sourceSha256", &S::sourceSha256),
                              wire::required("binarySha256", &S::binarySha256)};
        }
    };

    // The launch contract the gateway child carries out; never stored, only hashed.
    struct LaunchPolicy {
        std::int64_t schema = 1;
        std::string policy{policyName};
        std::string node;
        std::string entry;
        std::string cwd;
        std::string helper;
        std::string packageDigest;
        std::string companionDigest;
        std::string home = "current-passwd-home";
        std::string path;
        std::string lang = "en_US.UTF-8";
        std::vector<std::string> bootstrapKeys{
            "VANTRA_LOCAL_OWNER_FD",          "VANTRA_LOCAL_STATE_DIRECTORY",      "VANTRA_LOCAL_TLS_OPERATION_ID",
            "VANTRA_LOCAL_TLS_PORT",          "VANTRA_LOCAL_LAUNCH_CONFIGURATION", "VANTRA_LOCAL_LAUNCH_BINDING",
        };
        bool inheritedEnvironment = false;

        bool operator==(const LaunchPolicy&) const = default;
        static auto fields()
        {
            using P = LaunchPolicy;
            return std::tuple{wire::required("schema", &P::schema),
                              wire::required("policy", &P::policy),
                              wire::required("node", &P::node),
                              wire::required("entry", &P::entry),
                              wire::required("cwd", &P::cwd),
                              wire::required("helper", &P::helper),
                              wire::required("packageDigest", &P::packageDigest),
                              wire::required("companionDigest", &P::companionDigest),
                              wire::required("home", &P::home),
                              wire::required("path", &P::path),
                              wire::required("lang", &P::lang),
                              wire::required("bootstrapKeys", &P::bootstrapKeys),
                              wire::required("inheritedEnvironment", &P::inheritedEnvironment)};
        }
    };

    // The verified package of a launch. Paths are absolute; `cwd` has no trailing "/".
    struct Selection {
        std::string node;
        std::string entry;
        std::string cwd;
        std::string helper;
        std::optional<std::string> handsEntry;
        std::string packageRelease;  // manifest "sha", "-", the first 12 digits of packageDigest
        std::string packageDigest;  // SHA-256 of companion-manifest.json
        std::string launchSelectionDigest;  // SHA-256 of the canonical launch policy
        std::string sourceDigest;

        bool operator==(const Selection&) const = default;
    };

    // ---- file tree access (LocalGatewayPackageDirectory.h) --------------------------------

    struct Identity;
    struct FileValue;
    class Directory;
    class VerifiedFiles;

    // What one step has read in full: its checks share it, and nothing of it outlives the step.
    using Step = std::shared_ptr<VerifiedFiles>;
    // An empty record for a new step.
    static Step beginStep();

    // ---- verification ---------------------------------------------------------------------

    // Checks one piece of code for its role. `read` is the file as the caller has just read it
    // through its own descriptor chain (digest and ELF test); without it the file is read here.
    using SignatureCheck =
        std::function<Result<Done>(const std::string& path, SignatureRole role, const FileValue* read)>;

    // Proves the install root and its package and names the selection. Every failure is final.
    static Result<Selection> verify(const std::string& installRoot, const std::string& arch,
                                    const SignatureCheck& validateSignature);
    // The same, with `betweenLooks` called after every file is read and before the second look.
    static Result<Selection> verify(const std::string& installRoot, const std::string& arch,
                                    const SignatureCheck& validateSignature, const std::function<void()>& betweenLooks);
    // The same within `step`, whose earlier checks' reads it takes by status (`validateSignature`
    // should use the step too).
    static Result<Selection> verify(const std::string& installRoot, const std::string& arch,
                                    const SignatureCheck& validateSignature, const Step& step);

    // The release manifest's check for one role. `path` is the install root for desktopApp, the
    // file itself for the others (package code below share/GatewayRuntime). Within `step`, the
    // files it reads are looked at by status first.
    static Result<Done> verifySignature(const std::string& path, SignatureRole role, const FileValue* read = nullptr,
                                        const Step& step = {});

    // The release manifest's identifier of a role that has one of its own.
    static std::optional<std::string_view> releaseIdentifier(SignatureRole role);

    // How `current()` sees the process it runs in.
    struct Self {
        // The running process; `matching`, when given, is the snapshot it must still be.
        std::function<std::optional<LocalGatewayProcessIdentity::Snapshot>(
            const std::optional<LocalGatewayProcessIdentity::Snapshot>& matching)>
            observe;
        std::string executableLink = "/proc/self/exe";
        std::string arch;  // "x64" or "arm64"
        SignatureCheck validateSignature;
        // The step the check belongs to; none: every byte is read.
        Step verified;

        // /proc/self, the machine's architecture, and verifySignature within `step`.
        static Self live(Step step);
    };

    // Verifies the running agent and the package of the install that holds it: as a step of its
    // own, or within `step`.
    static Result<Selection> current();
    static Result<Selection> current(const Step& step);
    static Result<Selection> current(const Self& self);

    // "x64" or "arm64" for the machine names uname gives them; the name itself otherwise.
    static std::string architecture(std::string_view machine);

    // ---- values ----------------------------------------------------------------------------

    // Exactly `count` bytes, each "0"-"9" or "a"-"f".
    static bool validHex(std::string_view text, std::size_t count);

    // Compact JSON, keys sorted bytewise at every level, "/" not escaped. Nothing for a text
    // that cannot be written as JSON.
    template <class R>
    static std::optional<std::string> canonical(const R& record)
    {
        try {
            return wire::sortedText(wire::encodeRecord(record));
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    // The manifest's canonical text; nothing for a text that cannot be written as JSON.
    static std::optional<std::string> canonical(const Manifest& manifest);
    // The manifest these bytes are the canonical text of; nothing otherwise.
    static std::optional<Manifest> decodeManifest(std::string_view bytes);

    // The node folder first, then the system's own.
    static std::string launchPath(const std::string& node);
};

std::string_view failureName(LocalGatewayPackageSelection::Failure failure);

} // namespace pelorin
