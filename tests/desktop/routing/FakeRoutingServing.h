#pragma once

#include "client/networking/DeskRoutingServing.h"
#include "tests/client/core/async/ScriptedAnswers.h"

#include <QCoro/QCoroTask>

#include <vector>

namespace pelorin::routing_test {

template <class T>
using HeldRoutingAnswer = test::HeldAnswer<Expected<T, RoutingFailure>>;

// One operation's script: what each call sent, and the answers to give in order. A call with no
// answer left fails as a computer that could not be reached.
template <class T, class Sent>
class RoutingScript : public test::ScriptedAnswers<Expected<T, RoutingFailure>, Sent> {
public:
    using Answer = Expected<T, RoutingFailure>;

    RoutingScript()
    {
        this->standing = [](const Sent&) {
            return Answer(Unexpected<RoutingFailure>{RoutingAPIError::unavailable()});
        };
    }

    void fail(RoutingFailure failure) { this->answer(Answer(Unexpected{std::move(failure)})); }
    // Ends every call still waiting as cancelled.
    void cancelWaiting()
    {
        this->endWaiting([] { return Answer(Unexpected<RoutingFailure>{TransportError{TaskCancelled{}}}); });
    }
};

// A computer's routing as a test scripts it: each call records what it sent and takes the next
// answer of its operation's queue, given at once or held until the test releases it, so that calls
// can overlap in any order. A waiting call keeps its caller's frame (and this fake) alive, so a test
// or picture that leaves calls held ends them with cancelWaiting().
class FakeRoutingServing : public DeskRoutingServing {
public:
    struct None {
        bool operator==(const None&) const = default;
    };

    RoutingScript<RoutingOverview, None> overviews;
    RoutingScript<RoutingOverview, RoutingSaveRequest> saves;
    RoutingScript<RoutingOverview, None> resets;
    RoutingScript<RoutingPreview, RoutingPreviewRequest> previews;
    RoutingScript<std::vector<RoutingDecisionRow>, int> decisionReads;  // sent: the limit asked for

    void cancelWaiting()
    {
        overviews.cancelWaiting();
        saves.cancelWaiting();
        resets.cancelWaiting();
        previews.cancelWaiting();
        decisionReads.cancelWaiting();
    }

    RoutingResult<RoutingOverview> overview() override
    {
        RoutingScript<RoutingOverview, None>* script = &overviews;
        const None nothing;
        auto answer = co_await script->take(nothing);
        co_return answer;
    }
    RoutingResult<RoutingOverview> save(RoutingSaveRequest request) override
    {
        RoutingScript<RoutingOverview, RoutingSaveRequest>* script = &saves;
        auto answer = co_await script->take(std::move(request));
        co_return answer;
    }
    RoutingResult<RoutingOverview> reset() override
    {
        RoutingScript<RoutingOverview, None>* script = &resets;
        const None nothing;
        auto answer = co_await script->take(nothing);
        co_return answer;
    }
    RoutingResult<RoutingPreview> preview(RoutingPreviewRequest request) override
    {
        RoutingScript<RoutingPreview, RoutingPreviewRequest>* script = &previews;
        auto answer = co_await script->take(std::move(request));
        co_return answer;
    }
    RoutingResult<std::vector<RoutingDecisionRow>> decisions(int limit) override
    {
        RoutingScript<std::vector<RoutingDecisionRow>, int>* script = &decisionReads;
        auto answer = co_await script->take(limit);
        co_return answer;
    }
};

} // namespace pelorin::routing_test
