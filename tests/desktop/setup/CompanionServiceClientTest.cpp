// The desk's client over the companion's documents: replies are read by the protocol's readers
// and must answer their own request.

#include "companion/protocol/CompanionLaunchReply.h"
#include "companion/protocol/CompanionLaunchWire.h"
#include "companion/protocol/CompanionWire.h"
#include "desktop/setup/CompanionServiceClient.h"
#include "tests/desktop/setup/FakeCompanion.h"
#include "tests/platform/support/AwaitTask.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <deque>

namespace pelorin {
namespace {

using test::awaitTask;
using test::FakeCompanion;

// A companion whose every reply is the given document, sent twice to show the second is dropped.
class FixedReplies : public FakeCompanion {
public:
    // Read anew for each request, so a test changes what the same companion answers by assigning
    // this between two calls.
    std::string document;
    // Counts requests, not replies: one call adds 1 although two documents go out.
    int sent = 0;
    void inspect(Reply reply) override { twice(std::move(reply)); }
    void authorizeLocalOwner(std::string, Reply reply) override { twice(std::move(reply)); }
    void rotateOwnerCredential(std::string, Reply reply) override { twice(std::move(reply)); }

private:
    // The second document is a well-formed refusal that none of these tests expects. If the client
    // let a later reply replace the first, the result would turn into the unavailable failure and
    // the test would fail.
    void twice(Reply reply)
    {
        ++sent;
        reply(document);
        reply(R"({"schema":2,"error":"unavailable"})");
    }
};

const std::string host = "3f2a8a4e-54c1-4f0e-9a55-5f3b8d2c1e77";
const std::string revision(64, 'a');

TEST(CompanionServiceClientTest, InspectionsAndRefusalsAreReadByTheProtocol)
{
    auto service = std::make_shared<FixedReplies>();
    CompanionServiceClient client(service);
    service->document = CompanionWire::encode(CompanionInspection{2, host, revision, std::nullopt});
    const auto inspection = awaitTask(client.inspect());
    ASSERT_TRUE(inspection);
    EXPECT_EQ(inspection->hostID, host);
    service->document = R"({"schema":2,"error":"setupMissing"})";
    EXPECT_EQ(awaitTask(client.inspect()).error(), CompanionFailure::setupMissing);
    // The schema is right, but the document holds neither an inspection nor an error. The client
    // must report that as unconfirmed, not as a success or a refusal by the companion.
    service->document = R"({"schema":2})";
    EXPECT_EQ(awaitTask(client.inspect()).error(), CompanionFailure::responseUnconfirmed);
}

TEST(CompanionServiceClientTest, AnOwnerConnectionMustAnswerItsOwnRequest)
{
    auto companion = std::make_shared<FakeCompanion>();
    companion->gateway = FakeCompanion::Gateway{host, revision, std::string(64, 'b'), {}};
    CompanionServiceClient client(companion);
    const CompanionOwnerRequest request{2, *Uuid::parse("0d1c6a60-3b5f-4a8e-9f0e-8f2c0d9b6a11"), host, revision};
    // The endpoint the fake hands over is empty, which no request accepts.
    EXPECT_EQ(awaitTask(client.authorize(request)).error(), CompanionFailure::responseUnconfirmed);
    // The request did go out, so the failure above came from reading the reply and not from the
    // check of the request.
    ASSERT_EQ(companion->authorizations.size(), 1u);
    EXPECT_EQ(companion->authorizations[0], request.operationID);

    // Only the host differs from the request just sent, so nothing else can cause the refusal. The
    // count staying at 1 shows that the check comes before the service is called.
    auto invalid = request;
    invalid.expectedHostID = "not-a-host";
    EXPECT_EQ(awaitTask(client.authorize(invalid)).error(), CompanionFailure::invalidRequest);
    EXPECT_EQ(companion->authorizations.size(), 1u) << "an invalid request is not sent";
}

// The accepted reply carries the request's rotation ID and a revision other than the one the
// request expected. The next two replies each spoil one of these, and the last one passes on the
// companion's own failure.
TEST(CompanionServiceClientTest, ARotationStatusMustNameTheRequestAndANewRevision)
{
    auto service = std::make_shared<FixedReplies>();
    CompanionServiceClient client(service);
    const Uuid rotation = *Uuid::parse("0d1c6a60-3b5f-4a8e-9f0e-8f2c0d9b6a11");
    const CompanionRotationRequest request{2, rotation, host, revision};
    const auto reply = [](CompanionRotationStatus status) {
        return CompanionRotationWire::encodeReply(CompanionRotationReply{2, status, std::nullopt});
    };
    service->document = reply({rotation, host, std::string(64, 'c')});
    EXPECT_TRUE(awaitTask(client.rotateOwnerCredential(request)));
    // The revision is still the 64 a's that the request started from, so the reply does not show
    // that anything was rotated.
    service->document = reply({rotation, host, revision});
    EXPECT_EQ(awaitTask(client.rotateOwnerCredential(request)).error(), CompanionFailure::responseUnconfirmed);
    // This ID ends in 12 where the request's ends in 11; the host and the new revision are those
    // of the accepted reply.
    service->document = reply({*Uuid::parse("0d1c6a60-3b5f-4a8e-9f0e-8f2c0d9b6a12"), host, std::string(64, 'c')});
    EXPECT_EQ(awaitTask(client.rotateOwnerCredential(request)).error(), CompanionFailure::responseUnconfirmed);
    service->document = CompanionRotationWire::encodeReply(CompanionRotationReply{2, std::nullopt, CompanionFailure::rotationLimit});
    EXPECT_EQ(awaitTask(client.rotateOwnerCredential(request)).error(), CompanionFailure::rotationLimit);

    // Four requests have been answered by now, so this is 4. Sending the zero ID would make it 5.
    const int sent = service->sent;
    CompanionRotationRequest zero = request;
    zero.rotationID = Uuid{};
    EXPECT_EQ(awaitTask(client.rotateOwnerCredential(zero)).error(), CompanionFailure::invalidRequest);
    EXPECT_EQ(service->sent, sent);
}

TEST(CompanionServiceClientTest, ALaterReplyResumesTheCallerFromTheMainLoop)
{
    auto companion = std::make_shared<FakeCompanion>();
    companion->gateway = FakeCompanion::Gateway{host, revision, std::string(64, 'b'), {}};
    companion->deferReplies = true;
    CompanionServiceClient client(companion);
    // The fake holds its reply until it is released, and the timer fires only once the event loop
    // runs. The call is therefore already waiting when its reply comes, unlike with FixedReplies,
    // which answers inside the request itself.
    QTimer::singleShot(0, [companion] { companion->releaseReplies(); });
    const auto inspection = awaitTask(client.inspect());
    ASSERT_TRUE(inspection);
    EXPECT_EQ(inspection->revision, revision);
}

// ---- the launch, initialization, retirement, stop and transfer calls ---------------------------

Uuid id(char c)
{
    // Hyphens at 8, 13, 18 and 23 give the 8-4-4-4-12 form: '1' becomes
    // 11111111-1111-1111-1111-111111111111. The parse result is dereferenced unchecked, so pass
    // only a hexadecimal digit.
    std::string text(36, c);
    for (const std::size_t i : {8, 13, 18, 23})
        text[i] = '-';
    return *Uuid::parse(text);
}

// Built from the same values on each call, so a selection in a request equals the one in a
// scripted reply unless a test changes it.
CompanionLaunchSelection selection()
{
    return {host, std::string(64, 'd'), "2025.1-r_1", std::string(64, 'a'), std::string(64, 'b'), std::string(64, 'c')};
}

// The 64 e's are the same text that the retirement and stop requests further down carry; change
// them together.
CompanionLaunchStatus running(Uuid operation)
{
    return {selection(), operation, CompanionLaunchPhase::executionAdmitted, CompanionRetirementAvailability::unavailable,
            std::string(64, 'e'), std::nullopt};
}

// Has no operation and none of the optional values. It serves both as the answer to an inspection
// and as the state that a stop reply reports.
CompanionLaunchStatus noLaunch()
{
    return {selection(), std::nullopt, CompanionLaunchPhase::available, CompanionRetirementAvailability::unavailable,
            std::nullopt, std::nullopt};
}

// An exchange that records each call and answers with the next scripted document.
class RecordedExchange {
public:
    struct Call {
        CompanionMethod method;
        std::string document;
    };
    std::vector<Call> calls;
    // Taken from the front, one per call, so the order here must be the order of the calls in the
    // test.
    std::deque<CompanionServiceClient::Exchanged> replies;
    // Runs as the reply comes back, before the client reads it.
    std::function<void()> onReply;

