// The transfer requests of a connection: each action reaches its owner call under the launching
// flag, the inspection under none, and the owner's failures reach the desk as the client is told
// them.

#include "ConnectionRequestDocuments.h"
#include "ConnectionStage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelorin {
namespace connection_transfer_unit_test {

using test::ConnectionStage;
using test::OneReply;
using namespace test::connection_documents;
using TransferOwner = LocalGatewayColdTransferOwner;

// The transfer owner's calls, each written down by name; all answer `status` or `failure`.
struct Owners {
    // Kept in call order and compared whole by the tests, so a missing, repeated or extra owner
    // call fails the comparison.
    std::vector<std::string> calls;
    std::optional<TransferOwner::Error> failure;
    TransferOwner::Status status = waitingTransfer();

    // The name is recorded before `failure` is looked at, so a call that fails still shows in
    // `calls`.
    TransferOwner::Result<TransferOwner::Status> answer(const char* name)
    {
        calls.emplace_back(name);
        if (failure)
            return Unexpected{*failure};
        return status;
    }

    // The lambdas hold `this`, so the `Owners` must stay in place and outlive their use. The tests
    // declare it before the stage, which is therefore destroyed first.
    CompanionTransferOperations operations()
    {
        CompanionTransferOperations ops;
        ops.inspect = [this] { return answer("inspect"); };
        ops.prepare = [this](const Uuid&, const auto&, const auto&, const auto&) { return answer("prepare"); };
        ops.cancel = [this](const Uuid&, const auto&) { return answer("cancel"); };
        ops.finish = [this](const Uuid&, const auto&, const auto&) { return answer("finish"); };
        ops.requestRestore = [this](const Uuid&, const Uuid&, const auto&) { return answer("requestRestore"); };
        ops.finishRestore = [this](const Uuid&, const Uuid&, const auto&) { return answer("finishRestore"); };
        return ops;
    }
};

TEST(CompanionConnectionTransferTest, EachActionReachesItsOwnerCallUnderTheLaunchingFlag)
{
    // The inspection has no row because it goes through `inspectGatewayTransfer` and takes no
    // action value.
    const std::pair<CompanionTransferAction, const char*> rows[] = {
        {CompanionTransferAction::prepare, "prepare"},
        {CompanionTransferAction::cancel, "cancel"},
        {CompanionTransferAction::finish, "finish"},
        {CompanionTransferAction::requestRestore, "requestRestore"},
        {CompanionTransferAction::finishRestore, "finishRestore"},
    };
    for (const auto& [action, call] : rows) {
        SCOPED_TRACE(call);
        // Owners and stage are made anew for each row, so that `calls` and `ran` hold this row's
        // entries alone.
        Owners owners;
        ConnectionStage stage;
        stage.transferOperations = owners.operations();
        const auto connection = stage.connect();
        OneReply reply;
        connection->performGatewayTransfer(transferDocument(action), reply.reply());
        EXPECT_EQ(reply.count(), 1);
        EXPECT_EQ(reply.document().find("\"error\""), std::string::npos) << reply.document();
        EXPECT_EQ(owners.calls, std::vector<std::string>{call});
        // The stage notes the flag the work ran under. Work without one is noted as plain "ran",
        // as the inspection test below expects.
        EXPECT_EQ(stage.ran, std::vector<std::string>{"ran launching"});
        // The flag must be free again once the reply is in, or a later transfer on this connection
        // would find it held.
        EXPECT_FALSE(connection->flagged(ConnectionStage::Flag::launching));
    }
}

TEST(CompanionConnectionTransferTest, TheInspectionTakesNoFlagAndAnUnsetOneIsUnavailable)
{
    Owners owners;
    ConnectionStage stage;
    stage.transferOperations = owners.operations();
    OneReply inspected;
    stage.connect()->inspectGatewayTransfer(inspected.reply());
    EXPECT_EQ(inspected.document().find("\"error\""), std::string::npos) << inspected.document();
    EXPECT_EQ(owners.calls, std::vector<std::string>{"inspect"});
    EXPECT_EQ(stage.ran, std::vector<std::string>{"ran"});

    // No operations are assigned to this stage, so `inspect` is unset. The client must still get
    // exactly one reply, a failure, rather than none.
    ConnectionStage unsetStage;
    OneReply unset;
    unsetStage.connect()->inspectGatewayTransfer(unset.reply());
    EXPECT_EQ(unset.count(), 1);
    EXPECT_NE(unset.document().find(failed(CompanionFailure::unavailable)), std::string::npos) << unset.document();
}

// Each row sets up one reason to refuse and leaves the other two conditions satisfied, so the
// answer can be traced to that reason.
TEST(CompanionConnectionTransferTest, RefusalsWinInTheirOrder)
{
    enum class Case { untrusted, invalid, flagHeld };
    const std::pair<Case, CompanionFailure> rows[] = {
        {Case::untrusted, CompanionFailure::untrustedPeer},
        {Case::invalid, CompanionFailure::invalidRequest},
        {Case::flagHeld, CompanionFailure::unavailable},
    };
    for (const auto& [kind, answer] : rows) {
        SCOPED_TRACE(std::string(wireName(answer)));
        Owners owners;
        ConnectionStage stage;
        stage.accepts(kind != Case::untrusted);
        // This is the flag a transfer runs under. With it already held, the request is answered
        // `unavailable` at once and does not wait for its release.
        if (kind == Case::flagHeld)
            stage.held = ConnectionStage::Flag::launching;
        stage.transferOperations = owners.operations();
        OneReply reply;
        // Only the invalid row sends a document without a transfer in it. The other two send a
        // sound cancel, so their refusal cannot come from the document.
        const auto sent = kind == Case::invalid ? std::string("{}") : transferDocument(CompanionTransferAction::cancel);
        stage.connect()->performGatewayTransfer(sent, reply.reply());
        EXPECT_EQ(reply.count(), 1);
        EXPECT_NE(reply.document().find(failed(answer)), std::string::npos) << reply.document();
        // A refusal must come before the owner is touched: an answer with the right failure is not
        // enough if `cancel` has already run.
        EXPECT_TRUE(owners.calls.empty());
    }
}

TEST(CompanionConnectionTransferTest, TheOwnersFailuresReachTheDeskAsTheClientIsToldThem)
{
    using Kind = TransferOwner::Failure::Kind;
    // The error can hold three types, and the type matters as well as the name: the owner's own
    // `changed` becomes `localStateChanged`, while the cold storage's `changed` becomes
    // `unavailable`. A `CompanionFailure` passes through as it is.
    const std::pair<TransferOwner::Error, CompanionFailure> rows[] = {
        {TransferOwner::Failure::of(Kind::held), CompanionFailure::responseUnconfirmed},
        {TransferOwner::Failure::of(Kind::changed), CompanionFailure::localStateChanged},
        {TransferOwner::Failure::of(Kind::untrusted), CompanionFailure::untrustedPeer},
        {TransferOwner::Failure::of(Kind::unavailable), CompanionFailure::unavailable},
        {CompanionFailure::gatewayUnverified, CompanionFailure::gatewayUnverified},
        {LocalGatewayColdStorage::Failure::changed, CompanionFailure::unavailable},
    };
    for (const auto& [error, answer] : rows) {
        SCOPED_TRACE(std::string(wireName(answer)));
        // The mapping is checked by itself first, then through a whole request below, so a failing
        // row shows whether the table or the path to the reply is at fault.
        EXPECT_EQ(CompanionConnection::transferFailure(error), answer);
        Owners owners;
        owners.failure = error;
        ConnectionStage stage;
        stage.transferOperations = owners.operations();
        OneReply reply;
        stage.connect()->performGatewayTransfer(transferDocument(CompanionTransferAction::cancel), reply.reply());
        EXPECT_NE(reply.document().find(failed(answer)), std::string::npos) << reply.document();
    }
}

} // namespace connection_transfer_unit_test
} // namespace pelorin
