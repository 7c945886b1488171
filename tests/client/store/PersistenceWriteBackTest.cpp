#include "client/store/PersistenceWriteBack.h"

#include "client/core/async/VirtualClock.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/platform/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QMetaObject>

#include <mutex>

namespace pelorin::persistence_write_back_test {

using namespace std::chrono_literals;
using Outcome = PersistenceWriter::Outcome;
using Kind = Outcome::Kind;

// Stands for the disk: what each write put there, in order, and a failure to give instead.
struct Disk {
    std::mutex mutex;
    std::vector<QString> written;
    std::optional<FileError> failure;

    PersistenceWriter::Job job(QString snapshot)
    {
        return [this, snapshot]() -> std::optional<FileError> {
            const std::lock_guard lock(mutex);
            if (failure)
                return failure;
            written.push_back(snapshot);
            return std::nullopt;
        };
    }
    std::vector<QString> writes()
    {
        const std::lock_guard lock(mutex);
        return written;
    }
};

const FileError noSpace =
    FileError::fromErrno(ENOSPC, FileError::Action::writing, "write", "/s/VantraDesktop/runtime.json");

// An owner with a text for its state: every change asks for an unforced write, as drafts do.
class PersistenceWriteBackTest : public ::testing::Test {
protected:
    PersistenceWriteBackTest()
    {
        QObject::connect(&writeBack, &PersistenceWriteBack::failed, [this](const FileError& e) { reported.push_back(e); });
    }

    void change(const char* to)
    {
        state = QString::fromUtf8(to);
        writeBack.persistLater();
        clock.settle();
    }
    std::optional<FileError> forced(const char* to)
    {
        state = QString::fromUtf8(to);
        const auto outcome = test::started(writeBack.persist(true));
        clock.settle();
        EXPECT_TRUE(outcome->done);
        return *outcome->value;
    }
    std::vector<QString> writes() { return disk.writes(); }
    static std::vector<QString> texts(std::initializer_list<const char*> list)
    {
        std::vector<QString> out;
        for (const char* text : list)
            out.push_back(QString::fromUtf8(text));
        return out;
    }

    VirtualClock clock;
    Disk disk;
    QString state;
    std::vector<FileError> reported;
    PersistenceWriteBack writeBack{[this] { return disk.job(state); }, clock.monotonic()};
};

TEST_F(PersistenceWriteBackTest, TheFirstChangeIsWrittenAtOnce)
{
    change("a");
    EXPECT_EQ(writes(), texts({"a"}));
    EXPECT_FALSE(writeBack.deferredWritePending());
    EXPECT_EQ(writeBack.revision(), 1);
}

TEST_F(PersistenceWriteBackTest, ChangesWithinASecondEndInOneDeferredWriteASecondAfterTheFirstThrottled)
{
    change("a");
    clock.advance(200ms);
    change("b");
    EXPECT_EQ(writes(), texts({"a"}));
    EXPECT_TRUE(writeBack.deferredWritePending());
    clock.advance(300ms);
    change("c");
    EXPECT_EQ(clock.sleepers(), 1u);  // still the one deferred write

    clock.advance(699ms);  // 999 ms after "b"
    EXPECT_EQ(writes(), texts({"a"}));
    clock.advance(1ms);
    EXPECT_EQ(writes(), texts({"a", "c"}));
    EXPECT_FALSE(writeBack.deferredWritePending());

    clock.advance(5s);
    EXPECT_EQ(writes(), texts({"a", "c"}));
}

TEST_F(PersistenceWriteBackTest, AChangeASecondAfterTheLastWriteIsWrittenAtOnce)
{
    change("a");
    clock.advance(1s);
    change("b");
    EXPECT_EQ(writes(), texts({"a", "b"}));
    EXPECT_FALSE(writeBack.deferredWritePending());
}

TEST_F(PersistenceWriteBackTest, AForcedWriteIsNotHeldBackAndCancelsTheDeferredOne)
{
    change("a");
    clock.advance(100ms);
    change("draft");
    ASSERT_TRUE(writeBack.deferredWritePending());

    EXPECT_EQ(forced("operation recorded"), std::nullopt);
    EXPECT_EQ(writes(), texts({"a", "operation recorded"}));
    EXPECT_FALSE(writeBack.deferredWritePending());
    clock.advance(3s);
    EXPECT_EQ(writes(), texts({"a", "operation recorded"}));
}

TEST_F(PersistenceWriteBackTest, QuittingWithADeferredWritePendingWritesTheLatestStateBeforeReturning)
{
    change("a");
    clock.advance(100ms);
    change("b");
    ASSERT_TRUE(writeBack.deferredWritePending());
    state = QStringLiteral("latest");

    writeBack.flushBeforeTermination();
    EXPECT_EQ(writes(), texts({"a", "latest"}));
    EXPECT_FALSE(writeBack.deferredWritePending());
    clock.advance(3s);
    EXPECT_EQ(writes(), texts({"a", "latest"}));
}

TEST_F(PersistenceWriteBackTest, TheQuitFlushWaitsBehindAWriteAlreadyHandedOver)
{
    state = QStringLiteral("operation");
    const auto inFlight = test::started(writeBack.persist(true));  // on the worker, its answer not yet back
    state = QStringLiteral("last");
    writeBack.flushBeforeTermination();
    EXPECT_EQ(writes(), texts({"operation", "last"}));
    clock.settle();
    ASSERT_TRUE(inFlight->done);
    EXPECT_EQ(*inFlight->value, std::nullopt);
}

TEST_F(PersistenceWriteBackTest, TheQuitFlushTurnsNoEventLoop)
{
    bool ran = false;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&ran] { ran = true; }, Qt::QueuedConnection);
    state = QStringLiteral("last");
    writeBack.flushBeforeTermination();
    EXPECT_FALSE(ran);
    EXPECT_EQ(writes(), texts({"last"}));
    clock.settle();
    EXPECT_TRUE(ran);
}

