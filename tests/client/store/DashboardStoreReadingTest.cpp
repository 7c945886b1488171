/*
 * Puts the dashboard store through its loads with scripted answers and a virtual clock. A load
 * reads an access receipt, asks for five sections side by side and reads a closing receipt; then
 * it publishes a reading, keeps the earlier one stamped as disconnected, or drops everything. The
 * tests hold a call back, let the load settle, change something and release the call, so a load
 * can be interrupted at a chosen point. State carries over between loads: the verified receipt,
 * the pinned identity, the last read and the board, which is why many cases start with
 * invalidate() or a fresh store.
 */
#include "client/store/DashboardStore.h"

#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/client/store/DashboardStoreFixture.h"
#include "tests/client/store/ScriptedDashboard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace pelorin::dashboard_reading_test {

using namespace std::chrono_literals;
using test::DashboardCall;
using test::accented;
using test::ScriptedDashboard;
using test::studio;
namespace s = test::dashboard_samples;

// Differs from studio in id, name and address, so a load of it under studio's binding shows that
// the binding alone does not identify a reading.
const Host office{QUuid::fromString(QStringLiteral("66666666-7777-4888-9999-aaaaaaaaaaaa")), QStringLiteral("Office"),
                  QStringLiteral("https://office.example:7443")};

// Four sentences tell the outcomes apart. This one goes with nothing on screen; silent follows the
// deadline, whether or not an earlier reading is kept; stale follows other failures that keep one;
// the partial sentence belongs to a published reading with a section missing.
const QString unverified =
    QStringLiteral("Dashboard could not verify this computer. Check the connection and refresh.");
const QString silent =
    QStringLiteral("This computer didn\u2019t answer. Check that it\u2019s on and connected, then choose Try again.");
const QString stale = QStringLiteral("This computer could not be checked. Last observations are stale.");
const QString partialSentence =
    QStringLiteral("Some sources could not be checked. Available sections show their own observation times.");

// Measured on the store's continuous clock, so in these tests it passes only when a test advances
// or suspends the clock.
constexpr std::chrono::milliseconds deadline = 20s;

class DashboardReadingTest : public test::DashboardStoreFixture {
protected:
    // Starts a load without waiting for its end and returns an outcome that tells when it has
    // ended. An empty isCurrent is replaced by one that says yes, so a test that doesn't pass one
    // sees the reading stay wanted. The store is a parameter because some table tests use a new
    // one for each case.
    std::shared_ptr<test::Outcome<void>> start(DashboardStore& on, const std::shared_ptr<ScriptedDashboard>& api,
                                               const QString& binding = QStringLiteral("studio:1"),
                                               const Host& host = studio, DashboardStore::IsCurrent isCurrent = {},
                                               CancellationToken cancel = {})
    {
        if (!isCurrent)
            isCurrent = [] { return true; };
        return test::started(on.load(host, binding, api, deadline, std::move(isCurrent), std::move(cancel)));
    }
    std::shared_ptr<test::Outcome<void>> start(const std::shared_ptr<ScriptedDashboard>& api,
                                               const QString& binding = QStringLiteral("studio:1"),
                                               const Host& host = studio, DashboardStore::IsCurrent isCurrent = {},
                                               CancellationToken cancel = {})
    {
        return start(store, api, binding, host, std::move(isCurrent), std::move(cancel));
    }

    // A load that ends without time moving.
    void load(DashboardStore& on, const std::shared_ptr<ScriptedDashboard>& api,
              const QString& binding = QStringLiteral("studio:1"), const Host& host = studio)
    {
        // Settling runs the work that is ready and leaves time alone, so a call still held on the
        // script makes the check below fail instead of letting the deadline pass.
        const auto loaded = start(on, api, binding, host);
        clock.settle();
        ASSERT_TRUE(loaded->done) << "the load did not end";
    }
    void load(const std::shared_ptr<ScriptedDashboard>& api, const QString& binding = QStringLiteral("studio:1"),
              const Host& host = studio)
    {
        load(store, api, binding, host);
    }

    // Reads the board of the reading on screen, so a test can see whether a failure resets it.
    void showBoard(const std::shared_ptr<ScriptedDashboard>& api, const QString& binding = QStringLiteral("studio:1"))
    {
        // Uses studio and the given binding, which have to match the reading on screen: a board
        // for another one would not be kept.
        const auto read = test::started(store.loadBoard(studio, binding, api, [] { return true; }));
        clock.settle();
        ASSERT_TRUE(read->done);
        // Makes sure a board is there, so that a later NotRead proves a reset and not a board that
        // never came.
        ASSERT_TRUE(std::holds_alternative<ActiveWorkBoard>(store.activeWork())) << "no board was shown";
    }
};

TEST_F(DashboardReadingTest, AReadingIsTheReceiptThenTheFiveSectionsThenTheReceiptAgain)
{
    const auto api = test::wellAnswering();
    // One held section is enough to keep the load between its receipts: the other four answer, and
    // the closing receipt waits for all five.
    api->hold(DashboardCall::zorevu);
    const auto loaded = start(api);
    clock.settle();
    EXPECT_TRUE(store.loading());
    EXPECT_EQ(api->calls(DashboardCall::access), 1);  // the second waits for the sections
    for (const auto call : {DashboardCall::overview, DashboardCall::capacity, DashboardCall::providers,
                            DashboardCall::codex, DashboardCall::zorevu})
        EXPECT_EQ(api->calls(call), 1) << int(call);  // side by side, all asked before any ends
    EXPECT_FALSE(store.snapshot());

    // Three seconds pass before the last answer, so checkedAt shows the moment of assembly and not
    // the moment the load began.
    clock.advance(3s);
    api->release(DashboardCall::zorevu);
    clock.settle();
    ASSERT_TRUE(loaded->done);
    EXPECT_EQ(api->calls(DashboardCall::access), 2);
    EXPECT_EQ(api->calls(DashboardCall::board), 0);
    EXPECT_FALSE(store.loading());
    EXPECT_EQ(store.message(), std::nullopt);
    ASSERT_TRUE(store.snapshot());
    const DashboardStore::Snapshot& reading = *store.snapshot();
    EXPECT_EQ(reading.host, studio);
    EXPECT_EQ(reading.binding, "studio:1");
    EXPECT_EQ(reading.hostId, s::hostId);
    EXPECT_EQ(reading.access, "owner");
    EXPECT_EQ(reading.overview, s::overview());
    EXPECT_EQ(reading.capacity, s::capacity());
    EXPECT_EQ(reading.providers, s::providers());
    EXPECT_EQ(reading.codex, s::codex());
    EXPECT_EQ(reading.zorevu, s::zorevu());
    EXPECT_EQ(reading.checkedAt, wallNow());  // assembled when the last answer came
    EXPECT_EQ(reading.disconnectedAt, std::nullopt);
    EXPECT_FALSE(reading.partial());
    EXPECT_TRUE(store.canAct());
}

