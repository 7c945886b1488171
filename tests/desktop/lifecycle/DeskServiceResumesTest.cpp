// The resume of this computer's service hooked up to the real desk coordinator: what it reads of
// the coordinator, its owner-key rotation and its phone handoffs, and the connection check that
// goes through the coordinator's own local connect, with a scripted setup model on a virtual clock.

#include "client/core/async/VirtualClock.h"
#include "client/networking/MacGatewayTransportHub.h"
#include "desktop/live/DeskLiveStores.h"
#include "desktop/setup/UnavailableCompanionClient.h"
#include "desktop/shell/DesktopCoordinatorShell.h"
#include "desktop/coordinator/DesktopCoordinator.h"
#include "desktop/handoff/DesktopHandoffRoute.h"
#include "desktop/lifecycle/DeskServiceResumes.h"
#include "desktop/setup/LocalOwnerConnector.h"
#include "desktop/setup/LocalOwnerMessages.h"
#include "platform/preferences/InMemoryPreferencesStore.h"
#include "platform/secrets/InMemorySecretStore.h"
#include "tests/client/core/async/AsyncTestSupport.h"
#include "tests/desktop/coordinator/CoordinatorHarness.h"
#include "tests/desktop/lifecycle/FakeGatewaySetup.h"

#include <QTemporaryDir>

#include <gmock/gmock.h>

namespace pelorin::test {
namespace {

using namespace std::chrono_literals;
using Outcome = LoginServiceResume::Outcome;
using Texts = LoginServiceResume::Texts;

// A real coordinator and shell run over in-memory stores, while the setup model and the answers
// about the system are scripted. A test asks DeskServiceResumes for the resume that belongs to a
// shell, starts it as a task and advances the virtual clock until it ends. It then reads the
// result from three places: the outcome, what the setup model recorded, and the boot noted in the
// preferences. The last tests take away the coordinator, or the resumes themselves, while a resume
// is still waiting.
const QString boot = QStringLiteral("4B1C2D3E-0F11-4A22-8B33-C44D55E66F77");

// The members are public because the case table's functions reach them through a reference to this
// base class, which protected access from a derived test would not permit.
class DeskServiceResumesTest : public testing::Test {
public:
    void SetUp() override { build(false); }

    // Drives a short task for at most 100 steps of 10 ms, one virtual second, and moves its value
    // out. The task must yield a value, as the result is read without a further check.
    template <class T>
    T finish(QCoro::Task<T> task)
    {
        auto out = started(std::move(task));
        for (int i = 0; i < 100 && !out->done; ++i)
            clock.advance(10ms);
        EXPECT_TRUE(out->done) << out->errorText();
        return std::move(*out->value);
    }

    // The old shell goes before the old coordinator because it was made over it. The preferences
    // and secrets are kept, so a rebuilt coordinator reads whatever the last one stored unless the
    // test swaps the stores first.
    void build(bool fixture)
    {
        shell.reset();
        coordinator.reset();
        DesktopCoordinator::Options options;
        options.defaults = defaults;
        options.secrets = secrets;
        options.storageDirectory = state.path();
        options.fixture = fixture;
        // An empty environment keeps the variables of the machine running the test from reaching
        // the coordinator.
        options.environment = QProcessEnvironment();
        coordinator = std::make_unique<DesktopCoordinator>(
            std::move(options), virtualPlatform(clock, std::make_shared<DeskLiveStores>()));
        // This computer's real agent stays out of the test's reach.
        coordinator->makeCompanionClient = [] { return std::make_shared<UnavailableCompanionClient>(); };
        shell = std::make_unique<DesktopCoordinatorShell>(*coordinator);
        clock.settle();
        LoginServicePreference(*defaults).setStartAtLogin(true);
    }

    // These answers let a start go through, so a case needs to spoil only one of them. The result
    // is a copy, to be changed before a DeskServiceResumes is built from it.
    DeskServiceResumes::System system()
    {
        DeskServiceResumes::System s;
        s.clock = &clock.continuous();
        s.backgroundServiceOn = [] { return true; };
        s.bootSession = [] { return std::optional<QString>(boot); };
        s.loginItemStatus = [] { return AutostartEntry::Status::enabled; };
        s.setup = [this](DesktopCoordinatorShell&) { return QPointer<LocalGatewaySetup>(&setup); };
        return s;
    }