TEST_F(PersistenceWriteBackTest, AFailedForcedWriteIsReportedAndTheNextAttemptTriesAgain)
{
    disk.failure = noSpace;
    EXPECT_EQ(forced("operation"), noSpace);
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], noSpace);
    EXPECT_TRUE(writes().empty());

    // Nothing was recorded as written, so neither the revision nor the interval holds this back.
    disk.failure.reset();
    change("operation");
    EXPECT_EQ(writes(), texts({"operation"}));
}

TEST_F(PersistenceWriteBackTest, AFailedWriteLeavesAPendingDeferredWriteInPlace)
{
    change("a");
    clock.advance(100ms);
    change("b");
    ASSERT_TRUE(writeBack.deferredWritePending());
    disk.failure = noSpace;
    EXPECT_EQ(forced("c"), noSpace);
    EXPECT_TRUE(writeBack.deferredWritePending());

    disk.failure.reset();
    clock.advance(1s);
    EXPECT_EQ(writes(), texts({"a", "c"}));
}

TEST_F(PersistenceWriteBackTest, AFailedDeferredWriteIsReported)
{
    change("a");
    clock.advance(100ms);
    change("b");
    disk.failure = noSpace;
    clock.advance(1s);
    EXPECT_EQ(reported.size(), 1u);
    EXPECT_FALSE(writeBack.deferredWritePending());
}

TEST_F(PersistenceWriteBackTest, AFlushIgnoresTheInterval)
{
    change("a");
    clock.advance(10ms);
    state = QStringLiteral("b");
    const auto done = test::started(writeBack.flush());
    clock.settle();
    EXPECT_TRUE(done->done);
    EXPECT_EQ(writes(), texts({"a", "b"}));
}

TEST_F(PersistenceWriteBackTest, AWriteBackGoneWithADeferredWritePendingWritesNothingMore)
{
    auto owned = std::make_unique<PersistenceWriteBack>([this] { return disk.job(state); }, clock.monotonic());
    state = QStringLiteral("a");
    owned->persistLater();
    clock.settle();
    clock.advance(100ms);
    state = QStringLiteral("b");
    owned->persistLater();
    clock.settle();
    ASSERT_TRUE(owned->deferredWritePending());
    owned.reset();
    clock.advance(3s);
    EXPECT_EQ(writes(), texts({"a"}));
}

// ---- the writer itself --------------------------------------------------------------------------

TEST(PersistenceWriterTest, ASnapshotOlderThanOneWrittenIsDropped)
{
    VirtualClock clock;
    Disk disk;
    PersistenceWriter writer;
    const auto now = clock.monotonic().now();
    // Handed over out of order: revision 2 reaches the writer before revision 1.
    const auto newer = test::started(writer.write(disk.job(QStringLiteral("newer")), 2, now, false));
    const auto older = test::started(writer.write(disk.job(QStringLiteral("older")), 1, now, true));
    clock.settle();
    ASSERT_TRUE(newer->done && older->done);
    EXPECT_EQ(newer->value->kind, Kind::written);
    EXPECT_EQ(older->value->kind, Kind::stale);
    EXPECT_TRUE(older->value->countsAsWritten());
    EXPECT_EQ(disk.writes(), std::vector<QString>{QStringLiteral("newer")});
    EXPECT_EQ(writer.writeBlocking(disk.job(QStringLiteral("older still")), 2, now).kind, Kind::stale);
}

TEST(PersistenceWriterTest, TheIntervalIsCountedFromTheLastWriteNotTheLastAttempt)
{
    VirtualClock clock;
    Disk disk;
    PersistenceWriter writer(1s);
    const auto start = clock.monotonic().now();
    struct Attempt {
        std::chrono::milliseconds at;
        bool forced;
        Kind expected;
    };
    const Attempt attempts[] = {
        {0ms, false, Kind::written},   {500ms, false, Kind::throttled}, {999ms, false, Kind::throttled},
        {1000ms, false, Kind::written}, {1200ms, true, Kind::written},   {1300ms, false, Kind::throttled},
        {2200ms, false, Kind::written},
    };
    qint64 revision = 0;
    for (const Attempt& attempt : attempts) {
        const auto outcome =
            test::started(writer.write(disk.job(QString::number(attempt.at.count())), ++revision, start + attempt.at,
                                       attempt.forced));
        clock.settle();
        ASSERT_TRUE(outcome->done);
        EXPECT_EQ(outcome->value->kind, attempt.expected) << attempt.at.count() << " ms";
    }
}

} // namespace pelorin::persistence_write_back_test
