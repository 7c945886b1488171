// Read throughput of fs-gate for a large file and its per-request latency for small files,
// each measured in the same run against a plain cat of the same files.
//
//   fs_gate_bench [large MiB, default 60] [small files, default 2000] [rounds, default 5]
//                 [KiB per read request, default 256: the tool's default max-file-bytes]

#include "tests/tools/fs-gate/FsGateClient.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <unistd.h>
#include <vector>

using namespace pelorin::testing;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Reads a stream to its end into one reused buffer, the same cheap way for every producer.
std::size_t drain(int fd)
{
    static std::vector<char> buffer(4 << 20);
    std::size_t total = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n <= 0)
            return total;
        total += static_cast<std::size_t>(n);
    }
}

bool read_all(int fd, char* at, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::read(fd, at, size);
        if (n <= 0)
            return false;
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Runs cat on the files and gives how long until its output ended, and how many bytes came.
std::pair<double, std::size_t> time_cat(const std::vector<std::string>& files)
{
    Launch launch;
    launch.program = "/bin/cat";
    launch.args = files;
    launch.pipeStdin = false;
    const auto start = Clock::now();
    ToolProcess cat(launch);
    const std::size_t bytes = drain(cat.out());
    cat.wait();
    return {seconds(Clock::now() - start), bytes};
}

// One session reading the large file in 1 MiB requests, all sent at once as a caller that
// streams would.
std::pair<double, std::size_t> time_fs_gate_large(const std::string& root, std::size_t size, std::size_t chunk)
{
    const auto start = Clock::now();
    auto gate = FsGate::on(root, {"--max-file-bytes", std::to_string(chunk), "--max-output-bytes",
                                  std::to_string(chunk + 5), "--max-total-bytes", "67108864"});
    gate->hello();
    std::string batch;
    std::uint32_t requests = 0;
    for (std::size_t offset = 0; offset < size; offset += chunk)
        batch += RequestBuilder::read(++requests, "large").offset(offset).length(chunk).frame();
    gate->send(batch);
    // Frames are read into one reused buffer; only the header and the data field are looked at.
    static std::vector<char> frame(3 << 20);
    std::size_t bytes = 0;
    for (std::uint32_t i = 0; i < requests; ++i) {
        if (!read_all(gate->process().out(), frame.data(), 4))
            std::exit(1);
        const std::uint32_t length = get32(std::string(frame.data(), 4), 0);
        if (length > frame.size() || !read_all(gate->process().out(), frame.data(), length))
            std::exit(1);
        const auto status = static_cast<std::uint8_t>(frame[5]);
        if (status > truncated || static_cast<std::uint8_t>(frame[6]) != 16) {
            std::fprintf(stderr, "fs-gate did not send the data\n");
            std::exit(1);
        }
        bytes += get32(std::string(frame.data() + 7, 4), 0);
    }
    const double elapsed = seconds(Clock::now() - start);
    gate->finish();
    return {elapsed, bytes};
}

} // namespace

