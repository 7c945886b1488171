// The gateway package check that opens every start, resume, inspect, retire and readiness request:
// a package with a 100 MiB runtime and 5,000 small files, verified whole, beside one streaming
// SHA-256 pass over the same bytes read from the same files. Goal: the check within 1.3x of the
// plain pass. Beside it, what the later checks of one step cost, and one readiness request's checks.

#include "benchmarks/BenchGoals.h"

#include "base/FdIo.h"
#include "base/Sha256.h"
#include "base/UniqueFd.h"
#include "companion/agent/LocalGatewayPackageDirectory.h"
#include "companion/agent/LocalGatewayPackageSelection.h"

#include <QElapsedTimer>

#include <array>
#include <climits>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pelorin {
namespace {

using Package = LocalGatewayPackageSelection;

constexpr std::size_t runtimeBytes = 100u << 20;
constexpr int smallFiles = 5000;
constexpr int folders = 50;
// The ids the benchmark runs as when started as root, which the check refuses.
constexpr uid_t benchUser = 54321;
constexpr gid_t benchGroup = 54321;

std::string installRoot;
std::vector<std::string> hashedFiles;  // everything the check hashes, by absolute path

void put(const std::string& path, const std::string& bytes, mode_t mode)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd || !write_all(fd.get(), bytes.data(), bytes.size()) || ::fchmod(fd.get(), mode) != 0)
        throw std::runtime_error("cannot write " + path);
}

std::string randomBytes(std::size_t size, std::mt19937_64& random)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        const std::uint64_t word = random();
        std::memcpy(bytes.data() + i, &word, 8);
    }
    return bytes;
}

// Lays the install out below `parent`.
void layOut(const std::string& parent)
{
    std::mt19937_64 random(7);
    installRoot = parent + "/pelorin-desk";
    const std::string package = installRoot + "/share/GatewayRuntime";
    const std::string elf = "\x7f" "ELF";
    Package::Manifest manifest;
    manifest.arch = "x64";
    manifest.distribution = "linux-embedded";
    manifest.nativeHelper = "bundled";
    manifest.nodeVersion = "v22.12.0";
    manifest.platform = "linux";
    manifest.schema = 1;
    manifest.sha = std::string(40, 'a');
    manifest.sourceDigest = std::string(64, 'b');
    const auto add = [&](const std::string& path, const std::string& bytes, bool executable) {
        put(package + "/" + path, bytes, executable ? 0755 : 0644);
        manifest.files[path] = {executable, Sha256::hexOf(bytes), static_cast<std::int64_t>(bytes.size())};
        hashedFiles.push_back(package + "/" + path);
    };
    const std::string node = elf + randomBytes(runtimeBytes - elf.size(), random);
    add("runtime/bin/node", node, true);
    add("gateway/dist/index.js", "export {};\n", false);
    for (int i = 0; i < smallFiles; ++i)
        add("gateway/node_modules/package-" + std::to_string(i % folders) + "/lib/file-" + std::to_string(i) + ".js",
            randomBytes(1024 + static_cast<std::size_t>(i % 7) * 512, random), false);
    const std::string manifestText = *Package::canonical(manifest);
    put(package + "/companion-manifest.json", manifestText, 0644);
    hashedFiles.push_back(package + "/companion-manifest.json");

    const std::string agent = elf + randomBytes(1 << 20, random);
    const std::string desktop = elf + randomBytes(1 << 20, random);
    put(installRoot + "/bin/PelorinCompanionAgent", agent, 0755);
    put(installRoot + "/bin/VantraDesktop", desktop, 0755);
    hashedFiles.push_back(installRoot + "/bin/PelorinCompanionAgent");
    hashedFiles.push_back(installRoot + "/bin/VantraDesktop");
    const auto entry = [](const std::string& id, const std::string& file, const std::string& bytes) {
        return "\"" + id + "\":{\"file\":\"" + file + "\",\"sha256\":\"" + Sha256::hexOf(bytes) + "\"}";
    };
    put(installRoot + "/bin/release-manifest.json",
        "{\"programs\":{" + entry("com.lindqvale.vantra.desktop", "VantraDesktop", desktop) + ","
            + entry("com.lindqvale.vantra.desktop.companion", "PelorinCompanionAgent", agent) + ","
            + entry(std::string(Package::gatewayManifestIdentifier), "companion-manifest.json", manifestText) + ","
            + entry(std::string(Package::gatewayNodeIdentifier), "node", node) + "},\"schema\":1}",
        0644);
    for (auto it = std::filesystem::recursive_directory_iterator(parent); it != std::filesystem::recursive_directory_iterator();
         ++it)
        if (it->is_directory())
            ::chmod(it->path().c_str(), 0755);
}

