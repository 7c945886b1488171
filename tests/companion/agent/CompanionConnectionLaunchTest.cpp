// The launch requests of a connection: each request reaches its owner call under the launching
// flag (the inspection under none), and the refusals win in their order.

#include "ConnectionRequestDocuments.h"
#include "ConnectionStage.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace pelorin {
namespace connection_launch_unit_test {

using test::ConnectionStage;
using test::OneReply;
using namespace test::connection_documents;
using Owner = LocalGatewayLaunchOwner;
using Launch = CompanionConnection;

// The owner's six calls, each written down by name and answering with one status; `during` runs
// inside every call.
struct Owners {
    std::vector<std::string> calls;
    // The default does nothing but is callable, because enter runs it unconditionally and an empty
    // std::function would throw.
    std::function<void()> during = [] {};
    Owner::Status status;

    Owners()
    {
        status.selection = selection();
        status.operationID = uuid('1');
        status.phase = CompanionLaunchPhase::executionAdmitted;
        status.intentDigest = std::string(64, 'e');
    }

    // The returned calls reach this object through a bare pointer, so it has to outlive everything
    // that can still call them; the tests declare it before the stage for that reason. They read
    // status and during at call time, so a test may change either after this returns.
    CompanionLaunchOperations operations()
    {
        CompanionLaunchOperations ops;
        // The name is written down before during runs, so a call counts even when during takes the
        // peer's acceptance away.
        const auto enter = [this](std::string name) {
            calls.push_back(std::move(name));
            during();
        };
        ops.inspect = [this, enter]() -> Owner::Result<Owner::Status> {
            enter("inspect");
            return status;
        };
        ops.start = [this, enter](const Owner::Request&, const auto&) -> Owner::Result<Owner::Status> {
            enter("start");
            return status;
        };
        ops.resume = [this, enter](const Owner::Request&, const auto&) -> Owner::Result<Owner::Status> {
            enter("resume");
            return status;
        };
        // The three identifying values are echoed from the request and only the rest is made up
        // here. The authorization check is taken as const auto& and left uncalled: these tests
        // judge the connection's own checks.
        ops.retire = [this, enter](const Owner::RetirementRequest& r,
                                   const auto&) -> Owner::Result<Owner::RetirementOutcome> {
            enter("retire");
            return Owner::RetirementOutcome{r.retirementID, r.originalOperationID, r.originalIntentDigest,
                                            Owner::Journal::Retirement::Disposition::childExit, true, status};
        };
        ops.stop = [this, enter](const Owner::StopRequest& r, const auto&) -> Owner::Result<Owner::StopOutcome> {
            enter("stop");
            return Owner::StopOutcome{r.stopID, r.originalOperationID, r.originalIntentDigest, status};
        };
        // This lambda needs no status and so captures only enter, which itself carries the pointer
        // to this object.
        ops.initialize = [enter](const Uuid&, const auto&) -> Owner::Result<LocalGatewaySnapshot> {
            enter("initialize");
            return LocalGatewaySnapshot{hostID, std::string(64, 'c')};
        };
        return ops;
    }
};

// One row of the table that the tests walk, with the member function to call hidden behind a
// common signature. An empty document marks a request that takes none, and the refusal test relies
// on that mark.
struct Request {
    const char* name;
    std::function<void(Launch&, std::string, CompanionConnection::Reply)> send;
    std::string document;
    const char* call;
    const char* flag;  // what the request takes; "" for none
};

// Stop and retire go through the same member function, retireGatewayLaunch; only the form of the
// document decides which owner call is made. That is why call is kept apart from the function that
// sends.
std::vector<Request> requests()
{
    return {
        {"inspect", [](Launch& l, std::string, auto reply) { l.inspectGatewayLaunch(std::move(reply)); }, "",
         "inspect", ""},
        {"start", [](Launch& l, std::string d, auto reply) { l.startGateway(std::move(d), std::move(reply)); },
         launchDocument(), "start", "launching"},
        {"resume", [](Launch& l, std::string d, auto reply) { l.resumeGatewayLaunch(std::move(d), std::move(reply)); },
         launchDocument(), "resume", "launching"},
        {"stop", [](Launch& l, std::string d, auto reply) { l.retireGatewayLaunch(std::move(d), std::move(reply)); },
         stopDocument(), "stop", "launching"},
        {"retire", [](Launch& l, std::string d, auto reply) { l.retireGatewayLaunch(std::move(d), std::move(reply)); },
         retirementDocument(), "retire", "launching"},
        {"initialize",
         [](Launch& l, std::string d, auto reply) { l.initializeGateway(std::move(d), std::move(reply)); },
         initializationDocument(), "initialize", "launching"},
    };
}

// The one task the request ran, with the flag it held.
std::vector<std::string> flags(const char* flag)
{
    // Looks at the first character to tell the empty string apart: "launching" gives "ran
    // launching", while "" gives plain "ran", a task that ran without a flag.
    return {*flag ? "ran " + std::string(flag) : std::string("ran")};
}

// Each request gets a fresh owner and stage, so an exact comparison of both lists also shows that
// no second owner call and no second task took place.
TEST(CompanionConnectionLaunchTest, EachRequestReachesItsOwnerCallUnderItsFlagAndAnswersOnce)
{
    for (const auto& request : requests()) {
        SCOPED_TRACE(request.name);
        Owners owners;
        ConnectionStage stage;
        stage.launchOperations = owners.operations();
        const auto connection = stage.connect();
        OneReply reply;
        request.send(*connection, request.document, reply.reply());
        EXPECT_EQ(reply.count(), 1);
        EXPECT_EQ(reply.document().find("\"error\""), std::string::npos) << reply.document();
        EXPECT_EQ(owners.calls, std::vector<std::string>{request.call});
        EXPECT_EQ(stage.ran, flags(request.flag));
        EXPECT_FALSE(connection->flagged(ConnectionStage::Flag::launching));
    }
}

TEST(CompanionConnectionLaunchTest, RefusalsWinInTheirOrderAndLeaveTheOwnerAsItIs)
{
    enum class Case { untrusted, invalid, flagHeld, peerLostWhileOwnerWorks };
    struct Row {
        Case kind;
        CompanionFailure answer;
        // Tells a refusal that came before the owner from one decided after the owner had already
        // worked.
        bool ownerCalled;
    };
    const Row rows[] = {
        {Case::untrusted, CompanionFailure::untrustedPeer, false},
        {Case::invalid, CompanionFailure::invalidRequest, false},
        {Case::flagHeld, CompanionFailure::unavailable, false},
        {Case::peerLostWhileOwnerWorks, CompanionFailure::untrustedPeer, true},
    };
    for (const auto& row : rows) {
        for (const auto& request : requests()) {
            // The inspection sends no document, so it has nothing that could be malformed.
            if (row.kind == Case::invalid && request.document.empty())
                continue;
            // The inspection takes no flag, so a held one cannot refuse it.
            if (row.kind == Case::flagHeld && !*request.flag)
                continue;
            SCOPED_TRACE(std::string(request.name) + " " + std::string(wireName(row.answer)));
            Owners owners;
            ConnectionStage stage;
            stage.accepts(row.kind != Case::untrusted);
            if (row.kind == Case::flagHeld)
                stage.held = ConnectionStage::Flag::launching;
            // Acceptance is withdrawn inside the owner call, after the request got past its first
            // check. The owner then succeeds, yet the answer must be untrustedPeer, which takes a
            // second check once the owner returns.
            if (row.kind == Case::peerLostWhileOwnerWorks)
                owners.during = [&stage] { stage.accepts(false); };
            stage.launchOperations = owners.operations();
            const auto connection = stage.connect();
            OneReply reply;
            // The text {} is a document without any of the needed fields, so it fails decoding for
            // each request that takes one.
            request.send(*connection, row.kind == Case::invalid ? "{}" : request.document, reply.reply());
            EXPECT_EQ(reply.count(), 1);
            EXPECT_NE(reply.document().find(failed(row.answer)), std::string::npos) << reply.document();
            EXPECT_EQ(owners.calls.size(), row.ownerCalled ? 1U : 0U);
            // Refused before any flag is taken or any task runs.
            if (row.kind == Case::untrusted || row.kind == Case::invalid) {
                EXPECT_TRUE(stage.ran.empty());
            }
            // A refused request must leave alone a flag it did not take: in the flagHeld rows
            // launching stays held afterwards, and in all other rows it is free again.
            EXPECT_EQ(connection->flagged(ConnectionStage::Flag::launching), row.kind == Case::flagHeld);
        }
    }
}

// The stage's launch operations stay as they were made, so the request finds no owner call to run.
// It must still answer, once, instead of failing on the missing call.
TEST(CompanionConnectionLaunchTest, AnUnsetOwnerCallIsAnsweredUnavailable)
{
    for (const auto& request : requests()) {
        SCOPED_TRACE(request.name);
        ConnectionStage stage;
        OneReply reply;
        request.send(*stage.connect(), request.document, reply.reply());
        EXPECT_EQ(reply.count(), 1);
        EXPECT_NE(reply.document().find(failed(CompanionFailure::unavailable)), std::string::npos)
            << reply.document();
    }
}

// The wire field is an optional that is either true or absent. A false value becomes nullopt, so a
// reader never meets an explicit false, while true and the operation's id are carried over.
TEST(CompanionConnectionLaunchTest, TheStatusKeepsStoppedByBootChangeOnlyWhenTrue)
{
    Owner::Status status;
    status.operationID = uuid('1');
    status.stoppedByBootChange = false;
    EXPECT_FALSE(Launch::launchStatus(status).stoppedByBootChange.has_value());
    status.stoppedByBootChange = true;
    EXPECT_EQ(Launch::launchStatus(status).stoppedByBootChange, std::optional<bool>(true));
    EXPECT_EQ(Launch::launchStatus(status).operationID, uuid('1'));
}

} // namespace connection_launch_unit_test
} // namespace pelorin
