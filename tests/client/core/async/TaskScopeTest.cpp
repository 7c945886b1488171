/*
 * Checks that coroutines started by an object cannot outlive their use of it: a TaskScope cancels
 * them when the owner goes, and a Generation marks loads overtaken by a newer one. A small owner
 * writes each load's ending to a journal that outlives it, so the tests can still read the result
 * after destroying the owner. The last test covers a free coroutine whose exception has no caller
 * to reach.
 */
#include "client/core/async/TaskScope.h"

#include "client/core/async/Generation.h"
#include "client/core/async/VirtualClock.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtGlobal>

#include <gmock/gmock.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace pelorin {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using Journal = std::shared_ptr<std::vector<QString>>;

// A small store: each refresh loads for a while and shows what it found, unless a newer
// refresh started meanwhile or the store is gone.
class Shelf : public QObject {
public:
    Shelf(MonotonicClock& clock, Journal journal) : clock_(clock), journal_(std::move(journal)) {}

    void refresh(std::chrono::seconds takes, QString found) { refreshOn(scope_.token(), takes, std::move(found)); }
    void refreshOn(CancellationToken cancel, std::chrono::seconds takes, QString found)
    {
        // The ticket is drawn when the refresh is asked for, which makes the tickets of earlier
        // loads stale while they are still asleep.
        scope_.spawn(&Shelf::load, loads_.next(), takes, std::move(found), std::move(cancel));
    }

    QString shown;

private:
    QCoro::Task<> load(Generation::Ticket ticket, std::chrono::seconds takes, QString found, CancellationToken cancel)
    {
        // Both are copied into the coroutine frame before the wait, since members may be gone
        // after it. QPointer turns null once the QObject is destroyed, and the journal copy can
        // still be written then.
        const QPointer self(this);
        const Journal journal = journal_;
        const Slept slept = co_await clock_.sleepFor(takes, cancel);
        if (!self) {
            journal->push_back(QStringLiteral("owner gone"));
            co_return;
        }
        // This reads loads_, a member, so it must come after the check of self.
        if (slept == Slept::cancelled || !loads_.isCurrent(ticket)) {
            journal->push_back(QStringLiteral("dropped ") + found);
            co_return;
        }
        shown = found;
        journal->push_back(QStringLiteral("shown ") + found);
    }

    MonotonicClock& clock_;
    Journal journal_;
    Generation loads_;
    // Declared last and so destroyed first, while the members its coroutines use still exist.
    TaskScope<Shelf> scope_{this};
};

class TaskScopeTest : public ::testing::Test {
protected:
    VirtualClock clock;
    Journal journal = std::make_shared<std::vector<QString>>();
    std::unique_ptr<Shelf> shelf = std::make_unique<Shelf>(clock.monotonic(), journal);
};

TEST_F(TaskScopeTest, AnOwnerGoneAfterAnAwaitIsNeverTouched)
{
    // A token the owner's scope does not own, so the sleep runs its full span.
    shelf->refreshOn(CancellationToken(), 1s, QStringLiteral("sessions"));
    shelf.reset();
    clock.advance(1s);
    EXPECT_THAT(*journal, ElementsAre(QStringLiteral("owner gone")));
}

TEST_F(TaskScopeTest, AnOwnerGoneCancelsItsWorkWithoutWaitingForIt)
{
    shelf->refresh(1h, QStringLiteral("sessions"));
    shelf.reset();
    // QPointer is cleared in QObject's own destructor, so the journal entry shows that the load
    // resumed after the shelf was wholly gone. The one-hour sleep ends with no time passing.
    clock.settle();
    EXPECT_THAT(*journal, ElementsAre(QStringLiteral("owner gone")));
    EXPECT_EQ(clock.sleepers(), 0u);
}

TEST_F(TaskScopeTest, AnOvertakenLoadIsDropped)
{
    shelf->refresh(3s, QStringLiteral("old"));
    shelf->refresh(1s, QStringLiteral("new"));
    // The new load wakes at 1 s with the current ticket and is shown. The old one wakes at 3 s,
    // finds its ticket overtaken and leaves shown alone.
    clock.advance(3s);
    EXPECT_EQ(shelf->shown, QStringLiteral("new"));
    EXPECT_THAT(*journal, ElementsAre(QStringLiteral("shown new"), QStringLiteral("dropped old")));
}

TEST(GenerationTest, OnlyTheLatestTicketIsCurrent)
{
    Generation loads;
    const auto first = loads.next();
    EXPECT_TRUE(loads.isCurrent(first));
    const auto second = loads.next();
    EXPECT_FALSE(loads.isCurrent(first));
    EXPECT_TRUE(loads.isCurrent(second));
    EXPECT_EQ(loads.current(), second);
    loads.invalidate();
    EXPECT_FALSE(loads.isCurrent(second));
}

QCoro::Task<> failsAfterAWait(std::shared_ptr<VirtualClock> clock)
{
    const CancellationToken never;
    co_await clock->monotonic().sleepFor(1s, never);
    throw std::runtime_error("a fault in the coroutine");
}

// Qt's message handler is a plain function that cannot capture anything, so the test passes its
// list through this pointer.
std::vector<QString>* criticalMessages = nullptr;

void keepCriticals(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtCriticalMsg && criticalMessages)
        criticalMessages->push_back(message);
}

TEST(SpawnTest, AnExceptionEscapingASpawnedCoroutineIsReported)
{
    const auto clock = std::make_shared<VirtualClock>();
    std::vector<QString> messages;
    criticalMessages = &messages;
    const auto previous = qInstallMessageHandler(keepCriticals);

    // The shared pointer is copied into the coroutine frame, so the clock lives as long as the
    // coroutine sleeping on it.
    spawn(&failsAfterAWait, clock);
    EXPECT_TRUE(messages.empty());
    clock->advance(1s);

    // The former handler is put back before the checks, so that later messages no longer go to a
    // list that is local to this test.
    qInstallMessageHandler(previous);
    criticalMessages = nullptr;
    EXPECT_THAT(messages, ElementsAre(QStringLiteral("A background task ended with an exception: a fault in the coroutine")));
}

} // namespace
} // namespace pelorin
