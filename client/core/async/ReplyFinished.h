#pragma once

#include "client/core/async/Cancellation.h"
#include "client/core/async/InFlight.h"

#include <QMetaObject>
#include <QNetworkReply>
#include <QPointer>

#include <coroutine>
#include <memory>
#include <optional>

namespace pelorin {

// Awaits the end of a network reply:
//
//     const auto error = co_await ReplyFinished(reply, cancel);
//
// Cancelling the token aborts the reply, which then ends with OperationCanceledError. A reply
// deleted while awaited ends the same way. The reply counts as InFlight while awaited.
class ReplyFinished {
public:
    ReplyFinished(QNetworkReply* reply, CancellationToken token);
    // GCC moves an awaiter into the frame before it is awaited, when nothing refers to it yet.
    ReplyFinished(ReplyFinished&& other) noexcept;
    ReplyFinished& operator=(ReplyFinished&&) = delete;

    bool await_ready() const noexcept;
    void await_suspend(std::coroutine_handle<> waiting);
    QNetworkReply::NetworkError await_resume() const noexcept;

private:
    void finish();

    QPointer<QNetworkReply> reply_;
    CancellationToken token_;
    bool deleted_ = false;
    std::coroutine_handle<> waiting_;
    QMetaObject::Connection finished_;
    QMetaObject::Connection destroyed_;
    CancellationRegistration onCancel_;
    std::optional<InFlight> inFlight_;
    // Lets the cancel callback learn whether aborting already resumed (and so ended) this awaiter.
    std::shared_ptr<char> alive_ = std::make_shared<char>();
};

} // namespace pelorin