TEST_F(DashboardReadingTest, AReadingOfAnotherComputerOrBindingIsTakenDownAtOnceAndTheSameOneStays)
{
    const auto api = test::wellAnswering();
    load(api);
    ASSERT_TRUE(store.snapshot());

    // The second load is stopped while it reads its sections, the moment at which a kept reading
    // and a reading taken down can be told apart.
    api->hold(DashboardCall::overview);
    const auto again = start(api);
    clock.settle();
    EXPECT_TRUE(store.loading());
    EXPECT_TRUE(store.snapshot()) << "the reading being refreshed stays on screen";
    api->release(DashboardCall::overview);
    clock.settle();

    api->hold(DashboardCall::overview);
    const auto other = start(api, QStringLiteral("studio:2"));
    clock.settle();
    EXPECT_FALSE(store.snapshot()) << "another binding's load takes the old reading down";
    api->release(DashboardCall::overview);
    clock.settle();

    // The load before this one published a reading for studio:2, so here the host is the one thing
    // that changes.
    api->hold(DashboardCall::overview);
    const auto moved = start(api, QStringLiteral("studio:2"), office);
    clock.settle();
    EXPECT_FALSE(store.snapshot()) << "another computer's load takes the old reading down";
    api->release(DashboardCall::overview);
    clock.settle();
    ASSERT_TRUE(store.snapshot());
    EXPECT_EQ(store.snapshot()->host, office);
}

TEST_F(DashboardReadingTest, TheFirstReceiptIsReusedOnlyWhereTwoReceiptsAgreedLastTime)
{
    const auto api = test::wellAnswering();
    // A running total for the whole test: a load that reads both receipts adds 2, one that reuses
    // the verified opening receipt adds 1. The totals go 2, 3, 5, 6, 8, 10, 11, 12, 14 and 16.
    const auto accessReads = [&] { return api->calls(DashboardCall::access); };
    load(api);
    EXPECT_EQ(accessReads(), 2);
    load(api);
    EXPECT_EQ(accessReads(), 3) << "the same computer and binding: only the closing receipt";

    load(api, QStringLiteral("studio:2"));
    EXPECT_EQ(accessReads(), 5) << "another binding reads both";
    load(api, QStringLiteral("studio:2"));
    EXPECT_EQ(accessReads(), 6);
    // Same id, name and binding with another port: the address is part of what was verified.
    load(api, QStringLiteral("studio:2"), Host{studio.id, studio.name, QStringLiteral("https://studio.example:8443")});
    EXPECT_EQ(accessReads(), 8) << "another address reads both";

    // A reading refused by a validation still had two agreeing receipts.
    DashboardOverview badSpend = s::overview();
    badSpend.spend.currency = QStringLiteral("EUR");
    // Given for one load only, so the next one gets the well-formed overview. Both receipts are
    // read here, since this load returns to studio:1 at the first address, and they agree although
    // the reading is refused.
    api->overviewAnswers.once(badSpend);
    load(api);
    EXPECT_FALSE(store.snapshot());
    EXPECT_EQ(accessReads(), 10);
    load(api);
    EXPECT_EQ(accessReads(), 11);
    ASSERT_TRUE(store.snapshot());

    // A closing receipt that failed verifies nothing, and keeps the reading as it was.
    const DashboardStore::Snapshot shown = *store.snapshot();
    // The opening receipt is reused after the load before, so the one scripted failure meets the
    // closing receipt. The total grows by 1, and the following load reads both again.
    api->accessAnswers.once(DashboardFailure{DashboardReadError::unavailable});
    load(api);
    EXPECT_EQ(accessReads(), 12);
    ASSERT_TRUE(store.snapshot());
    EXPECT_EQ(store.snapshot()->checkedAt, shown.checkedAt);
    EXPECT_EQ(store.snapshot()->disconnectedAt, wallNow());
    EXPECT_EQ(store.message(), stale);
    load(api);
    EXPECT_EQ(accessReads(), 14);

    store.invalidate();
    load(api);
    EXPECT_EQ(accessReads(), 16) << "invalidate forgets the verified receipt";
}

