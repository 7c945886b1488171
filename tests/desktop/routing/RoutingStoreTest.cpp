/*
 * Drives a RoutingStore through reading, editing, saving, resetting, previewing and listing
 * decisions, and checks its state, its messages and the requests it sends. The fixture shares one
 * scripted computer between test and store: a test first sets an answer, a failure or a held call,
 * then starts the store's task, then looks at the store. Tasks with a ready answer go through run,
 * which demands that they have finished; held ones are started, released later and checked with
 * expectDone, which is how the tests put overlapping calls in a chosen order. Time comes from a
 * virtual clock that the test advances by hand. Two further groups check the sentences and field
 * titles shown to people.
 */
#include "client/core/async/VirtualClock.h"
#include "desktop/routing/RoutingStore.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/desktop/routing/FakeRoutingServing.h"
#include "tests/desktop/routing/RoutingSamples.h"
#include "tests/desktop/routing/UnreachableRouting.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace pelorin {

namespace {

using namespace std::chrono_literals;
using routing_test::FakeRoutingServing;
using routing_test::sampleDecision;
using routing_test::jsonObject;
using routing_test::sampleOverview;
using routing_test::samplePreview;
using Support = RoutingStore::Support;

// The virtual clock runs the main loop, which needs an application object.
class RoutingStoreApplication : public ::testing::Environment {
public:
    // QCoreApplication keeps references to argc and argv instead of copying them, so both are
    // members that live longer than the application object.
    void SetUp() override { app_ = std::make_unique<QCoreApplication>(argc_, argv_); }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    // Thirteen characters and the closing zero fill the 14 bytes exactly; a longer name needs a
    // larger array. It is an array because argv wants writable characters, which a string literal
    // does not give.
    char name_[14] = "routing-tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QCoreApplication> app_;
};

// The registration is a side effect of initialising this constant, so it happens before main runs
// the tests. GoogleTest takes ownership of the environment and deletes it; nothing here may do so.
[[maybe_unused]] const auto* const routingApplication =
    ::testing::AddGlobalTestEnvironment(new RoutingStoreApplication);

// Each call makes a new random id, so two calls give two different hosts. Tests that compare
// hosts, or need two stores of one computer, keep a single result and reuse it. The name "Studio"
// is what the expected sentences contain.
Host computer()
{
    return Host{QUuid::createUuid(), QStringLiteral("Studio"), QStringLiteral("https://192.0.2.1:7443")};
}

// Wraps an API error as the general failure type, which can also hold a TransportError, in the
// form that releasing a held call takes for a failure.
Unexpected<RoutingFailure> failed(RoutingAPIError error)
{
    return Unexpected<RoutingFailure>{std::move(error)};
}

// What a save refused by a conflict leaves in message(). It is longer than the sentence describe()
// gives for the same error, because it also says that nothing was saved.
const QString conflictMessage = QStringLiteral(
    "Routing changed on this computer after you opened it, so nothing was saved. Reload to see the current settings, "
    "then make your changes again.");

// One store of the computer "Studio" over a scripted computer, on a virtual clock, counting its
// announcements.
class RoutingStoreFixture : public ::testing::Test {
protected:
    RoutingStoreFixture()
    {
        // The store asks this function for the time, so advancing the virtual clock moves the
        // store's idea of now. The lambda reads the fixture's clock through this, which means the
        // clock has to outlive the store.
        store = std::make_unique<RoutingStore>(computer(), api, [this] {
            const auto since = clock.wall().now().time_since_epoch();
            return QDateTime::fromMSecsSinceEpoch(std::chrono::duration_cast<std::chrono::milliseconds>(since).count(),
                                                  Qt::UTC);
        });
        // Both counters are hooked up after construction and start at zero: supportChanges counts
        // calls of the support callback, announcements counts the changed signal. Tests compare
        // announcements before and after a step to show that the step was silent.
        store->setSupportChanged([this] { ++supportChanges; });
        QObject::connect(store.get(), &DeskStore::changed, [this] { ++announcements; });
    }

    template <class T>
    static void expectDone(const std::shared_ptr<test::Outcome<T>>& outcome)
    {
        // A failed ASSERT leaves this helper and not the test that called it, so the test carries
        // on with its next line after the failure is recorded.
        ASSERT_TRUE(outcome->done) << outcome->errorText();
        EXPECT_FALSE(outcome->error) << outcome->errorText();
    }

    // The task must have finished by the time started returns, so the answer has to be scripted
    // beforehand. A call whose answer is held would fail here; those tests keep the outcome and
    // pass it to expectDone after the release.
    void run(QCoro::Task<> task) { expectDone(test::started(std::move(task))); }

    // A store that read the sample overview at revision 6.
    void loaded(double revision = 6)
    {
        // The reading is taken because no edits are pending; with pending edits load(false) would
        // keep the old overview. A loop that calls this repeatedly must therefore save or discard
        // its edits first.
        api->overviews.answer(sampleOverview(revision));
        run(store->load(false));
        ASSERT_TRUE(store->overview());
        ASSERT_EQ(store->overview()->revision, revision);
    }

