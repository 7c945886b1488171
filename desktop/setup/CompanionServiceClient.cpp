#include "desktop/setup/CompanionServiceClient.h"

#include "companion/protocol/CompanionLaunchReply.h"
#include "companion/protocol/CompanionLaunchWire.h"
#include "companion/protocol/CompanionOwnerReply.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <optional>
#include <string>

namespace pelorin {

namespace {

struct PendingReply {
    std::optional<std::string> document;
    std::coroutine_handle<> waiting;
};

// Awaits the one reply of a call. A reply that comes inside the call is simply there; one that
// comes later resumes the caller from the main loop, never from inside the service's own code.
class ReplyArrived {
public:
    explicit ReplyArrived(std::shared_ptr<PendingReply> pending) : pending_(std::move(pending)) {}

    bool await_ready() const noexcept { return pending_->document.has_value(); }
    void await_suspend(std::coroutine_handle<> waiting) { pending_->waiting = waiting; }
    std::string await_resume() const { return *pending_->document; }

    static CompanionServiceProtocol::Reply replyTo(const std::shared_ptr<PendingReply>& pending)
    {
        return [pending](std::string document) {
            if (pending->document)
                return;
            pending->document = std::move(document);
            if (const auto waiting = std::exchange(pending->waiting, {}))
                QMetaObject::invokeMethod(QCoreApplication::instance(), [waiting] { waiting.resume(); },
                                          Qt::QueuedConnection);
        };
    }

private:
    std::shared_ptr<PendingReply> pending_;
};

} // namespace

CompanionServiceClient::CompanionServiceClient(std::shared_ptr<CompanionServiceProtocol> service)
    : service_(std::move(service))
{
}

QCoro::Task<CompanionClient::Answer<CompanionInspection>> CompanionServiceClient::inspect(CancellationToken)
{
    auto pending = std::make_shared<PendingReply>();
    service_->inspect(ReplyArrived::replyTo(pending));
    const std::string document = co_await ReplyArrived(pending);
    co_return CompanionInspection::decode(document);
}

QCoro::Task<CompanionClient::Answer<CompanionOwnerConnection>> CompanionServiceClient::authorize(
    CompanionOwnerRequest request, CancellationToken)
{
    const auto written = request.write();
    if (!written)
        co_return Unexpected{CompanionFailure::invalidRequest};
    auto pending = std::make_shared<PendingReply>();
    service_->authorizeLocalOwner(*written, ReplyArrived::replyTo(pending));
    const std::string document = co_await ReplyArrived(pending);
    co_return CompanionOwnerReply::decode(document, request);
}

QCoro::Task<CompanionClient::Answer<CompanionRotationStatus>> CompanionServiceClient::rotateOwnerCredential(
    CompanionRotationRequest request, CancellationToken)
{
    if (!request.validate())
        co_return Unexpected{CompanionFailure::invalidRequest};
    const auto written = request.write();
    if (!written)
        co_return Unexpected{CompanionFailure::invalidRequest};
    auto pending = std::make_shared<PendingReply>();
    service_->rotateOwnerCredential(*written, ReplyArrived::replyTo(pending));
    const std::string document = co_await ReplyArrived(pending);
    auto status = CompanionRotationReply::decode(document);
    if (!status)
        co_return Unexpected{status.error()};
    if (!status->validate(request))
        co_return Unexpected{CompanionFailure::responseUnconfirmed};
    co_return std::move(*status);
}

namespace {

using Call = void (CompanionServiceProtocol::*)(std::string, CompanionServiceProtocol::Reply);
using Inspection = void (CompanionServiceProtocol::*)(CompanionServiceProtocol::Reply);

// One request of the launch wire: nothing leaves while the task is cancelled, and a reply that
// comes after a cancellation is not taken as an answer.
QCoro::Task<Expected<std::string, CompanionFailure>> serviceCall(std::shared_ptr<CompanionServiceProtocol> service,
                                                              Call call, std::string document,
                                                              CancellationToken cancel)
{
    if (cancel.isCancelled())
        co_return Unexpected{CompanionFailure::responseUnconfirmed};
    auto pending = std::make_shared<PendingReply>();
    ((*service).*call)(std::move(document), ReplyArrived::replyTo(pending));
    std::string reply = co_await ReplyArrived(pending);
    if (cancel.isCancelled())
        co_return Unexpected{CompanionFailure::responseUnconfirmed};
    co_return reply;
}

QCoro::Task<Expected<std::string, CompanionFailure>> serviceInspection(std::shared_ptr<CompanionServiceProtocol> service,
                                                                Inspection call, CancellationToken cancel)
{
    if (cancel.isCancelled())
        co_return Unexpected{CompanionFailure::responseUnconfirmed};
    auto pending = std::make_shared<PendingReply>();
    ((*service).*call)(ReplyArrived::replyTo(pending));
    std::string reply = co_await ReplyArrived(pending);
    if (cancel.isCancelled())
        co_return Unexpected{CompanionFailure::responseUnconfirmed};
    co_return reply;
}

} // namespace

QCoro::Task<CompanionClient::Answer<CompanionLaunchStatus>> CompanionServiceClient::inspectGatewayLaunch(
    CancellationToken cancel)
{
    const auto reply = co_await serviceInspection(service_, &CompanionServiceProtocol::inspectGatewayLaunch, cancel);
    if (!reply)
        co_return Unexpected{reply.error()};
    co_return CompanionLaunchReply::decode(*reply);
}

QCoro::Task<CompanionClient::Answer<CompanionLaunchStatus>> CompanionServiceClient::launch(
    CompanionLaunchRequest request, bool resume, CancellationToken cancel)
{
    const auto written = CompanionLaunchWire::writeRequest(request);
    if (!written)
        co_return Unexpected{written.error()};
    const Call call = resume ? &CompanionServiceProtocol::resumeGatewayLaunch : &CompanionServiceProtocol::startGateway;
    const auto reply = co_await serviceCall(service_, call, *written, cancel);
    if (!reply)
        co_return Unexpected{reply.error()};
    auto status = CompanionLaunchReply::decode(*reply);
    if (!status)
        co_return Unexpected{status.error()};
    if (!status->validate(request))
        co_return Unexpected{CompanionFailure::responseUnconfirmed};
    co_return std::move(*status);
}

QCoro::Task<CompanionClient::Answer<CompanionInitializationStatus>> CompanionServiceClient::initializeGateway(
    CompanionInitializationRequest request, CancellationToken cancel)
{
    const auto written = CompanionLaunchWire::writeRequest(request);
    if (!written)
        co_return Unexpected{written.error()};
    const auto reply = co_await serviceCall(service_, &CompanionServiceProtocol::initializeGateway, *written, cancel);
    if (!reply)
        co_return Unexpected{reply.error()};
    auto status = CompanionInitializationReply::decode(*reply);
    if (!status)
        co_return Unexpected{status.error()};
    if (const auto checked = status->validate(request); !checked)
        co_return Unexpected{checked.error()};
    co_return std::move(*status);
}

QCoro::Task<CompanionClient::Answer<CompanionRetirementStatus>> CompanionServiceClient::retireGatewayLaunch(
    CompanionRetirementRequest request, CancellationToken cancel)
{
    const auto written = CompanionLaunchWire::writeRequest(request);
    if (!written)
        co_return Unexpected{written.error()};
    const auto reply = co_await serviceCall(service_, &CompanionServiceProtocol::retireGatewayLaunch, *written, cancel);
    if (!reply)
        co_return Unexpected{reply.error()};
    auto status = CompanionRetirementReply::decode(*reply);
    if (!status)
        co_return Unexpected{status.error()};
    if (status->retirementID != request.retirementID || status->originalOperationID != request.originalOperationID
        || status->originalIntentDigest != request.originalIntentDigest)
        co_return Unexpected{CompanionFailure::responseUnconfirmed};
    co_return std::move(*status);
}

QCoro::Task<CompanionClient::Answer<CompanionStopStatus>> CompanionServiceClient::stopGatewayLaunch(
    CompanionStopRequest request, CancellationToken cancel)
{
    const auto written = CompanionLaunchWire::writeRequest(request);
    if (!written)
        co_return Unexpected{written.error()};
    const auto reply = co_await serviceCall(service_, &CompanionServiceProtocol::retireGatewayLaunch, *written, cancel);
    if (!reply)
        co_return Unexpected{reply.error()};
    auto status = CompanionStopReply::decode(*reply);
    if (!status)
        co_return Unexpected{status.error()};
    if (status->stopID != request.stopID || status->originalOperationID != request.originalOperationID
        || status->originalIntentDigest != request.originalIntentDigest)
        co_return Unexpected{CompanionFailure::responseUnconfirmed};
    co_return std::move(*status);
}

QCoro::Task<CompanionClient::Answer<CompanionTransferStatus>> CompanionServiceClient::inspectGatewayTransfer(
    CancellationToken cancel)
{
    const auto reply = co_await serviceInspection(service_, &CompanionServiceProtocol::inspectGatewayTransfer, cancel);
    if (!reply)
        co_return Unexpected{reply.error()};
    co_return CompanionTransferReply::decode(*reply);
}

QCoro::Task<CompanionClient::Answer<CompanionTransferStatus>> CompanionServiceClient::performGatewayTransfer(
    CompanionTransferRequest request, CancellationToken cancel)
{
    const auto written = CompanionLaunchWire::writeRequest(request);
    if (!written)
        co_return Unexpected{written.error()};
    const auto reply = co_await serviceCall(service_, &CompanionServiceProtocol::performGatewayTransfer, *written, cancel);
    if (!reply)
        co_return Unexpected{reply.error()};
    auto status = CompanionTransferReply::decode(*reply);
    if (!status)
        co_return Unexpected{status.error()};
    if ((status->transferID && *status->transferID != request.transferID)
        || (status->restoreID && request.restoreID && *status->restoreID != *request.restoreID))
        co_return Unexpected{CompanionFailure::responseUnconfirmed};
    co_return std::move(*status);
}

} // namespace pelorin
