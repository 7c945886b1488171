// The save path of a large runtime document: what the UI thread pays to hand a snapshot to the
// writer, and what the forced write costs on the worker next to a bare write and fsync of the
// same number of bytes on the same disk.

#include "benchmarks/BenchGoals.h"
#include "base/AtomicFile.h"
#include "base/PosixFileSystem.h"
#include "client/core/Codec.h"
#include "client/models/RuntimeSavedStateText.h"
#include "desktop/persistence/DesktopRuntimePersistence.h"
#include "client/store/PersistenceWriter.h"

#include <benchmark/benchmark.h>

#include <QUuid>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace pelorin {
namespace {

// The most a desk keeps: the retention limits' worth of operations (1000 resolved turn sends,
// 200 lead messages, 20 history reads) and full replay buffers (2000 events) for four computers.
constexpr int turnSends = 1000;
constexpr int leadSends = 200;
constexpr int historyReads = 20;
constexpr int computers = 4;
constexpr int eventsPerReplay = 2000;

RuntimeSavedState largeState()
{
    RuntimeSavedState state;
    const QUuid computer = QUuid::fromString(QStringLiteral("6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b"));
    for (int c = 0; c < computers; ++c) {
        const QString hostId = QStringLiteral("host-%1").arg(c);
        RuntimeReplayState replay = RuntimeReplayState::started(hostId);
        for (int i = 1; i <= eventsPerReplay; ++i) {
            const RuntimeIdentity session{hostId, QStringLiteral("managed-zorevu"),
                                          QStringLiteral("session-%1").arg(i % 12), QStringLiteral("1")};
            replay.recent.push_back(RuntimeEvent{
                hostId, i, session, QStringLiteral("managed.turn.completed"), 1.7e12 + i,
                JSONValue::objectOf({{QStringLiteral("text"),
                                      QStringLiteral("The importer now resumes after a dropped connection (%1).").arg(i)},
                                     {QStringLiteral("tokens"), i * 7},
                                     {QStringLiteral("final"), true}}),
                QStringLiteral("attempt-%1").arg(i), QStringLiteral("lane-%1").arg(i % 6)});
        }
        replay.cursor = eventsPerReplay;
        state.replay.insert(QStringLiteral("%1|https://computer-%2.example:7443|%3")
                                .arg(computer.toString(QUuid::WithoutBraces).toUpper())
                                .arg(c)
                                .arg(hostId),
                            replay);
    }
    const auto add = [&](const char* action, int count) {
        for (int i = 0; i < count; ++i) {
            SavedRuntimeOperation saved;
            saved.hostID = computer;
            saved.baseURL = QStringLiteral("https://computer-0.example:7443");
            const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
            const RuntimeIdentity target{QStringLiteral("host-0"), QStringLiteral("managed-zorevu"),
                                         QStringLiteral("session-%1").arg(i % 12), QStringLiteral("1")};
            saved.request = RuntimeOperation{id, target, QString::fromUtf8(action), std::nullopt, 1.7e12,
                                             JSONValue::objectOf({{QStringLiteral("text"),
                                                                   QStringLiteral("Please look at the failing test %1 "
                                                                                  "and tell me what changed.")
                                                                       .arg(i)}})};
            saved.receipt = RuntimeReceipt{id,     target, saved.request.action, RuntimeOperationState::completed,
                                           std::nullopt, JSONValue(), 1.7e12 + 1000, 1.7e12 + 2000};
            saved.message = QStringLiteral("Delivered");
            state.operations.append(saved);
        }
    };
    add("turn.send", turnSends);
    add("lead.send", leadSends);
    add("history.read", historyReads);
    for (int i = 0; i < 50; ++i)
        state.drafts.insert(QStringLiteral("scope-%1").arg(i), QStringLiteral("A draft that is half written"));
    return state;
}

const RuntimeSavedState& large()
{
    static const RuntimeSavedState state = largeState();
    return state;
}

// On the disk the state folder lives on, not a memory file system.
std::string benchFolder()
{
    const char* base = std::getenv("PELORIN_BENCH_DIR");
    std::string pattern = std::string(base ? base : "/var/tmp") + "/pelorin-bench-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// The UI thread's share of a write attempt: the snapshot copied into the writer's job.
void SnapshotOfALargeState(benchmark::State& st)
{
    RuntimeSavedState saved = large();
    for (auto _ : st) {
        PersistenceWriter::Job job = [s = saved]() -> std::optional<FileError> {
            benchmark::DoNotOptimize(s);
            return std::nullopt;
        };
        benchmark::DoNotOptimize(job);
    }
}
BENCHMARK(SnapshotOfALargeState)->Unit(benchmark::kMicrosecond);

// What the UI thread pays when it records an operation while the worker still holds the last
// snapshot: the operations list is copied once.
void RecordingAnOperationWhileASnapshotIsBeingWritten(benchmark::State& st)
{
    RuntimeSavedState saved = large();
    const SavedRuntimeOperation operation = saved.operations.front();
    for (auto _ : st) {
        const RuntimeSavedState snapshot = saved;
        saved.operations.append(operation);
        benchmark::DoNotOptimize(snapshot);
        st.PauseTiming();
        saved.operations.removeLast();
        st.ResumeTiming();
    }
}
BENCHMARK(RecordingAnOperationWhileASnapshotIsBeingWritten)->Unit(benchmark::kMicrosecond);

// The worker's forced write as it happens: an operation was just recorded (with argument 1, one
// replay buffer also moved on since the last write), then encode, temporary, write, fsync,
// rename, fsync of the folder. The persistence keeps the text of what did not change from its
// previous write.
void ForcedWriteOfALargeState(benchmark::State& st)
{
    const bool replayMoved = st.range(0) != 0;
    const std::string folder = benchFolder();
    DesktopRuntimePersistence persistence(QString::fromStdString(folder + "/runtime.json"));
    RuntimeSavedState saved = large();
    if (const auto failed = persistence.save(saved))
        st.SkipWithError(failed->description().c_str());
    SavedRuntimeOperation operation = saved.operations.front();
    qint64 n = 0;
    for (auto _ : st) {
        st.PauseTiming();
        operation.request.id = QStringLiteral("bench-%1").arg(++n);
        saved.operations.append(operation);
        saved.operations.removeFirst();
        if (replayMoved) {
            RuntimeReplayState& moved = *saved.replay.begin();
            moved.recent.back().payload = JSONValue::objectOf({{QStringLiteral("n"), double(n)}});
            moved.cursor += 1;
        }
        st.ResumeTiming();
        if (const auto failed = persistence.save(saved))
            st.SkipWithError(failed->description().c_str());
    }
    st.counters["bytes"] = static_cast<double>(std::filesystem::file_size(folder + "/runtime.json"));
    std::filesystem::remove_all(folder);
}
BENCHMARK(ForcedWriteOfALargeState)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first write of a launch: nothing kept from an earlier write, every piece written afresh.
void FirstWriteOfALargeState(benchmark::State& st)
{
    const std::string folder = benchFolder();
    for (auto _ : st) {
        DesktopRuntimePersistence persistence(QString::fromStdString(folder + "/runtime.json"));
        if (const auto failed = persistence.save(large()))
            st.SkipWithError(failed->description().c_str());
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(FirstWriteOfALargeState)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same without the encoding: only the file primitive over the already encoded bytes.
void AtomicWriteOfTheEncodedBytes(benchmark::State& st)
{
    const std::string folder = benchFolder();
    const QByteArray bytes = encodeJson(large()).value();
    FileSystem& fs = PosixFileSystem::instance();
    const auto prepared = AtomicFile::preparePrivateFolder(fs, folder);
    for (auto _ : st) {
        if (const auto failed = AtomicFile::write(fs, *prepared, "runtime.json", {bytes.constData(), size_t(bytes.size())},
                                                  AtomicFile::Publish::replace))
            st.SkipWithError(failed->description().c_str());
    }
    st.counters["bytes"] = static_cast<double>(bytes.size());
    std::filesystem::remove_all(folder);
}
BENCHMARK(AtomicWriteOfTheEncodedBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the same number of bytes written over an existing file and fsynced.
void BareWriteAndFsyncOfTheSameSize(benchmark::State& st)
{
    const std::string folder = benchFolder();
    const QByteArray bytes = encodeJson(large()).value();
    const std::string path = folder + "/bare.json";
    for (auto _ : st) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const bool ok = fd >= 0 && ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size() &&
                        ::fsync(fd) == 0;
        if (fd >= 0)
            ::close(fd);
        if (!ok)
            st.SkipWithError("bare write failed");
    }
    st.counters["bytes"] = static_cast<double>(bytes.size());
    std::filesystem::remove_all(folder);
}
BENCHMARK(BareWriteAndFsyncOfTheSameSize)->Unit(benchmark::kMillisecond)->UseRealTime();

// Encoding alone through Qt's JSON values, for reading the figures above.
void EncodingALargeState(benchmark::State& st)
{
    for (auto _ : st)
        benchmark::DoNotOptimize(encodeJson(large()));
}
BENCHMARK(EncodingALargeState)->Unit(benchmark::kMillisecond);

// Encoding alone straight from the field tables, with nothing kept from an earlier text.
void WritingTheTextOfALargeState(benchmark::State& st)
{
    for (auto _ : st) {
        RuntimeSavedStateText text;
        benchmark::DoNotOptimize(text.encode(large()));
    }
}
BENCHMARK(WritingTheTextOfALargeState)->Unit(benchmark::kMillisecond);

const std::vector<Goal> goals = {
    Goal::below("the UI thread's snapshot of a large runtime state (ms)", "SnapshotOfALargeState", "real_ms", 2),
    Goal::ratioAtMost("the forced write of one new operation, against a bare write and fsync of the same size",
                      "ForcedWriteOfALargeState/0/real_time", "BareWriteAndFsyncOfTheSameSize/real_time", "real_ms",
                      1.5),
};

} // namespace
} // namespace pelorin

int main(int argc, char** argv)
{
    return pelorin::runWithGoals(argc, argv, pelorin::goals);
}
