#pragma once

#include "client/store/RuntimeServing.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace pelorin::test {

// One computer's runtime service for the store's tests. It outlives the stores built over it, as
// a computer outlives the desk's restarts: it counts every post by operation id, keeps the receipt
// of each operation it took, and answers a read of an id it never took with 404.
class RecordingRuntime final : public RuntimeServing {
public:
    struct State {
        RuntimeStatus status{true, 1, QStringLiteral("h"), {true, true}};
        std::vector<RuntimeSession> sessions;
        std::map<QString, int> posts;     // by operation id
        std::map<QString, int> reads;     // receipt reads, by operation id
        std::map<QString, RuntimeReceipt> receipts;
        // A post's receipt: this state, this reason and this result.
        RuntimeOperationState postState = RuntimeOperationState::accepted;
        std::optional<QString> postReason;
        JSONValue postResult;
        // The state a read moves an operation's receipt to, when set.
        std::optional<RuntimeOperationState> readState;
        // The post takes the operation (counted, receipt kept) but its answer is lost with this.
        std::optional<RavlinAPIError> postFailure;
        std::optional<RavlinAPIError> readFailure;
        std::optional<RavlinAPIError> statusFailure;
        // Sees each post as it arrives, before anything is answered.
        std::function<void(const RuntimeOperation&)> onPost;

        int totalPosts() const
        {
            int n = 0;
            for (const auto& [id, count] : posts)
                n += count;
            return n;
        }
    };

    std::shared_ptr<State> state = std::make_shared<State>();

    QCoro::Task<Expected<RuntimeStatus, RavlinAPIError>> runtimeStatus(CancellationToken) const override
    {
        if (state->statusFailure)
            co_return Unexpected{*state->statusFailure};
        // A copy: QCoro's co_return moves from an lvalue of another type than the task's.
        co_return RuntimeStatus(state->status);
    }

    QCoro::Task<Expected<RuntimeSessionsPage, RavlinAPIError>> runtimeSessions(std::optional<QString>,
                                                                               CancellationToken) const override
    {
        const RuntimeSessionsPage page{state->sessions, false, std::nullopt};
        co_return page;
    }

    QCoro::Task<Expected<RuntimeEventPage, RavlinAPIError>> runtimeEvents(qint64 after, CancellationToken) const override
    {
        RuntimeEventPage page;
        page.nextCursor = after;
        page.highWatermark = after;
        co_return page;
    }

    QCoro::Task<Expected<RuntimeReceipt, RavlinAPIError>> runtimeReceipt(QString id, CancellationToken) const override
    {
        ++state->reads[id];
        if (state->readFailure)
            co_return Unexpected{*state->readFailure};
        const auto found = state->receipts.find(id);
        if (found == state->receipts.end())
            co_return Unexpected{RavlinAPIError::http(404, QStringLiteral(R"({"error":"no such operation"})"))};
        if (state->readState)
            found->second.state = *state->readState;
        co_return RuntimeReceipt(found->second);
    }

    QCoro::Task<Expected<RuntimeReceipt, RavlinAPIError>> runtimeSubmit(RuntimeOperation operation,
                                                                        CancellationToken) const override
    {
        if (state->onPost)
            state->onPost(operation);
        ++state->posts[operation.id];
        RuntimeReceipt receipt{operation.id, operation.target, operation.action, state->postState,
                               state->postReason,  state->postResult,  1775000000000, 1775000000000};
        state->receipts.emplace(operation.id, receipt);
        if (state->postFailure)
            co_return Unexpected{*state->postFailure};
        co_return receipt;
    }
};

} // namespace pelorin::test
