// One save of a full owner outbox scope (100 entries of 32 KiB text and both drafts full), as the
// UI thread pays it: encoding, the durable atomic write and the read-back comparison; next to the
// durable atomic write of the same bytes alone.

#include "benchmarks/BenchGoals.h"
#include "base/AtomicFile.h"
#include "base/PosixFileSystem.h"
#include "client/store/OwnerOutboxFiles.h"

#include <benchmark/benchmark.h>

#include <QUuid>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace pelorin {
namespace {

// Ids are random, yet each is 36 characters long, so two scopes built by separate fullScope calls
// differ in content while their ids take up the same room.
QString upperId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// The 100 entries and two drafts share one QString buffer in memory, but the encoder has to write
// the text out 102 times: 102 x 32 KiB is about 3.2 MiB before ids and other fields.
OwnerOutboxDocument fullScope()
{
    OwnerOutboxDocument document = OwnerOutboxDocument::empty(QStringLiteral("host-1|https://studio.example:7443|main"));
    const QString text(32 * 1024, QChar('w'));
    for (int i = 0; i < 100; ++i) {
        OwnerOutboxEntry entry;
        entry.request = OwnerSubmitRequest{upperId(), text, {}, QStringLiteral("desk")};
        // Sevenths give most entries a long fraction to encode: i = 1 yields 787000000.142857...,
        // while i = 7 yields exactly 787000001.
        entry.createdAt = 787000000.0 + i / 7.0;
        entry.state = i % 2 ? OwnerOutboxEntry::State::unconfirmed : OwnerOutboxEntry::State::saved;
        document.entries.push_back(entry);
    }
    document.compositions[QStringLiteral("chat")] = OwnerComposition{upperId(), text};
    document.compositions[QStringLiteral("command")] = OwnerComposition{upperId(), text};
    return document;
}

// Returns a new folder that the caller must remove. The parent has to exist already, because
// mkdtemp creates only the last path component and a failure throws.
std::string benchFolder()
{
    const char* base = std::getenv("PELORIN_BENCH_DIR");
    std::string pattern = std::string(base ? base : "/var/tmp") + "/pelorin-outbox-bench-XXXXXX";
    // mkdtemp replaces the six X characters in place, so afterwards pattern holds the real path.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

void SaveOfAFullScope(benchmark::State& st)
{
    const std::string folder = benchFolder();
    OwnerOutboxFiles files(QString::fromStdString(folder));
    const OwnerOutboxDocument document = fullScope();
    for (auto _ : st) {
        // save returns a value that is true on failure, so the branch is the error path.
        if (files.save(document))
            st.SkipWithError("save failed");
    }
    st.counters["bytes"] = static_cast<double>(OwnerOutboxFiles::encoded(document).value().size());
    std::filesystem::remove_all(folder);
}
// Wall time is used because waiting for the disk costs no CPU time. UseRealTime also appends
// "/real_time" to the reported name, which the goal below relies on.
BENCHMARK(SaveOfAFullScope)->Unit(benchmark::kMillisecond)->UseRealTime();

void DurableWriteOfTheSameBytes(benchmark::State& st)
{
    const std::string folder = benchFolder();
    // Encoded once before the loop, so the timed part holds the file write alone.
    const QByteArray bytes = OwnerOutboxFiles::encoded(fullScope()).value();
    FileSystem& fs = PosixFileSystem::instance();
    const auto prepared = AtomicFile::preparePrivateFolder(fs, folder);
    for (auto _ : st) {
        if (const auto failed = AtomicFile::write(fs, *prepared, "scope.json", {bytes.constData(), size_t(bytes.size())},
                                                  AtomicFile::Publish::replace))
            st.SkipWithError(failed->description().c_str());
    }
    st.counters["bytes"] = static_cast<double>(bytes.size());
    std::filesystem::remove_all(folder);
}
BENCHMARK(DurableWriteOfTheSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

// The two halves of the save's own work, for reading the figures above.
void EncodingAFullScope(benchmark::State& st)
{
    const OwnerOutboxDocument document = fullScope();
    for (auto _ : st)
        benchmark::DoNotOptimize(OwnerOutboxFiles::encoded(document));
}
BENCHMARK(EncodingAFullScope)->Unit(benchmark::kMillisecond);

void ReadingBackAFullScope(benchmark::State& st)
{
    const std::string folder = benchFolder();
    OwnerOutboxFiles files(QString::fromStdString(folder));
    const OwnerOutboxDocument document = fullScope();
    // The file must be on disk before the timed loads, which look it up by the document's scope.
    if (files.save(document))
        st.SkipWithError("save failed");
    for (auto _ : st)
        benchmark::DoNotOptimize(files.load(document.scope));
    std::filesystem::remove_all(folder);
}
BENCHMARK(ReadingBackAFullScope)->Unit(benchmark::kMillisecond)->UseRealTime();

// The names must match the registered benchmarks, suffix included. With a limit of 2, a 10 ms
// durable write allows a save of up to 20 ms.
const std::vector<Goal> goals = {
    Goal::ratioAtMost("one save of a full outbox scope, against the durable write of the same bytes",
                      "SaveOfAFullScope/real_time", "DurableWriteOfTheSameBytes/real_time", "real_ms", 2),
};

} // namespace
} // namespace pelorin

int main(int argc, char** argv)
{
    return pelorin::runWithGoals(argc, argv, pelorin::goals);
}
