#pragma once

#include <QString>

#include <optional>

namespace pelorin {

// What the owner's sentence needs to know of a failed request to a computer. The network and
// gateway layers map their own errors onto this: a failure of the connection itself carries its
// kind; anything else (a refusal, a bad answer, a decoding error) carries none.
struct RequestFailure {
    enum class Network {
        timedOut,
        notConnectedToInternet,
        networkConnectionLost,
        cannotConnectToHost,
        cannotFindHost,
        cancelled,
        other,
    };

    std::optional<Network> network;

    static RequestFailure ofNetwork(Network kind) { return {kind}; }
    static RequestFailure notNetwork() { return {}; }

    bool operator==(const RequestFailure&) const = default;
};

// The one table of plain sentences for failed requests.
class UserFacingError {
public:
    UserFacingError() = delete;

    // `computer` is the computer's display name when it is known.
    static QString message(const RequestFailure& failure, const std::optional<QString>& computer);

    static QString genericSentence();
};

} // namespace pelorin
