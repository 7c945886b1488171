/*
 * Answers gateway requests in process for the phone clients. A request is recorded first; then a
 * held reply for its route is used up if one is queued, else the route's standing answer runs, and
 * a route with neither gets a 404. The transport and its copies work on one shared state, so
 * answers set later also apply to clients that already hold a transport.
 */
#pragma once

#include "client/devices/DeviceAccessAPI.h"
#include "tests/client/core/async/ScriptedAnswers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace pelorin::test {

// A computer answered in process for the phone screen's clients: every request is recorded, and
// each route ("GET /v1/devices/self", the path without the origin) answers from its standing answer
// unless the test holds its next reply. Copies of its transport share it.
class PhoneFakeComputer {
public:
    using Reply = Expected<GatewayResponse, TransportError>;
    using Answer = std::function<Reply(const GatewayRequest&)>;

    static inline const QString hostId = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
    static inline const QString code = QStringLiteral("vt_pair_") + QString(43, u'C');

    PhoneFakeComputer() : state_(std::make_shared<State>()) {}

    DeviceAccessTransport transport() const
    {
        // Captures the state and not the fake, so a client may keep its transport after the fake
        // itself is gone.
        const std::shared_ptr<State> state = state_;
        return [state](GatewayRequest request) { return answer(state, std::move(request)); };
    }

    void set(const QString& route, Answer answer) { state_->answers[route] = std::move(answer); }
    // The route's next reply waits until the test releases it.
    std::shared_ptr<HeldAnswer<Reply>> hold(const QString& route)
    {
        auto held = std::make_shared<HeldAnswer<Reply>>();
        // Holds queue up per route and each serves one request, so two holds catch the next two
        // requests in order.
        state_->held[route].push_back(held);
        return held;
    }

    // A reference to the live list: a later request may reallocate it, so do not keep elements
    // across one.
    const std::vector<GatewayRequest>& requests() const { return state_->requests; }
    void clearRequests() { state_->requests.clear(); }
    // The routes asked, in order, with the origin each request went to.
    std::vector<QString> sent() const
    {
        std::vector<QString> out;
        for (const GatewayRequest& request : state_->requests)
            out.push_back(QString::fromLatin1(request.method) + u' ' + request.url);
        return out;
    }
    // Compares by route, so the same path asked at two origins counts as two.
    int count(const QString& route) const
    {
        int n = 0;
        for (const GatewayRequest& request : state_->requests)
            n += routeOf(request) == route ? 1 : 0;
        return n;
    }

    static Reply reply(int status, const QByteArray& body)
    {
        GatewayResponse response;
        response.status = status;
        response.body = body;
        return response;
    }
    static Reply json(const QJsonObject& object, int status = 200)
    {
        return reply(status, QJsonDocument(object).toJson(QJsonDocument::Compact));
    }
    static QJsonObject ownerReceipt(const QString& id = hostId) { return {{"hostId", id}, {"access", "owner"}}; }
    static QJsonObject runtime(const QString& id = hostId)
    {
        return {{"ready", true},
                {"protocolVersion", 1},
                {"hostId", id},
                {"capabilities", QJsonObject{{"durableOperations", true}, {"eventReplay", true}}}};
    }
    static QJsonObject device(const QString& id, const QString& name, bool revoked = false)
    {
        QJsonObject record{{"id", id}, {"name", name}, {"createdAt", "2026-05-01T10:00:00Z"}};
        // The key is left out for an active device and not sent as null.
        if (revoked)
            record.insert("revokedAt", "2026-05-01T10:01:00Z");
        return record;
    }

    static QString routeOf(const GatewayRequest& request)
    {
        return QString::fromLatin1(request.method) + u' ' + QUrl(request.url).path();
    }

private:
    struct State {
        std::vector<GatewayRequest> requests;
        std::map<QString, Answer> answers;
        std::map<QString, std::deque<std::shared_ptr<HeldAnswer<Reply>>>> held;
    };

    // The parameters are taken by value because the coroutine may be suspended on a held reply
    // after its caller has returned; its own pointer keeps the state alive until then.
    static QCoro::Task<Reply> answer(std::shared_ptr<State> state, GatewayRequest request)
    {
        state->requests.push_back(request);
        const QString route = routeOf(request);
        auto& queue = state->held[route];
        if (!queue.empty()) {
            const std::shared_ptr<HeldAnswer<Reply>> held = queue.front();
            // Removed before waiting, so another request to the route in the meantime takes the
            // next hold or the standing answer. The queue reference is not used after the wait.
            queue.pop_front();
            Reply given = co_await held->wait();
            co_return given;
        }
        const auto found = state->answers.find(route);
        // An unset route is an ordinary HTTP reply and not a transport error, so a client sees a
        // computer that lacks the route.
        if (found == state->answers.end())
            co_return reply(404, "{}");
        Reply given = found->second(request);
        co_return given;
    }

    std::shared_ptr<State> state_;
};

} // namespace pelorin::test
