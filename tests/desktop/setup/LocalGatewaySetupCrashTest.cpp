// The setup model over the desk's own secret store on a real Secret Service, and the desk dying
// for real between saving a request and sending it, or between sending it and learning the
// answer: a child process of this program runs the flow and exits at the armed point; this
// process then plays the desk's next start over the same store.

#include "base/FaultPoints.h"
#include "client/store/DesktopSecretStore.h"
#include "desktop/setup/DeskJournalBindings.h"
#include "tests/desktop/setup/SetupModelFixture.h"
#include "tests/platform/support/PrivateSecretService.h"

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <exception>

namespace pelorin {
namespace {

using namespace Qt::StringLiterals;
using test::awaitTask;
using test::digestOf;
using test::FakeCompanionClient;
using test::sampleSelection;
namespace Bindings = DeskJournalBindings;

// Both variables must be set for runSetupCrashChild to act as a child. An ordinary test run sets
// neither and goes on to the tests.
constexpr const char* childFlow = "PELORIN_SETUP_CHILD_FLOW";
constexpr const char* childPoint = "PELORIN_SETUP_CHILD_POINT";
// Tells the expected death apart from the child's two other exits: 1 when a flow ran to its end
// without reaching the point, and 2 when the process terminated with no fault point crossed.
constexpr int diedAtFaultPoint = 86;

// Once the armed point has been reached the process is dead: it takes no further step outside.
void dieIfCrashed()
{
    // _exit skips destructors, exit handlers and coroutine cleanup, so nothing gets to tidy up or
    // save on the way out, as in a real death.
    if (!FaultPoints::crashedAt().empty())
        ::_exit(diedAtFaultPoint);
}

// Checks for a crash before forwarding each of these store calls, so a flow that carries on after
// the armed point cannot read or write anything more. The overrides are plain functions that
// return the base task, not coroutines, so the check runs at the moment of the call.
class DyingDeskStore final : public DesktopSecretStore {
public:
    QCoro::Task<Expected<std::optional<QString>, SecretStoreError>> pairingRecord(QString account) override
    {
        dieIfCrashed();
        return DesktopSecretStore::pairingRecord(std::move(account));
    }
    QCoro::Task<Expected<SecretStoreDone, SecretStoreError>> insertOriginalLifecycleRecord(QString value,
                                                                                          QString account) override
    {
        dieIfCrashed();
        return DesktopSecretStore::insertOriginalLifecycleRecord(std::move(value), std::move(account));
    }
    QCoro::Task<Expected<SecretStoreDone, SecretStoreError>> insertOriginalInitialization(QString value) override
    {
        dieIfCrashed();
        return DesktopSecretStore::insertOriginalInitialization(std::move(value));
    }
    QCoro::Task<bool> set(QString value, QString account) override
    {
        dieIfCrashed();
        return DesktopSecretStore::set(std::move(value), std::move(account));
    }
};

// The tests read the start item of generation 0 as "desktop.gateway-start.v1" and that of
// generation 1 as "desktop.gateway-start.v1.1".
QString accountOf(QLatin1StringView base, std::int64_t generation) { return Bindings::generationAccount(base, generation); }

// A failed read, an absent item and text that does not decode all come back as nullopt. A true
// result therefore shows that the record is both present and readable, and a comparison with a
// sent message fails if nothing was saved.
template <class Message>
std::optional<Message> savedMessage(DesktopSecretStore& desk, const QString& account)
{
    // The outer result reports a store failure and the inner optional an absent item, so both have
    // to be tested before the text is used.
    const auto text = awaitTask(desk.pairingRecord(account));
    if (!text || !*text)
        return std::nullopt;
    const auto message = Message::decode((*text)->toStdString());
    return message ? std::optional(*message) : std::nullopt;
}

// Child and parent build their models the same way, which lets the parent find the items the child
// wrote. A new model knows nothing of an earlier one except through the store and the companion.
// The clock is passed by reference and must outlive the model.
std::unique_ptr<LocalGatewaySetupModel> modelOver(std::shared_ptr<FakeCompanionClient> companion,
                                                  std::shared_ptr<DesktopSecretStore> desk, MonotonicClock& clock)
{
    LocalGatewaySetupModel::Parts parts = LocalGatewaySetupModel::live(std::move(companion), std::move(desk), clock);
    parts.startupLog = {};  // never the real home's startup log
    return std::make_unique<LocalGatewaySetupModel>(std::move(parts));
}

CompanionTransferStatus fixedService()
{
    // No transfer phase or identifier is set here. The last test adds them to stand for a transfer
    // the companion has already taken up.
    CompanionTransferStatus status;
    status.fixedService = CompanionFixedServiceState::enabled;
    status.fixedServiceLoaded = true;
    status.selection = sampleSelection();
    return status;
}

// The companion as the dead desk left it, for each flow: its launch from what the desk saved.
void companionFor(const std::string& flow, FakeCompanionClient& companion, DesktopSecretStore& desk)
{
    // Without a saved start, the fake keeps its default launch status. With one, the status
    // carries the saved operationID, so the model sees its own launch and not a stranger's.
    const auto start = savedMessage<CompanionLaunchRequest>(desk, accountOf(Bindings::startAccount, 0));
    if (flow == "retire" && start)
        companion.held = FakeCompanionClient::endedByRestart(start->operationID, start->expected);
    if (flow == "stop" && start)
        companion.held = CompanionLaunchStatus{sampleSelection(), start->operationID,
                                               CompanionLaunchPhase::executionAdmitted,
                                               CompanionRetirementAvailability::unavailable, digestOf('e'),
                                               std::nullopt};
    if (flow == "transfer")
        companion.transfer = fixedService();
}

// The flow name is taken by value because the coroutine suspends and outlives the caller's
// temporary string. A reference would dangle after the first suspension.
QCoro::Task<> runFlow(LocalGatewaySetupModel* model, std::string flow)
{
    if (flow == "start") {
        co_await model->performAction();
    } else if (flow == "initialize") {
        co_await model->initializeAndStart();
    } else if (flow == "retire") {
        co_await model->retireOriginal();
    } else if (flow == "stop") {
        // This flow acts on the launch the companion reports, so the model reads that status
        // first. The transfer flow below does the same with the transfer status.
        co_await model->refresh();
        co_await model->stopOldVersionAndStartNew([]() -> QCoro::Task<bool> { co_return true; });
    } else if (flow == "transfer") {
        co_await model->refresh();
        co_await model->performTransfer(LocalGatewaySetup::TransferAction::prepare);
    }
    // A flow may absorb the simulated crash and return normally. This check still turns that into
    // the expected exit code, so code 1 is left for a point that was not reached.
    dieIfCrashed();
    ::_exit(1);  // it should have died
}

// The store is the one thing parent and child share. Each process has its own fake companion, so
// calls made in the child do not show up in this process's companion.
class SetupCrashTest : public test::SecretServiceTest {
public:
    void SetUp() override
    {
        SecretServiceTest::SetUp();
        // Emptying the items keeps one case from starting on the records of another. Generations 0
        // to 2 are covered; a test that writes a higher one must extend this list.
        for (const QLatin1StringView base : {Bindings::startAccount, Bindings::retirementAccount, Bindings::stopAccount})
            for (const std::int64_t generation : {0, 1, 2})
                awaitTask(desk->remove(accountOf(base, generation)));
        for (const QLatin1StringView account : {Bindings::lifecycleCursorAccount, Bindings::initializeAccount,
                                                Bindings::initializeConfirmedAccount, Bindings::transferAccount})
            awaitTask(desk->remove(QString(account)));
    }