void verifyPackage(benchmark::State& state)
{
    IterationSamples samples;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const auto selection = Package::verify(installRoot, "x64", [](const std::string& path, Package::SignatureRole role,
                                                                        const Package::FileValue* read) {
            return Package::verifySignature(path, role, read);
        });
        samples.add(state, timer.nsecsElapsed());
        if (!selection) {
            state.SkipWithError(std::string(failureName(selection.error())).c_str());
            return;
        }
    }
    samples.report(state);
}
BENCHMARK(verifyPackage)->UseManualTime()->Unit(benchmark::kMillisecond);

// The package check within `step`, the release check of its own code using the step too.
Package::Result<Package::Selection> verifyWithin(const Package::Step& step)
{
    return Package::verify(installRoot, "x64",
                           [step](const std::string& path, Package::SignatureRole role, const Package::FileValue* read) {
                               return Package::verifySignature(path, role, read, step);
                           },
                           step);
}

// A later check of a step whose first check read the package: every file looked at by status.
void laterCheckInAStep(benchmark::State& state)
{
    const Package::Step step = Package::beginStep();
    if (const auto first = verifyWithin(step); !first) {
        state.SkipWithError(std::string(failureName(first.error())).c_str());
        return;
    }
    IterationSamples samples;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const auto selection = verifyWithin(step);
        samples.add(state, timer.nsecsElapsed());
        if (!selection) {
            state.SkipWithError(std::string(failureName(selection.error())).c_str());
            return;
        }
    }
    state.counters["files_kept"] = static_cast<double>(step->size());
    samples.report(state);
}
BENCHMARK(laterCheckInAStep)->UseManualTime()->Unit(benchmark::kMillisecond);

// The package checks of one readiness request that reaches the node-ready record: the capture's,
// then four validations, each a package check and the node's release check. With step:1 they
// share one step, as the agent runs them; with step:0 each reads everything in full.
void readinessRequest(benchmark::State& state)
{
    const bool shared = state.range(0) != 0;
    const std::string node = installRoot + "/share/GatewayRuntime/runtime/bin/node";
    IterationSamples samples;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const Package::Step step = shared ? Package::beginStep() : Package::Step();
        bool passed = verifyWithin(step).has_value();
        for (int validation = 0; passed && validation < 4; ++validation)
            passed = verifyWithin(step) && Package::verifySignature(node, Package::SignatureRole::gatewayNode, nullptr, step);
        samples.add(state, timer.nsecsElapsed());
        if (!passed) {
            state.SkipWithError("the package or its node did not verify");
            return;
        }
    }
    samples.report(state);
}
BENCHMARK(readinessRequest)->ArgName("step")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same bytes, each file opened by path and hashed in 64 KiB reads.
void hashSameBytes(benchmark::State& state)
{
    IterationSamples samples;
    std::array<char, 65536> buffer;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        for (const std::string& path : hashedFiles) {
            const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
            Sha256 sha;
            for (;;) {
                const ssize_t n = retry_eintr([&] { return ::read(fd.get(), buffer.data(), buffer.size()); });
                if (n <= 0)
                    break;
                sha.update(buffer.data(), static_cast<std::size_t>(n));
            }
            benchmark::DoNotOptimize(sha.finish());
        }
        samples.add(state, timer.nsecsElapsed());
    }
    samples.report(state);
}
BENCHMARK(hashSameBytes)->UseManualTime()->Unit(benchmark::kMillisecond);

const std::vector<Goal> goals = {
    Goal::atLeast("one SHA-256 pass over the bytes / verifying the package (at least 1/1.3)",
                  "hashSameBytes/manual_time", "verifyPackage/manual_time", "median_ms", 1 / 1.3),
};

} // namespace
} // namespace pelorin

int main(int argc, char** argv)
{
    std::array<char, PATH_MAX> exe{};
    const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size() - 1);
    if (n <= 0)
        return 1;
    std::string parent = std::filesystem::path(std::string(exe.data(), static_cast<std::size_t>(n))).parent_path()
                         / "package-bench-XXXXXX";
    if (!::mkdtemp(parent.data()))
        return 1;
    ::chmod(parent.c_str(), 0755);
    pelorin::layOut(parent);

    // The check serves no root: as root, the tree and the run go to an ordinary user id.
    const bool root = ::geteuid() == 0;
    const pid_t child = ::fork();
    if (child == 0) {
        if (root) {
            pelorin::benchTable();  // the table scripts/bench reads is root's
            for (auto it = std::filesystem::recursive_directory_iterator(parent);
                 it != std::filesystem::recursive_directory_iterator(); ++it)
                ::lchown(it->path().c_str(), pelorin::benchUser, pelorin::benchGroup);
            if (::setgroups(0, nullptr) != 0 || ::setresgid(pelorin::benchGroup, pelorin::benchGroup, pelorin::benchGroup) != 0
                || ::setresuid(pelorin::benchUser, pelorin::benchUser, pelorin::benchUser) != 0)
                ::_exit(120);
        }
        std::exit(pelorin::runWithGoals(argc, argv, pelorin::goals));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    std::error_code ignored;
    std::filesystem::remove_all(parent, ignored);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
