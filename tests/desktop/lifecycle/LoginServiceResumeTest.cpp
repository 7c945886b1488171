// Starting this computer's service again after a restart, against a scripted setup model on a
// virtual clock: one attempt per boot, noted before the start, and one plain sentence for every
// reason not to start.

#include "client/core/async/VirtualClock.h"
#include "desktop/lifecycle/BootSession.h"
#include "desktop/lifecycle/DeskServiceResume.h"
#include "desktop/lifecycle/LoginServiceResume.h"
#include "platform/preferences/InMemoryPreferencesStore.h"
#include "tests/desktop/lifecycle/FakeGatewaySetup.h"
#include "tests/client/core/async/AsyncTestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>

#include <set>

namespace pelorin::test {
namespace {

using namespace std::chrono_literals;
using Outcome = LoginServiceResume::Outcome;
using Texts = LoginServiceResume::Texts;

// Upper case matters: BootSessionTest expects the kernel's lower-case form of this same identifier
// to be read as exactly this string.
const QString bootA = QStringLiteral("4B1C2D3E-0F11-4A22-8B33-C44D55E66F77");
const QString bootB = QStringLiteral("9A8B7C6D-5E4F-4321-8765-0FEDCBA98765");

// Stores like the real preferences but can be told that some keys never reach the disk.
class Preferences : public InMemoryPreferencesStore {
public:
    std::set<QString> unsaved;
    bool setValue(const QString& key, const QJsonValue& value) override
    {
        // The value is stored in memory even for an unsaved key, and just the returned false tells
        // that it did not reach the disk. Code that ignored the result would read its note back
        // and believe it kept.
        const bool saved = InMemoryPreferencesStore::setValue(key, value);
        return saved && !unsaved.contains(key);
    }
};

// The value is fixed when the function is called, not when the task is awaited. The lambdas below
// therefore read their fixture field at the moment they are asked.
QCoro::Task<bool> answer(bool value)
{
    co_return value;
}

// Holds a situation in which a start goes through: the defaults of the fields below and of the
// setup model raise no objection. A test then changes just the condition it is about, and a
// refusal can be traced to that change.
class LoginServiceResumeTest : public testing::Test {
public:
    void SetUp() override
    {
        // Needed by the tests that expect a start or a refusal, because with the preference off
        // the run is skipped before it looks at the setup model.
        LoginServicePreference(defaults).setStartAtLogin(true);
        watch(setup);
    }

    void watch(FakeSetup& target)
    {
        // Reads the store when the start is asked for, so the logged entry shows what had been
        // noted by that moment and not what was noted afterwards.
        target.attemptNote = [this] { return LoginServicePreference(defaults).lastAttemptBoot(); };
    }

    LoginServiceResume resume()
    {
        // The conditions are passed as functions that read the fixture's fields, so a change
        // between two runs, such as a new boot, is seen by the next one. The preference works on
        // the shared store, which is how a second run finds the note of the first.
        return LoginServiceResume{LoginServicePreference(defaults),
                                  [this] { return backgroundOn; },
                                  [this] { return answer(ownerKeyUnfinished); },
                                  [this] { return boot; },
                                  [this] { return opensAtLogin; }};
    }

    Outcome run() { return run(setup); }

    Outcome run(FakeSetup& target)
    {
        LocalGatewaySetup::Verify verify = [this] { return answer(connects); };
        auto out = started(LoginServiceResume::run(resume(), QPointer<LocalGatewaySetup>(&target), std::move(verify),
                                                   &clock.continuous(), CancellationToken()));
        // Gives the run up to 200 steps of 200 ms, 40 s of virtual time, which leaves room for the
        // 30 s wait on a busy setup. The loop stops as soon as the run is done, so the clock then
        // shows how long it took.
        for (int i = 0; i < 200 && !out->done; ++i)
            clock.advance(200ms);
        EXPECT_TRUE(out->done) << out->errorText();
        // A run without a value also comes back as skipped, so the expectation above is what tells
        // a stuck run from a real skip.
        return out->value.value_or(Outcome::skipped);
    }

    std::optional<QString> reasonShown() const { return reasonShown(setup); }

