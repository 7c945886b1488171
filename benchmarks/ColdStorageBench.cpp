// Cold storage of the gateway's state directory: a capture of one 2 GiB file and captures of
// 10,000 small files (a generation holds at most 4,096, so three state directories of 3,334,
// 3,333 and 3,333 files), each beside a plain copy of the same files with the same flushes, and a
// write-back of the 2 GiB file. Goals: each capture within 1.5x of its plain copy, and no run adding
// more than 64 MiB to the peak resident memory.

#include "benchmarks/BenchGoals.h"

#include "base/FdIo.h"
#include "base/UniqueFd.h"
#include "companion/agent/LocalGatewayColdStorage.h"

#include <QElapsedTimer>

#include <array>
#include <climits>
#include <cmath>
#include <limits>
#include <cstring>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <memory>
#include <random>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pelorin {
namespace {

namespace fs = std::filesystem;
using Cold = LocalGatewayColdStorage;

constexpr std::int64_t largeBytes = std::int64_t(2) << 30;
constexpr int smallFiles = 10000;
constexpr int smallHomes = 3;
constexpr int smallFolders = 50;
// The ids the benchmark runs as when started as root, which a real agent never is.
constexpr uid_t benchUser = 54321;
constexpr gid_t benchGroup = 54321;

std::string benchParent;

// One home with a state directory and the transfer journal's generations folder.
struct Home {
    std::string home;
    std::vector<std::string> files;  // relative to the state directory

    std::string state() const { return home + "/.tessary/vantra"; }
    std::string generations() const { return state() + "/companion/transfer/v1/generations"; }
};

Home largeHome;
std::array<Home, smallHomes> small;

void check(bool ok, const std::string& what)
{
    if (!ok)
        throw std::runtime_error(what + ": " + std::strerror(errno));
}

void makeFolder(const std::string& path)
{
    check(::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST, "mkdir " + path);
}

void put(const std::string& path, std::int64_t size, std::mt19937_64& random)
{
    const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    check(fd.valid(), "create " + path);
    std::vector<std::uint64_t> piece(Cold::pieceSize / 8);
    for (std::int64_t left = size; left > 0;) {
        for (auto& word : piece)
            word = random();
        const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(left, Cold::pieceSize));
        check(write_all(fd.get(), piece.data(), n), "write " + path);
        left -= static_cast<std::int64_t>(n);
    }
}

Home layOutHome(const std::string& name)
{
    Home home{benchParent + "/" + name, {}};
    makeFolder(home.home);
    makeFolder(home.home + "/.tessary");
    makeFolder(home.state());
    std::string path = home.state();
    for (const char* level : {"companion", "transfer", "v1", "generations"})
        makeFolder(path += std::string("/") + level);
    makeFolder(home.state() + "/session-runtime");
    std::mt19937_64 random(3);
    put(home.state() + "/token", 65, random);
    put(home.state() + "/session-runtime/host-id", 37, random);
    home.files = {"session-runtime/host-id", "token"};
    return home;
}

void layOut()
{
    std::mt19937_64 random(7);
    largeHome = layOutHome("large");
    put(largeHome.state() + "/large.bin", largeBytes, random);
    largeHome.files.push_back("large.bin");
    for (int h = 0; h < smallHomes; ++h) {
        small[h] = layOutHome("small-" + std::to_string(h));
        for (int folder = 0; folder < smallFolders; ++folder)
            makeFolder(small[h].state() + "/folder-" + std::to_string(folder));
    }
    for (int i = 0; i < smallFiles; ++i) {
        Home& home = small[i % smallHomes];
        const std::string relative = "folder-" + std::to_string(i % smallFolders) + "/file-" + std::to_string(i);
        put(home.state() + "/" + relative, 512 + static_cast<std::int64_t>(random() % 3584), random);
        home.files.push_back(relative);
    }
}

int flush(int fd) { return ::fsync(fd); }

UniqueFd openFolder(const std::string& path)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    check(fd.valid(), "open " + path);
    return fd;
}

// A fresh, empty folder below a home's generations folder, as staging hands it to a capture.
std::string freshGeneration(const Home& home, const std::string& name)
{
    const std::string folder = home.generations() + "/" + name;
    fs::remove_all(folder);
    makeFolder(folder);
    return folder;
}

