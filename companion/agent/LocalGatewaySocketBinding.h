#pragma once

// The listening unix socket of the gateway, as the companion records it when it hands the socket
// to the gateway child: the socket file and every directory from "/" down to the state directory.

#include "companion/agent/LocalGatewayState.h"
#include "companion/agent/RecordInteger.h"
#include "companion/protocol/CompanionFailure.h"
#include "companion/protocol/WireCodec.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

struct stat;

namespace pelorin {

//
// A binding owns the listening descriptor from construction until it is dropped. No path is
// followed as a string: every check walks from "/" down to the state directory without following
// links, and every step that changes something is bracketed by two walks that must agree.
class LocalGatewaySocketBinding {
public:
    template <class T>
    using Result = Expected<T, CompanionFailure>;

    // One file or directory as it was seen. Written with its keys sorted: device, inode, links,
    // mode, owner. The device number is recorded whole (64 bits here).
    struct Identity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::uint16_t mode = 0;  // the whole mode word, file type included
        std::uint32_t owner = 0;
        std::uint16_t links = 0;

        static Identity of(const struct stat& status);

        bool operator==(const Identity&) const = default;
        static auto fields()
        {
            using I = Identity;
            return std::tuple{
                wire::required("device", &I::device),
                wire::required("inode", &I::inode),
                wire::required("mode", &I::mode, RecordInteger<std::uint16_t>{}),
                wire::required("owner", &I::owner, RecordInteger<std::uint32_t>{}),
                wire::required("links", &I::links, RecordInteger<std::uint16_t>{}),
            };
        }
    };

    // The recorded socket. Written with its keys sorted: parents, path, schema, socketIdentity.
    struct Snapshot {
        std::int64_t schema = 1;
        std::string path;  // absolute path of "local-gateway.sock" in the state directory
        std::vector<Identity> parents;  // "/" first, down to the state directory
        Identity socketIdentity;

        bool operator==(const Snapshot&) const = default;
        static auto fields()
        {
            using S = Snapshot;
            return std::tuple{
                wire::required("schema", &S::schema),
                wire::required("path", &S::path),
                wire::required("parents", &S::parents),
                wire::required("socketIdentity", &S::socketIdentity),
            };
        }
    };

    // Where construction lets a test change the file system.
    enum class Checkpoint { beforeBind, afterBind };
    using CheckpointHook = std::function<CompanionCheck(Checkpoint)>;
    // fsync of a directory descriptor, or a stand-in: 0 on success.
    using Synchronize = std::function<int(int directoryFD)>;

    enum class Retirement { removed, alreadyAbsent };

    // Creates, binds and listens. A failure after the bind removes the socket file again while it
    // still is the one this call bound, so that the next start is not refused for its leftover.
    static Result<std::unique_ptr<LocalGatewaySocketBinding>> create(const LocalGatewayState& state,
                                                                     const CheckpointHook& checkpoint = {});
    ~LocalGatewaySocketBinding();
    LocalGatewaySocketBinding(const LocalGatewaySocketBinding&) = delete;
    LocalGatewaySocketBinding& operator=(const LocalGatewaySocketBinding&) = delete;

    Snapshot snapshot() const { return {1, path_, parents_, socketIdentity_}; }
    const std::string& path() const { return path_; }

    // Runs `body` with the listening descriptor, once the socket and its directories are checked
    // again, while holding the lock that closing also takes.
    template <class Body>
    auto withDescriptorForSpawn(Body&& body) -> decltype(body(0))
    {
        std::lock_guard hold(lock_);
        if (auto checked = recheckLocked(); !checked)
            return Unexpected{checked.error()};
        return body(*descriptor_);
    }
    // Closes the descriptor; the socket file stays. A second call does nothing.
    void close();

    // Nothing at all is at the socket path.
    static CompanionCheck requireVacantPath(const LocalGatewayState& state);
    // The path and its directories still carry the identities of `snapshot`.
    static CompanionCheck validatePath(const LocalGatewayState& state, const Snapshot& snapshot);
    // `descriptor` is the recorded socket, and the path still holds it.
    static CompanionCheck validateInherited(int descriptor, const LocalGatewayState& state, const Snapshot& snapshot);
    // Removes the socket file only while it is provably the recorded one and nothing listens.
    static Result<Retirement> retire(const LocalGatewayState& state, const Snapshot& snapshot,
                                     const Synchronize& synchronize);

    // Removes a socket file that a start cut off before recording its spawn attempt left behind:
    // one of ours that nothing listens on. Nothing at the path passes as it is.
    static CompanionCheck vacateUnrecorded(const LocalGatewayState& state, const Synchronize& synchronize);

    // The socket path of a home: longer than a unix address can carry is refused.
    static Result<std::string> socketPath(const LocalGatewayState& state);

private:
    LocalGatewaySocketBinding() = default;
    CompanionCheck recheckLocked() const;

    mutable std::mutex lock_;
    std::optional<int> descriptor_;
    LocalGatewayState state_;
    std::vector<Identity> parents_;
    Identity socketIdentity_;
    std::string path_;
};

} // namespace pelorin