    static std::optional<QString> reasonShown(const FakeSetup& target)
    {
        // Gives the sentence alone. Tests that care about the flag beside it compare the whole
        // outcome_.
        return target.outcome_ ? std::optional<QString>(target.outcome_->reason) : std::nullopt;
    }

    VirtualClock clock;
    Preferences defaults;
    FakeSetup setup;
    bool backgroundOn = true;
    bool ownerKeyUnfinished = false;
    std::optional<QString> boot = bootA;
    bool opensAtLogin = true;
    bool connects = true;
};

TEST_F(LoginServiceResumeTest, StartsOncePerBootNotingTheAttemptFirst)
{
    EXPECT_EQ(run(), Outcome::started);
    ASSERT_EQ(setup.attemptNoteAtStart.size(), 1u);
    // The note was on disk before the start was asked for.
    EXPECT_EQ(setup.attemptNoteAtStart[0], bootA);
    EXPECT_EQ(setup.verified, std::vector<bool>{true});
    EXPECT_EQ(setup.outcome_, std::nullopt);

    // The service stops again in the same boot: no second automatic start.
    setup.stopAgain();
    EXPECT_EQ(run(), Outcome::refused);
    EXPECT_EQ(reasonShown(), Texts::alreadyTried());
    // Still one entry: the second run was refused before the setup model was asked to start.
    EXPECT_EQ(setup.attemptNoteAtStart.size(), 1u);

    // After the next restart it tries again.
    boot = bootB;
    EXPECT_EQ(run(), Outcome::started);
    EXPECT_EQ(setup.attemptNoteAtStart.size(), 2u);
    // The store keeps the latest boot, so the note for the second boot has taken the place of the
    // first.
    EXPECT_EQ(LoginServicePreference(defaults).lastAttemptBoot(), bootB);
}

TEST_F(LoginServiceResumeTest, AFailedAttemptIsRepeatedInWordsForTheRestOfTheBoot)
{
    // The fake copies this into restartRefusal_ when the start is asked for, which is where the
    // resume finds the words to repeat.
    setup.startRefusal = RestartRefusal{RestartRefusal::Step::verify, QStringLiteral("The desk couldn’t connect.")};
    EXPECT_EQ(run(), Outcome::refused);
    const QString tried = Texts::triedPrefix() + QStringLiteral("The desk couldn’t connect.");
    // The flag is true because the refusal came at the verify step, after the start itself. A
    // refusal at the start step, in the next test, gives false.
    EXPECT_EQ(setup.outcome_, (AutomaticRunOutcome{tried, true}));

    // The owner opens the desk again in the same boot.
    setup.stopAgain();
    // Together with stopAgain, which clears the refusal, this removes the words from the setup
    // model. The sentence in the second run can then come from nowhere but the preferences.
    setup.outcome_.reset();
    EXPECT_EQ(run(), Outcome::refused);
    // Same words, but the flag is false this time, since this run started nothing itself.
    EXPECT_EQ(setup.outcome_, (AutomaticRunOutcome{tried, false}));
    EXPECT_EQ(setup.attemptNoteAtStart.size(), 1u);
    // The sentence belongs to that boot only.
    EXPECT_EQ(LoginServicePreference(defaults).attemptReason(bootB), std::nullopt);
}

TEST_F(LoginServiceResumeTest, AStartThatRefusesBeforeVerifyingIsNotMarkedStarted)
{
    setup.startRefusal = RestartRefusal{RestartRefusal::Step::start, QStringLiteral("No.")};
    EXPECT_EQ(run(), Outcome::refused);
    EXPECT_EQ(setup.outcome_, (AutomaticRunOutcome{Texts::triedPrefix() + QStringLiteral("No."), false}));
}

TEST_F(LoginServiceResumeTest, AnUnreadableBootRefusesWithoutNotingAnything)
{
    // Without a boot identifier an earlier attempt in this boot cannot be recognised, so the run
    // refuses before it notes or starts anything.
    boot.reset();
    EXPECT_EQ(run(), Outcome::refused);
    EXPECT_EQ(reasonShown(), Texts::cannotTellRestart());
    EXPECT_TRUE(setup.attemptNoteAtStart.empty());
    EXPECT_EQ(LoginServicePreference(defaults).lastAttemptBoot(), std::nullopt);
}

TEST_F(LoginServiceResumeTest, ANoteThatDoesNotReachTheDiskStartsNothing)
{
    // The store still takes this key in memory but reports the write as failed. The run has to go
    // by that report, because a start without a lasting note could be repeated in the same boot.
    defaults.unsaved.insert(QString::fromLatin1(LoginServicePreference::lastAttemptBootKey));
    EXPECT_EQ(run(), Outcome::refused);
    EXPECT_EQ(reasonShown(), Texts::noteNotSaved());
    EXPECT_TRUE(setup.attemptNoteAtStart.empty());
}

TEST_F(LoginServiceResumeTest, ReasonsNotToStart)
{
    struct Case {
        const char* name;
        std::function<void(LoginServiceResumeTest&, FakeSetup&)> arrange;
        Outcome outcome;
        std::optional<QString> reason;
        // How often the setup model was refreshed before the decision. The background service is
        // settled before the first refresh, while the other cases need one to know the current
        // state.
        int refreshes;
    };
    const std::vector<Case> cases{
        {"background service off", [](auto& t, FakeSetup&) { t.backgroundOn = false; }, Outcome::refused,
         Texts::backgroundService(), 0},
        {"already running",
         [](auto&, FakeSetup& s) { s.status_->phase = CompanionLaunchPhase::executionAdmitted; },
         Outcome::skipped, std::nullopt, 1},
        {"being started", [](auto&, FakeSetup& s) { s.status_->phase = CompanionLaunchPhase::preparing; },
         Outcome::skipped, std::nullopt, 1},
        {"earlier service in charge",
         [](auto&, FakeSetup& s) {
             // Both fields are set: an earlier service blocks and there is no saved request of
             // this desk's own. That is a skip without a sentence, not a refusal.
             s.legacyBlocks_ = true;
             s.hasSavedRequest_ = false;
         },
         Outcome::skipped, std::nullopt, 1},
        {"not opened at login", [](auto& t, FakeSetup&) { t.opensAtLogin = false; }, Outcome::refused,
         Texts::notOpeningAtLogin(), 1},
        {"not stopped for a restart", [](auto&, FakeSetup& s) { s.stoppedForRestart_ = false; }, Outcome::refused,
         Texts::stopUnconfirmed(), 1},
        {"stopped while running", [](auto&, FakeSetup& s) { s.status_->stoppedByBootChange.reset(); }, Outcome::refused,
         Texts::stoppedWhileRunning(), 1},
        {"transfer unconfirmed", [](auto&, FakeSetup& s) { s.transferConfirmedClear_ = false; }, Outcome::refused,
         Texts::transferUnconfirmed(), 1},
        {"owner key", [](auto& t, FakeSetup&) { t.ownerKeyUnfinished = true; }, Outcome::refused, Texts::ownerKey(), 1},
        {"another step", [](auto&, FakeSetup& s) { s.canStartAgain_ = false; }, Outcome::refused, Texts::stepUnderWay(),
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSetup fresh;
        watch(fresh);
        // The setup model is new for each case but these fields belong to the fixture, so a change
        // made by one case would otherwise reach the next.
        backgroundOn = true;
        ownerKeyUnfinished = false;
        opensAtLogin = true;
        // An outcome from before lets the check below tell a cleared sentence from one that was
        // never written.
        fresh.outcome_ = AutomaticRunOutcome{QStringLiteral("earlier"), false};
        c.arrange(*this, fresh);
        EXPECT_EQ(run(fresh), c.outcome);
        // A skip clears the earlier sentence; a refusal replaces it.
        EXPECT_EQ(reasonShown(fresh), c.reason);
        EXPECT_EQ(fresh.refreshes, c.refreshes);
        EXPECT_TRUE(fresh.attemptNoteAtStart.empty());
        // Refusing without an attempt leaves nothing on disk for this boot.
        EXPECT_EQ(LoginServicePreference(defaults).lastAttemptBoot(), std::nullopt);
    }
}

TEST_F(LoginServiceResumeTest, PreferenceOffSkipsAndChangesNothing)
{
    LoginServicePreference(defaults).setStartAtLogin(false);
    setup.outcome_ = AutomaticRunOutcome{QStringLiteral("earlier"), false};
    EXPECT_EQ(run(), Outcome::skipped);
    // Unlike the skips in the table above, this one leaves the earlier sentence in place, because
    // the run ends before it touches the setup model.
    EXPECT_EQ(reasonShown(), QStringLiteral("earlier"));
    EXPECT_EQ(setup.refreshes, 0);
}

TEST_F(LoginServiceResumeTest, ABusySetupIsWaitedOutForAtMostThirtySeconds)
{
    // Stays busy for the whole test, so what ends the wait is its limit, and the start then goes
    // ahead anyway.
    setup.busy_ = true;
    const auto before = clock.continuous().now();
    EXPECT_EQ(run(), Outcome::started);
    // Exactly 30 s can be expected because time moves in steps of 200 ms and stops when the run is
    // done: 150 steps.
    EXPECT_EQ(clock.continuous().now() - before, 30s);
    EXPECT_EQ(setup.refreshes, 1);
}

TEST_F(LoginServiceResumeTest, WhyTheServiceWaits)
{
    struct Case {
        const char* name;
        std::function<void(FakeSetup&)> arrange;
        QString reason;
    };
    // Each case changes the default model, and the last one shows what the unchanged model gives.
    // A message, a missing status and an unresolved generation share one sentence.
    const std::vector<Case> cases{
        {"check failed", [](FakeSetup& s) { s.message_ = QStringLiteral("x"); }, Texts::checkFailed()},
        {"old version may run",
         [](FakeSetup& s) {
             // Two fields decide between the sentences about an old version: awaiting a restart
             // with a stop on offer means it may still run, and without that offer its state is
             // unconfirmed.
             s.updateAwaitsRestart_ = true;
             s.offersStop_ = true;
         },
         Texts::oldVersionMayRun()},
        {"old version unconfirmed", [](FakeSetup& s) { s.updateAwaitsRestart_ = true; },
         Texts::oldVersionUnconfirmed()},
        {"not set up", [](FakeSetup& s) { s.needsInitialization_ = true; }, Texts::notSetUp()},
        {"transfer unfinished", [](FakeSetup& s) { s.transferBlocksStart_ = true; }, Texts::transferUnfinished()},
        {"no status", [](FakeSetup& s) { s.status_.reset(); }, Texts::checkFailed()},
        {"generation unresolved", [](FakeSetup& s) { s.generationResolved_ = false; }, Texts::checkFailed()},
        {"saved start", [](FakeSetup& s) { s.status_->operationID.reset(); }, Texts::savedStart()},
        {"waiting for you",
         [](FakeSetup& s) {
             // The operation identifier and the saved request are read together. With neither the
             // service waits for the owner, with the request alone it is a saved start, and with
             // the identifier alone there is no record.
             s.status_->operationID.reset();
             s.hasSavedRequest_ = false;
         },
         Texts::waitingForYou()},
        {"no record", [](FakeSetup& s) { s.hasSavedRequest_ = false; }, Texts::noRecord()},
        {"retirement", [](FakeSetup& s) { s.retirementInProgress_ = true; }, Texts::retirementUnfinished()},
        {"failed at start-up", [](FakeSetup& s) { s.startupFailure_ = true; }, Texts::failedAtStartup()},
        {"otherwise", [](FakeSetup&) {}, Texts::stopUnconfirmed()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSetup fresh;
        c.arrange(fresh);
        // Asks for the reason directly from the model, without a run, so the clock, the
        // preferences and the boot play no part.
        EXPECT_EQ(LoginServiceResume::lookReason(fresh), c.reason);
    }
}

TEST_F(LoginServiceResumeTest, AStartThatDoesNotAdmitTheLaunchRecordsWhy)
{
    // The start returns without a refusal but the service is not running.
    struct NotAdmitted : FakeSetup {
        QCoro::Task<> startServiceAgain(bool, bool, Verify) override
        {
            // Changed during the start, so the expected reason proves that the model is looked at
            // after the start returned. Read earlier, the same model would have given the stop as
            // unconfirmed. The check is never called, and the status stays stopped.
            hasSavedRequest_ = false;
            co_return;
        }
    };
    NotAdmitted stubborn;
    stubborn.attemptNote = setup.attemptNote;
    LocalGatewaySetup::Verify verify = [] { return answer(true); };
    auto out = started(LoginServiceResume::run(resume(), QPointer<LocalGatewaySetup>(&stubborn), std::move(verify),
                                               &clock.continuous(), CancellationToken()));
    clock.settle();
    ASSERT_TRUE(out->done);
    EXPECT_EQ(*out->value, Outcome::refused);
    // The sentence stands without the prefix used for a refusal, since the start gave no words of
    // its own to repeat.
    EXPECT_EQ(stubborn.outcome_, (AutomaticRunOutcome{Texts::noRecord(), false}));
    // Also kept under this boot, where a later launch in the same boot can find it.
    EXPECT_EQ(LoginServicePreference(defaults).attemptReason(bootA), Texts::noRecord());
}

// ---- the coordinator's side ----

class DeskServiceResumeTest : public LoginServiceResumeTest {
public:
    QCoro::Task<bool> connectLocal()
    {
        // Logs the virtual time of each connection, which gives tests both the number of
        // connections and the moment of each.
        connectedAt.push_back(clock.continuous().now());
        co_return connects;
    }

    DeskServiceResume::Parts parts()
    {
        // Builds parts that lead to a start, with functions that read the fixture when asked.
        // Tests replace single parts before they construct the service. Reading the rotation
        // journal is left unset here, and a start must work without it.
        DeskServiceResume::Parts p;
        p.defaults = &defaults;
        p.setup = QPointer<LocalGatewaySetup>(&setup);
        p.backgroundServiceOn = [this] { return backgroundOn; };
        p.rotatingOwnerKey = [this] { return rotating; };
        p.ownerRotationPending = [this] { return pending; };
        p.bootSession = [this] { return boot; };
        p.loginItemStatus = [this] { return loginItem; };
        p.connectingOrRotating = [this] { return connecting; };
        p.connectLocal = [this] { return connectLocal(); };
        p.clock = &clock.continuous();
        return p;
    }

    Outcome resumeAtLaunch(DeskServiceResume& service, bool launchedAsLoginItem)
    {
        auto out = started(service.resumeServiceAtLaunch(launchedAsLoginItem));
        // Up to 400 steps of 200 ms, 80 s of virtual time, which is more than two waits of 30 s in
        // a row.
        for (int i = 0; i < 400 && !out->done; ++i)
            clock.advance(200ms);
        EXPECT_TRUE(out->done) << out->errorText();
        return out->value.value_or(Outcome::skipped);
    }

    bool rotating = false;
    // Three states: true is a pending rotation, empty is a journal that could not be read, and
    // both hold the start back. Just false lets it go on.
    std::optional<bool> pending = false;
    AutostartEntry::Status loginItem = AutostartEntry::Status::enabled;
    bool connecting = false;
    std::vector<ContinuousClock::time_point> connectedAt;
};

TEST_F(DeskServiceResumeTest, StartsAndChecksTheConnection)
{
    DeskServiceResume service(parts());
    EXPECT_EQ(resumeAtLaunch(service, true), Outcome::started);
    EXPECT_EQ(connectedAt.size(), 1u);
    // The answer of connectLocal has become the result of the check that the setup model awaited
    // during the start.
    EXPECT_EQ(setup.verified, std::vector<bool>{true});
}

TEST_F(DeskServiceResumeTest, WhatTheCoordinatorKnowsDecides)
{
    struct Case {
        const char* name;
        std::function<void(DeskServiceResumeTest&)> arrange;
        bool launchedAsLoginItem;
        // Empty means that a start is expected, and the outcome is derived from it below.
        std::optional<QString> reason;
    };
    const std::vector<Case> cases{
        {"rotation journal unreadable", [](auto& t) { t.pending.reset(); }, true, Texts::ownerKey()},
        {"rotation pending", [](auto& t) { t.pending = true; }, true, Texts::ownerKey()},
        {"rotating now", [](auto& t) { t.rotating = true; }, true, Texts::ownerKey()},
        {"opened by hand while the entry is gone", [](auto& t) { t.loginItem = AutostartEntry::Status::notRegistered; },
         false, Texts::notOpeningAtLogin()},
        {"a login launch whatever the entry says",
         [](auto& t) { t.loginItem = AutostartEntry::Status::notFound; }, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSetup fresh;
        watch(fresh);
        defaults.remove(QString::fromLatin1(LoginServicePreference::lastAttemptBootKey));
        rotating = false;
        pending = false;
        // Asked about when the desk was opened by hand. The last case has no entry at all and
        // still starts, because a launch as login item is itself proof that the desk opens at
        // login.
        loginItem = AutostartEntry::Status::enabled;
        c.arrange(*this);
        DeskServiceResume::Parts p = parts();
        p.setup = QPointer<LocalGatewaySetup>(&fresh);
        DeskServiceResume service(p);
        EXPECT_EQ(resumeAtLaunch(service, c.launchedAsLoginItem), c.reason ? Outcome::refused : Outcome::started);
        EXPECT_EQ(reasonShown(fresh), c.reason);
    }
}

TEST_F(DeskServiceResumeTest, TheRotationJournalIsReadOnlyWhenTheOwnerKeyIsAsked)
{
    struct Case {
        const char* name;
        std::function<void(DeskServiceResumeTest&)> arrange;
        // Set while the journal is read, as a rotation the resume waited out would leave it.
        std::optional<bool> pendingOnRead;
        // Expected number of journal reads. It is 0 where the answer is already settled, by an
        // earlier refusal or by a rotation that is running now.
        int reads;
        std::optional<QString> reason;
    };
    // The second case notes the boot without a reason, so its refusal is the general sentence and
    // not a repeated one.
    const std::vector<Case> cases{
        {"refused before the owner key is asked", [](auto& t) { t.backgroundOn = false; }, false, 0,
         Texts::backgroundService()},
        {"refused by an earlier attempt this boot",
         [](auto& t) { LoginServicePreference(t.defaults).recordAttempt(t.boot.value()); }, false, 0,
         Texts::alreadyTried()},
        {"a rotation under way answers without the journal", [](auto& t) { t.rotating = true; }, false, 0,
         Texts::ownerKey()},
        {"a rotation left pending while the resume waited", [](auto&) {}, true, 1, Texts::ownerKey()},
        {"a journal that cannot be read", [](auto&) {}, std::nullopt, 1, Texts::ownerKey()},
        {"nothing pending", [](auto&) {}, false, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSetup fresh;
        watch(fresh);
        // Removes what an earlier case noted. Without this, the note made by the second case would
        // refuse the ones after it as already tried.
        defaults.remove(QString::fromLatin1(LoginServicePreference::lastAttemptBootKey));
        backgroundOn = true;
        rotating = false;
        pending = false;
        int reads = 0;
        c.arrange(*this);
        DeskServiceResume::Parts p = parts();
        p.setup = QPointer<LocalGatewaySetup>(&fresh);
        p.readOwnerRotation = [this, &reads, &c]() -> QCoro::Task<> {
            ++reads;
            // The state changes during the read, from false to the value of the case. In the case
            // left pending, a resume that had asked before the read would have seen false and
            // started.
            pending = c.pendingOnRead;
            co_return;
        };
        DeskServiceResume service(p);
        EXPECT_EQ(resumeAtLaunch(service, true), c.reason ? Outcome::refused : Outcome::started);
        EXPECT_EQ(reasonShown(fresh), c.reason);
        EXPECT_EQ(reads, c.reads);
    }
}

TEST_F(DeskServiceResumeTest, TheFixtureIsSkippedWithoutLookingAtAnything)
{
    DeskServiceResume::Parts p = parts();
    // The other parts are the ones that lead to a start in the first test, so the skip comes from
    // this flag alone.
    p.fixture = true;
    DeskServiceResume service(p);
    EXPECT_EQ(resumeAtLaunch(service, true), Outcome::skipped);
    EXPECT_EQ(setup.refreshes, 0);
}

TEST_F(DeskServiceResumeTest, ConnectingAfterARestartWaitsOutAConnectionUnderWay)
{
    DeskServiceResume service(parts());
    connecting = true;
    const auto before = clock.continuous().now();
    auto out = started(service.connectLocalAfterRestart());
    clock.advance(1s);
    EXPECT_TRUE(connectedAt.empty());
    connecting = false;
    // The connection ends at 1 s but nothing wakes the waiting task then. It notices at its next
    // look, which gives the 1200 ms expected below.
    clock.advance(200ms);
    ASSERT_TRUE(out->done);
    EXPECT_TRUE(*out->value);
    ASSERT_EQ(connectedAt.size(), 1u);
    EXPECT_EQ(connectedAt[0] - before, 1200ms);

    // A connection that never ends is waited for 30 seconds, then the desk connects regardless.
    connecting = true;
    // Shows that the answer of the connection is handed back as it is, here false.
    connects = false;
    const auto second = clock.continuous().now();
    auto stuck = started(service.connectLocalAfterRestart());
    clock.advance(40s);
    ASSERT_TRUE(stuck->done);
    EXPECT_FALSE(*stuck->value);
    ASSERT_EQ(connectedAt.size(), 2u);
    // Time is advanced by 40 s in one call, yet the connection is logged at 30 s: the virtual
    // clock wakes a sleeper at its own due time, not at the end of the step.
    EXPECT_EQ(connectedAt[1] - second, 30s);
}

// ---- the boot of this computer ----

TEST(BootSessionTest, ReadsTheKernelsBootIdInItsOneForm)
{
    struct Case {
        const char* name;
        // Empty means that no file is written at all, which differs from the case with an empty
        // file.
        std::optional<QByteArray> content;
        std::optional<QString> boot;
    };
    // The accepted form is 36 characters and one newline. The cases with braces, wrong digits and
    // invalid bytes also have 36 bytes before the newline, so a length check alone would let them
    // through. The zero byte needs the explicit length of 37, or the array would end before it and
    // repeat the case without a newline.
    const std::vector<Case> cases{
        {"lower case", QByteArray("4b1c2d3e-0f11-4a22-8b33-c44d55e66f77\n"), bootA},
        {"upper case", QByteArray("4B1C2D3E-0F11-4A22-8B33-C44D55E66F77\n"), bootA},
        {"no newline", QByteArray("4b1c2d3e-0f11-4a22-8b33-c44d55e66f77"), std::nullopt},
        {"other end", QByteArray("4b1c2d3e-0f11-4a22-8b33-c44d55e66f77\0", 37), std::nullopt},
        {"more after", QByteArray("4b1c2d3e-0f11-4a22-8b33-c44d55e66f77\n\n"), std::nullopt},
        {"braces", QByteArray("{4b1c2d3e-0f11-4a22-8b33-c44d55e66f}\n"), std::nullopt},
        {"not hex", QByteArray("4b1c2d3e-0f11-4a22-8b33-c44d55e66fzz\n"), std::nullopt},
        {"not UTF-8", QByteArray("4b1c2d3e-0f11-4a22-8b33-c44d55e66f\xff\xfe\n"), std::nullopt},
        {"empty", QByteArray(), std::nullopt},
        {"missing", std::nullopt, std::nullopt},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        if (c.content) {
            // Closed at the end of this block, which writes out the buffered bytes before the path
            // is read below.
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*c.content);
        }
        EXPECT_EQ(BootSession::current(path), c.boot);
    }
}

TEST(BootSessionTest, ThisComputersBootIsReadable)
{
    const auto boot = BootSession::current();
    ASSERT_TRUE(boot.has_value());
    // 32 hexadecimal digits and 4 hyphens, without braces or the newline.
    EXPECT_EQ(boot->size(), 36);
    EXPECT_EQ(*boot, boot->toUpper());
    // Two reads in one boot must agree, or the note of an attempt would not be recognised by the
    // next launch.
    EXPECT_EQ(BootSession::current(), boot);
}

} // namespace
} // namespace pelorin::test