// The plain copy: each file read in 1 MiB pieces into a pending copy that is flushed, renamed
// into place and its folder flushed; folders made as needed and their parents flushed.
void plainCopy(const Home& home, const std::string& into)
{
    std::vector<char> piece(Cold::pieceSize);
    makeFolder(into + "/files");
    check(flush(openFolder(into).get()) == 0, "flush");
    for (const std::string& relative : home.files) {
        const fs::path target = fs::path(into) / "files" / relative;
        const std::string folder = target.parent_path().string();
        if (!fs::exists(folder)) {
            makeFolder(folder);
            check(flush(openFolder(target.parent_path().parent_path().string()).get()) == 0, "flush");
        }
        const std::string pending = folder + "/." + target.filename().string() + ".pending";
        {
            const UniqueFd from(::open((home.state() + "/" + relative).c_str(), O_RDONLY | O_CLOEXEC));
            const UniqueFd to(::open(pending.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
            check(from.valid() && to.valid(), "open " + relative);
            for (;;) {
                const ssize_t n = retry_eintr([&] { return ::read(from.get(), piece.data(), piece.size()); });
                check(n >= 0, "read " + relative);
                if (n == 0)
                    break;
                check(write_all(to.get(), piece.data(), static_cast<std::size_t>(n)), "write " + relative);
            }
            check(flush(to.get()) == 0, "flush " + relative);
        }
        check(::rename(pending.c_str(), target.c_str()) == 0, "rename " + relative);
        check(flush(openFolder(folder).get()) == 0, "flush " + folder);
    }
    check(flush(openFolder(into + "/files").get()) == 0 && flush(openFolder(into).get()) == 0, "flush");
}

// Times `work` and takes the resident memory it adds at its peak.
template <class Work>
void measure(benchmark::State& state, IterationSamples& samples, double& peak, Work work)
{
    qint64 elapsed = -1;
    const auto timed = [&] {
        QElapsedTimer timer;
        timer.start();
        const bool ok = work();
        elapsed = timer.nsecsElapsed();
        return ok;
    };
    const double added = PeakMemory::addedBy(timed);
    // Where the kernel refuses the reset, the work still runs, unmeasured for memory.
    if (elapsed < 0)
        timed();
    samples.add(state, elapsed);
    peak = std::isnan(added) || std::isnan(peak) ? std::numeric_limits<double>::quiet_NaN()
                                                 : std::max(peak, added / double(1 << 20));
}

bool captured(benchmark::State& state, const Home& home, const std::string& folder)
{
    const Cold storage{LocalGatewayState{home.home}, flush};
    const UniqueFd into = openFolder(folder);
    const auto manifest = storage.capture(*Uuid::parse(fs::path(folder).filename().string()), into.get());
    if (!manifest) {
        state.SkipWithError(std::string(failureName(manifest.error())).c_str());
        return false;
    }
    return true;
}

const std::string captureName = "0D9A5E6C-2B1F-4C3D-8E7A-6F5B4C3D2E1F";
const std::string copyName = "plain-copy";

void captureLargeFile(benchmark::State& state)
{
    IterationSamples samples;
    double peak = 0;
    for (auto _ : state) {
        const std::string folder = freshGeneration(largeHome, captureName);
        bool ok = true;
        measure(state, samples, peak, [&] { return ok = captured(state, largeHome, folder); });
        if (!ok)
            return;
    }
    samples.report(state);
    state.counters["peak_mib"] = peak;
}
BENCHMARK(captureLargeFile)->UseManualTime()->Unit(benchmark::kMillisecond);

void copyLargeFile(benchmark::State& state)
{
    IterationSamples samples;
    double peak = 0;
    for (auto _ : state) {
        const std::string folder = freshGeneration(largeHome, copyName);
        measure(state, samples, peak, [&] { return plainCopy(largeHome, folder), true; });
    }
    samples.report(state);
    state.counters["peak_mib"] = peak;
}
BENCHMARK(copyLargeFile)->UseManualTime()->Unit(benchmark::kMillisecond);

void captureSmallFiles(benchmark::State& state)
{
    IterationSamples samples;
    double peak = 0;
    for (auto _ : state) {
        std::array<std::string, smallHomes> folders;
        for (int h = 0; h < smallHomes; ++h)
            folders[h] = freshGeneration(small[h], captureName);
        bool ok = true;
        measure(state, samples, peak, [&] {
            for (int h = 0; h < smallHomes && ok; ++h)
                ok = captured(state, small[h], folders[h]);
            return ok;
        });
        if (!ok)
            return;
    }
    samples.report(state);
    state.counters["peak_mib"] = peak;
}
BENCHMARK(captureSmallFiles)->UseManualTime()->Unit(benchmark::kMillisecond);

void copySmallFiles(benchmark::State& state)
{
    IterationSamples samples;
    double peak = 0;
    for (auto _ : state) {
        std::array<std::string, smallHomes> folders;
        for (int h = 0; h < smallHomes; ++h)
            folders[h] = freshGeneration(small[h], copyName);
        measure(state, samples, peak, [&] {
            for (int h = 0; h < smallHomes; ++h)
                plainCopy(small[h], folders[h]);
            return true;
        });
    }
    samples.report(state);
    state.counters["peak_mib"] = peak;
}
BENCHMARK(copySmallFiles)->UseManualTime()->Unit(benchmark::kMillisecond);

// The 2 GiB file written back over a live copy cut down to a few bytes: both generations
// verified, the live file hashed, the stored one streamed into place and the result proven.
void restoreLargeFile(benchmark::State& state)
{
    const std::string prior = "5E4D3C2B-1A09-4F8E-9D7C-6B5A49382716";
    const std::string native = "7A6B5C4D-3E2F-4109-8A7B-6C5D4E3F2A1B";
    const Cold storage{LocalGatewayState{largeHome.home}, flush};
    if (!fs::exists(largeHome.generations() + "/" + prior + "/manifest.json")) {
        if (!captured(state, largeHome, freshGeneration(largeHome, prior)))
            return;
        check(::truncate((largeHome.state() + "/large.bin").c_str(), 3) == 0, "truncate");
        if (!captured(state, largeHome, freshGeneration(largeHome, native)))
            return;
    }
    const UniqueFd from = openFolder(largeHome.generations() + "/" + prior);
    const UniqueFd preserved = openFolder(largeHome.generations() + "/" + native);
    IterationSamples samples;
    double peak = 0;
    for (auto _ : state) {
        check(::truncate((largeHome.state() + "/large.bin").c_str(), 3) == 0, "truncate");
        bool ok = true;
        measure(state, samples, peak, [&] {
            const auto manifest = storage.restore(from.get(), preserved.get());
            if (!manifest)
                state.SkipWithError(std::string(failureName(manifest.error())).c_str());
            return ok = manifest.has_value();
        });
        if (!ok)
            return;
    }
    samples.report(state);
    state.counters["peak_mib"] = peak;
}
BENCHMARK(restoreLargeFile)->UseManualTime()->Unit(benchmark::kMillisecond);

const std::vector<Goal> goals = {
    Goal::atLeast("plain copy / capture of one 2 GiB file (at least 1/1.5)", "copyLargeFile/manual_time",
                  "captureLargeFile/manual_time", "median_ms", 1 / 1.5),
    Goal::atLeast("plain copy / capture of 10,000 small files (at least 1/1.5)", "copySmallFiles/manual_time",
                  "captureSmallFiles/manual_time", "median_ms", 1 / 1.5),
    Goal::below("extra peak memory of the 2 GiB capture, MiB", "captureLargeFile/manual_time", "peak_mib", 64),
    Goal::below("extra peak memory of the small-file captures, MiB", "captureSmallFiles/manual_time", "peak_mib", 64),
    Goal::below("extra peak memory of the 2 GiB write-back, MiB", "restoreLargeFile/manual_time", "peak_mib", 64),
};

} // namespace
} // namespace pelorin

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    std::array<char, PATH_MAX> exe{};
    const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size() - 1);
    if (n <= 0)
        return 1;
    std::string parent = fs::path(std::string(exe.data(), static_cast<std::size_t>(n))).parent_path() / "cold-bench-XXXXXX";
    if (!::mkdtemp(parent.data()))
        return 1;
    ::chmod(parent.c_str(), 0755);
    pelorin::benchParent = parent;

    // The storage serves the agent's own user: as root, the tree and the run go to an ordinary id.
    const bool root = ::geteuid() == 0;
    if (root)
        ::chown(parent.c_str(), pelorin::benchUser, pelorin::benchGroup);
    pelorin::benchTable();  // the table scripts/bench reads is root's: opened before the ids change
    const pid_t child = ::fork();
    if (child == 0) {
        if (root && (::setgroups(0, nullptr) != 0 || ::setresgid(pelorin::benchGroup, pelorin::benchGroup, pelorin::benchGroup) != 0
                     || ::setresuid(pelorin::benchUser, pelorin::benchUser, pelorin::benchUser) != 0))
            ::_exit(120);
        // Changing ids leaves /proc/self to root; the peak-memory reset needs it back.
        ::prctl(PR_SET_DUMPABLE, 1);
        ::umask(077);
        try {
            pelorin::layOut();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "cannot lay the state out: %s\n", e.what());
            ::_exit(121);
        }
        // Each run takes seconds; three repetitions are enough for a median (a later flag wins).
        std::vector<char*> arguments(argv, argv + argc);
        std::string repetitions = "--benchmark_repetitions=3";
        arguments.insert(arguments.begin() + 1, repetitions.data());
        std::exit(pelorin::runWithGoals(static_cast<int>(arguments.size()), arguments.data(), pelorin::goals));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    std::error_code ignored;
    fs::remove_all(parent, ignored);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
