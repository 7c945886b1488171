#pragma once

// The companion's one way of talking to the running gateway: a single HTTP/1.1 request per
// connection over "local-gateway.sock" in the private state directory, with the owner's bearer
// token and a hard deadline. It asks for four fixed documents and posts one fixed rotation, to a
// peer of the companion's own user only, rechecking the socket and the directories above it
// before, during and after the exchange. Only one shape of answer is taken: status 200, a JSON
// body of 1 to 65,536 bytes with an exact Content-Length, then the gateway's close.

#include "base/Expected.h"
#include "companion/agent/LocalGatewaySocketBinding.h"
#include "companion/agent/LocalGatewayState.h"
#include "companion/protocol/CompanionFailure.h"

#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sockaddr_un;

namespace pelorin {

class LocalGatewayUnixHTTP {
public:
    using Body = Expected<std::string, CompanionFailure>;
    using Check = std::function<CompanionCheck()>;

    struct Configuration {
        LocalGatewayState state;
        double timeout = 8;  // seconds for one request
        // Extra test of the connected peer's user id; unset accepts every user.
        std::function<bool(std::uint32_t)> additionalPeerCheck;
        // The socket of the companion's original launch, when the answer must come from it;
        // present exactly when validateOriginal is.
        std::optional<LocalGatewaySocketBinding::Snapshot> originalSocket;
        Check validateOriginal;
        // Latest instant of any request, on the clock below.
        std::optional<std::uint64_t> absoluteDeadline;
        // The caller's admission check, run before every step that reaches the gateway.
        Check validateAdmission;
        // Whether the socket and its directories still carry the identities of originalSocket;
        // unset uses LocalGatewaySocketBinding::validatePath.
        std::function<CompanionCheck(const LocalGatewayState&, const LocalGatewaySocketBinding::Snapshot&)>
            validatePath;
        // Nanoseconds of monotonic uptime; unset reads CLOCK_MONOTONIC.
        std::function<std::uint64_t()> now;
    };

    // One element on the way to the socket.
    struct Identity {
        std::int32_t device = 0;
        std::uint64_t inode = 0;
        std::uint16_t mode = 0;  // the whole mode word
        std::uint32_t owner = 0;

        bool operator==(const Identity&) const = default;
    };

    enum class ParentProtection { homeDirectory, sharedAncestor, privateState };

    static constexpr std::size_t headerLimit = 8192;
    static constexpr std::size_t bodyLimit = 65536;
    static constexpr std::size_t responseLimit = 73728;

    explicit LocalGatewayUnixHTTP(Configuration configuration);

    // GET /v1/<path>: the four documents the owner checks read. Runs on a thread of its own;
    // a bad path or token fails "invalidRequest" at once, before any input or output.
    std::future<Body> read(std::string_view path, std::string_view token) const;
    // POST /v1/setup/owner-credential/rotate with {"token":<replacement>}.
    std::future<Body> rotateOwnerCredential(std::string_view presenting, std::string_view replacement) const;

    // The request bytes exactly as sent.
    static std::string request(std::string_view method, std::string_view path, std::string_view token,
                               std::string_view body);
    // The body length a header block (without its final empty line) announces, when it is one
    // this client accepts.
    static Expected<std::size_t, CompanionFailure> contentLength(std::string_view header);
    // The extended access list of ~/.tessary: none beyond what the mode bits say.
    static CompanionCheck verifySharedAncestorACL(int directory);
    static Expected<sockaddr_un, CompanionFailure> address(const std::string& path);

private:
    std::future<Body> exchange(std::string method, std::string path, std::string token, std::string body) const;
    Body perform(const std::string& method, const std::string& path, const std::string& token,
                 const std::string& body, std::uint64_t deadline) const;
    CompanionCheck checkOriginal(std::uint64_t deadline) const;
    Expected<std::vector<Identity>, CompanionFailure> inspectPath() const;
    static Expected<Identity, CompanionFailure> directoryIdentity(int directory, ParentProtection protection);
    CompanionCheck wait(int fd, short events, std::uint64_t deadline) const;
    CompanionCheck send(std::string_view bytes, int fd, std::uint64_t deadline) const;
    Body receive(int fd, std::uint64_t deadline) const;
    CompanionCheck beforeDeadline(std::uint64_t deadline) const;
    std::uint64_t now() const;

    Configuration configuration_;
};

} // namespace pelorin