    // The desk before the death: what it had saved already.
    void saveStart(CompanionLaunchSelection selection)
    {
        // The record is written in canonical form through the store's own insert, because the
        // journals are strict about bytes: a retirement with one extra space is refused.
        const CompanionLaunchRequest request{2, newCompanionUuid(), std::move(selection)};
        ASSERT_TRUE(awaitTask(desk->insertOriginalLifecycleRecord(
            QString::fromLatin1(test::SetupModelFixture::canonical(request)), accountOf(Bindings::startAccount, 0))));
    }

    // Runs this same program as the child and waits for its death. A failed ASSERT leaves just
    // this helper, which returns void because the macro requires it.
    void dieIn(const std::string& flow, const std::string& point)
    {
        QProcess child;
        // Starting from this process's environment keeps the session settings through which the
        // child reaches the same Secret Service.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(childFlow), QString::fromStdString(flow));
        environment.insert(QString::fromLatin1(childPoint), QString::fromStdString(point));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {});
        // False means that the child did not start or was still running after 60 seconds, which
        // also bounds a flow that hangs.
        ASSERT_TRUE(child.waitForFinished(60000));
        // _exit counts as a normal exit. A child killed by a signal fails here, before its code is
        // compared.
        ASSERT_EQ(child.exitStatus(), QProcess::NormalExit);
        ASSERT_EQ(child.exitCode(), diedAtFaultPoint);
    }

