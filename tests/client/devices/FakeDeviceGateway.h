#pragma once

#include "client/devices/DeviceAccessAPI.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>
#include <memory>
#include <vector>

namespace pelorin::test {

// A gateway answered in process: every request is recorded and answered by `answer`.
struct FakeDeviceGateway {
    std::vector<GatewayRequest> requests;
    std::function<Expected<GatewayResponse, TransportError>(const GatewayRequest&)> answer;

    DeviceAccessTransport transport()
    {
        return [this](GatewayRequest request) -> QCoro::Task<Expected<GatewayResponse, TransportError>> {
            requests.push_back(request);
            co_return answer(requests.back());
        };
    }

    static Expected<GatewayResponse, TransportError> reply(int status, const QByteArray& body)
    {
        GatewayResponse response;
        response.status = status;
        response.body = body;
        return response;
    }
    static QByteArray json(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }
};

// Runs a task to its end on this thread; for results that have no default value.
template <class T>
T finish(QCoro::Task<T>&& task)
{
    std::optional<T> out;
    auto runner = [](QCoro::Task<T> inner, std::optional<T>& into) -> QCoro::Task<> {
        into.emplace(co_await std::move(inner));
    }(std::move(task), out);
    while (!out)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return std::move(*out);
}

} // namespace pelorin::test
