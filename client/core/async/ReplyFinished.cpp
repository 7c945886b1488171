/*
 * Suspends a coroutine until its network reply finishes, is destroyed or is cancelled; each path
 * leads to finish(), which drops the other hooks before it resumes the coroutine.
 */
#include "client/core/async/ReplyFinished.h"

namespace pelorin {

ReplyFinished::ReplyFinished(QNetworkReply* reply, CancellationToken token) : reply_(reply), token_(std::move(token))
{
}

ReplyFinished::ReplyFinished(ReplyFinished&& other) noexcept
    : reply_(std::move(other.reply_)), token_(std::move(other.token_))
{
    // The callbacks set in await_suspend() capture `this`, so a move after that would leave them
    // pointing at the old object.
    Q_ASSERT(!other.waiting_);
}

bool ReplyFinished::await_ready() const noexcept
{
    return !reply_ || reply_->isFinished();
}

void ReplyFinished::await_suspend(std::coroutine_handle<> waiting)
{
    waiting_ = waiting;
    inFlight_.emplace();
    finished_ = QObject::connect(reply_, &QNetworkReply::finished, [this] { finish(); });
    destroyed_ = QObject::connect(reply_, &QObject::destroyed, [this] {
        deleted_ = true;
        finish();
    });
    onCancel_ = token_.onCancel([this] {
        const std::weak_ptr<char> alive = alive_;
        if (reply_ && !reply_->isFinished())
            reply_->abort();
        // abort() normally ends in finished(), which has resumed the coroutine already.
        if (!alive.expired())
            finish();
    });
}

QNetworkReply::NetworkError ReplyFinished::await_resume() const noexcept
{
    if (deleted_ || !reply_)
        return QNetworkReply::OperationCanceledError;
    return reply_->error();
}

void ReplyFinished::finish()
{
    if (!waiting_)
        return;
    QObject::disconnect(finished_);
    QObject::disconnect(destroyed_);
    onCancel_ = {};
    inFlight_.reset();
    // `waiting_` is emptied before the resume, so a nested finish() returns early; the coroutine
    // may destroy this awaiter inside resume(), so no member is touched afterwards.
    std::exchange(waiting_, {}).resume();
}

} // namespace pelorin