TEST_F(DashboardReadingTest, ShouldReadAllowsOneLoadPerWindowAndNoneWhileThatBindingLoads)
{
    const auto window = std::chrono::milliseconds(50s);
    EXPECT_TRUE(store.shouldRead(QStringLiteral("studio:1"), wallNow(), window)) << "never read";

    const auto api = test::wellAnswering();
    load(api);
    const QDateTime readAt = wallNow();
    struct Case {
        const char* what;
        QString binding;
        QDateTime now;
        bool expected;
    };
    // With a window of 50 s a read is due again from exactly 50,000 ms on: 49,999 ms is too early.
    // A last read that lies ahead of now, as after the clock was set back, counts as due, so a
    // binding is not held back until that time comes.
    const std::vector<Case> cases{
        {"just read", "studio:1", readAt, false},
        {"49.999 s later", "studio:1", readAt.addMSecs(49'999), false},
        {"50 s later", "studio:1", readAt.addSecs(50), true},
        {"an hour later", "studio:1", readAt.addSecs(3600), true},
        {"the last read lies ahead", "studio:1", readAt.addMSecs(-1), true},
        {"another binding", "studio:2", readAt, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(store.shouldRead(c.binding, c.now, window), c.expected) << c.what;

    // While a binding loads, only that binding is held back.
    api->hold(DashboardCall::overview);
    const auto other = start(api, QStringLiteral("studio:2"));
    clock.settle();
    ASSERT_TRUE(store.loading());
    // An hour is well past the window, so the refusal here comes from the running load and not
    // from the last read.
    EXPECT_FALSE(store.shouldRead(QStringLiteral("studio:2"), readAt.addSecs(3600), window));
    // 10 s lie inside the 50 s window and 60 s outside it: a load of studio:2 leaves the rule for
    // studio:1 as it was.
    EXPECT_FALSE(store.shouldRead(QStringLiteral("studio:1"), readAt.addSecs(10), window)) << "lastRead decides";
    EXPECT_TRUE(store.shouldRead(QStringLiteral("studio:1"), readAt.addSecs(60), window));

    // A failed load counts as a read too.
    clock.advance(deadline);
    ASSERT_TRUE(other->done);
    EXPECT_EQ(store.message(), silent);
    EXPECT_FALSE(store.shouldRead(QStringLiteral("studio:2"), wallNow(), window));
    // studio:1 was read 20 s ago, inside the window, yet it is due: the failed load replaced the
    // one remembered binding with studio:2.
    EXPECT_TRUE(store.shouldRead(QStringLiteral("studio:1"), wallNow(), window)) << "lastRead is one binding";
    api->release(DashboardCall::overview);

    store.invalidate();
    EXPECT_TRUE(store.shouldRead(QStringLiteral("studio:2"), wallNow(), window));
}

TEST_F(DashboardReadingTest, AFailedSectionIsLeftOutAndTheReadingIsPartial)
{
    using Spoil = std::function<void(ScriptedDashboard&)>;
    struct Case {
        const char* what;
        Spoil spoil;
        std::function<bool(const DashboardStore::Snapshot&)> missing;
    };
    // The cases mix read errors, an undecodable answer and a transport time-out: for a section
    // they all end the same way, with the section left out.
    const DashboardFailure unavailable = DashboardReadError::unavailable;
    const DashboardFailure notFound = DashboardReadError::notFound;
    const std::vector<Case> cases{
        {"overview", [&](ScriptedDashboard& a) { a.overviewAnswers.always(unavailable); },
         [](const auto& r) { return !r.overview; }},
        {"capacity", [&](ScriptedDashboard& a) { a.capacityAnswers.always(notFound); },
         [](const auto& r) { return !r.capacity; }},
        {"providers", [&](ScriptedDashboard& a) { a.providersAnswers.always(DashboardFailure{DecodeError{}}); },
         [](const auto& r) { return !r.providers; }},
        {"codex",
         [&](ScriptedDashboard& a) {
             a.codexAnswers.always(DashboardFailure{TransportError{UrlError{UrlErrorCode::timedOut}}});
         },
         [](const auto& r) { return !r.codex; }},
        {"zorevu", [&](ScriptedDashboard& a) { a.zorevuAnswers.always(unavailable); },
         [](const auto& r) { return !r.zorevu; }},
        {"all five",
         [&](ScriptedDashboard& a) {
             a.overviewAnswers.always(unavailable);
             a.capacityAnswers.always(unavailable);
             a.providersAnswers.always(unavailable);
             a.codexAnswers.always(unavailable);
             a.zorevuAnswers.always(unavailable);
         },
         [](const auto& r) { return !r.overview && !r.capacity && !r.providers && !r.codex && !r.zorevu; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new store has no verified receipt and no earlier reading, so the count of 2 receipts
        // holds for every case and a leftover section can't hide a missing one.
        DashboardStore fresh(clock.wall(), clock.continuous());
        const auto api = test::wellAnswering();
        c.spoil(*api);
        load(fresh, api);
        ASSERT_TRUE(fresh.snapshot());
        EXPECT_TRUE(c.missing(*fresh.snapshot()));
        EXPECT_TRUE(fresh.snapshot()->partial());
        EXPECT_EQ(fresh.message(), partialSentence);
        // Even with all five sections failed the closing receipt is read and a reading is
        // published; section failures do not fail the load.
        EXPECT_EQ(api->calls(DashboardCall::access), 2);
        EXPECT_EQ(api->calls(DashboardCall::overview), 1) << "nothing is asked again";
    }
}

TEST(DashboardSnapshot, PartialWhenASectionIsMissingOrSaysItIsIncomplete)
{
    // partial() works from the snapshot's own fields, so it is tested without a store. One whole
    // reading is the base, and each case changes a copy of it.
    DashboardStore::Snapshot whole;
    whole.overview = s::overview();
    whole.capacity = s::capacity();
    whole.providers = s::providers();
    whole.codex = s::codex();
    whole.zorevu = s::zorevu();
    using Change = std::function<void(DashboardStore::Snapshot&)>;
    // A missing overview, capacity, providers, codex or zorevu makes the reading partial, and so
    // does a work status of partial or unavailable or a capacity that says so. A missing work
    // section doesn't count, and neither does the status of the computers.
    const std::vector<std::tuple<const char*, Change, bool>> cases{
        {"every section, work available", [](auto&) {}, false},
        {"no work section", [](auto& r) { r.overview->work.reset(); }, false},
        {"work partial", [](auto& r) { r.overview->work->status = QStringLiteral("partial"); }, true},
        {"work unavailable", [](auto& r) { r.overview->work->status = QStringLiteral("unavailable"); }, true},
        {"capacity partial", [](auto& r) { r.capacity->partial = true; }, true},
        {"capacity says not partial", [](auto& r) { r.capacity->partial = false; }, false},
        {"computers unavailable", [](auto& r) { r.overview->computers.status = QStringLiteral("unavailable"); }, false},
        {"no overview", [](auto& r) { r.overview.reset(); }, true},
        {"no capacity", [](auto& r) { r.capacity.reset(); }, true},
        {"no providers", [](auto& r) { r.providers.reset(); }, true},
        {"no codex", [](auto& r) { r.codex.reset(); }, true},
        {"no zorevu", [](auto& r) { r.zorevu.reset(); }, true},
    };
    for (const auto& [what, change, partial] : cases) {
        DashboardStore::Snapshot reading = whole;
        change(reading);
        EXPECT_EQ(reading.partial(), partial) << what;
    }
}

TEST_F(DashboardReadingTest, ASupersededLoadPublishesNothingAndTheNewerOneEndsTheLoading)
{
    const auto first = test::wellAnswering();
    const auto second = test::wellAnswering();
    DashboardOverview newer = s::overview();
    newer.generatedAt = 1.8e12;
    second->overviewAnswers.always(newer);
    first->hold(DashboardCall::overview);
    second->hold(DashboardCall::overview);

    const auto older = start(first);
    clock.settle();
    const auto latest = start(second);
    clock.settle();
    // The older load gets its answer while the newer one is still held, so whatever changes here
    // could come from the older one alone.
    first->release(DashboardCall::overview);
    clock.settle();
    EXPECT_TRUE(older->done);
    EXPECT_FALSE(store.snapshot()) << "the older load published";
    EXPECT_EQ(store.message(), std::nullopt);
    EXPECT_TRUE(store.loading()) << "the older load ended the newer one's loading";

    second->release(DashboardCall::overview);
    clock.settle();
    ASSERT_TRUE(latest->done);
    EXPECT_FALSE(store.loading());
    ASSERT_TRUE(store.snapshot());
    EXPECT_EQ(store.snapshot()->overview, newer);

    // Overtaken after the newer one published: still nothing from it.
    first->hold(DashboardCall::overview);
    DashboardOverview oldest = s::overview();
    oldest.generatedAt = 1.6e12;
    first->overviewAnswers.always(oldest);
    const auto late = start(first);
    clock.settle();
    // The newer load starts and ends while the older one waits, the other order of finishing: the
    // older answer now comes when a reading is already shown.
    load(second);
    first->release(DashboardCall::overview);
    clock.settle();
    EXPECT_TRUE(late->done);
    ASSERT_TRUE(store.snapshot());
    EXPECT_EQ(store.snapshot()->overview, newer);
    EXPECT_FALSE(store.loading());
}

TEST_F(DashboardReadingTest, ALoadOvertakenWhileItFailsChangesNothing)
{
    const auto api = test::wellAnswering();
    load(api);
    // A copy taken before the failure, so the comparison below covers the whole reading, the
    // disconnected stamp included.
    const auto shown = store.snapshot();

    const auto failing = test::wellAnswering();
    failing->accessAnswers.always(DashboardFailure{DashboardReadError::unavailable});
    // The load above verified this computer and binding, so the opening receipt is reused and the
    // held call is the closing one: this load has its sections and is about to fail when the newer
    // one overtakes it.
    failing->hold(DashboardCall::access);
    const auto older = start(failing);
    clock.settle();
    api->hold(DashboardCall::overview);
    const auto newer = start(api);
    clock.settle();
    failing->release(DashboardCall::access);
    clock.settle();
    EXPECT_TRUE(older->done);
    EXPECT_EQ(store.snapshot(), shown) << "an overtaken failure stamped the reading";
    EXPECT_EQ(store.message(), std::nullopt);
    EXPECT_TRUE(store.loading());
    api->release(DashboardCall::overview);
    clock.settle();
    EXPECT_TRUE(newer->done);
    EXPECT_FALSE(store.loading());
}

TEST_F(DashboardReadingTest, InvalidateDuringALoadDropsItsOutcome)
{
    const auto api = test::wellAnswering();
    int changes = 0;
    QObject::connect(&store, &DashboardStore::changed, [&] { ++changes; });
    load(api);
    showBoard(api);
    api->hold(DashboardCall::overview);
    const auto loaded = start(api, QStringLiteral("studio:2"));
    clock.settle();
    ASSERT_TRUE(store.loading());

    // The load has signalled already; the count starts again so that it shows the signal of
    // invalidate() alone.
    changes = 0;
    store.invalidate();
    EXPECT_GT(changes, 0) << "observers were not told";
    EXPECT_FALSE(store.loading()) << "loading ends at once";
    EXPECT_FALSE(store.snapshot());
    EXPECT_EQ(store.message(), std::nullopt);
    EXPECT_TRUE(std::holds_alternative<DashboardStore::NotRead>(store.activeWork()));
    EXPECT_EQ(store.unfinished(), std::nullopt);
    EXPECT_EQ(store.unfinishedSupported(), std::nullopt);

    // The answer arrives after the load was abandoned, and the load still runs to its end; what it
    // must not do is write its result, its message or the last read.
    api->release(DashboardCall::overview);
    clock.settle();
    EXPECT_TRUE(loaded->done);
    EXPECT_FALSE(store.snapshot()) << "the abandoned load published";
    EXPECT_FALSE(store.loading());
    EXPECT_EQ(store.message(), std::nullopt);
    EXPECT_TRUE(store.shouldRead(QStringLiteral("studio:2"), wallNow(), 50s)) << "lastRead was set";
    EXPECT_TRUE(store.shouldRead(QStringLiteral("studio:1"), wallNow(), 50s)) << "invalidate clears lastRead";
}

TEST_F(DashboardReadingTest, ACallerThatNoLongerWantsTheReadingDropsWhatWasShown)
{
    struct Case {
        const char* what;
        std::optional<DashboardCall> heldAt;  // none: unwanted from the start
    };
    for (const auto& c : {Case{"from the start", std::nullopt},
                          Case{"while the sections are read", DashboardCall::capacity},
                          Case{"while the closing receipt is read", DashboardCall::access}}) {
        SCOPED_TRACE(c.what);
        // The cases share one store. Invalidating forgets the verified receipt, so each case
        // starts with a load that reads both receipts, and the second load of the case can reuse
        // the opening one.
        store.invalidate();
        const auto api = test::wellAnswering();
        load(api);
        showBoard(api);
        ASSERT_TRUE(store.snapshot());

        // With no held call the answer is no before the load starts; otherwise it is yes until the
        // load has stopped at the held call and turns to no there.
        bool wanted = c.heldAt.has_value();
        if (c.heldAt)
            api->hold(*c.heldAt);
        const int receiptReads = api->calls(DashboardCall::access);
        const int sectionReads = api->calls(DashboardCall::overview);
        const auto loaded = start(api, QStringLiteral("studio:1"), studio, [&] { return wanted; });
        clock.settle();
        wanted = false;
        api->releaseAll();
        clock.settle();
        ASSERT_TRUE(loaded->done);
        if (!c.heldAt) {
            EXPECT_EQ(api->calls(DashboardCall::access), receiptReads) << "a receipt was read for an unwanted load";
            EXPECT_EQ(api->calls(DashboardCall::overview), sectionReads) << "sections were read for an unwanted load";
        }
        EXPECT_FALSE(store.snapshot());
        // The earlier reading of the same binding goes as well, where a failed receipt would have
        // kept it.
        EXPECT_EQ(store.message(), unverified);
        EXPECT_FALSE(store.loading());
        EXPECT_TRUE(std::holds_alternative<DashboardStore::NotRead>(store.activeWork()));
    }
}

TEST_F(DashboardReadingTest, ACancelledLoadDropsTheReadingAndIsNotARead)
{
    const auto api = test::wellAnswering();
    load(api);
    showBoard(api);
    ASSERT_TRUE(store.snapshot());

    // A minute is more than the 50 s window asked about below. If the cancelled load counted as a
    // read, it would be 0 s old there and shouldRead() would say no.
    clock.advance(60s);
    CancellationSource cancel;
    api->hold(DashboardCall::providers);
    // The reading stays wanted, so the cancellation is the one reason for this load to end.
    const auto loaded = start(api, QStringLiteral("studio:1"), studio, {}, cancel.token());
    clock.settle();
    cancel.cancel();
    clock.settle();
    ASSERT_TRUE(loaded->done) << "the load waited for a cancelled read";
    // The held section was not released: the cancellation reached it, so the load could end
    // without its answer.
    EXPECT_EQ(api->waiting(), 0);
    EXPECT_FALSE(store.snapshot());
    EXPECT_EQ(store.message(), unverified);
    EXPECT_FALSE(store.loading());
    EXPECT_TRUE(std::holds_alternative<DashboardStore::NotRead>(store.activeWork()));
    // The last read is still the one a minute ago: a load just ended, yet the screen may load now.
    EXPECT_TRUE(store.shouldRead(QStringLiteral("studio:1"), wallNow(), 50s));
    api->release(DashboardCall::providers);
}

TEST_F(DashboardReadingTest, TheDeadlineWithoutAReadingShowsNothingAndSaysTheComputerDidNotAnswer)
{
    const auto api = test::wellAnswering();
    load(api, QStringLiteral("studio:1"));
    showBoard(api);
    api->hold(DashboardCall::codex);
    // Another binding than the one shown, so there is no reading to fall back on when the deadline
    // comes.
    const auto loaded = start(api, QStringLiteral("studio:2"));
    clock.settle();
    // The load is still running at 19,999 ms and has ended at 20,000 ms.
    clock.advance(deadline - 1ms);
    EXPECT_FALSE(loaded->done);
    EXPECT_TRUE(store.loading());
    clock.advance(1ms);
    ASSERT_TRUE(loaded->done);
    EXPECT_EQ(api->cancelled(), 1) << "the read still running was not cancelled";
    EXPECT_EQ(api->waiting(), 0);
    EXPECT_FALSE(store.snapshot());
    EXPECT_EQ(store.message(), silent);
    EXPECT_FALSE(store.loading());
    EXPECT_TRUE(std::holds_alternative<DashboardStore::NotRead>(store.activeWork()));
    // Two receipts belong to the first load and one opened the second; a fourth would be its
    // closing one.
    EXPECT_EQ(api->calls(DashboardCall::access), 3) << "the closing receipt was read after the deadline";
}

TEST_F(DashboardReadingTest, TheDeadlineKeepsTheLastReadingStampedAndDropsWhatArrivedSince)
{
    const auto api = test::wellAnswering();
    load(api);
    showBoard(api);
    ASSERT_TRUE(store.snapshot());
    const DashboardStore::Snapshot first = *store.snapshot();
    const DashboardStore::ActiveWork shownBoard = store.activeWork();

    clock.advance(30s);
    // Capacity answers at once with a new value while the overview is held, so part of a new
    // reading has arrived by the deadline. None of it may be mixed into the kept one.
    DashboardCapacityResponse later = s::capacity();
    later.generatedAt = 1.8e12;
    api->capacityAnswers.always(later);
    api->hold(DashboardCall::overview);
    const auto loaded = start(api);
    clock.settle();
    clock.advance(deadline);
    ASSERT_TRUE(loaded->done);
    ASSERT_TRUE(store.snapshot());
    // The earlier reading with the stamp as its one difference; comparing whole snapshots catches
    // a section or checkedAt that slipped in from the failed load.
    DashboardStore::Snapshot expected = first;
    expected.disconnectedAt = wallNow();
    EXPECT_EQ(*store.snapshot(), expected) << "checkedAt and the sections are the earlier reading's";
    EXPECT_EQ(store.message(), silent);
    EXPECT_FALSE(store.loading());
    EXPECT_FALSE(store.canAct()) << "a kept reading offers no changes";
    EXPECT_TRUE(store.activeWork() == shownBoard) << "a kept reading keeps its board";

    // Again: the stamp moves to the latest failure.
    clock.advance(10s);
    const auto again = start(api);
    clock.settle();
    clock.advance(deadline);
    ASSERT_TRUE(again->done);
    expected.disconnectedAt = wallNow();
    EXPECT_EQ(*store.snapshot(), expected);

    // A reading that succeeds replaces the kept one whole.
    api->release(DashboardCall::overview);
    load(api);
    ASSERT_TRUE(store.snapshot());
    EXPECT_EQ(store.snapshot()->disconnectedAt, std::nullopt);
    EXPECT_EQ(store.snapshot()->checkedAt, wallNow());
    EXPECT_EQ(store.snapshot()->capacity, later);
    EXPECT_EQ(store.message(), std::nullopt);
    EXPECT_TRUE(store.canAct());

    // And when the new one is partial, that is what it says.
    clock.advance(deadline);
    api->hold(DashboardCall::overview);
    const auto third = start(api);
    clock.settle();
    clock.advance(deadline);
    ASSERT_TRUE(third->done);
    api->release(DashboardCall::overview);
    api->zorevuAnswers.always(DashboardFailure{DashboardReadError::notFound});
    load(api);
    ASSERT_TRUE(store.snapshot());
    EXPECT_EQ(store.snapshot()->disconnectedAt, std::nullopt);
    EXPECT_EQ(store.message(), partialSentence);
}

TEST_F(DashboardReadingTest, TheDeadlineCountsTimeTheComputerSleptButNotAClockChange)
{
    const auto api = test::wellAnswering();
    api->hold(DashboardCall::overview);
    const auto loaded = start(api);
    clock.settle();
    // The wall clock jumps a day ahead, far past 20 s, while continuous time stands still.
    clock.setWall(VirtualClock::defaultWallStart() + std::chrono::hours(24));
    EXPECT_FALSE(loaded->done) << "a wall clock change ended the load";
    // Moves time as sleep does: the continuous clock counts it, so the whole deadline passes while
    // the computer is asleep.
    clock.suspend(deadline);
    ASSERT_TRUE(loaded->done) << "time asleep did not count";
    EXPECT_EQ(store.message(), silent);
    api->release(DashboardCall::overview);
}

TEST_F(DashboardReadingTest, OtherFailuresKeepTheReadingOfTheSameComputerAndBindingOnly)
{
    const QString elsewhere = QStringLiteral("9A0B1C2D-3E4F-4C6D-8E7F-0F4C1D2E3A5B");
    struct Case {
        const char* what;
        std::function<void(ScriptedDashboard&)> spoil;
    };
    // Builds a case's change from a failure. The failure is captured by value, because the
    // returned function runs after this call's argument is gone.
    const auto receiptFails = [](DashboardFailure failure) {
        return [failure](ScriptedDashboard& a) { a.accessAnswers.always(failure); };
    };
    const std::vector<Case> cases{
        {"the receipt unavailable", receiptFails(DashboardReadError::unavailable)},
        {"the receipt not found", receiptFails(DashboardReadError::notFound)},
        {"the receipt undecodable", receiptFails(DecodeError{})},
        {"the receipt lost on the way", receiptFails(TransportError{UrlError{UrlErrorCode::networkConnectionLost}})},
        {"the provider catalogue of another computer",
         [&](ScriptedDashboard& a) { a.providersAnswers.always(s::providers(elsewhere)); }},
        {"a provider catalogue without a launcher generation",
         [](ScriptedDashboard& a) {
             ProviderCatalogResponse catalogue = s::providers();
             // An empty generation makes the catalogue unusable for the load, with the same
             // outcome as one from another computer: the new reading fails but the earlier one is
             // kept.
             catalogue.launcher.generation.clear();
             a.providersAnswers.always(catalogue);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        store.invalidate();
        const auto api = test::wellAnswering();
        // A good load first: its receipts are then verified, so in the receipt cases the failure
        // meets the closing receipt here and the opening one under studio:9.
        load(api);
        showBoard(api);
        ASSERT_TRUE(store.snapshot());
        const DashboardStore::Snapshot shown = *store.snapshot();

        // A reading of the same computer and binding is kept, stamped, with its board.
        clock.advance(5s);
        c.spoil(*api);
        load(api);
        ASSERT_TRUE(store.snapshot());
        DashboardStore::Snapshot expected = shown;
        expected.disconnectedAt = wallNow();
        EXPECT_EQ(*store.snapshot(), expected);
        EXPECT_EQ(store.message(), stale);
        EXPECT_FALSE(store.loading());
        EXPECT_TRUE(std::holds_alternative<ActiveWorkBoard>(store.activeWork()));
        EXPECT_FALSE(store.canAct());

        // Without one, nothing is shown and the board goes.
        load(api, QStringLiteral("studio:9"));
        EXPECT_FALSE(store.snapshot());
        EXPECT_EQ(store.message(), unverified);
        EXPECT_TRUE(std::holds_alternative<DashboardStore::NotRead>(store.activeWork()));
    }
}

TEST_F(DashboardReadingTest, TheSampleComputerIsNeverReadThroughTheDashboard)
{
    const auto api = test::wellAnswering();
    load(api);
    showBoard(api);
    load(api, QStringLiteral("studio:1"), Host::demo());
    // The two receipts are those of the first load; the sample computer is turned away before a
    // receipt is asked for.
    EXPECT_EQ(api->calls(DashboardCall::access), 2) << "the sample computer was asked";
    EXPECT_FALSE(store.snapshot());
    EXPECT_EQ(store.message(), unverified);
    EXPECT_FALSE(store.loading());
    EXPECT_TRUE(std::holds_alternative<DashboardStore::NotRead>(store.activeWork()));

    // Recognised by its address alone.
    load(api, QStringLiteral("studio:1"), Host{studio.id, studio.name, Host::demo().baseURL});
    // studio's own id and name with the sample's address give the same result, so neither of them
    // needs to be the sample's.
    EXPECT_EQ(api->calls(DashboardCall::access), 2);
    EXPECT_FALSE(store.snapshot());
}

TEST_F(DashboardReadingTest, AReceiptThatNamesNoComputerOrNoKnownAccessIsNotTrusted)
{
    // The host id has to be a UUID, and the access has to be exactly owner or device: Owner with a
    // capital is refused like an unknown word.
    const std::vector<std::pair<const char*, DeviceAccessReceipt>> cases{
        {"host id not a UUID", s::receipt(QStringLiteral("owner"), QStringLiteral("studio"))},
        {"empty host id", s::receipt(QStringLiteral("owner"), QString())},
        {"access admin", s::receipt(QStringLiteral("admin"))},
        {"access Owner", s::receipt(QStringLiteral("Owner"))},
        {"no access", s::receipt(QString())},
    };
    for (const auto& [what, receipt] : cases) {
        SCOPED_TRACE(what);
        // A new store, since a verified receipt or a pin from an earlier case would change which
        // receipt is read and what it is compared with.
        DashboardStore fresh(clock.wall(), clock.continuous());
        auto api = test::wellAnswering();
        api->accessAnswers.always(receipt);
        load(fresh, api);
        EXPECT_FALSE(fresh.snapshot());
        EXPECT_EQ(fresh.message(), unverified);
        EXPECT_EQ(api->calls(DashboardCall::overview), 0) << "sections were read under an untrusted receipt";
    }
    // A device's connection is a known access level.
    DashboardStore fresh(clock.wall(), clock.continuous());
    load(fresh, test::wellAnswering(QStringLiteral("device")));
    ASSERT_TRUE(fresh.snapshot());
    EXPECT_EQ(fresh.snapshot()->access, "device");
    EXPECT_FALSE(fresh.canAct());
}

TEST_F(DashboardReadingTest, AnAccessThatFlipsBetweenTheReceiptsStaysRefusedUntilTheBindingChanges)
{
    const auto api = test::wellAnswering();
    load(api);
    showBoard(api);
    ASSERT_TRUE(store.snapshot());

    // The closing receipt says device: nothing of this reading is trusted, the earlier one neither.
    api->accessAnswers.always(s::receipt(QStringLiteral("device")));
    // The opening receipt is the owner's from the load before, so the device answer is read as the
    // closing one and the two disagree.
    load(api);
    EXPECT_FALSE(store.snapshot());
    EXPECT_EQ(store.message(), unverified);
    EXPECT_TRUE(std::holds_alternative<DashboardStore::NotRead>(store.activeWork()));

    // The computer now answers device consistently: the pinned owner identity still refuses it.
    for (int i = 0; i < 2; ++i) {
        // Each of these loads would find two equal device receipts. The comparison with the pinned
        // owner comes first and ends the load before its sections.
        load(api);
        EXPECT_FALSE(store.snapshot());
        EXPECT_EQ(store.message(), unverified);
    }
    // One overview for the first load and one for the load that flipped; the two refused loads add
    // none.
    EXPECT_EQ(api->calls(DashboardCall::overview), 2) << "sections were read after the pinned identity failed";
    // Clears the verified receipt but not the pin, so reading the same binding again can't turn a
    // refused access into an accepted one.
    store.invalidate();
    load(api);
    EXPECT_FALSE(store.snapshot()) << "invalidate must not clear the pin";

    // A new binding starts a new pin.
    load(api, QStringLiteral("studio:2"));
    ASSERT_TRUE(store.snapshot());
    EXPECT_EQ(store.snapshot()->access, "device");
    EXPECT_EQ(store.message(), std::nullopt);
}

TEST_F(DashboardReadingTest, TheFirstReadingsFlipIsPinnedToItsOpeningReceipt)
{
    const auto api = test::wellAnswering();
    // One owner answer, then device for good: no load on this store has had two agreeing receipts
    // yet, so a pin can only come from the opening one.
    api->accessAnswers.once(s::receipt(QStringLiteral("owner")));
    api->accessAnswers.always(s::receipt(QStringLiteral("device")));
    load(api);
    EXPECT_FALSE(store.snapshot());
    EXPECT_EQ(store.message(), unverified);
    // Both receipts would be device here, and equal, so the refusal comes from the pin of the load
    // before.
    load(api);
    EXPECT_FALSE(store.snapshot()) << "the opening owner receipt was not pinned";

    // Another computer under the same binding starts a new pin too.
    load(api, QStringLiteral("studio:1"), office);
    ASSERT_TRUE(store.snapshot());
    EXPECT_EQ(store.snapshot()->access, "device");
}

TEST_F(DashboardReadingTest, ReceiptsThatDifferOnlyInTheirDeviceAreNotTheSame)
{
    const auto api = test::wellAnswering();
    DeviceAccessReceipt withDevice = s::receipt(QStringLiteral("device"));
    // Host id and access stay the same in both receipts, and d-1 against d-2 is the whole
    // difference, so a comparison of those two fields alone would let the pair pass.
    withDevice.device = PairedDevice{QStringLiteral("d-1"), QStringLiteral("Laptop"), QStringLiteral("2026-01-01"),
                                     std::nullopt};
    DeviceAccessReceipt otherDevice = withDevice;
    otherDevice.device->id = QStringLiteral("d-2");
    api->accessAnswers.once(withDevice);
    api->accessAnswers.once(otherDevice);
    load(api);
    EXPECT_FALSE(store.snapshot());
    EXPECT_EQ(store.message(), unverified);
}

TEST_F(DashboardReadingTest, EveryAnswerIsCheckedBeforeAnythingIsShown)
{
    // What is on screen after the second load: published is the new reading, dropped is nothing at
    // all with the unverified sentence, kept is the earlier reading stamped as disconnected with
    // the stale sentence.
    enum class After { published, dropped, kept };
    using Spoil = std::function<void(ScriptedDashboard&)>;
    // Turns a change of an overview into a change of the script. The sample is built anew when the
    // case runs, so cases don't add up, and the answer stands for all later calls.
    const auto overviewWith = [](std::function<void(DashboardOverview&)> change) -> Spoil {
        return [change](ScriptedDashboard& a) {
            DashboardOverview o = s::overview();
            change(o);
            a.overviewAnswers.always(o);
        };
    };
    // Changes the first row of the sample, which is a native-run without a computer unless the
    // case says otherwise.
    const auto rowWith = [&](std::function<void(DashboardOverview::Work::Row&)> change) {
        return overviewWith([change](DashboardOverview& o) { change(o.work->rows[0]); });
    };
    const auto computerWith = [&](std::function<void(ComputeHost&)> change) {
        return overviewWith([change](DashboardOverview& o) { change(o.computers.rows[0]); });
    };
    // Replaces the rows with the wanted number, numbered by index so that their ids differ and the
    // count is what decides.
    const auto rows = [&](int count) {
        return overviewWith([count](DashboardOverview& o) {
            o.work->rows.clear();
            for (int i = 0; i < count; ++i)
                o.work->rows.push_back(s::workRow(i));
        });
    };
    const auto computers = [&](int count) {
        return overviewWith([count](DashboardOverview& o) {
            o.computers.rows.clear();
            for (int i = 0; i < count; ++i)
                o.computers.rows.push_back(s::computer(i));
        });
    };
    const auto capacityWith = [](std::function<void(DashboardCapacityResponse&)> change) -> Spoil {
        return [change](ScriptedDashboard& a) {
            DashboardCapacityResponse c = s::capacity();
            change(c);
            a.capacityAnswers.always(c);
        };
    };
    const auto accounts = [&](int count) {
        return capacityWith([count](DashboardCapacityResponse& c) {
            c.accounts.clear();
            for (int i = 0; i < count; ++i)
                c.accounts.push_back(s::capacityAccount(i));
        });
    };
    // The revision is passed separately because whether it must be there or must be missing
    // depends on the kind of the row.
    const auto host = [](const QString& id, std::optional<qint64> revision) {
        return DashboardOverview::Work::Row::ExecutionHost{id, revision, QStringLiteral("Studio")};
    };
    const QString elsewhere = QStringLiteral("9A0B1C2D-3E4F-4C6D-8E7F-0F4C1D2E3A5B");
    // NaN compares false with both ends of a range, so a check written as two rejecting
    // comparisons would let it pass; its case makes sure it is refused.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    using Row = DashboardOverview::Work::Row;

    struct Case {
        const char* what;
        Spoil spoil;
        After after;
    };
    // Limits are tried at the last accepted value and at the next: 128 and 129 computers, 32 and
    // 33 rows, 256 and 257 accounts, revisions 1 to 1,000,000 with 0 and 1,000,001 outside. Both
    // ends of the sourceAt range are themselves refused, so 946,684,800,001 passes and
    // 946,684,800,000 does not. Text lengths count user-perceived characters: accented(80) is 160
    // UTF-16 units and still passes as a label of 80.
    const std::vector<Case> cases{
        {"well formed", [](ScriptedDashboard&) {}, After::published},
        // The overview itself.
        {"overview version 2", overviewWith([](auto& o) { o.schemaVersion = 2; }), After::dropped},
        {"spend version 2", overviewWith([](auto& o) { o.spend.schemaVersion = 2; }), After::dropped},
        {"currency usd", overviewWith([](auto& o) { o.spend.currency = QStringLiteral("usd"); }), After::dropped},
        {"currency EUR", overviewWith([](auto& o) { o.spend.currency = QStringLiteral("EUR"); }), After::dropped},
        {"spend partial", overviewWith([](auto& o) { o.spend.status = QStringLiteral("partial"); }), After::published},
        {"spend unavailable", overviewWith([](auto& o) { o.spend.status = QStringLiteral("unavailable"); }),
         After::published},
        {"spend status unknown", overviewWith([](auto& o) { o.spend.status = QStringLiteral("stale"); }),
         After::dropped},
        // The computers.
        {"128 computers", computers(128), After::published},
        {"129 computers", computers(129), After::dropped},
        {"revision 0", computerWith([](auto& c) { c.revision = 0; }), After::dropped},
        {"revision 1", computerWith([](auto& c) { c.revision = 1; }), After::published},
        {"revision 1,000,000", computerWith([](auto& c) { c.revision = 1'000'000; }), After::published},
        {"revision 1,000,001", computerWith([](auto& c) { c.revision = 1'000'001; }), After::dropped},
        {"label of 80", computerWith([](auto& c) { c.label = QString(80, u'L'); }), After::published},
        {"label of 81", computerWith([](auto& c) { c.label = QString(81, u'L'); }), After::dropped},
        {"label of 80 accented", computerWith([](auto& c) { c.label = accented(80); }), After::published},
        {"empty label", computerWith([](auto& c) { c.label.clear(); }), After::dropped},
        {"disposition reserved", computerWith([](auto& c) { c.disposition.kind = QStringLiteral("reserved"); }),
         After::published},
        {"disposition excluded", computerWith([](auto& c) { c.disposition.kind = QStringLiteral("excluded"); }),
         After::published},
        {"disposition retired", computerWith([](auto& c) { c.disposition.kind = QStringLiteral("retired"); }),
         After::dropped},
        {"computer id not a UUID", computerWith([](auto& c) { c.id = QStringLiteral("studio"); }), After::dropped},
        // The recent work.
        {"32 work rows", rows(32), After::published},
        {"33 work rows", rows(33), After::dropped},
        {"two rows of one id",
         overviewWith([](auto& o) { o.work->rows = {s::workRow(4), s::workRow(4)}; }), After::dropped},
        {"work partial", overviewWith([](auto& o) { o.work->status = QStringLiteral("partial"); }), After::published},
        {"work status unknown", overviewWith([](auto& o) { o.work->status = QStringLiteral("stale"); }),
         After::dropped},
        {"row id of 300", rowWith([](Row& r) { r.id = accented(300); }), After::published},
        {"row id of 301", rowWith([](Row& r) { r.id = accented(301); }), After::dropped},
        {"empty row id", rowWith([](Row& r) { r.id.clear(); }), After::dropped},
        {"status of 32", rowWith([](Row& r) { r.status = QString(32, u's'); }), After::published},
        {"status of 33", rowWith([](Row& r) { r.status = QString(33, u's'); }), After::dropped},
        {"kind unknown", rowWith([](Row& r) { r.kind = QStringLiteral("cloud-run"); }), After::dropped},
        {"sourceAt the start of 2000", rowWith([](Row& r) { r.sourceAt = 946'684'800'000.0; }), After::dropped},
        {"sourceAt just after", rowWith([](Row& r) { r.sourceAt = 946'684'800'001.0; }), After::published},
        {"sourceAt the last date", rowWith([](Row& r) { r.sourceAt = 8'640'000'000'000'000.0; }), After::dropped},
        {"sourceAt just before it", rowWith([](Row& r) { r.sourceAt = 8'639'999'999'999'999.0; }), After::published},
        {"sourceAt NaN", rowWith([nan](Row& r) { r.sourceAt = nan; }), After::dropped},
        {"sourceAt infinite", rowWith([infinity](Row& r) { r.sourceAt = infinity; }), After::dropped},
        {"empty taskId", rowWith([](Row& r) { r.taskId = QString(); }), After::dropped},
        {"taskId of 256", rowWith([](Row& r) { r.taskId = accented(256); }), After::published},
        {"taskId of 257", rowWith([](Row& r) { r.taskId = accented(257); }), After::dropped},
        {"empty projectId", rowWith([](Row& r) { r.projectId = QString(); }), After::published},
        {"api-run", rowWith([](Row& r) { r.kind = QStringLiteral("api-run"); }), After::published},
        {"api-run with current evidence",
         rowWith([](Row& r) {
             r.kind = QStringLiteral("api-run");
             // An api-run may claim neither current evidence nor a computer; this case tries the
             // first and the next one the second.
             r.evidenceCurrent = true;
         }),
         After::dropped},
        {"api-run on a computer",
         rowWith([&](Row& r) {
             r.kind = QStringLiteral("api-run");
             r.executionHost = host(s::hostId, std::nullopt);
         }),
         After::dropped},
        {"native-run on this computer",
         rowWith([&](Row& r) {
             // A native-run may name a computer only if it is the one that answered, and without a
             // revision; current evidence needs that computer to be named.
             r.executionHost = host(s::hostId, std::nullopt);
             r.evidenceCurrent = true;
         }),
         After::published},
        {"native-run on another computer",
         rowWith([&](Row& r) { r.executionHost = host(elsewhere, std::nullopt); }), After::dropped},
        {"native-run with a revision", rowWith([&](Row& r) { r.executionHost = host(s::hostId, 3); }),
         After::dropped},
        {"native-run current without a computer", rowWith([](Row& r) { r.evidenceCurrent = true; }), After::dropped},
        {"remote-diagnostic without a computer", rowWith([](Row& r) { r.kind = QStringLiteral("remote-diagnostic"); }),
         After::published},
        {"remote-diagnostic current without a computer",
         rowWith([](Row& r) {
             r.kind = QStringLiteral("remote-diagnostic");
             r.evidenceCurrent = true;
         }),
         After::dropped},
        {"remote-diagnostic with a revised computer",
         rowWith([&](Row& r) {
             r.kind = QStringLiteral("remote-diagnostic");
             // A remote-diagnostic may name another computer, but then a revision from 1 to
             // 1,000,000 has to come with it, the reverse of the native-run rule.
             r.executionHost = host(elsewhere, 1'000'000);
             r.evidenceCurrent = true;
         }),
         After::published},
        {"remote-diagnostic computer without a revision",
         rowWith([&](Row& r) {
             r.kind = QStringLiteral("remote-diagnostic");
             r.executionHost = host(elsewhere, std::nullopt);
         }),
         After::dropped},
        {"remote-diagnostic revision 0",
         rowWith([&](Row& r) {
             r.kind = QStringLiteral("remote-diagnostic");
             r.executionHost = host(elsewhere, 0);
         }),
         After::dropped},
        {"remote-diagnostic revision 1,000,001",
         rowWith([&](Row& r) {
             r.kind = QStringLiteral("remote-diagnostic");
             r.executionHost = host(elsewhere, 1'000'001);
         }),
         After::dropped},
        {"execution computer id not a UUID",
         rowWith([&](Row& r) {
             r.kind = QStringLiteral("remote-diagnostic");
             r.executionHost = host(QStringLiteral("studio"), 1);
         }),
         After::dropped},
        {"execution computer label of 81",
         rowWith([&](Row& r) {
             r.executionHost = host(s::hostId, std::nullopt);
             // The label limit of 80 holds for a row's computer as it does for the computers
             // themselves; the id and the missing revision are those of an accepted native-run.
             r.executionHost->label = QString(81, u'L');
         }),
         After::dropped},
        {"execution computer without a label",
         rowWith([&](Row& r) {
             r.executionHost = host(s::hostId, std::nullopt);
             r.executionHost->label.clear();
         }),
         After::dropped},
        // Capacity and Codex.
        {"capacity version 2", capacityWith([](auto& c) { c.schemaVersion = 2; }), After::dropped},
        {"256 accounts", accounts(256), After::published},
        {"257 accounts", accounts(257), After::dropped},
        {"codex version 2",
         [](ScriptedDashboard& a) {
             CodexAccountsResponse c = s::codex();
             c.protocolVersion = 2;
             a.codexAnswers.always(c);
         },
         After::dropped},
        {"codex of another computer", [&](ScriptedDashboard& a) { a.codexAnswers.always(s::codex(elsewhere)); },
         After::dropped},
        // The catalogue's own check is not a refusal of the reading, but it comes last.
        {"catalogue of another computer",
         [&](ScriptedDashboard& a) { a.providersAnswers.always(s::providers(elsewhere)); },
         After::kept},
        {"catalogue and codex of another computer",
         [&](ScriptedDashboard& a) {
             a.providersAnswers.always(s::providers(elsewhere));
             // Alone, the catalogue would keep the earlier reading and the codex answer would drop
             // it. Dropped wins, so the codex check has to come before the catalogue's.
             a.codexAnswers.always(s::codex(elsewhere));
         },
         After::dropped},
        {"catalogue of another computer, a bad overview",
         [&](ScriptedDashboard& a) {
             a.providersAnswers.always(s::providers(elsewhere));
             DashboardOverview o = s::overview();
             // A copy of the first row gives two rows of one id, which is enough to refuse the
             // overview, and again the refusal wins over the catalogue.
             o.work->rows.push_back(o.work->rows[0]);
             a.overviewAnswers.always(o);
         },
         After::dropped},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DashboardStore fresh(clock.wall(), clock.continuous());
        const auto api = test::wellAnswering();
        // The well-formed load gives every case an earlier reading; without one, kept and dropped
        // would look the same.
        load(fresh, api);
        ASSERT_TRUE(fresh.snapshot());
        const DashboardStore::Snapshot previous = *fresh.snapshot();
        c.spoil(*api);
        load(fresh, api);
        switch (c.after) {
        case After::published:
            ASSERT_TRUE(fresh.snapshot());
            EXPECT_EQ(fresh.snapshot()->disconnectedAt, std::nullopt);
            // The answer set with always, which the script gives when nothing is queued; in cases
            // that leave the overview alone it is the sample.
            EXPECT_EQ(fresh.snapshot()->overview, *api->overviewAnswers.otherwise);
            break;
        case After::dropped:
            EXPECT_FALSE(fresh.snapshot());
            EXPECT_EQ(fresh.message(), unverified);
            break;
        case After::kept:
            ASSERT_TRUE(fresh.snapshot());
            EXPECT_EQ(fresh.snapshot()->checkedAt, previous.checkedAt);
            EXPECT_EQ(fresh.snapshot()->disconnectedAt, wallNow());
            EXPECT_EQ(fresh.message(), stale);
            break;
        }
    }
}

TEST_F(DashboardReadingTest, ObserversHearEveryChangeOfWhatIsShown)
{
    int heard = 0;
    QObject::connect(&store, &DashboardStore::changed, [&] { ++heard; });
    const auto api = test::wellAnswering();
    api->hold(DashboardCall::overview);
    const auto loaded = start(api);
    clock.settle();
    ASSERT_TRUE(store.loading());
    // Checked as more than before, not as an exact number: how many signals a step takes is left
    // open, but a silent change is not.
    EXPECT_GT(heard, 0) << "the load began unheard";

    int before = heard;
    api->release(DashboardCall::overview);
    clock.settle();
    ASSERT_TRUE(loaded->done);
    ASSERT_FALSE(store.loading());
    EXPECT_GT(heard, before) << "the reading was published unheard";

    before = heard;
    // Set to stay, so the first load below keeps the reading under studio:1, and the second, under
    // studio:2, has nothing to keep.
    api->accessAnswers.always(DashboardFailure{DashboardReadError::unavailable});
    load(api);
    ASSERT_EQ(store.message(), stale);
    EXPECT_GT(heard, before) << "the stale reading was kept unheard";

    before = heard;
    load(api, QStringLiteral("studio:2"));
    ASSERT_FALSE(store.snapshot());
    EXPECT_GT(heard, before) << "the reading was dropped unheard";
}

TEST_F(DashboardReadingTest, TheScreensRegisterAsReadersAndTheLastOneOutIsTold)
{
    const QUuid today = QUuid::createUuid();
    const QUuid workPlace = QUuid::createUuid();
    store.addReader(today);
    store.addReader(workPlace);
    // Adding the same reader twice counts once: a single removal of today is enough, and workPlace
    // is then the last one out.
    store.addReader(today);
    EXPECT_FALSE(store.removeReader(today));
    EXPECT_TRUE(store.removeReader(workPlace));
}

} // namespace pelorin::dashboard_reading_test
