/*
 * Builds valid outbox data and stands in for the two things an outbox depends on, its storage and
 * its dispatch. CountingFiles passes documents on to the real file code and counts the calls, and
 * ScriptedDispatch parks each request until a test answers it by index. Receipts are derived from
 * their request, so the identifiers match unless a test changes them.
 */
#pragma once

// Requests, receipts and stand-in dispatches shared by the owner outbox tests.

#include "base/InMemoryFileSystem.h"
#include "client/core/async/Waiters.h"
#include "client/store/OwnerOutbox.h"

#include <QUuid>

#include <deque>
#include <map>
#include <memory>
#include <string>

namespace pelorin::test {

// QUuid writes lower-case hex digits, while the outbox makes its own identifiers in upper case,
// hence toUpper.
inline QString upperUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// The default identifier is made anew at each call, so two default requests are distinct requests.
inline OwnerSubmitRequest ownerRequest(QString text = QStringLiteral("Ship it"), QString id = upperUuid())
{
    return OwnerSubmitRequest{std::move(id), std::move(text), {}, std::nullopt};
}

// The gateway's receipt for `request`, as a fresh submit gives it.
inline OwnerRequestReceipt receiptFor(const OwnerSubmitRequest& request, double updatedAt = 1700000000000.0)
{
    OwnerRequestReceipt r;
    r.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    r.clientRequestId = request.clientRequestId;
    r.origin = QStringLiteral("capture");
    r.tracking = QStringLiteral("pending-classification");
    r.projectId = request.projectId;
    r.updatedAt = updatedAt;
    r.message.seq = 1;
    r.message.role = QStringLiteral("owner");
    r.message.text = request.text;
    r.message.createdAt = 1700000000000.0;
    // Without attachments the paths stay unset, rather than set to an empty list.
    if (!request.attachmentUploadIds.empty()) {
        std::vector<QString> paths;
        for (const QString& id : request.attachmentUploadIds)
            paths.push_back("/uploads/" + id);
        r.message.attachmentPaths = paths;
    }
    return r;
}

// An accepted entry gets the matching receipt, other states none. forwarded stays unset instead of
// false, which keeps its key out of the file.
inline OwnerOutboxEntry ownerEntry(OwnerOutboxEntry::State state, bool forwarded = false)
{
    OwnerOutboxEntry entry;
    entry.request = ownerRequest();
    entry.createdAt = 787000000.125;
    entry.state = state;
    if (state == OwnerOutboxEntry::State::accepted)
        entry.receipt = receiptFor(entry.request);
    if (forwarded)
        entry.forwarded = true;
    return entry;
}

// The real files over a file system in memory, counting saves and able to fail the next one.
class CountingFiles final : public OwnerOutboxPersisting {
public:
    explicit CountingFiles(InMemoryFileSystem& fs, QString folder = QStringLiteral("/state/owner-outbox"))
        : files(std::move(folder), &fs)
    {
    }

    Expected<OwnerOutboxDocument, OwnerOutboxStorageFailure> load(const QString& scope) override
    {
        ++loads;
        return files.load(scope);
    }
    std::optional<OwnerOutboxStorageFailure> save(const OwnerOutboxDocument& document) override
    {
        // Counted before the outcome is known, so a refused save counts too.
        ++saves;
        if (failNextSave) {
            failNextSave = false;
            return OwnerOutboxStorageFailure(OwnerOutboxError::storage);
        }
        return files.save(document);
    }

    OwnerOutboxFiles files;
    int loads = 0;
    int saves = 0;
    bool failNextSave = false;
};

// A dispatch whose calls wait until the test answers them, in the order they came.
class ScriptedDispatch {
public:
    using Answer = Expected<OwnerRequestReceipt, OwnerDispatchFailure>;

    struct Call {
        OwnerSubmitRequest request;
        std::optional<Answer> answer;
        pelorin::detail::Waiters waiters;
    };

    OwnerDispatch dispatch()
    {
        // A plain lambda that calls a static coroutine: the coroutine's parameters live in its own
        // frame, whereas the captures of a coroutine lambda would vanish with the lambda.
        return [calls = calls_](OwnerSubmitRequest request) -> QCoro::Task<Answer> {
            return answered(calls, std::move(request));
        };
    }

    std::size_t count() const { return calls_->size(); }
    const OwnerSubmitRequest& request(std::size_t i) const { return (*calls_)[i]->request; }
    void answer(std::size_t i, Answer answer)
    {
        auto call = (*calls_)[i];
        // The answer must be in place before the waiters run, as they check for it on waking.
        call->answer = std::move(answer);
        call->waiters.resumeAll();
    }
    // Answers with the request's own receipt and gives it.
    OwnerRequestReceipt accept(std::size_t i)
    {
        const OwnerRequestReceipt receipt = receiptFor(request(i));
        answer(i, receipt);
        return receipt;
    }
    void fail(std::size_t i, RavlinAPIError error) { answer(i, Unexpected{OwnerDispatchFailure{error, false}}); }

private:
    using Calls = std::shared_ptr<std::deque<std::shared_ptr<Call>>>;

    static QCoro::Task<Answer> answered(Calls calls, OwnerSubmitRequest request)
    {
        auto call = std::make_shared<Call>();
        call->request = std::move(request);
        // Pushed before the first suspension, so count() includes the call as soon as the dispatch
        // has been invoked.
        calls->push_back(call);
        while (!call->answer)
            co_await call->waiters.wait();
        co_return *call->answer;
    }

    Calls calls_ = std::make_shared<std::deque<std::shared_ptr<Call>>>();
};

} // namespace pelorin::test