    // Members are destroyed in reverse order, so the store goes before the clock it reads. The
    // test and the store share api, which also keeps the scripted computer alive when a test
    // destroys the store early.
    VirtualClock clock;
    std::shared_ptr<FakeRoutingServing> api = std::make_shared<FakeRoutingServing>();
    std::unique_ptr<RoutingStore> store;
    int supportChanges = 0;
    int announcements = 0;
};

TEST(RoutingStoreTest, StartsEmptyWithoutReadingTheComputer)
{
    const Host host = computer();
    const auto api = std::make_shared<UnreachableRouting>();
    // With a fixed time the store's now() can be compared exactly.
    const QDateTime fixed = QDateTime::fromMSecsSinceEpoch(1775000000000, Qt::UTC);
    RoutingStore store(host, api, [fixed] { return fixed; });

    EXPECT_EQ(store.host(), host);
    EXPECT_EQ(store.api(), api);
    EXPECT_EQ(store.now(), fixed);
    EXPECT_EQ(store.support(), RoutingStore::Support::unknown);
    EXPECT_FALSE(store.overview());
    // A default-built draft is the state of having nothing to edit. The store returns to it when a
    // computer turns out to have no routing.
    EXPECT_EQ(store.draft(), RoutingDraft{});
    EXPECT_FALSE(store.loading() || store.saving() || store.conflict() || store.confirmingReset());
    EXPECT_FALSE(store.readMessage() || store.message() || store.savedNote());
    EXPECT_TRUE(store.fieldErrors().empty() && store.thresholdText().empty() && store.thresholdTextErrors().empty());
    EXPECT_EQ(store.previewClass(), JobClass::implementation);
    EXPECT_EQ(store.previewRisk(), Risk::medium);
    EXPECT_FALSE(store.previewUrgent() || store.previewing());
    EXPECT_FALSE(store.preview() || store.previewMessage());
    EXPECT_FALSE(store.decisions() || store.decisionsMessage());
    // The ticket exists from construction on, before any read has begun.
    EXPECT_FALSE(store.readTicket().isNull());
    EXPECT_FALSE(store.probedAt());
    EXPECT_FALSE(store.canEdit());
    EXPECT_EQ(store.pendingChanges(), 0);
}

TEST(RoutingStoreTest, DefaultClockIsTheCurrentTime)
{
    RoutingStore store(computer(), nullptr);
    // The store's reading is bracketed by two readings of the system clock. Equal values pass,
    // since all three can fall within the same millisecond.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const QDateTime read = store.now();
    EXPECT_GE(read, before);
    EXPECT_LE(read, QDateTime::currentDateTimeUtc());
}

TEST(RoutingStoreTest, SupportChangedFiresOnlyOnAChange)
{
    RoutingStore store(computer(), std::make_shared<UnreachableRouting>());
    // The construction-time callback does nothing.
    store.setSupport(RoutingStore::Support::unsupported);
    EXPECT_EQ(store.support(), RoutingStore::Support::unsupported);

    // Counting starts when the store is already unsupported. Setting that value again gives 0
    // calls, available gives 1, available again stays at 1, and unknown gives 2. The changed
    // signal is checked after the first real change and has fired once as well.
    int calls = 0;
    int announcements = 0;
    store.setSupportChanged([&] { ++calls; });
    QObject::connect(&store, &DeskStore::changed, [&] { ++announcements; });
    store.setSupport(RoutingStore::Support::unsupported);
    EXPECT_EQ(calls, 0);
    store.setSupport(RoutingStore::Support::available);
    store.setSupport(RoutingStore::Support::available);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(announcements, 1);
    store.setSupport(RoutingStore::Support::unknown);
    EXPECT_EQ(calls, 2);
}

TEST(RoutingStoreTest, TwoStoresOfOneComputerHaveTheirOwnReadTicket)
{
    // Both stores get the same host with the same id, so the difference in tickets comes from the
    // store itself and not from the computer it belongs to.
    const Host host = computer();
    RoutingStore first(host, nullptr);
    RoutingStore second(host, nullptr);
    EXPECT_NE(first.readTicket(), second.readTicket());
}

TEST(RoutingStoreTest, AStoreWithoutAClientSaysItCannotReadRouting)
{
    // A null client is a valid way to build a store. The load then ends without a read: loading is
    // off again, support stays unknown because nothing was learned, and the message is the one
    // describe gives for unavailable.
    RoutingStore store(computer(), nullptr);
    test::started(store.load(false));
    EXPECT_FALSE(store.loading());
    EXPECT_EQ(store.support(), Support::unknown);
    EXPECT_EQ(store.readMessage(), store.describe(RoutingAPIError::unavailable()));
}

// ---- reading -------------------------------------------------------------------------------------

TEST_F(RoutingStoreFixture, ProbeAsksAnOlderServiceAgainOnlyAfterTenMinutes)
{
    // The wait starts at the read that found no support, and its end is inclusive: 599 seconds
    // after it the probe stays quiet, at 600 it reads.
    api->overviews.fail(RoutingAPIError::notSupported());
    run(store->probeIfDue());
    EXPECT_EQ(api->overviews.calls(), 1);
    EXPECT_EQ(store->support(), Support::unsupported);
    // The virtual clock stood still during the read, so the recorded time equals now exactly.
    EXPECT_EQ(store->probedAt(), store->now());

    clock.advance(599s);
    run(store->probeIfDue());
    EXPECT_EQ(api->overviews.calls(), 1);

    // One more second makes 600. This second failure records a new probe time, which moves the
    // next read to 1200 seconds after the first.
    clock.advance(1s);
    api->overviews.fail(RoutingAPIError::notSupported());
    run(store->probeIfDue());
    EXPECT_EQ(api->overviews.calls(), 2);

    // The next ten minutes count from this read.
    clock.advance(599s);
    run(store->probeIfDue());
    EXPECT_EQ(api->overviews.calls(), 2);
    clock.advance(1s);
    api->overviews.answer(sampleOverview());
    run(store->probeIfDue());
    EXPECT_EQ(api->overviews.calls(), 3);
    EXPECT_EQ(store->support(), Support::available);

    // Once available, the probe never reads again.
    clock.advance(3600s);
    run(store->probeIfDue());
    EXPECT_EQ(api->overviews.calls(), 3);
}

TEST_F(RoutingStoreFixture, ProbeReadsOnEveryCallWhileReadsKeepFailing)
{
    // Nothing is scripted, so these reads fail as unavailable and support stays unknown. The
    // ten-minute wait belongs to unsupported alone, which is why the second call reads at once
    // with no time passed.
    run(store->probeIfDue());
    run(store->probeIfDue());
    EXPECT_EQ(api->overviews.calls(), 2);
    EXPECT_EQ(store->support(), Support::unknown);

    // A token cancelled beforehand stops the probe before it reaches the computer, so the count
    // stays at 2.
    CancellationSource cancelled;
    cancelled.cancel();
    run(store->probeIfDue(cancelled.token()));
    EXPECT_EQ(api->overviews.calls(), 2);

    // Told unsupported without ever reading: the first probe reads.
    RoutingStore told(computer(), api);
    // setSupport records no probe time, so there is nothing to count ten minutes from and the wait
    // does not apply.
    told.setSupport(Support::unsupported);
    run(told.probeIfDue());
    EXPECT_EQ(api->overviews.calls(), 3);
}

TEST_F(RoutingStoreFixture, SupportChangesAreAnnouncedOncePerChange)
{
    // Both helpers go through load, which has no waiting time: the available reading right after
    // an unsupported one is fetched at once, where probeIfDue would have stayed quiet.
    const auto notSupported = [this] {
        api->overviews.fail(RoutingAPIError::notSupported());
        run(store->load(false));
    };
    const auto available = [this] {
        api->overviews.answer(sampleOverview());
        run(store->load(false));
    };

    run(store->load(false));  // unavailable: stays unknown
    // The count follows the transitions and not the reads. Unknown to unknown gives 0, available
    // twice gives 1, unsupported twice gives 2, and available again gives 3.
    EXPECT_EQ(supportChanges, 0);
    available();
    available();
    EXPECT_EQ(supportChanges, 1);
    notSupported();
    notSupported();
    EXPECT_EQ(supportChanges, 2);
    EXPECT_EQ(store->support(), Support::unsupported);
    available();
    EXPECT_EQ(supportChanges, 3);
    EXPECT_EQ(store->support(), Support::available);
}

TEST_F(RoutingStoreFixture, AComputerWithoutRoutingLeavesNothingToEdit)
{
    loaded();
    // Sets up everything that has to disappear later: a typed text with its error and, through the
    // malformed answer below, a read message.
    store->setThresholdText(RoutingThreshold::maxPerSeat, QStringLiteral("x"));
    api->overviews.fail(RoutingAPIError::malformed());
    run(store->load(false));
    ASSERT_TRUE(store->readMessage());

    // This is a read that does not ask to discard, yet it clears the overview, the draft and the
    // typed texts. Without routing on the computer there is nothing the edits could be saved to.
    // The old read message goes too, since the answer was understood.
    api->overviews.fail(RoutingAPIError::notSupported());
    run(store->load(false));
    EXPECT_EQ(store->support(), Support::unsupported);
    EXPECT_FALSE(store->overview());
    EXPECT_EQ(store->draft(), RoutingDraft{});
    EXPECT_FALSE(store->readMessage());
    EXPECT_TRUE(store->thresholdText().empty() && store->thresholdTextErrors().empty());
    EXPECT_FALSE(store->loading());
}

TEST_F(RoutingStoreFixture, AFailedReadKeepsWhatWasRead)
{
    loaded();
    const RoutingDraft draft = store->draft();
    // The read asks to discard, but discarding takes effect with a successful answer. On a failure
    // the overview, the draft and the support state stay, and the read message is the only news.
    api->overviews.fail(TransportError{UrlError{UrlErrorCode::timedOut}});
    run(store->load(true));
    EXPECT_EQ(store->readMessage(), QStringLiteral("Studio took too long to answer. Try again."));
    EXPECT_EQ(store->overview(), sampleOverview());
    EXPECT_EQ(store->draft(), draft);
    EXPECT_EQ(store->support(), Support::available);
    EXPECT_FALSE(store->loading());
}

TEST_F(RoutingStoreFixture, EditsSurviveAReadThatDoesNotDiscardThem)
{
    loaded();
    // Two changes against the sample: this cell goes from medium to ultra, and the typed " 4 "
    // counts as 4 in place of 3.
    store->setEffort(JobClass::review, Risk::low, EffortCell::ultra);
    store->setThresholdText(RoutingThreshold::maxPerSeat, QStringLiteral(" 4 "));
    api->overviews.fail(RoutingAPIError::malformed());
    run(store->load(false));
    ASSERT_TRUE(store->readMessage());
    const RoutingDraft draft = store->draft();
    const auto typed = store->thresholdText();

    // The answer is revision 8, but with edits pending the store stays at 6. Overview and draft
    // have to move together: a save sends the overview's etag and revision, and taking 8 here
    // would present edits made on 6 as edits of 8. What the answer says about the connection is
    // still used, so the read message clears and support is available.
    api->overviews.answer(sampleOverview(8));
    run(store->load(false));
    EXPECT_EQ(store->overview()->revision, 6);
    EXPECT_EQ(store->draft(), draft);
    EXPECT_EQ(store->thresholdText(), typed);
    EXPECT_EQ(store->pendingChanges(), 2);
    EXPECT_FALSE(store->readMessage());
    EXPECT_EQ(store->support(), Support::available);

    // Without pending changes the newer reading is taken.
    store->discardEdits();
    api->overviews.answer(sampleOverview(8));
    run(store->load(false));
    EXPECT_EQ(store->overview()->revision, 8);

    // A discarding read replaces the edits.
    store->setEffort(JobClass::review, Risk::low, EffortCell::ultra);
    api->overviews.answer(sampleOverview(9));
    run(store->load(true));
    EXPECT_EQ(store->overview()->revision, 9);
    EXPECT_EQ(store->pendingChanges(), 0);
}

TEST_F(RoutingStoreFixture, AnOlderReadNeverReplacesANewerOne)
{
    // Held calls are handed out in the order the reads begin, so the first load waits on older and
    // the second on newer.
    const auto older = api->overviews.hold();
    const auto newer = api->overviews.hold();
    const auto first = test::started(store->load(false));
    const auto second = test::started(store->load(false));
    EXPECT_TRUE(store->loading());

    // The newest read settles the loading state even though the older one is still waiting.
    newer->release(sampleOverview(9));
    EXPECT_FALSE(store->loading());
    const int announced = announcements;
    // What counts is which read began last, not which answers last. The late answer is dropped
    // whole: the overview stays at 9 and not even a changed signal goes out.
    older->release(sampleOverview(4));
    expectDone(first);
    expectDone(second);
    EXPECT_EQ(store->overview()->revision, 9);
    EXPECT_EQ(announcements, announced);
}

TEST_F(RoutingStoreFixture, AReadBegunBeforeASaveChangesNothing)
{
    loaded();
    store->setEffort(JobClass::implementation, Risk::high, EffortCell::xhigh);
    // This read is still waiting when the save below starts and finishes.
    const auto read = api->overviews.hold();
    const auto reading = test::started(store->load(false));
    EXPECT_TRUE(store->loading());

    api->saves.answer(sampleOverview(7));
    run(store->save());
    EXPECT_FALSE(store->loading());  // the save took the read over
    EXPECT_EQ(store->overview()->revision, 7);

    const int announced = announcements;
    const RoutingDraft draft = store->draft();
    // By now no edits are pending, so the rule that protects edits would let this reading in. It
    // is dropped because the save came after the read began; otherwise the screen would fall back
    // from revision 7 to 5.
    read->release(sampleOverview(5));
    expectDone(reading);
    EXPECT_EQ(store->overview()->revision, 7);
    EXPECT_EQ(store->draft(), draft);
    EXPECT_FALSE(store->loading());
    EXPECT_EQ(announcements, announced);
}

TEST_F(RoutingStoreFixture, AReadAnsweringWhileASaveRunsChangesNothing)
{
    loaded();
    store->setEffort(JobClass::implementation, Risk::high, EffortCell::xhigh);
    const auto read = api->overviews.hold();
    // A discarding read, so if its answer were taken during the save it would wipe the very edit
    // being saved.
    const auto reading = test::started(store->load(true));
    const auto saved = api->saves.hold();
    const auto saving = test::started(store->save());
    ASSERT_TRUE(store->saving());

    // The answer is dropped but still ends the loading state. The overview stays at 6 and the one
    // pending change is kept until the save is answered.
    read->release(sampleOverview(5));
    expectDone(reading);
    EXPECT_TRUE(store->saving());
    EXPECT_FALSE(store->loading());
    EXPECT_EQ(store->overview()->revision, 6);
    EXPECT_EQ(store->pendingChanges(), 1);

    // While saving, reads, discarding, editing and a second save do nothing.
    run(store->load(true));
    store->discardEdits();
    store->setEffort(JobClass::hard, Risk::low, EffortCell::low);
    run(store->save());
    run(store->reset());
    // The two reads are the one in loaded() and the held one. The ignored load, save and reset
    // added no calls, and the ignored edit left the count of changes at 1.
    EXPECT_EQ(api->overviews.calls(), 2);
    EXPECT_EQ(api->saves.calls(), 1);
    EXPECT_EQ(api->resets.calls(), 0);
    EXPECT_EQ(store->pendingChanges(), 1);

    saved->release(sampleOverview(7));
    expectDone(saving);
    EXPECT_FALSE(store->saving());
    EXPECT_EQ(store->overview()->revision, 7);
}

// ---- saving --------------------------------------------------------------------------------------

TEST_F(RoutingStoreFixture, ASaveSendsOnlyTheChangesWithTheReadEtagAndRevision)
{
    RoutingOverview read = sampleOverview(6);
    read.effective.revision = 3;  // the policy's own revision is not the one sent
    api->overviews.answer(read);
    run(store->load(false));
    // The sample has high here and 3 for the threshold below, so both edits differ from what was
    // read and both belong in the patch.
    store->setEffort(JobClass::implementation, Risk::high, EffortCell::xhigh);
    store->setThreshold(RoutingThreshold::maxPerSeat, 4);
    EXPECT_EQ(store->pendingChanges(), 2);

    api->saves.answer(sampleOverview(7));
    run(store->save());
    ASSERT_EQ(api->saves.calls(), 1);
    const RoutingSaveRequest& sent = api->saves.sent.front();
    EXPECT_EQ(sent.etag, read.etag);
    EXPECT_EQ(sent.revision, 6);
    // The patch nests by section and names just the changed cells. Sending whole rows would write
    // back values the user never touched.
    EXPECT_EQ(sent.patch,
              jsonObject(R"({"effort":{"implementation":{"high":"xhigh"}},"thresholds":{"maxPerSeat":4}})"));
    // With no lane changed the map is absent, which is different from an empty map.
    EXPECT_FALSE(sent.laneEnabled);

    EXPECT_EQ(store->savedNote(), QStringLiteral("Saved. Routing is at revision 7."));
    // The overview in the answer becomes the new base. The scripted one does not contain the two
    // edits, and there are still no pending changes, so the draft is rebuilt from the answer and
    // not kept from what was typed.
    EXPECT_EQ(store->overview(), sampleOverview(7));
    EXPECT_EQ(store->pendingChanges(), 0);
    EXPECT_FALSE(store->saving());
}

TEST_F(RoutingStoreFixture, ALaneOnlySaveSendsAnEmptyPatchAndTheLaneMap)
{
    loaded();
    store->setLane(QStringLiteral("team_alpha-two"), true);
    store->setLane(QStringLiteral("zorevu"), true);  // as reported: not a change
    api->saves.answer(sampleOverview(7));
    run(store->save());
    ASSERT_EQ(api->saves.calls(), 1);
    const RoutingSaveRequest& sent = api->saves.sent.front();
    // The patch is still sent as an empty object, because the save goes ahead for the lane alone.
    // The map lists the lane whose switch moved and leaves out the one set to its reported state.
    EXPECT_EQ(sent.patch, QJsonObject());
    EXPECT_EQ(sent.laneEnabled, (std::map<QString, bool>{{QStringLiteral("team_alpha-two"), true}}));
}

TEST_F(RoutingStoreFixture, NothingIsSentWithoutASavableChange)
{
    struct Case {
        const char* name;
        std::function<void(RoutingStore&)> prepare;
    };
    // Each case is a different reason to hold a save back. The second returns the cell to high,
    // the sample's value, so comparing with the overview finds no change. The third has a good
    // effort edit beside a text that is not a number, and that one error holds back the whole
    // save. In the fourth the lane is not in the overview, so the switch is ignored.
    const std::vector<Case> cases{
        {"no change", [](RoutingStore&) {}},
        {"a change set back",
         [](RoutingStore& store) {
             store.setEffort(JobClass::hard, Risk::low, EffortCell::ultra);
             store.setEffort(JobClass::hard, Risk::low, EffortCell::high);
         }},
        {"a typed text that is not a number",
         [](RoutingStore& store) {
             store.setEffort(JobClass::hard, Risk::low, EffortCell::ultra);
             store.setThresholdText(RoutingThreshold::staleProbeHours, QStringLiteral("soon"));
         }},
        {"a lane the computer does not list",
         [](RoutingStore& store) { store.setLane(QStringLiteral("retired"), true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        loaded();
        c.prepare(*store);
        run(store->save());
        EXPECT_EQ(api->saves.calls(), 0);
        EXPECT_FALSE(store->saving());
        // Needed before the next round: loaded() reads without discarding, and edits left over
        // from this case would stay in the draft.
        store->discardEdits();
    }

    // A store that has read nothing has no etag or revision to send, so its save ends without a
    // call.
    RoutingStore empty(computer(), api);
    run(empty.save());
    EXPECT_EQ(api->saves.calls(), 0);
}

TEST_F(RoutingStoreFixture, AConflictStopsEditingUntilADiscardingReload)
{
    loaded();
    store->setEffort(JobClass::ui, Risk::high, EffortCell::max);
    // The computer reports that it has moved on to revision 8 while the edits were based on 6.
    api->saves.fail(RoutingAPIError::conflict(8));
    run(store->save());
    EXPECT_TRUE(store->conflict());
    EXPECT_EQ(store->message(), conflictMessage);
    EXPECT_FALSE(store->canEdit());
    EXPECT_EQ(store->effort(JobClass::ui, Risk::high), EffortCell::max);  // the draft stays

    // These four calls cover each way of editing, and all are ignored during the conflict. The
    // pending count stays at 1, the cell changed before the save, and the save below sends
    // nothing.
    store->setEffort(JobClass::ui, Risk::low, EffortCell::max);
    store->setThreshold(RoutingThreshold::maxPerSeat, 9);
    store->setThresholdText(RoutingThreshold::maxPerSeat, QStringLiteral("9"));
    store->setLane(QStringLiteral("zorevu"), false);
    EXPECT_EQ(store->pendingChanges(), 1);
    run(store->save());
    EXPECT_EQ(api->saves.calls(), 1);

    // Discarding puts the draft back but keeps the conflict.
    store->discardEdits();
    EXPECT_EQ(store->pendingChanges(), 0);
    EXPECT_TRUE(store->conflict());
    EXPECT_FALSE(store->message());

    // No edits are pending any more, but a plain read still does not lift the conflict; it takes
    // the explicit load(true) further down.
    api->overviews.answer(sampleOverview(8));
    run(store->load(false));
    EXPECT_TRUE(store->conflict());

    api->overviews.answer(sampleOverview(8));
    run(store->load(true));
    EXPECT_FALSE(store->conflict());
    EXPECT_TRUE(store->canEdit());
    // Shows that editing really works again: the cell goes from low to max and counts as one
    // change.
    store->setEffort(JobClass::ui, Risk::low, EffortCell::max);
    EXPECT_EQ(store->pendingChanges(), 1);
}

TEST_F(RoutingStoreFixture, AResetEndsAConflict)
{
    loaded();
    store->setEffort(JobClass::ui, Risk::high, EffortCell::max);
    // A conflict may come without the computer's current revision; the store treats it the same
    // way.
    api->saves.fail(RoutingAPIError::conflict(std::nullopt));
    run(store->save());
    ASSERT_TRUE(store->conflict());

    store->setConfirmingReset(true);
    // Save is blocked during a conflict, but reset is not. It replaces the settings as a whole, so
    // edits based on an old reading cannot get into it. Its answer becomes the new base, as with a
    // save, and ends the conflict, the confirmation and the message together.
    api->resets.answer(sampleOverview(9));
    run(store->reset());
    EXPECT_EQ(api->resets.calls(), 1);
    EXPECT_FALSE(store->conflict());
    EXPECT_FALSE(store->confirmingReset());
    EXPECT_FALSE(store->message());
    EXPECT_EQ(store->savedNote(), QStringLiteral("Routing is back to the defaults. Workers were left as they were."));
    EXPECT_EQ(store->overview()->revision, 9);
    EXPECT_EQ(store->pendingChanges(), 0);
    EXPECT_TRUE(store->canEdit());
}

TEST_F(RoutingStoreFixture, AResetIsNotHeldBackByTypedTextErrors)
{
    loaded();
    // The same text error would hold back a save. A reset sends none of the typed values, so it
    // goes ahead and then clears the texts with their errors.
    store->setThresholdText(RoutingThreshold::fiveHourFloorPct, QStringLiteral("lots"));
    api->resets.answer(sampleOverview(9));
    run(store->reset());
    EXPECT_EQ(api->resets.calls(), 1);
    EXPECT_TRUE(store->thresholdTextErrors().empty());
    EXPECT_TRUE(store->thresholdText().empty());
}

TEST_F(RoutingStoreFixture, ResetClearsTheConfirmationEvenWithoutAnOverview)
{
    // The confirmation is taken back before the store checks whether it has anything to reset, so
    // the question does not stay open when no call can be made.
    store->setConfirmingReset(true);
    EXPECT_TRUE(store->confirmingReset());
    run(store->reset());
    EXPECT_FALSE(store->confirmingReset());
    EXPECT_EQ(api->resets.calls(), 0);
    EXPECT_FALSE(store->saving());
}

TEST_F(RoutingStoreFixture, ARefusedSaveKeepsTheDraftAndSaysWhy)
{
    struct Case {
        const char* name;
        RoutingFailure failure;
        QString message;
        std::map<QString, QString> fieldErrors;
    };
    // An invalid field is the one failure here that fills fieldErrors. The entry is keyed by the
    // computer's field path and holds the bare reason, while the message adds the field's title
    // and a full stop. The busy case has status 409 but is no conflict, so editing and saving stay
    // possible.
    const std::vector<Case> cases{
        {"a refused field", RoutingAPIError::invalidField(QStringLiteral("thresholds.maxPerSeat"),
                                                          QStringLiteral("must be at most 20")),
         QStringLiteral("Nothing was saved. Tasks per Zorevu account: must be at most 20."),
         {{QStringLiteral("thresholds.maxPerSeat"), QStringLiteral("must be at most 20")}}},
        {"a busy computer", RoutingAPIError::refused(409, QStringLiteral("routing_busy"), QStringLiteral("busy")),
         QStringLiteral("Another routing change was being saved on Studio. Try again in a moment."),
         {}},
        {"a paired device", RoutingAPIError::refused(403, QStringLiteral("owner_connection_required"), std::nullopt),
         QStringLiteral("Only the owner connection of Studio can change routing. This computer is connected to it "
                        "as a paired device."),
         {}},
        {"an unreachable computer", TransportError{UrlError{UrlErrorCode::cannotConnectToHost}},
         QStringLiteral("Can\u2019t reach Studio. Check that it\u2019s on and connected."),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // From the second case on, the store holds revision 7 from the save before, and this
        // reading takes it back to 6. The store does not compare revision numbers when it takes a
        // reading; the order in which calls began decides.
        loaded();
        // The store accepts 40 although the typed-text hint speaks of 1 to 20. Judging the range
        // is left to the computer, whose refusal is the first case.
        store->setThreshold(RoutingThreshold::maxPerSeat, 40);
        const RoutingDraft draft = store->draft();
        api->saves.fail(c.failure);
        run(store->save());
        EXPECT_EQ(store->message(), c.message);
        EXPECT_EQ(store->fieldErrors(), c.fieldErrors);
        EXPECT_EQ(store->draft(), draft);
        EXPECT_FALSE(store->saving());
        EXPECT_FALSE(store->conflict());
        EXPECT_FALSE(store->savedNote());

        // Saving again sends the same etag and revision.
        api->saves.answer(sampleOverview(7));
        run(store->save());
        // The refused save and the repeated one. They are equal because a refusal changes neither
        // the draft nor the overview from which the request is built. The size is asserted first
        // so that indexing stays within the list.
        ASSERT_EQ(api->saves.sent.size(), 2u);
        EXPECT_EQ(api->saves.sent[0], api->saves.sent[1]);
        EXPECT_FALSE(store->message());
        EXPECT_TRUE(store->fieldErrors().empty());
        // Each case counts two requests from an empty list, so the list is emptied here.
        api->saves.sent.clear();
    }
}

TEST_F(RoutingStoreFixture, EditingClearsTheStaleErrorOfItsFieldAndTheSavedNote)
{
    loaded();
    // The sample reads unknown in this cell. Replacing an unknown level with a known one is a
    // normal edit; choosing unknown is not.
    store->setEffort(JobClass::longContext, Risk::high, EffortCell::high);
    store->setThreshold(RoutingThreshold::maxPerSeat, 40);
    store->setLane(QStringLiteral("team_alpha-two"), true);
    // Field paths as the computer writes them. The job class is spelled long-context there, and
    // the store has to match that spelling to the cell being edited.
    const std::vector<QString> fields{QStringLiteral("effort.long-context.high"),
                                      QStringLiteral("thresholds.maxPerSeat"),
                                      QStringLiteral("laneEnabled.team_alpha-two")};
    for (const QString& field : fields) {
        api->saves.fail(RoutingAPIError::invalidField(field, QStringLiteral("no")));
        run(store->save());
    }
    // Each refusal replaces the field errors of the one before.
    EXPECT_EQ(store->fieldErrors().size(), 1u);

    api->saves.fail(RoutingAPIError::invalidField(fields[0], QStringLiteral("no")));
    run(store->save());
    // Editing the refused cell drops its error at once, without waiting for the next save. The two
    // blocks below show the same for a threshold, here through typed text, and for a lane.
    store->setEffort(JobClass::longContext, Risk::high, EffortCell::xhigh);
    EXPECT_TRUE(store->fieldErrors().empty());

    api->saves.fail(RoutingAPIError::invalidField(fields[1], QStringLiteral("no")));
    run(store->save());
    store->setThresholdText(RoutingThreshold::maxPerSeat, QStringLiteral("5"));
    EXPECT_TRUE(store->fieldErrors().empty());

    api->saves.fail(RoutingAPIError::invalidField(fields[2], QStringLiteral("no")));
    run(store->save());
    store->setLane(QStringLiteral("team_alpha-two"), false);
    EXPECT_TRUE(store->fieldErrors().empty());

    api->saves.answer(sampleOverview(7));
    // The lane was just set back to false, so this makes it a change once more before the save.
    store->setLane(QStringLiteral("team_alpha-two"), true);
    run(store->save());
    ASSERT_TRUE(store->savedNote());
    // The note speaks of settings as they were saved, so the first edit afterwards, here 6 to 1.5,
    // removes it.
    store->setThreshold(RoutingThreshold::staleProbeHours, 1.5);
    EXPECT_FALSE(store->savedNote());
}

TEST_F(RoutingStoreFixture, EditsThatDoNothing)
{
    loaded();
    const int announced = announcements;
    // Four edits the store refuses: a level it cannot name, two numbers that JSON cannot carry,
    // and a lane the overview does not list. None touches the draft and none sends a changed
    // signal. NaN would be a trap in the draft, as it never equals itself and would look like a
    // change for good.
    store->setEffort(JobClass::hard, Risk::low, EffortCell::unknown);
    store->setThreshold(RoutingThreshold::maxPerSeat, std::numeric_limits<double>::infinity());
    store->setThreshold(RoutingThreshold::maxPerSeat, std::nan(""));
    store->setLane(QStringLiteral("retired"), false);
    // A draft built straight from an overview is the state with no edits, so equality here means
    // nothing was stored.
    EXPECT_EQ(store->draft(), RoutingDraft(sampleOverview()));
    EXPECT_EQ(announcements, announced);

    // Without an overview there is no base to edit, so all of these calls leave the empty draft
    // and the typed texts as they are.
    RoutingStore empty(computer(), api);
    empty.setEffort(JobClass::hard, Risk::low, EffortCell::low);
    empty.setThreshold(RoutingThreshold::maxPerSeat, 4);
    empty.setThresholdText(RoutingThreshold::maxPerSeat, QStringLiteral("4"));
    empty.discardEdits();
    EXPECT_EQ(empty.draft(), RoutingDraft{});
    EXPECT_TRUE(empty.thresholdText().empty());
}

TEST_F(RoutingStoreFixture, TypedThresholdTextsAndTheirErrors)
{
    loaded();
    const RoutingThreshold t = RoutingThreshold::maxPerSeat;
    // A text that is no number is kept as typed and shown back to the user, with an error beside
    // it, while the draft holds on to its last good number, 3.
    store->setThresholdText(t, QStringLiteral("abc"));
    EXPECT_EQ(store->thresholdTextErrors().at(t), QStringLiteral("Enter a number from 1 to 20 tasks."));
    EXPECT_EQ(store->threshold(t), 3);  // the draft keeps its number
    EXPECT_EQ(store->thresholdFieldText(t), QStringLiteral("abc"));

    // Spaces around the number are ignored and a comma works as the decimal sign, so this reads as
    // 12.5. The field still shows exactly what was typed, so the text does not change under the
    // user's cursor.
    store->setThresholdText(t, QStringLiteral(" 12,5 "));
    EXPECT_FALSE(store->thresholdTextErrors().contains(t));
    EXPECT_EQ(store->threshold(t), 12.5);
    EXPECT_EQ(store->thresholdFieldText(t), QStringLiteral(" 12,5 "));

    store->setThresholdText(t, QStringLiteral("x"));
    // Setting the number directly replaces whatever was typed, error included, and the field text
    // is then made from the number: 2 shows as "2".
    store->setThreshold(t, 2);
    EXPECT_FALSE(store->thresholdText().contains(t));
    EXPECT_FALSE(store->thresholdTextErrors().contains(t));
    EXPECT_EQ(store->thresholdFieldText(t), QStringLiteral("2"));
    EXPECT_TRUE(store->thresholdIsDefault(t));  // the defaults hold 2

    store->setThresholdText(RoutingThreshold::staleProbeHours, QStringLiteral("bad"));
    store->discardEdits();
    EXPECT_TRUE(store->thresholdText().empty() && store->thresholdTextErrors().empty());
    // With the typed text gone and the draft back at the policy, the field shows the sample's 3.
    EXPECT_EQ(store->thresholdFieldText(t), QStringLiteral("3"));
}

TEST_F(RoutingStoreFixture, TheScreensReadTheDraftOverThePolicy)
{
    // Without an overview nothing is known.
    EXPECT_EQ(store->effort(JobClass::hard, Risk::low), EffortCell::unknown);
    // Before the first read the answers are neutral ones: no cell differs from a default and each
    // threshold counts as default, so nothing gets marked. threshold() is empty while the field
    // text falls back to "0".
    EXPECT_FALSE(store->effortDiffersFromDefault(JobClass::implementation, Risk::high));
    EXPECT_FALSE(store->threshold(RoutingThreshold::maxPerSeat));
    EXPECT_EQ(store->thresholdFieldText(RoutingThreshold::maxPerSeat), QStringLiteral("0"));
    EXPECT_TRUE(store->thresholdIsDefault(RoutingThreshold::maxPerSeat));
    // The lane comes from outside the store, so with no draft entry for its id laneEnabled returns
    // the lane's own switch, false.
    const RoutingLaneOverview lane = routing_test::sampleLane(QStringLiteral("team_alpha-two"), {}, false);
    EXPECT_FALSE(store->laneEnabled(lane));

    loaded();
    EXPECT_EQ(store->effort(JobClass::hard, Risk::high), EffortCell::max);
    EXPECT_EQ(store->effort(JobClass::unknown, Risk::high), EffortCell::unknown);
    // Implementation at high risk is high in the policy and xhigh in the defaults. For an unknown
    // job class there is no cell on either side, so it counts as not different.
    EXPECT_TRUE(store->effortDiffersFromDefault(JobClass::implementation, Risk::high));
    EXPECT_FALSE(store->effortDiffersFromDefault(JobClass::hard, Risk::high));
    EXPECT_FALSE(store->effortDiffersFromDefault(JobClass::unknown, Risk::high));
    // The policy has 3 tasks per account and the defaults 2, while the probe hours are 6 in both.
    EXPECT_FALSE(store->thresholdIsDefault(RoutingThreshold::maxPerSeat));
    EXPECT_TRUE(store->thresholdIsDefault(RoutingThreshold::staleProbeHours));
    EXPECT_EQ(store->thresholdFieldText(RoutingThreshold::staleProbeHours), QStringLiteral("6"));

    store->setEffort(JobClass::implementation, Risk::high, EffortCell::xhigh);
    store->setLane(QStringLiteral("team_alpha-two"), true);
    EXPECT_EQ(store->effort(JobClass::implementation, Risk::high), EffortCell::xhigh);
    // Two comparisons with different bases: this one sets the draft against the defaults and finds
    // them equal, while pendingChanges sets it against the policy that was read and counts the
    // same cell as a change.
    EXPECT_FALSE(store->effortDiffersFromDefault(JobClass::implementation, Risk::high));
    // The lane value passed in still says false; the draft's entry for its id wins.
    EXPECT_TRUE(store->laneEnabled(lane));
    EXPECT_EQ(store->pendingChanges(), 2);
}

TEST_F(RoutingStoreFixture, AStoreGoneWhileACallWaitsIsLeftAlone)
{
    loaded();
    store->setEffort(JobClass::hard, Risk::low, EffortCell::low);
    // One held call of each kind except reset, so that four tasks are suspended inside the store
    // when it is destroyed.
    const auto read = api->overviews.hold();
    const auto saved = api->saves.hold();
    const auto decisions = api->decisionReads.hold();
    const auto preview = api->previews.hold();
    const auto reading = test::started(store->load(true));
    const auto previewing = test::started(store->runPreview());
    const auto listing = test::started(store->loadDecisions());
    store->discardEdits();
    // A save needs a pending change to get as far as its call; this cell goes from the sample's
    // high to low.
    store->setEffort(JobClass::hard, Risk::low, EffortCell::low);
    const auto saving = test::started(store->save());
    // This is the reset of the unique_ptr, which destroys the store, and not the store's own reset
    // to the defaults.
    store.reset();

    // Each release resumes a task whose store is gone. The task has to notice that before touching
    // any member, and then end normally, which the four expectDone calls check. The scripted
    // computer is still alive because the fixture holds it as well.
    read->release(sampleOverview(9));
    saved->release(sampleOverview(9));
    decisions->release(std::vector<RoutingDecisionRow>{});
    preview->release(samplePreview());
    expectDone(reading);
    expectDone(saving);
    expectDone(listing);
    expectDone(previewing);
}

TEST(RoutingStoreTest, CallsLeftWaitingCanBeEndedAfterTheStoreWent)
{
    const auto api = std::make_shared<FakeRoutingServing>();
    auto store = std::make_unique<RoutingStore>(computer(), api);
    api->overviews.hold();
    api->decisionReads.hold();
    const auto reading = test::started(store->load(false));
    const auto listing = test::started(store->loadDecisions());
    store.reset();
    // Destroying the store does not finish its tasks: both are still suspended in their calls.
    EXPECT_FALSE(reading->done || listing->done);
    // Ends the waiting calls from the computer's side, with no answer at all. Both tasks must
    // finish without letting an error out, though there is no store left to report to.
    api->cancelWaiting();
    EXPECT_TRUE(reading->done && listing->done);
    EXPECT_FALSE(reading->error || listing->error);
}

// ---- preview and decisions -----------------------------------------------------------------------

TEST_F(RoutingStoreFixture, APreviewAsksForTheChosenTaskOnceAtATime)
{
    // The three choices are set before the call, since the request is built from them; the check
    // of the sent request below expects all three.
    store->setPreviewClass(JobClass::longContext);
    store->setPreviewRisk(Risk::high);
    store->setPreviewUrgent(true);
    const auto answer = api->previews.hold();
    const auto first = test::started(store->runPreview());
    EXPECT_TRUE(store->previewing());
    // With one preview waiting, a second call returns at once and sends nothing. It is not queued
    // either, so the count stays at 1.
    run(store->runPreview());
    EXPECT_EQ(api->previews.calls(), 1);

    answer->release(samplePreview());
    expectDone(first);
    EXPECT_EQ(api->previews.sent.front(), (RoutingPreviewRequest{JobClass::longContext, Risk::high, true}));
    EXPECT_EQ(store->preview(), samplePreview());
    EXPECT_FALSE(store->previewing());

    // A failed preview removes the one shown before, unlike a failed read of decisions, which
    // keeps its old rows.
    api->previews.fail(RoutingAPIError::malformed());
    run(store->runPreview());
    EXPECT_FALSE(store->preview());
    EXPECT_EQ(store->previewMessage(),
              QStringLiteral("Studio answered in a shape this Desk doesn\u2019t read. Update Pelorin Desk or the "
                             "computer\u2019s service."));
    EXPECT_FALSE(store->overview());  // a preview neither needs nor reads the policy
}

TEST_F(RoutingStoreFixture, TheNewestReadOfDecisionsWins)
{
    struct Case {
        const char* name;
        bool newerFails;
    };
    for (const Case c : {Case{"the older read answers last", false}, Case{"the newer read fails", true}}) {
        SCOPED_TRACE(c.name);
        // Both rounds use one store, so each begins with a successful read that puts a known list
        // in place and clears the message of the round before.
        const std::vector<RoutingDecisionRow> previous{sampleDecision(QStringLiteral("2026-12-17T08:00:00Z"))};
        api->decisionReads.answer(previous);
        run(store->loadDecisions());

        // As with overviews, the first call to begin gets the first held answer.
        const auto older = api->decisionReads.hold();
        const auto newer = api->decisionReads.hold();
        const auto first = test::started(store->loadDecisions());
        const auto second = test::started(store->loadDecisions());
        const std::vector<RoutingDecisionRow> newest{sampleDecision(QStringLiteral("2026-12-17T09:30:00Z"))};
        if (c.newerFails)
            newer->release(failed(RoutingAPIError::refused(500, std::nullopt, std::nullopt)));
        else
            newer->release(newest);
        // The older answer arrives last in both rounds and is dropped in both. That holds even
        // when the newer read failed: its good rows do not step in, the previous list stays, and
        // the message is that of the newer failure.
        older->release(std::vector<RoutingDecisionRow>{sampleDecision(QStringLiteral("2026-12-17T09:00:00Z"))});
        expectDone(first);
        expectDone(second);

        if (c.newerFails) {
            EXPECT_EQ(store->decisions(), previous);
            EXPECT_EQ(store->decisionsMessage(), QStringLiteral("Studio couldn\u2019t do that just now. Try again."));
        } else {
            EXPECT_EQ(store->decisions(), newest);
            EXPECT_FALSE(store->decisionsMessage());
        }
    }
    // Three reads in each of two rounds make six requests, and each asks for 50 rows.
    for (const int limit : api->decisionReads.sent)
        EXPECT_EQ(limit, 50);
}

// ---- texts ---------------------------------------------------------------------------------------

TEST(RoutingStoreTextTest, DescribesEveryFailureNamingTheComputer)
{
    // describe needs the computer's name and no connection, so a store without a client is enough.
    const RoutingStore store(Host{QUuid::createUuid(), QStringLiteral("Studio"), QStringLiteral("https://192.0.2.1")},
                             nullptr);
    const QString generic = QStringLiteral(
        "Something went wrong. Try again, and if it keeps happening, contact support.");
    const QString refusedSentence = QStringLiteral("Studio refused that request. Refresh and try again.");
    const QString failedSentence = QStringLiteral("Studio couldn\u2019t do that just now. Try again.");
    struct Case {
        RoutingFailure failure;
        QString sentence;
    };
    using E = RoutingAPIError;
    // For a refused request a known code decides first, which is why "owner only" and "busy" style
    // texts from the computer are not shown. Otherwise a 4xx status shows the computer's own text
    // if there is one, and an empty text counts as none. The status pairs 400 with 499 and 500
    // with 503 mark the ranges: up to 499 the request was refused, from 500 the computer failed.
    // Transport errors outside timeout, offline and unreachable get the generic sentence.
    const std::vector<Case> cases{
        {E::conflict(7), QStringLiteral("Routing changed on this computer. Reload to see the current settings.")},
        {E::invalidField(QStringLiteral("effort.long-context.high"), QStringLiteral("ultra is not offered")),
         QStringLiteral("Long context at high risk: ultra is not offered.")},
        {E::refused(403, QStringLiteral("owner_connection_required"), QStringLiteral("owner only")),
         QStringLiteral("Only the owner connection of Studio can change routing. This computer is connected to it as "
                        "a paired device.")},
        {E::refused(409, QStringLiteral("routing_busy"), std::nullopt),
         QStringLiteral("Another routing change was being saved on Studio. Try again in a moment.")},
        {E::refused(422, QStringLiteral("policy_locked"), QStringLiteral("The policy file is read-only")),
         QStringLiteral("The policy file is read-only")},
        {E::refused(422, QStringLiteral("policy_locked"), QString()), refusedSentence},
        {E::refused(400, std::nullopt, std::nullopt), refusedSentence},
        {E::refused(499, std::nullopt, std::nullopt), refusedSentence},
        {E::refused(500, std::nullopt, std::nullopt), failedSentence},
        {E::refused(503, QStringLiteral("down"), QString()), failedSentence},
        {E::unavailable(), QStringLiteral("Routing can\u2019t be read without a saved connection to Studio. Check "
                                          "Settings \u203A Computers & connection, then try again.")},
        {E::notSupported(),
         QStringLiteral("The service on Studio is older and has no routing settings. Update it to see routing here.")},
        {E::malformed(), QStringLiteral("Studio answered in a shape this Desk doesn\u2019t read. Update Pelorin Desk "
                                        "or the computer\u2019s service.")},
        {TransportError{UrlError{UrlErrorCode::timedOut}},
         QStringLiteral("Studio took too long to answer. Try again.")},
        {TransportError{UrlError{UrlErrorCode::notConnectedToInternet}},
         QStringLiteral("You\u2019re offline. Reconnect and try again.")},
        {TransportError{UrlError{UrlErrorCode::networkConnectionLost}},
         QStringLiteral("You\u2019re offline. Reconnect and try again.")},
        {TransportError{UrlError{UrlErrorCode::cannotFindHost}},
         QStringLiteral("Can\u2019t reach Studio. Check that it\u2019s on and connected.")},
        {TransportError{UrlError{UrlErrorCode::dnsLookupFailed}},
         QStringLiteral("Can\u2019t reach Studio. Check that it\u2019s on and connected.")},
        {TransportError{UrlError{UrlErrorCode::serverCertificateUntrusted}}, generic},
        {TransportError{MacGatewayTransportHubFailure::secureAddressRequired}, generic},
        {TransportError{TaskCancelled{}}, generic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sentence.toStdString());
        EXPECT_EQ(store.describe(c.failure), c.sentence);
    }
}

TEST(RoutingStoreTextTest, NamesTheFieldsAComputerRefuses)
{
    // Names match exactly, so MaxPerSeat and longContext come back unchanged, as does any path
    // that is not recognised. Effort paths are split at the dots and empty parts skipped:
    // "effort..ui.medium." still reads as ui and medium. A lane id is everything after the first
    // dot, so lane.v2 keeps its own dot. Underscores and hyphens in it turn into spaces and each
    // word gets a capital, giving Team Alpha Two, while codex has a fixed name of its own.
    const std::vector<std::pair<QString, QString>> cases{
        {QStringLiteral("thresholds.maxPerSeat"), QStringLiteral("Tasks per Zorevu account")},
        {QStringLiteral("thresholds.chatgptReservePct"), QStringLiteral("ChatGPT kept for you")},
        {QStringLiteral("thresholds.MaxPerSeat"), QStringLiteral("thresholds.MaxPerSeat")},
        {QStringLiteral("effort.long-context.high"), QStringLiteral("Long context at high risk")},
        {QStringLiteral("effort.ios.low"), QStringLiteral("iOS at low risk")},
        {QStringLiteral("effort.unknown.unknown"), QStringLiteral("Other at other risk")},
        {QStringLiteral("effort..ui.medium."), QStringLiteral("UI at medium risk")},
        {QStringLiteral("effort.longContext.high"), QStringLiteral("effort.longContext.high")},
        {QStringLiteral("effort.hard.extreme"), QStringLiteral("effort.hard.extreme")},
        {QStringLiteral("effort"), QStringLiteral("effort")},
        {QStringLiteral("laneEnabled.team_alpha-two"), QStringLiteral("Use Team Alpha Two")},
        {QStringLiteral("laneEnabled.codex"), QStringLiteral("Use ChatGPT")},
        {QStringLiteral("laneEnabled.lane.v2"), QStringLiteral("Use Lane.v2")},
        {QStringLiteral("laneEnabled"), QStringLiteral("laneEnabled")},
        {QStringLiteral("policy.revision"), QStringLiteral("policy.revision")},
        {QString(), QString()},
    };
    // fieldTitle is static, as the title depends on the path alone and on no computer.
    for (const auto& [field, title] : cases)
        EXPECT_EQ(RoutingStore::fieldTitle(field), title) << field.toStdString();
}

} // namespace

} // namespace pelorin