    // The client's callback keeps a pointer to this object, so the exchange must outlive the
    // client. The cancellation token is ignored here, which means that any effect of a
    // cancellation in these tests is the client's own doing.
    CompanionServiceClient client()
    {
        return CompanionServiceClient([this](CompanionMethod method, std::string document, CancellationToken) {
            calls.push_back({method, document});
            return answer(this);
        });
    }

private:
    static QCoro::Task<CompanionServiceClient::Exchanged> answer(RecordedExchange* self)
    {
        // Stays in place when the script has run out, so a call too many shows up as an
        // unavailable failure and not as a read from an empty queue.
        CompanionServiceClient::Exchanged reply = Unexpected{CompanionFailure::unavailable};
        if (!self->replies.empty()) {
            reply = self->replies.front();
            self->replies.pop_front();
        }
        if (self->onReply)
            self->onReply();
        co_return reply;
    }
};

// The encoder's result is dereferenced unchecked, so a test may pass only replies that the
// protocol is able to write.
template <class Reply>
std::string launchWire(const Reply& reply)
{
    return *CompanionLaunchWire::encode(reply);
}

TEST(CompanionServiceClientTest, ALaunchIsAStartOrAResumeOfItsOwnRequest)
{
    RecordedExchange exchange;
    auto client = exchange.client();
    const CompanionLaunchRequest request{2, id('1'), selection()};
    // The first reply names the request's operation, the second names operation 2 where the
    // request has 1, and the third is a refusal that must reach the caller unchanged.
    exchange.replies = {launchWire(CompanionLaunchReply{2, running(id('1')), std::nullopt}),
                        launchWire(CompanionLaunchReply{2, running(id('2')), std::nullopt}),
                        launchWire(CompanionLaunchReply{2, std::nullopt, CompanionFailure::gatewayUnverified})};
    EXPECT_EQ(awaitTask(client.launch(request, false)).value(), running(id('1')));
    EXPECT_EQ(awaitTask(client.launch(request, true)).error(), CompanionFailure::responseUnconfirmed);
    EXPECT_EQ(awaitTask(client.launch(request, false)).error(), CompanionFailure::gatewayUnverified);
    ASSERT_EQ(exchange.calls.size(), 3u);
    // The flag alone picks the method: false starts and true resumes, with the same request in
    // both cases.
    EXPECT_EQ(exchange.calls[0].method, CompanionMethod::startGateway);
    EXPECT_EQ(exchange.calls[1].method, CompanionMethod::resumeGatewayLaunch);
    EXPECT_EQ(exchange.calls[0].document, *request.write());

    // Each copy breaks one thing, the operation ID or the revision inside the selection, so both
    // checks are shown to work without the other.
    auto zero = request;
    zero.operationID = Uuid{};
    auto badSelection = request;
    badSelection.expected.revision = "not a revision";
    for (const auto& bad : {zero, badSelection})
        EXPECT_EQ(awaitTask(client.launch(bad, false)).error(), CompanionFailure::invalidRequest);
    EXPECT_EQ(exchange.calls.size(), 3u) << "an invalid request is not sent";
}

// An inspection has no request for its reply to match, so any status that can be read is accepted.
// Only the third document, which has neither status nor error, is unconfirmed.
TEST(CompanionServiceClientTest, TheInspectionsSendNoDocument)
{
    RecordedExchange exchange;
    auto client = exchange.client();
    CompanionTransferStatus none;
    exchange.replies = {launchWire(CompanionLaunchReply{2, noLaunch(), std::nullopt}),
                        launchWire(CompanionTransferReply{2, none, std::nullopt}),
                        std::string(R"({"schema":2})")};
    EXPECT_EQ(awaitTask(client.inspectGatewayLaunch()).value(), noLaunch());
    EXPECT_EQ(awaitTask(client.inspectGatewayTransfer()).value(), none);
    EXPECT_EQ(awaitTask(client.inspectGatewayLaunch()).error(), CompanionFailure::responseUnconfirmed);
    ASSERT_EQ(exchange.calls.size(), 3u);
    EXPECT_EQ(exchange.calls[0].method, CompanionMethod::inspectGatewayLaunch);
    EXPECT_EQ(exchange.calls[1].method, CompanionMethod::inspectGatewayTransfer);
    for (const auto& call : exchange.calls)
        EXPECT_TRUE(call.document.empty());
}

TEST(CompanionServiceClientTest, AnInitializationStatusMustNameItsOperation)
{
    RecordedExchange exchange;
    auto client = exchange.client();
    const CompanionInitializationRequest request{2, id('3')};
    // Only the operation varies; host and revision stay the same, so the failure for operation 4
    // can come only from its ID.
    const auto reply = [](Uuid operation) {
        return CompanionInitializationWire::encodeReply(
            CompanionInitializationReply{2, CompanionInitializationStatus{operation, host, revision}, std::nullopt});
    };
    exchange.replies = {reply(id('3')), reply(id('4'))};
    EXPECT_EQ(awaitTask(client.initializeGateway(request)).value().hostID, host);
    EXPECT_EQ(awaitTask(client.initializeGateway(request)).error(), CompanionFailure::responseUnconfirmed);
    EXPECT_EQ(exchange.calls.at(0).method, CompanionMethod::initializeGateway);
    // The script is empty by now. If this request were sent, the failure would be unavailable and
    // the number of calls would be 3.
    EXPECT_EQ(awaitTask(client.initializeGateway({2, Uuid{}})).error(), CompanionFailure::invalidRequest);
    EXPECT_EQ(exchange.calls.size(), 2u);
}

TEST(CompanionServiceClientTest, RetirementsAndStopsGoThroughTheRetirementCallAndAnswerTheirRequest)
{
    // The retirement is 6 and the stop is 5; both aim at launch 1 and carry the same 64 e's. The
    // replies below are matched against these values.
    const CompanionRetirementRequest retirement{2, id('6'), id('1'), std::string(64, 'e')};
    const CompanionStopRequest stop{2, CompanionLaunchOwnerAction::stop, id('5'), id('1'), std::string(64, 'e')};
    auto pending = running(id('1'));
    pending.retirement = CompanionRetirementAvailability::pending;
    const auto retired = [&](Uuid retirementID, std::string digest) {
        return launchWire(CompanionRetirementReply{
            2, CompanionRetirementStatus{2, retirementID, id('1'), digest, CompanionRetirementDisposition::childExit,
                                         false, pending},
            std::nullopt});
    };
    const auto stopped = [&](Uuid stopID, Uuid original) {
        return launchWire(CompanionStopReply{2, CompanionStopStatus{2, stopID, original, std::string(64, 'e'), noLaunch()},
                                             std::nullopt});
    };

    RecordedExchange exchange;
    auto client = exchange.client();
    // In order: a matching retirement, a wrong retirement ID (7 for 6), a wrong digest (f's for
    // e's), a matching stop, a wrong stop ID (8 for 5), a wrong launch (9 for 1), and a refusal.
    exchange.replies = {retired(id('6'), std::string(64, 'e')), retired(id('7'), std::string(64, 'e')),
                        retired(id('6'), std::string(64, 'f')), stopped(id('5'), id('1')), stopped(id('8'), id('1')),
                        stopped(id('5'), id('9')),
                        launchWire(CompanionStopReply{2, std::nullopt, CompanionFailure::stopNotOwned})};
    EXPECT_TRUE(awaitTask(client.retireGatewayLaunch(retirement)));
    EXPECT_EQ(awaitTask(client.retireGatewayLaunch(retirement)).error(), CompanionFailure::responseUnconfirmed);
    EXPECT_EQ(awaitTask(client.retireGatewayLaunch(retirement)).error(), CompanionFailure::responseUnconfirmed);
    EXPECT_TRUE(awaitTask(client.stopGatewayLaunch(stop)));
    EXPECT_EQ(awaitTask(client.stopGatewayLaunch(stop)).error(), CompanionFailure::responseUnconfirmed);
    EXPECT_EQ(awaitTask(client.stopGatewayLaunch(stop)).error(), CompanionFailure::responseUnconfirmed);
    EXPECT_EQ(awaitTask(client.stopGatewayLaunch(stop)).error(), CompanionFailure::stopNotOwned);
    ASSERT_EQ(exchange.calls.size(), 7u);
    // Stops share the retirement method, so only the document tells the two apart. Calls 0 to 2
    // are retirements and 3 to 6 are stops, which is why documents 0 and 3 are compared below.
    for (const auto& call : exchange.calls)
        EXPECT_EQ(call.method, CompanionMethod::retireGatewayLaunch);
    EXPECT_EQ(exchange.calls[0].document, *retirement.write());
    EXPECT_EQ(exchange.calls[3].document, *stop.write());

    // Both IDs are now 1, and each would be valid alone. It is their being equal that makes the
    // request invalid.
    auto sameIDs = stop;
    sameIDs.stopID = sameIDs.originalOperationID;
    EXPECT_EQ(awaitTask(client.stopGatewayLaunch(sameIDs)).error(), CompanionFailure::invalidRequest);
    EXPECT_EQ(exchange.calls.size(), 7u);
}

TEST(CompanionServiceClientTest, ATransferStatusMayLeaveTheTransferOutButNeverNameAnother)
{
    // The request names transfer a and restore b, the pair that the cases below keep, leave out or
    // change.
    const CompanionTransferRequest request{2, CompanionTransferAction::requestRestore, id('a'), id('b'), std::nullopt,
                                           std::nullopt};
    const auto status = [](std::optional<Uuid> transfer, std::optional<Uuid> restore, CompanionTransferPhase phase) {
        CompanionTransferStatus s;
        s.phase = phase;
        s.transferID = transfer;
        s.restoreID = restore;
        if (phase == CompanionTransferPhase::restoreReady)
            s.sameBoot = false;
        return launchWire(CompanionTransferReply{2, s, std::nullopt});
    };
    using Phase = CompanionTransferPhase;
    struct Case {
        std::string reply;
        std::optional<CompanionFailure> failure;
    };
    // A status without IDs passes, and so does one with the request's own pair. Naming c for a, or
    // d for b, fails even though the other ID is right.
    const std::vector<Case> cases{
        {status(std::nullopt, std::nullopt, Phase::none), std::nullopt},
        {status(id('a'), id('b'), Phase::restoreReady), std::nullopt},
        {status(id('c'), id('b'), Phase::restoreReady), CompanionFailure::responseUnconfirmed},
        {status(id('a'), id('d'), Phase::restoreReady), CompanionFailure::responseUnconfirmed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        // A new exchange for each case keeps call 0 and the front of the script tied to this case.
        RecordedExchange exchange;
        auto client = exchange.client();
        exchange.replies = {c.reply};
        const auto answer = awaitTask(client.performGatewayTransfer(request));
        // Turns the outcome into an optional failure, empty on success, so accepted and refused
        // cases share one comparison.
        EXPECT_EQ(answer ? std::nullopt : std::optional(answer.error()), c.failure);
        EXPECT_EQ(exchange.calls.at(0).method, CompanionMethod::performGatewayTransfer);
    }
}

TEST(CompanionServiceClientTest, ACancelledCallSendsNothingAndDropsALateReply)
{
    RecordedExchange exchange;
    auto client = exchange.client();
    const CompanionLaunchRequest request{2, id('1'), selection()};
    // Cancelled before the call starts, so the client has to look at the token before it uses the
    // exchange.
    CancellationSource before;
    before.cancel();
    EXPECT_EQ(awaitTask(client.launch(request, false, before.token())).error(), CompanionFailure::responseUnconfirmed);
    EXPECT_TRUE(exchange.calls.empty());

    // The reply has arrived, but the caller is gone by the time it would be read.
    CancellationSource during;
    exchange.replies = {launchWire(CompanionLaunchReply{2, running(id('1')), std::nullopt})};
    // The hook runs after the reply is taken from the script and before it is returned. The reply
    // would be accepted otherwise, so the failure shows that the client looks at the token again
    // after the exchange.
    exchange.onReply = [&during] { during.cancel(); };
    EXPECT_EQ(awaitTask(client.launch(request, false, during.token())).error(), CompanionFailure::responseUnconfirmed);
    EXPECT_EQ(exchange.calls.size(), 1u);
}

TEST(CompanionServiceClientTest, ACancellationWhileTheServiceHoldsItsReplyEndsTheCall)
{
    auto companion = std::make_shared<FakeCompanion>();
    companion->gateway = FakeCompanion::Gateway{host, revision, std::string(64, 'b'), {}};
    companion->deferReplies = true;
    CompanionServiceClient client(companion);
    CancellationSource cancel;
    // The reply is still held when this fires, so the wait can end only through the token.
    QTimer::singleShot(0, [&cancel] { cancel.cancel(); });
    EXPECT_EQ(awaitTask(client.inspect(cancel.token())).error(), CompanionFailure::responseUnconfirmed);
    // The reply that follows is dropped.
    companion->releaseReplies();
    // The request had gone out, once; the cancellation ended the wait for its reply and did not
    // cause a second try.
    EXPECT_EQ(companion->inspections, 1);
}

} // namespace
} // namespace pelorin
