// Handing this computer's gateway over from the earlier fixed service and back: each step sent
// only with a saved request, settled from the companion's status without being sent again.

#include "tests/desktop/setup/SetupModelFixture.h"

#include <gtest/gtest.h>

namespace pelorin {
namespace {

using namespace Qt::StringLiterals;
using test::awaitTask;
using test::FakeCompanionClient;
using test::ModelParts;
using test::sampleSelection;
using A = CompanionTransferAction;
using P = CompanionTransferPhase;
using TransferAction = LocalGatewaySetup::TransferAction;
using Record = LocalGatewayTransferJournal::Record;

// Expected wherever the outcome of a step is unknown: a lost reply, a call that failed, an answer
// for another transfer, or a status that can't be read while a transfer may be open.
const QString notConfirmed = u"The transfer step could not be confirmed. It may have been partly or fully carried "
                             u"out; both kept copies of the service data are retained. Check again to continue the "
                             u"same saved request — completed steps are not repeated."_s;
// Expected when a request is refused before sending because it doesn't fit what is saved: an open
// request for another selection or kept generation, or a finish with no transfer behind it.
const QString changedText = u"This computer no longer matches the saved transfer request. The saved records are "
                            u"kept; check again before continuing."_s;

// The starting point of the tests: no transfer begun, the earlier service enabled and loaded. The
// selection matters, because prepare copies it into the request as the expected one; without it no
// request is created.
CompanionTransferStatus fixedServiceRunning()
{
    CompanionTransferStatus status;
    status.phase = P::none;
    status.fixedService = CompanionFixedServiceState::enabled;
    status.fixedServiceLoaded = true;
    status.selection = sampleSelection();
    return status;
}

// The companion gets its starting status before the model is built. A test that needs a clean
// slate halfway replaces the records and the companion and calls build() again in that same order.
class SetupTransferTest : public test::SetupModelFixture {
public:
    void SetUp() override
    {
        companion->transfer = fixedServiceRunning();
        build();
    }
    // This computer restarts: a step waiting for it becomes ready.
    void restartComputer()
    {
        // Needs a status to be set on the companion, since the optional is read without a test.
        CompanionTransferStatus& status = *companion->transfer;
        status.sameBoot = false;
        // Only the two waiting phases move on. A restart at any other phase changes just sameBoot,
        // so it can't start or finish a step by itself.
        if (status.phase == P::waitingForRestart)
            status.phase = P::readyToFinish;
        else if (status.phase == P::restoreWaitingForRestart)
            status.phase = P::restoreReady;
    }
    // The restart helper changes the companion alone; the model learns of it through this call.
    void check() { awaitTask(model->performTransfer(TransferAction::check)); }
};

// Follows the full round: prepare, restart, finish, then requestRestore, restart, finishRestore.
// Four requests go out, but only two records are kept, one for the transfer and one for the
// restore.
TEST_F(SetupTransferTest, ATransferAndItsRestoreRunOnSavedRequests)
{
    awaitTask(model->refresh());
    EXPECT_TRUE(model->state().legacyServiceBlocksLocalVerification());
    EXPECT_EQ(model->state().transferTitle(), u"An earlier service runs on this computer"_s);
    ASSERT_TRUE(model->state().canPrepareTransfer());

    // The hook stays installed for the whole test, so the order of save and send is checked for
    // each of the four steps. It relies on the companion having added the request to
    // transferRequests before the hook runs.
    companion->onCall = [this](const char* call) {
        if (std::string(call) != "performGatewayTransfer")
            return;
        const std::vector<Record> saved = transferRecords();
        // Guards the back() calls below. A failure here leaves only the lambda, and the test
        // itself runs on.
        ASSERT_FALSE(saved.empty());
        EXPECT_EQ(saved.back().request.transferID, companion->transferRequests.back().transferID)
            << "the record is saved before the request leaves";
        EXPECT_EQ(saved.back().sent, companion->transferRequests.back().action) << "and notes what goes out";
    };
    awaitTask(model->performTransfer(TransferAction::prepare));
    ASSERT_EQ(companion->transferRequests.size(), 1u);
    const CompanionTransferRequest prepared = companion->transferRequests[0];
    EXPECT_EQ(prepared.action, A::prepare);
    EXPECT_EQ(prepared.expected, sampleSelection());
    EXPECT_EQ(model->transferStatus()->phase, P::waitingForRestart);
    EXPECT_TRUE(model->hasSavedTransferRequest());
    EXPECT_TRUE(model->transferBlocksStart());
    EXPECT_TRUE(model->state().canCancelTransfer());
    // The retry action has moved past prepare because the record is acknowledged. Had the step
    // stayed unconfirmed, prepare would still be the one to retry.
    EXPECT_EQ(model->state().transferRetryAction(), A::finish) << "acknowledged once the companion showed the step";

    restartComputer();
    check();
    EXPECT_EQ(companion->transferRequests.size(), 1u) << "a check sends nothing";
    ASSERT_TRUE(model->state().canFinishTransfer());
    awaitTask(model->performTransfer(TransferAction::finish));
    EXPECT_EQ(model->transferStatus()->phase, P::finished);
    // The finished phase closes the record but doesn't delete it: it stays in the history as
    // saved[0] below, and the restore is later built on it.
    EXPECT_FALSE(model->hasSavedTransferRequest());
    EXPECT_FALSE(model->transferBlocksStart());
    ASSERT_TRUE(model->state().canRequestRestore());

    // Opens a second record under the same transfer id, so a saved request is open again until the
    // companion shows restored.
    awaitTask(model->performTransfer(TransferAction::requestRestore));
    EXPECT_EQ(model->transferStatus()->phase, P::restoreWaitingForRestart);
    EXPECT_TRUE(model->hasSavedTransferRequest());
    restartComputer();
    check();
    ASSERT_TRUE(model->state().canFinishRestore());
    awaitTask(model->performTransfer(TransferAction::finishRestore));
    EXPECT_EQ(model->transferStatus()->phase, P::restored);
    EXPECT_FALSE(model->hasSavedTransferRequest());
    EXPECT_EQ(model->transferMessage(), std::nullopt);

    std::vector<A> actions;
    for (const auto& sent : companion->transferRequests) {
        actions.push_back(sent.action);
        EXPECT_EQ(sent.transferID, prepared.transferID) << "every step carries the saved transfer";
    }
    EXPECT_EQ(actions, (std::vector<A>{A::prepare, A::finish, A::requestRestore, A::finishRestore}));
    // Requests 2 and 3 are requestRestore and finishRestore. The restore id is made once, with the
    // restore's record, and must not change between its two steps.
    EXPECT_EQ(companion->transferRequests[2].restoreID, companion->transferRequests[3].restoreID);
    const std::vector<Record> saved = transferRecords();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_TRUE(saved[0].completed && saved[1].completed);
    // acknowledged is an optional bool, so comparing it with true fails both for false and for a
    // value never set.
    EXPECT_EQ(saved[0].acknowledged, true);
    EXPECT_TRUE(saved[1].isRestore());
}

// What the companion carried out while the desk was not looking is settled from its status; a step
// it never saw is sent again with the same identifiers.
TEST_F(SetupTransferTest, AnUnconfirmedStepIsSettledOrSentAgainUnchanged)
{
    // Only the reply is lost: the companion still carries the step out, which is why its status
    // shows waitingForRestart after the new start below.
    companion->loseNextTransferReply = true;
    awaitTask(model->refresh());
    awaitTask(model->performTransfer(TransferAction::prepare));
    EXPECT_EQ(model->transferMessage(), notConfirmed);
    // An unconfirmed step also clears the status read earlier. Without it the model offers a check
    // but no new prepare, so the user can't act on an outdated phase.
    EXPECT_EQ(model->transferStatus(), std::nullopt);
    EXPECT_TRUE(model->state().canCheckTransfer());
    EXPECT_FALSE(model->state().canPrepareTransfer());

    // The new model shares nothing with the old one but the saved records and the companion. The
    // refresh must therefore settle the step from the record and the status alone.
    build();  // the desk starts again
    awaitTask(model->refresh());
    EXPECT_EQ(companion->transferRequests.size(), 1u) << "settled without a resend";
    EXPECT_EQ(model->transferStatus()->phase, P::waitingForRestart);
    EXPECT_EQ(transferRecords().back().acknowledged, true);
    EXPECT_EQ(model->transferMessage(), std::nullopt);

    // Records and companion are both replaced, so the open request of the first half can't be
    // taken for the one made below.
    records = {};
    companion = std::make_shared<FakeCompanionClient>();
    companion->transfer = fixedServiceRunning();
    build();
    awaitTask(model->refresh());
    // Here the step fails without being carried out. The companion notes the request, but its
    // phase stays none, unlike the lost reply above.
    companion->performFailures.push_back(CompanionFailure::unavailable);
    awaitTask(model->performTransfer(TransferAction::prepare));
    EXPECT_EQ(model->transferMessage(), notConfirmed);
    check();
    // A phase of none doesn't close the record: the request stays open and prepare is offered
    // again for it.
    EXPECT_TRUE(model->hasSavedTransferRequest());
    ASSERT_TRUE(model->state().canPrepareTransfer()) << "the companion never saw it";
    EXPECT_EQ(model->state().transferRetryAction(), A::prepare);
    awaitTask(model->performTransfer(TransferAction::prepare));
    ASSERT_EQ(companion->transferRequests.size(), 2u);
    // The whole request is compared, not only its id. The resend comes from the saved record, so
    // the history still holds one record and not two.
    EXPECT_EQ(companion->transferRequests[1], companion->transferRequests[0]);
    EXPECT_EQ(transferRecords().size(), 1u);
}

// After a cancel the phase is none, just as if prepare had never arrived. The cancelledTransferID
// tells the two apart: when it matches the saved request, the record is completed instead of being
// left open for a retry.
TEST_F(SetupTransferTest, ACancelledTransferIsSettledFromTheCompanion)
{
    awaitTask(model->refresh());
    awaitTask(model->performTransfer(TransferAction::prepare));
    awaitTask(model->performTransfer(TransferAction::cancel));
    EXPECT_EQ(model->transferStatus()->phase, P::none);
    EXPECT_EQ(model->transferStatus()->cancelledTransferID, companion->transferRequests[0].transferID);
    EXPECT_FALSE(model->hasSavedTransferRequest());
    EXPECT_TRUE(transferRecords().back().completed);
    // The record notes the last step sent, so cancel has replaced prepare here.
    EXPECT_EQ(transferRecords().back().sent, A::cancel);
    EXPECT_TRUE(model->state().canPrepareTransfer());
}

// Each case starts from a running earlier service, brings in one thing that doesn't fit, and then
// tries a step. The refusal must leave the companion without a request and the saved records as
// they were.
TEST_F(SetupTransferTest, AStepThatDoesNotFitIsRefusedBeforeAnythingIsSent)
{
    struct Case {
        const char* name;
        std::function<void(SetupTransferTest&)> prepare;
        std::function<QCoro::Task<>(LocalGatewaySetupModel&)> act;
        QString message;
        // How many records are saved after the refusal. It is 1 where the case itself left a
        // request open: that one is neither dropped nor joined by a second.
        std::size_t records;
    };
    const auto prepare = [](LocalGatewaySetupModel& m) { return m.performTransfer(TransferAction::prepare); };
    const std::vector<Case> cases{
        {"a launch of the companion's own",
         [](auto& t) { t.companion->held = FakeCompanionClient::endedByRestart(newCompanionUuid(), sampleSelection()); },
         prepare,
         u"This computer’s service state no longer matches the saved request. The saved request is kept; check "
         u"again before continuing."_s,
         0},
        {"no selection to expect", [](auto& t) { t.companion->transfer->selection.reset(); }, prepare,
         u"The current configuration on this computer could not be read, so no new transfer request was created or "
         u"sent. Any earlier saved request is kept; check the transfer status before continuing."_s,
         0},
        {"an open request for another selection",
         [](auto& t) {
             // Leaves a request open for the default selection, then puts the companion back to no
             // transfer with another selection, so the saved expectation no longer fits.
             awaitTask(t.model->performTransfer(TransferAction::prepare));
             // Forgets the request sent while setting up, so that the check for an empty list
             // below speaks only of the step under test.
             t.companion->transferRequests.clear();
             t.companion->transfer = fixedServiceRunning();
             t.companion->transfer->selection = sampleSelection("2026.4.0");
         },
         prepare, changedText, 1},
        {"an open request for another kept generation",
         [](auto& t) { awaitTask(t.model->performTransfer(TransferAction::prepare)); t.companion->transferRequests.clear(); },
         [](LocalGatewaySetupModel& m) { return m.prepareTransferRetaining(QUuid::createUuid()); }, changedText, 1},
        {"a restore without a transfer", [](auto&) {},
         [](LocalGatewaySetupModel& m) { return m.performTransfer(TransferAction::requestRestore); },
         u"There is no completed transfer to restore."_s, 0},
        {"a finish without a transfer", [](auto&) {},
         [](LocalGatewaySetupModel& m) { return m.performTransfer(TransferAction::finish); }, changedText, 0},
    };
    // Records, companion and model are made anew for each case; otherwise a request left open by
    // one case would change the answer in the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        records = {};
        companion = std::make_shared<FakeCompanionClient>();
        companion->transfer = fixedServiceRunning();
        build();
        awaitTask(model->refresh());
        c.prepare(*this);
        // Lets the model see what the case changed on the companion after the first refresh, so
        // the refusal rests on the current state.
        if (model->status())
            awaitTask(model->refresh());
        awaitTask(c.act(*model));
        EXPECT_TRUE(companion->transferRequests.empty());
        EXPECT_EQ(model->transferMessage(), c.message);
        // A refusal drops the status that was read, so the next step has to begin with a check.
        EXPECT_EQ(model->transferStatus(), std::nullopt);
        EXPECT_EQ(transferRecords().size(), c.records);
        // The refused paths end early and must still release the busy state, or the model would
        // take no further action.
        EXPECT_FALSE(model->busy());
    }
}

// The reply arrives, but under another transfer id. It counts as no confirmation at all: the
// status isn't adopted and the record stays unacknowledged.
TEST_F(SetupTransferTest, AnAnswerForAnotherTransferIsNotTaken)
{
    awaitTask(model->refresh());
    companion->alterNextTransferReply = [](CompanionTransferStatus& status) { status.transferID = newCompanionUuid(); };
    awaitTask(model->performTransfer(TransferAction::prepare));
    EXPECT_EQ(model->transferMessage(), notConfirmed);
    EXPECT_EQ(model->transferStatus(), std::nullopt);
    EXPECT_EQ(transferRecords().back().acknowledged, std::nullopt);

    // The check fails too, so the doubt remains. Checking again must be the only action on offer,
    // since any other would rest on an unknown phase.
    companion->transferFailures.push_back(CompanionFailure::unavailable);
    check();
    EXPECT_EQ(model->transferMessage(), notConfirmed);
    EXPECT_TRUE(model->state().canCheckTransfer());
    EXPECT_FALSE(model->state().canPrepareTransfer() || model->state().canCancelTransfer()
                 || model->state().canFinishTransfer() || model->state().canRequestRestore()
                 || model->state().canFinishRestore() || model->state().transferRetryable());
}

// With every record kept, room is made from the oldest finished ones: a new transfer is never
// refused for good.
TEST_F(SetupTransferTest, TheSixtyFifthTransferDropsTheOldestFinishedRecord)
{
    // Fills the history to its limit of 64 with completed records, which are the ones that may be
    // dropped.
    std::vector<Record> full;
    for (int i = 0; i < 64; ++i) {
        const CompanionTransferRequest request{2, A::prepare, newCompanionUuid(), std::nullopt, sampleSelection(),
                                               std::nullopt};
        full.push_back(Record{request, true, A::cancel, std::nullopt});
    }
    // Written straight into the storage, past the model, so the refresh has to decode a full
    // history before the new transfer is begun.
    records.record(QString(DeskJournalBindings::transferAccount))->bytes = *LocalGatewayTransferJournal::encode(full);
    awaitTask(model->refresh());
    awaitTask(model->performTransfer(TransferAction::prepare));
    EXPECT_EQ(model->transferMessage(), std::nullopt);
    ASSERT_EQ(companion->transferRequests.size(), 1u);
    const std::vector<Record> saved = transferRecords();
    ASSERT_EQ(saved.size(), 64u);
    // With 64 kept and one added, full[0] goes. full[1] moves to index 0, full[63] to index 62,
    // and the new open record takes index 63.
    EXPECT_EQ(saved.front(), full[1]);
    EXPECT_EQ(saved[62], full.back());
    EXPECT_EQ(saved.back().request, companion->transferRequests[0]);
    EXPECT_FALSE(saved.back().completed);
}

// The agent cannot serve (it exits at once): where no transfer was ever asked for, there is no
// transfer to speak of, and the service's line says that its state could not be read.
TEST_F(SetupTransferTest, AnUnreadStatusWithNoTransferRecordedShowsNoTransfer)
{
    const QString unread = u"Pelorin Desk couldn’t read the state of its background service on this computer: the "
                           u"service didn’t answer, so nothing was started or changed. Check again; if this keeps "
                           u"happening, contact support."_s;
    // Each queue gets one failure, enough for the single refresh below. Once reach is reset as
    // well, the next refresh is answered normally.
    companion->reach = {false, std::nullopt};
    companion->inspectFailures.push_back(CompanionFailure::unavailable);
    companion->transferFailures.push_back(CompanionFailure::unavailable);
    awaitTask(model->refresh());
    EXPECT_EQ(model->message(), unread);
    companion->reach = {};
    EXPECT_EQ(model->transferStatus(), std::nullopt);
    EXPECT_EQ(model->transferMessage(), std::nullopt);
    EXPECT_EQ(model->state().transferTitle(), std::nullopt);
    EXPECT_EQ(model->state().transferDetail(), std::nullopt);
    EXPECT_TRUE(transferRecords().empty());
    // A refresh that fails must not send or save anything.
    EXPECT_TRUE(companion->sent.empty());

    // Once it answers, the earlier service shows again.
    awaitTask(model->refresh());
    EXPECT_EQ(model->message(), std::nullopt);
    EXPECT_EQ(model->state().transferTitle(), u"An earlier service runs on this computer"_s);
}

// Whether a transfer status that cannot be read is worth a word depends on whether a transfer may
// be unfinished: a saved request still open, or a transfer the companion last showed under way.
// An old finished transfer is none.
TEST_F(SetupTransferTest, AStatusThatCannotBeReadIsShownOnlyWhereATransferMayBeUnfinished)
{
    // Runs one refresh in which nothing can be read and then restores the connection, so the
    // helper can be called repeatedly. The queued failures serve that one refresh and don't spill
    // into the next.
    const auto unreadable = [this] {
        companion->reach = {false, std::nullopt};
        companion->inspectFailures.push_back(CompanionFailure::unavailable);
        companion->transferFailures.push_back(CompanionFailure::unavailable);
        awaitTask(model->refresh());
        companion->reach = {};
        return model->transferMessage();
    };
    EXPECT_EQ(unreadable(), std::nullopt) << "no transfer ever";

    awaitTask(model->refresh());
    awaitTask(model->performTransfer(TransferAction::prepare));
    ASSERT_EQ(model->transferStatus()->phase, P::waitingForRestart);
    // The record is still open here, which is enough for the message.
    EXPECT_EQ(unreadable(), notConfirmed) << "a transfer prepared and not finished";

    awaitTask(model->refresh());
    awaitTask(model->performTransfer(TransferAction::cancel));
    // The cancelled record is still in the history but completed, so the next failure must stay
    // silent: the count of records alone doesn't decide.
    ASSERT_FALSE(model->hasSavedTransferRequest());
    ASSERT_EQ(transferRecords().size(), 1u);
    EXPECT_EQ(unreadable(), std::nullopt) << "one old transfer, cancelled and settled";
    EXPECT_EQ(model->state().transferTitle(), std::nullopt);

    // A transfer the companion showed under way, whose saved record this desk has lost since.
    awaitTask(model->refresh());
    awaitTask(model->performTransfer(TransferAction::prepare));
    awaitTask(model->refresh());
    ASSERT_EQ(model->transferStatus()->phase, P::waitingForRestart);
    // Removes the saved record behind the model's back. Only the phase read by the last refresh
    // still points to an unfinished transfer, and it has to suffice.
    records.record(QString(DeskJournalBindings::transferAccount))->bytes.reset();
    EXPECT_EQ(unreadable(), notConfirmed) << "a transfer under way";
}

TEST_F(SetupTransferTest, WithoutATransferBundleNothingHappens)
{
    build(ModelParts{.transfer = false});
    awaitTask(model->refresh());
    awaitTask(model->performTransfer(TransferAction::check));
    // Neither the refresh nor the explicit check may ask for a transfer status when the model is
    // built without that part. It then counts as clear, so nothing is held back by a transfer.
    EXPECT_EQ(companion->transferInspections, 0);
    EXPECT_EQ(model->transferMessage(), std::nullopt);
    EXPECT_TRUE(model->transferConfirmedClear());
    EXPECT_EQ(model->state().transferTitle(), std::nullopt);
    EXPECT_FALSE(model->state().canPrepareTransfer());
}

} // namespace
} // namespace pelorin
