// The driver runtime store over a scripted driver and the recorded computer's runtime store: the
// identity-checked refresh, the gates, each action as one saved runtime operation, the
// recovery switch, run output, and what a crash around a start leaves.

#include "client/store/DriverRuntimeStore.h"

#include "base/FaultPoints.h"
#include "tests/client/store/FileRuntimePersistence.h"
#include "tests/client/store/RecordedComputerFixture.h"
#include "tests/client/store/RecordingPersistence.h"
#include "tests/client/store/ScriptedDriverRuntime.h"

#include <gtest/gtest.h>

#include <functional>

namespace pelorin::driver_runtime_store_test {
namespace {

using namespace std::chrono_literals;
using test::RecordingRuntime;
using test::ScriptedDriverRuntime;

const Host computer{QUuid::fromString(QStringLiteral("6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b")), QStringLiteral("Studio"),
                    QStringLiteral("https://studio.example:7443")};
const QString wrongIdentity =
    QStringLiteral("The computer or session identity changed. Return to Sessions and reopen the current session.");
const QString notStartable =
    QStringLiteral("The computer's automation must be connected and set to Manual or Auto before starting a run.");
const QString notCancellable = QStringLiteral("This exact run is no longer available to cancel.");
const QString notConfigurable = QStringLiteral(
    "Choose a connected account and a model and effort from its current catalog. Wait for active or uncertain runs "
    "to clear before changing profiles.");

// Its host id must equal the one in the runtime status, and its provider must be driver-control,
// for a refresh to be accepted.
RuntimeIdentity launcher() { return {QStringLiteral("h"), QStringLiteral("driver-control"), QStringLiteral("driver"), QStringLiteral("boot-1")}; }

// Builds a run whose identity agrees with its own fields, as the refresh demands: run-2 gets host
// h, provider driver-run, native id run-2 and generation boot-1. Tests spoil one of these at a
// time.
DriverRuntimeRun driverRun(const QString& id, bool cancellable = true)
{
    DriverRuntimeRun r;
    r.id = id;
    r.bootId = QStringLiteral("boot-1");
    r.projectId = QStringLiteral("pelorin");
    r.taskId = QStringLiteral("task-") + id;
    r.attempt = 1;
    r.phase = QStringLiteral("running");
    r.identity = {QStringLiteral("h"), QStringLiteral("driver-run"), id, r.bootId};
    r.cancellable = cancellable;
    return r;
}

// Filled by position, so the order must follow the struct. Provider, account, model and effort
// match what account() offers, which makes this a profile that configure() accepts unchanged.
DriverProfile profile()
{
    return {QStringLiteral("impl-codex"), QStringLiteral("Implementation"), QStringLiteral("implementation"),
            QStringLiteral("codex"), QStringLiteral("codex-main"), QStringLiteral("gpt-5"), QStringLiteral("high"),
            3600000, 1048576, 200};
}

// The defaults give the account that profile() names. Both providers offer gpt-5 with medium and
// high, so a test that needs an unavailable model has to name another one.
DriverAccountCapability account(const QString& provider = QStringLiteral("codex"),
                                const QString& id = QStringLiteral("codex-main"))
{
    DriverAccountCapability a;
    a.label = QStringLiteral("Main");
    a.provider = provider;
    a.accountId = id;
    a.connected = true;
    a.authMode = provider == u"codex" ? QStringLiteral("chatgpt") : QStringLiteral("subscription");
    a.models = {{QStringLiteral("gpt-5"), {QStringLiteral("medium"), QStringLiteral("high")}}};
    return a;
}

// The reading the other helpers are fitted to: draft() names its project and profile, and its two
// accounts are the ones a check may go out for.
DriverRuntimeOptions options()
{
    DriverRuntimeOptions o;
    o.launcher = launcher();
    o.profiles = {{profile(), true, std::nullopt}};
    o.accounts = {account(), account(QStringLiteral("zorevu"), QStringLiteral("zorevu-pro"))};
    o.projects = {{QStringLiteral("pelorin"), JSONValue(JSONValue::Object{})}};
    o.release = QStringLiteral("2026.12.1");
    return o;
}

// The recovery map is left unset, which the store reads as off. Tests that need it on must set it
// themselves.
DriverStatus status(DriverMode mode = DriverMode::automatic)
{
    DriverStatus s;
    s.config.mode = mode;
    s.config.diskFloorGB = 15;
    return s;
}

// Reports differ in their free slots alone, so capacity(2) and capacity(0) tell an old report from
// a new one.
CapacityReport capacity(qint64 freeSlots)
{
    CapacityReport c;
    c.generatedAt = 1775000000000;
    c.freeSlots = freeSlots;
    return c;
}

DriverRunDraft draft()
{
    DriverRunDraft d;
    d.project = QStringLiteral("pelorin");
    d.profileID = QStringLiteral("impl-codex");
    d.taskID = QStringLiteral("desk-2026-12-17-0900-ab12");
    d.prompt = QStringLiteral("Tidy the start-up.");
    return d;
}

// Puts the store between two scripted services: the driver, which answers its readings, and the
// remote runtime, which receives operations. Both are held to the test clock, so nothing moves
// until a test settles or advances it.
class DriverRuntimeStoreTest : public test::RecordedComputerFixture {
protected:
    // Also starts a case of a table afresh: both remote services forget what they were told.
    void SetUp() override
    {
        // New state objects replace the old ones, which drops counters, delays, failures and post
        // hooks together. This must come first, because driver() reaches into the current state
        // and would otherwise fill one that is about to be discarded.
        remote->state = std::make_shared<RecordingRuntime::State>();
        scripted->state = std::make_shared<ScriptedDriverRuntime::State>();
        changes = 0;
        driver().options.value = options();
        // One run that can be cancelled and one that cannot. The watchdog lists run-2 as active,
        // which by itself holds nothing back.
        driver().runs.value.runs = {driverRun(QStringLiteral("run-2")), driverRun(QStringLiteral("run-1"), false)};
        driver().watchdog.value.activeRuns = {QStringLiteral("run-2")};
        driver().status.value = status();
        driver().capacity.value = capacity(2);
        runtime = makeRuntime(std::make_shared<test::RecordingPersistence>());
        store = makeStore();
    }

