#pragma once

// The plain client of the companion socket: connects, sends one request and waits for the reply
// that repeats its id. The desk's service client builds on it.

#include "base/Expected.h"
#include "base/UniqueFd.h"
#include "companion/protocol/CompanionSocketFrame.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace pelorin {

// A connection to the agent's socket at `socket`, made by `until`. A full listen queue is a busy
// agent, not an absent one: the connection waits its turn in the kernel's queue, in slices of a
// tenth of a second after each of which `cancelled` is asked. Blocking; on failure the connect's
// errno (EAGAIN once `until` passed with the queue full, ECANCELED once cancelled).
Expected<UniqueFd, int> connectCompanionSocket(const std::filesystem::path& socket,
                                               std::chrono::steady_clock::time_point until,
                                               const std::function<bool()>& cancelled = {});

class CompanionSocketClient {
public:
    enum class Failure {
        unreachable,  // nothing listens, or the socket could not be made
        closed,  // the agent closed the connection before its reply (a refused peer sees this)
        timedOut,
        malformed,  // a datagram that is no reply frame
    };

    static Expected<CompanionSocketClient, Failure> connect(const std::filesystem::path& socket);
    // A connection made elsewhere and handed to this process open.
    static CompanionSocketClient adopt(UniqueFd fd) { return CompanionSocketClient(std::move(fd)); }

    // Sends one request and returns the document of the reply with the same id. Replies to
    // other ids are skipped.
    Expected<std::string, Failure> call(CompanionMethod method, std::string_view document,
                                        std::chrono::milliseconds timeout);

    // Sends without waiting; returns the id used.
    Expected<std::uint64_t, Failure> send(CompanionMethod method, std::string_view document);
    // Sends an already made datagram as it is (tests of the receiving end use it).
    Expected<std::uint64_t, Failure> sendRaw(std::string_view datagram);
    Expected<CompanionFrame, Failure> receive(std::chrono::milliseconds timeout);

    int descriptor() const { return fd_.get(); }

private:
    explicit CompanionSocketClient(UniqueFd fd) : fd_(std::move(fd)) {}

    UniqueFd fd_;
    std::uint64_t nextID_ = 1;
};

} // namespace pelorin
