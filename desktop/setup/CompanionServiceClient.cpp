#include "desktop/setup/CompanionServiceClient.h"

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

QCoro::Task<CompanionClient::Answer<CompanionInspection>> CompanionServiceClient::inspect()
{
    auto pending = std::make_shared<PendingReply>();
    service_->inspect(ReplyArrived::replyTo(pending));
    const std::string document = co_await ReplyArrived(pending);
    co_return CompanionInspection::decode(document);
}

QCoro::Task<CompanionClient::Answer<CompanionOwnerConnection>> CompanionServiceClient::authorize(
    CompanionOwnerRequest request)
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
    CompanionRotationRequest request)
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

} // namespace pelorin