    std::unique_ptr<DriverRuntimeStore> makeStore()
    {
        auto made = std::make_unique<DriverRuntimeStore>(computer, runtime, scripted, clock.wall());
        // The connection ends with the store it was made on, so a replaced store no longer adds to
        // the count.
        QObject::connect(made.get(), &DriverRuntimeStore::changed, [this] { ++changes; });
        return made;
    }

    // The argument is a status read count the caller has already seen; nullopt asks for a new
    // status read whatever the count is.
    void refresh(std::optional<std::uint64_t> after = std::nullopt) { run(store->refresh(after)); }

    // An operation to the launcher sent outside the store, as another screen would.
    SavedRuntimeOperation sentElsewhere(const QString& action)
    {
        RuntimeStore::Submission s;
        s.host = computer;
        s.target = launcher();
        s.action = action;
        s.payload = JSONValue(JSONValue::Object{});
        // Goes straight to the runtime store, past the driver store's gates. With the remote's
        // default answer the operation stays open, which is what the gate tests need.
        const auto outcome = test::started(runtime->submit(std::move(s)));
        clock.settle();
        // An ASSERT cannot be used in a function that returns a value. A failed submission is
        // therefore recorded here and an empty operation is returned, so the caller does not
        // dereference nothing.
        EXPECT_TRUE(outcome->done && outcome->value && *outcome->value);
        return outcome->value && *outcome->value ? **outcome->value : SavedRuntimeOperation{};
    }

    // The test clock's time as a QDateTime, so that expiry is judged by the same clock the
    // operations were stamped with and not by the real time.
    QDateTime now() const
    {
        return QDateTime::fromMSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::milliseconds>(clock.wall().now().time_since_epoch()).count(),
            Qt::UTC);
    }

    ScriptedDriverRuntime::State& driver() { return *scripted->state; }