    // Allows up to 400 steps of 200 ms, 80 virtual seconds, far more than finish does. A task that
    // ended without a value reads as skipped.
    Outcome resumeAtLaunch(DeskServiceResuming& resuming)
    {
        auto out = started(resuming.resumeServiceAtLaunch(true));
        for (int i = 0; i < 400 && !out->done; ++i)
            clock.advance(200ms);
        EXPECT_TRUE(out->done) << out->errorText();
        return out->value.value_or(Outcome::skipped);
    }

    VirtualClock clock;
    QTemporaryDir state;
    std::shared_ptr<InMemoryPreferencesStore> defaults = std::make_shared<InMemoryPreferencesStore>();
    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
    // Members are destroyed in reverse order, so the shell goes before the coordinator it refers
    // to, and the storage directory declared above outlives both.
    std::unique_ptr<DesktopCoordinator> coordinator;
    std::unique_ptr<DesktopCoordinatorShell> shell;
    FakeSetup setup;
};

TEST_F(DeskServiceResumesTest, OneResumePerCoordinatorShell)
{
    DeskServiceResumes resumes(system());
    DeskServiceResuming* first = resumes.resumingFor(*shell);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(resumes.resumingFor(*shell), first);

    // The second shell shares the coordinator and still gets a resume of its own, so the shell is
    // the key and not the coordinator.
    DesktopCoordinatorShell other(*coordinator);
    EXPECT_NE(resumes.resumingFor(other), first);
}

TEST_F(DeskServiceResumesTest, TheStartIsCheckedByTheCoordinatorsOwnLocalConnect)
{
    DeskServiceResumes resumes(system());
    // Started speaks of the service and not of the connection: the check that follows fails, which
    // the setup model records as a single false, and the outcome stays started.
    EXPECT_EQ(resumeAtLaunch(*resumes.resumingFor(*shell)), Outcome::started);
    // The coordinator's companion client, which cannot reach the agent here.
    EXPECT_EQ(setup.verified, std::vector<bool>{false});
    EXPECT_EQ(coordinator->connectionMessage(), LocalOwnerMessages::serviceUnavailable());
    // The attempt is noted under the current boot session even though the connection check failed.
    EXPECT_EQ(LoginServicePreference(*defaults).lastAttemptBoot(), boot);
}

TEST_F(DeskServiceResumesTest, WhatTheCoordinatorKnowsDecides)
{
    struct Case {
        const char* name;
        std::function<void(DeskServiceResumesTest&, DeskServiceResumes::System&)> arrange;
        Outcome outcome;
        std::optional<QString> reason;
    };
    // Each case departs in one respect from an arrangement that would start. The refusals leave
    // their reason on the setup model, while the skipped ones leave none, so a skip can be told
    // from a refusal there as well.
    const std::vector<Case> cases{
        {"an owner-key rotation left pending in the coordinator's journal",
         [](DeskServiceResumesTest& t, DeskServiceResumes::System&) {
             // Saved before this run, so only a fresh read of the journal finds it.
             LocalOwnerRotationJournal journal = t.coordinator->localOwner().rotationJournal();
             const QString gateway = QUuid::createUuid().toString(QUuid::WithoutBraces);
             const QString revision(64, u'a');
             const auto begun =
                 t.finish(journal.begin(QUuid::createUuid(), gateway, revision, QStringLiteral("previous-token")));
             ASSERT_TRUE(begun);
         },
         Outcome::refused, Texts::ownerKey()},
        {"a fixture coordinator", [](DeskServiceResumesTest& t, DeskServiceResumes::System&) { t.build(true); },
         Outcome::skipped, std::nullopt},
        {"no one can tell whether the service may run in the background",
         [](DeskServiceResumesTest&, DeskServiceResumes::System& s) { s.backgroundServiceOn = nullptr; },
         Outcome::refused, Texts::backgroundService()},
        {"no setup model yet", [](DeskServiceResumesTest&, DeskServiceResumes::System& s) { s.setup = nullptr; },
         Outcome::skipped, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without new secrets, the rotation begun in the first case would still be pending in the
        // later ones and would refuse them too.
        secrets = std::make_shared<InMemorySecretStore>();
        build(false);
        // The setup model is not rebuilt with the coordinator, so its results from the last case
        // are cleared by hand.
        setup.outcome_.reset();
        setup.verified.clear();
        DeskServiceResumes::System s = system();
        // This has to run before the resumes are built, since a case may alter the answers in s,
        // and before the shell is looked up, since the fixture case replaces it.
        c.arrange(*this, s);
        DeskServiceResumes resumes(s);
        EXPECT_EQ(resumeAtLaunch(*resumes.resumingFor(*shell)), c.outcome);
        EXPECT_EQ(setup.outcome_ ? std::optional<QString>(setup.outcome_->reason) : std::nullopt, c.reason);
        EXPECT_TRUE(setup.verified.empty());
    }
}

TEST_F(DeskServiceResumesTest, APhoneHandoffToTheShellOrTheCoordinatorCounts)
{
    DeskServiceResumes resumes(system());
    DeskServiceResuming* resuming = resumes.resumingFor(*shell);
    DesktopCoordinatorShell other(*coordinator);
    DeskServiceResuming* beside = resumes.resumingFor(other);
    // Both are checked before the link arrives, so a true afterwards can come only from the
    // handoff.
    EXPECT_FALSE(resuming->handoffReceived());
    EXPECT_FALSE(beside->handoffReceived());
    const auto route = DesktopHandoffRoute::fromUrl(QStringLiteral("vantra://open?hostId=") +
                                                    QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                                                    QStringLiteral("&decisionId=q-1"));
    // Stops the test if the link was not understood, because the route is dereferenced next.
    ASSERT_TRUE(route);
    // The shell hands the link to the coordinator, so every shell over it has received it.
    shell->receiveHandoff(*route);
    EXPECT_TRUE(coordinator->handoffReceived());
    EXPECT_TRUE(resuming->handoffReceived());
    EXPECT_TRUE(beside->handoffReceived());
}

TEST_F(DeskServiceResumesTest, AResumeOutlivesItsCoordinatorQuietly)
{
    DeskServiceResumes resumes(system());
    DeskServiceResuming* resuming = resumes.resumingFor(*shell);
    // A busy setup model holds the resume in its wait, and the check a second later proves that it
    // is still waiting when the coordinator goes.
    setup.busy_ = true;
    auto out = started(resuming->resumeServiceAtLaunch(true));
    clock.advance(1s);
    ASSERT_FALSE(out->done);
    shell.reset();
    coordinator.reset();
    setup.busy_ = false;
    for (int i = 0; i < 400 && !out->done; ++i)
        clock.advance(200ms);
    ASSERT_TRUE(out->done) << out->errorText();
    // The resume belongs to resumes and not to the shell, so the pointer stays valid here; with
    // its coordinator gone it answers false.
    EXPECT_FALSE(resuming->handoffReceived());
    // A coordinator that has gone cannot tell whether its owner key is settled.
    EXPECT_EQ(out->value, Outcome::refused);
    EXPECT_EQ(setup.outcome_->reason, Texts::ownerKey());
    EXPECT_TRUE(setup.verified.empty());
}

TEST_F(DeskServiceResumesTest, AResumeWaitingWhenTheDeskGoesStartsNothing)
{
    auto resumes = std::make_unique<DeskServiceResumes>(system());
    setup.busy_ = true;
    auto out = started(resumes->resumingFor(*shell)->resumeServiceAtLaunch(true));
    clock.advance(1s);
    ASSERT_FALSE(out->done);
    // Destroying the resumes ends the waiting task as skipped, although the setup model is still
    // busy and no further time passes. Losing only the coordinator, as in the test above, gives
    // refused instead.
    resumes.reset();
    clock.settle();
    ASSERT_TRUE(out->done) << out->errorText();
    EXPECT_EQ(out->value, Outcome::skipped);
    // The wait ended before anything was touched: the setup model was not refreshed, and no
    // attempt was noted for this boot.
    EXPECT_EQ(setup.refreshes, 0);
    EXPECT_TRUE(setup.attemptNoteAtStart.empty());
    EXPECT_EQ(LoginServicePreference(*defaults).lastAttemptBoot(), std::nullopt);
}

} // namespace
} // namespace pelorin::test