int main(int argc, char** argv)
{
    const std::size_t largeMiB = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 60;
    const std::size_t smallCount = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 2000;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
    const std::size_t chunk = (argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 256) << 10;
    const std::size_t smallSize = 4096;

    TempDir dir;
    const std::size_t largeSize = largeMiB << 20;
    write_pattern_file(dir / "large", largeSize);
    make_dirs(dir / "small");
    std::vector<std::string> smallPaths, smallNames;
    for (std::size_t i = 0; i < smallCount; ++i) {
        smallNames.push_back("small/f" + std::to_string(i));
        smallPaths.push_back(dir / smallNames.back());
        write_pattern_file(smallPaths.back(), smallSize);
    }
    time_cat({dir / "large"});  // warm the page cache

    std::vector<double> catRates, gateRates;
    for (int r = 0; r < rounds; ++r) {
        const auto [catTime, catBytes] = time_cat({dir / "large"});
        const auto [gateTime, gateBytes] = time_fs_gate_large(dir.path(), largeSize, chunk);
        if (catBytes != largeSize || gateBytes != largeSize) {
            std::fprintf(stderr, "short read: cat %zu, fs-gate %zu of %zu\n", catBytes, gateBytes, largeSize);
            return 1;
        }
        catRates.push_back(double(largeSize) / catTime / (1 << 20));
        gateRates.push_back(double(largeSize) / gateTime / (1 << 20));
    }
    const double catRate = median(catRates), gateRate = median(gateRates);
    const double catBest = *std::max_element(catRates.begin(), catRates.end());
    const double gateBest = *std::max_element(gateRates.begin(), gateRates.end());
    std::printf("large file, %zu MiB in %zu KiB requests, %d rounds each, alternating (process start included)\n",
                largeMiB, chunk >> 10, rounds);
    std::printf("  cat      median %6.0f MiB/s  best %6.0f MiB/s\n", catRate, catBest);
    std::printf("  fs-gate  median %6.0f MiB/s  best %6.0f MiB/s  (%.2f of cat's median, %.2f of its best)\n", gateRate,
                gateBest, gateRate / catRate, gateBest / catBest);
    // The goal's row of the table scripts/bench prints (as benchmarks/BenchGoals.h writes its rows).
    if (const char* path = std::getenv("PELORIN_BENCH_TABLE"); path && *path) {
        if (std::FILE* table = std::fopen(path, "a")) {
            const double ratio = gateRate / catRate;
            std::fprintf(table, "fs_gate_bench\tlarge-file read throughput, against cat of the same file\t%.2fx\t>= 0.8x\t%s\n",
                         ratio, ratio >= 0.8 ? "met" : "MISSED");
            std::fclose(table);
        }
    }

    // Small files: one request at a time, each waiting for its reply.
    std::vector<double> latencies;
    {
        auto gate = FsGate::on(dir.path(), {"--max-ops", "100000", "--max-total-bytes", "67108864"});
        gate->hello();
        // One session: as many rounds as its output budget holds.
        for (int r = 0; r < rounds && (latencies.size() + smallCount) * (smallSize + 200) < (60u << 20); ++r) {
            for (std::size_t i = 0; i < smallCount; ++i) {
                const auto start = Clock::now();
                const Reply reply = gate->ask(RequestBuilder::read(static_cast<std::uint32_t>(i + 1), smallNames[i]));
                latencies.push_back(seconds(Clock::now() - start) * 1e6);
                if (reply.status != complete || reply.data().size() != smallSize) {
                    std::fprintf(stderr, "fs-gate refused a small read: %s\n", reply.reason().c_str());
                    return 1;
                }
            }
        }
        gate->finish();
    }
    std::sort(latencies.begin(), latencies.end());
    const double mean = std::accumulate(latencies.begin(), latencies.end(), 0.0) / double(latencies.size());

    std::vector<double> catPerFile;
    for (int r = 0; r < rounds; ++r) {
        const auto [catTime, catBytes] = time_cat(smallPaths);
        if (catBytes != smallCount * smallSize)
            return 1;
        catPerFile.push_back(catTime / double(smallCount) * 1e6);
    }
    const std::size_t spawns = std::min<std::size_t>(smallCount, 200);
    const auto spawnStart = Clock::now();
    for (std::size_t i = 0; i < spawns; ++i)
        time_cat({smallPaths[i]});
    const double perSpawn = seconds(Clock::now() - spawnStart) / double(spawns) * 1e6;

    std::printf("small files, %zu x %zu bytes\n", smallCount, smallSize);
    std::printf("  fs-gate  per request  mean %6.1f us  p50 %6.1f us  p99 %6.1f us  (%zu requests)\n", mean,
                latencies[latencies.size() / 2], latencies[latencies.size() * 99 / 100], latencies.size());
    std::printf("  cat      per file     %6.1f us in one cat of all files; %6.1f us for one cat per file\n",
                median(catPerFile), perSpawn);
    return 0;
}