    // The same store object serves a whole test, even across the TearDown and SetUp calls made by
    // hand. The companion is replaced after a death instead, so that its list of sent calls starts
    // empty.
    std::shared_ptr<DesktopSecretStore> desk = std::make_shared<DesktopSecretStore>();
    std::shared_ptr<FakeCompanionClient> companion = std::make_shared<FakeCompanionClient>();
    test::CountingClock clock;
};

TEST_F(SetupCrashTest, TheModelKeepsItsRequestsInTheDesksStore)
{
    auto model = modelOver(companion, desk, clock);
    awaitTask(model->perform(LocalGatewaySetup::Action::initializeAndStart));
    ASSERT_EQ(model->message(), std::nullopt);
    // An assertion rather than an expectation, because the next line indexes the list.
    ASSERT_EQ(companion->starts.size(), 1u);
    // The item names are spelled out instead of taken from the constants. If a constant changed,
    // requests already saved under the old name would no longer be found, and this comparison
    // would fail.
    EXPECT_EQ(savedMessage<CompanionLaunchRequest>(*desk, u"desktop.gateway-start.v1"_s), companion->starts[0]);
    EXPECT_EQ(savedMessage<CompanionInitializationRequest>(*desk, u"desktop.gateway-initialize.v1"_s),
              companion->initializations.at(0));
    EXPECT_TRUE(awaitTask(desk->pairingRecord(u"desktop.gateway-initialize-confirmed.v1"_s)).value());

    // The launch just started is now reported as ended by a restart, under its own operationID,
    // which is what makes starting again possible.
    companion->held = FakeCompanionClient::endedByRestart(companion->starts[0].operationID, sampleSelection());
    awaitTask(model->refresh());
    ASSERT_TRUE(model->canStartAgain());
    awaitTask(model->startServiceAgain(false, false, []() -> QCoro::Task<bool> { co_return true; }));
    EXPECT_EQ(model->restartRefusal(), std::nullopt);
    // The retirement is saved under generation 0 and the new start under generation 1, so the
    // second request does not overwrite the first.
    EXPECT_EQ(model->generation(), 1);
    EXPECT_TRUE(savedMessage<CompanionRetirementRequest>(*desk, u"desktop.gateway-retire.v1"_s));
    EXPECT_EQ(savedMessage<CompanionLaunchRequest>(*desk, u"desktop.gateway-start.v1.1"_s), companion->starts.at(1));
}

TEST_F(SetupCrashTest, ADeathAfterTheSaveSendsTheSameRequestOnTheNextStartAndNothingByItself)
{
    // Without compiled-in fault points the child could not die at the armed point, and dieIn would
    // fail on the exit code.
    if constexpr (!FaultPoints::compiledIn)
        GTEST_SKIP() << "fault points are not compiled in";
    // For each case, before fills the emptied store ahead of the child, and owner is the
    // deliberate step on the next start that should cause the sending.
    struct Case {
        const char* flow;
        const char* point;
        std::function<void(SetupCrashTest&)> before;
        std::function<void(SetupCrashTest&, LocalGatewaySetupModel&)> owner;
        // The one request the next start sends, read from what the dead desk saved.
        std::function<void(SetupCrashTest&)> check;
    };
    const auto none = [](SetupCrashTest&) {};
    const std::vector<Case> cases{
        {"start", "setup.start.saved", none, [](auto&, auto& m) { awaitTask(m.performAction()); },
         [](SetupCrashTest& t) {
             // Comparing the whole list also proves that no second call went out.
             EXPECT_EQ(t.companion->sent, std::vector<std::string>{"start"});
             EXPECT_EQ(savedMessage<CompanionLaunchRequest>(*t.desk, accountOf(Bindings::startAccount, 0)),
                       t.companion->starts.at(0));
         }},
        {"initialize", "setup.initialize.saved", none, [](auto&, auto& m) { awaitTask(m.initializeAndStart()); },
         [](SetupCrashTest& t) {
             // Continuing an initialization leads on to the start, so two calls are expected here,
             // in this order.
             EXPECT_EQ(t.companion->sent, (std::vector<std::string>{"initialize", "start"}));
             EXPECT_EQ(savedMessage<CompanionInitializationRequest>(*t.desk, u"desktop.gateway-initialize.v1"_s),
                       t.companion->initializations.at(0));
         }},
        {"retire", "setup.retire.saved", [](SetupCrashTest& t) { t.saveStart(sampleSelection()); },
         [](auto&, auto& m) { awaitTask(m.retireOriginal()); },
         [](SetupCrashTest& t) {
             EXPECT_EQ(t.companion->sent, std::vector<std::string>{"retire"});
             EXPECT_EQ(savedMessage<CompanionRetirementRequest>(*t.desk, accountOf(Bindings::retirementAccount, 0)),
                       t.companion->retirements.at(0));
         }},
        {"stop", "setup.stop.saved", [](SetupCrashTest& t) { t.saveStart(sampleSelection("2026.2.0")); },
         [](auto&, auto& m) {
             awaitTask(m.stopOldVersionAndStartNew([]() -> QCoro::Task<bool> { co_return true; }));
         },
         [](SetupCrashTest& t) {
             // Guards the front() calls below. Unlike in the other cases just the first call is
             // compared, so later calls of the same flow do not matter.
             ASSERT_FALSE(t.companion->stops.empty());
             EXPECT_EQ(t.companion->sent.front(), "stop");
             EXPECT_EQ(savedMessage<CompanionStopRequest>(*t.desk, accountOf(Bindings::stopAccount, 0)),
                       t.companion->stops.front());
         }},
        {"transfer", "setup.transfer.saved", none,
         [](auto&, auto& m) { awaitTask(m.performTransfer(LocalGatewaySetup::TransferAction::prepare)); },
         [](SetupCrashTest& t) {
             EXPECT_EQ(t.companion->sent, std::vector<std::string>{"transfer.prepare"});
             // The transfer is read through its journal because that record holds more than the
             // request, such as whether it was acknowledged.
             const auto saved = awaitTask(LocalGatewayTransferJournal(t.desk).latestRecord()).value();
             ASSERT_TRUE(saved);
             EXPECT_EQ(saved->request, t.companion->transferRequests.at(0));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        // The framework sets the fixture up once per test, not once per case. Tearing down first
        // keeps the calls paired, and the framework's own TearDown closes the last case.
        TearDown();
        SetUp();
        c.before(*this);
        dieIn(c.flow, c.point);

        // The next start of the desk: the companion never saw the request.
        companion = std::make_shared<FakeCompanionClient>();
        // Has to follow both the child's death and the new companion: it reads the saved start and
        // writes the status into the fake that the model will use.
        companionFor(c.flow, *companion, *desk);
        auto model = modelOver(companion, desk, clock);
        awaitTask(model->refresh());
        EXPECT_TRUE(companion->sent.empty()) << "nothing is sent on its own";
        c.owner(*this, *model);
        c.check(*this);
    }
}

// The companion carried out what the dead desk sent: the next start settles or resumes it with
// the same identifiers and never makes a second request.
TEST_F(SetupCrashTest, ADeathAfterTheSendIsSettledFromTheCompanion)
{
    if constexpr (!FaultPoints::compiledIn)
        GTEST_SKIP() << "fault points are not compiled in";

    // The child's fake received the request, but it vanished with the child. The status below
    // recreates by hand what a surviving companion would report.
    dieIn("start", "setup.start.answered");
    const auto started = savedMessage<CompanionLaunchRequest>(*desk, accountOf(Bindings::startAccount, 0));
    ASSERT_TRUE(started);
    companion->held = CompanionLaunchStatus{sampleSelection(), started->operationID,
                                            CompanionLaunchPhase::executionAdmitted,
                                            CompanionRetirementAvailability::unavailable, digestOf('e'), std::nullopt};
    auto model = modelOver(companion, desk, clock);
    awaitTask(model->refresh());
    EXPECT_TRUE(companion->sent.empty());
    awaitTask(model->performAction());
    // The reported launch matches the saved one, so the action resumes it. A "start" in this list
    // would be a second request.
    EXPECT_EQ(companion->sent, std::vector<std::string>{"resume"});
    EXPECT_EQ(companion->resumes.at(0), *started);

    TearDown();
    SetUp();
    saveStart(sampleSelection());
    dieIn("retire", "setup.retire.answered");
    ASSERT_TRUE(savedMessage<CompanionRetirementRequest>(*desk, accountOf(Bindings::retirementAccount, 0)));
    companion = std::make_shared<FakeCompanionClient>();  // the launch is retired: the slot is free
    model = modelOver(companion, desk, clock);
    awaitTask(model->refresh());
    EXPECT_TRUE(companion->sent.empty());
    // The new companion reports no launch, so the scan goes past the retirement saved at
    // generation 0 and settles on 1, which has no start yet.
    EXPECT_EQ(model->generation(), 1) << "the retired generation is passed over";
    EXPECT_FALSE(model->hasSavedRequest());

    TearDown();
    SetUp();
    dieIn("transfer", "setup.transfer.answered");
    const auto saved = awaitTask(LocalGatewayTransferJournal(desk).latestRecord()).value();
    ASSERT_TRUE(saved);
    companion = std::make_shared<FakeCompanionClient>();
    companion->transfer = fixedService();
    companion->transfer->phase = CompanionTransferPhase::waitingForRestart;
    // The matching transferID ties the companion's status to the saved request.
    companion->transfer->transferID = saved->request.transferID;
    companion->transfer->sameBoot = true;
    model = modelOver(companion, desk, clock);
    awaitTask(model->refresh());
    EXPECT_TRUE(companion->sent.empty()) << "settled without a resend";
    // Read again from the store, so the acknowledgement is shown to be saved and not just held in
    // the model.
    const auto settled = awaitTask(LocalGatewayTransferJournal(desk).latestRecord()).value();
    ASSERT_TRUE(settled);
    EXPECT_EQ(settled->acknowledged, true);
    EXPECT_EQ(model->state().transferRetryAction(), CompanionTransferAction::finish);
}

} // namespace

namespace test {

// The child side of the crash tests: none unless this process was started as such a child.
std::optional<int> runSetupCrashChild()
{
    // Must run before the caller creates a QCoreApplication, since this function makes its own and
    // Qt allows one at a time.
    const char* flow = std::getenv(childFlow);
    const char* point = std::getenv(childPoint);
    if (!flow || !point)
        return std::nullopt;
    // However the simulated crash travels, the process ends here.
    std::set_terminate([] { ::_exit(FaultPoints::crashedAt().empty() ? 2 : diedAtFaultPoint); });
    // QCoreApplication keeps a reference to argc and uses argv, so both must live as long as the
    // app.
    int argc = 1;
    char name[] = "setup-crash-child";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    auto desk = std::make_shared<DyingDeskStore>();
    auto companion = std::make_shared<FakeCompanionClient>();
    companionFor(flow, *companion, *desk);
    // A request attempted after the armed point ends the process before the fake can carry it out.
    companion->onCall = [](const char*) { dieIfCrashed(); };
    CountingClock clock;
    auto model = modelOver(companion, desk, clock);
    // Armed last, so the preparation above cannot trip the point and just the flow itself can.
    FaultPoints::arm(point);
    // The task starts running at once, without being awaited, and the event loop then delivers the
    // store's replies. runFlow ends in _exit, so exec is not expected to return.
    runFlow(model.get(), flow);
    return app.exec();
}

} // namespace test
} // namespace pelorin