    // Built on the test's monotonic clock: a reading delayed by 1s stays unanswered until the
    // clock is advanced by that much. The object is kept through a repeated SetUp and only its
    // state is replaced.
    std::shared_ptr<ScriptedDriverRuntime> scripted = std::make_shared<ScriptedDriverRuntime>(clock.monotonic());
    std::unique_ptr<DriverRuntimeStore> store;
    int changes = 0;
};

// ---- refresh ----------------------------------------------------------------------------------------

TEST_F(DriverRuntimeStoreTest, AGoodReadingIsPublishedWholeAfterTheRuntimeStatus)
{
    EXPECT_FALSE(store->fresh());
    EXPECT_FALSE(store->recoveryAfterRestarts());
    refresh();
    // One refresh makes one runtime status read, whose host id the other readings are checked
    // against.
    EXPECT_EQ(runtime->statusReadCount(), 1);
    EXPECT_TRUE(store->fresh());
    EXPECT_EQ(store->error(), std::nullopt);
    EXPECT_EQ(store->options(), options());
    EXPECT_EQ(store->runs(), driver().runs.value.runs);
    EXPECT_EQ(store->watchdog(), driver().watchdog.value);
    EXPECT_EQ(store->mode(), DriverMode::automatic);
    EXPECT_EQ(store->diskFloorGB(), 15.0);
    EXPECT_EQ(store->capacity(), capacity(2));
    EXPECT_FALSE(store->refreshing());
    EXPECT_GT(changes, 0);
}

TEST_F(DriverRuntimeStoreTest, TheRecoverySwitchReadsOffUnlessItsDefaultSaysOn)
{
    // The "default" entry alone decides. A map that turns recovery on just for pelorin still reads
    // off, as do a missing and an empty map.
    struct Case {
        const char* name;
        std::optional<std::map<QString, bool>> map;
        bool expected;
    };
    const std::vector<Case> cases{
        {"absent", std::nullopt, false},
        {"empty", std::map<QString, bool>{}, false},
        {"without a default", std::map<QString, bool>{{QStringLiteral("pelorin"), true}}, false},
        {"default on", std::map<QString, bool>{{QStringLiteral("default"), true}}, true},
        {"default off", std::map<QString, bool>{{QStringLiteral("default"), false}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        driver().status.value.config.settleCrossGenerationRecovery = c.map;
        refresh();
        EXPECT_EQ(store->recoveryAfterRestarts(), c.expected);
    }
}

TEST_F(DriverRuntimeStoreTest, AStatusReadAlreadyCountedIsNotReadAgain)
{
    refresh();
    // The count is 1 here. refresh(0) finds a read newer than 0 and makes none; refresh(1) finds
    // nothing newer and reads, giving 2; refresh with nullopt reads regardless, giving 3.
    const std::uint64_t serial = runtime->statusReadCount();
    refresh(serial - 1);
    EXPECT_EQ(runtime->statusReadCount(), serial);
    refresh(serial);
    EXPECT_EQ(runtime->statusReadCount(), serial + 1);
    refresh();
    EXPECT_EQ(runtime->statusReadCount(), serial + 2);
}

TEST_F(DriverRuntimeStoreTest, EachIdentityRefusalKeepsTheLastReading)
{
    struct Case {
        const char* name;
        std::function<void(ScriptedDriverRuntime::State&, RecordingRuntime::State&)> change;
    };
    // The return type is spelled out so that a reference comes back. Without it the lambda would
    // return a copy, and the cases would change that copy and leave the scripted run as it was.
    const auto firstRun = [](ScriptedDriverRuntime::State& d) -> DriverRuntimeRun& { return d.runs.value.runs.front(); };
    // Each case breaks one link: launcher, runtime status, or one part of a run's identity. A
    // status that cannot be read counts as a mismatch too and gives the same sentence, since there
    // is then no host id to compare with.
    const std::vector<Case> cases{
        {"launcher of another provider", [](auto& d, auto&) { d.options.value.launcher.provider = QStringLiteral("acp"); }},
        {"launcher of another computer", [](auto& d, auto&) { d.options.value.launcher.hostId = QStringLiteral("h2"); }},
        {"runtime status of another computer", [](auto&, auto& r) { r.status.hostId = QStringLiteral("h2"); }},
        {"no runtime status", [](auto&, auto& r) { r.statusFailure = RavlinAPIError::http(503, QString()); }},
        {"a run of another computer", [&](auto& d, auto&) { firstRun(d).identity.hostId = QStringLiteral("h2"); }},
        {"a run of another provider", [&](auto& d, auto&) { firstRun(d).identity.provider = QStringLiteral("acp"); }},
        {"a run named for another", [&](auto& d, auto&) { firstRun(d).identity.nativeId = QStringLiteral("run-9"); }},
        {"a run of another generation", [&](auto& d, auto&) { firstRun(d).identity.generation = QStringLiteral("boot-2"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts the case with unspoiled services and a new store, so that one case's change
        // cannot cause the next one's refusal.
        SetUp();
        refresh();
        ASSERT_TRUE(store->fresh());
        // The tuple holds copies, so it keeps the old reading even if the store's own members
        // change.
        const auto before = std::tuple(store->options(), store->runs(), store->watchdog(), store->mode());

        c.change(driver(), remote_());
        // The mode and watchdog change as well, both valid in themselves. If anything from the
        // refused refresh were published, the comparison with the earlier tuple would show it.
        driver().status.value = status(DriverMode::paused);
        driver().watchdog.value.blockingRuns = {QStringLiteral("run-2")};
        refresh();
        EXPECT_FALSE(store->fresh());
        EXPECT_EQ(store->error(), wrongIdentity);
        EXPECT_EQ(std::tuple(store->options(), store->runs(), store->watchdog(), store->mode()), before);
        EXPECT_FALSE(store->canMutate());
    }
}

TEST_F(DriverRuntimeStoreTest, AnEmptyRunsListPassesTheIdentityChecks)
{
    // With no runs there is no run identity to compare, so the launcher and the runtime status
    // decide alone.
    driver().runs.value.runs.clear();
    refresh();
    EXPECT_TRUE(store->fresh());
    EXPECT_TRUE(store->runs().empty());
}

TEST_F(DriverRuntimeStoreTest, TheFirstFailingReadingNamesTheErrorAndTheRestAreStopped)
{
    refresh();
    const auto before = store->options();
    // Two readings fail at once, so the sentence shows which one is reported: the options come
    // before the runs.
    driver().options.failure = ScriptedDriverRuntime::failure(QStringLiteral("Options could not be read."));
    driver().runs.failure = ScriptedDriverRuntime::failure(QStringLiteral("Runs could not be read."));
    // Held back for a second so that both are still waiting when the options fail. The refresh
    // must cancel them and end instead of waiting; each counts one cancellation.
    driver().watchdog.delay = 1s;
    driver().status.delay = 1s;
    refresh();
    EXPECT_FALSE(store->fresh());
    EXPECT_EQ(store->error(), QStringLiteral("Options could not be read."));
    EXPECT_EQ(store->options(), before);
    EXPECT_EQ(driver().watchdog.cancelled, 1);
    EXPECT_EQ(driver().status.cancelled, 1);
    EXPECT_FALSE(store->refreshing());

    driver().options.failure.reset();
    driver().runs.failure.reset();
    // The delays are taken away too, or the next refresh would wait on a clock that nobody
    // advances.
    driver().watchdog.delay = driver().status.delay = 0ms;
    refresh();
    EXPECT_TRUE(store->fresh());
    EXPECT_EQ(store->error(), std::nullopt);
}

TEST_F(DriverRuntimeStoreTest, CapacityFailingAloneKeepsTheReadingFreshAndTheLastReport)
{
    refresh();
    driver().capacity.failure = ScriptedDriverRuntime::failure(QStringLiteral("Capacity could not be read."));
    // Sits behind the failure: had it been published, the report would show 0 free slots. It must
    // still show 2, and 0 appears once the failure is lifted.
    driver().capacity.value = capacity(0);
    refresh();
    EXPECT_TRUE(store->fresh());
    EXPECT_EQ(store->error(), std::nullopt);
    EXPECT_EQ(store->capacityError(), QStringLiteral("Capacity could not be read."));
    EXPECT_EQ(store->capacity(), capacity(2));

    driver().capacity.failure.reset();
    refresh();
    EXPECT_EQ(store->capacityError(), std::nullopt);
    EXPECT_EQ(store->capacity(), capacity(0));
}

TEST_F(DriverRuntimeStoreTest, ARefreshAskedWhileOneRunsReadsNothing)
{
    // Keeps the first refresh open until the clock is advanced, so the second is sure to overlap
    // it.
    driver().options.delay = 1s;
    const auto first = test::started(store->refresh(std::nullopt));
    clock.settle();
    ASSERT_FALSE(first->done);
    EXPECT_TRUE(store->refreshing());

    const auto second = test::started(store->refresh(std::nullopt));
    clock.settle();
    // The second call ends at once without a reading of its own and without the first one's
    // result, so a caller cannot take its return as a sign that the store is fresh.
    EXPECT_TRUE(second->done);
    EXPECT_FALSE(store->fresh());
    EXPECT_EQ(driver().options.calls, 1);
    EXPECT_EQ(driver().capacity.calls, 1);
    EXPECT_EQ(runtime->statusReadCount(), 1);

    clock.advance(1s);
    EXPECT_TRUE(first->done);
    EXPECT_TRUE(store->fresh());
    EXPECT_FALSE(store->refreshing());
}

// ---- gates ------------------------------------------------------------------------------------------

TEST_F(DriverRuntimeStoreTest, StartingNeedsManualOrAuto)
{
    EXPECT_FALSE(store->canStart());  // no mode read yet
    // Paused and unknown refuse a start but leave canMutate() true. A mode this client does not
    // recognise is thus treated like paused for starting and holds nothing else back.
    const std::vector<std::pair<DriverMode, bool>> cases{{DriverMode::automatic, true},
                                                         {DriverMode::manual, true},
                                                         {DriverMode::paused, false},
                                                         {DriverMode::unknown, false}};
    for (const auto& [mode, startable] : cases) {
        SCOPED_TRACE(int(mode));
        driver().status.value = status(mode);
        refresh();
        EXPECT_TRUE(store->canMutate());
        EXPECT_EQ(store->canStart(), startable);
    }
}

TEST_F(DriverRuntimeStoreTest, ProfilesChangeOnlyWhileTheWatchdogShowsNothingUnderWay)
{
    EXPECT_FALSE(store->canConfigure());  // no watchdog read yet
    refresh();
    // Allowed although the watchdog lists run-2 as active: what blocks a profile change is a run
    // in flight or a blocking run.
    EXPECT_TRUE(store->canConfigure());
    driver().watchdog.value.inFlight = DriverRuntimeWatchdog::Flight{QStringLiteral("run-2"), 1, QStringLiteral("dispatch"), 2};
    refresh();
    EXPECT_FALSE(store->canConfigure());
    // The flight is cleared before the blocking run is set, so the last refusal comes from the
    // blocking run alone.
    driver().watchdog.value.inFlight.reset();
    driver().watchdog.value.blockingRuns = {QStringLiteral("run-2")};
    refresh();
    EXPECT_FALSE(store->canConfigure());
}

TEST_F(DriverRuntimeStoreTest, AnOpenAccountCheckBlocksAnotherOnlyUntilItExpires)
{
    refresh();
    EXPECT_TRUE(store->canRefreshAccount(now()));
    const SavedRuntimeOperation check = sentElsewhere(QStringLiteral("account.refresh"));
    ASSERT_TRUE(check.unresolved());
    const QDateTime expiry = QDateTime::fromMSecsSinceEpoch(qint64(check.request.expiresAt), Qt::UTC);

    // The boundary belongs to the free side: one millisecond before expiry the open check still
    // blocks, and at the very instant of expiry it no longer does.
    EXPECT_FALSE(store->canRefreshAccount(expiry.addMSecs(-1)));
    EXPECT_TRUE(store->canRefreshAccount(expiry));
    // Every other action stays held back by it, expired or not.
    EXPECT_FALSE(store->canMutate());
    EXPECT_FALSE(store->canStart());
    EXPECT_FALSE(store->canConfigure());
}

TEST_F(DriverRuntimeStoreTest, AnyOtherOpenOperationBlocksAnAccountCheck)
{
    refresh();
    sentElsewhere(QStringLiteral("profile.configure"));
    // Asked for an hour ahead, because the allowance for an expired operation covers account
    // checks and no other action.
    EXPECT_FALSE(store->canRefreshAccount(now().addSecs(3600)));
}

// ---- actions ------------------------------------------------------------------------------------------

TEST_F(DriverRuntimeStoreTest, AStartPostsOneRunStartAndGivesItsRunID)
{
    refresh();
    // An applied operation counts as acknowledged, so its result is searched for a run id.
    remote_().postState = RuntimeOperationState::applied;
    remote_().postResult = JSONValue::objectOf({{QStringLiteral("runId"), QStringLiteral("run-9")}});
    std::vector<RuntimeOperation> posted;
    // Records each operation as it reaches the remote, so the test sees what was sent and not just
    // what the store saved.
    remote_().onPost = [&](const RuntimeOperation& o) { posted.push_back(o); };
    const int readsBefore = driver().options.calls;

    EXPECT_EQ(run(store->start(draft())), QStringLiteral("run-9"));
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].action, QStringLiteral("run.start"));
    EXPECT_EQ(posted[0].target, launcher());
    // The expected payload is built from the same options and runs the store had read, because the
    // draft is resolved against both.
    EXPECT_EQ(posted[0].payload, *draft().payload(options(), driver().runs.value.runs));
    EXPECT_EQ(driver().options.calls, readsBefore + 1);  // the reading follows the start
    EXPECT_FALSE(store->busy());
    EXPECT_EQ(store->error(), std::nullopt);
}

TEST_F(DriverRuntimeStoreTest, AnAcknowledgedStartWithoutARunIDGivesNone)
{
    refresh();
    remote_().postState = RuntimeOperationState::completed;
    // The four results are nothing at all, an object without the id, an empty id, and a number
    // where text is expected. None may pass as a run id, yet the start itself succeeded, so no
    // error is shown.
    for (const JSONValue& result : {JSONValue(), JSONValue(JSONValue::Object{}),
                                    JSONValue::objectOf({{QStringLiteral("runId"), QString()}}),
                                    JSONValue::objectOf({{QStringLiteral("runId"), 9.0}})}) {
        remote_().postResult = result;
        EXPECT_EQ(run(store->start(draft())), std::nullopt);
        EXPECT_EQ(store->error(), std::nullopt);
    }
    // One post for each call: a settled start leaves the store free for the next, and a missing
    // run id is no reason to send again.
    EXPECT_EQ(remote_().totalPosts(), 4);
}

TEST_F(DriverRuntimeStoreTest, ARefusedStartSaysWhyAndIsNotSentAgain)
{
    refresh();
    remote_().postState = RuntimeOperationState::rejected;
    // The remote gives a short reason code, and the store turns it into the sentence expected
    // below.
    remote_().postReason = QStringLiteral("driver_paused");
    EXPECT_EQ(run(store->start(draft())), std::nullopt);
    EXPECT_EQ(store->error(), QStringLiteral("Automation is paused. Set it to Manual or Auto, then try again."));
    EXPECT_EQ(remote_().totalPosts(), 1);
}

TEST_F(DriverRuntimeStoreTest, AStartTheStoreCannotSendIsExplainedAndNothingIsPosted)
{
    // Without a reading there is no mode and no launcher to address, so this is refused at the
    // same gate as a paused computer.
    EXPECT_EQ(run(store->start(draft())), std::nullopt);  // nothing read yet
    EXPECT_EQ(store->error(), notStartable);

    driver().status.value = status(DriverMode::paused);
    refresh();
    EXPECT_EQ(run(store->start(draft())), std::nullopt);
    EXPECT_EQ(store->error(), notStartable);

    driver().status.value = status();
    refresh();
    // Here the gate is open and the draft itself is at fault. The error shown is the one that
    // building the payload gives, and that happens before anything is posted.
    DriverRunDraft unknownProject = draft();
    unknownProject.project = QStringLiteral("elsewhere");
    EXPECT_EQ(run(store->start(unknownProject)), std::nullopt);
    EXPECT_EQ(store->error(), unknownProject.payload(options(), store->runs()).error().description());
    EXPECT_EQ(remote_().totalPosts(), 0);
}

TEST_F(DriverRuntimeStoreTest, NothingIsSentWhileASubmissionIsUnderWay)
{
    refresh();
    remote_().postState = RuntimeOperationState::applied;
    // The cancel is answered at once, but the refresh after it waits a second. A submission counts
    // as under way until that reading is in, which leaves a stretch of time in which to try every
    // other action.
    driver().options.delay = 1s;  // the reading that follows the cancel waits
    const auto cancelling = test::started(store->cancel(driverRun(QStringLiteral("run-2"))));
    clock.settle();
    ASSERT_FALSE(cancelling->done);
    ASSERT_TRUE(store->busy());
    EXPECT_FALSE(store->canMutate());
    EXPECT_FALSE(store->canRefreshAccount(now()));

    EXPECT_EQ(run(store->refreshAccount(account())), std::nullopt);
    EXPECT_FALSE(run(store->configure(profile())));
    EXPECT_FALSE(run(store->setRecoveryAfterRestarts(true)));
    EXPECT_EQ(run(store->start(draft())), std::nullopt);
    // The single post is the cancel. The recovery switch goes to the driver and not through the
    // runtime store, so it needs its own check on the next line.
    EXPECT_EQ(remote_().totalPosts(), 1);
    EXPECT_FALSE(driver().recoveryAsked);

    clock.advance(1s);
    EXPECT_TRUE(cancelling->done);
    EXPECT_FALSE(store->busy());
}

TEST_F(DriverRuntimeStoreTest, ACancelGoesOnlyToExactlyThatRun)
{
    struct Case {
        const char* name;
        DriverRuntimeRun run;
    };
    // The id still matches a listed run and only the generation differs, so a comparison by id
    // alone would cancel the wrong run.
    DriverRuntimeRun otherGeneration = driverRun(QStringLiteral("run-2"));
    otherGeneration.identity.generation = QStringLiteral("boot-2");
    // The run-1 passed in is marked cancellable by default, while the listed one is not. The
    // refusal shows that the store trusts its own latest reading over the flag it is handed.
    const std::vector<Case> refused{{"no longer listed", driverRun(QStringLiteral("run-7"))},
                                    {"another generation", otherGeneration},
                                    {"not cancellable", driverRun(QStringLiteral("run-1"))}};
    refresh();
    remote_().postState = RuntimeOperationState::applied;
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        run(store->cancel(c.run));
        EXPECT_EQ(store->error(), notCancellable);
    }
    EXPECT_EQ(remote_().totalPosts(), 0);

    std::vector<RuntimeOperation> posted;
    remote_().onPost = [&](const RuntimeOperation& o) { posted.push_back(o); };
    // The successful cancel also has to clear the error left by the refused ones.
    run(store->cancel(driverRun(QStringLiteral("run-2"))));
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].action, QStringLiteral("run.cancel"));
    EXPECT_EQ(posted[0].target, driverRun(QStringLiteral("run-2")).identity);
    EXPECT_EQ(posted[0].payload, JSONValue(JSONValue::Object{}));
    EXPECT_EQ(store->error(), std::nullopt);
}

TEST_F(DriverRuntimeStoreTest, AnAccountCheckGoesOutOnlyForAListedCodexOrZorevuAccount)
{
    refresh();
    remote_().postState = RuntimeOperationState::applied;
    // One account has a provider that cannot be checked and the other a codex id that is not
    // listed. Both are passed over silently: no operation, no error and no post.
    for (const DriverAccountCapability& unlisted :
         {account(QStringLiteral("openai-api"), QStringLiteral("api")), account(QStringLiteral("codex"), QStringLiteral("other"))}) {
        EXPECT_EQ(run(store->refreshAccount(unlisted)), std::nullopt);
        EXPECT_EQ(store->error(), std::nullopt);
    }
    EXPECT_EQ(remote_().totalPosts(), 0);

    const auto operation = run(store->refreshAccount(account(QStringLiteral("zorevu"), QStringLiteral("zorevu-pro"))));
    ASSERT_TRUE(operation);
    EXPECT_EQ(operation->request.action, QStringLiteral("account.refresh"));
    EXPECT_EQ(operation->request.target, launcher());
    EXPECT_EQ(operation->request.payload, JSONValue::objectOf({{QStringLiteral("accountId"), QStringLiteral("zorevu-pro")}}));
    EXPECT_EQ(remote_().totalPosts(), 1);
}

TEST_F(DriverRuntimeStoreTest, AProfileChangeIsCheckedBeforeAnythingIsSent)
{
    refresh();
    remote_().postState = RuntimeOperationState::applied;
    DriverProfile api = profile();
    // Refused with a sentence of its own, since these profiles cannot be changed from here at all,
    // whatever their other fields say.
    api.provider = QStringLiteral("openai-api");
    EXPECT_FALSE(run(store->configure(api)));
    EXPECT_EQ(store->error(), QStringLiteral("API briefing profiles and spending limits are managed on the computer."));

    struct Case {
        const char* name;
        std::function<void(DriverProfile&)> change;
    };
    // Each case spoils one field of a profile that is otherwise accepted. The label of spaces and
    // a line break shows that a label is judged after trimming.
    const std::vector<Case> cases{
        {"a role outside the four", [](DriverProfile& p) { p.role = QStringLiteral("planner"); }},
        {"an empty id", [](DriverProfile& p) { p.id.clear(); }},
        {"a label of spaces", [](DriverProfile& p) { p.label = QStringLiteral(" \n "); }},
        {"a model no account offers", [](DriverProfile& p) { p.model = QStringLiteral("gpt-1"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DriverProfile changed = profile();
        c.change(changed);
        EXPECT_FALSE(run(store->configure(changed)));
        EXPECT_EQ(store->error(), notConfigurable);
    }
    EXPECT_EQ(remote_().totalPosts(), 0);

    std::vector<RuntimeOperation> posted;
    remote_().onPost = [&](const RuntimeOperation& o) { posted.push_back(o); };
    EXPECT_TRUE(run(store->configure(profile())));
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].action, QStringLiteral("profile.configure"));
    const JSONValue* sent = posted[0].payload.member(QStringLiteral("profile"));
    ASSERT_TRUE(sent);
    // Encoding and decoding the sent value and comparing the result with the profile covers every
    // field without fixing the JSON's layout here.
    EXPECT_EQ(decodeJson<DriverProfile>(encodeJson(*sent).value()).value(), profile());

    // The profile passes the local check, so this refusal comes from the computer, as when its
    // catalog has changed since the last reading. The reason code again becomes a sentence.
    remote_().postState = RuntimeOperationState::rejected;
    remote_().postReason = QStringLiteral("effort_unavailable");
    EXPECT_FALSE(run(store->configure(profile())));
    EXPECT_EQ(store->error(),
              QStringLiteral("That effort level is no longer offered for this model. Check the account's models and "
                             "choose again."));
}

TEST_F(DriverRuntimeStoreTest, TheRecoverySwitchShowsWhatTheComputerConfirmed)
{
    // A case pairs what is asked with the computer's answer. The call succeeds if the two agree:
    // on answered by default off is a contradiction, and on answered by an empty map is one too,
    // because a missing default reads as off.
    struct Case {
        const char* name;
        bool asked;
        std::optional<std::map<QString, bool>> answered;
        std::optional<GatewayFailure> failure;
        bool confirmed;
        std::optional<bool> shown;
        std::optional<QString> error;
    };
    const std::vector<Case> cases{
        {"turned on", true, std::map<QString, bool>{{QStringLiteral("default"), true}}, std::nullopt, true, true,
         std::nullopt},
        {"turned off", false, std::map<QString, bool>{{QStringLiteral("default"), false}}, std::nullopt, true, false,
         std::nullopt},
        {"contradicted", true, std::map<QString, bool>{{QStringLiteral("default"), false}}, std::nullopt, false, false,
         QStringLiteral("The computer did not confirm the change to recovery after restarts.")},
        {"without a default", true, std::map<QString, bool>{}, std::nullopt, false, false,
         QStringLiteral("The computer did not confirm the change to recovery after restarts.")},
        {"not the owner", true, std::nullopt, ScriptedDriverRuntime::failure(QStringLiteral("Forbidden."), 403), false,
         false, QStringLiteral("Only this computer's owner can change recovery after restarts.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // The switch is written only on a fresh reading. This one has no recovery map, so the
        // switch stands at off, which is what the refused case still shows at the end.
        refresh();
        driver().config.value.settleCrossGenerationRecovery = c.answered;
        driver().config.failure = c.failure;
        EXPECT_EQ(run(store->setRecoveryAfterRestarts(c.asked)), c.confirmed);
        // The request reached the driver in every case, including the contradicted and the refused
        // ones.
        EXPECT_EQ(driver().recoveryAsked, c.asked);
        EXPECT_EQ(store->recoveryAfterRestarts(), c.shown);
        EXPECT_EQ(store->error(), c.error);
        EXPECT_FALSE(store->busy());
    }
}

TEST_F(DriverRuntimeStoreTest, TheRecoverySwitchIsNotWrittenWithoutAFreshReading)
{
    EXPECT_FALSE(run(store->setRecoveryAfterRestarts(true)));
    EXPECT_FALSE(driver().recoveryAsked);
    // Skipped without a word: neither the driver nor the error is touched.
    EXPECT_EQ(store->error(), std::nullopt);
}

TEST_F(DriverRuntimeStoreTest, OutputIsGivenOnlyForExactlyThatRun)
{
    const DriverRuntimeRun asked = driverRun(QStringLiteral("run-2"));
    // The answer carries its own identity, which must equal that of the run asked about. No
    // refresh is needed first.
    driver().output.value.identity = asked.identity;
    driver().output.value.chunks = {{QStringLiteral("Building."), std::nullopt, std::nullopt}};
    const auto mine = run(store->output(asked));
    ASSERT_TRUE(mine);
    EXPECT_EQ(*mine, driver().output.value);
    EXPECT_EQ(driver().outputAsked, QStringLiteral("run-2"));

    // The run id is still right, but the output now comes from another generation and so is
    // refused.
    driver().output.value.identity.generation = QStringLiteral("boot-2");
    const auto other = run(store->output(asked));
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error(), wrongIdentity);

    driver().output.failure = ScriptedDriverRuntime::failure(QStringLiteral("The run's output could not be read."));
    // A failed read passes on its own sentence, even though the scripted identity is still the
    // wrong one.
    EXPECT_EQ(run(store->output(asked)).error(), QStringLiteral("The run's output could not be read."));
    EXPECT_FALSE(store->busy());
}

// ---- a crash around a start --------------------------------------------------------------------------

struct StartCrash {
    const char* name;
    const char* point;
    bool posted;
};

class DriverStartCrashTest : public DriverRuntimeStoreTest, public ::testing::WithParamInterface<StartCrash> {};

TEST_P(DriverStartCrashTest, AfterRestartStartStaysOffWhileTheOperationIsOpenAndNothingIsSentAgain)
{
    if (!FaultPoints::compiledIn)
        GTEST_SKIP() << "fault points are not compiled in";
    const StartCrash& crash = GetParam();
    // Holds the saved state across the simulated restart; both runtimes are built on this one file
    // system.
    InMemoryFileSystem fs;
    const auto onFile = std::make_shared<test::FileRuntimePersistence>(fs);
    // Replaces the stores from SetUp, whose recording persistence would not carry an operation
    // through a crash on disk.
    runtime = makeRuntime(onFile);
    store = makeStore();
    refresh();
    ASSERT_TRUE(store->canStart());
    {
        // Keeps the armed point to this block, so that the restarted stores run without it.
        const FaultPoints::Scope scope;
        FaultPoints::arm(crash.point);
        const auto outcome = test::started(store->start(draft()));
        clock.settle();
        // Confirms that the start really got as far as the named point; otherwise the checks after
        // the restart would prove nothing.
        ASSERT_EQ(FaultPoints::crashedAt(), crash.point);
        ASSERT_TRUE(outcome->done);
        // The old process ends in order: the driver store, then the runtime store it uses, then
        // the file system. The crash comes last, so the restart finds just what survived it.
        store.reset();
        runtime.reset();
        fs.crash();
    }
    EXPECT_EQ(remote_().totalPosts(), crash.posted ? 1 : 0);

    runtime = makeRuntime(onFile);
    store = makeStore();
    refresh();
    // The operation is there after all four crashes, including those before the post, because it
    // is saved before it is sent.
    ASSERT_EQ(runtime->operations().size(), 1);
    EXPECT_EQ(runtime->operations().front().request.action, QStringLiteral("run.start"));
    EXPECT_TRUE(store->fresh());
    // The reading is fresh and the mode allows a start, so it is the open operation alone that
    // holds the store back. Whether the computer ever received it makes no difference.
    EXPECT_FALSE(store->canMutate());
    EXPECT_FALSE(store->canStart());
    EXPECT_EQ(run(store->start(draft())), std::nullopt);
    EXPECT_EQ(store->error(), notStartable);
    // The count has not moved since the crash: neither the restart, nor the refresh, nor the start
    // asked for again sent anything.
    EXPECT_EQ(remote_().totalPosts(), crash.posted ? 1 : 0);
}

// The points follow the order of a start: saved, about to post, posted, settled. The first two
// leave the remote with no post and the last two with one. The names become part of the test
// names, so they must be unique and keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Points, DriverStartCrashTest,
                         ::testing::Values(StartCrash{"after_the_forced_write", "runtime-operation.saved", false},
                                           StartCrash{"before_the_post", "runtime-operation.posting", false},
                                           StartCrash{"after_the_post", "runtime-operation.posted", true},
                                           StartCrash{"after_the_receipt", "runtime-operation.settled", true}),
                         [](const auto& c) { return std::string(c.param.name); });

} // namespace
} // namespace pelorin::driver_runtime_store_test
