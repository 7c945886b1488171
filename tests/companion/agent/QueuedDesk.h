#pragma once

// A desk's connection over a state directory as the owner tests drive it: its tasks wait in a
// queue until runAll(), its replies are kept in order, and its peer can stop being accepted.

#include "companion/agent/CompanionConnection.h"

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pelorin::test {

struct QueuedDesk {
    struct Peer final : CompanionPeerLink {
        std::atomic<bool> accepts{true};
        bool acceptsPeer() override { return accepts; }
    };

    QueuedDesk(const LocalGatewayState& state, LocalOwnerCredentials credentials)
    {
        connection = CompanionConnection::make(
            peer, CompanionConnection::Context{state, {}, [this](std::function<void()> task) {
                                                   tasks.push_back(std::move(task));
                                               },
                                               std::move(credentials), {}});
    }
    QueuedDesk(const QueuedDesk&) = delete;
    QueuedDesk& operator=(const QueuedDesk&) = delete;

    // A reply callback that keeps what it is given.
    CompanionServiceProtocol::Reply record()
    {
        return [this](std::string document) { replies.push_back(std::move(document)); };
    }
    // Runs the queued tasks, and those they queue, until none is left.
    void runAll()
    {
        while (!tasks.empty()) {
            auto task = std::move(tasks.front());
            tasks.pop_front();
            task();
        }
    }

    std::shared_ptr<Peer> peer = std::make_shared<Peer>();
    std::deque<std::function<void()>> tasks;
    std::vector<std::string> replies;
    std::shared_ptr<CompanionConnection> connection;
};

} // namespace pelorin::test
